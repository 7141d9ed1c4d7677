/*
 * Checks that opening a TWab and connecting to Outlook throw EZarvoError with the shared text, and
 * that the objects involved are left closed or empty.
 */
#include "exchange/outlook_automation.h"
#include "exchange/unavailable.h"
#include "exchange/windows_address_book.h"
#include "foundation/zv_types.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The Windows-only interfaces refuse with one text, so the imports and
// exports that use them fail cleanly.
TEST(UnavailableInterfaces, RefuseWithTheirText)
{
    const auto refuses =
        testing::Throws<EZarvoError>(testing::Property(&EZarvoError::Message, UnavailableOnThisSystemText()));
    TWab wab;
    wab.FileName = QStringLiteral("/tmp/book.wab");
    EXPECT_THAT([&] { wab.Open(); }, refuses);
    EXPECT_THAT([&] { wab.OpenAddressBook(); }, refuses);
    // After a refused open the table still answers, as a closed one with no rows.
    EXPECT_FALSE(wab.Active());
    EXPECT_TRUE(wab.Eof());
    EXPECT_EQ(wab.RecordCount(), 0);

    // Both start as valid values, so the checks below prove that the failed call cleared them.
    QVariant application = 1, nameSpace = 2;
    EXPECT_THAT([&] { ConnectOutlook(application, nameSpace); }, refuses);
    EXPECT_FALSE(application.isValid());
    EXPECT_FALSE(nameSpace.isValid());
}
