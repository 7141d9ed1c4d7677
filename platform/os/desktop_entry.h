#pragma once

#include <QString>
#include <QStringList>

// The arguments of a desktop entry's Exec value: split at blanks; double
// quotes group an argument, in which a backslash escapes the next
// character; "%%" is a percent sign.
QStringList SplitExecLine(const QString &exec);

// The command line that runs a program in the user's terminal emulator, the
// program and its arguments to follow: $TERMINAL, x-terminal-emulator, or the
// first of the usual emulators found on PATH. Empty when there is none.
QStringList TerminalCommand();
