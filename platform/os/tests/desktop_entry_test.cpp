#include "platform/os/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Environment variables set for one test and put back after it.
class EnvironmentFor
{
public:
    void set(const char *name, const QByteArray &value)
    {
        saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    void unset(const char *name)
    {
        saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qunsetenv(name);
    }
    ~EnvironmentFor()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            it->wasSet ? qputenv(it->name, it->value) : qunsetenv(it->name);
    }

private:
    struct Saved
    {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved;
};

QString program(const QTemporaryDir &dir, const QString &name)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return f.fileName();
}

// The terminal emulator: the user's, the system's alternative, else the first
// usual one, each with the option after which its program follows.
TEST(TerminalCommand, TheUsersChoiceThenTheUsualEmulators)
{
    QTemporaryDir bin;
    EnvironmentFor env;
    env.set("PATH", bin.path().toUtf8());
    env.unset("TERMINAL");
    EXPECT_EQ(TerminalCommand(), QStringList());

    const QString xterm = program(bin, QStringLiteral("xterm"));
    EXPECT_EQ(TerminalCommand(), (QStringList{xterm, QStringLiteral("-e")}));
    const QString gnome = program(bin, QStringLiteral("gnome-terminal"));
    EXPECT_EQ(TerminalCommand(), (QStringList{gnome, QStringLiteral("--")}));
    const QString alternative = program(bin, QStringLiteral("x-terminal-emulator"));
    EXPECT_EQ(TerminalCommand(), (QStringList{alternative, QStringLiteral("-e")}));

    const QString kitty = program(bin, QStringLiteral("kitty"));
    env.set("TERMINAL", "kitty");
    EXPECT_EQ(TerminalCommand(), QStringList{kitty});
    QTemporaryDir elsewhere;
    const QString own = program(elsewhere, QStringLiteral("mój terminal"));
    env.set("TERMINAL", own.toUtf8());
    EXPECT_EQ(TerminalCommand(), (QStringList{own, QStringLiteral("-e")}));
    // A choice that is no program here falls back to what is there.
    env.set("TERMINAL", "no-such-terminal --flag");
    EXPECT_EQ(TerminalCommand(), (QStringList{alternative, QStringLiteral("-e")}));
}

} // namespace
