/*
 * Checks how a dialer turns a phone number into a link opened by the desktop or into the command
 * line of a program. The link tests replace two callbacks of the dialer, one that looks up a
 * handler and one that opens the link, and record what passes through them. The program test runs
 * a real shell script and reads back the arguments it received. Failures are expected as
 * exceptions with an exact text.
 */
#include "platform/ui/widgets/tapi_dialer.h"
#include "testsupport/qt_wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::Property;
using ::testing::Throws;

namespace {

// Matches a callable that throws ETapiDialError with exactly this text, so Dial() has to be
// wrapped in a lambda.
auto dialError(const QString &text) { return Throws<ETapiDialError>(Property(&ETapiDialError::text, text)); }

// A dialer whose desktop knows the handlers given and records what it opens.
struct FakeDesktop
{
    // The callbacks capture this object, so the dialer must not dial once the fake is gone.
    explicit FakeDesktop(TTapiDialer &dialer, QStringList handled)
    {
        // An empty string tells the dialer that nothing handles the link type.
        dialer.Dialing.HandlerFor = [this, handled](const QString &mime) {
            ++lookups;
            return handled.contains(mime) ? QStringLiteral("org.example.Phone.desktop") : QString();
        };
        dialer.Dialing.OpenUrl = [this](const QString &url) { opened << url; };
    }
    int lookups = 0;
    QStringList opened;
};

} // namespace

TEST(TapiDialer, ABlankNumberIsRefusedBeforeAnythingIsAsked)
{
    TTapiDialer dialer;
    FakeDesktop desktop(dialer, {QStringLiteral("x-scheme-handler/tel")});
    EXPECT_THAT([&] { dialer.Dial(); }, dialError(QStringLiteral("The phone number is blank.")));
    // Zero lookups show that the number is checked before the desktop is asked.
    EXPECT_EQ(desktop.lookups, 0);
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST(TapiDialer, TheLinkHandlerGetsTheNumberEncodedTelFirstThenCallto)
{
    struct Case
    {
        QStringList handled;
        QString opened;
    };
    // With both handlers present tel wins; callto is used when it is the only one. Spaces become
    // %20, ? becomes %3F and # becomes %23, while + and ; stay as they are.
    const Case cases[] = {
        {{QStringLiteral("x-scheme-handler/tel"), QStringLiteral("x-scheme-handler/callto")},
         QStringLiteral("tel:+48%2012%20345;x%3Fy%23")},
        {{QStringLiteral("x-scheme-handler/callto")}, QStringLiteral("callto:+48%2012%20345;x%3Fy%23")},
    };
    for (const Case &c : cases) {
        TTapiDialer dialer;
        FakeDesktop desktop(dialer, c.handled);
        dialer.PhoneNumber = QStringLiteral("+48 12 345;x?y#");
        dialer.Dial();
        EXPECT_EQ(desktop.opened, QStringList{c.opened});
    }
}

TEST(TapiDialer, WithNothingToPlaceCallsTheDialFails)
{
    TTapiDialer dialer;
    FakeDesktop desktop(dialer, {});
    dialer.PhoneNumber = QStringLiteral("123");
    EXPECT_THAT([&] { dialer.Dial(); },
                dialError(QStringLiteral("Nie można załadować biblioteki obsługi telefonu.")));

    dialer.DialProgram = QStringLiteral("/nonexistent/dialer");
    EXPECT_THAT([&] { dialer.Dial(); },
                dialError(QStringLiteral("Nie można załadować biblioteki obsługi telefonu.")));
}

TEST(TapiDialer, TheDialProgramGetsEachArgumentWholeWithoutAShell)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    const QString script = dir.filePath(QStringLiteral("dial.sh"));
    {
        // The inner block closes the file before the script is run; Linux refuses to execute a
        // file that is still open for writing.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes to a temporary name and then renames it, so once the output file
        // exists it is complete.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" " +
                QFile::encodeName(out) + "\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    TTapiDialer dialer;
    dialer.PhoneNumber = QStringLiteral("+48 12; touch pwned $(id)");
    dialer.PartyToCall = QStringLiteral("Zażółć Gęślą");
    dialer.DialProgram = script;
    // A placeholder is replaced inside a longer argument as well as alone, in capitals or small
    // letters; -x has none and passes unchanged.
    dialer.DialArguments = {QStringLiteral("--call=%PHONE"), QStringLiteral("%name"), QStringLiteral("-x")};
    const QStringList expected = {QStringLiteral("--call=+48 12; touch pwned $(id)"),
                                  QStringLiteral("Zażółć Gęślą"), QStringLiteral("-x")};
    EXPECT_EQ(dialer.DialCommand().Arguments, expected);

    dialer.Dial();
    // The script runs in a process of its own, so its output is polled for, up to 10 seconds.
    ZV_TRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));

    // Without an argument list the number itself becomes the only argument.
    dialer.DialArguments.clear();
    EXPECT_EQ(dialer.DialCommand().Arguments, QStringList{dialer.PhoneNumber});
}
