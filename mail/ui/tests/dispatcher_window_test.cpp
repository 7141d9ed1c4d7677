/*
 * Tests the send and receive window, the account check dialog and the dialog that waits for a run
 * to end, without a mail server. For the first, the fixture writes task rows and detail lines into
 * the tables under the task lock, and the window is driven by SetDispatcher, show, BeginRun and
 * EndRun in that order. The other two dialogs get their input through constructor arguments and
 * callbacks, so their tests need no fixture.
 */
#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "mail/ui/dispatcher_dialogs.h"
#include "mail/ui/dispatcher_window.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

QStringList detailTexts(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// Holds a data module with two tasks, ids 1 and 3, and one detail line for each. The gap in the
// ids makes a lookup by row number fail: row 1 is task 3, and there is no task 2.
class SendRecvDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings.SetDefaults();
        dm = std::make_unique<TMailDM>(tmp.path(), settings, nullptr);
        // The lock is held to the end of SetUp, so both tables are filled as one step.
        QMutexLocker lock(&MailTaskLock());
        // Task 2 was skipped: the rows' ids are not their places.
        TTaskStatusRow a;
        a.TaskId = 1;
        a.Kind = u'R';
        a.Task = QStringLiteral("Praca");
        a.Action = QStringLiteral("Pobieranie wiadomości...");
        a.Progress = 40;
        // The second row starts as a copy, so it shares the kind and action text; only the id, the
        // name and the progress differ, and its progress has no value at all rather than 0.
        TTaskStatusRow b = a;
        b.TaskId = 3;
        b.Task = QStringLiteral("Dom");
        b.Progress.reset();
        dm->Tables().TaskStatus << a << b;
        dm->Tables().TaskDetails << TTaskDetailRow{1, {}, QStringLiteral("jeden")}
                                 << TTaskDetailRow{3, {}, QStringLiteral("trzy")};
    }
    // Adds one detail line, holding the lock just for that. The window isn't told, so a test opens
    // the details or calls RefreshDetails to see the line at once.
    void addDetail(int task, const QString &text)
    {
        QMutexLocker lock(&MailTaskLock());
        dm->Tables().TaskDetails << TTaskDetailRow{task, {}, text};
    }

    // Members are destroyed in reverse order, so the data module goes before the settings and the
    // folder it was built with.
    QTemporaryDir tmp;
    TZvSettings settings;
    std::unique_ptr<TMailDM> dm;
};

TEST_F(SendRecvDlgTest, ListsTasksAndShowsTheChosenTasksDetails)
{
    TSendRecvDlg window;
    window.SetDispatcher(dm.get());
    window.show();
    window.BeginRun();
    ASSERT_EQ(window.TaskList->topLevelItemCount(), 2);
    EXPECT_EQ(window.TaskList->topLevelItem(1)->text(1), QStringLiteral("Dom"));
    EXPECT_EQ(window.TaskList->topLevelItem(0)->text(2), QStringLiteral("Pobieranie wiadomości..."));
    EXPECT_TRUE(window.StopBtn->isVisible());
    EXPECT_FALSE(window.CloseBtn->isVisible());
    EXPECT_TRUE(window.SkipBtn->isEnabled());

    // Lines that arrive while details are hidden appear in full when shown.
    EXPECT_FALSE(window.DetailList->isVisible());
    addDetail(1, QStringLiteral("dwa"));
    QTest::mouseClick(window.DetailsBtn, Qt::LeftButton);
    EXPECT_TRUE(window.DetailList->isVisible());
    EXPECT_EQ(window.DetailsBtn->text(), QStringLiteral("<< Szczegóły"));
    EXPECT_EQ(detailTexts(window.DetailList), (QStringList{"jeden", "dwa"}));
    // Choosing the other task shows its own lines, by its task id.
    window.TaskList->setCurrentItem(window.TaskList->topLevelItem(1));
    EXPECT_EQ(detailTexts(window.DetailList), QStringList{"trzy"});
    addDetail(3, QStringLiteral("cztery"));
    // The chosen task hasn't changed, so no selection signal brings the new line in; this call
    // asks for it. The earlier line has to stay, and the new one comes after it.
    window.RefreshDetails();
    EXPECT_EQ(detailTexts(window.DetailList), (QStringList{"trzy", "cztery"}));

    // True reports that the run had errors: the label turns red and points to the details, Close
    // takes the place of Stop, and there is nothing left to skip.
    window.EndRun(true);
    EXPECT_EQ(window.StatusLabel->text(),
              QStringLiteral("Podczas wykonywania zadań wystąpiły błędy. (Kliknij przycisk Szczegóły)"));
    EXPECT_TRUE(window.StatusLabel->styleSheet().contains(QStringLiteral("red")));
    EXPECT_TRUE(window.CloseBtn->isVisible());
    EXPECT_FALSE(window.StopBtn->isVisible());
    EXPECT_FALSE(window.SkipBtn->isEnabled());
    if (qEnvironmentVariableIsSet("ZV_SCREENSHOTS"))
        window.grab().save(QStringLiteral("/tmp/send_recv_dlg.png"));
    // Closing only hides it.
    window.close();
    EXPECT_FALSE(window.isVisible());
    // The global pointer still names this window after close(), so code that goes through it can
    // show the same window again.
    EXPECT_EQ(SendRecvDlg, &window);
}

