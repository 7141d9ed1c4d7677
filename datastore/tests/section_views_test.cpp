/*
 * Checks the views that give each section access to the data module's data sets, sources and
 * selection keys. The first test compares the views' members with the module's own objects; the
 * second adds keys through the views and then changes section on the module, which shows that both
 * work on the same lists.
 */
#include "datastore/section_views.h"

#include "datastore/identity_tables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

template <typename D> void expectBound(const TSectionData<D> &d)
{
    // Compares addresses, so a source tied to another data set of the same kind fails; the data
    // set's name tells which one.
    EXPECT_EQ(d.Source.DataSet(), &d.DataSet) << d.DataSet.Name.toStdString();
}

TEST(SectionViewsTest, EveryViewHoldsTheModulesDataSetsWithTheirSources)
{
    TDocDM dm;
    const TMailSectionView mail = MailSectionView(dm);
    EXPECT_EQ(&mail.MailMessages.DataSet, &dm.MailMessages);
    // Here the source is also compared with the one the module finds by name; the others are
    // checked only against their own data set.
    EXPECT_EQ(&mail.MailMessages.Source, dm.DataSource(QStringLiteral("dsMailMessages")));
    expectBound(mail.Attachments);
    expectBound(mail.MailFolderSize);
    const TAddressSectionView address = AddressSectionView(dm);
    expectBound(address.SelAddress);
    expectBound(address.ConnectTypes);
    expectBound(SummarySectionView(dm).DayAnnivers);
    expectBound(CalendarSectionView(dm).RepeatEntry);
    expectBound(TasksSectionView(dm).SelTasks);
    expectBound(AnniversSectionView(dm).AnniversTypes);
    expectBound(GroupsSectionView(dm).GroupAddresses);
    expectBound(NotesSectionView(dm).SelNotes);
    expectBound(SafeSectionView(dm).SafeCategories);
}

// Each section's grid gets its own key list, named by an id field of the
// section's table; changing section keeps only the safe's and the SMS
// selections.
TEST(SectionViewsTest, EverySectionHasItsOwnSelectionKeys)
{
    TDocDM dm;
    struct Case
    {
        TSectionKeys keys;
        const char *table;
        bool keptOnSectionChange;
    };
    const Case cases[] = {
        {MailSectionView(dm).MessageKeys, "mail_messages", false},
        {TasksSectionView(dm).TaskKeys, "tasks", false},
        {CalendarSectionView(dm).AppointmKeys, "appointments", false},
        {AnniversSectionView(dm).AnniversKeys, "anniversaries", false},
        {AddressSectionView(dm).AddressKeys, "address_book", false},
        {GroupsSectionView(dm).GroupKeys, "groups", false},
        {NotesSectionView(dm).NoteKeys, "notes", false},
        {SafeSectionView(dm).SafeKeys, "safe", true},
        {SMSSectionView(dm).SMSKeys, "sms", true},
    };
    // Holds addresses, so two sections sharing one list would leave the set smaller than the
    // cases.
    std::set<const TKeyList *> lists;
    int key = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        lists.insert(&c.keys.KeyList);
        // A negative index means that the table has no such field.
        EXPECT_GE(IdentityTableDef(QLatin1String(c.table)).FieldIndex(c.keys.KeyField), 0);
        c.keys.KeyList.AddKey(key++);
    }
    EXPECT_EQ(lists.size(), std::size(cases));
    // Each list holds one key by now. The change must empty all but those of the safe and the SMS,
    // which still count 1.
    dm.BindSectionSources(3);
    for (const Case &c : cases)
        EXPECT_EQ(c.keys.KeyList.Count(), c.keptOnSectionChange ? 1 : 0) << c.table;
}

} // namespace
