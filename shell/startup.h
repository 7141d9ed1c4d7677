#pragma once

#include "services/sections/section_host.h"
#include "shell/process_formats.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TDocDM;
class TZvMainForm;

namespace zv {
class Error;
}

namespace zv::shell {

// The command line: the parameters after the program name, and the whole line
// as one text (the parameters joined by blanks), which "/mailto" takes apart.
struct TCommandLine
{
    QStringList params;
    QString raw;
    static TCommandLine fromArguments(const QStringList &argumentsWithProgram);
};

// Names the application (settings paths, the message boxes' caption); adds
// nothing to the windows' titles.
void NameApplication();
// Qt reads the system's date and time forms (the file dialogs' dates) once,
// while the application object is made: made around it, this object has them
// read as Polish, and leaves the environment and the C library's locale as
// they were.
class PolishTimeLocaleDuringStart
{
public:
    PolishTimeLocaleDuringStart();
    ~PolishTimeLocaleDuringStart();
    PolishTimeLocaleDuringStart(const PolishTimeLocaleDuringStart &) = delete;
    PolishTimeLocaleDuringStart &operator=(const PolishTimeLocaleDuringStart &) = delete;

private:
    QByteArray FSaved;
    bool FWasSet;
};
// Loads Qt's own Polish texts (standard buttons, file dialogs, the browser
// engine's menus) and the keys' own names into the application; returns how
// many of Qt's catalogues loaded.
int InstallTranslations();
// True when this is the only copy; a second copy asks the running one to come
// to the front before it returns false. Raises EZarvoError, saying why, when
// the lock cannot be made or checked: that proves no other copy runs.
bool CheckSingleInstance();
// Tells the user why start-up cannot go on; returns the exit code.
int ReportStartupFailure(const zv::Error &error);
// Second copy only: hands the first switch over to the running copy.
void ForwardCommandLine(const TCommandLine &commandLine);
bool CheckBrowserVersion();
bool CheckPortableInstall();
void ShowMainWindowAtStartup(TZvMainForm &mainForm, const TCommandLine &commandLine);
// Starts the browser engine once the main window is up and says `notice`
// (the engine's word on its sandbox, when it has one) in the status bar.
void StartBrowserEngine(TZvMainForm &mainForm, const QString &notice);

// Makes the main window the data module's host and hands it the window's
// settings and identity list; installs the window's services.
void ConnectMainForm(TZvMainForm &mainForm, TDocDM &docDM);

// The whole start-up and message loop, with the program's sections (their
// install entries, run once the window is made and before the data module);
// returns the exit code.
int RunProgram(int argc, char **argv, const QList<TSectionInstaller> &sections);

} // namespace zv::shell
