#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starting programs and handing files and addresses to the desktop. Arguments
// always travel as a vector to the program; nothing goes through a shell.
namespace zv::os {

// Result codes in the shell's convention: above 32 is success.
constexpr int kShellOk = 42;
constexpr int kShellFileNotFound = 2;
constexpr int kShellNoAssociation = 31;
constexpr int kShellFailed = 0;

// The desktop opener's answer when it could not open the target (a result
// code of 32 or less), delivered by this thread's event loop.
using ShellOpenFailed = std::function<void(int result)>;

// How long the desktop's opener has to report a failure; one that stays
// longer is taken to be with the program it started.
constexpr int kShellHandOverMs = 15000;

// Opens a file, folder or URL with the desktop's handler (xdg-open), or starts
// it when it is an executable file (with the arguments). Waits for nothing:
// the result is kShellOk once the hand-over has begun, or the error known at
// once. The opener decides later; a failure it reports within the hand-over
// time reaches `failed` (an opener that stays longer with the program it
// started has opened the target). `ended` hears of the opener's end, whatever
// its answer, before `failed` does; only when the hand-over has begun.
int shellOpen(const QString &target, const QStringList &arguments = {}, ShellOpenFailed failed = {},
              std::function<void()> ended = {});

// How a program started by startWatched ended.
struct ProgramEnd
{
    bool Started = false; // false: it could not be started at all
    bool Crashed = false;
    int ExitCode = 0;
    qint64 ElapsedMs = 0; // from the start to its end
};

// Starts a program without waiting for it; `ended` gets its end from this
// thread's event loop. It shares the program's output channels and reads
// nothing on its input. The process object belongs to the application
// object while it runs and goes when it ends.
void startWatched(const QString &program, const QStringList &arguments,
                  std::function<void(const ProgramEnd &)> ended);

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
