// The real program ended by a termination signal, as a logout without a
// session manager, a shutdown or a service stop ends it.

#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/app_storage.h"
#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "foundation/stored_password_cipher.h"
#include "mail/core/tests/holding_relay.h"
#include "mail/core/tests/mail_run_fixture.h"
#include "mail/core/tests/test_servers.h"
#include "platform/db/session.h"
#include "testsupport/test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 90000;
const QString kSubject = QStringLiteral("Szkic przy wylogowaniu");
const QString kMailto =
    QStringLiteral("mailto:ala@example.com?subject=Szkic%20przy%20wylogowaniu&body=Tre%C5%9B%C4%87");

// The real program in a private runtime folder, with an identity "Jan" that
// it opens without a question (or, without one, at its first start).
class SessionEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        folder = dir.path() + QStringLiteral("/Jan/");
        runtime = dir.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kWaitMs);
        }
    }

    // `account` is added to the identity's default mail account; `mailMinutes`
    // is how often the mail is checked.
    void makeIdentity(const QVariantMap &account = {}, int mailMinutes = 15)
    {
        TDocDM maker;
        ASSERT_TRUE(maker.CreateDatabase(folder));
        {
            // An account: without one the composer does not open.
            zv::test::MailIdentitySql sql(folder, QString());
            QVariantMap row{{QStringLiteral("account_type"), QStringLiteral("M")},
                            {QStringLiteral("default_account"), true},
                            {QStringLiteral("account_name"), QStringLiteral("Praca")},
                            {QStringLiteral("from_name"), QStringLiteral("Jan Kowalski")},
                            {QStringLiteral("from_address"), QStringLiteral("jan@example.pl")},
                            {QStringLiteral("host_in"), QString()}};
            row.insert(account);
            sql.AddAccount(row);
        }
        // Settings of the identity, and a list naming it alone: the program
        // opens it without a question.
        TZvAppStorage storage(settingsFile());
        TZvSettings settings;
        settings.SetDefaults();
        settings.CheckMailFreq = mailMinutes;
        settings.Storage = &storage;
        settings.Save();
        ASSERT_TRUE(storage.Flush());
        TZvIdentityList list;
        TZvIdentity *identity = list.Add();
        identity->Name = QStringLiteral("Jan");
        identity->Folder = folder;
        ASSERT_TRUE(list.SaveToFile(IdentityListFileName(false)));
        settingsBefore = settingsText();
    }

    QString settingsFile() const { return folder + QStringLiteral("zarvo_db.xml"); }
    QByteArray settingsText() const
    {
        QFile f(settingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void start(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extraEnvironment);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("ZV_STARTUP_MARKS"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(zv::test::programDir() + QStringLiteral("/zarvo"), arguments);
        ASSERT_TRUE(program.waitForStarted(kWaitMs));
    }
    // Waits for a line of the program's output (its start-up marks and log).
    bool waitForOutput(const QByteArray &text)
    {
        while (!out.contains(text) && program.waitForReadyRead(kWaitMs))
            out += program.readAll();
        return out.contains(text);
    }
    void signal(int number) { ASSERT_EQ(::kill(pid_t(program.processId()), number), 0); }

    // The program ended normally and took its temporary folder with it.
    void expectNormalEnd()
    {
        ASSERT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(kWaitMs))
            << "the program did not end";
        out += program.readAll();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << out.constData();
        EXPECT_EQ(program.exitCode(), 0) << out.constData();
        EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(u' ').toStdString();
    }
    // ... and as the File menu's end does: the draft stored, the settings written.
    void expectSavedEnd()
    {
        expectNormalEnd();
        EXPECT_EQ(drafts(), 1) << out.constData();
        EXPECT_TRUE(settingsText() != settingsBefore) << "the identity's settings were not written";
    }

    std::optional<int> count(const QString &sql) const
    {
        try {
            TZvSession session;
            TZvDatabase db(&session, QStringLiteral("CheckDB"));
            db.SetDirectory(folder);
            return db.QueryValue(sql, {}).toInt();
        } catch (...) {
            return std::nullopt; // busy with the program's writing
        }
    }
    int drafts() const
    {
        return count(
                   QStringLiteral("SELECT count(*) FROM mail_messages WHERE folder_id = 4 AND subject = '") +
                   kSubject + QStringLiteral("'"))
            .value_or(-1);
    }
    // The program's temporary folders under its runtime folder.
    QStringList temporaries() const
    {
        return QDir(runtime + QStringLiteral("/zarvo-tmp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    QString folder;
    QString runtime;
    QByteArray settingsBefore;
    QProcessEnvironment extraEnvironment;
    QProcess program;
    QByteArray out;
};

struct SignalCase
{
    const char *name;
    int signal;
};

class SessionEndBySignal : public SessionEndTest, public ::testing::WithParamInterface<SignalCase>
{
};

} // namespace

// A message being written goes to the drafts, the identity's settings and
// the window's state are written and the temporary folder goes, as when the
// program ends from its File menu; the exit is a normal one.
TEST_P(SessionEndBySignal, SavesAsTheFileMenusEndDoes)
{
    ASSERT_NO_FATAL_FAILURE(makeIdentity());
    ASSERT_NO_FATAL_FAILURE(start({QStringLiteral("/mailto"), kMailto}));
    ASSERT_TRUE(waitForOutput("startup idle")) << out.constData();
    EXPECT_FALSE(temporaries().isEmpty()) << "the summary writes into the program's temporary folder";

    signal(GetParam().signal);
    expectSavedEnd();
}

// The desktop is asked whether the program is its mail client when the
// session ends: the signal reaches the desktop's tool as well, and its
// answer arrives while the program ends. The end asks nothing and goes on.
TEST_P(SessionEndBySignal, WhileTheMailClientQuestionIsDueTheEndAsksNothing)
{
    ASSERT_NO_FATAL_FAILURE(makeIdentity());
    // The desktop's tool, slow to answer.
    const QString tools = dir.path() + QStringLiteral("/tools");
    const QString pidFile = dir.path() + QStringLiteral("/query.pid");
    ASSERT_TRUE(QDir().mkpath(tools));
    QFile tool(tools + QStringLiteral("/xdg-mime"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write(QStringLiteral("#!/bin/sh\necho $$ > '%1.new' && mv '%1.new' '%1'\nexec sleep 600\n")
                   .arg(pidFile)
                   .toUtf8());
    tool.close();
    tool.setPermissions(tool.permissions() | QFile::ExeOwner);
    extraEnvironment.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    ASSERT_NO_FATAL_FAILURE(start({QStringLiteral("/mailto"), kMailto}));
    ASSERT_TRUE(waitForOutput("asking the desktop for the mail client")) << out.constData();
    QFile pid(pidFile);
    for (QDeadlineTimer deadline(kWaitMs); !pid.exists() && !deadline.hasExpired();)
        program.waitForReadyRead(20);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t query = pid_t(pid.readAll().trimmed().toInt());
    ASSERT_GT(query, 0);
    // As a logout or a service stop signals every process of the session.
    signal(GetParam().signal);
    ::kill(query, GetParam().signal);
    expectSavedEnd();
}

// At the first start the settings wizard ends as its Anuluj ends it, without
// the question, and the program with it: no identity was made.
TEST_P(SessionEndBySignal, TheFirstStartsWizardEndsAsCancelledAndTheProgramWithIt)
{
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_TRUE(waitForOutput("the settings wizard opens")) << out.constData();
    signal(GetParam().signal);
    expectNormalEnd();
    TZvIdentityList list;
    list.LoadFromFile(IdentityListFileName(false));
    EXPECT_EQ(list.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEndBySignal,
                         ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Hangup", SIGHUP}),
                         [](const auto &param) { return std::string(param.param.name); });

// Signals coming fast one after another, at every moment of the end: the
// first ends the session, the rest are absorbed to the program's last step.
TEST_F(SessionEndTest, ABurstOfSignalsEndsOnceAndWhole)
{
    ASSERT_NO_FATAL_FAILURE(makeIdentity());
    ASSERT_NO_FATAL_FAILURE(start({QStringLiteral("/mailto"), kMailto}));
    ASSERT_TRUE(waitForOutput("startup idle")) << out.constData();
    const pid_t pid = pid_t(program.processId());
    for (QDeadlineTimer deadline(kWaitMs); !deadline.hasExpired() && !program.waitForFinished(10);)
        ::kill(pid, SIGTERM); // the burst's spacing is the wait's
    expectSavedEnd();
}

// A receive is in the middle of a batch, holding the messages' table, when
// the signal comes: the run stops keeping the messages it stored, then the
// draft and the settings are saved, and no box waits for an answer.
TEST_F(SessionEndTest, DuringAReceiveTheRunStopsFirstAndTheWorkIsSaved)
{
    zv::test::MailTestServers servers({QStringLiteral("pop3")});
    ASSERT_TRUE(servers.Started()) << servers.Error().toStdString();
    const QByteArray filler = QByteArray(20000, 'x') + "\r\n";
    for (int n = 1; n <= 20; ++n)
        servers.Deliver("From: Ewa <ewa@example.org>\r\nTo: jan@example.pl\r\nSubject: Poczta " +
                            QByteArray::number(n) + "\r\nMessage-ID: <" + QByteArray::number(n) +
                            ".end@example.org>\r\n\r\n" + filler,
                        n);
    // The server's bytes stop in the middle of the batch, after a few
    // messages; only the stop ends that download.
    zv::test::HoldingRelay relay(quint16(servers.Port(QStringLiteral("POP3_PORT"))), 5 * filler.size());
    // The mail is checked a minute after the start.
    ASSERT_NO_FATAL_FAILURE(
        makeIdentity({{QStringLiteral("host_in"), QStringLiteral("127.0.0.1")},
                      {QStringLiteral("port_in"), int(relay.Start())},
                      {QStringLiteral("timeout_in"), 3600},
                      {QStringLiteral("username_in"), servers.User()},
                      {QStringLiteral("password_in"), EncryptStoredText(servers.Password())}},
                     1));
    ASSERT_NO_FATAL_FAILURE(start({QStringLiteral("/mailto"), kMailto}));
    for (QDeadlineTimer deadline(60000 + kWaitMs); !relay.Holding() && !deadline.hasExpired();) {
        program.waitForReadyRead(20);
        out += program.readAll();
    }
    ASSERT_TRUE(relay.Holding()) << out.constData();

    signal(SIGTERM);
    expectSavedEnd();
    EXPECT_TRUE(relay.ClosedWhileHolding());
    EXPECT_GE(
        count(QStringLiteral("SELECT count(*) FROM mail_messages WHERE subject LIKE 'Poczta %'")).value_or(0),
        1)
        << "the messages stored before the stop were lost";
}
