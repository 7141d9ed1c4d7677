// Two copies of the program on one identity (a home shared by two logins or
// machines): each process of this test program plays one copy.

#include "datastore/doc_dm.h"
#include "datastore/identity_alone.h"
#include "datastore/identity_compact.h"
#include "datastore/identity_database.h"
#include "datastore/identity_descriptor.h"
#include "datastore/tests/other_copy.h"
#include "datastore/tests/test_helpers.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/db/engine_error.h"
#include "platform/db/savepoint.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/ui/scripted_user_interface.h"
#include "testsupport/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr int kChunks = 6;
constexpr int kRowsPerChunk = 20;

QString childFolder() { return qEnvironmentVariable("ZV_TWO_COPIES_FOLDER"); }

void say(const QByteArray &line)
{
    std::printf("\n%s\n", line.constData());
    std::fflush(stdout);
}

std::unique_ptr<TDocDM> openCopy(const QString &folder)
{
    auto dm = std::make_unique<TDocDM>();
    dm->Settings->UserName = QStringLiteral("Jan Kowalski");
    if (!dm->OpenIdentity(QStringLiteral("Jan"), folder, true))
        return nullptr;
    dm->OpenDocument();
    return dm;
}

int countContacts(const QString &folder)
{
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("CountDB"));
    db.SetDirectory(folder);
    return db.QueryValue(QStringLiteral("SELECT count(*) FROM address_book")).toInt();
}

} // namespace

// The first copy, run as a second process of this test program: its data
// module has the identity open, and an import writes contacts through a
// database of its own, a batch each time a line arrives on stdin, each row
// under its savepoint as the card import writes them.
TEST(TwoCopiesChild, ImportsContacts)
{
    const QString folder = childFolder();
    if (folder.isEmpty())
        return; // only meaningful as the helper process
    SetProgramFolder(zv::test::programDir());
    zv::test::ScopedUserInterface<zv::ui::ScriptedUserInterface> script;
    std::unique_ptr<TDocDM> dm = openCopy(folder);
    if (!dm) {
        say("ZV-NOT-OPENED");
        return;
    }
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("ImportDB"));
    db.SetDirectory(folder);
    TZvTable contacts(&db, QStringLiteral("address_book"));
    contacts.Open();
    say("ZV-READY");
    std::string line;
    int chunk = 0;
    while (std::getline(std::cin, line) && chunk < kChunks) {
        QString error;
        try {
            db.StartTransaction();
            zv::db::TZvRepeatedSavepoint row(db);
            for (int i = 0; i < kRowsPerChunk; ++i) {
                row.Begin();
                db.Execute(QStringLiteral("INSERT INTO address_book (display_name) VALUES (?)"),
                           {QStringLiteral("Kontakt %1-%2").arg(chunk).arg(i)});
                row.Release();
            }
            db.Commit();
        } catch (const EZvEngineError &e) {
            error = e.Message();
            db.Rollback();
        }
        ++chunk;
        say(error.isEmpty() ? QByteArray("ZV-CHUNK ok") : "ZV-CHUNK " + error.toUtf8());
    }
    contacts.Close();
    db.Close();
    EXPECT_TRUE(dm->CloseIdentity(true));
}

// The same copy holding the identity open until stdin closes.
TEST(TwoCopiesChild, HoldsIdentityOpen)
{
    const QString folder = qEnvironmentVariable("ZV_TWO_COPIES_HOLD");
    if (folder.isEmpty())
        return;
    SetProgramFolder(zv::test::programDir());
    zv::test::ScopedUserInterface<zv::ui::ScriptedUserInterface> script;
    QString error;
    std::unique_ptr<TDocDM> dm;
    try {
        dm = openCopy(folder);
    } catch (const EZarvoError &e) {
        error = e.Message();
    }
    say(dm ? QByteArray("ZV-READY") : "ZV-NOT-OPENED " + error.toUtf8());
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    if (dm) {
        EXPECT_TRUE(dm->CloseIdentity(true));
    }
}

