/*
 * Checks which system-wide hot keys the main window grabs, what it tells the user when a grab is
 * refused, and what a press hands on. The fixture installs a recording desktop, so a test sets the
 * switches in the form's settings, calls ActivateHotKeys and then compares the logged calls, the
 * scripted messages and HotKeyActive. The switches have to be set first, because a key whose
 * switch is off is not grabbed. The last test goes the other way: it calls the handler the form
 * left with the desktop, as a real press would.
 */
#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "platform/os/desktop_input.h"
#include "shell/main_form.h"
#include "shell/section_switcher.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/scripted_ui.h"

#include <QGuiApplication>

#include <gmock/gmock.h>

namespace {

using zv::ui::ScriptedUserInterface;

// The desktop as the hot keys see it: what was grabbed, what is taken by
// other programs, and the front window.
class FakeDesktop : public zv::os::DesktopInput
{
public:
    bool supported = true;
    QStringList calls;
    QList<std::pair<int, int>> taken;
    std::function<void(int)> handler;
    zv::os::WindowId front = 0x600001;
    QString caption = QStringLiteral("Bank - Mozilla Firefox");

    bool supportsGlobalInput() const override { return supported; }
    // The attempt is logged before the answer is worked out, so a refused grab still counts in
    // calls. The key and the modifiers are joined only for the readable text; a refusal needs both
    // numbers to equal an entry in taken.
    bool grabHotKey(int id, int key, int modifiers) override
    {
        calls << QStringLiteral("grab %1 %2").arg(id).arg(QKeySequence(key | modifiers).toString());
        return !taken.contains({key, modifiers});
    }
    void ungrabHotKey(int id) override { calls << QStringLiteral("ungrab %1").arg(id); }
    void setHotKeyHandler(std::function<void(int)> h) override { handler = std::move(h); }
    zv::os::WindowId foregroundWindow() const override { return front; }
    // One more than the front window, so 600001 gives 600002 and a mix-up of the two handles would
    // show in the result.
    zv::os::WindowId focusWindow() const override { return front + 1; }
    QString windowCaption(zv::os::WindowId window) const override
    {
        return window == front ? caption : QString();
    }
};

class MainFormHotKeys : public MainWindowOverIdentity
{
protected:
    void SetUp() override
    {
        MainWindowOverIdentity::SetUp();
        auto owned = std::make_unique<FakeDesktop>();
        // Only borrowed: ownership moves to installDesktopInput on the next line, so this pointer
        // is of use only while the fake stays installed.
        desktop = owned.get();
        zv::os::installDesktopInput(std::move(owned));
    }
    void TearDown() override
    {
        // The base cleans up while the fake is still installed, so whatever it asks of the desktop
        // still reaches the fake.
        MainWindowOverIdentity::TearDown();
        zv::os::installDesktopInput(nullptr);
    }
    void enableAll()
    {
        TZvSettings &s = form->Settings();
        s.AutoTypeGlobal = s.AutoTypeSelected = s.AutoTypeUser = s.AutoTypePassword = s.OpenSafe = true;
    }
    QStringList messages() const { return script->messages(); }

