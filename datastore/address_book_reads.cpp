#include "datastore/address_book_reads.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/sql_statement.h"

namespace {

using Rows = QList<QVariantList>;

// The rows of a statement with named values (":name").
Rows queryRows(TZvDatabase &db, const QString &sql, const QList<std::pair<QString, QVariant>> &params = {})
{
    TZvQuery q(&db, sql);
    for (const auto &[name, value] : params)
        q.ParamByName(name).SetValue(value);
    q.Open();
    Rows out;
    for (q.First(); !q.Eof(); q.Next()) {
        QVariantList row;
        for (int i = 0; i < q.FieldCount(); ++i)
            row << q.Fields(i).Value();
        out << row;
    }
    return out;
}

} // namespace

QList<TMobileListEntry> MobileAddressesAndGroups(TZvDatabase &db)
{
    QList<TMobileListEntry> list;
    for (const QVariantList &r :
         queryRows(db, QStringLiteral(
                           "SELECT 'A', a.address_id, a.search_name, a.display_name, a.default_phone_id "
                           "FROM address_book a WHERE EXISTS (SELECT 1 FROM contacts c WHERE "
                           "c.address_id = a.address_id AND c.contact_type_id = 1) "
                           "UNION ALL SELECT 'G', g.group_id, g.group_name, g.group_name, NULL FROM groups g "
                           "ORDER BY 3")))
        list << TMobileListEntry{r.value(0).toString().at(0), r.value(1).toInt(), r.value(2).toString(),
                                 r.value(3).toString(), r.value(4).toInt()};
    return list;
}

QHash<int, int> GroupPhoneCounts(TZvDatabase &db)
{
    QHash<int, int> counts;
    for (const QVariantList &r : queryRows(
             db, QStringLiteral("SELECT ga.group_id, COUNT(*) FROM group_addresses ga JOIN address_book a "
                                "ON a.address_id = ga.address_id "
                                "JOIN contacts c ON c.contact_id = a.default_phone_id GROUP BY ga.group_id")))
        counts[r.value(0).toInt()] = r.value(1).toInt();
    return counts;
}

QList<TMemberPhone> GroupMemberPhones(TZvDatabase &db, int groupId)
{
    QList<TMemberPhone> members;
    for (const QVariantList &r : queryRows(
             db,
             QStringLiteral("SELECT a.address_id, a.display_name, (SELECT c.number FROM contacts c WHERE "
                            "c.contact_id = a.default_phone_id) FROM group_addresses ga JOIN address_book a "
                            "ON a.address_id = ga.address_id WHERE ga.group_id = :GROUP_ID AND "
                            "a.default_phone_id IS NOT NULL ORDER BY a.search_name"),
             {{QStringLiteral("GROUP_ID"), groupId}}))
        members << TMemberPhone{r.value(0).toInt(), r.value(1).toString(), r.value(2).toString()};
    return members;
}

QStringList MobileNumbers(TZvDatabase &db, int addressId)
{
    QStringList numbers;
    for (const QVariantList &r : queryRows(
             db,
             QStringLiteral("SELECT number FROM contacts WHERE address_id = :ID AND contact_type_id = 1 "
                            "ORDER BY contact_id"),
             {{QStringLiteral("ID"), addressId}}))
        numbers << r.value(0).toString();
    return numbers;
}

std::optional<QString> ContactNumberById(TZvDatabase &db, int contactId)
{
    const Rows r = queryRows(db, QStringLiteral("SELECT number FROM contacts WHERE contact_id = :ID"),
                             {{QStringLiteral("ID"), contactId}});
    if (r.isEmpty())
        return std::nullopt;
    return r.first().value(0).toString();
}

QList<int> NumberOwners(TZvDatabase &db, const QString &number)
{
    QList<int> owners;
    for (const QVariantList &r :
         queryRows(db, QStringLiteral("SELECT address_id FROM contacts WHERE number = :N"),
                   {{QStringLiteral("N"), number}}))
        owners << r.value(0).toInt();
    return owners;
}

QList<TMobileContact> MobileContacts(TZvDatabase &db)
{
    QList<TMobileContact> contacts;
    for (const QVariantList &r : queryRows(
             db, QStringLiteral("SELECT a.display_name, a.search_name, c.number, (SELECT d.number FROM "
                                "contacts d WHERE d.contact_id = a.default_phone_id) FROM address_book a "
                                "JOIN contacts c ON c.address_id = a.address_id AND c.contact_type_id = 1 "
                                "ORDER BY a.search_name"))) {
        TMobileContact c{r.value(0).toString(), r.value(1).toString(), r.value(2).toString(), std::nullopt};
        if (!r.value(3).isNull())
            c.DefaultNumber = r.value(3).toString();
        contacts << c;
    }
    return contacts;
}

