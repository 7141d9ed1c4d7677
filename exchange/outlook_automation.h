#pragma once

#include <QVariant>

// Entry into a running Outlook through automation: the application object,
// its messaging namespace and the namespace's default folders (held in
// variants the caller keeps). Automation exists only on Windows: here
// `ConnectOutlook` raises EZarvoError with UnavailableOnThisSystemText() and
// leaves both results empty, so the Outlook import reports a failed run.

void ConnectOutlook(QVariant &application, QVariant &nameSpace);
void ReleaseOleVariant(QVariant &value);
QVariant GetOutlookDeletedItemsFolder(const QVariant &nameSpace);
QVariant GetOutlookOutboxFolder(const QVariant &nameSpace);
QVariant GetOutlookSentMailFolder(const QVariant &nameSpace);
QVariant GetOutlookInboxFolder(const QVariant &nameSpace);
QVariant GetOutlookCalendarFolder(const QVariant &nameSpace);
QVariant GetOutlookContactsFolder(const QVariant &nameSpace);
QVariant GetOutlookTasksFolder(const QVariant &nameSpace);
