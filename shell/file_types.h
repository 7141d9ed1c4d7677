#pragma once

// SplitExecLine, with the desktop entries below the sections.
#include "platform/os/desktop_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// File types the program opens (".eml", ".msg", ".vcf"): a description of
// one type with its text form, its registration with the desktop (an XDG
// desktop entry that is made the default for the type's MIME type), the
// command-line and open-request parsing that stands in for the shell's DDE
// commands, and the read-back of what the desktop has.

// Comma text: items separated by commas or blanks outside double quotes; a
// doubled double quote inside quotes stands for one.
QStringList SplitCommaText(const QString &text);
QString JoinCommaText(const QStringList &items);

class TFileAssociation
{
public:
    struct TCommand
    {
        QString Verb;
        QString Command;
    };

    TFileAssociation() = default;
    explicit TFileAssociation(const QString &text) { SetAsText(text); }

    QString Name;
    QString Description;
    QStringList Extensions; // without the leading dot
    // Written after the executable in every verb's command; not in the text form.
    QString Parameters;
    int IconIndex = 0;
    bool Owns = true;
    // Sorted by verb without regard to case.
    const QList<TCommand> &Commands() const { return FCommands; }

    int SetCommand(const QString &verb, const QString &command);
    int SetOpenCommand(const QString &command) { return SetCommand(QStringLiteral("Open"), command); }
    int SetNewCommand(const QString &command) { return SetCommand(QStringLiteral("New"), command); }
    int SetPrintCommand(const QString &command) { return SetCommand(QStringLiteral("Print"), command); }
    int SetPrintToCommand(const QString &command) { return SetCommand(QStringLiteral("PrintTo"), command); }
    int FindCommand(const QString &verb) const;

    QString GetAsText() const;
    void SetAsText(const QString &text);

    // The desktop entry's file name ("zarvo-tessarium-eml.File.desktop").
    QString DesktopFileId() const;
    // The desktop entry for `executable`: "Open" runs it with the file, any
    // other verb with "/<verb>:<file>".
    QString DesktopEntryText(const QString &executable) const;
    // Writes the entry into the user's applications folder and makes it the
    // default of each extension's MIME type. Another program's type is
    // replaced only with ForceOverride or after a question, and the first
    // one replaced is kept as the extension's "Old Value". Always false, as
    // callers expect.
    bool Register(const QString &topic, bool forceOverride) const;

private:
    QList<TCommand> FCommands;
};

// The MIME type the desktop gives a file name extension (without the dot);
// empty when it has none.
QString MimeTypeOfExtension(const QString &ext);
// The desktop entry that handles a MIME type (xdg-mime query default), e.g.
// "zarvo-tessarium-eml.File.desktop"; empty when none.
QString DesktopDefaultHandler(const QString &mimeType);
// The same question without waiting: `done` runs later on the thread of
// `context` with the answer, unless `context` is gone by then.
void QueryDesktopDefaultHandler(const QString &mimeType, QObject *context,
                                std::function<void(const QString &)> done);
// IsExtensionAssociated without waiting: `done` runs later on the thread of
// `context` with the answer, unless `context` is gone by then.
void QueryExtensionAssociated(const QString &ext, QObject *context, std::function<void(bool)> done);
// The user's applications folder ($XDG_DATA_HOME/applications).
QString UserApplicationsFolder();
// The program of a desktop entry's Exec line, found in the XDG data folders;
// empty when there is no such entry.
QString DesktopEntryProgram(const QString &desktopFileId);
// Quotes one Exec argument as the desktop entry format asks.
QString QuoteExecArgument(const QString &argument);

// What the desktop has for one extension (with the dot).
class TZvShellExt
{
public:
    explicit TZvShellExt(const QString &extension) : Extension(extension) {}
    QString Extension;
    QString FileType;    // the MIME type
    QString Description; // the handler's desktop entry id
    QString OpenCommand; // the handler's program
    bool Exists() const;
    bool Read();
};

// The extension (".eml") opens with the installed program (the program
// folder's "zarvo").
bool IsExtensionRegistered(const QString &ext);
// The extension opens with the program running now.
bool IsExtensionAssociated(const QString &ext);
// The installed program's path.
QString InstalledProgramPath();

// Receives the shell's commands: the command line and the open requests of a
// second copy. Events unset are not handled.
class TShellCommandInterface
{
public:
    QString Name = QStringLiteral("ShellCmdInterface");
    QStringList FileAssociations;
    QString BlankStartOption;
    bool AutoProcessCommandLine = true;

    using FileEvent = std::function<void(const QString &fileName, const QString &options)>;
    FileEvent OnCmdOpenFile, OnCmdNewFile, OnCmdPrintFile, OnCmdPrintFileTo;
    std::function<void(const QString &verb, const QString &fileName, const QString &options)> OnCmdCustom;
    std::function<void(const QString &switchText)> OnCommandSwitch;
    // The macro lines not handled here.
    std::function<void(const QStringList &lines)> OnExecuteMacro;

    void RegisterAssociations(bool forceOverride);
    // Dispatches the program arguments (without the program), last first.
    void ProcessCommandLine(const QStringList &arguments);
    bool DispatchCommand(const QString &verb, const QString &fileName, const QString &options);
    // Lines of the form "[Verb "file" options]"; the rest go to OnExecuteMacro.
    void ExecuteMacro(const QStringList &lines);
};

// The open request for a file, as the running copy receives it:
// [Open "<absolute path>"]; empty for a name with a line break.
QString OpenFileMacro(const QString &fileName);
// The open requests of the files named on a command line (program left out).
QStringList OpenFileMacros(const QStringList &arguments);

// Registers one extension (".eml") as the program's own file type.
void RegisterExtension(TShellCommandInterface &shellInterface, const QString &ext,
                       const QString &description);
