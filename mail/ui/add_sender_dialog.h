#pragma once

#include "mail/core/sender_name.h"
#include "services/mime/email_address.h"
#include "ui_add_sender_dialog.h"

#include <QDialog>

#include <functional>

class TDocDM;

// What the dialog needs of the main window; the shell installs them.
struct TAddSenderHooks
{
    // Switches the main window to the address book; false when the section
    // did not open (the dialog then stays open). Unset: the section's data
    // is used as it is.
    std::function<bool()> ShowAddressSection;
    // The address view's current person becomes `addressId`. Unset: the
    // section's list is moved to the person.
    std::function<void(int addressId)> GotoAddress;
    // The address view's editing flag, set for the time of the change.
    std::function<void(bool editing)> SetAddressEditing;
};
TAddSenderHooks &AddSenderHooks();

// "Dodaj adres e-mail": an address from mail into the address book, as a new
// person (optionally in a group) or as a further e-mail of an existing one.
class TAddSenderDlg : public QDialog, public Ui::TAddSenderDlg
{
public:
    TAddSenderDlg(TDocDM &dm, QWidget *owner);

    // The address and display name to add; set before showing.
    TIdEMailAddressItem &Address() { return FAddress; }
    void SplitName(const QString &name);
    const TSenderName &Name() const { return FName; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void UpdateControls();
    void OkBtnClick();
    bool addAddress(bool newEntry, int existingId);

    TDocDM &FDM;
    TIdEMailAddressItem FAddress;
    TSenderName FName;
    bool FShown = false;
};

// The main window's "add to the address book": warns when the address is
// already a contact's number, then shows the dialog for the address text.
void AddToAddressBook(TDocDM &dm, QWidget *owner, const QString &addressText);
// Binds AddToAddressBook (on the open identity's data module) to the mail
// view, the composer and the viewer.
void InstallAddSenderDialog();
