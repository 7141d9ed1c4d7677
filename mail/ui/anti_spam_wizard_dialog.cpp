/*
 * Leads through a paged wizard that can download and install spam training data, trains the filter
 * with the stored messages and finally switches it on. SetPage is the hub: it shows a page, sets
 * its buttons and starts its work, and the end of that work calls SetPage for the next page. The
 * download reports through the callbacks of DownloadMgr, while the scan is one long loop in
 * TimerTimer that lets events through after each message. FStopRequest carries the user's wish to
 * stop into that work, and FSettled records that the work of a page is over. InstallMailDialogs
 * hooks this wizard and the related dialogs into the mail core.
 */
#include "mail/ui/anti_spam_wizard_dialog.h"

#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "foundation/system_folders.h"
#include "mail/core/doc_mail.h"
#include "mail/core/spam_training_queries.h"
#include "mail/ui/add_sender_dialog.h"
#include "mail/ui/logging.h"
#include "mail/ui/mail_cleanup_dialog.h"
#include "mail/ui/spam_trainer_dialog.h"
#include "platform/core/clock.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/progress_dialogs.h"
#include "platform/ui/widgets/window_placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QMovie>
#include <QScopeGuard>

namespace {

constexpr int kHelpContext = 82;
const QString kStopQuestion = QStringLiteral("Czy na pewno chcesz zakończyć działanie kreatora?");

// Lets repaints and clicks through while a handler is still working. Other handlers of the dialog,
// Cancel included, can therefore run inside this call, so stop flags have to be tested after it.
void pumpMessages() { QCoreApplication::processEvents(); }

} // namespace

TAntiSpamWizardDlg::TAntiSpamWizardDlg(TDocDM &dm, QWidget *owner) : QDialog(owner), FDM(dm)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (!parentWidget())
        zv::ui::makeOwnTaskbarWindow(this);
    Url = ReadProgramIniString(QStringLiteral("Service"), QStringLiteral("AntiSpam"));
    ExpectedSha256 = ReadProgramIniString(QStringLiteral("Service"), QStringLiteral("AntiSpamSHA256"));
    TargetFile = GetAppDataFolder() + QStringLiteral("/Zarvo Tessarium/anti_spam.dat");

    setAnimation(DownloadImage, QStringLiteral("transmission.dat"));
    setAnimation(InstallImage, QStringLiteral("progress.dat"));
    setAnimation(ScanImage, QStringLiteral("scan.dat"));
    const QPixmap error(zv::ui::ProgramImage(QStringLiteral("error.ico")));
    // A missing picture leaves the label as designed. Otherwise it is fitted into 48 x 48 with its
    // proportions kept: 64 x 32 becomes 48 x 24.
    if (!error.isNull())
        ErrorImage->setPixmap(error.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const QPixmap init(zv::ui::ProgramImage(QStringLiteral("information.png")));
    if (!init.isNull())
        InitImage->setPixmap(init.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    connect(NextBtn, &QPushButton::clicked, this, [this] { WizardSelectNextPage(); });
    connect(BackBtn, &QPushButton::clicked, this, [this] { WizardBackPage(); });
    connect(FinishBtn, &QPushButton::clicked, this, [this] { WizardFinishButtonClick(); });
    // On the scan page Cancel only asks the loop to stop, because that loop is still running
    // underneath the click; on other pages it closes the dialog.
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        if (CurrentPage() == ScanPage)
            ScanPageCancelButtonClick();
        else
            WizardCancelButtonClick();
    });
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(kHelpContext); });
    DownloadMgr.OnDownload = [this] { DownloadMgrDownload(); };
    DownloadMgr.OnError = [this](const QString &reason) { DownloadMgrError(reason); };
    DownloadMgr.OnProgress = [this](qint64 position, qint64 size) { DownloadMgrProgress(position, size); };
    // A single shot, so each start runs the scan once; the short delay lets the scan page appear
    // first.
    Timer.setSingleShot(true);
    Timer.setInterval(10);
    connect(&Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    SetPage(InitPage);
}

TAntiSpamWizardDlg::~TAntiSpamWizardDlg() = default;

void TAntiSpamWizardDlg::setAnimation(QLabel *target, const QString &file)
{
    const QString path = zv::ui::ProgramImage(file);
    if (!QFile::exists(path))
        return;
    // The format is named explicitly because the file's extension does not tell it. A label whose
    // file is absent or unreadable gets no movie, which SetPage allows for.
    auto *movie = new QMovie(path, "gif", this);
    if (!movie->isValid())
        return;
    target->setMovie(movie);
    FMovies << movie;
}

void TAntiSpamWizardDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    zv::ui::centreOnOwner(this);
}

