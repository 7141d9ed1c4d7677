// Hot keys and auto-type on a real X server (run by run_x11_tests.sh): the
// safe types into a window of another process through XTest.
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "foundation/stored_password_cipher.h"
#include "platform/db/table.h"
#include "platform/os/x11_desktop_input.h"
#include "platform/ui/scripted_user_interface.h"
#include "safe/ui/safe_form.h"
#include "testsupport/qstring_printer.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

using zv::ui::ScriptedUserInterface;

// A login window of another process.
class TargetWindow
{
public:
    // Starts the helper from the folder of the test binary and returns at once. Only Wait() tells
    // whether its window ever came up.
    explicit TargetWindow(const QString &title)
    {
        FProcess.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/safe_x11_type_target"));
        FProcess.setArguments({title});
        FProcess.start();
    }
    // A test that fails before Enter is pressed leaves the helper in its event loop, so it is
    // killed. The wait lets it end before QProcess is destroyed.
    ~TargetWindow()
    {
        FProcess.kill();
        FProcess.waitForFinished();
    }
    // Its window id once it has shown.
    zv::os::WindowId Wait()
    {
        // Reads in slices of 100 ms and gathers them, since the line may arrive in parts. The
        // helper prints it only once its user box has the focus, so a nonzero id also means that
        // it can take keys.
        QDeadlineTimer deadline(zv::test::patience(10000));
        while (!FOutput.contains("\n") && !deadline.hasExpired()) {
            FProcess.waitForReadyRead(100);
            FOutput += FProcess.readAllStandardOutput();
        }
        const QByteArray line = FOutput.left(FOutput.indexOf('\n'));
        // "window=" is seven characters long: "window=42" gives 42. A line that starts otherwise
        // gives 0, which the tests treat as a failure.
        return line.startsWith("window=") ? line.mid(7).toULongLong() : 0;
    }
    // Everything it printed after its window id, once it ended.
    QString Typed()
    {
        // The helper ends only when Enter reaches one of its boxes, so the typed text must include
        // one. "window=42\nuser=a\npassword=b\n" comes back without its first line.
        FProcess.waitForFinished(zv::test::patience(10000));
        FOutput += FProcess.readAllStandardOutput();
        return QString::fromUtf8(FOutput.mid(FOutput.indexOf('\n') + 1));
    }

private:
    QProcess FProcess;
    QByteArray FOutput;
};

// The desktop, with the window manager told to raise another window right
// after the safe raised its target: the focus moves away before typing.
class FocusThief : public zv::os::DesktopInput
{
public:
    // Keeps a reference to the real input, which must therefore outlive this object.
    FocusThief(zv::os::DesktopInput &real, zv::os::WindowId thief) : FReal(real), FThief(thief) {}
    zv::os::WindowId foregroundWindow() const override { return FReal.foregroundWindow(); }
    bool activateWindow(zv::os::WindowId window) override
    {
        // Both raises are real, in this order, so the thief ends up in front. The caller gets the
        // result of the second one and can notice the change only by asking for the foreground
        // window.
        FReal.activateWindow(window);
        return FReal.activateWindow(FThief);
    }
    // Passed on rather than swallowed: text typed by mistake would really land in the window in
    // front and show up there.
    bool typeText(const QString &text) override { return FReal.typeText(text); }

private:
    zv::os::DesktopInput &FReal;
    zv::os::WindowId FThief;
};

