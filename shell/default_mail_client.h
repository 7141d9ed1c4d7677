#pragma once

#include <QString>

class TZvInfoDialog;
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
// Writes the entry for this program folder's executable and makes it the
// mailto handler; false when the desktop could not be told.
bool MakeDefaultMailClient();

// Makes the info dialog "DefaultMailClientDlg" with its texts (answers kept
// by the caller's storage).
void SetUpDefaultMailClientDialog(TZvInfoDialog &dialog);
// Offers, once per start, to make the program the mail client: nothing when
// it is already, or when the user asked not to be asked again.
void OfferDefaultMailClient(TZvInfoDialog &dialog, QWidget *mainWindow);