// Which of back, next, finish and cancel each page shows and enables.
void TAntiSpamWizardDlg::updateButtons()
{
    QWidget *p = CurrentPage();
    struct State
    {
        // These defaults are the state of Info1Page, which has no branch below; the branches name
        // only what differs from them.
        bool backShown = true, backOn = true, nextShown = true, nextOn = true, finishShown = false,
             cancelShown = true, cancelOn = true, helpShown = true;
    } s;
    if (p == InitPage) {
        s.backOn = false;
    } else if (p == DownloadPage || p == ScanPage) {
        s.backOn = s.nextOn = false;
    } else if (p == InstallPage) {
        // The installation cannot be left halfway, so Cancel is off here, and closeEvent refuses
        // to close as well.
        s.backShown = s.helpShown = false;
        s.nextOn = s.cancelOn = false;
    } else if (p == Info2Page) {
        s.backOn = false;
        s.finishShown = true;
        s.cancelShown = s.helpShown = false;
    } else if (p == Info3Page) {
        s.nextOn = false;
        s.finishShown = true;
        s.cancelShown = s.helpShown = false;
    } else if (p == PageError) {
        s.backShown = s.nextShown = s.cancelShown = s.helpShown = false;
        s.finishShown = true;
    }
    BackBtn->setVisible(s.backShown);
    BackBtn->setEnabled(s.backOn);
    NextBtn->setVisible(s.nextShown);
    NextBtn->setEnabled(s.nextOn);
    FinishBtn->setVisible(s.finishShown);
    CancelBtn->setVisible(s.cancelShown);
    CancelBtn->setEnabled(s.cancelOn);
    HelpBtn->setVisible(s.helpShown);
    // Next is preferred while it can be used: Info2Page shows both buttons and Next gets the
    // focus, while on Info3Page Next is off and Finish gets it.
    QPushButton *preferred = s.finishShown && !s.nextOn ? FinishBtn : NextBtn;
    if (preferred->isVisible() && preferred->isEnabled()) {
        preferred->setDefault(true);
        preferred->setFocus();
    }
}

void TAntiSpamWizardDlg::SetPage(QWidget *page)
{
    // The page changes first, because updateButtons asks CurrentPage().
    Wizard->setCurrentWidget(page);
    // Pausing them all and then starting the one on the new page leaves only the visible animation
    // running.
    for (QMovie *m : std::as_const(FMovies))
        m->setPaused(true);
    for (QLabel *l : {DownloadImage, InstallImage, ScanImage})
        if (l->movie() && l->window() && page->isAncestorOf(l))
            l->movie()->start();
    // The buttons come before the page's work. If the download reported back from inside Start(),
    // the nested SetPage would set them for its own page, and nothing here would overwrite that.
    updateButtons();
    // The installation is put off to the event loop, so the download callback that chose the page
    // returns and the page can be drawn before the long work begins.
    if (page == DownloadPage)
        DownloadPagePage();
    else if (page == InstallPage)
        QTimer::singleShot(0, this, [this] { InstallPagePage(); });
    else if (page == ScanPage)
        ScanPagePage();
    else if (page == Info2Page || page == Info3Page)
        FinishPagePage();
    else if (page == PageError)
        PageErrorPage();
}

void TAntiSpamWizardDlg::WizardSelectNextPage()
{
    QWidget *p = CurrentPage();
    // From Info1Page a ticked cbDownload leads through download and installation to the scan,
    // whatever cbScan says. With only cbScan ticked the scan starts at once, and with neither the
    // wizard goes straight to Info2Page.
    if (p == InitPage)
        SetPage(Info1Page);
    else if (p == Info1Page)
        SetPage(cbDownload->isChecked() ? DownloadPage : cbScan->isChecked() ? ScanPage : Info2Page);
    else if (p == DownloadPage)
        SetPage(ScanPage);
    else if (p == Info2Page)
        SetPage(Info3Page);
}

void TAntiSpamWizardDlg::WizardBackPage()
{
    QWidget *p = CurrentPage();
    // Only the two information pages go back; the pages that do work have no way back from here.
    if (p == Info1Page)
        SetPage(InitPage);
    else if (p == Info3Page)
        SetPage(Info2Page);
}

void TAntiSpamWizardDlg::WizardFinishButtonClick()
{
    // The filter is switched on only here, so a wizard cancelled earlier leaves the setting as it
    // was. A failed save is logged, the value stays set in memory and the wizard still ends as
    // accepted.
    if (FDM.Settings && !FDM.Settings->AntiSpamActive) {
        FDM.Settings->AntiSpamActive = true;
        try {
            FDM.Settings->Save();
        } catch (const std::exception &e) {
            qCWarning(zvLogMailUi) << "saving the settings after the anti-spam wizard failed:" << e.what();
        }
    }
    done(QDialog::Accepted);
}

void TAntiSpamWizardDlg::WizardCancelButtonClick() { reject(); }