// Each test gets a fresh desktop input and a scripted user interface. Tests that open the safe
// also install an input for it, either `input` itself or a wrapper that refers to it.
class SafeX11 : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));
        input = zv::os::createX11DesktopInput();
        ASSERT_TRUE(input);
        SetProgramFolder(zv::test::programDir());
        auto ui = std::make_unique<ScriptedUserInterface>();
        // The raw pointer is taken before ownership moves into setUserInterface(), so that the
        // tests can still read the recorded messages.
        script = ui.get();
        previousUi = zv::ui::setUserInterface(std::move(ui));
    }
    void TearDown() override
    {
        // The form is built on *dm and has to go before it. The installed input is dropped here
        // too, while `input`, which FocusThief may refer to, still exists.
        form.reset();
        dm.reset();
        zv::os::installDesktopInput(nullptr);
        zv::ui::setUserInterface(std::move(previousUi));
    }
    // Builds a database with one entry in the temporary folder and a form over it. Its assertions
    // only leave this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void openSafe(const QString &userId = QStringLiteral("jan.kowalski"))
    {
        const QString folder = dir.path() + QStringLiteral("/Jan/");
        dm = std::make_unique<TDocDM>();
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
        dm->SafeSection.Open();
        dm->Safe.Insert();
        dm->Safe.FieldByName(QStringLiteral("title")).SetAsString(QStringLiteral("Bank Online"));
        dm->Safe.FieldByName(QStringLiteral("id")).SetAsString(userId);
        // The field takes the encrypted text, while the tests expect the plain kPassword in the
        // other window, so they cover the way back as well.
        dm->Safe.FieldByName(QStringLiteral("password")).SetAsString(EncryptStoredText(kPassword));
        dm->Safe.Post();
        form = std::make_unique<TSafeForm>(*dm);
        form->ActivateDelayMs = 500;
        form->StepDelayMs = 100;
    }
    // An id of 0 fails at once instead of after the whole timeout. It asks through `input`, so it
    // must be called before `input` is moved away.
    void waitFront(zv::os::WindowId window)
    {
        ASSERT_NE(window, 0u);
        ZV_TRY_COMPARE_WITH_TIMEOUT(input->foregroundWindow(), window, 10000);
    }

    const QString kPassword = QStringLiteral("Tajne-1!Zx");
    std::unique_ptr<zv::os::DesktopInput> input;
    QTemporaryDir dir;
    ScriptedUserInterface *script = nullptr;
    std::unique_ptr<zv::ui::UserInterface> previousUi;
    std::unique_ptr<TDocDM> dm;
    std::unique_ptr<TSafeForm> form;
};

TEST_F(SafeX11, GrabOfATakenCombinationFailsAndAFreeOneFires)
{
    // A second input plays the other program that already holds the combination.
    auto other = zv::os::createX11DesktopInput();
    ASSERT_TRUE(other);
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    ASSERT_TRUE(other->grabHotKey(7, Qt::Key_K, ctrlShift));
    EXPECT_FALSE(input->grabHotKey(1, Qt::Key_K, ctrlShift));

    QList<int> pressed;
    // Collects the id of each hot key that fires. The list must end up as exactly {2}: the refused
    // grab with id 1 adds nothing.
    input->setHotKeyHandler([&](int id) { pressed << id; });
    // X matches the modifiers of a key grab exactly and Caps Lock is one of them, so a grab of
    // Ctrl+Shift+J alone would miss the press below. The second Caps_Lock switches it off again.
    ASSERT_TRUE(input->grabHotKey(2, Qt::Key_J, ctrlShift));
    // Caps Lock on must not disable the hot key.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("key"), QStringLiteral("Caps_Lock"),
                                 QStringLiteral("ctrl+shift+j"), QStringLiteral("Caps_Lock")}),
              0);
    ZV_TRY_COMPARE_WITH_TIMEOUT(pressed, QList<int>{2}, 10000);

    // Released, the combination is free for another program.
    input->ungrabHotKey(2);
    EXPECT_TRUE(other->grabHotKey(8, Qt::Key_J, ctrlShift));
}

TEST_F(SafeX11, TypesUserIdAndPasswordIntoAnotherProgramsWindow)
{
    TargetWindow target(QStringLiteral("Bank Online - Mozilla Firefox"));
    const zv::os::WindowId window = target.Wait();
    waitFront(window);
    EXPECT_EQ(input->windowCaption(window), QStringLiteral("Bank Online - Mozilla Firefox"));
    // The move empties `input`, so a plain pointer is kept for the questions below. It stays valid
    // until TearDown() removes the installed input.
    zv::os::DesktopInput *x11 = input.get();
    zv::os::installDesktopInput(std::move(input));
    ASSERT_NO_FATAL_FAILURE(openSafe());
    form->AutoType(x11->windowCaption(x11->foregroundWindow()), x11->foregroundWindow(), x11->focusWindow(),
                   false, true, true);
    // Both boxes filled and the helper ended means that the Tab between them and the final Enter
    // arrived too.
    EXPECT_EQ(target.Typed(), QStringLiteral("user=jan.kowalski\npassword=%1\n").arg(kPassword));
    // The title matched the entry exactly: no question.
    for (const auto &r : script->records())
        EXPECT_NE(r.kind, ScriptedUserInterface::Kind::Question) << r.text.toStdString();
}