namespace {

class SecondCopy : public zv::test::TestChild
{
public:
    SecondCopy(const char *test, const char *variable, const QString &folder)
        : TestChild(QStringLiteral("TwoCopiesChild.%1").arg(QLatin1String(test)),
                    {{QString::fromLatin1(variable), folder}})
    {}
};

class TwoCopies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        folder = dir.path() + QStringLiteral("/Jan/");
        TDocDM maker;
        ASSERT_TRUE(maker.CreateDatabase(folder));
    }

    QTemporaryDir dir;
    QString folder;
    zv::test::ScopedUserInterface<zv::ui::ScriptedUserInterface> script;
};

} // namespace

// The second copy starts, opens and logs out between the first one's
// batches, as a second login does: the first copy writes every batch
// without an error, and each start sees everything written before it.
TEST_F(TwoCopies, ASecondCopyStartingLeavesTheFirstOnesWritesWhole)
{
    SecondCopy first("ImportsContacts", "ZV_TWO_COPIES_FOLDER", folder);
    ASSERT_EQ(first.Report(), "ZV-READY");
    for (int chunk = 0; chunk < kChunks; ++chunk) {
        SCOPED_TRACE(chunk);
        {
            std::unique_ptr<TDocDM> second = openCopy(folder);
            ASSERT_TRUE(second);
            EXPECT_EQ(countContacts(folder), chunk * kRowsPerChunk);
            EXPECT_TRUE(second->CloseIdentity(true));
        }
        first.Send("next");
        EXPECT_EQ(first.Report(), "ZV-CHUNK ok");
    }
    EXPECT_TRUE(first.Finish());
    EXPECT_EQ(countContacts(folder), kChunks * kRowsPerChunk);
}

// What rewrites the identity's files whole is refused while another copy
// has it open, before anything changes; and while a copy does such work the
// other cannot open the identity.
TEST_F(TwoCopies, WorkThatNeedsTheIdentityAloneIsRefusedWhileTheOtherCopyHasItOpen)
{
    {
        SecondCopy first("HoldsIdentityOpen", "ZV_TWO_COPIES_HOLD", folder);
        ASSERT_EQ(first.Report(), "ZV-READY");
        TDocDM second;
        second.Settings->UserName = QStringLiteral("Jan Kowalski");
        const QString inUse = IdentityOpenElsewhereText();
        try {
            (void)ChangeIdentityPassword(second.DocDB, folder, QStringLiteral("nowe"), false);
            ADD_FAILURE() << "the password changed under the other copy";
        } catch (const EIdentityInUse &e) {
            EXPECT_EQ(e.Message(), inUse);
        }
        try {
            CompactDatabase(second.DocDB, folder);
            ADD_FAILURE() << "the identity was compacted under the other copy";
        } catch (const EIdentityInUse &e) {
            EXPECT_EQ(e.Message(), inUse);
        }
        try {
            second.RepairIdentity(folder);
            ADD_FAILURE() << "the identity was repaired under the other copy";
        } catch (const EIdentityInUse &e) {
            EXPECT_EQ(e.Message(), inUse);
        }
        // Opening it too is allowed.
        std::unique_ptr<TDocDM> third = openCopy(folder);
        ASSERT_TRUE(third);
        EXPECT_TRUE(third->CloseIdentity(true));
        EXPECT_TRUE(first.Finish());
    }
    // Nothing was half done: the tables open without a password and the
    // descriptor keeps none.
    EXPECT_EQ(ReadFolderPassword(folder), QString());
    EXPECT_EQ(countContacts(folder), 0);

    {
        const TIdentityAlone alone(folder);
        SecondCopy first("HoldsIdentityOpen", "ZV_TWO_COPIES_HOLD", folder);
        EXPECT_EQ(first.Report(), "ZV-NOT-OPENED " + IdentityBusyElsewhereText().toUtf8());
        EXPECT_TRUE(first.Finish());
    }
    // Alone again, the password changes.
    TDocDM alone;
    EXPECT_TRUE(ChangeIdentityPassword(alone.DocDB, folder, QStringLiteral("nowe"), false));
    EXPECT_EQ(ReadFolderPassword(folder), QStringLiteral("nowe"));
}
