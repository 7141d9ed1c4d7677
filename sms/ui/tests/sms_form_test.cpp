/*
 * Checks the SMS section's window on four stored rows that differ in state and status: filters,
 * selection, deletion, jumping to a message, editing and the delivery timer. The form, the data
 * module's SMS dataset and the selection keys work on the same rows, so the tests trigger an
 * action on the form and then look at the dataset, the keys, the status panels or the modes asked
 * of the sender. No message is sent, since the host's sender only records the mode.
 */
#include "foundation/key_list.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "sms/gsm_service.h"
#include "sms/ui/sms_edit_form.h"
#include "sms/ui/sms_form.h"
#include "sms/ui/tests/sms_identity.h"
#include "testsupport/qt_wait.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::test::SmsIdentityTest;
using zv::ui::Button;

// The four ids name the rows by their state and status: queued is Q/1, waiting S/1, delivered S/4
// and sent S/3.
class SmsFormTest : public SmsIdentityTest
{
protected:
    // The sender, the rows, the open dataset and the account must all be in place before the form
    // is shown, because entering the section already asks for the balance.
    void SetUp() override
    {
        SmsIdentityTest::SetUp();
        host.smsSender = [this](int mode, qint64) {
            modes << mode;
            return true;
        };
        queued = message("Q", 1, QStringLiteral("600100200"));
        waiting = message("S", 1, QStringLiteral("600100201"));
        delivered = message("S", 4, QStringLiteral("600100202"));
        sent = message("S", 3, QStringLiteral("600100203"));
        dm->SMS.Open();
        storeAccount(QStringLiteral("jan"));
        form = std::make_unique<TSMSForm>(*dm, host);
        form->resize(900, 600);
        form->show();
        ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    }
    // Composers opened by an edit are top-level windows that do not go with the form, so they are
    // looked up and deleted here. QPointers are used so that one already gone by its turn is
    // skipped.
    void TearDown() override
    {
        form.reset();
        QList<QPointer<TSMSEditForm>> composers;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *c = qobject_cast<TSMSEditForm *>(w))
                composers << c;
        qDeleteAll(composers);
        SmsIdentityTest::TearDown();
    }
    // An empty login stands for having no gateway account.
    void storeAccount(const QString &login)
    {
        TZvGSMService gate;
        gate.Storage = &host.storage;
        gate.Login = login;
        gate.Password = QStringLiteral("tajne");
        gate.SaveCredentials();
    }
    QAction *filter(const char *name) { return form->findChild<QAction *>(QLatin1String(name)); }
    // Walks the dataset to its end and so moves the current row. A test that needs a certain
    // current row must set it after this call.
    QList<qint64> listed()
    {
        QList<qint64> ids;
        for (dm->SMS.First(); !dm->SMS.Eof(); dm->SMS.Next())
            ids << dm->SMS.FieldByName(QStringLiteral("sms_id")).AsInteger();
        return ids;
    }
    // The selection belongs to the data module and not to the form.
    TKeyList &keys() { return dm->SelectionKeys(TDocDM::selSMS); }

    std::unique_ptr<TSMSForm> form;
    QList<int> modes;
    qint64 queued = 0, waiting = 0, delivered = 0, sent = 0;
};

TEST_F(SmsFormTest, WithoutAGatewayAccountEnteringAsksForNoBalance)
{
    // SetUp has already shown a form with an account and recorded its balance request, so the
    // account is blanked and the list cleared before a second form is made.
    storeAccount(QString());
    modes.clear();
    form = std::make_unique<TSMSForm>(*dm, host);
    form->show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    EXPECT_TRUE(modes.isEmpty());
}

