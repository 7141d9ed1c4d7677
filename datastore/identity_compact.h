#pragma once

#include <QString>

class TZvDatabase;
class TZvTable;

// Compaction and the change of the database password: both rewrite every
// table of an identity folder, visiting the tables in the fixed order, each
// opened exclusively. The identity must be logged out; `docDB` is the data
// module's database (its session is used and activated).

// Optimises every existing table of `folder`, with the folder's descriptor
// password in the session; the progress moves by 100 per table, missing ones
// included. Engine errors propagate after the clean-up.
void CompactDatabase(TZvDatabase &docDB, const QString &folder);

// Re-encrypts every table with `newPassword` (empty = none), or with
// `safeOnly` the `safe` table with it and every other table without one.
// `docDB` is set to the folder and its session holds the current password.
// All or nothing: when a step fails, the tables changed so far get their old
// passwords back and the result is false. Without `safeOnly` the new password
// is added to the session.
[[nodiscard]] bool ChangePassword(TZvDatabase &docDB, const QString &newPassword, bool safeOnly);

// The same and the descriptor in step: the descriptor of `folder` is opened
// (and must be writable) before any table changes, and gets the new password
// only after every table has it; when it cannot be written the tables go back
// to their old passwords. A password the descriptor cannot hold as typed
// (longer than 25 characters, blanks at its ends) is refused before anything
// changes. False on any failure, with tables and descriptor as they were;
// EIdentityInUse, before anything changes, while another copy of the
// program has the identity open (compaction too). Killed half-way, the
// change is finished by the next opening.
[[nodiscard]] bool ChangeIdentityPassword(TZvDatabase &docDB, const QString &folder,
                                          const QString &newPassword, bool safeOnly);

// A change of the password ended before its end (the program was killed)
// is finished: every table file and the descriptor get the new password.
// Nothing happens when no change was under way, or while another copy holds
// the folder. Run at the opening, before anything reads the tables.
void CompleteInterruptedPasswordChange(const QString &folder);

// One table with its own definition, encrypted exactly when `password` is
// not empty; one step of the password change's splash while it runs and one
// tick of the main window's timer.
void RestructureWithPassword(TZvTable &table, const QString &password);

// Asks for the password (titled with the identity name) until the exact text
// is typed (true) or the user cancels (false).
bool ConfirmPassword(const QString &password, const QString &identityName);

// `DBPassword` of the folder's descriptor; EZarvoError when it cannot be read.
QString ReadFolderPassword(const QString &folder);

// The texts of the password prompt.
QString PasswordPromptText(const QString &identityName);
QString PasswordDialogCaption();
