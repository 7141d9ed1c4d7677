/*
 * Checks the reading of Outlook Express mail stores and of the registry entries that describe its
 * identities and accounts. A store is first read into a TDbxIndex holding folders or messages, and
 * the BodyOffset of an indexed message is then used to copy its text into a device. The fixtures
 * cover a normal store, cyclic links, offsets outside the file, empty input and saved fuzz data.
 * The registry tests write the keys first and then call Load, since the lists are filled at that
 * moment.
 */
#include "exchange/dbx_store.h"
#include "exchange/express_registry.h"
#include "foundation/zv_types.h"
#include "platform/os/user_registry.h"
#include "testsupport/test_env.h"

#include <QBuffer>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// Fixtures made by data/make_dbx_fixtures.py from the store layout.
QString storeFolder() { return zv::test::sourceDir() + QStringLiteral("/exchange/tests/data/dbx"); }

TEST(DbxStore, FolderTreeInTreeOrder)
{
    TDbxIndex index;
    ReadDbxIndex(storeFolder(), QStringLiteral("folders.dbx"), &index);
    ASSERT_EQ(index.Folders.size(), 3);
    // A folder store fills Folders and leaves Messages alone, although both lists live in the same
    // index.
    EXPECT_TRUE(index.Messages.isEmpty());
    EXPECT_EQ(index.Folders.at(0).Name, QStringLiteral("Outlook Express"));
    // The root of the tree is a folder without a store file of its own.
    EXPECT_EQ(index.Folders.at(0).FileName, QString());
    EXPECT_EQ(index.Folders.at(1).Name, QStringLiteral("Skrzynka odbiorcza"));
    EXPECT_EQ(index.Folders.at(1).FileName, QStringLiteral("Inbox.dbx"));
    EXPECT_EQ(index.Folders.at(1).FolderId, 1);
    EXPECT_EQ(index.Folders.at(2).Name, QStringLiteral("Żółte kartki"));
    // Parent id 1 is the FolderId of the inbox above, so this folder is nested in it and follows
    // it in the list.
    EXPECT_EQ(index.Folders.at(2).ParentId, 1);
    EXPECT_EQ(index.Folders.at(2).FolderId, 2);
}

