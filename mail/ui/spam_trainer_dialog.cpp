/*
 * Trains the mail spam filter behind a modal progress dialog, all on the GUI thread. The first
 * showEvent starts two timers and queues RunTraining, which handles pending events after each
 * message so that the window repaints and the buttons work. Nothing closes the dialog directly:
 * the cancel question and the end of RunTraining both just set FStop. StopTimer polls that flag
 * and closes the window, while Timer refreshes the time left from FStart, FDone and FTotal.
 */
#include "mail/ui/spam_trainer_dialog.h"

#include "datastore/doc_dm.h"
#include "foundation/key_list.h"
#include "mail/core/doc_mail.h"
#include "mail/ui/logging.h"
#include "platform/core/clock.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/window_placement.h"

#include <QCoreApplication>
#include <QFile>
#include <QMovie>
#include <QScopeGuard>

QPointer<QWidget> TSpamTrainerDlg::OwnerHandle;

TSpamTrainerDlg::TSpamTrainerDlg(TDocDM &dm, int mode, bool asSpam)
    : QDialog(OwnerHandle.data()), Mode(mode), AsSpam(asSpam), FDM(dm)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (!parentWidget())
        zv::ui::makeOwnTaskbarWindow(this);
    const QString animation = zv::ui::ProgramImage(QStringLiteral("progress.dat"));
    if (QFile::exists(animation)) {
        FAnimation = new QMovie(animation, "gif", this);
        if (FAnimation->isValid())
            Animator->setMovie(FAnimation);
    }
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    Timer.setInterval(100);
    connect(&Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    StopTimer.setInterval(10);
    connect(&StopTimer, &QTimer::timeout, this, [this] { StopTimerTimer(); });
    CancelBtn->setFocus();
}

TSpamTrainerDlg::~TSpamTrainerDlg() = default;

// Shows after the first one only centre the window; without the FFirstActivation check a second
// show would start a second training run.
void TSpamTrainerDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    zv::ui::centreOnOwner(this);
    if (!FFirstActivation)
        return;
    FFirstActivation = false;
    Timer.start();
    StopTimer.start();
    // Queued, not called, so that showEvent returns before the long loop starts.
    QTimer::singleShot(0, this, [this] { RunTraining(); });
}

// Escape and the close box ask the cancel question, as the button does.
void TSpamTrainerDlg::reject()
{
    // FClosing is set only by StopTimerTimer, so until then a close request turns into the cancel
    // question.
    if (FClosing)
        QDialog::reject();
    else
        CancelBtnClick();
}

void TSpamTrainerDlg::InitProgress(const QString &caption, const QString &status, int position, int max)
{
    FStop = false;
    setWindowTitle(caption);
    Status->setText(status);
    // The maximum goes first because QProgressBar ignores a value outside its current range.
    ProgressBar->setMaximum(max);
    ProgressBar->setValue(position);
}

void TSpamTrainerDlg::SetStatus(const QString &text)
{
    Status->setText(text);
    ProgressBar->setValue(std::min(ProgressBar->maximum(), ProgressBar->value() + 1));
}

void TSpamTrainerDlg::TrainIfChanged(TZvDataSet &messages, bool asSpam)
{
    // A null "spam" field counts as not yet trained, so such a message is trained either way. With
    // asSpam true, a stored true is skipped and a stored false is trained again as spam.
    const TZvField &spam = messages.FieldByName(QStringLiteral("spam"));
    if (!spam.IsNull() && spam.AsBoolean() == asSpam)
        return;
    DocMail(FDM).TrainMessage(asSpam, messages, true);
}