// The row in state Q is found under DisplayNew, while DisplayQueued shows the row already in state
// S with status 1. Mode 0 is the balance check and is asked for once on entry.
TEST_F(SmsFormTest, OpensOnTheQueueAndEachFilterShowsItsStateAndStatus)
{
    EXPECT_TRUE(filter("DisplayNew")->isChecked());
    EXPECT_EQ(listed(), QList<qint64>{queued});
    EXPECT_EQ(modes, QList<int>{0}) << "entering the section checks the balance";
    const struct
    {
        const char *action;
        QList<qint64> rows;
    } cases[] = {{"DisplayQueued", {waiting}},
                 {"DisplayDelivered", {delivered}},
                 {"DisplaySent", {sent}},
                 {"DisplayRejected", {}},
                 {"DisplayAll", {queued, waiting, delivered, sent}}};
    for (const auto &c : cases) {
        filter(c.action)->trigger();
        QList<qint64> rows = listed();
        // Sorted because only the set of rows matters here, not the order in which the grid lists
        // them.
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows) << c.action;
    }
    EXPECT_EQ(TSMSForm::FilterText(TSMSForm::Filters[0]), QStringLiteral("state='S' AND status=3"));

    filter("DisplayNew")->trigger();
    // The row is written straight to the table, so the form learns of it only through the refresh.
    // The panel then shows 2, the first queued row and this one.
    message("Q", 1, QStringLiteral("600100209"));
    dm->SMS.Refresh();
    EXPECT_EQ(host.panels.value(2), QStringLiteral("2")) << "a refresh counts the rows again";
}

// The filter shows one row, yet selecting all marks four, and the delete removes all four, hidden
// ones included.
TEST_F(SmsFormTest, SelectAllUnderAFilterMarksAndDeletesEveryRowOfTheTable)
{
    filter("DisplaySent")->trigger();
    EXPECT_FALSE(form->DelSMS->isEnabled()) << "a current row alone is not a selection";
    form->SelectAll->trigger();
    EXPECT_EQ(keys().Count(), 4);
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 4"));
    ASSERT_TRUE(form->DelSMS->isEnabled());
    // The answer has to be waiting before the trigger, because the question is asked inside it.
    ui->pushAnswer(Button::Yes);
    form->DelSMS->trigger();
    EXPECT_THAT(texts(), testing::Contains(QStringLiteral("Czy chcesz trwale usunąć zaznaczone SMS'y?")));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(keys().Count(), 0);
}

// The selection is the user's alone: a current row is no selection, every
// filter change clears it, and neither a delete nor a message coming into an
// empty list selects a row.
TEST_F(SmsFormTest, TheCurrentRowIsNoSelectionAndEveryFilterClearsIt)
{
    auto *grid = form->findChild<TZarvoDBGrid *>(QStringLiteral("SMSGrid"));
    ASSERT_TRUE(grid);
    // Looks at the selection in three places that must agree: the keys, the status panel and the
    // delete action. The step name is added to failures.
    const auto nothingSelected = [&](const char *step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(keys().Count(), 0);
        EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 0"));
        EXPECT_FALSE(form->DelSMS->isEnabled());
    };
    EXPECT_EQ(dm->SMS.FieldByName(QStringLiteral("sms_id")).AsInteger(), queued);
    nothingSelected("the queue opened with its row current");

    filter("DisplayAll")->trigger();
    ASSERT_FALSE(dm->SMS.IsEmpty());
    nothingSelected("a filter with rows");
    grid->setFocus();
    // Space in the focused grid selects the current row.
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_EQ(keys().Count(), 1);
    EXPECT_TRUE(form->DelSMS->isEnabled());
    filter("DisplayQueued")->trigger();
    nothingSelected("a filter change after a selection");

    // Under "Wszystkie" one row selected and another current: the delete
    // takes the selected one only.
    filter("DisplayAll")->trigger();
    // Space selects the sent row, then Locate makes the waiting row current without selecting it.
    // Only the sent row may vanish.
    ASSERT_TRUE(dm->SMS.Locate(QStringLiteral("sms_id"), sent));
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_TRUE(dm->SMS.Locate(QStringLiteral("sms_id"), waiting));
    ui->pushAnswer(Button::Yes);
    form->DelSMS->trigger();
    QList<qint64> left = listed();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (QList<qint64>{queued, waiting, delivered}));
    nothingSelected("after a delete");

    // The queue emptied by a delete, then a message written into it.
    filter("DisplayNew")->trigger();
    // The queue holds a single row, which is current, so selecting and deleting it leaves the list
    // empty.
    QTest::keyClick(grid, Qt::Key_Space);
    ui->pushAnswer(Button::Yes);
    form->DelSMS->trigger();
    ASSERT_EQ(listed(), QList<qint64>{});
    message("Q", 1, QStringLiteral("600100209"));
    dm->SMS.Refresh();
    ASSERT_EQ(listed().size(), 1);
    nothingSelected("a message come into the empty list");
}