void TAntiSpamWizardDlg::ScanPageCancelButtonClick()
{
    if (zv::ui::question(kStopQuestion, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                         zv::ui::Button::No, zv::ui::Icon::Warning) == zv::ui::Button::Yes) {
        // This only requests the stop. The scan loop sees the flag before its next message, and
        // its closing guard then rejects the dialog.
        FStopRequest = true;
        setResult(QDialog::Rejected);
    }
}

// ---- download ----

void TAntiSpamWizardDlg::DownloadPagePage()
{
    FSettled = false;
    FStopRequest = false;
    // A file left from an earlier run must not be mistaken for the new download.
    QFile::remove(TargetFile);
    DownloadStatus->setText(QStringLiteral("0 KB"));
    DownloadProgress->setValue(0);
    DownloadMgr.Start(Url, TargetFile);
}

void TAntiSpamWizardDlg::DownloadMgrProgress(qint64 position, qint64 size)
{
    // Both figures are rounded to whole kilobytes: 1536 of 4096 bytes reads "2KB/4KB".
    DownloadStatus->setText(
        QStringLiteral("%1KB/%2KB").arg(qRound(position / 1024.0)).arg(qRound(size / 1024.0)));
    // Without a known size there is no percentage, and the test also prevents a division by zero.
    // 300000 of 1200000 bytes gives 25.
    if (size > 0)
        DownloadProgress->setValue(int(position * 100 / size));
    pumpMessages();
    // Tested after the events were let through, since Cancel may have been clicked just then.
    if (FStopRequest)
        DownloadMgr.Abort();
    FSettled = true;
}

void TAntiSpamWizardDlg::DownloadMgrDownload()
{
    FSettled = true;
    if (FStopRequest)
        return;
    SetPage(InstallPage);
}

void TAntiSpamWizardDlg::DownloadMgrError(const QString &reason)
{
    qCWarning(zvLogMailUi) << "the anti-spam training data did not arrive:" << reason;
    FSettled = true;
    // When the user has stopped the download, the dialog is on its way out, so a late error must
    // not bring up the error page.
    if (FStopRequest)
        return;
    SetPage(PageError);
}

// ---- install ----

void TAntiSpamWizardDlg::ShowInstallProgress(int percent)
{
    InstallStatus->setText(QStringLiteral("%1%").arg(percent));
    InstallProgress->setValue(percent);
    // The installation blocks the event loop, so the bar is repainted only through this call.
    pumpMessages();
}

void TAntiSpamWizardDlg::InstallPagePage()
{
    // The installer reports failure by throwing; the error page then takes the place of the scan.
    try {
        zv::mail::InstallAntiSpamData(FDM, TargetFile, ExpectedSha256,
                                      [this](int p) { ShowInstallProgress(p); });
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "installing the anti-spam training data failed:" << e.what();
        SetPage(PageError);
        return;
    }
    SetPage(ScanPage);
}

// ---- scan ----

void TAntiSpamWizardDlg::ShowScanProgress(int done, int total)
{
    // With no messages the bar is shown full, which also avoids dividing by zero. Otherwise 50 of
    // 200 gives 25 percent.
    if (total <= 0) {
        ScanStatus->setText(QStringLiteral("0/0"));
        ScanProgress->setValue(100);
        return;
    }
    ScanStatus->setText(QStringLiteral("%1/%2").arg(done).arg(total));
    ScanProgress->setValue(qRound(done * 100.0 / total));
}

void TAntiSpamWizardDlg::ScanPagePage()
{
    FSettled = false;
    FStopRequest = false;
    // Started through the timer so that SetPage returns before the long loop begins.
    Timer.start();
}

