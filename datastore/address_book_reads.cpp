/*
 * Holds the SQL reads of the address book: lists for choosing phone and e-mail recipients, lookups
 * by id or name, the existence checks of the imports, and the data for printouts. Nothing here
 * writes. Some functions go through TZvQuery and named fields or parameters, others step a
 * prepared statement by column number or fetch a single value with QueryValue. Throughout,
 * contact_type_id 1 is a mobile number and 3 an e-mail address, while default_phone_id and
 * default_e_mail_id of a person point to rows of contacts. The one thing kept between calls is the
 * prepared statement of TContactNumberMatch.
 */
#include "datastore/address_book_reads.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/sql_statement.h"

#include <QScopeGuard>

namespace {

using Rows = QList<QVariantList>;

// The rows of a statement with named values (":name").
Rows queryRows(TZvDatabase &db, const QString &sql, const QList<std::pair<QString, QVariant>> &params = {})
{
    TZvQuery q(&db, sql);
    // The values have to be set before Open, which runs the statement.
    for (const auto &[name, value] : params)
        q.ParamByName(name).SetValue(value);
    q.Open();
    // The values are copied out row by row, so the result outlives the local query.
    Rows out;
    for (q.First(); !q.Eof(); q.Next()) {
        QVariantList row;
        for (int i = 0; i < q.FieldCount(); ++i)
            row << q.Fields(i).Value();
        out << row;
    }
    return out;
}

// Each row of a query on its fields, the query closed afterwards.
void eachRow(TZvQuery &q, const std::function<void(TZvQuery &)> &row)
{
    // The callback gets the query itself, standing on the current row. It may read fields but must
    // not move or close the query, as the loop steps it.
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        row(q);
    q.Close();
}

QString fieldText(TZvQuery &q, const char *field) { return q.FieldByName(QLatin1String(field)).AsString(); }

qint32 fieldInt(TZvQuery &q, const char *field) { return q.FieldByName(QLatin1String(field)).AsInteger(); }

QString columnText(const zv::db::Statement &st, int column)
{
    return st.Column(column, TZvFieldKind::String).toString();
}

qint32 columnInt(const zv::db::Statement &st, int column)
{
    return st.Column(column, TZvFieldKind::Integer).toInt();
}

// Asks for no particular field kind, unlike columnText, which reads the column as a string.
QString columnAuto(const zv::db::Statement &st, int column) { return st.ColumnAuto(column).toString(); }

// An invalid variant and an SQL NULL both count as no value.
bool hasValue(const QVariant &v) { return v.isValid() && !v.isNull(); }

} // namespace

QList<TMobileListEntry> MobileAddressesAndGroups(TZvDatabase &db)
{
    // Persons with at least one mobile number and all the groups, in one list. The letter 'A' or
    // 'G' says which table the id belongs to, since a person and a group may have the same number.
    // ORDER BY 3 sorts both kinds together by search name or group name. The default phone id is 0
    // for a group and for a person without one, because toInt turns NULL into 0.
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
    // Counts the members whose default phone is an existing contact: of three members, one of them
    // without a default phone, two are counted. A group with no such member has no entry in the
    // hash, so look it up with value(), which then gives 0.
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
    // The number comes from a subquery, not a join, so a member whose default_phone_id matches no
    // contact is still listed, with an empty number. GroupPhoneCounts joins and would not count
    // that member.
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
    // The numbers come in the order of their ids; a person without a mobile gives an empty list.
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
    // No such contact gives nullopt; a contact whose number is NULL gives an empty text.
    if (r.isEmpty())
        return std::nullopt;
    return r.first().value(0).toString();
}

QList<int> NumberOwners(TZvDatabase &db, const QString &number)
{
    // The number must match exactly, spaces and prefix included. A person who has it twice appears
    // twice, and the order isn't fixed.
    QList<int> owners;
    for (const QVariantList &r :
         queryRows(db, QStringLiteral("SELECT address_id FROM contacts WHERE number = :N"),
                   {{QStringLiteral("N"), number}}))
        owners << r.value(0).toInt();
    return owners;
}

