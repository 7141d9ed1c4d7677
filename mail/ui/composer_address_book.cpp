#include "mail/ui/composer_address_book.h"

#include "datastore/database_classes.h"
#include "mail/ui/logging.h"
#include "platform/db/database.h"
#include "platform/db/session.h"
#include "platform/db/sql_statement.h"

#include <algorithm>
#include <exception>
#include <utility>

QString ReadComposerAddressBookStamp(TZvDatabase &db)
{
    zv::db::Statement st = db.Prepare(
        QStringLiteral("SELECT (SELECT COUNT(*) || '/' || IFNULL(MAX(last_modify), '') FROM "
                       "address_book) || '|' || (SELECT COUNT(*) || '/' || IFNULL(MAX(contact_id), 0) "
                       "FROM contacts) || '|' || (SELECT COUNT(*) FROM group_addresses) || '|' || "
                       "(SELECT COUNT(*) || '/' || IFNULL(MAX(last_modify), '') FROM groups)"));
    return st.Step() ? st.ColumnAuto(0).toString() : QString();
}

TComposerAddressBook ReadComposerAddressBook(TZvDatabase &db)
{
    TComposerAddressBook b;
    b.Stamp = ReadComposerAddressBookStamp(db);
    {
        zv::db::Statement st = db.Prepare(
            QStringLiteral("SELECT contact_id, address_id, contact_type_id, number FROM contacts"));
        while (st.Step()) {
            const int contactId = static_cast<int>(st.ColumnInt64(0));
            const int addressId = static_cast<int>(st.ColumnInt64(1));
            const QString number = st.ColumnAuto(3).toString();
            b.NumberOfContact.insert(contactId, number);
            if (st.ColumnInt64(2) == 3) {
                b.EMailsOfAddress[addressId] << number;
                b.AddressesOfEMail[number.toLower()] << addressId;
            }
        }
    }
    {
        zv::db::Statement st = db.Prepare(QStringLiteral("SELECT group_id, address_id FROM group_addresses"));
        while (st.Step())
            b.GroupMembers[static_cast<int>(st.ColumnInt64(0))] << static_cast<int>(st.ColumnInt64(1));
    }
    // Contacts with at least one e-mail entry, and the groups, by search name.
    zv::db::Statement st =
        db.Prepare(QStringLiteral("SELECT 'A', address_id, search_name, display_name, default_e_mail_id "
                                  "FROM address_book WHERE address_id IN "
                                  "(SELECT address_id FROM contacts WHERE contact_type_id = 3) "
                                  "UNION ALL SELECT 'G', group_id, group_name, group_name, NULL FROM groups "
                                  "ORDER BY 3 COLLATE NOCASE"));
    while (st.Step()) {
        TComposerAddress a;
        a.Kind = st.ColumnAuto(0).toString().at(0);
        a.Id = static_cast<int>(st.ColumnInt64(1));
        a.SearchName = st.ColumnAuto(2).toString();
        a.DisplayName = st.ColumnAuto(3).toString();
        if (a.Kind == u'A') {
            a.DefaultEMail = b.NumberOfContact.value(static_cast<int>(st.ColumnInt64(4)));
            if (a.DefaultEMail.isEmpty())
                a.DefaultEMail = b.EMailsOfAddress.value(a.Id).value(0);
        }
        b.Rows.push_back(a);
    }
    // Group counts: members with a default e-mail.
    QHash<int, int> rowOfContact;
    for (int i = 0; i < static_cast<int>(b.Rows.size()); ++i)
        if (b.Rows[i].Kind == u'A')
            rowOfContact.insert(b.Rows[i].Id, i);
    for (TComposerAddress &a : b.Rows) {
        if (a.Kind != u'G')
            continue;
        for (const int member : b.GroupMembers.value(a.Id))
            if (rowOfContact.contains(member) && !b.Rows[rowOfContact.value(member)].DefaultEMail.isEmpty())
                ++a.GroupCount;
    }
    // Completion: the names and e-mail addresses of contacts with an e-mail.
    std::vector<std::pair<QString, QString>> keys; // case-folded, as shown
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
    return std::async(std::launch::async, [folder, passwords, done = std::move(done)] {
        TComposerAddressBook book;
        try {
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
        if (done)
            done();
        return book;
    });
}
