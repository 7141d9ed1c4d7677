/*
 * Turns an Exec value into separate arguments and finds the command prefix that runs a program in
 * a terminal. The two public functions are independent; the terminal search pairs each program
 * found with the option its file name calls for.
 */
#include "platform/os/desktop_entry.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>

QStringList SplitExecLine(const QString &exec)
{
    QStringList out;
    QString current;
    // any records that an argument has begun, even an empty one: "" in quotes yields an empty
    // argument, while repeated blanks yield none.
    bool inQuotes = false, any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == u'\\' && i + 1 < exec.size())
                current += exec[++i];
            else if (c == u'"')
                inQuotes = false;
            else
                current += c;
        } else if (c == u'"') {
            inQuotes = any = true;
        } else if (c == u' ' || c == u'\t') {
            if (any)
                out << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        out << current;
    // Done after splitting, so a "b c"%% gives the two arguments a and b c%.
    for (QString &a : out)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return out;
}

namespace {

// Each emulator's option after which the rest of its command line is the
// program to run with its own arguments; the Debian alternative takes "-e".
struct TerminalKind
{
    const char *name, *runOption;
};
// The order matters: TerminalCommand takes the first entry it finds. An empty option means the
// program follows the emulator's name directly.
constexpr TerminalKind kTerminals[] = {
    {"x-terminal-emulator", "-e"},
    {"gnome-terminal", "--"},
    {"konsole", "-e"},
    {"xfce4-terminal", "-x"},
    {"mate-terminal", "-x"},
    {"lxterminal", "-e"},
    {"terminator", "-x"},
    {"tilix", "-e"},
    {"alacritty", "-e"},
    {"kitty", ""},
    {"foot", ""},
    {"urxvt", "-e"},
    {"xterm", "-e"},
};

// The lookup ignores the directory: /usr/bin/kitty gives the path alone, and a name not in the
// table gets "-e".
QStringList runIn(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const auto kind = std::find_if(std::begin(kTerminals), std::end(kTerminals),
                                   [&name](const TerminalKind &k) { return name == QLatin1String(k.name); });
    const QString option = QLatin1String(kind == std::end(kTerminals) ? "-e" : kind->runOption);
    return option.isEmpty() ? QStringList{path} : QStringList{path, option};
}

} // namespace

QStringList TerminalCommand()
{
    // The user's choice is a program, perhaps with its path, never a command line.
    const QString chosen = qEnvironmentVariable("TERMINAL").trimmed();
    // A choice that cannot be found falls through to the table.
    if (!chosen.isEmpty()) {
        const QString path = QStandardPaths::findExecutable(chosen);
        if (!path.isEmpty())
            return runIn(path);
    }
    for (const TerminalKind &kind : kTerminals)
        if (const QString path = QStandardPaths::findExecutable(QLatin1String(kind.name)); !path.isEmpty())
            return runIn(path);
    return {};
}
