#pragma once

#include <QString>

#include <exception>
#include <functional>

// What happens to an error that reached the event loop unexpectedly. With the
// "report errors" setting on, an engine error that means a damaged identity
// file offers the repair, and any other error (but the program's own
// messages) is written to a report file in the user's data folder that the
// user is offered to open; nothing is sent anywhere. With the setting off the
// ordinary message box shows the error.
class TZvErrorReports
{
public:
    // The "report errors" setting; unset counts as off.
    std::function<bool()> ReportErrors;
    // The main window's repair action.
    std::function<void()> RepairIdentity;
    // Closes the open identity, forced, before the program ends on an error.
    std::function<void()> CloseIdentity;
    // Opens the reports folder on the desktop.
    std::function<void(const QString &folder)> OpenFolder;

    // True when the error goes to the reporter (the setting is on and the
    // error is not one of the program's own messages).
    bool ExceptionNotify(const std::exception_ptr &error) const;
    // The reporter's work for an error ExceptionNotify took: the repair offer
    // for a damaged identity, else the report written and offered.
    void ExceptionAction(const std::exception_ptr &error);
    // The end of the program on an error nothing caught: the report written
    // and the identity closed.
    void Terminate(const std::exception_ptr &error);

    // "<user data>/Raporty błędów/", made when a report is written.
    static QString ReportsFolder();
    // Writes a report of the error; the file's path, empty when it could not
    // be written.
    static QString WriteReport(const QString &errorText, int errorCode);
};

// The program's reporter (its hooks are set by the main window).
TZvErrorReports &ErrorReports();

// Engine codes (and the unique-key violation in the spam word tables) that
// mean a damaged identity file, for which the repair is offered.
bool IsDamagedDatabaseError(int code, const QString &message);

// The question that offers the repair.
QString DamagedDatabaseQuestion();

// Installs the handler that writes the report and closes the identity when
// the program ends on an error nothing caught.
void InstallTerminateHandler();
