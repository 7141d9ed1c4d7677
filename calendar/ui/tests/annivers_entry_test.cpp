/*
 * Exercises the anniversary editor from the call that opens it down to the row in the database.
 * `run` arms an action for the dialog and starts the editor, which blocks until that action closes
 * the dialog; the tests then read the table, the scripted questions and messages, and the
 * transaction state. A save and a cancel both have to leave no transaction open. The reminder is
 * entered as days before the date but stored as a year, month and day, and several tests follow
 * that conversion both ways.
 */
#include "calendar/tests/calendar_identity.h"
#include "calendar/ui/annivers_entry.h"
#include "calendar/ui/annivers_entry_dlg.h"
#include "foundation/dataset_helpers.h"
#include "platform/db/database.h"
#include "platform/db/session.h"
#include "platform/ui/widgets/help.h"
#include "testsupport/modal_dialogs.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScopeGuard>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::test::whenModal;
using zv::ui::Button;
using Dlg = TAnniversEntryDlg;

// The expected strings list their values in this column order, separated by "|". The boolean
// columns are read as they are and show as True or False.
const char *const kRowSql =
    "SELECT address_id, annivers_type_id, annivers_date, count_annivers, alarm, "
    "alarm_year, alarm_month, alarm_day, alarm_action, description FROM anniversaries";

// The clock stands at 2 January 2024, which sets the default date of a new anniversary and the
// reminder year 2023 in the expected rows.
class AnniversEntryTest : public zv::test::CalendarIdentityTest
{
protected:
    void SetUp() override
    {
        CalendarIdentityTest::SetUp();
        // The three datasets have different types, so they're cast to their common base to fit in
        // one list. Those already open are left alone.
        for (TZvDataSet *ds :
             {static_cast<TZvDataSet *>(&dm->Annivers), static_cast<TZvDataSet *>(&dm->AddressList),
              static_cast<TZvDataSet *>(&dm->AnniversTypes)})
            if (!ds->Active())
                ds->Open();
        birthday = typeId(QStringLiteral("Urodziny"));
        nameDay = typeId(QStringLiteral("Imieniny"));
        // Splits the text at the comma into last and first name and leaves the new contact
        // current, so its id can be read straight away. It's the only person in the address book
        // until a test adds another.
        AddContactFromName(QStringLiteral("Kowalski, Jan"), dm->AddressList);
        jan = dm->AddressList.FieldByName(QStringLiteral("address_id")).AsInteger();
    }

    // The id of one of the kinds every identity starts with.
    int typeId(const QString &name)
    {
        // EXPECT rather than ASSERT, because an assertion can't leave a function that returns a
        // value. On failure the id comes from whatever row is current.
        EXPECT_TRUE(dm->AnniversTypes.Locate(QStringLiteral("annivers_type"), name)) << name.toStdString();
        return dm->AnniversTypes.FieldByName(QStringLiteral("annivers_type_id")).AsInteger();
    }

    // Runs the section's editor with `act` on its dialog.
    bool run(bool isNew, std::function<void(Dlg &)> act)
    {
        // Must be set before the editor is started, since that call returns only when the dialog
        // closes. `act` therefore has to close the dialog in the end.
        whenModal<Dlg>(std::move(act));
        return ExecuteAnniversaryEntry(*dm, isNew, nullptr);
    }
    // A new anniversary of `date`, reminding `days` before.
    void addAnniversary(const QDate &date, int days)
    {
        // Leaves person and type empty, so later edits start from a row without them. The new row
        // stays current in `Annivers` for an edit that follows.
        ASSERT_TRUE(run(true, [&](Dlg &d) {
            d.AnniversDate->setDate(date);
            d.AlarmBefore->setValue(days);
            QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        }));
    }
    int count() { return value(QStringLiteral("SELECT COUNT(*) FROM anniversaries")).toInt(); }
    // The texts of the questions asked so far, in order. Plain messages are left out.
    QStringList questions() const
    {
        QStringList out;
        for (const auto &r : script->records())
            if (r.kind == zv::ui::ScriptedUserInterface::Kind::Question)
                out << r.text;
        return out;
    }

    int birthday = 0, nameDay = 0, jan = 0;
};

