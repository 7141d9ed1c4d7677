/*
 * Turns appointments into iCalendar text and alarms into the fields of a data set. An export
 * starts with the rows of a data set, from which the collection fills one calendar object each,
 * with times already converted to UTC. Writing then asks each calendar for its component; the
 * first adds the opening lines of the shared envelope and the last the closing one, and an enabled
 * alarm is nested inside its component. The flag telling whether times are UTC already has to
 * agree with how they were filled in, or they are converted twice or not at all. The finished text
 * is saved in one step that replaces the target file.
 */
#include "services/formats/icalendar.h"

#include "foundation/zv_types.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/dataset.h"
#include "platform/ui/user_interface.h"
#include "services/formats/logging.h"
#include "services/mime/html_helpers.h"

#include <QSaveFile>
#include <QUuid>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// RFC 5545 3.3.11 TEXT: backslash, semicolon, comma and line breaks escaped.
QString escapeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char(';') || c == QLatin1Char(',')) {
            // The backslash is escaped too, so a backslash followed by "n" in the user's text is
            // not read back as a line break.
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\r')) {
            // CR LF counts as one break, so "a", CR, LF, "b" gives a single \n escape; a lone CR
            // or a lone LF gives one as well.
            out += QLatin1String("\\n");
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

// RFC 5545 3.1: lines longer than 75 octets are folded (CR LF and a space),
// never inside a UTF-8 sequence.
QString fold(const QString &line)
{
    QString out;
    // Counts UTF-8 bytes on the current output line, not characters: "ł" counts as 2.
    int octets = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A surrogate pair is measured and copied as one unit, since half of it has no UTF-8 form
        // of its own.
        const bool pair = c.isHighSurrogate() && i + 1 < line.size();
        const QString unit = pair ? line.mid(i, 2) : QString(c);
        const int size = static_cast<int>(unit.toUtf8().size());
        // The break comes before the unit that would overflow: with 74 octets used, a 2-byte
        // letter makes 76 and moves to the next line.
        if (octets + size > 75) {
            out += kCrLf + QLatin1Char(' ');
            // The leading space belongs to the new line's 75 octets, leaving 74 for content.
            octets = 1;
        }
        out += unit;
        octets += size;
        if (pair)
            ++i;
    }
    return out;
}

QString textLine(const QString &name, const QString &value)
{
    // Escaping must come before folding: it lengthens the line, and it would turn the fold's own
    // CR LF into a \n escape.
    return fold(name + QLatin1Char(':') + escapeText(value));
}

// Prints the clock reading as it stands and adds "Z", so the caller must pass UTC. 5 March 2024
// 14:30 gives 20240305T143000Z. The name may carry parameters, as the alarm trigger's does.
QString utcForm(const QString &name, const QDateTime &utc)
{
    return name + QLatin1Char(':') + utc.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QLatin1Char('Z');
}

// Date and time of a component as UTC: converted from local time unless
// they are UTC already.
QDateTime asUtc(const QDate &date, const QTime &time, bool isUtc)
{
    // A missing time counts as midnight, as it does in SetDuration and Duration.
    const QTime t = time.isValid() ? time : QTime(0, 0);
    if (isUtc)
        return QDateTime(date, t, Qt::UTC);
    return LocalToUtc(QDateTime(date, t));
}

} // namespace

QDateTime LocalToUtc(const QDateTime &local)
{
    QDateTime l = local;
    // This relabels the value without moving its clock reading, so even a value marked as UTC is
    // taken as local. Passing a time that has been converted before would shift it a second time.
    l.setTimeSpec(Qt::LocalTime);
    return l.toUTC();
}

// ---------------------------------------------------------------- alarm

TZVAlarmState TZVAlarm::GetAlarmStateFromStr(const QString &text)
{
    const QString t = text.toUpper();
    if (t == QLatin1String("A"))
        return icsAsAfter;
    if (t == QLatin1String("D"))
        return icsAsDate;
    // An empty or unknown code falls back to "before", which is also the default of a new alarm.
    return icsAsBefore;
}

QString TZVAlarm::GetAlarmStrFromState(TZVAlarmState state)
{
    switch (state) {
    case icsAsAfter:
        return QStringLiteral("A");
    case icsAsDate:
        return QStringLiteral("D");
    case icsAsBefore:
        break;
    }
    return QStringLiteral("B");
}

