// Creating an identity and changing its password, each killed at every
// point where it writes a file: a second process of this test program does
// the work and kills itself there; what it leaves must open whole, or be
// plainly no identity that the wizard then creates again.

#include "datastore/doc_dm.h"
#include "datastore/identity_compact.h"
#include "datastore/identity_database.h"
#include "datastore/tests/identity_fixture.h"
#include "foundation/settings.h"
#include "platform/core/write_points.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <cstdio>

using namespace zv::test;

namespace {

constexpr int kKilledChildWaitMs = 60000;

const QString kFolderVariable = QStringLiteral("ZV_KILLED_WRITES_FOLDER");
const QString kAtVariable = QStringLiteral("ZV_KILLED_WRITES_AT");
const QString kSafeOnlyVariable = QStringLiteral("ZV_KILLED_WRITES_SAFE_ONLY");

// Kills this process at the n-th write point, saying which one it was.
void killAtWritePoint(int n)
{
    auto count = std::make_shared<int>(0);
    zv::SetWritePointHook([count, n](const char *what) {
        if (++*count == n) {
            std::printf("\nZV-KILLED %d %s\n", n, what);
            std::fflush(stdout);
            std::raise(SIGKILL);
        }
    });
}

struct KilledRun
{
    bool killed = false;
    QByteArray point; // where it was killed
};

KilledRun runKilledChild(const char *test, const QString &folder, int at, bool safeOnly = false)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kFolderVariable, folder);
    env.insert(kAtVariable, QString::number(at));
    if (safeOnly)
        env.insert(kSafeOnlyVariable, QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KilledWritesChild.%1").arg(QLatin1String(test))});
    KilledRun run;
    if (!child.waitForFinished(kKilledChildWaitMs)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << test << " did not end";
        return run;
    }
    run.killed = child.exitStatus() == QProcess::CrashExit;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("ZV-KILLED"))
            run.point = line.trimmed();
    if (!run.killed) {
        EXPECT_EQ(child.exitCode(), 0) << test << " failed";
    }
    return run;
}

// Opens the identity as a start of the program does, with `typed` the
// answer to a password prompt; the message shown when it does not open.
QString openIdentityAndClose(const QString &folder, const QString &typed = QString())
{
    ScopedUserInterface<zv::ui::ScriptedUserInterface> script;
    if (!typed.isEmpty())
        script->pushText(typed);
    TDocDM dm;
    dm.Settings->UserName = QStringLiteral("Jan Kowalski");
    try {
        if (!dm.OpenIdentity(QStringLiteral("Jan"), folder, false))
            return QStringLiteral("not opened");
        dm.OpenDocument();
    } catch (const EZarvoError &e) {
        return e.Message();
    }
    EXPECT_TRUE(dm.CloseIdentity(true));
    return QString();
}

} // namespace

// The creating copy: the wizard's creation of a new identity.
TEST(KilledWritesChild, CreatesIdentity)
{
    const QString folder = qEnvironmentVariable(qPrintable(kFolderVariable));
    if (folder.isEmpty())
        GTEST_SKIP() << "run by KilledCreation";
    SetProgramFolder(programDir());
    ScopedUserInterface<zv::ui::ScriptedUserInterface> script;
    killAtWritePoint(qEnvironmentVariableIntValue(qPrintable(kAtVariable)));
    TDocDM dm;
    dm.Settings->UserName = QStringLiteral("Jan Kowalski");
    EXPECT_TRUE(dm.CreateDatabase(folder));
}

// The changing copy: the identity's password from "stare" to "nowe" (or the
// safe alone to "sejf").
TEST(KilledWritesChild, ChangesPassword)
{
    const QString folder = qEnvironmentVariable(qPrintable(kFolderVariable));
    if (folder.isEmpty())
        GTEST_SKIP() << "run by KilledPasswordChange";
    SetProgramFolder(programDir());
    ScopedUserInterface<zv::ui::ScriptedUserInterface> script;
    const bool safeOnly = qEnvironmentVariableIsSet(qPrintable(kSafeOnlyVariable));
    killAtWritePoint(qEnvironmentVariableIntValue(qPrintable(kAtVariable)));
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("ChangeDB"));
    EXPECT_TRUE(ChangeIdentityPassword(db, folder, safeOnly ? QStringLiteral("sejf") : QStringLiteral("nowe"),
                                       safeOnly));
}

