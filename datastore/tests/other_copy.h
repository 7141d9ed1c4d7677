#pragma once

// Another copy of the program on the same identity (another login on a
// shared home), played by a second process of the test program: it holds the
// identity's folder as the program does. A test program that uses it runs
// the copy's side in its own test:
//   TEST(OtherCopyChild, HoldsTheFolder) { zv::test::HoldFolderAsOtherCopy(); }

#include "datastore/identity_alone.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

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

// The test's side: starts the other copy on `folder`.
class OtherCopy
{
public:
    static constexpr int kWaitMs = 60000;

    OtherCopy(const QString &folder, bool alone)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZV_OTHER_COPY_FOLDER"), folder);
        env.insert(QStringLiteral("ZV_OTHER_COPY_ALONE"), alone ? QStringLiteral("1") : QStringLiteral("0"));
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=OtherCopyChild.HoldsTheFolder")});
    }
    ~OtherCopy()
    {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(kWaitMs))
            FProcess.kill();
        FProcess.waitForFinished();
    }
    // The next line that starts with "ZV-" (empty when the copy ended).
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
    void Release()
    {
        FProcess.write("release\n");
        FProcess.waitForBytesWritten(kWaitMs);
    }

private:
    QProcess FProcess;
    QByteArray FOut;
};

} // namespace zv::test
