/*
 * Keeps the address book's SQL together: some functions only hand back statement text for a
 * dataset to open, the others run a statement on the database they are given and turn its rows
 * into plain values. Single values go through firstText with positional parameters, and lists of
 * names and numbers go through namedNumbers. The import functions build on each other's ids: a
 * name is looked up, the person renamed or inserted, and the default phone set for that id. No
 * function here starts a transaction, so a caller that needs several writes to stand or fall
 * together must open one around them.
 */
#include "contacts/address_queries.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/sql_statement.h"

#include <QDateTime>

namespace zv::contacts {

namespace {

// The first column of the first row as text; empty without a row.
QString firstText(TZvDatabase &db, const QString &sql, const QVariantList &values)
{
    // Bind positions start at 1 while the value list and the columns start at 0, hence i + 1
    // below.
    zv::db::Statement st = db.Prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        st.Bind(i + 1, values.at(i));
    // A row holding empty text gives the same result as no row, so callers that must tell the two
    // apart have to select a column that is filled in every row.
    return st.Step() ? st.ColumnAuto(0).toString() : QString();
}

// The query must arrive with its parameters set and must select the name first and the number
// second, because the columns are read by position.
QList<TNamedNumber> namedNumbers(TZvQuery &q)
{
    q.Open();
    QList<TNamedNumber> rows;
    for (q.First(); !q.Eof(); q.Next())
        rows << TNamedNumber{q.Fields(0).AsString(), q.Fields(1).AsString()};
    return rows;
}

// Local time to the whole second, with no zone offset in the text.
QVariant sqlNow() { return QDateTime::currentDateTime().toString(Qt::ISODate); }

} // namespace

// The sort goes by position in the select list: DISPLAY_NAME is column 3 and SEARCH_NAME column 4.
// A column inserted before them changes the order unless these numbers move too.
QStringList GroupMembersSql(bool bySearchName)
{
    return {QStringLiteral("SELECT G.GROUP_ID, A.ADDRESS_ID, A.DISPLAY_NAME, A.SEARCH_NAME,"),
            QStringLiteral("A.FIRM, A.DEFAULT_PHONE_ID, A.DEFAULT_E_MAIL_ID"),
            QStringLiteral("FROM GROUP_ADDRESSES G, ADDRESS_BOOK A"),
            QStringLiteral("WHERE G.GROUP_ID=:GROUP_ID"),
            QStringLiteral("AND G.ADDRESS_ID=A.ADDRESS_ID"),
            bySearchName ? QStringLiteral("ORDER BY 4") : QStringLiteral("ORDER BY 3")};
}

// The inner join leaves out persons without a default phone and those whose default_phone_id
// matches no contact. The connection has to know the PL collation or the statement fails.
QStringList DialableAddressesSql()
{
    return {QStringLiteral(
                "SELECT a.address_id AS ID, a.search_name AS SEARCH_NAME, a.display_name AS DISPLAY_NAME,"),
            QStringLiteral("       c.number AS NUMBER"),
            QStringLiteral("FROM address_book a JOIN contacts c ON c.contact_id = a.default_phone_id"),
            QStringLiteral("WHERE c.contact_type_id IN (1, 5)"),
            QStringLiteral("ORDER BY a.search_name COLLATE PL")};
}

// The pair has a direction: a connection stored from 9 to 7 is not found when asking for 7 and 9.
QStringList ConnectionBetweenSql()
{
    return {QStringLiteral("SELECT * FROM connections c, connect_types t"),
            QStringLiteral("WHERE c.address1_id=:address1_id AND c.address2_id=:address2_id "
                           "AND c.connect_type_id=t.connect_type_id")};
}

std::optional<TContactNumber> ContactNumber(TZvDatabase &db, qint64 contactId)
{
    zv::db::Statement st =
        db.Prepare(QStringLiteral("SELECT number, contact_type_id FROM contacts WHERE contact_id = ?"));
    st.Bind(1, contactId);
    if (!st.Step())
        return std::nullopt;
    return TContactNumber{st.ColumnAuto(0).toString(), int(st.ColumnInt64(1))};
}

// The inner join means a connection whose type row is missing counts as none. Without a row the
// text is empty and toInt turns it into 0.
int ConnectionIdBetween(TZvDatabase &db, int address1Id, int address2Id)
{
    return firstText(db,
                     QStringLiteral("SELECT c.connect_id FROM connections c JOIN connect_types t ON "
                                    "t.connect_type_id = c.connect_type_id WHERE c.address1_id = ? AND "
                                    "c.address2_id = ?"),
                     {address1Id, address2Id})
        .toInt();
}

QString AddressDisplayName(TZvDatabase &db, int addressId)
{
    return firstText(db, QStringLiteral("SELECT display_name FROM address_book WHERE address_id = ?"),
                     {addressId});
}

QString AddressDefaultEMail(TZvDatabase &db, int addressId)
{
    return firstText(db,
                     QStringLiteral("SELECT c.number FROM address_book a JOIN contacts c ON "
                                    "c.contact_id = a.default_e_mail_id WHERE a.address_id = ?"),
                     {addressId});
}

// Selects the id and not a name, so that a person with an empty display name still exists.
bool AddressExists(TZvDatabase &db, int addressId)
{
    return !firstText(db, QStringLiteral("SELECT address_id FROM address_book WHERE address_id = ?"),
                      {addressId})
                .isEmpty();
}

QList<int> GroupMemberIds(TZvDatabase &db, int groupId)
{
    TZvQuery q(&db, QStringLiteral("SELECT address_id FROM group_addresses WHERE group_id = :GROUP_ID "
                                   "ORDER BY group_address_id"));
    q.ParamByName(QStringLiteral("GROUP_ID")).SetAsInteger(groupId);
    q.Open();
    QList<int> ids;
    for (q.First(); !q.Eof(); q.Next())
        ids << q.Fields(0).AsInteger();
    return ids;
}

QList<TNamedNumber> GroupEMailRecipients(TZvDatabase &db, int groupId, bool bySearchName)
{
    TZvQuery q(&db, QStringList{QStringLiteral("SELECT A.DISPLAY_NAME, C.NUMBER"),
                                QStringLiteral("FROM GROUP_ADDRESSES G, ADDRESS_BOOK A, CONTACTS C"),
                                QStringLiteral("WHERE G.GROUP_ID=:GROUP_ID AND G.ADDRESS_ID=A.ADDRESS_ID"),
                                QStringLiteral("AND C.CONTACT_ID=A.DEFAULT_E_MAIL_ID"),
                                bySearchName ? QStringLiteral("ORDER BY A.SEARCH_NAME")
                                             : QStringLiteral("ORDER BY A.DISPLAY_NAME")}
                        .join(QLatin1Char('\n')));
    q.ParamByName(QStringLiteral("GROUP_ID")).SetAsInteger(groupId);
    return namedNumbers(q);
}

// The statement has no ORDER BY, so callers must not rely on the order of the rows.
QList<TNamedNumber> DefaultPhoneNumbers(TZvDatabase &db)
{
    TZvQuery q(&db, QStringLiteral("SELECT a.display_name, c.number FROM address_book a "
                                   "JOIN contacts c ON c.contact_id = a.default_phone_id"));
    return namedNumbers(q);
}

// When several persons share the name the lowest id wins, so repeated calls settle on the same
// person.
int FirstAddressNamed(TZvDatabase &db, const QString &displayName)
{
    TZvQuery found(&db, QStringLiteral("SELECT address_id FROM address_book WHERE display_name = :name "
                                       "ORDER BY address_id"));
    found.ParamByName(QStringLiteral("name")).SetAsString(displayName);
    found.Open();
    return found.IsEmpty() ? 0 : found.Fields(0).AsInteger();
}

void RenameAddress(TZvDatabase &db, qint64 addressId, const QString &name)
{
    db.Execute(QStringLiteral("UPDATE address_book SET search_name = ?, display_name = ?, last_modify = ? "
                              "WHERE address_id = ?"),
               {name, name, sqlNow(), addressId});
}

qint64 NewAddressNamed(TZvDatabase &db, const QString &name)
{
    db.Execute(QStringLiteral("INSERT INTO address_book (created_on, last_modify, search_name, display_name) "
                              "VALUES (?, ?, ?, ?)"),
               {sqlNow(), sqlNow(), name, name});
    // Must follow the INSERT directly: another insert in between would replace the identity being
    // returned.
    return db.LastIdentity();
}

// The number is compared as it is written: "12 34" and "1234" count as two contacts, and the
// second is added although the first is there.
void SetDefaultCellPhone(TZvDatabase &db, qint64 addressId, const QString &number)
{
    TZvQuery contact(
        &db, QStringLiteral("SELECT contact_id FROM contacts WHERE address_id = :id AND number = :number "
                            "ORDER BY contact_id"));
    contact.ParamByName(QStringLiteral("id")).SetAsInteger(int(addressId));
    contact.ParamByName(QStringLiteral("number")).SetAsString(number);
    contact.Open();
    qint64 contactId = 0;
    if (contact.IsEmpty()) {
        db.Execute(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) "
                                  "VALUES (?, 'P', 1, ?)"),
                   {addressId, number});
        contactId = db.LastIdentity();
    } else {
        // A contact that is already there keeps its kind and type; only a new one gets 'P' and 1.
        contactId = contact.Fields(0).AsInteger();
    }
    db.Execute(QStringLiteral("UPDATE address_book SET default_phone_id = ? WHERE address_id = ?"),
               {contactId, addressId});
}

} // namespace zv::contacts
