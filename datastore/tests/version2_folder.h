/*
 * Creates an identity folder in the older layout, so that tests have something to convert. The
 * table definitions are derived from the current ones by taking away, shrinking and adding fields,
 * so a field newly added to the current tables also appears here unless it is listed among the
 * added ones. makeVersion2Folder writes the descriptor first and then creates the tables, empty,
 * through the database engine. The ciphers and the code page are those the old files used.
 */
#pragma once

// Version-2 identity folders made by our engine: the previous layout's table
// definitions (the current ones without what the conversion adds, with the
// old `worm` field and tables) and its descriptor "zarvo_db".

#include "datastore/identity_tables.h"
#include "foundation/charset.h"
#include "foundation/day_count.h"
#include "foundation/stored_password_cipher.h"
#include "platform/db/session.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace zv::test {

// Windows-1250 gives one byte per character, and CFB with 8-bit steps needs no padding, so the
// result is as long as the text: "żagle" gives 5 bytes, where UTF-8 would need 6.
inline QByteArray legacyCipher(const QString &plain)
{
    const QByteArray in = zv::toWin1250(plain);
    QByteArray out(in.size(), '\0');
    TDCP_blowfish cipher;
    cipher.KeyFromText(LegacyTextKey());
    cipher.EncryptCfb8(in.constData(), out.data(), size_t(in.size()));
    return out;
}

// A secret as a version-2 table keeps it: the raw cipher bytes, one
// character per byte.
inline QString legacySecret(const QString &plain) { return QString::fromLatin1(legacyCipher(plain)); }

// The 95-byte "zarvo_db" of version 2.
inline QByteArray version2Descriptor(const QString &password, const QString &owner,
                                     const QByteArray &version = QByteArrayLiteral("2.0"))
{
    // The parts add up to 16 + 11 + 10 + 42 + 4 + 8 + 4 = 95 bytes. Padding only lengthens, so a
    // password over 10 characters or an owner over 42 would shift all that follows.
    QByteArray b;
    b += QByteArray("Zarvo Tessarium\0", 16);
    // Spaces fill the password to 10 characters before it is encrypted; the zero byte that makes
    // it 11 is added afterwards and stays plain.
    b += legacyCipher(password.leftJustified(10, QLatin1Char(' '))).leftJustified(11, '\0');
    b += version.leftJustified(10, '\0');
    b += zv::toWin1250(owner).leftJustified(42, '\0');
    const quint32 locale = 1045;
    // The number and the date below are copied as they lie in memory, in the byte order of the
    // machine running the test.
    b.append(reinterpret_cast<const char *>(&locale), 4);
    const double backup = DateTimeToDayCount(QDateTime(QDate(2008, 3, 1), QTime(12, 0)));
    b.append(reinterpret_cast<const char *>(&backup), 8);
    b.append(QByteArray("\xde\xad\xbe\xef", 4));
    return b;
}

inline QList<TZvTableDef> version2TableDefs()
{
    // Fields and indexes the conversion adds, per table.
    static const QHash<QString, QPair<QStringList, QStringList>> added{
        {"accounts",
         {{"organization", "split_messages", "split_msg_size", "signature_id"}, {"Signature_id"}}},
        {"address_book",
         {{"nip", "pesel", "bank_account", "profession", "language", "attachments", "gender", "private"},
          {}}},
        {"anniversaries", {{"description"}, {}}},
        {"appointments", {{"subject", "attachments", "daylong", "private"}, {"SubjectIndex"}}},
        {"cal_categories", {{"color"}, {}}},
        {"contact_types", {{"command_line"}, {}}},
        {"mail_folders", {{"expression"}, {}}},
        {"mail_messages",
         {{"recipient_sort", "sensitivity", "flag_kind", "reminder", "completed_on", "label", "notification"},
          {"RecipientAscIndex", "RecipientDescIndex"}}},
        {"notes", {{"subject"}, {}}},
        {"safe", {{"notes", "category_id"}, {"Category_id"}}},
        {"tasks", {{"subject", "attachments", "private"}, {"SubjectIndex"}}},
        {"spam_log", {{"account_id", "uid", "from_address"}, {"FromAddressIndex"}}},
        {"sms", {{"msg_id", "status", "received_date", "price", "currency"}, {"MsgIdIndex", "StatusIndex"}}},
    };
    QList<TZvTableDef> defs;
    // Each definition is taken as a copy, so the edits below do not reach the current ones.
    for (TZvTableDef d : IdentityTableDefs()) {
        if (d.Name == QLatin1String("signatures") || d.Name == QLatin1String("safe_categories"))
            continue; // made by the conversion
        // A table not listed gives two empty lists, and nothing is removed from it.
        const auto a = added.value(d.Name);
        d.Fields.removeIf([&](const TZvFieldDef &f) { return a.first.contains(f.Name); });
        d.Indexes.removeIf([&](const TZvIndexDef &i) { return a.second.contains(i.Name); });
        for (TZvFieldDef &f : d.Fields) {
            f.Compression = 0;
            // These fields were shorter in the old layout, so a conversion has to widen them.
            if (d.Name == QLatin1String("contacts") && f.Name == QLatin1String("description"))
                f.Size = 50;
            if (d.Name == QLatin1String("accounts") && f.Name.startsWith(QLatin1String("password_")))
                f.Size = 50;
        }
        if (d.Name == QLatin1String("mail_messages"))
            d.Fields.append(TZvFieldDef::Boolean(QStringLiteral("worm")));
        // Marks the table as version 2, although its definition started from the current one.
        d.UserMajorVersion = 2;
        defs << d;
    }
    // These tables have no counterpart in the current definitions, so they are built from nothing.
    for (const char *worm : {"worm_attach", "worm_body", "worm_subject"}) {
        TZvTableDef d;
        d.Name = QLatin1String(worm);
        d.Fields = {TZvFieldDef::String(QStringLiteral("word"), 25),
                    TZvFieldDef::Integer(QStringLiteral("count"))};
        // Unique without regard to case: "Kot" and "kot" count as the same word.
        d.Indexes = {
            TZvIndexDef(QStringLiteral("WordIndex"), QStringLiteral("word"), ixUnique | ixCaseInsensitive)};
        d.UserMajorVersion = 2;
        defs << d;
    }
    return defs;
}

// A version-2 folder: the descriptor with `descriptorPassword`, `safe`
// encrypted with `safePassword`, every other table with `tablesPassword`.
inline void makeVersion2Folder(const QString &folder, const QString &descriptorPassword,
                               const QString &tablesPassword, const QString &safePassword,
                               const QString &owner = QStringLiteral("Jan Kowalski"))
{
    QDir().mkpath(folder);
    QFile f(QDir(folder).filePath(QStringLiteral("zarvo_db")));
    f.open(QIODevice::WriteOnly);
    // The descriptor's password is independent of those the tables get, so a test can make a
    // folder where they differ.
    f.write(version2Descriptor(descriptorPassword, owner));
    f.close();
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("Attachments")));
    // Declared before the database that uses it, so it is destroyed after it.
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("V2"));
    db.SetDirectory(folder);
    for (const TZvTableDef &d : version2TableDefs())
        db.CreateTable(d, d.Name == QLatin1String("safe") ? safePassword : tablesPassword);
}

} // namespace zv::test
