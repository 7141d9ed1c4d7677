/*
 * Checks the planned steps for one small phone book under each duplicate policy, with clearing,
 * and for an empty phone. The plans are compared whole and in order, so a wrong location, row
 * index or step kind fails the test.
 */
#include "services/phone/phone_book_sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;

namespace {

TPhoneBookEntry entry(int location, const char *number, const char *name)
{
    return {location, QString::fromUtf8(number), QString::fromUtf8(name)};
}

TPhoneBookWrite write(int location, const char *number, const char *name, int row)
{
    return {TPhoneBookWrite::Write, location, QString::fromUtf8(number), QString::fromUtf8(name), row};
}

TPhoneBookWrite skip(int location, const char *number, const char *name, int row)
{
    return {TPhoneBookWrite::Skip, location, QString::fromUtf8(number), QString::fromUtf8(name), row};
}

// The highest location is 7, so new rows are counted from 8.
const QList<TPhoneBookEntry> kRead{entry(3, "+48601", "Ala"), entry(7, "+48602", "Bob")};
// One row for each case: Ala matches name and number, Bob matches the name only, and Cyd is new.
// Location 0 is a filler the planner does not read.
const QList<TPhoneBookEntry> kRows{entry(0, "+48601", "Ala"), entry(0, "+48699", "Bob"),
                                   entry(0, "+48700", "Cyd")};

TEST(PhoneBookExport, ReplaceLeavesTheSameEntryAndOverwritesTheSameNameInPlace)
{
    // Bob takes over location 7 from the old entry. Cyd is row 2 and lands on 7 + 2 + 1 = 10, as
    // the places of the first two rows stay unused.
    EXPECT_THAT(PlanPhoneBookExport(kRead, kRows, false, TDuplicatePolicy::Replace),
                ElementsAre(skip(8, "+48601", "Ala", 0), write(7, "+48699", "Bob", 1),
                            write(10, "+48700", "Cyd", 2)));
}

TEST(PhoneBookExport, IgnoreSkipsNamesOnThePhoneAndAllowWritesEverythingAfterTheLastLocation)
{
    // Ignore looks at the name alone, so Bob is skipped although his number differs.
    EXPECT_THAT(
        PlanPhoneBookExport(kRead, kRows, false, TDuplicatePolicy::Ignore),
        ElementsAre(skip(8, "+48601", "Ala", 0), skip(9, "+48699", "Bob", 1), write(10, "+48700", "Cyd", 2)));
    EXPECT_THAT(PlanPhoneBookExport(kRead, kRows, false, TDuplicatePolicy::Allow),
                ElementsAre(write(8, "+48601", "Ala", 0), write(9, "+48699", "Bob", 1),
                            write(10, "+48700", "Cyd", 2)));
}

TEST(PhoneBookExport, ClearingDeletesEveryEntryReadAndWritesFromLocationOne)
{
    // Deletes belong to no row, hence the index -1.
    const TPhoneBookWrite del3{TPhoneBookWrite::Delete, 3, {}, {}, -1};
    const TPhoneBookWrite del7{TPhoneBookWrite::Delete, 7, {}, {}, -1};
    // Ignore would skip Ala and Bob, but clearing overrides the policy and all three rows are
    // written.
    EXPECT_THAT(PlanPhoneBookExport(kRead, kRows, true, TDuplicatePolicy::Ignore),
                ElementsAre(del3, del7, write(1, "+48601", "Ala", 0), write(2, "+48699", "Bob", 1),
                            write(3, "+48700", "Cyd", 2)));
}

TEST(PhoneBookExport, AnEmptyPhoneGetsTheRowsFromLocationOne)
{
    // With nothing read the base stays 0, so the first row gets location 1.
    EXPECT_THAT(PlanPhoneBookExport({}, {entry(0, "1", "A")}, false, TDuplicatePolicy::Replace),
                ElementsAre(write(1, "1", "A", 0)));
}

} // namespace
