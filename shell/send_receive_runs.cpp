#include "shell/send_receive_runs.h"

#include "datastore/doc_dm.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "services/sections/mail_service.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/main_timers.h"
#include "shell/menu_captions.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QNetworkInformation>

TZvSendReceiveRuns::TZvSendReceiveRuns(TZvMainForm &form) : F(form) {}

TZvSendReceiveRuns::~TZvSendReceiveRuns() = default;

void TZvSendReceiveRuns::SetMailService(std::unique_ptr<TZvMailService> service)
{
    FMailService = std::move(service);
}

void TZvSendReceiveRuns::ReleaseMailService() { FMailService.reset(); }

void TZvSendReceiveRuns::ConnectActions()
{
    connect(F.SendRecvAllMsg, &QAction::triggered, this,
            [this] { emit F.mailTransferRequested(0, F.FSettings.RecvHeaders(), false, true, 0); });
    connect(F.SendAllMsg, &QAction::triggered, this, [this] {
        if (HasMailAccount())
            emit F.mailTransferRequested(1, F.FSettings.RecvHeaders(), false, true, 0);
    });
    connect(F.RecvAllMsg, &QAction::triggered, this, [this] {
        if (HasMailAccount())
            emit F.mailTransferRequested(2, F.FSettings.RecvHeaders(), false, true, 0);
    });
    connect(F.CheckAccount, &QAction::triggered, this, [this] { CheckAccountExecute(); });
}

void TZvSendReceiveRuns::ConnectRequests()
{
    // Every start of a run (actions, account items, timer, tray, composer)
    // arrives here.
    connect(&F, &TZvMainForm::mailTransferRequested, this,
            [this](int mode, bool headersOnly, bool allMessages, bool interactive, int accountId) {
                StartMailTransfer(mode, headersOnly, allMessages, interactive, accountId);
            });
}

void TZvSendReceiveRuns::StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                           int accountId)
{
    if (!F.DataOpen() || !FMailService)
        return;
    FMailService->StartMailTransfer(mode, headersOnly, allMessages, interactive, accountId);
}

void TZvSendReceiveRuns::CheckAccountExecute()
{
    if (FMailService)
        FMailService->CheckAccounts();
}

bool TZvSendReceiveRuns::HasMailAccount() const
{
    TDocDM *dm = F.Doc();
    if (!dm || !dm->Accounts.Active())
        return false;
    try {
        return dm->Accounts.RecordCount() > 0;
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the accounts could not be counted:" << e.text();
        return false;
    }
}

void TZvSendReceiveRuns::BuildSendReceiveMenu()
{
    QMenu *menu = F.miSendRecv;
    menu->clear();
    for (QAction *a : {F.SendRecvAllMsg, F.SendAllMsg, F.RecvAllMsg})
        menu->addAction(a);
    menu->addSeparator();
    menu->addAction(F.CheckAccount);
    TDocDM *dm = F.Doc();
    if (dm && dm->Accounts.Active()) {
        try {
            if (dm->Accounts.RecordCount() > 0)
                menu->addSeparator();
            const TZvBookmark at = dm->Accounts.GetBookmark();
            for (dm->Accounts.First(); !dm->Accounts.Eof(); dm->Accounts.Next()) {
                const QString name = dm->Accounts.FieldByName(QStringLiteral("account_name")).AsString();
                QAction *item = menu->addAction(LiteralMenuCaption(name));
                item->setData(name);
                item->setObjectName(QStringLiteral("AccountItem"));
                connect(item, &QAction::triggered, this, [this, item] { F.SelectAccountExecute(item); });
            }
            if (dm->Accounts.BookmarkValid(at))
                dm->Accounts.GotoBookmark(at);
        } catch (const zv::Error &e) {
            qCWarning(zvLogShell) << "the accounts could not be listed in the send/receive menu:" << e.text();
        }
    }
    F.pmMailDispatcher->clear();
    bool first = true;
    for (QAction *a : menu->actions()) {
        F.pmMailDispatcher->addAction(a);
        if (first && !a->isSeparator()) {
            F.pmMailDispatcher->setDefaultAction(a);
            first = false;
        }
    }
    F.UpdateActionStates();
}

void TZvSendReceiveRuns::SelectAccountExecute(QAction *Sender)
{
    TDocDM *dm = F.Doc();
    if (!dm || !dm->Accounts.Active())
        return;
    try {
        if (!dm->Accounts.Locate(QStringLiteral("account_name"), QVariant(MenuItemName(Sender))))
            return;
        emit F.mailTransferRequested(0, F.FSettings.RecvHeaders(), false, true,
                                     dm->Accounts.FieldByName(QStringLiteral("account_id")).AsInteger());
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the chosen account could not be found:" << e.text();
    }
}

void TZvSendReceiveRuns::RunRepairCycle()
{
    TDocDM *dm = F.Doc();
    if (!dm)
        return;
    const QString name = dm->IdentityName();
    const QString folder = dm->IdentityFolder();
    if (!dm->CloseIdentity(true))
        return;
    try {
        dm->RepairIdentity(folder);
        if (F.OpenIdentity(name, folder, false))
            dm->OpenDocument();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the repair after a mail run failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}

bool TZvSendReceiveRuns::MailTransferBusy() const { return FMailService && FMailService->MailTransferBusy(); }

bool TZvSendReceiveRuns::ConfirmCloseDispatcher() const
{
    return !FMailService || FMailService->ConfirmCloseDispatcher();
}

void TZvSendReceiveRuns::FreeWorkerModules()
{
    if (FMailService)
        FMailService->FreeDispatcher();
}

void TZvSendReceiveRuns::ResetNewMailCount()
{
    if (FMailService)
        FMailService->ClearNewMailCount();
}

void TZvSendReceiveRuns::StartIPWatch()
{
    // The desktop's network state stands in for the connection watcher;
    // without a backend the machine counts as online.
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info && QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        info = QNetworkInformation::instance();
    const auto report = [this, info] {
        const bool online = !info || info->reachability() == QNetworkInformation::Reachability::Online ||
                            info->reachability() == QNetworkInformation::Reachability::Unknown;
        FOnline = online;
        F.Timers()->IPWatchStatusChanged(online);
    };
    if (info)
        FIPWatch = connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    report();
}

void TZvSendReceiveRuns::StopIPWatch()
{
    disconnect(FIPWatch);
    F.SetStatusText(1, QString());
    if (F.ConnectionPicture)
        F.ConnectionPicture->hide();
}

void TZvSendReceiveRuns::StopMailTimer() { F.Timers()->MailTimer.Stop(); }

void TZvSendReceiveRuns::StartMailTimer() { F.Timers()->StartMailTimer(); }

void TZvSendReceiveRuns::StartNotifyTimer() { F.Timers()->StartNotifyTimer(); }
