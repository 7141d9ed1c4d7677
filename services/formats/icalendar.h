#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <memory>

class TZvDataSet;

// iCalendar (RFC 5545) text of appointments: the writer of the calendar
// export and of the mobile collections. Output is UTF-8 text with RFC 5545
// escaping and folding; times are UTC, converted with the zone rules that
// hold on their own date.

enum TZVAlarmActionType { icsAaEmail, icsAaProcedure, icsAaDisplay, icsAaAudio, icsAaSMS, icsAaUnknow };
enum TZVAlarmState { icsAsBefore, icsAsAfter, icsAsDate };
enum TZVTrigerUnitType { icsTuM, icsTuH, icsTuD };

class TZVAlarm
{
public:
    QString Trigger; // number of units
    TZVTrigerUnitType TrigerUnit = icsTuM;
    int RepeatEx = 0;
    TZVAlarmActionType Action = icsAaDisplay;
    QString Attendee, Summary, Description;
    TZVAlarmState AlarmState = icsAsBefore;
    bool Enabled = false;
    QString AlarmParams; // the alarm's message
    QDateTime AlarmDate; // local time

    // The VALARM lines (CR LF between them), empty when disabled or in short
    // mode. A display alarm without a message shows `fallbackText`.
    QString GetAlarmBody(bool shortMode, const QString &fallbackText = {});
    QString GetActionText() const;
    void AssignFromDataSet(const TZvDataSet &dataSet);
    void PrepeareDataSet(TZvDataSet &dataSet) const;
    void Clear();

    static TZVAlarmState GetAlarmStateFromStr(const QString &text);
    static QString GetAlarmStrFromState(TZVAlarmState state);
    static QString TrigerUnitToStr(TZVTrigerUnitType unit);
    static TZVTrigerUnitType GetTrigerUnitFromStr(const QString &text);
    static TZVAlarmActionType GetActionFromZarvoStr(const QString &text);
    static TZVAlarmActionType GetActionFromStr(const QString &text);
    static QString GetActionStr(TZVAlarmActionType action);
};

// The recurrence rule of a component. No caller sets Check, so no rule is
// written.
struct TZvICalendarFreq
{
    bool Weekly = false, Check = false, Daily = false;
    int Interval = 1, Count = 0, WkSt = 0;
    bool CheckByEveryDay = false, Monthly = false;
    int BySetPos = 0;
    QString ByMonthDay, ByDay;
    bool Yearly = false;
    QString ByYearDay, ByYearWeekNO, ByMonth;
    bool ByDaySU = false, ByDayMo = false, ByDayTU = false, ByDayWE = false, ByDayTH = false, ByDayFR = false,
         ByDaySA = false;
    quint8 AArray = 0;
    QDate DateEnd;
};

class TZvICalendar
{
public:
    explicit TZvICalendar(bool isFromVCard = false);

    TZvICalendarFreq Frequency;
    QString Organizer, Summary, Categories;
    QDate DateStart;
    QTime TimeStart;
    QDate DateEnd;
    QTime TimeEnd;
    QDate DateStamp; // invalid: the moment the text is written
    QTime TimeStamp;
    bool AllDay = false;
    QString UID, Location;
    int Priority = 5;
    QString Description;     // plain text (SetDescription)
    QString HtmlDescription; // the HTML form, when the text given was HTML
    bool PrivateChecked = false;
    int WhichComponent = 1; // 1 event, 2 to-do, 3 journal
    QString Luid;
    QDate LastModifiedDate;
    QTime LastModifiedTime;
    // True when the dates and times are already UTC; otherwise they are local
    // and the writer converts them.
    bool IsFromVCard = false;
    bool IsUseTimeZone = true;
    bool ShortMode = false;
    QString UnknownFields, XEntryId;
    TZVAlarm AlarmComponent;

    void SetDescription(const QString &text);
    // A span below one day after the start, in seconds.
    void SetDuration(qint64 seconds);
    qint64 Duration() const;

    QString GetText(bool header, bool footer);
};

class TZViCalCollectionItem
{
public:
    TZViCalCollectionItem() : FCalendar(true) {}
    TZvICalendar &Calendar() { return FCalendar; }
    QString GetLuid() const { return FCalendar.Luid; }

private:
    TZvICalendar FCalendar;
};

class TZViCalCollection
{
public:
    TZvDataSet *DataSet = nullptr; // not owned

    // Appends one item per row of the data set (fields "Summary",
    // "Description", "Location", "Categories", "DateStart", "PrivateChecked",
    // "LastModified", "UID", "Duration" and the alarm fields). A row that
    // cannot be read is dropped and, after the last row, reported.
    void LoadFromDataSet(bool clear);
    QString GetText(bool shortMode);
    TZViCalCollectionItem &Add();
    TZViCalCollectionItem &GetItem(int index) { return *FItems.at(index); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TZViCalCollectionItem>> FItems;
};

// Local time to UTC by the rules of the system zone on that date.
QDateTime LocalToUtc(const QDateTime &local);
// Writes the text as UTF-8. Raises EZarvoError when the file cannot be written.
void SaveICalendarToFile(const QString &text, const QString &fileName);