// These letters serve twice: as codes in the data set and as the unit designators of the duration
// in GetAlarmBody. Changing one changes both.
QString TZVAlarm::TrigerUnitToStr(TZVTrigerUnitType unit)
{
    return unit == icsTuH ? QStringLiteral("H") : unit == icsTuD ? QStringLiteral("D") : QStringLiteral("M");
}

TZVTrigerUnitType TZVAlarm::GetTrigerUnitFromStr(const QString &text)
{
    const QString t = text.toUpper();
    return t == QLatin1String("H") ? icsTuH : t == QLatin1String("D") ? icsTuD : icsTuM;
}

TZVAlarmActionType TZVAlarm::GetActionFromZarvoStr(const QString &text)
{
    const QString t = text.toUpper();
    if (t == QLatin1String("A"))
        return icsAaDisplay;
    if (t == QLatin1String("S"))
        return icsAaSMS;
    if (t == QLatin1String("R"))
        return icsAaProcedure;
    // GetActionFromStr takes this result as the signal to try the full words next.
    return icsAaUnknow;
}

TZVAlarmActionType TZVAlarm::GetActionFromStr(const QString &text)
{
    const TZVAlarmActionType a = GetActionFromZarvoStr(text);
    if (a != icsAaUnknow)
        return a;
    const QString t = text.toUpper();
    if (t == QLatin1String("EMAIL"))
        return icsAaEmail;
    if (t == QLatin1String("PROCEDURE"))
        return icsAaProcedure;
    if (t == QLatin1String("DISPLAY"))
        return icsAaDisplay;
    if (t == QLatin1String("AUDIO"))
        return icsAaAudio;
    if (t == QLatin1String("SMS"))
        return icsAaSMS;
    return icsAaUnknow;
}

// Only procedure and SMS keep their own code. E-mail, audio and unknown actions become "A", which
// reads back as a display alarm.
QString TZVAlarm::GetActionStr(TZVAlarmActionType action)
{
    return action == icsAaProcedure ? QStringLiteral("R")
           : action == icsAaSMS     ? QStringLiteral("S")
                                    : QStringLiteral("A");
}

QString TZVAlarm::GetActionText() const
{
    // Indexed by the value of TZVAlarmActionType, so the order must follow the enum. The last
    // entry makes an unknown action a display alarm.
    static const char *const words[] = {"EMAIL", "PROCEDURE", "DISPLAY", "AUDIO", "SMS", "DISPLAY"};
    return QStringLiteral("ACTION:") + QLatin1String(words[Action]);
}

// Not const, because a display alarm stores the text it settles on in Description, replacing what
// was there.
QString TZVAlarm::GetAlarmBody(bool shortMode, const QString &fallbackText)
{
    if (!Enabled || shortMode)
        return {};
    QStringList lines{QStringLiteral("BEGIN:VALARM"), GetActionText()};
    const QString unit = TrigerUnitToStr(TrigerUnit);
    const QString count = Trigger.trimmed().isEmpty() ? QStringLiteral("0") : Trigger.trimmed();
    // RFC 5545 3.3.6: days are a date part ("P2D"), hours and minutes a time part ("PT15M").
    const QString span =
        TrigerUnit == icsTuD ? QStringLiteral("P") + count + unit : QStringLiteral("PT") + count + unit;
    // The sign gives the direction: 15 minutes before is "-PT15M", 2 days after is "P2D". A fixed
    // date ignores the span.
    switch (AlarmState) {
    case icsAsBefore:
        lines << QStringLiteral("TRIGGER:-") + span;
        break;
    case icsAsAfter:
        lines << QStringLiteral("TRIGGER:") + span;
        break;
    case icsAsDate:
        // AlarmDate is local time even when the calendar's own times are UTC, so it is converted
        // here regardless of IsFromVCard.
        lines << utcForm(QStringLiteral("TRIGGER;VALUE=DATE-TIME"), LocalToUtc(AlarmDate));
        break;
    }
    // The unknown action is included because GetActionText writes it as DISPLAY.
    if (Action == icsAaDisplay || Action == icsAaUnknow) {
        // A display alarm carries its text (RFC 5545 3.6.6).
        Description = AlarmParams.trimmed().isEmpty() ? fallbackText : AlarmParams;
        lines << textLine(QStringLiteral("DESCRIPTION"), Description);
    }
    lines << QStringLiteral("END:VALARM");
    return lines.join(kCrLf);
}

