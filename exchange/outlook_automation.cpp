/*
 * Refuses each connection: both variants are emptied and EZarvoError follows, so ConnectOutlook
 * never returns normally. The folder functions share one helper, which raises the same error for
 * an invalid namespace, such as the one ConnectOutlook leaves behind.
 */
#include "exchange/outlook_automation.h"

#include "exchange/unavailable.h"
#include "foundation/zv_types.h"

namespace {

// Outlook's default-folder codes.
QVariant defaultFolder(const QVariant &nameSpace, int /*code*/)
{
    if (!nameSpace.isValid())
        throw EZarvoError(UnavailableOnThisSystemText());
    // With a valid namespace the result is an empty variant, whichever code was passed.
    return {};
}

} // namespace

void ConnectOutlook(QVariant &application, QVariant &nameSpace)
{
    // Clearing comes before the throw, so values from an earlier use do not outlive the failed
    // call.
    application.clear();
    nameSpace.clear();
    throw EZarvoError(UnavailableOnThisSystemText());
}

void ReleaseOleVariant(QVariant &value) { value.clear(); }

QVariant GetOutlookDeletedItemsFolder(const QVariant &nameSpace) { return defaultFolder(nameSpace, 3); }
QVariant GetOutlookOutboxFolder(const QVariant &nameSpace) { return defaultFolder(nameSpace, 4); }
QVariant GetOutlookSentMailFolder(const QVariant &nameSpace) { return defaultFolder(nameSpace, 5); }
QVariant GetOutlookInboxFolder(const QVariant &nameSpace) { return defaultFolder(nameSpace, 6); }
QVariant GetOutlookCalendarFolder(const QVariant &nameSpace) { return defaultFolder(nameSpace, 9); }
QVariant GetOutlookContactsFolder(const QVariant &nameSpace) { return defaultFolder(nameSpace, 10); }
QVariant GetOutlookTasksFolder(const QVariant &nameSpace) { return defaultFolder(nameSpace, 13); }
