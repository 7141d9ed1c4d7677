// A login window of another program for the auto-type tests: a user box and
// a password box under the title given as the first argument. It prints its
// window id once it has the focus, and what the boxes hold when Enter is
// pressed, then ends.
#include <QApplication>
#include <QLineEdit>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QApplication::arguments().value(1));
    auto *layout = new QVBoxLayout(&window);
    auto *user = new QLineEdit(&window);
    auto *password = new QLineEdit(&window);
    layout->addWidget(user);
    layout->addWidget(password);
    QTextStream out(stdout);
    // Enter in either box ends it: a lost Tab shows in the text rather than
    // as a window that waits for ever.
    const auto report = [&] {
        out << "user=" << user->text() << "\npassword=" << password->text() << "\n";
        out.flush();
        app.quit();
    };
    QObject::connect(user, &QLineEdit::returnPressed, user, report);
    QObject::connect(password, &QLineEdit::returnPressed, password, report);
    window.resize(300, 100);
    window.show();
    user->setFocus();
    // The id once the window is active with the focus in the user box: keys
    // sent before it handled its focus could be lost.
    bool told = false;
    const auto tell = [&] {
        if (told || QApplication::activeWindow() != &window || QApplication::focusWidget() != user)
            return;
        told = true;
        out << "window=" << window.winId() << "\n";
        out.flush();
    };
    QObject::connect(&app, &QApplication::focusChanged, &window, tell);
    tell();
    return app.exec();
}
