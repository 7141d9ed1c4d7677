#include "datastore/address_book_reads.h"

#include "platform/db/database.h"
#include "platform/db/query.h"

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