QList<TMobileContact> MobileContacts(TZvDatabase &db)
{
    // One entry per mobile number, not per person: someone with two mobiles appears twice, each
    // time with the same default number. That default may be of another type, as the subquery
    // doesn't look at it.
    QList<TMobileContact> contacts;
    for (const QVariantList &r : queryRows(
             db, QStringLiteral("SELECT a.display_name, a.search_name, c.number, (SELECT d.number FROM "
                                "contacts d WHERE d.contact_id = a.default_phone_id) FROM address_book a "
                                "JOIN contacts c ON c.address_id = a.address_id AND c.contact_type_id = 1 "
                                "ORDER BY a.search_name"))) {
        TMobileContact c{r.value(0).toString(), r.value(1).toString(), r.value(2).toString(), std::nullopt};
        // Left unset when there is no default phone, which keeps that apart from a default whose
        // text is empty.
        if (!r.value(3).isNull())
            c.DefaultNumber = r.value(3).toString();
        contacts << c;
    }
    return contacts;
}

// ---- e-mail addresses ----

QSet<QString> ContactNumbersLowered(TZvDatabase &db)
{
    // The texts are trimmed and lowered here, so whoever looks something up in the set must do the
    // same to it first.
    QSet<QString> out;
    zv::db::Statement st = db.Prepare(QStringLiteral("SELECT number FROM contacts WHERE number IS NOT NULL"));
    while (st.Step())
        out.insert(st.Column(0, TZvFieldKind::String).toString().trimmed().toLower());
    return out;
}

// Ignores case but trims nothing, so surrounding blanks in the argument count. LIMIT 1 ends the
// search at the first hit.
bool IsContactNumber(TZvDatabase &db, const QString &number)
{
    return db
        .QueryValue(QStringLiteral("SELECT 1 FROM contacts WHERE lower(number)=lower(?) LIMIT 1"), {number})
        .isValid();
}

// Nothing is prepared yet; that waits for the first call of Contains.
TContactNumberMatch::TContactNumberMatch(TZvDatabase &db) : FDb(db) {}

// Defined here, where zv::db::Statement is a complete type, as the unique_ptr needs that to delete
// it.
TContactNumberMatch::~TContactNumberMatch() = default;

// Meant for many lookups in a row: the statement is prepared on the first call, and later calls
// bind only a new number. The argument is trimmed and compared without regard to case; the stored
// number is not trimmed.
bool TContactNumberMatch::Contains(const QString &number)
{
    if (!FStatement)
        FStatement = std::make_unique<zv::db::Statement>(
            FDb.Prepare(QStringLiteral("SELECT 1 FROM contacts WHERE LOWER(number)=LOWER(?) LIMIT 1")));
    zv::db::Statement &q = *FStatement;
    // Runs once the result of Step has been taken, and also on an exception, so the kept statement
    // is ready for the next Bind.
    const auto reset = qScopeGuard([&q] { q.Reset(); });
    q.Bind(1, number.trimmed());
    return q.Step();
}

std::optional<QString> PersonDisplayName(TZvDatabase &db, int addressId)
{
    const QVariant name = db.QueryValue(
        QStringLiteral("SELECT display_name FROM address_book WHERE address_id=?"), {addressId});
    // Tests isValid alone, so a name that comes back valid but null is returned as an empty text,
    // not as nullopt.
    if (!name.isValid())
        return std::nullopt;
    return name.toString();
}

int GroupIdByName(TZvDatabase &db, const QString &name)
{
    // An unknown name gives 0, because toInt of an invalid value is 0. Callers must take 0 to mean
    // no group.
    return db.QueryValue(QStringLiteral("SELECT group_id FROM groups WHERE group_name=?"), {name}).toInt();
}

