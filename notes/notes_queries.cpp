/*
 * Writes the SQL and binds the parameters that narrow a query to one day, month or year.
 */
#include "notes/notes_queries.h"

#include "platform/db/query.h"

#include <QDate>

void SelectNotesOf(TZvQuery &notes, int year, int month, int day)
{
    QStringList sql{QStringLiteral("SELECT * FROM NOTES")};
    if (day > 0) {
        sql << QStringLiteral("WHERE date(NOTE_DATE)=:NOTE_DATE");
        notes.SetSQL(sql);
        notes.ParamByName(QStringLiteral("NOTE_DATE")).SetAsDate(QDate(year, month, day));
        return;
    }
    sql << QStringLiteral("WHERE CAST(strftime('%Y', NOTE_DATE) AS INTEGER)=:YEAR");
    if (month > 0)
        sql << QStringLiteral("AND CAST(strftime('%m', NOTE_DATE) AS INTEGER)=:MONTH");
    // The text goes in before the parameters, which it names; MONTH is bound only when its
    // condition was added.
    notes.SetSQL(sql);
    notes.ParamByName(QStringLiteral("YEAR")).SetAsInteger(year);
    if (month > 0)
        notes.ParamByName(QStringLiteral("MONTH")).SetAsInteger(month);
}
