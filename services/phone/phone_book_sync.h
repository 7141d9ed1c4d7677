#pragma once

#include "services/phone/gsm_phone.h"

#include <QList>
#include <QString>

// What happens to a row whose name is already in the other book.
enum class TDuplicatePolicy { Replace, Allow, Ignore };

// One step of writing the phone book: deleting a location, or writing a row
// (Row: its index among the chosen rows, for the progress).
struct TPhoneBookWrite
{
    enum Kind { Delete, Write, Skip } Op = Write;
    int Location = 0;
    QString Number;
    QString Name;
    int Row = -1;
    bool operator==(const TPhoneBookWrite &) const = default;
};

// The steps exporting `rows` (name and number; Location unused) to a phone
// whose book held `read`. Clearing deletes every entry read and writes from
// location 1; otherwise new rows go after the highest location read, and
// duplicates by name follow `policy` (Replace: the same name and number is
// left alone, the same name with another number is overwritten in place).
QList<TPhoneBookWrite> PlanPhoneBookExport(QList<TPhoneBookEntry> read, const QList<TPhoneBookEntry> &rows,
                                           bool clearContacts, TDuplicatePolicy policy);
