/*
 * Collects a new password typed twice, or the wish to remove it, and closes with OK only when the
 * choice is consistent. The caller reads NewPassword and SafeOnly afterwards; both let the removal
 * box override whatever else was entered.
 */
#include "datastore/ui/change_password_dialog.h"

#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/password_echo.h"
#include "platform/ui/widgets/window_placement.h"

TChangePswdDlg::TChangePswdDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    zv::ui::maskWithAsterisks(Password);
    zv::ui::maskWithAsterisks(RepeatPassword);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
}

QString TChangePswdDlg::NewPassword() const
{
    return RemovePassword->isChecked() ? QString() : Password->text();
}

bool TChangePswdDlg::SafeOnly() const { return !RemovePassword->isChecked() && SetSafePassword->isChecked(); }

void TChangePswdDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    zv::ui::centreOnOwner(this);
    Password->setFocus();
}

void TChangePswdDlg::OKBtnClick()
{
    // Two empty fields count as matching, so OK then accepts and NewPassword is empty even without
    // the removal box. On a mismatch the dialog stays open with the typed text kept.
    if (!RemovePassword->isChecked() && Password->text() != RepeatPassword->text()) {
        zv::ui::messageBox(QStringLiteral("Nowe hasło nie zostało poprawnie potwierdzone.\n\rSprawdź, czy "
                                          "hasło potwierdzające zgadza sie z nowym hasłem."),
                           zv::ui::Icon::Error);
        Password->setFocus();
        return;
    }
    accept();
}
