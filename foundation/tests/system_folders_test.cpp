/*
 * Checks how %NAME% references are filled in from the environment and where the user's folders
 * lie. The folder checks rely on the test environment's home directory.
 */
#include "foundation/system_folders.h"

#include "testsupport/test_env.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemFolders, ExpandEnvironmentPath)
{
    qputenv("ZV_TEST_VAR", "/home/ola");
    EXPECT_EQ(ExpandEnvironmentPath(QStringLiteral("%ZV_TEST_VAR%/Dane")), QStringLiteral("/home/ola/Dane"));
    EXPECT_EQ(ExpandEnvironmentPath(QStringLiteral("no refs")), QStringLiteral("no refs"));
    EXPECT_EQ(ExpandEnvironmentPath(QStringLiteral("%ZV_NOT_SET_X%/a")), QStringLiteral("%ZV_NOT_SET_X%/a"));
    // Only the last pair is expanded.
    EXPECT_EQ(ExpandEnvironmentPath(QStringLiteral("%ZV_TEST_VAR%-%ZV_TEST_VAR%")),
              QStringLiteral("%ZV_TEST_VAR%-/home/ola"));
    // The two percent signs enclose " of ", which names no variable, so the text stays as it is.
    EXPECT_EQ(ExpandEnvironmentPath(QStringLiteral("50% of %ZV_TEST_VAR")),
              QStringLiteral("50% of %ZV_TEST_VAR"));
    qunsetenv("ZV_TEST_VAR");
}

TEST(SystemFolders, UserFoldersLieInTheUsersHome)
{
    EXPECT_TRUE(GetAppDataFolder().startsWith(zv::test::homeDir()));
    // The two folders differ in form: a file name needs a slash after this one, but not after the
    // temporary folder.
    EXPECT_FALSE(GetAppDataFolder().endsWith(QLatin1Char('/')));
    EXPECT_TRUE(GetPersonalFolder().startsWith(zv::test::homeDir()));
    EXPECT_TRUE(GetTempFolder().endsWith(QLatin1Char('/')));
    EXPECT_FALSE(GetWindowsUserName().isEmpty());
    EXPECT_TRUE(GetWabFileName().isEmpty());
    EXPECT_TRUE(GetWindowsFolder().isEmpty());
}

} // namespace
