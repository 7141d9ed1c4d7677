#pragma once

// The mail signatures' table as the options page changes it beside its
// grid.

#include <QString>

class TZvDatabase;

// Makes one signature the default for new messages and for replies, and
// no other; the open datasets re-read it.
void MakeDefaultSignature(TZvDatabase &db, int signatureId);
bool SignatureNameTaken(TZvDatabase &db, const QString &name);
