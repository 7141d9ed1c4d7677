#pragma once

#include <QString>

class TZvDatabase;
class TZvTable;
class TMaintenanceSplash;

// Verification and repair of an identity folder's tables: the engine repairs
// every table file, rows that break the program's assumptions go, missing
// tables come back from the template, and with the full flag the indexes,
// unreadable message bodies, the address book and the mail store are put
// right. The identity must be logged out; `docDB` is the data module's
// database (its session is used).

// Passes over `mail_messages` that may end in a rebuild before the damaged
// row is reported instead of tried again.
inline constexpr int kMaxUnreadableRowPasses = 5;

// Hourglass and splash "Weryfikacja bazy danych" (range 66). Engine errors
// propagate after the clean-up (database closed, session passwords removed).
void VerifyDatabase(TZvDatabase &docDB, const QString &folder, const QString &password, bool full);

// Lets the engine repair the table, then removes rows whose record id is
// null or negative (in `spam_body` and `spam_subject`: negative counts, or
// both counts null). Two splash steps when a splash is given.
void RepairAndCleanTable(TZvTable &table, TMaintenanceSplash *splash = nullptr);

// Walks the open table reading `fieldName` as text and deletes each row whose
// value the engine cannot read. When a row cannot be deleted the table is
// closed, rebuilt by the engine, and the result is false (`damagedRow` gets
// the row's record id when given); true after the last row.
[[nodiscard]] bool DeleteUnreadableRows(TZvTable &table, const QString &fieldName,
                                        qint64 *damagedRow = nullptr);

// Repeats DeleteUnreadableRows on `mail_messages`.`body` until a pass
// completes, at most kMaxUnreadableRowPasses times; then raises EZarvoError
// naming the row that could not be removed.
void DeleteUnreadableMessageBodies(TZvDatabase &docDB);

// Removes `contacts`, `connections` and `additions` rows that name no
// `address_book` row.
void RepairAddressBook(TZvDatabase &docDB, TMaintenanceSplash *splash = nullptr);

// Makes the mail store consistent: the standard folders, messages of folders
// that are gone moved to the Inbox, parts of messages that are gone removed
// with their files, contents still kept in a part row moved to its file, and
// ".dat" files that no part names deleted from `attachmentsFolder`.
void RepairMailStore(TZvDatabase &docDB, const QString &attachmentsFolder,
                     TMaintenanceSplash *splash = nullptr);

// The text raised when the bounded repair gives up on a row.
QString DamagedRowText(const QString &table, qint64 recordId);