TEST(DbxStore, MessagesAndTheirTextAcrossBlocks)
{
    TDbxIndex index;
    ReadDbxIndex(storeFolder(), QStringLiteral("inbox.dbx"), &index);
    ASSERT_EQ(index.Messages.size(), 2);
    const Toe5_MessageInfo &first = index.Messages.at(0);
    EXPECT_EQ(first.Index, 1);
    EXPECT_EQ(first.Flags, 0x81);
    EXPECT_EQ(first.Text08, QStringLiteral("Trzy bloki"));
    EXPECT_EQ(first.Text0D, QStringLiteral("Jan <jan@example.pl>"));
    // The stored times are converted and compared in UTC, so the result does not depend on the
    // time zone of the machine. The received time is 60 seconds later.
    EXPECT_EQ(FileTimeToDateTime(first.SentTime), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(FileTimeToDateTime(first.ReceivedTime), QDateTime::fromSecsSinceEpoch(1700000060, Qt::UTC));
    EXPECT_EQ(first.InfoOffset, 0x500);
    const Toe5_MessageInfo &second = index.Messages.at(1);
    // 0x010020 does not fit in 16 bits, so a reader that kept two bytes would return 0x0020.
    EXPECT_EQ(second.Flags, 0x010020);
    EXPECT_EQ(second.BodyOffset, 0x1900);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // The index holds no message text. The body offset it recorded is the key for fetching the
    // text from the same file.
    CopyDbxMessage(storeFolder(), QStringLiteral("inbox.dbx"), first.BodyOffset, out);
    // Two blocks of 512 bytes and one of 100 give 1124 bytes: the last block counts with its used
    // length and not with its full size.
    EXPECT_EQ(out.data(), QByteArray(512, 'A') + QByteArray(512, 'B') + QByteArray(100, 'C'));
    QBuffer one;
    one.open(QIODevice::WriteOnly);
    CopyDbxMessage(storeFolder(), QStringLiteral("inbox.dbx"), second.BodyOffset, one);
    EXPECT_EQ(one.data(), QByteArray("Subject: x\r\n\r\nbody"));
}

// The links in this store lead back to places already visited. Both the tree walk and the copying
// of text must stop there.
TEST(DbxStore, CyclesEndTheWalkAndTheTextChain)
{
    TDbxIndex index;
    ReadDbxIndex(storeFolder(), QStringLiteral("cyclic.dbx"), &index);
    // the linked node's records come before the root's own
    ASSERT_EQ(index.Messages.size(), 2);
    EXPECT_EQ(index.Messages.at(0).Index, 2);
    EXPECT_EQ(index.Messages.at(1).Index, 1);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    CopyDbxMessage(storeFolder(), QStringLiteral("cyclic.dbx"), index.Messages.at(0).BodyOffset, out);
    // Two chained blocks, "one" and "two", each written once.
    EXPECT_EQ(out.data(), QByteArray("onetwo"));
    QBuffer two;
    two.open(QIODevice::WriteOnly);
    CopyDbxMessage(storeFolder(), QStringLiteral("cyclic.dbx"), index.Messages.at(1).BodyOffset, two);
    // Text from a chain that loops appears a single time and is not repeated.
    EXPECT_EQ(two.data(), QByteArray("loop"));
}

TEST(DbxStore, OffsetsAndLengthsOutsideTheFileAreSkipped)
{
    TDbxIndex index;
    ReadDbxIndex(storeFolder(), QStringLiteral("corrupt.dbx"), &index);
    ASSERT_EQ(index.Messages.size(), 1);
    const Toe5_MessageInfo &kept = index.Messages.at(0);
    // Of the entries in this file just the one with index 3 is usable; the others are dropped
    // without ending the read.
    EXPECT_EQ(kept.Index, 3);
    // A bad offset in one field costs that field alone: it stays 0 and the rest of the message is
    // kept.
    EXPECT_EQ(kept.SentTime, 0); // its offset lies outside the data
    EXPECT_EQ(kept.Text08, QStringLiteral("kept"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    CopyDbxMessage(storeFolder(), QStringLiteral("corrupt.dbx"), kept.BodyOffset, out);
    EXPECT_EQ(out.data(), QByteArray("text"));
}

TEST(DbxStore, EmptyOrMissingStores)
{
    TDbxIndex index;
    // A block of zeros walked from 0, and below it no bytes at all walked from 48, beyond the end.
    // Neither may add an entry.
    QByteArray empty(512, '\0');
    WalkDbxTree(empty, 0, index, TDbxWalkMode::Messages);
    WalkDbxTree(QByteArray(), 48, index, TDbxWalkMode::Folders);
    EXPECT_TRUE(index.Messages.isEmpty());
    EXPECT_TRUE(index.Folders.isEmpty());
    // A null index is accepted and must not throw, whereas a missing file on the next line must
    // raise EZarvoError.
    ReadDbxIndex(storeFolder(), QStringLiteral("inbox.dbx"), nullptr);
    EXPECT_THROW(ReadDbxIndex(storeFolder(), QStringLiteral("missing.dbx"), &index), EZarvoError);
}

TEST(DbxStore, SavedFuzzCasesReadWithoutACrash)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("exchange/tests/data/fuzz/dbx"));
    // If the folder of cases were empty or not found, the loop would pass without testing
    // anything.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name.toStdString());
        // Each case is walked in both modes, whatever kind of store it was derived from.
        for (const TDbxWalkMode mode : {TDbxWalkMode::Folders, TDbxWalkMode::Messages}) {
            TDbxIndex index;
            WalkDbxTree(data, 48, index, mode);
            // as_const keeps the range loop from detaching the shared Qt list.
            for (const Toe5_MessageInfo &m : std::as_const(index.Messages)) {
                QBuffer out;
                out.open(QIODevice::WriteOnly);
                // The offsets come from the damaged data itself, so the text reader is tried with
                // values that may point anywhere.
                CopyDbxMessageText(data, m.BodyOffset, out);
            }
        }
    }
}

