#include "platform/ui/widgets/window_placement.h"
#include "testsupport/qt_wait.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// A window Qt centres over an owner near the screen's corner (the composer
// over the main window) opens whole on the screen, frame included; one
// larger than the screen shrinks to it.
TEST(WindowPlacement, WindowsOpenInsideTheAvailableScreen)
{
    zv::ui::KeepWindowsOnScreen(*qApp);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow owner;
    owner.resize(area.width() / 2, area.height() / 2);
    owner.move(area.right() - owner.width() / 2, area.bottom() - owner.height() / 2);
    owner.show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(&owner));

    for (const QSize size : {QSize(area.width() * 2 / 3, area.height() * 2 / 3),
                             QSize(area.width() + 200, area.height() + 100)}) {
        SCOPED_TRACE(size.width());
        QMainWindow window(&owner, Qt::Window);
        window.resize(size);
        window.show();
        ASSERT_TRUE(zv::test::waitForWindowExposed(&window));
        const QRect shown = window.windowHandle()->geometry();
        const QRect framed = shown.marginsAdded(window.windowHandle()->frameMargins());
        EXPECT_TRUE(area.contains(framed))
            << framed.x() << "," << framed.y() << " " << framed.width() << "x" << framed.height();
    }
}

// A window sized while hidden after its platform window was made (an owned
// dialog that Qt sizes as it shows) keeps that size: its platform window
// holds the first size (100x30) until it maps, and the least size the
// layout allows made the address editor's fields 35 px wide.
TEST(WindowPlacement, AWindowSizedWhileHiddenKeepsItsSize)
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    for (int i = 0; i < 4; ++i)
        layout->addWidget(new QLineEdit(QStringLiteral("Wiśniewski, Tomasz"), &dialog));
    layout->activate();
    dialog.resize(dialog.sizeHint() + QSize(100, 20));
    const QSize sized = dialog.size();
    // As an owned dialog's platform window is at its Show event on X11.
    dialog.winId();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    dialog.windowHandle()->setGeometry(QRect(area.right() - 50, area.top(), 100, 30));
    ASSERT_EQ(dialog.size(), sized);
    ASSERT_GT(sized.width(), dialog.minimumSizeHint().width());
    zv::ui::FitIntoScreen(dialog);
    EXPECT_EQ(dialog.size(), sized);
}

// A window shown maximized stays maximized (the window manager maximizes it
// as it maps), and the place it is restored to lies on the screen with its
// frame, even when the program gave it one larger than the screen at its
// corner.
TEST(WindowPlacement, AMaximizedWindowKeepsItsStateAndARestorablePlaceOnTheScreen)
{
    zv::ui::KeepWindowsOnScreen(*qApp);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow window;
    window.setGeometry(area.left(), area.top(), area.width() + 100, area.height() - 100);
    window.setWindowState(Qt::WindowMaximized);
    window.show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(&window));
    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(window.windowHandle()->windowStates() & Qt::WindowMaximized);
    const QMargins frame = window.windowHandle()->frameMargins();
    const QRect normal =
        window.normalGeometry().marginsAdded(frame.isNull() ? zv::ui::kFrameEstimate : frame);
    EXPECT_TRUE(area.contains(normal))
        << normal.x() << "," << normal.y() << " " << normal.width() << "x" << normal.height();
}

} // namespace
