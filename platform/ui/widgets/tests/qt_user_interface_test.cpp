/*
 * Checks the message boxes of QtUserInterface: the answer they return, calls made from another
 * thread, and their width. ask() and showMessage() return only after the box is closed, so each
 * test first arms pressWhenShown(), whose timer fires while the box is open and clicks a button on
 * it.
 */
#include "platform/ui/widgets/qt_user_interface.h"
#include "platform/ui/widgets/window_title_fit.h"
#include "testsupport/qt_wait.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zv::ui;

namespace {

// Presses `button` on the next message box that opens.
void pressWhenShown(QMessageBox::StandardButton button, QString *seenText = nullptr,
                    QString *seenTitle = nullptr, int *seenWidth = nullptr)
{
    // Polls every 10 ms until a visible box is found. The box must contain the button asked for,
    // and the output pointers must stay valid until then, because the lambda copies only the
    // pointers.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                if (seenText)
                    *seenText = box->text();
                if (seenTitle)
                    *seenTitle = box->windowTitle();
                if (seenWidth)
                    *seenWidth = box->width();
                box->button(button)->click();
                // The timer is deleted later because this code runs inside its own signal.
                timer->deleteLater();
                return;
            }
    });
    timer->start(10);
}

} // namespace

TEST(QtUserInterface, QuestionReturnsThePressedButton)
{
    QtUserInterface ui;
    QString text, title;
    pressWhenShown(QMessageBox::No, &text, &title);
    // Yes is the last argument but No is pressed, so the result has to come from the click.
    EXPECT_EQ(ui.ask(QStringLiteral("Czy usunąć?"), applicationTitle(), Icon::Question,
                     Buttons(Button::Yes) | Button::No, Button::Yes),
              Button::No);
    EXPECT_EQ(text, QStringLiteral("Czy usunąć?"));
    EXPECT_EQ(title, QStringLiteral("Zarvo Tessarium"));
}

TEST(QtUserInterface, CallsFromAWorkerThreadRunOnTheMainThread)
{
    QtUserInterface ui;
    pressWhenShown(QMessageBox::Ok);
    bool done = false;
    QThread *worker = QThread::create([&] {
        ui.showMessage(QStringLiteral("Z wątku"), applicationTitle(), Icon::Information);
        done = true;
    });
    worker->start();
    // The main thread must keep handling events here, since the press timer lives on it. Going
    // straight to wait() would block it while the worker waits for its box to close.
    ZV_TRY_VERIFY_WITH_TIMEOUT(done, 10000);
    worker->wait();
    delete worker;
}

// A short message keeps its box as wide as the title bar needs.
TEST(QtUserInterface, AMessageBoxIsAsWideAsItsTitle)
{
    QtUserInterface ui;
    QString title;
    int width = 0;
    // This box is never shown; it only carries the same title, so that TitleBarWidth() can give
    // the width to compare with.
    QMessageBox probe;
    probe.setWindowTitle(applicationTitle());
    pressWhenShown(QMessageBox::Ok, nullptr, &title, &width);
    ui.showMessage(QStringLiteral("Zaimportowano : 1,\npominięto : 0."), applicationTitle(),
                   Icon::Information);
    EXPECT_EQ(title, QStringLiteral("Zarvo Tessarium"));
    EXPECT_GE(width, TitleBarWidth(probe));
}
