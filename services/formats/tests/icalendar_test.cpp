/*
 * Checks the iCalendar text made from rows of an in-memory appointments table. The rows are added
 * through a small helper, which loads them into a collection and returns its text; the tests then
 * look for exact lines in it. A clock stopped at one moment makes the export stamp predictable.
 * Further tests save a sample to disk and let Python, and libical where it is built in, read it
 * back, so the format is judged by other readers as well. Local times in the rows are expected as
 * UTC in the output.
 */
#include "platform/core/clock.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/ui/scripted_user_interface.h"
#include "services/formats/icalendar.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef ZV_HAVE_LIBICAL
#include <libical/ical.h>
#endif

using testing::HasSubstr;
using testing::Not;

namespace {

// The rows of the calendar export as the appointments query gives them.
class AppointmentRows
{
public:
    // The table is tied to the session by name and gets its field list before Open, so the rows
    // can be added at once.
    AppointmentRows()
    {
        FTable.SessionName = FSession.SessionName();
        FTable.TableName = QStringLiteral("CalendarExport");
        FTable.TableDef.Fields = {
            TZvFieldDef::String(QStringLiteral("Summary"), 100),
            TZvFieldDef::Memo(QStringLiteral("Description")),
            TZvFieldDef::String(QStringLiteral("Location"), 25),
            TZvFieldDef::String(QStringLiteral("Categories"), 25),
            TZvFieldDef::DateTime(QStringLiteral("DateStart")),
            TZvFieldDef::Boolean(QStringLiteral("PrivateChecked")),
            TZvFieldDef::DateTime(QStringLiteral("LastModified")),
            TZvFieldDef::Time(QStringLiteral("Duration")),
            TZvFieldDef::Boolean(QStringLiteral("AlarmEnabled")),
            TZvFieldDef::String(QStringLiteral("AlarmState"), 1),
            TZvFieldDef::String(QStringLiteral("AlarmTrigerUnit"), 1),
            TZvFieldDef::Integer(QStringLiteral("AlarmBefore")),
            TZvFieldDef::String(QStringLiteral("AlarmAction"), 1),
            TZvFieldDef::String(QStringLiteral("AlarmParams"), 100),
            TZvFieldDef::DateTime(QStringLiteral("AlarmDate")),
        };
        FTable.Open();
    }

    TZvTable &table() { return FTable; }

    // An invalid start leaves DateStart unset, which is how a test makes a row that cannot be
    // exported. A null alarmAction switches the alarm off and leaves the other alarm fields
    // untouched; otherwise the alarm is set to minutesBefore minutes, through state "B" and unit
    // "M".
    void add(const QString &summary, const QDateTime &start, const QTime &duration,
             const QString &description = {}, const char *alarmAction = nullptr, int minutesBefore = 0)
    {
        FTable.Append();
        FTable.FieldByName(QStringLiteral("Summary")).SetAsString(summary);
        FTable.FieldByName(QStringLiteral("Description")).SetAsString(description);
        if (start.isValid())
            FTable.FieldByName(QStringLiteral("DateStart")).SetAsDateTime(start);
        // The change time is derived from the start so that tests can predict it: a start on 15
        // July at 10:00 gives 14 July 10:00 local, which is written as 20260714T080000Z.
        FTable.FieldByName(QStringLiteral("LastModified")).SetAsDateTime(start.addDays(-1));
        FTable.FieldByName(QStringLiteral("Duration")).SetAsTime(duration);
        FTable.FieldByName(QStringLiteral("AlarmEnabled")).SetAsBoolean(alarmAction != nullptr);
        if (alarmAction) {
            FTable.FieldByName(QStringLiteral("AlarmState")).SetAsString(QStringLiteral("B"));
            FTable.FieldByName(QStringLiteral("AlarmTrigerUnit")).SetAsString(QStringLiteral("M"));
            FTable.FieldByName(QStringLiteral("AlarmBefore")).SetAsInteger(minutesBefore);
            FTable.FieldByName(QStringLiteral("AlarmAction")).SetAsString(QLatin1String(alarmAction));
        }
        FTable.Post();
    }