void TSpamTrainerDlg::RunTraining()
{
    TDocMail &mail = DocMail(FDM);
    const QString caption = QStringLiteral("Trening systemu detekcji spamu...");
    // Runs on every way out of RunTraining, exceptions included. Errors from the refresh are
    // caught here because an exception leaving the guard's destructor would end the program. FStop
    // comes after the catch, so the dialog still closes when the refresh fails.
    const auto finish = qScopeGuard([this, &mail] {
        try {
            for (TZvDataSet *ds :
                 {static_cast<TZvDataSet *>(&FDM.MailFolders), static_cast<TZvDataSet *>(&FDM.MailMessages)})
                if (ds->Active())
                    ds->Refresh();
            mail.RecountUnread(0, 0);
        } catch (const std::exception &e) {
            qCWarning(zvLogMailUi) << "refreshing the mail lists after the spam training failed:" << e.what();
        }
        FStop = true;
    });
    if (FAnimation)
        FAnimation->start();
    if (!mail.WorkMessages.Active())
        mail.OpenMailWorkTables();
    FDM.DocDB.InvalidateDataSets();
    mail.WorkMessages.Refresh();
    // Returns true also when the message already had the wanted mark, and false when it is not
    // found, is parked or fails. The catch is per message, so one failure does not end the run.
    auto trainOne = [this, &mail](qint64 id) {
        try {
            if (mail.WorkMessages.Locate(QStringLiteral("mail_msg_id"), id) &&
                !mail.WorkMessages.FieldByName(QStringLiteral("parked")).AsBoolean()) {
                TrainIfChanged(mail.WorkMessages, AsSpam);
                return true;
            }
        } catch (const std::exception &e) {
            qCWarning(zvLogMailUi) << "training message" << id << "failed:" << e.what();
        }
        return false;
    };
    if (Mode == 1) {
        InitProgress(caption, QString(), 0, 1);
        if (FDM.MailMessages.Active() && !FDM.MailMessages.IsEmpty()) {
            const qint64 id = FDM.MailMessages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
            // A message that could not be trained stays selected.
            if (trainOne(id))
                mail.MailSelection().RemoveKey(qint32(id));
        }
        SetStatus(QStringLiteral("Liczba wiadomości: 1/1"));
        QCoreApplication::processEvents();
    } else {
        TKeyList &selection = mail.MailSelection();
        InitProgress(caption, QString(), 0, selection.Count());
        FStart = zv::now();
        FDone = 0;
        FTotal = selection.Count();
        // The ids are copied up front, so events handled inside the loop cannot change the list
        // being walked.
        const std::vector<qint64> ids = mail.SelectionIds();
        for (qint64 id : ids) {
            trainOne(id);
            ++FDone;
            SetStatus(QStringLiteral("Liczba wiadomości: %1/%2").arg(FDone).arg(FTotal));
            QCoreApplication::processEvents();
            if (FStop)
                break;
        }
        // Reached after a stop as well, so messages not yet trained lose their selection too.
        selection.Clear();
    }
    if (FDM.Host) {
        FDM.Host->ResetNewMailCount();
        FDM.Host->UpdateTrayIcon();
    }
}

QString TSpamTrainerDlg::TimeLeftText(const QDateTime &start, const QDateTime &now, int done, int total)
{
    // Also guards the division below, and keeps the label untouched for a single message, where
    // FTotal stays 0.
    if (total <= 0 || done <= 0 || double(done) / total <= 0.1)
        return QString();
    // Average time per finished message times the messages left: 20 of 100 done in 10 s gives
    // 10000 / 20 * 80 = 40000 ms, shown as 00:00:40.
    const qint64 remaining = start.msecsTo(now) / done * (total - done);
    return QStringLiteral("Pozostało: ") +
           QTime(0, 0).addMSecs(int(remaining)).toString(QStringLiteral("hh:mm:ss"));
}

void TSpamTrainerDlg::TimerTimer()
{
    const QString text = TimeLeftText(FStart, zv::now(), FDone, FTotal);
    if (!text.isEmpty())
        TimeLeft->setText(text);
}

void TSpamTrainerDlg::CancelBtnClick()
{
    if (zv::ui::question(CancelQuestion) == zv::ui::Button::Yes)
        FStop = true;
}

void TSpamTrainerDlg::StopTimerTimer()
{
    if (!FStop || FFirstActivation)
        return;
    StopTimer.stop();
    Timer.stop();
    if (FAnimation)
        FAnimation->stop();
    // Set before closing, so that a reject() arriving from now on closes the dialog instead of
    // asking again.
    FClosing = true;
    QDialog::reject();
}

void RunSpamTrainerDialog(TDocDM &dm, bool asSpam, bool currentOnly)
{
    // An empty selection falls back to the current message, even when currentOnly is false.
    const int mode = currentOnly || DocMail(dm).MailSelection().Count() == 0 ? 1 : 2;
    TSpamTrainerDlg dlg(dm, mode, asSpam);
    dlg.CancelQuestion = QStringLiteral("Czy na pewno chcesz przerwać trening systemu detekcji spamu?");
    dlg.exec();
}
