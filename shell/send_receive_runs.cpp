/*
 * Turns the send/receive actions and account items into transferRequested signals and passes
 * accepted runs to the mail service. A click does not start a run itself: the signal goes out, and
 * StartMailTransfer has to be called with its values. The mail service may be absent before it is
 * set and after it is released, so the methods that use it test the pointer first. The accounts
 * table of the data module decides which runs are offered, and a network watch keeps the online
 * flag.
 */
#include "shell/send_receive_runs.h"

#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "platform/core/error.h"
#include "services/sections/mail_service.h"
#include "shell/logging.h"
#include "shell/menu_captions.h"

#include <QAction>
#include <QMenu>
#include <QNetworkInformation>

TZvSendReceiveRuns::TZvSendReceiveRuns(const TZvSettings &settings, QObject *parent)
    : QObject(parent), FSettings(settings)
{}

TZvSendReceiveRuns::~TZvSendReceiveRuns() = default;

void TZvSendReceiveRuns::SetMailService(std::unique_ptr<TZvMailService> service)
{
    FMailService = std::move(service);
}

void TZvSendReceiveRuns::ReleaseMailService() { FMailService.reset(); }

void TZvSendReceiveRuns::ConnectActions(const TSendReceiveActions &actions)
{
    FActions = actions;
    // Mode 0 sends and receives, 1 only sends, 2 only receives. The last 0 names no single
    // account. This action asks for its run without counting accounts, unlike the two below.
    connect(FActions.SendRecvAll, &QAction::triggered, this,
            [this] { emit transferRequested(0, FSettings.RecvHeaders(), false, true, 0); });
    connect(FActions.SendAll, &QAction::triggered, this, [this] {
        if (HasMailAccount())
            emit transferRequested(1, FSettings.RecvHeaders(), false, true, 0);
    });
    connect(FActions.RecvAll, &QAction::triggered, this, [this] {
        if (HasMailAccount())
            emit transferRequested(2, FSettings.RecvHeaders(), false, true, 0);
    });
    connect(FActions.CheckAccount, &QAction::triggered, this, [this] { CheckAccountExecute(); });
}

void TZvSendReceiveRuns::StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                           int accountId)
{
    // A request that comes while no identity is open or no mail service is set is dropped without
    // a message.
    const TDocDM *dm = DocDM();
    if (!dm || !dm->IdentityOpen() || !FMailService)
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
    TDocDM *dm = DocDM();
    if (!dm || !dm->Accounts.Active())
        return false;
    // A failed count is logged and answers false, so the send-only and receive-only actions then
    // do nothing.
    try {
        return dm->Accounts.RecordCount() > 0;
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the accounts could not be counted:" << e.text();
        return false;
    }
}

void TZvSendReceiveRuns::BuildSendReceiveMenu()
{
    QMenu *menu = FActions.Menu;
    menu->clear();
    for (QAction *a : {FActions.SendRecvAll, FActions.SendAll, FActions.RecvAll})
        menu->addAction(a);
    menu->addSeparator();
    menu->addAction(FActions.CheckAccount);
    TDocDM *dm = DocDM();
    if (dm && dm->Accounts.Active()) {
        try {
            if (dm->Accounts.RecordCount() > 0)
                menu->addSeparator();
            // The walk below moves the table's own cursor, so the row it stood on is kept here and
            // restored after the loop.
            const TZvBookmark at = dm->Accounts.GetBookmark();
            for (dm->Accounts.First(); !dm->Accounts.Eof(); dm->Accounts.Next()) {
                const QString name = dm->Accounts.FieldByName(QStringLiteral("account_name")).AsString();
                QAction *item = menu->addAction(LiteralMenuCaption(name));
                item->setData(name);
                item->setObjectName(QStringLiteral("AccountItem"));
                connect(item, &QAction::triggered, this, [this, item] { SelectAccountExecute(item); });
            }
            if (dm->Accounts.BookmarkValid(at))
                dm->Accounts.GotoBookmark(at);
        } catch (const zv::Error &e) {
            qCWarning(zvLogShell) << "the accounts could not be listed in the send/receive menu:" << e.text();
        }
    }
    // The dispatcher shows the same action objects as the menu. With two accounts both hold eight
    // entries: three runs, a separator, the account check, a separator and the accounts. The first
    // entry that is no separator, here SendRecvAll, becomes the dispatcher's default.
    FActions.Dispatcher->clear();
    bool first = true;
    for (QAction *a : menu->actions()) {
        FActions.Dispatcher->addAction(a);
        if (first && !a->isSeparator()) {
            FActions.Dispatcher->setDefaultAction(a);
            first = false;
        }
    }
    emit menuBuilt();
}

void TZvSendReceiveRuns::SelectAccountExecute(QAction *Sender)
{
    TDocDM *dm = DocDM();
    if (!dm || !dm->Accounts.Active())
        return;
    try {
        // Locate puts the table on the account's row, from which account_id is read next. An
        // account gone since the menu was built ends the call here.
        if (!dm->Accounts.Locate(QStringLiteral("account_name"), QVariant(MenuItemName(Sender))))
            return;
        emit transferRequested(0, FSettings.RecvHeaders(), false, true,
                               dm->Accounts.FieldByName(QStringLiteral("account_id")).AsInteger());
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the chosen account could not be found:" << e.text();
    }
}

bool TZvSendReceiveRuns::MailTransferBusy() const { return FMailService && FMailService->MailTransferBusy(); }

bool TZvSendReceiveRuns::ConfirmCloseDispatcher() const
{
    // Without a mail service there is nothing to ask about, so closing is allowed.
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
        // Unknown counts as online, so mail is not held back by a backend that cannot tell. Local,
        // Site and Disconnected count as offline.
        const bool online = !info || info->reachability() == QNetworkInformation::Reachability::Online ||
                            info->reachability() == QNetworkInformation::Reachability::Unknown;
        FOnline = online;
        emit onlineChanged(online);
    };
    if (info)
        FIPWatch = connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    // The signal above fires only on a change, so the state at the start is reported by hand.
    report();
}

void TZvSendReceiveRuns::StopIPWatch() { disconnect(FIPWatch); }