void TZVAlarm::AssignFromDataSet(const TZvDataSet &dataSet)
{
    // Looked up with FindField so that a data set without this field means no alarm; the other
    // fields are read only once the alarm is known to be on.
    const TZvField *enabled = dataSet.FindField(QStringLiteral("AlarmEnabled"));
    Enabled = enabled && enabled->AsBoolean();
    if (!Enabled)
        return;
    AlarmState = GetAlarmStateFromStr(dataSet.FieldByName(QStringLiteral("AlarmState")).AsString());
    TrigerUnit = GetTrigerUnitFromStr(dataSet.FieldByName(QStringLiteral("AlarmTrigerUnit")).AsString());
    Trigger = dataSet.FieldByName(QStringLiteral("AlarmBefore")).AsString();
    Action = GetActionFromStr(dataSet.FieldByName(QStringLiteral("AlarmAction")).AsString());
    AlarmParams = dataSet.FieldByName(QStringLiteral("AlarmParams")).AsString();
    AlarmDate = dataSet.FieldByName(QStringLiteral("AlarmDate")).AsDateTime();
}

// The field names differ from those AssignFromDataSet reads, so the two methods serve different
// data sets. For a disabled alarm only "alarm_on" is written and the other fields keep their
// values.
void TZVAlarm::PrepeareDataSet(TZvDataSet &dataSet) const
{
    dataSet.FieldByName(QStringLiteral("alarm_on")).SetAsBoolean(Enabled);
    if (!Enabled)
        return;
    dataSet.FieldByName(QStringLiteral("alarm")).SetAsBoolean(true);
    dataSet.FieldByName(QStringLiteral("alarm_Before_unit")).SetAsString(TrigerUnitToStr(TrigerUnit));
    // Trigger is held as text; toInt gives 0 when it is empty or not a number.
    dataSet.FieldByName(QStringLiteral("alarm_Before")).SetAsInteger(Trigger.toInt());
    dataSet.FieldByName(QStringLiteral("alarm_Action")).SetAsString(GetActionStr(Action));
    dataSet.FieldByName(QStringLiteral("alarm_Params")).SetAsString(AlarmParams);
    dataSet.FieldByName(QStringLiteral("alarm_Date")).SetAsDateTime(AlarmDate);
}

// Restores the initial values given in the class; a new field needs its default in both places.
void TZVAlarm::Clear()
{
    Trigger.clear();
    Attendee.clear();
    Summary.clear();
    Description.clear();
    AlarmParams.clear();
    TrigerUnit = icsTuM;
    RepeatEx = 0;
    Action = icsAaDisplay;
    AlarmState = icsAsBefore;
    Enabled = false;
    AlarmDate = {};
}

// ---------------------------------------------------------------- calendar

TZvICalendar::TZvICalendar(bool isFromVCard)
    : UID(QUuid::createUuid().toString(QUuid::WithBraces).toUpper()), IsFromVCard(isFromVCard)
{}

void TZvICalendar::SetDescription(const QString &text)
{
    const QString given = text.trimmed();
    // Only text with tags is HTML; plain text keeps its line breaks.
    const bool html = given.contains(QLatin1Char('<')) && given.contains(QLatin1Char('>'));
    Description = html ? HtmlToPlainText(given).trimmed() : given;
    // The HTML is kept only when conversion changed the text, so the same content is not written
    // twice. Otherwise it is emptied, which also removes HTML left by an earlier call.
    HtmlDescription = html && Description != given ? given : QString();
}

void TZvICalendar::SetDuration(qint64 seconds)
{
    // DateStart and TimeStart must be set first. UTC serves here as a plain clock without daylight
    // saving jumps: 23:30 plus 5400 seconds ends at 01:00 the next day.
    const QDateTime start(DateStart, TimeStart.isValid() ? TimeStart : QTime(0, 0), Qt::UTC);
    const QDateTime end = start.addSecs(seconds);
    DateEnd = end.date();
    TimeEnd = end.time();
}

qint64 TZvICalendar::Duration() const
{
    const QDateTime start(DateStart, TimeStart.isValid() ? TimeStart : QTime(0, 0), Qt::UTC);
    const QDateTime end(DateEnd, TimeEnd.isValid() ? TimeEnd : QTime(0, 0), Qt::UTC);
    // Negative when the end lies before the start, and 0 when either date is missing.
    return start.secsTo(end);
}

