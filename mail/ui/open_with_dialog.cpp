/*
 * Finds the desktop programs that declare a file's MIME type, lets the user pick one and starts it
 * on that file. The dialog fills its list from the desktop entries; selecting a row or picking an
 * executable by hand sets the same pair, the chosen command line and its terminal flag. Launch
 * turns that pair into an argument list, so it needs a choice made first and returns false without
 * one. The file picker, the program starter and the terminal look-up are function objects in
 * static variables, so a replacement holds for the whole process until it is set again.
 */
#include "mail/ui/open_with_dialog.h"

#include "mail/ui/logging.h"
#include "platform/os/desktop_entry.h"
#include "platform/os/process_launcher.h"
#include "platform/ui/user_interface.h"

#include <QCollator>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A program that ends with an error this soon has not opened the file.
constexpr qint64 kQuickEndMs = 10000;

// The keys of the "[Desktop Entry]" group that matter here.
struct EntryKeys
{
    // polishName comes from "Name[pl]" and wins over name when it is not empty. mimeTypes stays
    // the raw text and is split at semicolons by the caller.
    QString name, polishName, exec, mimeTypes, type;
    // Either Hidden or NoDisplay sets hidden, and a later "false" for the other key does not clear
    // it.
    bool hidden = false, terminal = false;
};

// The general escapes of a desktop entry's value ("\s", "\n", "\t", "\r", "\\").
QString unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it stands.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Moving the index here consumes the escaped character, so the second backslash of a pair
        // cannot start another escape. "a\sb" becomes "a b".
        const QChar next = value[++i];
        out += next == u's'   ? QChar(u' ')
               : next == u'n' ? QChar(u'\n')
               : next == u't' ? QChar(u'\t')
               : next == u'r' ? QChar(u'\r')
                              : next;
    }
    return out;
}

// Returns false only for a file that cannot be opened or is larger than 256 KiB. A file without
// the wanted group still returns true with empty keys, and the caller then drops it for its empty
// command line.
bool readEntry(const QString &path, EntryKeys &keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 256 * 1024)
        return false;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Every group header sets the flag anew, so the Name and Exec keys of a "[Desktop
            // Action ...]" group cannot overwrite those of the main entry.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // The first equals sign divides key from value, so later ones stay in the value: "Exec=env
        // A=1 app" gives the command line "env A=1 app".
        const qsizetype eq = line.indexOf(u'=');
        if (!inGroup || line.startsWith(u'#') || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Name"))
            keys.name = unescapeValue(value);
        else if (key == QLatin1String("Name[pl]"))
            keys.polishName = unescapeValue(value);
        else if (key == QLatin1String("Exec"))
            keys.exec = unescapeValue(value);
        else if (key == QLatin1String("MimeType"))
            keys.mimeTypes = value;
        else if (key == QLatin1String("Type"))
            keys.type = value;
        else if (key == QLatin1String("Terminal"))
            keys.terminal = value == QLatin1String("true");
        else if ((key == QLatin1String("Hidden") || key == QLatin1String("NoDisplay")) &&
                 value == QLatin1String("true"))
            keys.hidden = true;
    }
    return true;
}

} // namespace

QStringList DesktopDataFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
}

QList<TDesktopApplication> ApplicationsForFile(const QString &fileName, const QStringList &dataFolders)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName);
    // The ancestors let a general program match a special type: a C source file is also a
    // text/plain file, so a plain text editor is offered for it. The aliases catch entries that
    // use another name of the same type.
    QSet<QString> wanted{type.name()};
    for (const QString &t : type.allAncestors() + type.aliases())
        wanted.insert(t);
    QList<TDesktopApplication> apps;
    QSet<QString> seen;
    for (const QString &folder : dataFolders) {
        const QString root = folder + QStringLiteral("/applications");
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // An entry of a sub-folder has the folder in its id ("kde-x.desktop").
            const QString id = QDir(root).relativeFilePath(path).replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            // The id is recorded before the entry is read and judged. A hidden entry in the user's
            // folder therefore also blocks the system entry with the same id in a later folder.
            seen.insert(id);
            EntryKeys keys;
            if (!readEntry(path, keys) || keys.hidden || keys.exec.isEmpty() ||
                (!keys.type.isEmpty() && keys.type != QLatin1String("Application")))
                continue;
            const QStringList types = keys.mimeTypes.split(u';', Qt::SkipEmptyParts);
            // An entry without any MIME type is skipped here too, since none_of is true for an
            // empty list.
            if (std::none_of(types.begin(), types.end(),
                             [&](const QString &t) { return wanted.contains(t); }))
                continue;
            apps << TDesktopApplication{id, keys.polishName.isEmpty() ? keys.name : keys.polishName,
                                        keys.exec, keys.terminal};
        }
    }
    // The collator orders names by Polish rules, where a plain comparison would put letters such
    // as "Ł" after "Z".
    QCollator collator{QLocale(QLocale::Polish)};
    std::sort(apps.begin(), apps.end(), [&](const TDesktopApplication &a, const TDesktopApplication &b) {
        return collator.compare(a.Name, b.Name) < 0;
    });
    return apps;
}

