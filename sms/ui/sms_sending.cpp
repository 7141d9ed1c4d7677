/*
 * Links the SMS engine's runner with the user's screen: the runner calls back through the private
 * port, and each callback becomes a dialog, a tray notice or a dataset refresh. The progress
 * window is made on request and thrown away when a run finishes.
 */
#include "sms/ui/sms_sending.h"

#include "platform/ui/user_interface.h"
#include "sms/ui/config_gsm_service_dialog.h"
#include "sms/ui/sms_stat_dialog.h"

TSmsSending::TSmsSending(Context context, QObject *parent) : QObject(parent), FContext(std::move(context))
{
    // The runner gets a function instead of a ready Setup, so FContext must live as long as the
    // runner does.
    FRunner = std::make_unique<TSmsRunner>([this] {
        return TSMSDM::Setup{FContext.IdentityFolder, FContext.DatabasePassword, FContext.Storage, this,
                             FContext.Proxy,          FContext.PrepareGate};
    });
    connect(FRunner.get(), &TSmsRunner::RunFinished, this, &TSmsSending::runFinished);
}

TSmsSending::~TSmsSending()
{
    // The runner goes first, since it holds this object as its port. The window has no parent and
    // is deleted by hand.
    FRunner.reset();
    delete FProgress;
}

bool TSmsSending::StartSMSThread(TSmsRunMode mode, qint64 smsId)
{
    // FProgress turns null once the deleteLater of runFinished takes effect, so a later run gets a
    // new window.
    if (!FProgress) {
        FProgress = new TSMSStatDlg;
        FProgress->OnCancel = [this] { FRunner->CancelRun(); };
    }
    return FRunner->StartSMSThread(mode, smsId);
}

void TSmsSending::runFinished()
{
    if (FContext.Refresh)
        FContext.Refresh();
    if (FProgress) {
        FProgress->close();
        FProgress->deleteLater();
    }
}

bool TSmsSending::EditCredentials(TZvGSMService &gate) { return EditGsmCredentials(gate); }

void TSmsSending::ShowWarning(const QString &text)
{
    zv::ui::userInterface().showMessage(text, QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning);
}

bool TSmsSending::AskRetry(const QString &text)
{
    return zv::ui::question(text, zv::ui::Buttons(zv::ui::Button::Retry) | zv::ui::Button::Cancel,
                            zv::ui::Button::Retry, zv::ui::Icon::Warning) == zv::ui::Button::Retry;
}

void TSmsSending::ShowNotification(const QString &text)
{
    if (FContext.Notify)
        FContext.Notify(text);
}

void TSmsSending::ShowProgress(int sent, int total)
{
    if (FProgress)
        FProgress->ShowProgress(sent, total);
}

void TSmsSending::SmsChanged()
{
    if (FContext.Refresh)
        FContext.Refresh();
}