QString GroupNameById(TZvDatabase &db, int groupId)
{
    // An unknown id gives an empty text.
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
    // Builds a short text to compare with an earlier one, so as to notice changes without reading
    // the tables. Three persons, five contacts with highest id 9, two memberships and one group
    // give "3/T1|5/9|2|1/T2", where T1 and T2 are the latest last_modify values. The IFNULLs
    // matter: joining a NULL with || gives NULL, so one empty table would otherwise wipe out the
    // whole stamp.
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
        // Contacts of every type are read here, not just e-mail addresses. The inner blocks
        // release each statement before the next one is prepared.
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
    // The order set by the query is kept: persons and groups mixed by name, upper and lower case
    // alike, so "anna" stands between "Adam" and "Bob". A person needs an e-mail contact to be
    // listed, but not a default one. The first column is the literal 'A' or 'G', so at(0) has a
    // character to take.
    while (st.Step())
        rows.Entries.push_back({st.ColumnAuto(0).toString().at(0), static_cast<int>(st.ColumnInt64(1)),
                                st.ColumnAuto(2).toString(), st.ColumnAuto(3).toString(),
                                static_cast<int>(st.ColumnInt64(4))});
    return rows;
}

QList<std::pair<QString, QString>> InviteeEmails(TZvDatabase &db, qint64 appointmId)
{
    QList<std::pair<QString, QString>> people;
    // Both joins are inner ones, so an invited person without a default e-mail address drops out.
    // The rest follow in the order of their invitations.
    zv::db::Statement st = db.Prepare(QStringLiteral("SELECT ab.display_name, c.number FROM invitations i "
                                                     "JOIN address_book ab ON ab.address_id = i.address_id "
                                                     "JOIN contacts c ON c.contact_id = ab.default_e_mail_id "
                                                     "WHERE i.appointm_id = ?1 ORDER BY i.invitation_id"));
    st.BindInt64(1, appointmId);
    while (st.Step())
        people.append({QString::fromUtf8(st.ColumnUtf8(0)), QString::fromUtf8(st.ColumnUtf8(1))});
    return people;
}

// True if any e-mail address of any member matches, not just the default one. Case is ignored.
bool IsGroupMemberEmail(TZvDatabase &db, int groupId, const QString &email)
{
    // Every column names its table: a bare GROUP_ID is ambiguous between
    // groups and group_addresses.
    return hasValue(db.QueryValue(QStringLiteral("SELECT G.group_id FROM groups G, group_addresses GA, "
                                                 "address_book A, contacts C WHERE G.group_id=? "
                                                 "AND G.group_id=GA.group_id AND GA.address_id=A.address_id "
                                                 "AND A.address_id=C.address_id AND C.contact_type_id=3 "
                                                 "AND UPPER(C.number)=UPPER(?) LIMIT 1"),
                                  {groupId, email}));
}

// ---- a person's rows ----

std::optional<TPersonDetails> PersonDetails(TZvDatabase &db, int addressId)
{
    // The columns are read by position below, so a change to this list must go together with the
    // indexes.
    zv::db::Statement st = db.Prepare(QStringLiteral(
        "SELECT first_name, second_name, last_name, prefix, suffix, nickname, display_name, search_name, "
        "firm, department, job_title, default_e_mail_id, home_street, home_post_code, home_city, "
        "home_province, home_country, work_street, work_post_code, work_city, work_province, work_country "
        "FROM address_book WHERE address_id = ?"));
    st.Bind(1, addressId);
    // No row means there is no such person, which the caller can tell from a person with empty
    // fields.
    if (!st.Step())
        return std::nullopt;
    TPersonDetails p;
    p.FirstName = columnAuto(st, 0);
    p.SecondName = columnAuto(st, 1);
    p.LastName = columnAuto(st, 2);
    p.Prefix = columnAuto(st, 3);
    p.Suffix = columnAuto(st, 4);
    p.Nickname = columnAuto(st, 5);
    p.DisplayName = columnAuto(st, 6);
    p.SearchName = columnAuto(st, 7);
    p.Firm = columnAuto(st, 8);
    p.Department = columnAuto(st, 9);
    p.JobTitle = columnAuto(st, 10);
    p.DefaultEMailId = st.ColumnInt64(11);
    // Each address takes five columns in the order street, post code, city, province, country:
    // home uses 12 to 16, work 17 to 21. A column put in before them shifts both starting numbers.
    for (auto [base, address] : {std::pair{12, &p.Home}, std::pair{17, &p.Work}})
        *address = {columnAuto(st, base), columnAuto(st, base + 1), columnAuto(st, base + 2),
                    columnAuto(st, base + 3), columnAuto(st, base + 4)};
    return p;
}