// The transfer column shows the widest sizes whole at the default size:
// bytes are spelt out ("999 Bajtów"), wider than the kilobytes.
TEST_F(SendRecvDlgTest, TheTransferColumnShowsTheWidestSizesWhole)
{
    // 999 is the largest count before the size needs a fourth digit. Row 0 gets it on both sides
    // of the slash, and row 1 gets two larger sizes for comparison.
    const QString bytes = FormatByteSize(999);
    {
        QMutexLocker lock(&MailTaskLock());
        dm->Tables().TaskStatus[0].Transfer = bytes + u'/' + bytes;
        dm->Tables().TaskStatus[1].Transfer = FormatByteSize(532) + u'/' + FormatByteSize(54321);
    }
    TSendRecvDlg window;
    window.SetDispatcher(dm.get());
    window.show();
    window.BeginRun();
    ASSERT_EQ(window.TaskList->topLevelItemCount(), 2);
    const QFontMetrics fm(window.TaskList->font());
    // An item view draws its text with the focus frame margin plus one pixel on each side. With a
    // frame margin of 2 that makes 2 * (2 + 1) = 6 pixels that the column needs beyond the text
    // itself.
    const int margin =
        2 *
        (window.TaskList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, window.TaskList) + 1);
    for (int row = 0; row < 2; ++row) {
        const QString text = window.TaskList->topLevelItem(row)->text(7);
        EXPECT_GE(window.TaskList->columnWidth(7), fm.horizontalAdvance(text) + margin) << text.toStdString();
    }
    // Ends the run begun above, this time without errors, before the window is destroyed.
    window.EndRun(false);
}

TEST_F(SendRecvDlgTest, OptionsSurviveARestart)
{
    // The storage is declared outside both windows because each is given its address, and it has
    // to outlive them.
    TZvAppStorage storage(tmp.filePath(QStringLiteral("settings.xml")));
    {
        // This window is closed and destroyed before the next one is built, so what the second one
        // knows can have come only through the storage.
        TSendRecvDlg window(&storage);
        EXPECT_FALSE(window.cbCloseMailStatus->isChecked());
        window.cbCloseMailStatus->setChecked(true);
        QTest::mouseClick(window.DetailsBtn, Qt::LeftButton);
        window.close();
    }
    TSendRecvDlg again(&storage);
    EXPECT_TRUE(again.CloseMailStatus());
    EXPECT_TRUE(again.ShowMailDetails());
    // An option that nobody touched stays off, so the two that are on were kept one by one.
    EXPECT_FALSE(again.AutoDisconnect());
    EXPECT_TRUE(again.cbCloseMailStatus->isChecked());
}

// Walks the action list by index: at 1 the receive options go grey, and at 2 they can be used
// again. The index chosen last is also the mode handed to each run.
TEST(CheckAccountDlg, SendOnlyDisablesTheOptionsAndEachSelectedAccountStartsARun)
{
    TCheckAccountDlg dialog({QStringLiteral("Dom"), QStringLiteral("Praca"), QStringLiteral("Szkoła")});
    dialog.show();
    EXPECT_EQ(dialog.Action->currentText(), QStringLiteral("Wyślij i odbierz"));
    EXPECT_TRUE(dialog.RecvHeaders->isChecked());
    dialog.Action->setCurrentIndex(1);
    EXPECT_FALSE(dialog.RecvHeaders->isEnabled());
    EXPECT_FALSE(dialog.NewMessages->isEnabled());
    dialog.Action->setCurrentIndex(2);
    EXPECT_TRUE(dialog.NewMessages->isEnabled());
    dialog.NewMessages->setChecked(false);
    if (qEnvironmentVariableIsSet("ZV_SCREENSHOTS"))
        dialog.grab().save(QStringLiteral("/tmp/check_account_dlg.png"));
    // Only the third account is selected here, yet two runs are expected below: "Dom" is already
    // selected when the dialog opens, and this adds to it.
    dialog.AccountList->item(2)->setSelected(true);

    QStringList runs;
    // Each run is written down as account, mode, headers, all. "Dom 2 1 1" means action index 2,
    // headers still checked, and all messages wanted because NewMessages was unchecked above.
    dialog.StartRuns([&](const QString &account, int mode, bool headers, bool all) {
        runs << QStringLiteral("%1 %2 %3 %4").arg(account).arg(mode).arg(headers).arg(all);
    });
    EXPECT_EQ(runs, (QStringList{"Dom 2 1 1", "Szkoła 2 1 1"}));
}

TEST(CloseDispatcherDlg, AnswersYesWhenTheRunEndsOrTimeRunsOut)
{
    bool busy = true;
    {
        TCloseDispatcherDlg dialog([&busy] { return busy; });
        EXPECT_EQ(dialog.TimeLabel->text(), QStringLiteral("15"));
        // The ticks are called by hand, so no real seconds pass. The count goes from 15 to 1 in 14
        // ticks, and the fifteenth accepts.
        for (int i = 0; i < 14; ++i)
            dialog.TimerTimer();
        EXPECT_EQ(dialog.TimeLabel->text(), QStringLiteral("1"));
        // QDialog::Rejected is 0 too, so this shows only that the dialog has not been accepted
        // yet.
        EXPECT_EQ(dialog.result(), 0);
        dialog.TimerTimer();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
        TCloseDispatcherDlg dialog([&busy] { return busy; });
        dialog.show();
        if (qEnvironmentVariableIsSet("ZV_SCREENSHOTS"))
            dialog.grab().save(QStringLiteral("/tmp/close_dispatcher_dlg.png"));
        // No tick is called here: the dialog has to notice by itself, within two seconds, that the
        // run is over. The spy comes after the flag but before the event loop turns, so it can't
        // miss the signal.
        busy = false;
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        EXPECT_TRUE(accepted.wait(2000));
    }
    {
        // The run has to look busy again, or the dialog could accept for that reason before Cancel
        // is clicked.
        busy = true;
        TCloseDispatcherDlg dialog([&busy] { return busy; });
        dialog.show();
        QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

} // namespace
