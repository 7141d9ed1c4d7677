#pragma once

#include <QString>
#include <QStringList>

// Starting programs and handing files and addresses to the desktop. Arguments
// always travel as a vector to the program; nothing goes through a shell.
namespace zv::os {

// Result codes in the shell's convention: above 32 is success.
constexpr int kShellOk = 42;
constexpr int kShellFileNotFound = 2;
constexpr int kShellNoAssociation = 31;
constexpr int kShellFailed = 0;

// Opens a file, folder or URL with the desktop's handler (xdg-open), or starts
// it when it is an executable file (with the arguments). Waits only for the
// hand-over, not for the program.
int shellOpen(const QString &target, const QStringList &arguments = {});

// Starts a program and waits up to `timeoutMs` (0 = not at all) for it to end.
// False when it could not start or did not end in time (it is then killed);
// `exitCode` gets its exit code (0 when not waited for).
bool runAndWait(const QString &program, const QStringList &arguments, int timeoutMs, int *exitCode);
// As runAndWait for an executable file; anything else (a document, a URL)
// goes to the desktop's opener.
bool shellExecuteAndWait(const QString &target, const QStringList &arguments, int timeoutMs, int *exitCode);

// The desktop entry that handles a MIME type or "x-scheme-handler/<scheme>"
// (e.g. "org.example.Phone.desktop"); empty when none or unknown.
QString defaultHandler(const QString &mimeType);

// Prints plain lines on the default printer (lp); false on any failure.
bool printLines(const QStringList &lines);

} // namespace zv::os
