/*
 * Loads the address book into one in-memory snapshot with lookup tables for the panel, completion
 * and groups. Contacts' numbers are indexed first, because the rows take their default e-mail from
 * them; group counts and completion keys are then derived from the finished rows. The asynchronous
 * variant runs the same read on another thread with its own session and hands the snapshot over
 * through a future.
 */
#include "mail/ui/composer_address_book.h"

#include "datastore/database_classes.h"
#include "mail/core/doc_mail.h"
#include "mail/ui/logging.h"
#include "platform/db/database.h"
#include "platform/db/session.h"

#include <algorithm>
#include <exception>
#include <utility>

QString ReadComposerAddressBookStamp(TZvDatabase &db) { return TDocMail::AddressBookStamp(db); }

TComposerAddressBook ReadComposerAddressBook(TZvDatabase &db)
{
    TComposerAddressBook b;
    // Taken before the rows: a change that lands between the two reads leaves an older stamp, so a
    // later comparison still notices it. The other order could hide the change.
    b.Stamp = ReadComposerAddressBookStamp(db);
    const TMailAddressBookRows rows = TDocMail::ReadAddressBookRows(db);
    for (const TMailAddressBookRows::Contact &c : rows.Contacts) {
        b.NumberOfContact.insert(c.ContactId, c.Number);
        if (c.ContactTypeId == 3) {
            b.EMailsOfAddress[c.AddressId] << c.Number;
            b.AddressesOfEMail[c.Number.toLower()] << c.AddressId;
        }
    }
    for (const auto &[group, address] : rows.GroupMembers)
        b.GroupMembers[group] << address;
    for (const TMailAddressBookRows::Entry &e : rows.Entries) {
        TComposerAddress a;
        a.Kind = e.Kind;
        a.Id = e.Id;
        a.SearchName = e.SearchName;
        a.DisplayName = e.DisplayName;
        if (a.Kind == u'A') {
            a.DefaultEMail = b.NumberOfContact.value(e.DefaultEMailId);
            // Falls back to the contact's first e-mail in reading order; value(0) gives an empty
            // string when there is none.
            if (a.DefaultEMail.isEmpty())
                a.DefaultEMail = b.EMailsOfAddress.value(a.Id).value(0);
        }
        b.Rows.push_back(a);
    }
    // Group counts: members with a default e-mail.
    QHash<int, int> rowOfContact;
    // Needs a full pass of its own, since a group may stand before its members in Rows.
    for (int i = 0; i < static_cast<int>(b.Rows.size()); ++i)
        if (b.Rows[i].Kind == u'A')
            rowOfContact.insert(b.Rows[i].Id, i);
    for (TComposerAddress &a : b.Rows) {
        if (a.Kind != u'G')
            continue;
        // Members 4, 7 and 9, where 7 has no e-mail and 9 is not among the rows, count as 1.
        for (const int member : b.GroupMembers.value(a.Id))
            if (rowOfContact.contains(member) && !b.Rows[rowOfContact.value(member)].DefaultEMail.isEmpty())
                ++a.GroupCount;
    }
    // Completion: the names and e-mail addresses of contacts with an e-mail.
    std::vector<std::pair<QString, QString>> keys; // case-folded, as shown
    // The first row to bring a key keeps it, and a later one differing only in case is dropped, so
    // CompletionKeys and CompletionRows hold the same set of keys.
    const auto addKey = [&](const QString &key, int row) {
        const QString lower = key.toLower();
        if (key.isEmpty() || b.CompletionRows.contains(lower))
            return;
        b.CompletionRows.insert(lower, row);
        keys.emplace_back(key.toCaseFolded(), key);
    };
    for (int i = 0; i < static_cast<int>(b.Rows.size()); ++i) {
        const TComposerAddress &a = b.Rows[i];
        if (a.Kind != u'A' || a.DefaultEMail.isEmpty())
            continue;
        addKey(a.DisplayName, i);
        addKey(a.SearchName, i);
        for (const QString &mail : b.EMailsOfAddress.value(a.Id))
            addKey(mail, i);
    }
    // Folded once per key rather than on every comparison.
    std::sort(keys.begin(), keys.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    b.CompletionKeys.reserve(qsizetype(keys.size()));
    for (auto &k : keys)
        b.CompletionKeys << std::move(k.second);
    return b;
}

std::future<TComposerAddressBook>
ReadComposerAddressBookAsync(const QString &folder, const QStringList &passwords, std::function<void()> done)
{
    // The arguments are copied into the thread. The future must be kept: destroying it blocks
    // until the thread has finished.
    return std::async(std::launch::async, [folder, passwords, done = std::move(done)] {
        TComposerAddressBook book;
        try {
            // Both the session and the database end with this block, before `done` runs.
            TZvSession session;
            ApplySessionSettings(session, false, false);
            for (const QString &p : passwords)
                session.AddPassword(p);
            session.Open();
            TZvDatabase db(&session, QStringLiteral("ComposerAddressBook"));
            db.SetDirectory(folder);
            db.Open();
            book = ReadComposerAddressBook(db);
        } catch (const std::exception &e) {
            qCWarning(zvLogMailUi) << "the composer cannot read the address book:" << e.what();
            book = {};
        }
        // The future becomes ready only after this lambda returns, so `done` must not wait on it,
        // and it has to pass any widget work to the GUI thread.
        if (done)
            done();
        return book;
    });
}