QString TZvICalendar::GetText(bool header, bool footer)
{
    static const char *const kinds[] = {"VEVENT", "VTODO", "VJOURNAL"};
    // Guards the index into kinds; any other value writes the properties without BEGIN and END
    // lines around them.
    const bool known = WhichComponent >= 1 && WhichComponent <= 3;
    const QString kind = known ? QLatin1String(kinds[WhichComponent - 1]) : QString();
    QStringList lines;
    if (header) {
        lines << QStringLiteral("BEGIN:VCALENDAR");
        if (!ShortMode)
            lines << QStringLiteral("PRODID:-//ZARVO//PL");
        lines << QStringLiteral("VERSION:2.0");
        // A published calendar names its organizer in every component (RFC
        // 5546 3.2.1); without one the file is a plain calendar.
        if (!ShortMode && !Organizer.isEmpty())
            lines << QStringLiteral("METHOD:PUBLISH");
    }
    if (known)
        lines << QStringLiteral("BEGIN:") + kind;
    // An organizer is a calendar address, not TEXT, in RFC 5545, so it is folded but not escaped.
    if (!Organizer.isEmpty())
        lines << fold(QStringLiteral("ORGANIZER:") + Organizer);
    // All-day dates are written without a zone conversion, which could move them to a neighbouring
    // day.
    if (AllDay)
        lines << QStringLiteral("DTSTART;VALUE=DATE:") + DateStart.toString(QStringLiteral("yyyyMMdd"));
    else
        lines << utcForm(QStringLiteral("DTSTART"), asUtc(DateStart, TimeStart, IsFromVCard));
    if (WhichComponent == 1) {
        // DTEND is exclusive while DateEnd is the last day included: an event on 10 May alone ends
        // at 20240511.
        if (AllDay)
            lines << QStringLiteral("DTEND;VALUE=DATE:") +
                         DateEnd.addDays(1).toString(QStringLiteral("yyyyMMdd"));
        else
            lines << utcForm(QStringLiteral("DTEND"), asUtc(DateEnd, TimeEnd, IsFromVCard));
    }
    if (!Summary.isEmpty())
        lines << textLine(QStringLiteral("SUMMARY"), Summary);
    if ((WhichComponent == 1 || WhichComponent == 2) && !Location.isEmpty())
        lines << textLine(QStringLiteral("LOCATION"), Location);
    if (LastModifiedDate.isValid())
        lines << utcForm(QStringLiteral("LAST-MODIFIED"),
                         asUtc(LastModifiedDate, LastModifiedTime, IsFromVCard));
    if (!Categories.isEmpty())
        lines << textLine(QStringLiteral("CATEGORIES"), Categories);
    if ((WhichComponent == 1 || WhichComponent == 3) && !ShortMode)
        lines << QStringLiteral("TRANSP:OPAQUE");
    if (!ShortMode) {
        lines << QStringLiteral("SEQUENCE:0");
        if (!UID.isEmpty())
            lines << textLine(QStringLiteral("UID"), UID);
        // The moment the calendar object was made (RFC 5545 3.8.7.2).
        const QDateTime stamp =
            DateStamp.isValid() ? asUtc(DateStamp, TimeStamp, IsFromVCard) : zv::now().toUTC();
        lines << utcForm(QStringLiteral("DTSTAMP"), stamp);
    }
    if (!Description.isEmpty())
        lines << textLine(QStringLiteral("DESCRIPTION"), Description);
    if (!HtmlDescription.trimmed().isEmpty())
        lines << textLine(QStringLiteral("X-IRMC-HtmlBody"), HtmlDescription);
    if ((WhichComponent == 1 || WhichComponent == 2) && !ShortMode)
        lines << QStringLiteral("PRIORITY:%1").arg(Priority);
    if (!ShortMode)
        lines << (PrivateChecked ? QStringLiteral("CLASS:PRIVATE") : QStringLiteral("CLASS:PUBLIC"));
    if (!Luid.isEmpty())
        lines << textLine(QStringLiteral("X-IRMC-LUID"), Luid);
    if (!XEntryId.isEmpty())
        lines << textLine(QStringLiteral("X-IRMC-EntryId"), XEntryId);
    if (AlarmComponent.Enabled) {
        // The summary stands in for a missing alarm message. In short mode the body comes back
        // empty and no line is added.
        const QString body = AlarmComponent.GetAlarmBody(ShortMode, Summary);
        if (!body.trimmed().isEmpty())
            lines << body;
    }
    // Written as it stands, so it must already hold escaped and folded content lines.
    if (!UnknownFields.trimmed().isEmpty())
        lines << UnknownFields;
    if (known)
        lines << QStringLiteral("END:") + kind;
    if (footer)
        lines << QStringLiteral("END:VCALENDAR");
    // The closing CR LF lets the collection append the next component directly.
    return lines.join(kCrLf) + kCrLf;
}

