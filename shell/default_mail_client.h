#pragma once

#include <QString>

#include <functional>

class TZvAppStorage;
class TZvInfoDialog;
class QObject;
class QWidget;

// The program as the desktop's mail client: the handler of
// "x-scheme-handler/mailto" is our desktop entry, whose Exec runs the
// program folder's executable with "/mailto" and the address.

// The desktop entry of the mail-client registration.
QString MailClientDesktopFileId();
QString MailClientDesktopEntryText(const QString &executable);

// The desktop's mailto handler is our entry (its name compared without
// case) and that entry runs this program folder's executable: another
// installation's entry does not count.
bool IsDefaultMailClient();
// The same question without waiting: `done` runs later on the thread of
// `context` with the answer, unless `context` is gone by then.
void QueryDefaultMailClient(QObject *context, std::function<void(bool)> done);
// Writes the entry for this program folder's executable and makes it the
// mailto handler; false when the desktop could not be told.
bool MakeDefaultMailClient();

// Offers to make the program the mail client with the info dialog
// "DefaultMailClientDlg": nothing when it is already, or when the user asked
// not to be asked again.
void OfferDefaultMailClient(TZvInfoDialog &dialog, QWidget *mainWindow);
// The offer of the main window's first show with the identity's data (not
// for a portable copy); the dialog's answer is kept in the identity's storage.
// The desktop is asked `delayMs` later, once the start's work is done.
inline constexpr int kMailClientQueryDelayMs = 2000;
void OfferDefaultMailClient(TZvAppStorage &storage, QWidget *mainWindow,
                            int delayMs = kMailClientQueryDelayMs);
