/*
 * Exercises the helpers for starting programs, system facts, time zone bias and keyboard input.
 * The time tests put a fixed clock in place of the program's own, and the keyboard test installs a
 * recording desktop service and reads back the order of its events. Both replacements are global
 * to the process, so each test undoes its own.
 */
#include "foundation/program_launch.h"

#include "platform/core/clock.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(ProgramLaunch, ExecuteAndWaitSplitsParametersWithoutAShell)
{
    QTemporaryDir dir;
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    int code = -1;
    // The quotes keep "x y" together as one argument. The semicolon would end a command in a
    // shell, so a file really named "z;" shows that no shell took part.
    const QString params = QStringLiteral("\"%1\" %2")
                               .arg(dir.filePath(QStringLiteral("x y")), dir.filePath(QStringLiteral("z;")));
    ASSERT_TRUE(ExecuteAndWait(touch, params, code, false, 10000));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("x y"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("z;"))));
    EXPECT_FALSE(ExecuteAndWait(QStringLiteral("/no/such/tool"), QString(), code, true, 1000));
}

TEST(ProgramLaunch, SystemFacts)
{
    QString version = QStringLiteral("x");
    // The text starts as "x", so an empty result proves that the call cleared it.
    EXPECT_TRUE(GetInternetExplorerVersion(version));
    EXPECT_TRUE(version.isEmpty());
    EXPECT_FALSE(IsWindowsXP());
    EXPECT_TRUE(IsWindowsVistaOrLater());
    EXPECT_FALSE(PrintStrings({}));
    EXPECT_EQ(AssociatedIconName(QStringLiteral("raport.pdf")), QStringLiteral("application-pdf"));
}

TEST(ProgramLaunch, TimeZoneBiasOfWarsaw)
{
    // Tests run with TZ=Europe/Warsaw: UTC = local + bias.
    const int bias = GetTimeZoneBias();
    EXPECT_TRUE(bias == -60 || bias == -120) << bias;
    const QDateTime local(QDate(2024, 1, 15), QTime(12, 0));
    const QDateTime utc = LocalTimeToUtc(local);
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
    // With a bias of -60 noon becomes 11:00, with -120 it becomes 10:00. The January date of the
    // time stamp plays no part in the choice.
    EXPECT_EQ(utc.time(), QTime(12, 0).addSecs(bias * 60));
}

TEST(ProgramLaunch, TimeZoneBiasIsTheOneInEffectByTheProgramsClock)
{
    zv::FixedClock clock(QDateTime(QDate(2024, 1, 15), QTime(12, 0)));
    zv::ScopedClock use(clock);
    EXPECT_EQ(GetTimeZoneBias(), -60);
    clock.set(QDateTime(QDate(2024, 7, 15), QTime(12, 0)));
    EXPECT_EQ(GetTimeZoneBias(), -120);
    // The bias of the clock's moment, for any time stamp.
    EXPECT_EQ(LocalTimeToUtc(QDateTime(QDate(2024, 1, 15), QTime(12, 0))).time(), QTime(10, 0));
}

// Writes down each key and clipboard call in order and reports success. The two modifier states
// are plain fields that the test sets.
class RecordingInput : public zv::os::DesktopInput
{
public:
    bool isCtrlDown() const override { return ctrl; }
    bool isAltDown() const override { return alt; }
    bool keyDown(int vk) override
    {
        events << QStringLiteral("down %1").arg(vk);
        return true;
    }
    bool keyUp(int vk) override
    {
        events << QStringLiteral("up %1").arg(vk);
        return true;
    }
    bool setClipboardText(const QString &text) override
    {
        events << QStringLiteral("clip ") + text;
        return true;
    }
    bool ctrl = false, alt = false;
    QStringList events;
};

TEST(ProgramLaunch, KeyboardAndPasteGoThroughTheDesktopService)
{
    EXPECT_FALSE(IsCtrlWithoutAlt()); // nothing installed: nothing held
    EXPECT_EQ(GetForegroundFocus(), zv::os::WindowId(0));
    auto owned = std::make_unique<RecordingInput>();
    // Ownership moves to the service on the next line, so this pointer is the test's way to reach
    // the object until the service is uninstalled.
    RecordingInput *input = owned.get();
    zv::os::installDesktopInput(std::move(owned));
    input->ctrl = true;
    EXPECT_TRUE(IsCtrlWithoutAlt());
    input->alt = true;
    EXPECT_FALSE(IsCtrlWithoutAlt());
    PasteIntoForegroundWindow(QStringLiteral("hasło"));
    // Key 17 goes down first and up last, so it is held while 86 is pressed. The last event
    // replaces the pasted text in the clipboard with an empty one.
    EXPECT_EQ(input->events,
              (QStringList{QStringLiteral("clip hasło"), QStringLiteral("down 17"), QStringLiteral("down 86"),
                           QStringLiteral("up 86"), QStringLiteral("up 17"), QStringLiteral("clip ")}));
    zv::os::installDesktopInput(nullptr);
}

} // namespace
