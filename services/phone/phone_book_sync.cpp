/*
 * Works out the export as a list of steps without talking to the phone. Deletes come first, then
 * one step per row in row order, including a Skip for a row that needs no writing. The by-value
 * copy of the read entries doubles as the list of those still unmatched.
 */
#include "services/phone/phone_book_sync.h"

#include <algorithm>

QList<TPhoneBookWrite> PlanPhoneBookExport(QList<TPhoneBookEntry> read, const QList<TPhoneBookEntry> &rows,
                                           bool clearContacts, TDuplicatePolicy policy)
{
    QList<TPhoneBookWrite> steps;
    int base = 0;
    if (clearContacts) {
        for (const TPhoneBookEntry &e : read)
            steps << TPhoneBookWrite{TPhoneBookWrite::Delete, e.Location, {}, {}, -1};
        read.clear();
    } else {
        for (const TPhoneBookEntry &e : read)
            base = std::max(base, e.Location);
    }
    for (int i = 0; i < rows.size(); ++i) {
        const TPhoneBookEntry &row = rows.at(i);
        // Skipped rows use up their location too: with base 7, row 2 goes to 10 even when row 0 is
        // skipped.
        TPhoneBookWrite step{TPhoneBookWrite::Write, base + i + 1, row.Number, row.Name, i};
        const auto sameName = [&row](const TPhoneBookEntry &e) { return e.Name == row.Name; };
        if (!clearContacts && policy == TDuplicatePolicy::Ignore) {
            if (std::any_of(read.begin(), read.end(), sameName))
                step.Op = TPhoneBookWrite::Skip;
        } else if (!clearContacts && policy == TDuplicatePolicy::Replace) {
            auto same = std::find_if(read.begin(), read.end(), [&row](const TPhoneBookEntry &e) {
                return e.Name == row.Name && e.Number == row.Number;
            });
            if (same != read.end()) {
                // A matched entry leaves the list, so a second row with the same name cannot claim
                // the same location.
                read.erase(same);
                step.Op = TPhoneBookWrite::Skip;
            } else if (auto named = std::find_if(read.begin(), read.end(), sameName); named != read.end()) {
                step.Location = named->Location;
                read.erase(named);
            }
        }
        steps << step;
    }
    return steps;
}