// The command line is split first and the file name is put in afterwards, so spaces in the name
// cannot break it into several arguments. "viewer --open=%f %i" with "/tmp/my file.pdf" gives
// "viewer" and "--open=/tmp/my file.pdf".
QStringList DesktopExecArguments(const QString &exec, const QString &fileName)
{
    QStringList out;
    bool fileGiven = false;
    for (const QString &arg : SplitExecLine(exec)) {
        // There is one file, so the list codes "%F" and "%U" are filled just like the single ones.
        if (arg == QLatin1String("%f") || arg == QLatin1String("%F") || arg == QLatin1String("%u") ||
            arg == QLatin1String("%U")) {
            out << fileName;
            fileGiven = true;
            continue;
        }
        QString value;
        bool dropped = false;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            // A percent sign at the very end has no code after it and is kept as text.
            if (arg[i] != u'%' || i + 1 == arg.size()) {
                value += arg[i];
                continue;
            }
            const QChar code = arg[++i];
            // A doubled percent sign stands for one, so "100%%" becomes "100%".
            if (code == u'%') {
                value += u'%';
            } else if (QStringLiteral("fFuU").contains(code)) {
                value += fileName;
                fileGiven = true;
            } else {
                dropped = true; // %i, %c, %k and the deprecated codes
            }
        }
        // An argument left empty by a dropped code disappears, while one that was empty from the
        // start is passed on. "%i" vanishes, "-x%i" becomes "-x".
        if (!value.isEmpty() || !dropped)
            out << value;
    }
    // An empty command line stays empty instead of turning the file itself into the program to
    // run; Launch relies on that to return false.
    if (!out.isEmpty() && !fileGiven)
        out << fileName;
    return out;
}

std::function<QString(QWidget *owner)> &TOpenWithDialog::ChooseProgramFile()
{
    static std::function<QString(QWidget *)> choose = [](QWidget *owner) {
        return QFileDialog::getOpenFileName(owner, QStringLiteral("Inny program..."),
                                            QStringLiteral("/usr/bin"));
    };
    return choose;
}

QString ProgramFailedMessage(const QString &program, int exitCode)
{
    return QStringLiteral("Program \"%1\" zakończył działanie z błędem (kod %2) i nie otworzył pliku.")
        .arg(QFileInfo(program).fileName())
        .arg(exitCode);
}

std::function<bool(const QString &program, const QStringList &arguments)> &TOpenWithDialog::StartProgram()
{
    static std::function<bool(const QString &, const QStringList &)> start =
        [](const QString &program, const QStringList &arguments) {
            // A missing program is found out before the start, so the caller gets false at once.
            // Later trouble can only be told through the callback.
            if (QStandardPaths::findExecutable(program).isEmpty())
                return false;
            // Watched, never waited for: a program that gives up at once (a
            // wrong file, no display) would otherwise vanish without a word.
            zv::os::startWatched(program, arguments, [program](const zv::os::ProgramEnd &end) {
                // Exit code 0 is silent. Code 1 after 2000 ms is reported, the same code after
                // 12000 ms is not, and a program that never started is reported whatever the time.
                if (end.Started && !end.Crashed && end.ExitCode == 0)
                    return;
                if (end.Started && end.ElapsedMs > kQuickEndMs)
                    return;
                qCWarning(zvLogMailUi) << program << "ended at once with" << end.ExitCode;
                // A crash is shown as code -1 in place of an exit code.
                zv::ui::messageBox(end.Started
                                       ? ProgramFailedMessage(program, end.Crashed ? -1 : end.ExitCode)
                                       : QStringLiteral("Nie można uruchomić programu."),
                                   zv::ui::Icon::Error);
            });
            return true;
        };
    return start;
}

std::function<QStringList()> &TOpenWithDialog::TerminalCommandLine()
{
    static std::function<QStringList()> terminal = TerminalCommand;
    return terminal;
}