// A creation killed anywhere leaves either a whole identity or a folder
// that is no identity, which the wizard creates again (it skips creation
// only where a descriptor is).
TEST(KilledCreation, LeavesAWholeIdentityOrNone)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    SetProgramFolder(programDir());
    ScopedUserInterface<zv::ui::ScriptedUserInterface> script;
    int at = 1;
    for (;; ++at) {
        const QString folder = tmp.filePath(QStringLiteral("Jan%1/").arg(at));
        const KilledRun run = runKilledChild("CreatesIdentity", folder, at);
        SCOPED_TRACE(run.point.toStdString());
        if (!run.killed) {
            EXPECT_EQ(openIdentityAndClose(folder).toStdString(), "");
            break;
        }
        if (QFileInfo::exists(folder + QStringLiteral("zarvo_db.dat"))) {
            EXPECT_EQ(openIdentityAndClose(folder).toStdString(), "");
        } else {
            EXPECT_FALSE(IsFolderLayout(folder, 3));
            TDocDM again;
            again.Settings->UserName = QStringLiteral("Jan Kowalski");
            ASSERT_TRUE(again.CreateDatabase(folder));
            EXPECT_EQ(openIdentityAndClose(folder).toStdString(), "");
        }
        ASSERT_LT(at, 50) << "the creation never ended";
    }
    EXPECT_GT(at, 3) << "too few write points to stop at";
}

struct PasswordCase
{
    const char *name;
    bool safeOnly;
    const char *password;
};

class KilledPasswordChange : public IdentityTest, public ::testing::WithParamInterface<PasswordCase>
{
};

// Killed at any file's write, the change leaves the identity opening with
// exactly one of the two passwords, and that opening brings every file and
// the descriptor to it.
TEST_P(KilledPasswordChange, LeavesOnePasswordThatOpensEveryFile)
{
    const PasswordCase c = GetParam();
    const QString oldPassword = QStringLiteral("stare");
    const QString newPassword = QString::fromUtf8(c.password);
    // Each run gets a copy of one identity (its files keep their salts, so
    // their keys are derived once).
    const QString original = tmp.filePath(QStringLiteral("Original"));
    folder = original;
    makeIdentity(folder, oldPassword);
    exec(QStringLiteral("INSERT INTO accounts (account_name) VALUES ('Poczta')"), oldPassword);
    exec(QStringLiteral("INSERT INTO safe (title) VALUES ('Bank')"), oldPassword);
    int at = 1;
    for (;; ++at) {
        folder = tmp.filePath(QStringLiteral("Jan%1").arg(at));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Attachments")));
        for (const QString &name : QDir(original).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(QDir(original).filePath(name), QDir(folder).filePath(name)));
        const KilledRun run = runKilledChild("ChangesPassword", folder, at, c.safeOnly);
        SCOPED_TRACE(run.point.toStdString());

        // The first opening finds what the kill left.
        const bool opensOld = openIdentityAndClose(folder, oldPassword).isEmpty();
        const bool opensNew = openIdentityAndClose(folder, newPassword).isEmpty();
        const QString now = descriptorPassword(folder);
        ASSERT_TRUE(now == oldPassword || now == newPassword) << now.toStdString();
        const bool changed = now == newPassword;
        // Tables left without a password ask for none at the opening.
        EXPECT_EQ(opensNew, changed);
        EXPECT_EQ(opensOld, !changed || c.safeOnly);
        if (!run.killed) {
            EXPECT_TRUE(changed);
        }
        const QString other = changed ? oldPassword : newPassword;
        const QString othersKey = changed && c.safeOnly ? QString() : now;
        EXPECT_TRUE(keyedWith(folder, QStringLiteral("safe"), now));
        for (const char *t : {"accounts", "mail_messages", "spam_log"})
            EXPECT_TRUE(keyedWith(folder, QLatin1String(t), othersKey)) << t;
        EXPECT_FALSE(opensWith(folder, QStringLiteral("safe"), other));
        EXPECT_EQ(value(QStringLiteral("SELECT title FROM safe"), now).toString(), QStringLiteral("Bank"));
        EXPECT_EQ(value(QStringLiteral("SELECT account_name FROM accounts"), now).toString(),
                  QStringLiteral("Poczta"));
        if (!run.killed)
            break;
        ASSERT_LT(at, 50) << "the change never ended";
    }
    EXPECT_GT(at, 2) << "too few write points to stop at";
}

INSTANTIATE_TEST_SUITE_P(Choices, KilledPasswordChange,
                         ::testing::Values(PasswordCase{"WholeIdentity", false, "nowe"},
                                           PasswordCase{"SafeOnly", true, "sejf"}),
                         [](const ::testing::TestParamInfo<PasswordCase> &p) {
                             return std::string(p.param.name);
                         });