std::vector<TPersonContact> PersonContacts(TZvDatabase &db, int addressId)
{
    std::vector<TPersonContact> contacts;
    zv::db::Statement st = db.Prepare(QStringLiteral("SELECT contact_id, contact_type_id, number, kind FROM "
                                                     "contacts WHERE address_id = ? ORDER BY contact_id"));
    st.Bind(1, addressId);
    while (st.Step()) {
        TPersonContact c;
        c.ContactId = st.ColumnInt64(0);
        // Taken from the argument, as the query doesn't select it; the filter makes it the same
        // for each row.
        c.AddressId = addressId;
        c.ContactTypeId = st.ColumnInt64(1);
        c.Number = columnAuto(st, 2);
        c.Kind = columnAuto(st, 3);
        contacts.push_back(std::move(c));
    }
    return contacts;
}

QStringList PersonNoteTexts(TZvDatabase &db, int addressId)
{
    QStringList notes;
    // Just the texts, without their names, in the order of their ids.
    zv::db::Statement st = db.Prepare(
        QStringLiteral("SELECT addition_entry FROM additions WHERE address_id = ? ORDER BY addition_id"));
    st.Bind(1, addressId);
    while (st.Step())
        notes << columnAuto(st, 0);
    return notes;
}

// ---- the imports' matching rule ----

bool PersonWithDisplayNameExists(TZvDatabase &db, const QString &displayName)
{
    // Selects the constant 1, so a hit is never null whatever the person's fields hold. The name
    // has to match exactly.
    return hasValue(db.QueryValue(QStringLiteral("SELECT 1 FROM address_book WHERE display_name = ? LIMIT 1"),
                                  {displayName}));
}

// Both names must match. In SQL, NULL equals nothing, so a person whose first_name is NULL isn't
// found even with an empty first name.
bool PersonWithNamesExists(TZvDatabase &db, const QString &lastName, const QString &firstName)
{
    return hasValue(db.QueryValue(
        QStringLiteral("SELECT 1 FROM address_book WHERE last_name = ? AND first_name = ? LIMIT 1"),
        {lastName, firstName}));
}

// The first name isn't looked at: any person with this last name counts.
bool PersonWithLastNameExists(TZvDatabase &db, const QString &lastName)
{
    return hasValue(
        db.QueryValue(QStringLiteral("SELECT 1 FROM address_book WHERE last_name = ? LIMIT 1"), {lastName}));
}

// The name has to match as stored. An unknown type gives nullopt rather than an id of 0, so the
// caller must decide what to do then.
std::optional<qint64> ContactTypeIdByName(TZvDatabase &db, const QString &name)
{
    const QVariant id = db.QueryValue(
        QStringLiteral("SELECT contact_type_id FROM contact_types WHERE contact_type = ?"), {name});
    if (!hasValue(id))
        return std::nullopt;
    return id.toLongLong();
}

// ---- the printouts ----

