/*
 * Shows the gateway's login and password for editing and passes them between the gateway object
 * and its storage. EditGsmCredentials drives the order: Prepare fills the fields, the dialog runs
 * modally, and Store runs only after acceptance.
 */
#include "sms/ui/config_gsm_service_dialog.h"

#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/password_echo.h"
#include "platform/ui/widgets/window_placement.h"
#include "sms/gsm_service.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

// The address serves as both link target and visible text.
QString link(const QString &url) { return QStringLiteral("<a href=\"%1\">%1</a>").arg(url); }

} // namespace

TConfigGSMServiceDlg::TConfigGSMServiceDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setWindowTitle(QStringLiteral("Bramka ") + TZvGSMService::ServiceName());
    HTMLabel->setText(HintText());
    zv::ui::maskWithAsterisks(PasswordEdit);
    connect(HTMLabel, &QLabel::linkActivated, this,
            [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
}

QString TConfigGSMServiceDlg::HintText()
{
    return QStringLiteral("Bramka wymaga wcześniejszej rejestracji na stronie: ") +
           link(TZvGSMService::RegistrationUrl()) +
           QStringLiteral("<br/>a następnie aktywacji HTTP API na stronie:") +
           link(TZvGSMService::ActivationUrl());
}

void TConfigGSMServiceDlg::Prepare(TZvGSMService &gate)
{
    // The result is not needed: when nothing complete is stored, the fields show whatever login
    // and password the gateway then holds.
    gate.LoadCredentials();
    LoginEdit->setText(gate.Login);
    PasswordEdit->setText(gate.Password);
    // GetErrorText fills its second argument, which then replaces the registration hint set by the
    // constructor.
    if (gate.ErrorCode != 0) {
        QString text;
        TZvGSMService::GetErrorText(gate.ErrorCode, text);
        HTMLabel->setText(text);
    }
}

void TConfigGSMServiceDlg::Store(TZvGSMService &gate) const
{
    gate.Login = LoginEdit->text();
    gate.Password = PasswordEdit->text();
    gate.SaveCredentials();
}

bool EditGsmCredentials(TZvGSMService &gate, QWidget *owner)
{
    TConfigGSMServiceDlg dialog(owner);
    if (!owner)
        dialog.setWindowFlag(Qt::Window);
    dialog.Prepare(gate);
    zv::ui::centreOnScreen(&dialog);
    // Cancelling saves nothing, though Prepare has by then already loaded the stored credentials
    // into the gateway.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.Store(gate);
    return true;
}
