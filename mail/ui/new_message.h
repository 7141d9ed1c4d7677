#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QWidget;
class TDocDM;
class TIdEMailAddressList;

// New messages from address lists or a mailto text, and the charset menu of
// the mail windows.

// The value of parameter `name` of a mailto text: the name (any case) with
// "=" right after the first "?" or right after an "&", up to the next "&";
// empty when absent. "cc" never matches inside "bcc".
QString GetMailtoParam(const QString &text, const QString &name);

// A mailto text (or a bare address) split into the parts of a new message.
struct TMailtoParts
{
    QString Address;
    QString Subject;
    QString Body;
    QString CC;
    QString BCC;
};
// Subject and Body are the caller's, replaced by non-empty values of the text.
TMailtoParts SplitMailtoText(const QString &text, const QString &subject, const QString &body);

// A composer for a new message, filled and shown; nothing when no composer
// can be opened (no account and the wizard declined).
void NewMessage(TDocDM &dm, TIdEMailAddressList &to, TIdEMailAddressList *cc, TIdEMailAddressList *bcc,
                const QString &subject, const QString &body, const QString &attachments);
// `text` is an address or a mailto text without its scheme; a single "To"
// address gets `name` as its display name.
void NewMessageTo(TDocDM &dm, const QString &name, const QString &text, const QString &subject,
                  const QString &body, const QString &attachments);

// True when the body is an HTML source: both "<HTML" and "</HTML", or both
// "<BODY" and "</BODY", in any case.
bool IsHtmlBody(const QString &body);

// Adding an address to the address book is AddToAddressBook of the mail
// windows (mail/ui/add_sender_dialog.h).

// Checks, in the radio groups of the menu and its sub-menus, the items whose
// caption (upper case) contains the charset (upper case); others of those
// groups are unchecked, items outside groups left alone.
void CheckEncodingItem(QMenu *menu, const QString &charset);