void TAntiSpamWizardDlg::TimerTimer()
{
    Timer.stop();
    TDocMail &mail = DocMail(FDM);
    bool completed = false;
    // Runs however the scan ends. It holds completed by reference and so sees its final value: the
    // new mail count and the tray icon are touched only after a full pass.
    const auto end = qScopeGuard([this, &mail, &completed] {
        if (completed && FDM.Host) {
            FDM.Host->ResetNewMailCount();
            FDM.Host->UpdateTrayIcon();
        }
        FSettled = true;
        // Caught here because an exception that leaves a scope guard would end the program.
        try {
            mail.RecountUnread(0, 0);
            mail.RefreshMailLists();
        } catch (const std::exception &e) {
            qCWarning(zvLogMailUi) << "recounting after the anti-spam scan failed:" << e.what();
        }
        // Only a stop closes the wizard; a scan ended by an exception goes on to Info2Page. The
        // rejection is queued so that it runs after this handler has returned, with FSettled
        // already set.
        if (!FStopRequest)
            SetPage(Info2Page);
        else
            QTimer::singleShot(0, this, [this] { reject(); });
    });
    try {
        if (!mail.WorkMessages.Active())
            mail.OpenMailWorkTables();
        FDM.DocDB.InvalidateDataSets();
        // Refreshed before counting, so the total fits the rows the loop will visit.
        mail.WorkMessages.Refresh();
        mail.MailFoldersAfterOpen();
        FTotal = mail.WorkMessages.RecordCount();
        ShowScanProgress(0, FTotal);
        // Without a download the training starts from nothing. After a download the counts just
        // installed must stay, and the stored messages are added to them.
        if (!cbDownload->isChecked()) {
            ResetSpamTraining(FDM.DocDB);
            FDM.DocDB.InvalidateDataSets();
        }
        FStart = zv::now();
        FDone = 0;
        TZvTable &m = mail.WorkMessages;
        for (m.First(); !m.Eof() && !FStopRequest; m.Next()) {
            // Each message has its own handler: one that fails is logged and still counted as
            // done, and the scan goes on.
            try {
                m.Edit();
                m.FieldByName(QStringLiteral("spam")).Clear();
                m.Post();
                // Messages in the spam folder are trained as spam, the rest as wanted mail. The
                // test against 0 matters when there is no spam folder: without it, a message whose
                // folder_id reads as 0 would count as spam.
                mail.TrainMessage(mail.SpamFolderId != 0 &&
                                      m.FieldByName(QStringLiteral("folder_id")).AsInteger() ==
                                          mail.SpamFolderId,
                                  m, false);
            } catch (const std::exception &e) {
                qCWarning(zvLogMailUi) << "training a stored message failed:" << e.what();
                // A failure before Post leaves the row in edit state; it is cancelled so that
                // moving to the next row does not carry a half-made change along.
                if (m.State() == dsEdit)
                    m.Cancel();
            }
            ++FDone;
            ShowScanProgress(FDone, FTotal);
            pumpMessages();
        }
        completed = !FStopRequest;
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "the anti-spam scan failed:" << e.what();
    }
}

void TAntiSpamWizardDlg::FinishPagePage() { FSettled = true; }

void TAntiSpamWizardDlg::PageErrorPage() { FSettled = true; }

// ---- closing ----

void TAntiSpamWizardDlg::reject()
{
    // close() asks closeEvent first, which may refuse, so Escape and the Cancel button obey the
    // same rules as the window's close button.
    if (close())
        QDialog::reject();
}

void TAntiSpamWizardDlg::closeEvent(QCloseEvent *event)
{
    QWidget *p = CurrentPage();
    if (p == InstallPage) {
        event->ignore();
        return;
    }
    if (p == DownloadPage && DownloadMgr.Running()) {
        // Once a stop was requested, the question is not asked again.
        if (!FStopRequest &&
            zv::ui::question(kStopQuestion, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                             zv::ui::Button::No, zv::ui::Icon::Warning) != zv::ui::Button::Yes) {
            event->ignore();
            return;
        }
        // Set before Abort(), so that a report caused by aborting finds the flag and changes no
        // page.
        FStopRequest = true;
        DownloadMgr.Abort();
    }
    if (p == ScanPage) {
        FStopRequest = true;
        while (!FSettled)
            pumpMessages();
    }
    setResult(QDialog::Rejected);
    event->accept();
}

bool RunAntiSpamWizardDialog(TDocDM &dm)
{
    TAntiSpamWizardDlg dlg(dm, zv::ui::VisibleOwner(QApplication::activeWindow()));
    return dlg.exec() == QDialog::Accepted;
}

void InstallMailDialogs()
{
    DocMailHooks().RunAntiSpamWizardDialog = RunAntiSpamWizardDialog;
    DocMailHooks().RunSpamTrainerDialog = RunSpamTrainerDialog;
    InstallAddSenderDialog();
    InstallMailCleanupDialog();
    // Record-filter views run long: a marquee bar without its cancel button.
    DocMailHooks().ShowSearchProgress = [](bool visible) {
        TSearchProgressDlg *dlg = TSearchProgressDlg::Instance();
        if (!dlg)
            return;
        auto *bar = dlg->findChild<QProgressBar *>(QStringLiteral("ProgressBar"));
        auto *cancel = dlg->findChild<QPushButton *>(QStringLiteral("CancelBtn"));
        if (visible) {
            // An empty range makes a Qt progress bar show a busy animation instead of a
            // percentage.
            if (bar)
                bar->setRange(0, 0);
            if (cancel)
                cancel->hide();
            dlg->show();
            // Draws the window now, because the caller's long work may not return to the event
            // loop for a while.
            QCoreApplication::processEvents();
        } else {
            dlg->hide();
            // The window is a shared instance, so the button hidden above is given back for its
            // other uses.
            if (cancel)
                cancel->show();
        }
    };
}