// ---------------------------------------------------------------- collection

TZViCalCollectionItem &TZViCalCollection::Add()
{
    // Items are held by pointer, so a returned reference stays valid while the vector grows, until
    // that item is removed.
    FItems.push_back(std::make_unique<TZViCalCollectionItem>());
    return *FItems.back();
}

void TZViCalCollection::LoadFromDataSet(bool clear)
{
    if (clear)
        Clear();
    if (!DataSet)
        return;
    TZvDataSet &ds = *DataSet;
    bool failures = false;
    ds.DisableControls();
    // Turns the controls back on however the method is left, including by an exception.
    const auto enable = qScopeGuard([&ds] { ds.EnableControls(); });
    // Taken once, so the whole export carries the same DTSTAMP.
    const QDateTime stamp = zv::now().toUTC();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        TZViCalCollectionItem &item = Add();
        TZvICalendar &c = item.Calendar();
        try {
            c.Summary = ds.FieldByName(QStringLiteral("Summary")).AsString();
            c.SetDescription(ds.FieldByName(QStringLiteral("Description")).AsString());
            c.Location = ds.FieldByName(QStringLiteral("Location")).AsString();
            c.Categories = ds.FieldByName(QStringLiteral("Categories")).AsString();
            const QDateTime start = ds.FieldByName(QStringLiteral("DateStart")).AsDateTime();
            if (!start.isValid())
                throw EZarvoError(QStringLiteral("no start"));
            // Collection items are constructed with IsFromVCard true, so the writer converts
            // nothing; local times must become UTC here.
            const QDateTime startUtc = LocalToUtc(start);
            c.DateStart = startUtc.date();
            c.TimeStart = startUtc.time();
            c.PrivateChecked = ds.FieldByName(QStringLiteral("PrivateChecked")).AsBoolean();
            const QDateTime modified = ds.FieldByName(QStringLiteral("LastModified")).AsDateTime();
            if (modified.isValid()) {
                const QDateTime modifiedUtc = LocalToUtc(modified);
                c.LastModifiedDate = modifiedUtc.date();
                c.LastModifiedTime = modifiedUtc.time();
            }
            // Without this field the item keeps the UID generated by its constructor.
            if (const TZvField *uid = ds.FindField(QStringLiteral("UID")))
                c.UID = uid->AsString();
            const QTime span = ds.FieldByName(QStringLiteral("Duration")).AsTime();
            // The duration is stored as a time of day: 01:30 gives 5400 seconds. An invalid one
            // gives 0, so the end equals the start. The start has to be set by now.
            c.SetDuration(span.isValid() ? span.msecsSinceStartOfDay() / 1000 : 0);
            c.AlarmComponent.AssignFromDataSet(ds);
            c.DateStamp = stamp.date();
            c.TimeStamp = stamp.time();
        } catch (const zv::Error &e) {
            qCWarning(zvLogFormats) << "iCalendar: left out an appointment that could not be read:"
                                    << e.text();
            // The failed item is the last one, since each row adds its item before reading; item
            // and c must not be used after this.
            FItems.pop_back();
            failures = true;
        }
    }
    // One message after the loop covers all failed rows; the log has the details of each.
    if (failures)
        zv::ui::messageBox(QStringLiteral("Wystąpiły błędy podczas eksportu spotkań!"), zv::ui::Icon::Error);
}

QString TZViCalCollection::GetText(bool shortMode)
{
    QString text;
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        TZvICalendar &c = FItems.at(i)->Calendar();
        // ShortMode is put back after writing, while WhichComponent stays at 1, the event.
        const bool savedShort = c.ShortMode;
        c.ShortMode = shortMode;
        c.WhichComponent = 1;
        // A single item gets both header and footer; an empty collection gives empty text, without
        // an envelope.
        text += c.GetText(i == 0, i == n - 1);
        c.ShortMode = savedShort;
    }
    return text;
}

void SaveICalendarToFile(const QString &text, const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EZarvoError(QStringLiteral("Nie można utworzyć pliku %1.").arg(fileName));
    // QSaveFile remembers a failed write and makes commit fail, so checking commit is enough.
    // Until then an existing file keeps its old content.
    file.write(text.toUtf8());
    if (!file.commit())
        throw EZarvoError(QStringLiteral("Nie można zapisać pliku %1.").arg(fileName));
}