void ReadPrintedPersons(TZvDatabase &db, const TPersonSelection &which,
                        const std::function<void(TPrintedPerson &&)> &row)
{
    // Read straight from a statement: a dataset would first copy the whole
    // result into a table of its own and then read it back a page at a time.
    const QString columns = QStringLiteral(
        "A.address_id, A.search_name, A.display_name, A.job_title, A.firm, A.department, A.home_street, "
        "A.home_post_code, A.home_city, A.home_country, A.work_street, A.work_post_code, A.work_city, "
        "A.work_country, A.default_phone_id");
    // A group takes precedence over a letter, and with neither the whole book is read. The group
    // is tested for being set, not for its value, so 0 would still select by group.
    QString sql;
    if (which.GroupId)
        sql = QStringLiteral("SELECT %1 FROM address_book A, group_addresses G WHERE G.group_id = :GROUP_ID "
                             "AND G.address_id = A.address_id")
                  .arg(columns);
    else if (!which.Letter.isEmpty())
        sql = QStringLiteral("SELECT %1 FROM address_book A WHERE zv_starts_ci(A.search_name, :LETTER)")
                  .arg(columns);
    else
        sql = QStringLiteral("SELECT %1 FROM address_book A").arg(columns);
    // Persons with the same search name would come in no fixed order without address_id as the
    // second key.
    sql += QStringLiteral(" ORDER BY A.search_name COLLATE PL, A.address_id");
    zv::db::Statement q = db.Prepare(sql);
    // The tests must stay the same as those that chose the SQL. Each variant has at most one
    // parameter, which is why the index is 1 both times.
    if (which.GroupId)
        q.Bind(1, *which.GroupId, TZvFieldKind::Integer);
    else if (!which.Letter.isEmpty())
        q.Bind(1, which.Letter, TZvFieldKind::String);
    // Persons go to the callback one at a time while the statement is still open, so the book is
    // never held in memory as a whole.
    while (q.Step()) {
        // The numbers below follow the order of the columns text above. The object is new for each
        // row, so the callback may keep what is moved into it.
        TPrintedPerson p;
        p.Id = columnInt(q, 0);
        p.SearchName = columnText(q, 1);
        p.DisplayName = columnText(q, 2);
        p.JobTitle = columnText(q, 3);
        p.Firm = columnText(q, 4);
        p.Department = columnText(q, 5);
        p.HomeStreet = columnText(q, 6);
        p.HomePostCode = columnText(q, 7);
        p.HomeCity = columnText(q, 8);
        p.HomeCountry = columnText(q, 9);
        p.WorkStreet = columnText(q, 10);
        p.WorkPostCode = columnText(q, 11);
        p.WorkCity = columnText(q, 12);
        p.WorkCountry = columnText(q, 13);
        p.DefaultPhoneId = columnInt(q, 14);
        row(std::move(p));
    }
}

// The key is the contact's id, the same value as DefaultPhoneId of a printed person, so one read
// serves all the lookups of a printout. A person without a default phone adds nothing.
QHash<qint32, QString> DefaultPhoneNumbers(TZvDatabase &db)
{
    QHash<qint32, QString> numbers;
    zv::db::Statement st =
        db.Prepare(QStringLiteral("SELECT C.contact_id, C.number FROM contacts C, address_book A WHERE "
                                  "C.contact_id = A.default_phone_id"));
    while (st.Step())
        numbers.insert(columnInt(st, 0), columnText(st, 1));
    return numbers;
}

void ReadAllContacts(TZvDatabase &db, const std::function<void(const TPersonContact &)> &row)
{
    // Sorted by person first, so that one person's contacts follow each other and a caller can
    // collect them in a single pass, grouped by type.
    zv::db::Statement st = db.Prepare(QStringLiteral(
        "SELECT address_id, kind, number, description FROM contacts ORDER BY address_id, contact_type_id, "
        "contact_id"));
    // One object is used again for each row, so the callback must copy what it wants to keep.
    // ContactId and ContactTypeId aren't filled in here.
    TPersonContact c;
    while (st.Step()) {
        c.AddressId = columnInt(st, 0);
        c.Kind = columnText(st, 1);
        c.Number = columnText(st, 2);
        c.Description = columnText(st, 3);
        row(c);
    }
}

