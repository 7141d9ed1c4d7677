#include "platform/os/user_registry.h"

#include <gtest/gtest.h>

using namespace zv::os;

TEST(UserRegistry, ValuesRoundTripAndKeyPathsIgnoreCase)
{
    const QString key = registry::programKey();
    EXPECT_TRUE(registry::readBool(key, QStringLiteral("IEPrompt"), true));
    EXPECT_FALSE(registry::hasValue(key, QStringLiteral("IEPrompt")));

    ASSERT_TRUE(registry::writeValue(key, QStringLiteral("IEPrompt"), false));
    EXPECT_FALSE(registry::readBool(QStringLiteral("software\\ZARVO SOFTWARE\\Zarvo Tessarium 3"),
                                    QStringLiteral("ieprompt"), true));
    ASSERT_TRUE(registry::writeValue(key, QStringLiteral("LastAutoUpdate"), QStringLiteral("2026-12-14")));
    EXPECT_EQ(registry::readString(key, QStringLiteral("LastAutoUpdate")), QStringLiteral("2026-12-14"));
    ASSERT_TRUE(registry::deleteValue(key, QStringLiteral("LastAutoUpdate")));
    EXPECT_FALSE(registry::hasValue(key, QStringLiteral("LastAutoUpdate")));
}