    // The collection only points at the table, so the table must outlive it; here the collection
    // is gone when the call returns. Each call loads the rows afresh.
    QString text()
    {
        TZViCalCollection c;
        c.DataSet = &FTable;
        c.LoadFromDataSet(true);
        return c.GetText(false);
    }

private:
    // Declared before the table because members are built in this order and destroyed in reverse:
    // the constructor takes the session's name, and the table goes away while the session still
    // exists.
    TZvSession FSession;
    TZvMemTable FTable;
};

// Comes out as DTSTAMP:20261214T120005Z in every event of an export.
const QDateTime kExportTime(QDate(2026, 12, 14), QTime(12, 0, 5), Qt::UTC);

class ICalendarWriter : public testing::Test
{
protected:
    // The clock has to come before the scope object, which is built from it and must be destroyed
    // first.
    zv::FixedClock FClock{kExportTime};
    zv::ScopedClock FScoped{FClock};
    AppointmentRows FRows;
};

// Undoes line folding, where a long line continues after CRLF and one space. The joining has to
// come before the split, or a folded property would fall into pieces and the exact line checks
// would miss it. Empty parts are dropped so that a closing CRLF does not become the last line.
QStringList unfoldedLines(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n "), QString());
    return t.split(QLatin1String("\r\n"), Qt::SkipEmptyParts);
}

// The zone of the tests is Europe/Warsaw: one hour east in winter, two in summer.
TEST_F(ICalendarWriter, TimesAreUtcByTheZoneRulesOfTheirOwnDate)
{
    // Each time is converted with the offset valid on its date: 10:00 in January is 09:00 UTC,
    // 10:00 in July is 08:00 UTC. The third row starts at 23:30 on 31 December and lasts two
    // hours, so it ends at 01:30 local, 00:30 UTC, on 1 January of the next year.
    FRows.add(QStringLiteral("Zima"), QDateTime(QDate(2026, 1, 15), QTime(10, 0)), QTime(1, 0));
    FRows.add(QStringLiteral("Lato"), QDateTime(QDate(2026, 7, 15), QTime(10, 0)), QTime(0, 30));
    FRows.add(QStringLiteral("Noc"), QDateTime(QDate(2026, 12, 31), QTime(23, 30)), QTime(2, 0));
    const QStringList lines = unfoldedLines(FRows.text());
    EXPECT_EQ(lines.first(), QStringLiteral("BEGIN:VCALENDAR"));
    EXPECT_EQ(lines.last(), QStringLiteral("END:VCALENDAR"));
    EXPECT_EQ(lines.count(QStringLiteral("BEGIN:VEVENT")), 3);
    EXPECT_EQ(lines.count(QStringLiteral("BEGIN:VCALENDAR")), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("DTSTART:20260115T090000Z")));
    EXPECT_TRUE(lines.contains(QStringLiteral("DTEND:20260115T100000Z")));
    EXPECT_TRUE(lines.contains(QStringLiteral("DTSTART:20260715T080000Z")));
    EXPECT_TRUE(lines.contains(QStringLiteral("DTEND:20260715T083000Z")));
    EXPECT_TRUE(lines.contains(QStringLiteral("DTSTART:20261231T223000Z")));
    EXPECT_TRUE(lines.contains(QStringLiteral("DTEND:20270101T003000Z")));
    EXPECT_TRUE(lines.contains(QStringLiteral("LAST-MODIFIED:20260714T080000Z")));
    EXPECT_EQ(lines.count(QStringLiteral("DTSTAMP:20261214T120005Z")), 3);
}

TEST_F(ICalendarWriter, TextIsEscapedFoldedAndUtf8)
{
    // The 60 letters take two bytes each in UTF-8, 120 bytes together, so this line cannot fit in
    // 75 bytes and has to be folded.
    const QString summary = QStringLiteral("Spotkanie; zarząd, budżet \\ plan ") + QString(60, QChar(0x0105));
    FRows.add(summary, QDateTime(QDate(2026, 3, 2), QTime(8, 0)), QTime(1, 0),
              QStringLiteral("Pierwsza linia\r\nDruga, z przecinkiem"));
    const QString text = FRows.text();
    // The limit counts bytes, not characters, and is checked on the raw text because unfolding
    // would remove the very breaks under test.
    for (const QString &line : text.split(QLatin1String("\r\n")))
        EXPECT_LE(line.toUtf8().size(), 75) << line.toStdString();
    const QStringList lines = unfoldedLines(text);
    EXPECT_TRUE(lines.contains(QStringLiteral("SUMMARY:Spotkanie\\; zarząd\\, budżet \\\\ plan ") +
                               QString(60, QChar(0x0105))));
    // The CRLF of the description becomes one escaped \n, and the comma gets a backslash. Plain
    // text gets no HTML property.
    EXPECT_TRUE(lines.contains(QStringLiteral("DESCRIPTION:Pierwsza linia\\nDruga\\, z przecinkiem")));
    EXPECT_THAT(text.toStdString(), Not(HasSubstr("X-IRMC-HtmlBody")));
}