// The first pair of parentheses after TerminalCommandLine fetches the function object, the second
// runs it. The result is kept, so Launch uses the same terminal that decided whether terminal
// programs are listed.
TOpenWithDialog::TOpenWithDialog(const QString &fileName, bool noProgram, QWidget *parent,
                                 const QStringList &dataFolders)
    : QDialog(parent), FFileName(fileName), FApplications(ApplicationsForFile(fileName, dataFolders)),
      FTerminal(TerminalCommandLine()())
{
    // Without a terminal a terminal program has nowhere to show itself.
    if (FTerminal.isEmpty())
        FApplications.removeIf([](const TDesktopApplication &app) { return app.Terminal; });
    setObjectName(QStringLiteral("OpenWithDlg"));
    setWindowTitle(QStringLiteral("Otwórz za pomocą"));
    auto *layout = new QVBoxLayout(this);
    const QString name = QFileInfo(fileName).fileName();
    auto *label = new QLabel(
        (noProgram ? QStringLiteral("Żaden program nie jest skojarzony z plikiem \"%1\".\n").arg(name)
                   : QString()) +
            QStringLiteral("Wybierz program, którym chcesz otworzyć plik \"%1\":").arg(name),
        this);
    label->setObjectName(QStringLiteral("PromptLabel"));
    label->setWordWrap(true);
    layout->addWidget(label);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("ProgramList"));
    // The list rows follow the order of FApplications, and the selection handler uses the row as
    // an index into it. Sorting or filtering either one alone would start the wrong program.
    for (const TDesktopApplication &app : std::as_const(FApplications))
        FList->addItem(app.Name);
    layout->addWidget(FList, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    FOk = buttons->button(QDialogButtonBox::Ok);
    FOk->setText(QStringLiteral("Otwórz"));
    FOk->setEnabled(false);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Anuluj"));
    // A button with the action role neither accepts nor rejects the dialog, so otherProgram has to
    // close it.
    QPushButton *other = buttons->addButton(QStringLiteral("Inny program..."), QDialogButtonBox::ActionRole);
    other->setObjectName(QStringLiteral("OtherProgramBtn"));
    layout->addWidget(buttons);
    // Row -1 means no selection; it clears the choice and disables the button again.
    connect(FList, &QListWidget::currentRowChanged, this, [this](int row) {
        FChosenExec = row >= 0 ? FApplications.at(row).Exec : QString();
        FChosenTerminal = row >= 0 && FApplications.at(row).Terminal;
        FOk->setEnabled(row >= 0);
    });
    connect(FList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(other, &QPushButton::clicked, this, [this] { otherProgram(); });
    resize(420, 360);
}

void TOpenWithDialog::otherProgram()
{
    // An empty path means the picker was cancelled; the dialog stays open with the choice it had.
    const QString program = ChooseProgramFile()(this);
    if (program.isEmpty())
        return;
    if (!QFileInfo(program).isExecutable()) {
        zv::ui::messageBox(QStringLiteral("Plik \"%1\" nie jest programem.").arg(program),
                           zv::ui::Icon::Warning);
        return;
    }
    // A path is one argument whatever characters it holds.
    QString quoted = program;
    // Backslashes are doubled before quotes are escaped. The other way round, the backslash added
    // before a quote would itself be doubled and the quote would end the argument early.
    quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    FChosenExec = u'"' + quoted + u'"';
    // A terminal program selected in the list earlier may have left this flag set.
    FChosenTerminal = false;
    accept();
}

bool TOpenWithDialog::Launch() const
{
    // The absolute path keeps the file name valid whatever working directory the program runs in.
    QStringList args = DesktopExecArguments(FChosenExec, QFileInfo(FFileName).absoluteFilePath());
    if (args.isEmpty())
        return false;
    // The terminal's own words come first and so become the program started: "xterm", "-e" and
    // "vim", "/tmp/a" run xterm, with the rest as its arguments.
    if (FChosenTerminal)
        args = FTerminal + args;
    if (!StartProgram()(args.first(), args.mid(1))) {
        qCWarning(zvLogMailUi) << "could not start" << args.first();
        return false;
    }
    return true;
}

// Runs the dialog modally and reports a start that fails at once. A program that fails later is
// reported by the callback in StartProgram, which holds nothing of the dialog and may run after it
// is gone.
void OpenFileWithChosenProgram(QWidget *owner, const QString &fileName, bool noProgram)
{
    TOpenWithDialog dlg(fileName, noProgram, owner);
    if (dlg.exec() != QDialog::Accepted || dlg.ChosenExec().isEmpty())
        return;
    if (!dlg.Launch())
        zv::ui::messageBox(QStringLiteral("Nie można uruchomić programu."), zv::ui::Icon::Error);
}
