/*
 * Holds enumerator names, positions and one count fixed, so that renaming or reordering a checked
 * value fails here, and checks the text carried by the error class.
 */
#include "foundation/zv_types.h"

#include <gtest/gtest.h>

TEST(ZvTypes, EnumerationsKeepTheirStoredNamesAndOrder)
{
    EXPECT_EQ(zv::enumToName(sectSMS), QStringLiteral("sectSMS"));
    EXPECT_EQ(zv::enumToName(omReadOnly), QStringLiteral("omReadOnly"));
    EXPECT_EQ(zv::enumToName(mmtEdit), QStringLiteral("mmtEdit"));
    EXPECT_EQ(zv::enumToName(etAppointm), QStringLiteral("etAppointm"));
    EXPECT_EQ(zv::enumNames(TZarvoSection{}).size(), 10);
    EXPECT_EQ(static_cast<int>(sectSafe), 8);

    const auto sms = zv::enumFromName<TSMSType>(QStringLiteral("smsByGSMService"));
    // Must stop the test, because the next line dereferences the result.
    ASSERT_TRUE(sms);
    EXPECT_EQ(static_cast<int>(*sms), 0);
    // The lookup by name ignores case.
    EXPECT_EQ(zv::enumFromName<TZarvoSection>(QStringLiteral("SECTCALENDAR")), sectCalendar);
    EXPECT_FALSE(zv::enumFromName<TZarvoSection>(QStringLiteral("sectNothing")));
}

TEST(ZvTypes, ZarvoErrorCarriesItsPolishMessage)
{
    try {
        throw EZarvoError(QStringLiteral("Nie można otworzyć bazy danych."));
    } catch (const std::exception &e) {
        // The pointer form of dynamic_cast gives null on a mismatch, where a reference would
        // throw. The comparison with what() below expects UTF-8, which fromStdString decodes.
        const auto *z = dynamic_cast<const EZarvoError *>(&e);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->Message(), QStringLiteral("Nie można otworzyć bazy danych."));
        EXPECT_EQ(QString::fromStdString(e.what()), z->Message());
    }
}
