// The appointments as one iCalendar file, newest first, through the
// iCalendar writer (times by the zone rules of each date, RFC 5545 text).
#include "exchange/imp_exp_dm.h"
#include "exchange/logging.h"
#include "foundation/zv_types.h"
#include "platform/core/error.h"
#include "platform/db/query.h"
#include "services/formats/icalendar.h"

// Gives false with empty text for a section other than sectCalendar or when OpenSource fails.
// Nothing is caught here, so an exception from the query or the collection reaches the caller.
bool TImpExpDM::BuildICalendarText(int section, bool shortMode, QString &text)
{
    text.clear();
    if (section != sectCalendar)
        return false;
    if (!OpenSource())
        return false;
    // Left joins keep appointments that have no category or no repeat entry; inner joins would
    // drop them from the export.
    TZvQuery q(&SrcDB,
               QStringLiteral(
                   "select a.subject as Summary, a.description as Description, c.cal_category as Categories,"
                   " a.place as Location, a.last_modify as LastModified, a.appointm_date as DateStart,"
                   " a.duration as Duration, a.alarm_on as AlarmEnabled, a.alarm as AlarmState,"
                   " a.alarm_before_unit as AlarmTrigerUnit, a.alarm_action as AlarmAction,"
                   " a.private as PrivateChecked, a.alarm_before as AlarmBefore,"
                   " a.alarm_params as AlarmParams, a.alarm_date as AlarmDate, r.*"
                   " from appointments a"
                   " left join cal_categories c on c.cal_category_id = a.cal_category_id"
                   " left join repeat_entry r on r.repeat_id = a.repeat_id"
                   " order by a.appointm_date desc"));
    q.Open();
    TZViCalCollection collection;
    // The collection holds a plain pointer to q, so q must be declared first: locals are destroyed
    // in reverse order.
    collection.DataSet = &q;
    collection.LoadFromDataSet(true);
    q.Close();
    text = collection.GetText(shortMode);
    return true;
}

// False does not mean that no file was written: when building fails, the empty text is still
// passed to the save below.
bool TImpExpDM::ExportICalendarFile(const QString &fileName, int section)
{
    QString text;
    bool built = false;
    try {
        built = BuildICalendarText(section, false, text);
    } catch (const zv::Error &e) {
        qCWarning(zvLogExchange) << "calendar export failed:" << e.text();
        built = false;
        text.clear();
    }
    try {
        SaveICalendarToFile(text, fileName);
    } catch (const zv::Error &e) {
        qCWarning(zvLogExchange) << "calendar export could not write" << fileName << ":" << e.text();
        return false;
    }
    // True needs both steps: the text was built and saving it raised no zv::Error.
    return built;
}