TEST_F(ICalendarWriter, HtmlDescriptionGivesPlainTextAndTheHtmlForm)
{
    FRows.add(QStringLiteral("S"), QDateTime(QDate(2026, 3, 2), QTime(8, 0)), QTime(1, 0),
              QStringLiteral("<html><body><b>Ważne</b> spotkanie</body></html>"));
    // An HTML description is written twice: without its tags for ordinary readers, and whole in
    // the extra property.
    const QStringList lines = unfoldedLines(FRows.text());
    EXPECT_TRUE(lines.contains(QStringLiteral("DESCRIPTION:Ważne spotkanie")));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("X-IRMC-HtmlBody:<html><body><b>Ważne</b> spotkanie</body></html>")));
}

TEST_F(ICalendarWriter, Alarms)
{
    FRows.add(QStringLiteral("Display"), QDateTime(QDate(2026, 3, 2), QTime(8, 0)), QTime(1, 0), {}, "A", 15);
    FRows.add(QStringLiteral("Sms"), QDateTime(QDate(2026, 3, 3), QTime(8, 0)), QTime(1, 0), {}, "S", 30);
    const QString text = FRows.text();
    // The display alarm carries the summary as its description, while the SMS alarm has no such
    // line.
    EXPECT_THAT(text.toStdString(), HasSubstr("BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\n"
                                              "DESCRIPTION:Display\r\nEND:VALARM"));
    EXPECT_THAT(text.toStdString(), HasSubstr("BEGIN:VALARM\r\nACTION:SMS\r\nTRIGGER:-PT30M\r\nEND:VALARM"));

    // Built by hand because add() can only set minutes. Days belong to the date part of a
    // duration, so the trigger is -P2D with no T, unlike -PT15M.
    TZVAlarm days;
    days.Enabled = true;
    days.Trigger = QStringLiteral("2");
    days.TrigerUnit = icsTuD;
    days.Action = icsAaEmail;
    EXPECT_EQ(days.GetAlarmBody(false),
              QStringLiteral("BEGIN:VALARM\r\nACTION:EMAIL\r\nTRIGGER:-P2D\r\nEND:VALARM"));
    // With this state the trigger is a moment instead of an offset: 00:30 on 1 July is two hours
    // ahead of UTC, so it is written as 22:30 on 30 June.
    days.AlarmState = icsAsDate;
    days.AlarmDate = QDateTime(QDate(2026, 7, 1), QTime(0, 30));
    EXPECT_THAT(days.GetAlarmBody(false).toStdString(),
                HasSubstr("TRIGGER;VALUE=DATE-TIME:20260630T223000Z"));
    EXPECT_EQ(days.GetAlarmBody(true), QString());
}

TEST(ICalendarAlarm, Conversions)
{
    // Codes are accepted in lower case, and an action also as a whole word. An unknown action has
    // a value of its own, while an unknown unit falls back to minutes.
    EXPECT_EQ(TZVAlarm::GetActionFromStr(QStringLiteral("s")), icsAaSMS);
    EXPECT_EQ(TZVAlarm::GetActionFromStr(QStringLiteral("audio")), icsAaAudio);
    EXPECT_EQ(TZVAlarm::GetActionFromStr(QStringLiteral("x")), icsAaUnknow);
    EXPECT_EQ(TZVAlarm::GetActionStr(icsAaEmail), QStringLiteral("A"));
    EXPECT_EQ(TZVAlarm::GetAlarmStateFromStr(QStringLiteral("d")), icsAsDate);
    EXPECT_EQ(TZVAlarm::GetTrigerUnitFromStr(QStringLiteral("?")), icsTuM);
}

TEST_F(ICalendarWriter, ARowThatCannotBeReadIsLeftOutAndReported)
{
    // Ownership passes to setUserInterface on the next line; the raw pointer is kept only to read
    // the messages and must not be used once the previous interface is put back.
    auto *ui = new zv::ui::ScriptedUserInterface;
    auto previous = zv::ui::setUserInterface(std::unique_ptr<zv::ui::UserInterface>(ui));
    // The invalid start leaves this row without a date. It is skipped and reported in a single
    // message, and the good row after it is still exported.
    FRows.add(QStringLiteral("Bez daty"), QDateTime(), QTime(1, 0));
    FRows.add(QStringLiteral("Dobre"), QDateTime(QDate(2026, 3, 2), QTime(8, 0)), QTime(1, 0));
    const QString text = FRows.text();
    EXPECT_THAT(ui->messages(),
                testing::ElementsAre(QStringLiteral("Wystąpiły błędy podczas eksportu spotkań!")));
    EXPECT_THAT(text.toStdString(), HasSubstr("SUMMARY:Dobre"));
    EXPECT_THAT(text.toStdString(), Not(HasSubstr("Bez daty")));
    // Later tests would otherwise run with the scripted interface. The checks above are EXPECT,
    // not ASSERT, so a failed one does not return before this line.
    zv::ui::setUserInterface(std::move(previous));
}