void ReadPersonAnniversaries(
    TZvDatabase &db, const std::function<void(qint32 owner, const QString &type, const QString &date)> &row)
{
    // The outer join keeps an anniversary whose type isn't in annivers_types; it is then passed on
    // with an empty type. The rows of one person come together, in the order of their ids.
    TZvQuery q(
        &db, QStringLiteral("SELECT A.address_id AS owner_id, A.annivers_date, T.annivers_type FROM "
                            "anniversaries A LEFT OUTER JOIN annivers_types T ON "
                            "A.annivers_type_id = T.annivers_type_id ORDER BY A.address_id, A.annivers_id"));
    eachRow(q, [&](TZvQuery &r) {
        row(fieldInt(r, "owner_id"), fieldText(r, "annivers_type"), fieldText(r, "annivers_date"));
    });
}

void ReadPersonConnections(TZvDatabase &db,
                           const std::function<void(qint32 owner, const QString &displayName)> &row)
{
    // A connection is reported for its address1 side, with the display name of the person on the
    // address2 side. If that person isn't in the book, the outer join still gives the row, with an
    // empty name.
    TZvQuery q(&db, QStringLiteral("SELECT C.address1_id AS owner_id, B.display_name FROM connections C "
                                   "LEFT OUTER JOIN address_book B ON C.address2_id = B.address_id "
                                   "ORDER BY C.address1_id, C.connect_id"));
    eachRow(q, [&](TZvQuery &r) { row(fieldInt(r, "owner_id"), fieldText(r, "display_name")); });
}

void ReadPersonNotes(TZvDatabase &db,
                     const std::function<void(qint32 owner, const QString &name, const QString &entry)> &row)
{
    // The sort keeps one person's notes together, in the order of their ids.
    TZvQuery q(&db,
               QStringLiteral("SELECT address_id AS owner_id, addition_name, addition_entry FROM additions "
                              "ORDER BY address_id, addition_id"));
    eachRow(q, [&](TZvQuery &r) {
        row(fieldInt(r, "owner_id"), fieldText(r, "addition_name"), fieldText(r, "addition_entry"));
    });
}

QByteArray PersonPicture(TZvDatabase &db, qint32 addressId)
{
    TZvQuery q(&db, QStringLiteral("SELECT picture FROM address_book WHERE address_id = :ID"));
    q.ParamByName(QStringLiteral("ID")).SetAsInteger(addressId);
    // Stays empty when there is no such person, as the callback is then not called.
    QByteArray picture;
    eachRow(q, [&](TZvQuery &r) { picture = r.FieldByName(QStringLiteral("picture")).AsBytes(); });
    return picture;
}

std::vector<TAnniversaryEntry> AnniversariesByDay(TZvDatabase &db)
{
    // Sorts by month and day and leaves the year out, so anniversaries follow each other through
    // the calendar. substr counts from 1: in a text laid out as YYYY-MM-DD, position 6 gives MM
    // and position 9 gives DD. Both have two digits, so sorting them as text puts 09 before 10.
    // Those on the same day are ordered by id.
    TZvQuery q(
        &db,
        QStringLiteral("SELECT A.annivers_date, A.count_annivers, T.annivers_type, AB.display_name, "
                       "substr(A.annivers_date, 6, 2) AS annivers_month, "
                       "substr(A.annivers_date, 9, 2) AS annivers_day "
                       "FROM anniversaries A LEFT OUTER JOIN address_book AB ON A.address_id = AB.address_id "
                       "LEFT OUTER JOIN annivers_types T ON A.annivers_type_id = T.annivers_type_id "
                       "ORDER BY annivers_month, annivers_day, A.annivers_id"));
    std::vector<TAnniversaryEntry> rows;
    eachRow(q, [&](TZvQuery &r) {
        // The values fill the entry by position, so their order must match the fields of
        // TAnniversaryEntry. The outer joins can leave the type or the person's name empty.
        rows.push_back({fieldText(r, "annivers_date"),
                        r.FieldByName(QStringLiteral("count_annivers")).AsBoolean(),
                        fieldText(r, "annivers_type"), fieldText(r, "display_name")});
    });
    return rows;
}
