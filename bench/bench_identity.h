/*
 * Fills the tables of an identity database in the given folder with plain SQL; it creates no
 * tables, so they have to exist before the call. The generator has a fixed seed and dates count
 * from a fixed day, so equal arguments give equal rows on each run. The session and database
 * object live only for the call, and the rows are kept once the final commit succeeds.
 */
#pragma once

// The identity the benchmarks open: messages spread over the standard
// folders, contacts with an e-mail address each, and calendar entries (half
// appointments, half tasks), written with plain inserts in one transaction.

#include "platform/db/database.h"
#include "platform/db/session.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QString>

inline void FillBenchIdentity(const QString &folder, int messages, int contacts, int entries)
{
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("FillDB"));
    db.SetDirectory(folder);
    QRandomGenerator rng(42);
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
    // One step is 1500 seconds, 25 minutes: stamp(2) gives "2020-01-01 00:50:00.000".
    auto stamp = [&](int i) {
        return base.addSecs(qint64(i) * 1500).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    };
    db.StartTransaction();
    for (int i = 0; i < messages; ++i) {
        const int folderId = 3 + int(rng.bounded(5)); // Inbox .. Trash
        // About one message in ten gets read = 0. Senders repeat after 700 messages, so message
        // 700 has the sender of message 0.
        db.Execute(QStringLiteral(
                       "INSERT INTO mail_messages (account_id, folder_id, uid, \"read\", priority, size, "
                       "sent_date, received_date, \"from\", from_sort, subject, subject_sort, recipients, "
                       "recipient_sort, body) VALUES (1, ?, ?, ?, 'N', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {folderId, QStringLiteral("UID%1").arg(i), rng.bounded(10) == 0 ? 0 : 1,
                    1000 + int(rng.bounded(50000)), stamp(i), stamp(i),
                    QStringLiteral("Nadawca %1 <n%1@example.pl>").arg(i % 700),
                    QStringLiteral("Nadawca %1").arg(i % 700), QStringLiteral("Temat wiadomości %1").arg(i),
                    QStringLiteral("Temat wiadomości %1").arg(i), QStringLiteral("ja@example.pl"),
                    QStringLiteral("ja@example.pl"), QString(400, QLatin1Char('x'))});
    }
    for (int i = 0; i < contacts; ++i) {
        db.Execute(
            QStringLiteral("INSERT INTO address_book (first_name, last_name, search_name, display_name) "
                           "VALUES (?, ?, ?, ?)"),
            {QStringLiteral("Jan%1").arg(i), QStringLiteral("Kowalski%1").arg(i),
             QStringLiteral("Kowalski%1, Jan%1").arg(i), QStringLiteral("Jan%1 Kowalski%1").arg(i)});
        // The address id is assumed, not read back: i + 1 matches only when address_book was empty
        // and numbers its rows from 1.
        db.Execute(
            QStringLiteral(
                "INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?, 'P', 3, ?)"),
            {i + 1, QStringLiteral("jan%1@example.pl").arg(i)});
    }
    for (int i = 0; i < entries; ++i) {
        // Odd numbers become appointments, even ones tasks. Task 2 runs from stamp(20), 08:20 on
        // the first day, to stamp(70), 05:10 on the next.
        if (i % 2)
            db.Execute(QStringLiteral("INSERT INTO appointments (appointm_date, subject) VALUES (?, ?)"),
                       {stamp(i * 10), QStringLiteral("Spotkanie %1").arg(i)});
        else
            db.Execute(QStringLiteral("INSERT INTO tasks (begin_date, end_date, subject) VALUES (?, ?, ?)"),
                       {stamp(i * 10), stamp(i * 10 + 50), QStringLiteral("Zadanie %1").arg(i)});
    }
    db.Commit();
}
