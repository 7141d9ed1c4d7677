/*
 * Runs the login prompt of a mail run. The constructor registers the dialog in LoginHostDlg and
 * takes its parent from LoginHostOwner, so the owner must be set before the dialog is created.
 * SetLogin comes before showing, because showEvent chooses the focus by the user name already
 * filled in.
 */
#include "mail/ui/login_host_dialog.h"

#include "platform/ui/widgets/password_echo.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/window_placement.h"

TLoginHostDlg *LoginHostDlg = nullptr;
// The pointer turns null by itself when the window is destroyed, so a later prompt never gets a
// dead parent.
QPointer<QWidget> LoginHostOwner;

TLoginHostDlg::TLoginHostDlg() : QDialog(LoginHostOwner.data())
{
    LoginHostDlg = this;
    setupUi(this);
    Refusal->hide();
    zv::ui::maskWithAsterisks(Password);
    if (!parentWidget())
        zv::ui::makeOwnTaskbarWindow(this);
    const QPixmap picture = zv::ui::skinImage(QStringLiteral("Sections"), 8);
    if (!picture.isNull())
        Image->setPixmap(picture);
}

TLoginHostDlg::~TLoginHostDlg()
{
    // Only the registered dialog clears the pointer; an older one that dies later leaves its
    // successor registered.
    if (LoginHostDlg == this)
        LoginHostDlg = nullptr;
}

void TLoginHostDlg::SetLogin(const QString &senderAddress, const QString &host, const QString &userName,
                             const QString &password)
{
    Host->setText(host);
    // For "jan@host" and no user name the choices are "jan" and "jan@host", with "jan" shown.
    // Without "@" the user name box stays as it was.
    const qsizetype at = senderAddress.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString local = senderAddress.left(at);
        Username->clear();
        Username->addItem(local);
        Username->addItem(senderAddress);
        Username->setCurrentText(userName.isEmpty() ? local : userName);
    }
    Password->setText(password);
}

void TLoginHostDlg::SetRefusal(const QString &reason)
{
    Refusal->setText(reason);
    Refusal->setVisible(!reason.isEmpty());
}

void TLoginHostDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    zv::ui::centreOnScreen(this);
    // With the user name known, only the password is left to type.
    if (!Username->currentText().isEmpty())
        Password->setFocus();
}