// The form opens on the queue, where the delivered row is hidden, so the jump has to switch to
// DisplayAll. It also selects the target and nothing else.
TEST_F(SmsFormTest, GotoMessageHiddenByTheFilterShowsAllAndOnlyQueuedRowsAreEdited)
{
    form->GotoMessage(delivered);
    EXPECT_TRUE(filter("DisplayAll")->isChecked());
    EXPECT_TRUE(keys().ContainsKey(qint32(delivered)));
    EXPECT_EQ(keys().Count(), 1);
    EXPECT_EQ(dm->SMS.FieldByName(QStringLiteral("sms_id")).AsInteger(), delivered);
    EXPECT_FALSE(form->EditSMS->isEnabled()) << "a handed-over row is not edited";

    // The queued row is visible under DisplayAll, and going to it makes editing possible again.
    form->GotoMessage(queued);
    ASSERT_TRUE(form->EditSMS->isEnabled());
    form->EditSMS->trigger();
    TSMSEditForm *composer = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *c = qobject_cast<TSMSEditForm *>(w))
            composer = c;
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->EditedSmsId(), queued);
    EXPECT_EQ(composer->Msg->toPlainText(), QStringLiteral("Cześć"));
}

// Ctrl+E on a queued row opens "Wyślij SMS" on it; Escape closes it, as it
// closes the composer of a new message.
TEST_F(SmsFormTest, EscapeClosesTheComposerOpenedOnAQueuedRow)
{
    auto *grid = form->findChild<TZarvoDBGrid *>(QStringLiteral("SMSGrid"));
    ASSERT_TRUE(grid);
    // The shortcut is delivered only to an active window, so the test waits for activation before
    // pressing keys.
    form->activateWindow();
    ASSERT_TRUE(zv::test::waitForWindowActive(form.get()));
    grid->setFocus();
    const auto composer = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *c = qobject_cast<TSMSEditForm *>(w); c && c->isVisible())
                return c;
        return static_cast<TSMSEditForm *>(nullptr);
    };
    QTest::keyClick(grid, Qt::Key_E, Qt::ControlModifier);
    // The QPointer turns null when closing deletes the composer, which is what the final check
    // waits for.
    QPointer<TSMSEditForm> edited = composer();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->EditedSmsId(), queued);
    edited->activateWindow();
    ASSERT_TRUE(zv::test::waitForWindowActive(edited));
    for (int i = 0; i < 3 && edited; ++i) // a cell being edited takes the first
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : edited.data(),
                        Qt::Key_Escape);
    ZV_TRY_VERIFY(!edited);
}

TEST_F(SmsFormTest, TheMinuteTimerAsksTheEngineForDeliveryStates)
{
    EXPECT_TRUE(form->CheckStatusTimer->isActive());
    EXPECT_EQ(form->CheckStatusTimer->interval(), 60000);
    // The slot is called directly to avoid waiting a minute. Entry 0 of modes is the balance check
    // from opening, so the status request, mode 1, is entry 1 and the queue run, mode 3, is entry
    // 2.
    form->CheckStatusTimerTimer();
    EXPECT_EQ(modes.value(1), 1);
    form->SendQueue->trigger();
    EXPECT_EQ(modes.value(2), 3);
}

} // namespace