    zv::test::ScriptedUi script;
    FakeDesktop *desktop = nullptr;
};

TEST_F(MainFormHotKeys, OnlyEnabledKeysAreGrabbedAndAllAreReleased)
{
    form->ActivateHotKeys();
    EXPECT_TRUE(desktop->calls.isEmpty());

    form->Settings().AutoTypeGlobal = true;
    form->Settings().OpenSafe = true;
    form->ActivateHotKeys();
    // The ids are fixed per key and do not close up: with keys 1 to 3 off, the two grabs carry 0
    // and 4.
    EXPECT_EQ(desktop->calls,
              (QStringList{QStringLiteral("grab 0 Ctrl+Shift+A"), QStringLiteral("grab 4 Ctrl+Shift+S")}));
    EXPECT_TRUE(form->HotKeyActive(TZvMainForm::AutoTypeGlobalHK));
    EXPECT_FALSE(form->HotKeyActive(TZvMainForm::AutoTypeUserHK));

    desktop->calls.clear();
    form->DeactivateHotKeys();
    // Only what was grabbed is released, so no ungrab is expected for ids 1 to 3.
    EXPECT_EQ(desktop->calls, (QStringList{QStringLiteral("ungrab 0"), QStringLiteral("ungrab 4")}));
    EXPECT_FALSE(form->HotKeyActive(TZvMainForm::OpenSafeHK));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(MainFormHotKeys, ATakenCombinationIsNamedAndStaysInactive)
{
    enableAll();
    desktop->taken << std::pair{int(Qt::Key_H), int(Qt::ControlModifier | Qt::ShiftModifier)};
    form->ActivateHotKeys();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Wystąpił błąd podczas rejestracji systemowego skrótu "
                                                     "klawiszowego.\n\nSkrót Ctrl+Shift+H jest zajęty przez "
                                                     "inny program.")});
    EXPECT_FALSE(form->HotKeyActive(TZvMainForm::AutoTypePasswordHK));
    EXPECT_TRUE(form->HotKeyActive(TZvMainForm::OpenSafeHK));
    // A refusal does not end the round: all five keys are tried, though one of them is taken.
    EXPECT_EQ(desktop->calls.size(), 5);
}

// A second copy of the program finds every key taken by the first: one box
// names them all.
TEST_F(MainFormHotKeys, SeveralTakenCombinationsShareOneMessage)
{
    enableAll();
    const int shift = int(Qt::ControlModifier | Qt::ShiftModifier);
    desktop->taken << std::pair{int(Qt::Key_A), shift} << std::pair{int(Qt::Key_I), shift}
                   << std::pair{int(Qt::Key_S), shift};
    form->ActivateHotKeys();
    // The names follow the order of the grabs, with commas between them and "i" before the last,
    // and the sentence turns to the plural.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Wystąpił błąd podczas rejestracji systemowego skrótu "
                                                     "klawiszowego.\n\nSkróty Ctrl+Shift+A, Ctrl+Shift+I i "
                                                     "Ctrl+Shift+S są zajęte przez inny program.")});
    EXPECT_FALSE(form->HotKeyActive(TZvMainForm::AutoTypeGlobalHK));
    EXPECT_TRUE(form->HotKeyActive(TZvMainForm::AutoTypeSelectedHK));
    EXPECT_FALSE(form->HotKeyActive(TZvMainForm::OpenSafeHK));
    EXPECT_EQ(desktop->calls.size(), 5);
}

TEST_F(MainFormHotKeys, ADesktopWithoutGlobalKeysSaysSo)
{
    desktop->supported = false;
    form->Settings().AutoTypeUser = true;
    form->ActivateHotKeys();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_THAT(messages().first().toStdString(), testing::HasSubstr("Wayland"));
    // The lack of support is noticed before the first grab, so there is one message and not one
    // refusal per key.
    EXPECT_TRUE(desktop->calls.isEmpty());
}

TEST_F(MainFormHotKeys, APressHandsTheFrontWindowToTheSafe)
{
    InstallProgramSections(*form);
    openIdentity();
    QStringList handed;
    form->SectionHost().RegisterAutoType([&](const QString &title, quintptr window, quintptr focus,
                                             bool useSelected, bool typeUser, bool typePassword) {
        handed << QStringLiteral("%1 %2 %3 %4%5%6")
                      .arg(title)
                      .arg(window, 0, 16)
                      .arg(focus, 0, 16)
                      .arg(int(useSelected))
                      .arg(int(typeUser))
                      .arg(int(typePassword));
    });
    form->Settings().AutoTypePassword = true;
    form->ActivateHotKeys();
    ASSERT_TRUE(desktop->handler);
    // A press matters while another program is in front, so the test first makes sure that this
    // one is not active.
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    desktop->handler(TZvMainForm::AutoTypePasswordHK);
    EXPECT_EQ(form->Sections().Current(), sectSafe);
    // Caption, front window and focus window in hex, then the three flags: 001 means that only the
    // password is to be typed.
    EXPECT_EQ(handed, QStringList{QStringLiteral("Bank - Mozilla Firefox 600001 600002 001")});
}

} // namespace
