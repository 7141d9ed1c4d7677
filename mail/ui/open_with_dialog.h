#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

// A program of the desktop that can open a file: its desktop entry's name
// and command line.
struct TDesktopApplication
{
    QString Id;   // the entry's file name, "org.example.Viewer.desktop"
    QString Name; // the Polish name when the entry has one
    QString Exec;
    bool Terminal = false; // runs in a terminal emulator
};

// The applications whose desktop entries (in the "applications" folders of
// `dataFolders`, the first folder winning for an id) declare `mimeType` or
// one of the types it inherits; hidden entries and those without a command
// left out; sorted by name.
QList<TDesktopApplication> ApplicationsForFile(const QString &fileName, const QStringList &dataFolders);
// The XDG data folders, the user's first.
QStringList DesktopDataFolders();

// The arguments of a desktop entry's command line for one file: quoting as
// the desktop-entry rules say, "%f"/"%F"/"%u"/"%U" the file (it is added
// when none is there), other field codes dropped. Never through a shell.
QStringList DesktopExecArguments(const QString &exec, const QString &fileName);

// "Otwórz za pomocą...": the applications that declare the file's type and
// "Inny program..." for any executable. The chosen program starts with the
// file as its one argument; a terminal program runs in the user's terminal
// emulator and is not offered when there is none.
class TOpenWithDialog : public QDialog
{
public:
    // `noProgram`: the desktop has no program for the file; the dialog says so.
    TOpenWithDialog(const QString &fileName, bool noProgram, QWidget *parent = nullptr,
                    const QStringList &dataFolders = DesktopDataFolders());

    const QList<TDesktopApplication> &Applications() const { return FApplications; }
    // The command line chosen (the program's path for "Inny program...").
    QString ChosenExec() const { return FChosenExec; }
    // Starts the chosen program on the file; false when it could not start.
    bool Launch() const;

    // Tests replace these: choosing an executable file, starting a program
    // (false when it cannot start; one that ends at once with an error is
    // reported), and the terminal emulator's command line (empty: none).
    static std::function<QString(QWidget *owner)> &ChooseProgramFile();
    static std::function<bool(const QString &program, const QStringList &arguments)> &StartProgram();
    static std::function<QStringList()> &TerminalCommandLine();

private:
    void otherProgram();

    QString FFileName;
    QList<TDesktopApplication> FApplications;
    QString FChosenExec;
    bool FChosenTerminal = false;
    QStringList FTerminal;
    QListWidget *FList = nullptr;
    QPushButton *FOk = nullptr;
};

// The message for a program that ended with an error at once.
QString ProgramFailedMessage(const QString &program, int exitCode);

// Asks for a program and opens the file with it; `noProgram` as above.
void OpenFileWithChosenProgram(QWidget *owner, const QString &fileName, bool noProgram);