// ---- e-mail addresses ----

QSet<QString> ContactNumbersLowered(TZvDatabase &db)
{
    QSet<QString> out;
    zv::db::Statement st = db.Prepare(QStringLiteral("SELECT number FROM contacts WHERE number IS NOT NULL"));
    while (st.Step())
        out.insert(st.Column(0, TZvFieldKind::String).toString().trimmed().toLower());
    return out;
}

bool IsContactNumber(TZvDatabase &db, const QString &number)
{
    return db
        .QueryValue(QStringLiteral("SELECT 1 FROM contacts WHERE lower(number)=lower(?) LIMIT 1"), {number})
        .isValid();
}

int GroupIdByName(TZvDatabase &db, const QString &name)
{
    return db.QueryValue(QStringLiteral("SELECT group_id FROM groups WHERE group_name=?"), {name}).toInt();
}

QString GroupNameById(TZvDatabase &db, int groupId)
{
    return db.QueryValue(QStringLiteral("SELECT group_name FROM groups WHERE group_id=?"), {groupId})
        .toString();
}

QStringList GroupNames(TZvDatabase &db)
{
    return zv::db::firstColumnTexts(
        db.Prepare(QStringLiteral("SELECT group_name FROM groups ORDER BY group_name")));
}

QString AddressBookStamp(TZvDatabase &db)
{
    zv::db::Statement st = db.Prepare(
        QStringLiteral("SELECT (SELECT COUNT(*) || '/' || IFNULL(MAX(last_modify), '') FROM "
                       "address_book) || '|' || (SELECT COUNT(*) || '/' || IFNULL(MAX(contact_id), 0) "
                       "FROM contacts) || '|' || (SELECT COUNT(*) FROM group_addresses) || '|' || "
                       "(SELECT COUNT(*) || '/' || IFNULL(MAX(last_modify), '') FROM groups)"));
    return st.Step() ? st.ColumnAuto(0).toString() : QString();
}

TEmailAddressBookRows EmailAddressBookRows(TZvDatabase &db)
{
    TEmailAddressBookRows rows;
    {
        zv::db::Statement st = db.Prepare(
            QStringLiteral("SELECT contact_id, address_id, contact_type_id, number FROM contacts"));
        while (st.Step())
            rows.Contacts.push_back({static_cast<int>(st.ColumnInt64(0)), static_cast<int>(st.ColumnInt64(1)),
                                     static_cast<int>(st.ColumnInt64(2)), st.ColumnAuto(3).toString()});
    }
    {
        zv::db::Statement st = db.Prepare(QStringLiteral("SELECT group_id, address_id FROM group_addresses"));
        while (st.Step())
            rows.GroupMembers.emplace_back(static_cast<int>(st.ColumnInt64(0)),
                                           static_cast<int>(st.ColumnInt64(1)));
    }
    // Contacts with at least one e-mail entry, and the groups.
    zv::db::Statement st =
        db.Prepare(QStringLiteral("SELECT 'A', address_id, search_name, display_name, default_e_mail_id "
                                  "FROM address_book WHERE address_id IN "
                                  "(SELECT address_id FROM contacts WHERE contact_type_id = 3) "
                                  "UNION ALL SELECT 'G', group_id, group_name, group_name, NULL FROM groups "
                                  "ORDER BY 3 COLLATE NOCASE"));
    while (st.Step())
        rows.Entries.push_back({st.ColumnAuto(0).toString().at(0), static_cast<int>(st.ColumnInt64(1)),
                                st.ColumnAuto(2).toString(), st.ColumnAuto(3).toString(),
                                static_cast<int>(st.ColumnInt64(4))});
    return rows;
}

QList<std::pair<QString, QString>> InviteeEmails(TZvDatabase &db, qint64 appointmId)
{
    QList<std::pair<QString, QString>> people;
    zv::db::Statement st = db.Prepare(QStringLiteral("SELECT ab.display_name, c.number FROM invitations i "
                                                     "JOIN address_book ab ON ab.address_id = i.address_id "
                                                     "JOIN contacts c ON c.contact_id = ab.default_e_mail_id "
                                                     "WHERE i.appointm_id = ?1 ORDER BY i.invitation_id"));
    st.BindInt64(1, appointmId);
    while (st.Step())
        people.append({QString::fromUtf8(st.ColumnUtf8(0)), QString::fromUtf8(st.ColumnUtf8(1))});
    return people;
}
