// The real program ended by a termination signal, as a logout without a
// session manager, a shutdown or a service stop ends it.

#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/app_storage.h"
#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/db/session.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kWaitMs = 90000;

struct SignalCase
{
    const char *name;
    int signal;
};

class SessionEndBySignal : public ::testing::TestWithParam<SignalCase>
{
protected:
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        folder = dir.path() + QStringLiteral("/Jan/");
        runtime = dir.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TDocDM maker;
        ASSERT_TRUE(maker.CreateDatabase(folder));
        {
            // An account: without one the composer does not open.
            TZvSession session;
            TZvDatabase db(&session, QStringLiteral("SetUpDB"));
            db.SetDirectory(folder);
            db.Execute(QStringLiteral("INSERT INTO accounts (account_id, account_type, default_account, "
                                      "account_name, from_name, from_address) VALUES (1, 'M', 1, 'Praca', "
                                      "'Jan Kowalski', 'jan@example.pl')"));
        }
        // Settings of the identity, and a list naming it alone: the program
        // opens it without a question.
        TZvAppStorage storage(folder + QStringLiteral("zarvo_db.xml"));
        TZvSettings settings;
        settings.SetDefaults();
        settings.Storage = &storage;
        settings.Save();
        ASSERT_TRUE(storage.Flush());
        TZvIdentityList list;
        TZvIdentity *identity = list.Add();
        identity->Name = QStringLiteral("Jan");
        identity->Folder = folder;
        ASSERT_TRUE(list.SaveToFile(IdentityListFileName(false)));
    }

    int drafts(const QString &subject) const
    {
        TZvSession session;
        TZvDatabase db(&session, QStringLiteral("CheckDB"));
        db.SetDirectory(folder);
        return db
            .QueryValue(
                QStringLiteral("SELECT count(*) FROM mail_messages WHERE folder_id = 4 AND subject = ?"),
                {subject})
            .toInt();
    }
    // The program's temporary folders under its runtime folder.
    QStringList temporaries() const
    {
        return QDir(runtime + QStringLiteral("/zarvo-tmp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    QString folder;
    QString runtime;
};

} // namespace

// A message being written goes to the drafts, the identity's settings and
// the window's state are written and the temporary folder goes, as when the
// program ends from its File menu; the exit is a normal one.
TEST_P(SessionEndBySignal, SavesAsTheFileMenusEndDoes)
{
    const QString subject = QStringLiteral("Szkic przy wylogowaniu");
    const QString settingsFile = folder + QStringLiteral("zarvo_db.xml");
    const QByteArray settingsBefore = [&] {
        QFile f(settingsFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("ZV_STARTUP_MARKS"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(
        zv::test::programDir() + QStringLiteral("/zarvo"),
        {QStringLiteral("/mailto"),
         QStringLiteral("mailto:ala@example.com?subject=Szkic%20przy%20wylogowaniu&body=Tre%C5%9B%C4%87")});
    ASSERT_TRUE(program.waitForStarted(kWaitMs));
    QByteArray out;
    while (!out.contains("startup idle") && program.waitForReadyRead(kWaitMs))
        out += program.readAllStandardOutput();
    ASSERT_TRUE(out.contains("startup idle"))
        << out.constData() << program.readAllStandardError().constData();
    EXPECT_FALSE(temporaries().isEmpty()) << "the summary writes into the program's temporary folder";

    ASSERT_EQ(::kill(pid_t(program.processId()), GetParam().signal), 0);
    ASSERT_TRUE(program.waitForFinished(kWaitMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().constData();
    EXPECT_EQ(program.exitCode(), 0);

    EXPECT_EQ(drafts(subject), 1);
    QFile settings(settingsFile);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_NE(settings.readAll(), settingsBefore) << "the identity's settings were not written";
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEndBySignal,
                         ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Hangup", SIGHUP}),
                         [](const auto &param) { return std::string(param.param.name); });