TEST(ICalendarWriterEmpty, AnEmptyCollectionGivesNoText)
{
    // With no events the result is an empty string, not a calendar with nothing in it.
    EXPECT_EQ(TZViCalCollection().GetText(false), QString());
}

class ICalendarOracles : public ICalendarWriter
{
protected:
    // The sample covers what readers tend to disagree on: escaped characters in the summary, a
    // line break in the description, 90 two-byte letters that force folding, an alarm, and a
    // second event that runs past midnight in winter time.
    QString writeSample()
    {
        FRows.add(QStringLiteral("Zebranie; budżet, 2027"), QDateTime(QDate(2026, 7, 15), QTime(10, 0)),
                  QTime(1, 30), QStringLiteral("Linia 1\r\nLinia 2 ") + QString(90, QChar(0x017C)), "A", 15);
        FRows.add(QStringLiteral("Druga"), QDateTime(QDate(2026, 1, 15), QTime(23, 30)), QTime(2, 0));
        const QString path = FDir.filePath(QStringLiteral("c.ics"));
        SaveICalendarToFile(FRows.text(), path);
        return path;
    }
    // A member and not a local of writeSample, because the folder is deleted with this object and
    // the test reads the file after that call.
    QTemporaryDir FDir;
};

TEST_F(ICalendarOracles, PythonIcalendarReadsTheTimesAndTexts)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "python3 is not installed";
    const QString path = writeSample();
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {zv::test::sourceDir() + QStringLiteral("/services/formats/tests/data/ics_summary.py"), path});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EXPECT_EQ(o.value(QStringLiteral("version")).toString(), QStringLiteral("2.0"));
    const QJsonArray events = o.value(QStringLiteral("events")).toArray();
    ASSERT_EQ(events.size(), 2);
    const QJsonObject first = events.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("summary")).toString(), QStringLiteral("Zebranie; budżet, 2027"));
    // The CRLF of the row comes back as a plain LF, since the file holds only the escaped \n.
    EXPECT_EQ(first.value(QStringLiteral("description")).toString(),
              QStringLiteral("Linia 1\nLinia 2 ") + QString(90, QChar(0x017C)));
    // 10:00 in July is 08:00 UTC, and an hour and a half later is 09:30. The second event starts
    // at 23:30 in January, 22:30 UTC, and its two hours end at 00:30 UTC on the next day.
    EXPECT_EQ(first.value(QStringLiteral("dtstart")).toString(), QStringLiteral("2026-07-15T08:00:00+00:00"));
    EXPECT_EQ(first.value(QStringLiteral("dtend")).toString(), QStringLiteral("2026-07-15T09:30:00+00:00"));
    EXPECT_EQ(first.value(QStringLiteral("alarms")).toArray(), QJsonArray{QStringLiteral("-PT15M")});
    const QJsonObject second = events.at(1).toObject();
    EXPECT_EQ(second.value(QStringLiteral("dtstart")).toString(),
              QStringLiteral("2026-01-15T22:30:00+00:00"));
    EXPECT_EQ(second.value(QStringLiteral("dtend")).toString(), QStringLiteral("2026-01-16T00:30:00+00:00"));
}

#ifdef ZV_HAVE_LIBICAL
TEST_F(ICalendarOracles, LibicalFindsNoErrorsAndTheSameTimes)
{
    const QString path = writeSample();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    icalcomponent *cal = icalparser_parse_string(bytes.constData());
    ASSERT_NE(cal, nullptr);
    // Frees the tree on every way out, including the early return of a failed ASSERT below.
    const auto freeCal = qScopeGuard([cal] { icalcomponent_free(cal); });
    // Must run before the count: it marks broken rules inside the tree, and the count would
    // otherwise see parse errors only.
    icalrestriction_check(cal);
    EXPECT_EQ(icalcomponent_count_errors(cal), 0) << icalcomponent_as_ical_string(cal);
    icalcomponent *event = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
    ASSERT_NE(event, nullptr);
    const icaltimetype start = icalcomponent_get_dtstart(event);
    // The hour alone proves little, as 8 could also be a local time; this check makes it 08:00
    // UTC.
    EXPECT_TRUE(icaltime_is_utc(start));
    EXPECT_EQ(start.hour, 8);
    EXPECT_STREQ(icalcomponent_get_summary(event), "Zebranie; budżet, 2027");
    const icaltimetype end = icalcomponent_get_dtend(event);
    EXPECT_EQ(end.hour, 9);
    EXPECT_EQ(end.minute, 30);
}
#endif

} // namespace
