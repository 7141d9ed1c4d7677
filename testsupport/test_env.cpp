/*
 * Gives a test process a home folder of its own and finds the folders and tools it needs.
 * prepareTestEnvironment() creates the temporary folder held by home() and points HOME and the XDG
 * variables into it, so child processes inherit them too. The folder lasts until the static
 * pointer is destroyed at normal exit, which removes it.
 */
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace zv::test {
namespace {

std::unique_ptr<QTemporaryDir> &home()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// A value set by whoever starts the test wins, for example another QT_QPA_PLATFORM to see the
// windows.
void setIfUnset(const char *name, const char *value)
{
    if (!std::getenv(name))
        ::setenv(name, value, 1);
}

// An empty variable counts as unset.
QString fromEnv(const char *name, const char *fallback)
{
    const char *v = std::getenv(name);
    return QString::fromLocal8Bit(v && *v ? v : fallback);
}

} // namespace

void prepareTestEnvironment()
{
    setIfUnset("QT_QPA_PLATFORM", "offscreen");
    setIfUnset("TZ", "Europe/Warsaw");
    setIfUnset("QTWEBENGINE_DISABLE_SANDBOX", "1");
    setIfUnset("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    ::tzset();

    home() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zv-test-home-XXXXXX"));
    const QByteArray root = QFile::encodeName(home()->path());
    QDir(home()->path()).mkpath(QStringLiteral(".config"));
    QDir(home()->path()).mkpath(QStringLiteral(".local/share"));
    QDir(home()->path()).mkpath(QStringLiteral(".cache"));
    QDir(home()->path()).mkpath(QStringLiteral("run"));
    // The XDG rules ask for a runtime folder that only its owner can access.
    QFile::setPermissions(home()->path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ::setenv("HOME", root.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/run").constData(), 1);
}

QString sourceDir() { return fromEnv("ZV_SOURCE_DIR", ZV_SOURCE_DIR_DEFAULT); }
QString binaryDir() { return fromEnv("ZV_BINARY_DIR", ZV_BINARY_DIR_DEFAULT); }
QString programDir() { return fromEnv("ZV_PROGRAM_DIR", ZV_PROGRAM_DIR_DEFAULT); }
// Before prepareTestEnvironment() has run this is the user's real home.
QString homeDir() { return home() ? home()->path() : QDir::homePath(); }

QString python3()
{
    // Looked up once per process; if /usr/bin has none, the bare name leaves the search to PATH.
    static const QString found = [] {
        const QString system =
            QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        return system.isEmpty() ? QStringLiteral("python3") : system;
    }();
    return found;
}

QList<std::pair<QString, QByteArray>> savedFuzzCases(const QString &folderInSourceTree)
{
    const QDir folder(sourceDir() + u'/' + folderInSourceTree);
    QList<std::pair<QString, QByteArray>> cases;
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile f(folder.filePath(name));
        // An unreadable file stays in the list with empty bytes. A missing folder gives an empty
        // list, so a caller that needs cases should check for that.
        cases.append({name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray()});
    }
    return cases;
}

} // namespace zv::test
