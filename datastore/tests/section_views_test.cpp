#include "datastore/section_views.h"

#include <gtest/gtest.h>

namespace {

template <typename D> void expectBound(const TSectionData<D> &d)
{
    EXPECT_EQ(d.Source.DataSet(), &d.DataSet) << d.DataSet.Name.toStdString();
}

TEST(SectionViewsTest, EveryViewHoldsTheModulesDataSetsWithTheirSources)
{
    TDocDM dm;
    const TMailSectionView mail = MailSectionView(dm);
    EXPECT_EQ(&mail.MailMessages.DataSet, &dm.MailMessages);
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

} // namespace
