/*
 * Starts mail transfers for the main window and handles their end. A request creates the
 * dispatcher and its window when they are missing, hands over the run's parameters and queues its
 * tasks; MailTransferDone then clears the busy flag, updates the tray and may ask about large
 * files or repair. The busy flag ties the two together: it decides whether a request prepares a
 * new run or joins the one in progress. Whatever the run needs of the program goes through FHost.
 */
#include "mail/ui/mail_run.h"

#include "foundation/settings.h"
#include "mail/ui/dispatcher_dialogs.h"
#include "mail/ui/dispatcher_ui.h"
#include "mail/ui/dispatcher_window.h"
#include "mail/ui/logging.h"
#include "platform/ui/user_interface.h"

#include <QMutexLocker>

TZvMailRun::TZvMailRun(TZvMailRunHost &host, QObject *parent) : QObject(parent), FHost(host) {}

TZvMailRun::~TZvMailRun()
{
    FreeDispatcher();
    delete FWindow.data();
}

void TZvMailRun::FreeDispatcher()
{
    // Only the dispatcher is destroyed; the window is merely hidden and kept. The next
    // StartMailTransfer finds FMailDM empty and builds a new one on the same window, with the
    // identity folder and settings read anew.
    FMailDM.reset();
    if (FWindow && FWindow->isVisible())
        FWindow->hide();
}

bool TZvMailRun::IsOnline() { return FHost.MailOnline(); }

void TZvMailRun::ReportOffline(bool interactive)
{
    const QString text = QStringLiteral("Brak połączenia.");
    if (interactive) {
        zv::ui::messageBox(text, zv::ui::Icon::Warning);
    } else if (TZvTrayNotices *tray = FHost.MailTrayAgent()) {
        tray->ShowBalloon(QStringLiteral("Zarvo Tessarium"), text, 15000);
    }
}

void TZvMailRun::StartRuleSms(int smsId) { FHost.StartSMSThread(2, smsId); }

void TZvMailRun::NotifyNewMessage(int folderId, bool spam, bool)
{
    if (FHost.IdentityDataLoaded())
        FHost.IncrementUnread(folderId, !spam && folderId != 7);
}

void TZvMailRun::StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                   int accountId)
{
    try {
        if (!FWindow)
            FWindow = new TSendRecvDlg(FHost.MailStorage());
        if (!FMailDM) {
            // FUi comes first because the dispatcher receives its raw pointer. Replacing an
            // earlier FUi is possible here since the dispatcher that used it is already gone.
            FUi = std::make_unique<TMailDispatcherUi>(this, FWindow);
            FMailDM = std::make_unique<TMailDM>(FHost.MailIdentityFolder(), FHost.MailSettings(), FUi.get());
            FWindow->SetDispatcher(FMailDM.get());
        }
        FUi->ShowWindowOnRun = FHost.MailSettings().SendRecvStatus;
        if (TZvTrayNotices *tray = FHost.MailTrayAgent()) {
            tray->SetToolTip(QStringLiteral("Sprawdzanie poczty..."));
            tray->StartCheckMailAnimation();
        }
        // PrepareRun and QueueTasks take no arguments, so these fields must be filled before
        // either is called.
        FMailDM->AccountId = accountId;
        FMailDM->Mode = mode;
        FMailDM->AllMessages = allMessages;
        FMailDM->HeadersOnly = headersOnly;
        FMailDM->Interactive = interactive;
        if (!FMailTransferBusy) {
            QMutexLocker lock(&MailTaskLock());
            if (!FMailDM->PrepareRun()) {
                // Unlocked by hand so that the mail task lock is not held while MailTransferDone
                // refreshes the views and stops the animation started above.
                lock.unlock();
                MailTransferDone(0, true, false, false);
                return;
            }
            FMailTransferBusy = true;
        }
        // A request during a run joins it.
        FMailDM->QueueTasks();
    } catch (const std::exception &e) {
        // With the flag left set, later requests would skip PrepareRun and join a run that never
        // started.
        qCWarning(zvLogMailUi) << "starting a mail run failed:" << e.what();
        FMailTransferBusy = false;
    }
}

void TZvMailRun::MailTransferDone(int newCount, bool notify, bool fileLimitReached, bool structureDamaged)
{
    FMailTransferBusy = false;
    // Adds up over runs until ClearNewMailCount: 2 messages and then 3 more give a notice of 5.
    FNewMailCount += newCount;
    if (notify && FHost.IdentityDataLoaded())
        FHost.RefreshMailViews();
    TZvTrayNotices *tray = FHost.MailTrayAgent();
    if (tray)
        tray->StopAnimation();
    if (notify && newCount > 0) {
        const QString text = QStringLiteral("Liczba nowych wiadomości: %1.").arg(FNewMailCount);
        if (tray) {
            tray->ShowTrayNotification(QStringLiteral("Zarvo Tessarium"), text, QStringLiteral("zarvo:mail"),
                                       QStringLiteral("mail.gif"));
            tray->SetToolTip(text);
            tray->StartNewMailAnimation();
        }
        FHost.EnableNotifyTimer();
        if (FHost.MailSettings().NewMailSound)
            FHost.PlayNewMailSound(FHost.MailSettings().NewMailSoundName);
    } else if (tray) {
        tray->UpdateTrayIcon();
    }
    if (fileLimitReached && !FLargeFileQuestionShown && !FHost.LargeFileSupport()) {
        // The flag keeps a second run that ends while the question is open from asking it again.
        // It is cleared after the answer, so a later run may ask once more.
        FLargeFileQuestionShown = true;
        const zv::ui::Button answer = zv::ui::question(
            QStringLiteral(
                "Jeden z plików bazy danych osiągnął maksymalny rozmiar 4GB. Czy chcesz włączyć obsługę "
                "dużych plików?"),
            zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
            zv::ui::Icon::Warning);
        FLargeFileQuestionShown = false;
        if (answer == zv::ui::Button::Yes) {
            FHost.EnableLargeFileSupport();
            FHost.RunRepairCycle();
        }
    }
    if (structureDamaged && !FRepairQuestionShown) {
        FRepairQuestionShown = true;
        const zv::ui::Button answer = zv::ui::question(
            QStringLiteral(
                "Program wykrył błąd w strukturze bazy danych. Czy chcesz uruchomic funkcję naprawy?"),
            zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
            zv::ui::Icon::Warning);
        FRepairQuestionShown = false;
        if (answer == zv::ui::Button::Yes)
            FHost.RunRepairCycle();
    }
}

bool TZvMailRun::ConfirmCloseDispatcher()
{
    if (ConfirmCloseOverride)
        return ConfirmCloseOverride();
    // The dialog gets a function instead of a value, so it can notice the run ending while it is
    // open.
    TCloseDispatcherDlg dialog([this] { return FMailTransferBusy; });
    return dialog.exec() == QDialog::Accepted;
}
