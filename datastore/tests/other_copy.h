#pragma once

// Another copy of the program on the same identity (another login on a
// shared home), played by a second process of the test program: it holds the
// identity's folder as the program does. A test program that uses it runs
// the copy's side in its own test:
//   TEST(OtherCopyChild, HoldsTheFolder) { zv::test::HoldFolderAsOtherCopy(); }

#include "datastore/identity_alone.h"

#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace zv::test {

// The copy's side: holds the folder shared, as a copy with the identity open
// does, or alone, as one that compacts or changes the password does, and
// says "ZV-READY"; "release" on stdin lets go ("ZV-RELEASED"); it ends when
// stdin closes. Does nothing outside such a process.
inline void HoldFolderAsOtherCopy()
{
    const QString folder = qEnvironmentVariable("ZV_OTHER_COPY_FOLDER");
    if (folder.isEmpty())
        return;
    const auto say = [](const char *line) {
        std::printf("\n%s\n", line);
        std::fflush(stdout);
    };
    std::optional<TIdentityAlone> alone;
    try {
        if (qEnvironmentVariable("ZV_OTHER_COPY_ALONE") == QLatin1String("1"))
            alone.emplace(folder);
        else
            HoldIdentityShared(folder);
    } catch (const EIdentityInUse &) {
        say("ZV-REFUSED");
        return;
    }
    say("ZV-READY");
    std::string line;
    while (std::getline(std::cin, line) && line != "release") {
    }
    if (alone)
        alone.reset();
    else
        ReleaseIdentityShared(folder);
    say("ZV-RELEASED");
    while (std::getline(std::cin, line)) {
    }
}

// A second process of this test program that runs one of its tests and
// speaks over its standard input and output.
class TestChild
{
public:
    static constexpr int kWaitMs = 60000;

    TestChild(const QString &test, const QList<std::pair<QString, QString>> &variables)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : variables)
            env.insert(name, value);
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    }
    ~TestChild()
    {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(kWaitMs))
            FProcess.kill();
        FProcess.waitForFinished();
    }
    TestChild(const TestChild &) = delete;
    TestChild &operator=(const TestChild &) = delete;

    // The next line that starts with "ZV-" (empty when the child ended).
    QByteArray Report()
    {
        for (;;) {
            const qsizetype end = FOut.indexOf('\n');
            if (end >= 0) {
                const QByteArray line = FOut.left(end).trimmed();
                FOut.remove(0, end + 1);
                if (line.startsWith("ZV-"))
                    return line;
                continue;
            }
            if (!FProcess.waitForReadyRead(kWaitMs))
                return {};
            FOut += FProcess.readAllStandardOutput();
        }
    }
    void Send(const QByteArray &line)
    {
        FProcess.write(line + '\n');
        FProcess.waitForBytesWritten(kWaitMs);
    }
    // Closes the child's input; true when it then ended well.
    bool Finish()
    {
        FProcess.closeWriteChannel();
        return FProcess.waitForFinished(kWaitMs) && FProcess.exitStatus() == QProcess::NormalExit &&
               FProcess.exitCode() == 0;
    }

private:
    QProcess FProcess;
    QByteArray FOut;
};

// The test's side: starts the other copy on `folder`.
class OtherCopy : public TestChild
{
public:
    OtherCopy(const QString &folder, bool alone)
        : TestChild(
              QStringLiteral("OtherCopyChild.HoldsTheFolder"),
              {{QStringLiteral("ZV_OTHER_COPY_FOLDER"), folder},
               {QStringLiteral("ZV_OTHER_COPY_ALONE"), alone ? QStringLiteral("1") : QStringLiteral("0")}})
    {}
    void Release() { Send("release"); }
};

} // namespace zv::test