TEST_F(SafeX11, RefusesToTypeWhenTheFocusMovedAway)
{
    TargetWindow target(QStringLiteral("Bank Online"));
    const zv::os::WindowId targetWindow = target.Wait();
    TargetWindow other(QStringLiteral("Notatnik"));
    const zv::os::WindowId otherWindow = other.Wait();
    // The window started last has to be in front before the safe is told to type into the first
    // one.
    waitFront(otherWindow);
    zv::os::DesktopInput &x11 = *input;
    // `input` is not moved here: the wrapper refers to it, and the test types through it directly
    // afterwards.
    zv::os::installDesktopInput(std::make_unique<FocusThief>(x11, otherWindow));
    ASSERT_NO_FATAL_FAILURE(openSafe());
    form->AutoType(QStringLiteral("Bank Online"), targetWindow, 0, false, true, true);
    EXPECT_EQ(script->messages(),
              QStringList{QStringLiteral("Okno, do którego miały zostać wpisane dane, nie "
                                         "jest już aktywne. Nic nie zostało wpisane.")});
    // Nothing reached either window.
    x11.typeText(QStringLiteral("\t\n"));
    // The Tab and Enter sent just above make the helper print its boxes and end. Any text typed
    // before them would show up here.
    EXPECT_EQ(other.Typed(), QStringLiteral("user=\npassword=\n"));
}

// Letters the keyboard map lacks are typed on spare keys: each one as itself,
// however long the other program takes to read the changed map.
TEST_F(SafeX11, TypesLettersOffTheKeyboardMapRight)
{
    zv::os::DesktopInput *x11 = input.get();
    zv::os::installDesktopInput(std::move(input));
    ASSERT_NO_FATAL_FAILURE(openSafe(QStringLiteral("jan.żółkiewski")));
    // Each round starts a new helper, so the letters are typed again after the keyboard map was
    // already changed by the round before.
    for (int round = 0; round < 3; ++round) {
        TargetWindow target(QStringLiteral("Bank Online"));
        const zv::os::WindowId window = target.Wait();
        ASSERT_NE(window, 0u);
        // waitFront() cannot be used here, as `input` has been moved away.
        ZV_TRY_COMPARE(x11->foregroundWindow(), window);
        form->AutoType(QStringLiteral("Bank Online"), window, 0, false, true, true);
        EXPECT_EQ(target.Typed(), QStringLiteral("user=jan.żółkiewski\npassword=%1\n").arg(kPassword))
            << "round " << round << ", messages: " << script->messages().join(u'|').toStdString();
    }
}

// A window of an older client (a plain xterm) names itself only in a
// compound-text WM_NAME; a UTF-8 _NET_WM_NAME, where there is one, comes first.
TEST_F(SafeX11, CaptionsOfCompoundTextTitlesAreRead)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    // A failed assertion leaves the test early, and the connection is closed then as well.
    const auto disconnect = qScopeGuard([c] { xcb_disconnect(c); });
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto atom = [c](const char *name) {
        // The 0 asks the server to create the atom if it does not exist yet. The reply is
        // allocated by xcb and freed by the caller.
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    // The window is never mapped: reading a caption needs its properties only.
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // In compound text ESC - B selects ISO 8859-2 for the bytes above 0x7f and ESC - A selects ISO
    // 8859-1. The title switches between them in mid-word: BF is ż in the first, F3 is ó in the
    // second, B3 E6 are łć in the first again.
    const QByteArray title = QByteArrayLiteral("Bank Za\x1b-B\xbf\x1b-A\xf3\x1b-B\xb3\xe6 - xterm");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, atom("COMPOUND_TEXT"), 8,
                        uint32_t(title.size()), title.constData());
    // xcb only buffers requests, so without the flush the server might not see them while the test
    // waits. The caption is then polled, as it is asked for outside this connection.
    xcb_flush(c);
    ZV_TRY_COMPARE_WITH_TIMEOUT(input->windowCaption(window), QStringLiteral("Bank Zażółć - xterm"), 5000);

    const QByteArray utf8 = QStringLiteral("Bank – nowy").toUtf8();
    // WM_NAME keeps its old value, so the new caption can only come from this property.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        uint32_t(utf8.size()), utf8.constData());
    xcb_flush(c);
    ZV_TRY_COMPARE_WITH_TIMEOUT(input->windowCaption(window), QStringLiteral("Bank – nowy"), 5000);
    xcb_destroy_window(c, window);
    xcb_flush(c);
}

} // namespace
