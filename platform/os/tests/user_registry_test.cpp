/*
 * Checks that registry values come back as written, whatever the case of the key path or name, and
 * that subkeys are listed. The tests write to the file the registry functions use and expect their
 * keys to be absent at first, so they need a config folder without earlier values.
 */
#include "platform/os/user_registry.h"

#include <gtest/gtest.h>

using namespace zv::os;

TEST(UserRegistry, ValuesRoundTripAndKeyPathsIgnoreCase)
{
    const QString key = registry::programKey();
    EXPECT_TRUE(registry::readBool(key, QStringLiteral("IEPrompt"), true));
    EXPECT_FALSE(registry::hasValue(key, QStringLiteral("IEPrompt")));

    ASSERT_TRUE(registry::writeValue(key, QStringLiteral("IEPrompt"), false));
    // Differs in case and lacks the final backslash. The fallback is true, so false can only be
    // the stored value.
    EXPECT_FALSE(registry::readBool(QStringLiteral("software\\ZARVO SOFTWARE\\Zarvo Tessarium 3"),
                                    QStringLiteral("ieprompt"), true));
    ASSERT_TRUE(registry::writeValue(key, QStringLiteral("LastAutoUpdate"), QStringLiteral("2026-12-14")));
    EXPECT_EQ(registry::readString(key, QStringLiteral("LastAutoUpdate")), QStringLiteral("2026-12-14"));
    ASSERT_TRUE(registry::deleteValue(key, QStringLiteral("LastAutoUpdate")));
    EXPECT_FALSE(registry::hasValue(key, QStringLiteral("LastAutoUpdate")));
}

TEST(UserRegistry, SubkeysAreListedByName)
{
    const QString root = QStringLiteral("Software\\Test Subkeys\\");
    EXPECT_FALSE(registry::keyExists(root));
    EXPECT_TRUE(registry::subKeyNames(root).isEmpty());
    ASSERT_TRUE(
        registry::writeValue(root + QStringLiteral("{B-2}"), QStringLiteral("User ID"), QStringLiteral("b")));
    // Makes "A 1" a key that holds no value, only a subkey.
    ASSERT_TRUE(registry::writeValue(root + QStringLiteral("A 1\\Deeper"), QStringLiteral("x"), 1));
    EXPECT_TRUE(registry::keyExists(root));
    EXPECT_TRUE(registry::keyExists(root + QStringLiteral("a 1")));
    // In character order "a" (0x61) comes before "{" (0x7b).
    EXPECT_EQ(registry::subKeyNames(root), (QStringList{QStringLiteral("a 1"), QStringLiteral("{b-2}")}));
    EXPECT_EQ(registry::subKeyNames(root + QStringLiteral("A 1")), QStringList{QStringLiteral("deeper")});
}