namespace reg = zv::os::registry;

TEST(ExpressRegistry, IdentitiesWithTheirStoreFolders)
{
    const QString ids = QStringLiteral("Identities\\");
    // The default is named by its id. {B-2} is the second identity listed, hence DefaultIndex 1
    // below.
    reg::writeValue(ids, QStringLiteral("Default User ID"), QStringLiteral("{B-2}"));
    reg::writeValue(ids + QStringLiteral("{A-1}"), QStringLiteral("User ID"), QStringLiteral("{A-1}"));
    reg::writeValue(ids + QStringLiteral("{A-1}"), QStringLiteral("Username"), QStringLiteral("Główna"));
    reg::writeValue(ids + QStringLiteral("{B-2}"), QStringLiteral("User ID"), QStringLiteral("{B-2}"));
    reg::writeValue(ids + QStringLiteral("{B-2}\\Software\\Microsoft\\Outlook Express\\5.0"),
                    QStringLiteral("Store Root"), QStringLiteral("%HOME%/Poczta"));
    TWinIdentities identities;
    identities.Load();
    ASSERT_EQ(identities.Count(), 2);
    EXPECT_EQ(identities.DefaultIndex, 1);
    EXPECT_EQ(identities.GetItem(0).UserName, QStringLiteral("Główna"));
    // {A-1} has no Store Root value, which gives an empty folder and not an error.
    EXPECT_EQ(identities.GetItem(0).GetStoreFolder(), QString());
    // The %HOME% part of the stored path is expanded when the folder is asked for.
    EXPECT_EQ(identities.GetItem(1).GetStoreFolder(), QDir::homePath() + QStringLiteral("/Poczta"));
}

TEST(ExpressRegistry, OnlyPop3AccountsAreListed)
{
    const QString manager = QStringLiteral("Software\\Microsoft\\Internet Account Manager\\");
    // Loaded before the keys are written: no accounts give an empty list and a default index of
    // -1.
    TOutlookAccounts none;
    none.Load();
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(none.DefaultIndex, -1);

    const QString pop = manager + QStringLiteral("Accounts\\00000001");
    reg::writeValue(pop, QStringLiteral("Account Name"), QStringLiteral("Dom"));
    reg::writeValue(pop, QStringLiteral("POP3 Server"), QStringLiteral("pop.example.pl"));
    reg::writeValue(pop, QStringLiteral("POP3 Port"), 995);
    reg::writeValue(pop, QStringLiteral("POP3 Secure Connection"), 1);
    // A port stored as text that is no number must fall back to 25.
    reg::writeValue(pop, QStringLiteral("SMTP Port"), QStringLiteral("not a number"));
    // An account with just an IMAP server must not be listed, so the count stays 1.
    reg::writeValue(manager + QStringLiteral("Accounts\\00000002"), QStringLiteral("IMAP Server"),
                    QStringLiteral("imap.example.pl"));
    TOutlookAccounts accounts;
    accounts.Load();
    ASSERT_EQ(accounts.Count(), 1);
    EXPECT_EQ(accounts.DefaultIndex, -1);
    const TOutlookAccount &a = accounts.GetItem(0);
    EXPECT_EQ(a.AccountName, QStringLiteral("Dom"));
    EXPECT_EQ(a.POP3Port, 995);
    EXPECT_TRUE(a.POP3SecureConnection);
    EXPECT_EQ(a.SMTPPort, 25);

    reg::writeValue(manager, QStringLiteral("Default Mail Account"), QStringLiteral("00000001"));
    // A second Load on the same object picks up the default written since, and turns the key name
    // 00000001 into list position 0.
    accounts.Load();
    EXPECT_EQ(accounts.DefaultIndex, 0);
}

} // namespace
