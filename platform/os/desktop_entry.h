#pragma once

#include <QString>
#include <QStringList>

// The arguments of a desktop entry's Exec value: split at blanks; double
// quotes group an argument, in which a backslash escapes the next
// character; "%%" is a percent sign.
QStringList SplitExecLine(const QString &exec);
