/*
 * Tests the reading of registry export text in three ways: from a small export written in the
 * test, from export files in a data folder, and from saved fuzz inputs. The first checks
 * TRegistryExport directly through its lookups. The second goes one level up, where
 * TOutlookAccounts turns a folder of exports into account records. The third asks only that
 * damaged input can be read and queried without a crash.
 */
#include "exchange/express_registry.h"
#include "exchange/registry_export.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString dataFolder() { return zv::test::sourceDir() + QStringLiteral("/exchange/tests/data/reg"); }

TEST(RegistryExport, TextsNumbersKeysAndTheSeparateLinesOfAnExport)
{
    TRegistryExport exported;
    // The bytes b3 and b9 are ł and ą in Windows-1250, which the łąka check below relies on. The
    // last line has an unclosed quote and must not upset the rest.
    exported.Read("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"x\"=\"a\\\\b \\\"c\\\"\"\r\n"
                  "@=dword:ffffffff\r\n\"h\"=hex:01,\\\r\n  02\r\n\"after\"=\"\xb3\xb9ka\"\r\n"
                  "[HKEY_CURRENT_USER\\Software\\A\\Sub]\r\n[-HKEY_CURRENT_USER\\Software\\B]\r\n"
                  "\"gone\"=\"x\"\r\n\"broken\r\n");
    // Lookups leave out the HKEY_CURRENT_USER root, ignore letter case and accept a trailing
    // backslash.
    EXPECT_EQ(exported.Value(QStringLiteral("software\\a\\"), QStringLiteral("X")).toString(),
              QStringLiteral("a\\b \"c\""));
    // An empty name reads the @ value, and the dword is signed: ffffffff gives -1, not 4294967295.
    EXPECT_EQ(exported.Value(QStringLiteral("Software\\A"), QString()).toLongLong(), -1);
    EXPECT_FALSE(exported.HasValue(QStringLiteral("Software\\A"), QStringLiteral("h")));
    // The value after a continued line is still read; 8-bit text is the other system's code page.
    EXPECT_EQ(exported.Value(QStringLiteral("Software\\A"), QStringLiteral("after")).toString(),
              QStringLiteral("łąka"));
    // Only direct children are listed, so Sub shows up under A but not here.
    EXPECT_EQ(exported.SubKeyNames(QStringLiteral("Software")), QStringList{"A"});
    EXPECT_EQ(exported.SubKeyNames(QStringLiteral("Software\\A")), QStringList{"Sub"});
    // A section that starts with a minus makes no key, even with a value line below it.
    EXPECT_FALSE(exported.KeyExists(QStringLiteral("Software\\B")));
}

TEST(RegistryExport, AccountsComeFromTheExportsInACopiedFolder)
{
    TOutlookAccounts accounts;
    accounts.LoadFromFolder(dataFolder());
    ASSERT_EQ(accounts.Count(), 1) << "the news account has no POP3 server";
    EXPECT_EQ(accounts.DefaultIndex, 0);
    const TOutlookAccount &a = accounts.GetItem(0);
    EXPECT_EQ(a.AccountName, QStringLiteral("Dom \"Łąka\""));
    EXPECT_EQ(a.POP3Server, QStringLiteral("pop.example.pl"));
    EXPECT_EQ(a.POP3Port, 995);
    EXPECT_TRUE(a.POP3SecureConnection);
    EXPECT_TRUE(a.LeaveMailOnServer);
    EXPECT_EQ(a.POP3UserName, QStringLiteral("jan"));
    EXPECT_EQ(a.SMTPServer, QStringLiteral("smtp.example.pl"));
    EXPECT_EQ(a.SMTPEmailAddress, QStringLiteral("jan@example.pl"));

    QTemporaryDir empty;
    TOutlookAccounts none;
    none.LoadFromFolder(empty.path());
    EXPECT_EQ(none.Count(), 0);
}

TEST(RegistryExport, SavedFuzzCasesReadWithoutACrash)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("exchange/tests/data/fuzz/reg"));
    // Without this check a missing or empty folder would let the loop pass with nothing tested.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name.toStdString());
        TRegistryExport exported;
        exported.Read(data);
        for (const QString &key : exported.SubKeyNames(QStringLiteral("Software")))
            (void)exported.KeyExists(QStringLiteral("Software\\") + key);
    }
}

} // namespace
