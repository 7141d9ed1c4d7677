#pragma once

#include <QStringList>

#include <functional>

class QWidget;
class TDocDM;
class TIdEMailAddressItem;

// What the composer calls on in the main window and the data module's mail
// operations. The main window installs them (ComposerHooks()); unset ones
// are skipped.
struct TMsgEditHooks
{
    // TDocDM.LoadDefaultSignature: the lines of the default signature.
    std::function<void(TDocDM &, QStringList &lines)> LoadDefaultSignature;
    // TZvMainForm.StartMailTransfer (mode 1: send only).
    std::function<void(int mode, bool headersOnly, bool allMessages, bool manual, int accountId)>
        StartMailTransfer;
    // TZvMainForm.AddToAddressBook with the composer as owner.
    std::function<void(QWidget *owner, const QString &addressText)> AddToAddressBook;
    // TDocDM.AddEMailToAddressBook for the addresses of a reply.
    std::function<void(TDocDM &, const TIdEMailAddressItem &)> AddEMailToAddressBook;
    // After a save: unread counts recounted and the mail view's lists re-read.
    std::function<void(TDocDM &)> MessageStored;
    // TZvMainForm.ShowOptions on the signatures page.
    std::function<void(QWidget *owner)> EditSignatures;
    // The open-window list of the main window.
    std::function<void(QWidget *)> RegisterWindow;
    std::function<void(QWidget *)> UnregisterWindow;
};
TMsgEditHooks &ComposerHooks();