TEST_F(AnniversEntryTest, ANewAnniversaryTypedInTheDialogIsWritten)
{
    EXPECT_TRUE(run(true, [&](Dlg &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Rocznica"));
        EXPECT_TRUE(d.Person->isEnabled());
        EXPECT_EQ(d.focusWidget(), d.Person);
        // The new-row defaults: today, counted, with the reminder on.
        EXPECT_EQ(d.AnniversDate->date(), QDate(2024, 1, 2));
        EXPECT_TRUE(d.CountAnnivers->isChecked());
        EXPECT_TRUE(d.Alarm->isChecked());
        EXPECT_EQ(d.AlarmBefore->value(), 0);
        EXPECT_EQ(d.AnniversType->itemText(0), QStringLiteral("(Brak)"));
        EXPECT_EQ(d.AnniversType->currentIndex(), 0);
        EXPECT_EQ(d.AlarmBefore->maximum(), 14);
        // The transaction is already open while the dialog shows, so an address book entry and the
        // anniversary can be written together.
        EXPECT_TRUE(dm->DocDB.InTransaction());
        // Every caption shows whole.
        for (QWidget *w : d.findChildren<QWidget *>()) {
            // A label or button narrower than its size hint would cut off its text.
            if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)) {
                EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
            }
        }

        // Part of the name in lower case is enough: the field completes it to the full entry.
        QTest::keyClicks(d.Person, QStringLiteral("kowal"));
        EXPECT_EQ(d.Person->text(), QStringLiteral("Kowalski, Jan"));
        d.AnniversType->setCurrentIndex(d.AnniversType->IndexOfText(QStringLiteral("Imieniny")));
        d.AnniversDate->setDate(QDate(1980, 3, 10));
        zv::test::clickIndicator(d.CountAnnivers);
        d.AlarmBefore->setValue(3);
        d.Description->setPlainText(QStringLiteral("Kwiaty i życzenia"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_FALSE(dm->DocDB.InTransaction());
    // Three days before 10 March is 7 March. The year is 2023, the one before the clock's, so the
    // reminder is still to come in 2024. The click on the indicator turned the default counting
    // off, hence the first False.
    EXPECT_EQ(rows(QString::fromLatin1(kRowSql)),
              QStringList(QStringLiteral("%1|%2|1980-03-10|False|True|2023|3|7|A|Kwiaty i życzenia")
                              .arg(jan)
                              .arg(nameDay)));
    EXPECT_TRUE(script->messages().isEmpty());
}

TEST_F(AnniversEntryTest, AnEditShowsTheRowAndWritesTheChanges)
{
    addAnniversary(QDate(1975, 8, 15), 2);
    EXPECT_TRUE(run(false, [&](Dlg &d) {
        EXPECT_EQ(d.Person->text(), QString());
        EXPECT_EQ(d.AnniversDate->date(), QDate(1975, 8, 15));
        EXPECT_EQ(d.AlarmBefore->value(), 2);
        // Filling the controls from the row must not count as a change, or a plain cancel would
        // ask a question.
        EXPECT_FALSE(d.Modified);
        // The last name alone is enough to find the contact; the stored id is Jan's and no
        // question is asked.
        d.Person->setText(QStringLiteral("Kowalski"));
        d.AnniversType->setCurrentIndex(d.AnniversType->IndexOfText(QStringLiteral("Urodziny")));
        zv::test::clickIndicator(d.Alarm);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    // Switching the reminder off keeps its day: 2 days before 15 August is still stored as 13
    // August.
    EXPECT_EQ(rows(QString::fromLatin1(kRowSql)),
              QStringList(QStringLiteral("%1|%2|1975-08-15|True|False|2023|8|13|A|").arg(jan).arg(birthday)));
    // Reopened, the person and the type show; "(Brak)" and an empty person clear them.
    EXPECT_TRUE(run(false, [&](Dlg &d) {
        EXPECT_EQ(d.Person->text(), QStringLiteral("Kowalski, Jan"));
        EXPECT_EQ(d.AnniversType->currentText(), QStringLiteral("Urodziny"));
        EXPECT_FALSE(d.Alarm->isChecked());
        d.Person->clear();
        d.AnniversType->setCurrentIndex(0);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(rows(QStringLiteral("SELECT address_id IS NULL, annivers_type_id IS NULL FROM anniversaries")),
              QStringList(QStringLiteral("1|1")));
}

// One anniversary and the reminder expected for it. `days` is what is typed and `shown` what the
// dialog gives back later; they differ when a leap day lies between.
struct ReminderCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char *name;
    QDate date;
    int days;
    int month, day;
    int shown; // the days before when reopened
};

class AnniversReminderThroughTheDialog : public AnniversEntryTest,
                                         public ::testing::WithParamInterface<ReminderCase>
{
};

TEST_P(AnniversReminderThroughTheDialog, StoresTheFirstDayAndShowsItAgain)
{
    const ReminderCase &c = GetParam();
    addAnniversary(c.date, c.days);
    // The year is the same in every case because the clock stands in 2024, even where the reminder
    // falls in December.
    const QString stored = QStringLiteral("2023|%1|%2").arg(c.month).arg(c.day);
    EXPECT_EQ(rows(QStringLiteral("SELECT alarm_year, alarm_month, alarm_day FROM anniversaries")),
              QStringList(stored));
    // Reopened and confirmed unchanged, the reminder stays where it was.
    EXPECT_TRUE(run(false, [&](Dlg &d) {
        EXPECT_EQ(d.AlarmBefore->value(), c.shown);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    // Confirming without a change must not convert the shown number back. For the leap case, 2
    // days before 1 March counted in 2023 would give 27 February and move the stored 28th.
    EXPECT_EQ(rows(QStringLiteral("SELECT alarm_year, alarm_month, alarm_day FROM anniversaries")),
              QStringList(stored));
}

// The days are counted back in 2023, so one day before 1 March is 28 February. Reopened in 2024,
// the same day lies 2 days before, with 29 February in between. The January cases cross into the
// previous December: 10 days before the 5th is the 26th, and 14 days before the 1st is the 18th.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnniversReminderThroughTheDialog,
    ::testing::Values(ReminderCase{"ThreeDays", QDate(1980, 3, 10), 3, 3, 7, 3},
                      ReminderCase{"IntoALeapFebruary", QDate(1980, 3, 1), 1, 2, 28, 2},
                      ReminderCase{"EarlyJanuaryIntoDecember", QDate(1985, 1, 5), 10, 12, 26, 10},
                      ReminderCase{"NewYearsDayFourteenDays", QDate(1990, 1, 1), 14, 12, 18, 14},
                      ReminderCase{"OnTheDay", QDate(1990, 6, 20), 0, 6, 20, 0}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(AnniversEntryTest, ACancelAsksOnlyAfterAChangeAndWritesNothing)
{
    // Nothing was touched, so the dialog closes without a question, and neither a row nor an open
    // transaction remains.
    EXPECT_FALSE(run(true, [](Dlg &d) { QTest::mouseClick(d.CancelBtn, Qt::LeftButton); }));
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(dm->DocDB.InTransaction());

    addAnniversary(QDate(1990, 5, 5), 1);
    // A note typed alone counts as a change too.
    // No keeps the dialog open, whether cancelled by the button, the
    // window's close box or Escape.
    script->pushAnswer(Button::No);
    script->pushAnswer(Button::No);
    script->pushAnswer(Button::Yes);
    EXPECT_FALSE(run(false, [](Dlg &d) {
        d.Description->setPlainText(QStringLiteral("nowa notatka"));
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        d.close();
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(&d, Qt::Key_Escape);
    }));
    EXPECT_EQ(questions(), QStringList(3, QStringLiteral("Czy chcesz anulować zmiany?")));
    for (const auto &r : script->records()) {
        if (r.kind == zv::ui::ScriptedUserInterface::Kind::Question) {
            EXPECT_EQ(r.icon, zv::ui::Icon::Warning);
        }
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT description FROM anniversaries")), QStringList(QString()));
    EXPECT_FALSE(dm->DocDB.InTransaction());
}

TEST_F(AnniversEntryTest, APersonNotInTheAddressBookIsAddedOnlyWhenWanted)
{
    const QString question =
        QStringLiteral("Osoba Nowak, Anna nie została znaleziona.\n\rCzy chesz dodać nowy wpis "
                       "do książki adresowej?");
    // Each click on OK asks again. After the No nothing is written and the dialog stays; after the
    // Yes the contact and the anniversary are both saved.
    script->pushAnswer(Button::No);
    script->pushAnswer(Button::Yes);
    EXPECT_TRUE(run(true, [&](Dlg &d) {
        d.Person->setText(QStringLiteral("Nowak, Anna"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        // No: nothing written, the dialog stays.
        EXPECT_TRUE(d.isVisible());
        // Still only the contact added by the fixture.
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM address_book")).toInt(), 1);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(questions(), QStringList({question, question}));
    // The join shows that the new contact is the one the anniversary refers to, with the typed
    // "Nowak, Anna" split into its two names.
    EXPECT_EQ(rows(QStringLiteral("SELECT b.first_name, b.last_name FROM anniversaries a JOIN address_book b "
                                  "ON b.address_id = a.address_id")),
              QStringList(QStringLiteral("Anna|Nowak")));
}

TEST_F(AnniversEntryTest, ARowTheEngineRefusesKeepsTheDialogOpenWithTheError)
{
    // Only the first post is refused; the second click on OK goes through in the same dialog.
    int refusals = 1;
    const auto refuse = dm->Annivers.BeforePost.Add([&](TZvDataSet &) {
        if (refusals-- > 0)
            throw EZarvoError(QStringLiteral("Nie można zapisać rekordu."));
    });
    // The handler refers to a local counter, so it has to be removed before the test returns,
    // whichever way it ends.
    const auto restore = qScopeGuard([&] { dm->Annivers.BeforePost.Remove(refuse); });
    EXPECT_TRUE(run(true, [&](Dlg &d) {
        d.AnniversDate->setDate(QDate(1999, 9, 9));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(count(), 0);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(script->messages(), QStringList(QStringLiteral("Nie można zapisać rekordu.")));
    // The date typed before the refusal survived it: the second click saved it without being
    // entered again.
    EXPECT_EQ(rows(QStringLiteral("SELECT annivers_date FROM anniversaries")),
              QStringList(QStringLiteral("1999-09-09")));
}

TEST_F(AnniversEntryTest, ARowThatCannotBeEditedIsReportedAndNoDialogShows)
{
    addAnniversary(QDate(1990, 5, 5), 1);
    TZvSession other;
    TZvDatabase db(&other, QStringLiteral("Other"));
    db.SetDirectory(folder);
    // The open transaction of another session locks the data, so the row can't be put into edit
    // state.
    db.StartTransaction();
    bool shown = false;
    // No dialog is expected, so this only watches for one. If one did appear it would be noted and
    // closed, and the test would fail instead of hanging.
    const auto watch = zv::test::watchModal<Dlg>([&](Dlg &d) {
        shown = true;
        d.done(QDialog::Rejected);
    });
    EXPECT_FALSE(ExecuteAnniversaryEntry(*dm, false, nullptr));
    db.Rollback();
    EXPECT_FALSE(shown);
    ASSERT_EQ(script->messages(), QStringList(QStringLiteral("Rekord jest zablokowany.")));
    for (const auto &r : script->records()) {
        if (r.kind == zv::ui::ScriptedUserInterface::Kind::Message) {
            EXPECT_EQ(r.icon, zv::ui::Icon::Warning);
        }
    }
    EXPECT_FALSE(dm->DocDB.InTransaction());
    // The failed edit leaves the dataset browsing, so the next operation doesn't start from a
    // half-begun change.
    EXPECT_EQ(dm->Annivers.State(), dsBrowse);
}

TEST_F(AnniversEntryTest, WithoutADatabaseNoTransactionIsUsedAndAFixedPersonStays)
{
    addAnniversary(QDate(1990, 5, 5), 1);
    // Gives the row its person directly in the table, since the helper leaves it empty.
    dm->Annivers.Edit();
    dm->Annivers.FieldByName(QStringLiteral("address_id")).SetAsInteger(jan);
    dm->Annivers.Post();

    // No database is set here, unlike in the section's own call, and so the editor starts no
    // transaction.
    TAnniversEntry entry;
    entry.EnablePerson = false;
    entry.Annivers = &dm->Annivers;
    entry.AddressBook = &dm->AddressList;
    entry.Types = &dm->AnniversTypes;
    whenModal<Dlg>([&](Dlg &d) {
        EXPECT_FALSE(dm->DocDB.InTransaction());
        EXPECT_FALSE(d.Person->isEnabled());
        EXPECT_EQ(d.Person->text(), QStringLiteral("Kowalski, Jan"));
        EXPECT_EQ(d.focusWidget(), d.AnniversType);
        // The field is disabled for the user but can still be changed by code. OK must ignore the
        // strange name: it neither asks about a new contact nor changes the stored person.
        d.Person->setText(QStringLiteral("Ktoś Inny"));
        d.AlarmBefore->setValue(5);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(entry.Execute(false));
    EXPECT_TRUE(questions().isEmpty());
    // Five days before 5 May is 30 April, so the other change was saved while the person stayed
    // Jan.
    EXPECT_EQ(rows(QStringLiteral("SELECT address_id, alarm_month, alarm_day FROM anniversaries")),
              QStringList(QStringLiteral("%1|4|30").arg(jan)));
}

TEST_F(AnniversEntryTest, EditingWithoutARowShowsNothingAndHelpOpensItsTopic)
{
    // The table is still empty. The call has to return false by itself, as nothing is set up here
    // to close a dialog.
    EXPECT_FALSE(ExecuteAnniversaryEntry(*dm, false, nullptr));
    EXPECT_EQ(count(), 0);

    int topic = 0;
    const auto previousHelp = zv::ui::SetHelpHandler([&](int t) { topic = t; });
    // The handler serves the whole program and refers to a local variable, so the previous one is
    // put back before the test returns.
    const auto restore = qScopeGuard([&] { zv::ui::SetHelpHandler(previousHelp); });
    EXPECT_FALSE(run(true, [](Dlg &d) {
        // Help leaves the dialog open, so it still has to be cancelled for the editor to return.
        QTest::mouseClick(d.HelpBtn, Qt::LeftButton);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(topic, 32);
}

} // namespace
