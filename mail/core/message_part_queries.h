#pragma once

#include <QtGlobal>

class TZvDatabase;

// Deletes the attachment part of a stored message (only a row of that
// message, of the attachment kind); true when a row went.
bool DeleteAttachmentPart(TZvDatabase &db, qint64 attachmentId, qint64 messageId);
