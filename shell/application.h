#pragma once

#include <QApplication>

// The program's application object: an error thrown by a handler that runs
// from the event loop (a button, a menu, a timer) is shown to the user and
// the program goes on, instead of ending it with whatever was not saved.
class TZvApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};

// Shows and logs the exception being handled; called inside a catch block.
void ReportUnhandledException();
