#pragma once

#include "platform/db/table_def.h"

#include <QList>
#include <QString>
#include <QStringList>

// The 32 tables of an identity database: every field, size and index, written
// once here and used to create the template, restore a missing table, check
// indexes and upgrade older tables.

// Longest secret (characters) the account dialogs accept, and the size of a
// column that holds its stored form (Base64 of the enciphered windows-1250
// bytes), so a stored secret is never cut.
inline constexpr int kMaxAccountPasswordLength = 128;
constexpr int StoredSecretColumnSize(int plainLength) { return (plainLength + 2) / 3 * 4; }

// Every table in the fixed order of the whole-database operations (verify,
// compact, password change, conversion): `safe`, `accounts`, ... `workgroups`.
const QList<TZvTableDef> &IdentityTableDefs();
// The names in the same order.
const QStringList &IdentityTableNames();
// The definition of one table (name compared without case); nullptr when the
// name is not an identity table.
const TZvTableDef *FindIdentityTableDef(const QString &name);
// Same, raising EZvEngineError (ZV_ERR_NOTFOUND) for an unknown name.
const TZvTableDef &IdentityTableDef(const QString &name);

// Tables without time stamps, and tables without record id.
bool TableHasTimeStamps(const QString &name);

// The indexes the program requires of one table, checked at every opening
// and added by the repair.
struct TRequiredIndexes
{
    QString Table;
    // Non-empty for tables whose first index must be the primary index on
    // this field (accounts, mail_messages, mail_synchronize).
    QString PrimaryField;
    QString PrimaryName; // name given to a rebuilt primary index
    QList<TZvIndexDef> Indexes;
};

// Order in which the index check visits tables (every table but `safe` and
// `spam_log`); the tables without required indexes are only opened.
const QStringList &IndexCheckOrder();
// Required indexes of a table; nullptr when it has none.
const TRequiredIndexes *RequiredIndexesOf(const QString &table);

// A built-in row of a category dictionary: its id, name, picture (-1 none)
// and, for contact kinds, whether the kind is a fixed line.
struct TBuiltInCategory
{
    int Id;
    const char16_t *Name;
    int Picture;
    bool Stationary = false;
};
// The rows every identity starts with, by dictionary table
// ("cal_categories", "contact_types", "annivers_types", "connect_types",
// "safe_categories"); none for any other table.
QList<TBuiltInCategory> BuiltInCategories(const QString &table);

// Indexes of `mail_messages` beyond the required set that the mail list's
// queries read (unread counts, sender texts); added at opening when missing.
QList<TZvIndexDef> MailListIndexes();

// The index of `tasks` and `appointments` that the reminder check reads (the
// due rows); added at opening when missing.
QList<TZvIndexDef> AlarmIndexes();
// The indexes of `tasks` that serve the task list's four orders; added at
// opening when missing.
QList<TZvIndexDef> TaskOrderIndexes();

// `spam_log` and `sms` fields and indexes added to older tables at opening.
QList<TZvFieldDef> SpamLogUpgradeFields();
QList<TZvIndexDef> SpamLogUpgradeIndexes();
QList<TZvFieldDef> SmsUpgradeFields();
QList<TZvIndexDef> SmsUpgradeIndexes();
// `mail_synchronize` fields added to older tables at opening.
QList<TZvFieldDef> MailSynchronizeUpgradeFields();
// `accounts` fields added to or widened in older tables at opening: the ports
// take every TCP port (older tables held them in 16 signed bits, so a port
// above 32767 could not be saved), and the encryption the user chose per
// direction (0 none, 1 STARTTLS, 2 TLS from the first byte); NULL in older
// rows, which keep the choice told by ssl_* and the port.
QList<TZvFieldDef> AccountsUpgradeFields();

// The mail list's sort index pairs, by sort column: priority, sent date,
// received date, from, recipient, subject, size.
const QStringList &MailSortAscIndexes();
const QStringList &MailSortDescIndexes();
