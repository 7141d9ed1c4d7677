#include "printing/print_dm.h"

#include "platform/db/query.h"
#include "platform/db/sql_statement.h"
#include "services/mime/html_helpers.h"

#include <QScopeGuard>

namespace {

QString joinLines(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines)
        if (!line.trimmed().isEmpty())
            kept << line;
    return kept.join(QLatin1Char('\n'));
}

QString cityLine(const QString &postCode, const QString &city)
{
    return QStringList{postCode, city}.join(QLatin1Char(' ')).trimmed();
}

QString str(TZvQuery &q, const char *field) { return q.FieldByName(QLatin1String(field)).AsString(); }

QString text(const zv::db::Statement &st, int column)
{
    return st.Column(column, TZvFieldKind::String).toString();
}

qint32 integer(const zv::db::Statement &st, int column)
{
    return st.Column(column, TZvFieldKind::Integer).toInt();
}

QDateTime dateTime(TZvQuery &q, const char *field)
{
    const TZvField &f = q.FieldByName(QLatin1String(field));
    return f.IsNull() ? QDateTime() : f.AsDateTime();
}

} // namespace

QString TAddressRow::HomeAddress() const
{
    return joinLines({HomeStreet, cityLine(HomePostCode, HomeCity), HomeCountry});
}

QString TAddressRow::WorkAddress() const
{
    return joinLines({WorkStreet, cityLine(WorkPostCode, WorkCity), WorkCountry});
}

QString TAddressRow::PostalAddress() const
{
    return joinLines({HomeStreet, cityLine(HomePostCode, HomeCity)});
}

QString ContactText(const QString &number, const QString &description)
{
    return description.isEmpty() ? number : number + QStringLiteral(" (") + description + QLatin1Char(')');
}

QString PlainTextOf(const QString &html)
{
    if (!html.contains(QLatin1Char('<')))
        return html;
    return HtmlToPlainText(html).trimmed();
}

TPrintDM::TPrintDM(TZvSession &session, const QString &folder) : PrintDB(&session, QStringLiteral("PrintDB"))
{
    PrintDB.SetDirectory(folder);
}

TPrintDM::~TPrintDM() = default;

void TPrintDM::open()
{
    if (!PrintDB.Connected())
        PrintDB.Open();
}

void TPrintDM::readRows(TZvQuery &query, const std::function<void(TZvQuery &)> &row)
{
    open();
    query.Open();
    auto close = qScopeGuard([&] { query.Close(); });
    for (query.First(); !query.Eof(); query.Next())
        row(query);
}

std::vector<TAppointmentRow> TPrintDM::OpenAppointments(const QDate &begin, const QDate &end)
{
    TZvQuery q(&PrintDB,
               QStringLiteral("SELECT * FROM appointments WHERE substr(appointm_date, 1, 10) >= :BEGIN_DATE "
                              "AND substr(appointm_date, 1, 10) <= :END_DATE ORDER BY appointm_date"));
    q.ParamByName(QStringLiteral("BEGIN_DATE")).SetAsString(begin.toString(Qt::ISODate));
    q.ParamByName(QStringLiteral("END_DATE")).SetAsString(end.toString(Qt::ISODate));
    std::vector<TAppointmentRow> rows;
    readRows(q, [&](TZvQuery &r) {
        rows.push_back({dateTime(r, "appointm_date"), r.FieldByName(QStringLiteral("duration")).AsTime(),
                        r.FieldByName(QStringLiteral("daylong")).AsBoolean(), str(r, "place"),
                        str(r, "subject"), PlainTextOf(str(r, "description"))});
    });
    return rows;
}

std::vector<TTaskRow> TPrintDM::OpenTasks(const QDate &begin, const QDate &end)
{
    TZvQuery q(&PrintDB, QStringLiteral("SELECT * FROM tasks WHERE "
                                        "((begin_date IS NULL OR (substr(begin_date, 1, 10) <= :END_DATE AND "
                                        "substr(end_date, 1, 10) >= :BEGIN_DATE)) AND completed_on IS NULL) "
                                        "OR (substr(completed_on, 1, 10) = :BEGIN_DATE) "
                                        "ORDER BY completed_on, priority, end_date, subject COLLATE PL"));
    q.ParamByName(QStringLiteral("BEGIN_DATE")).SetAsString(begin.toString(Qt::ISODate));
    q.ParamByName(QStringLiteral("END_DATE")).SetAsString(end.toString(Qt::ISODate));
    std::vector<TTaskRow> rows;
    readRows(q, [&](TZvQuery &r) {
        rows.push_back({dateTime(r, "completed_on"), dateTime(r, "begin_date"), dateTime(r, "end_date"),
                        r.FieldByName(QStringLiteral("priority")).AsInteger(), str(r, "subject"),
                        PlainTextOf(str(r, "description"))});
    });
    return rows;
}

std::vector<TAnniversaryRow> TPrintDM::OpenAnniversaries()
{
    // Outer joins: an anniversary whose kind or person is gone still prints.
    TZvQuery q(
        &PrintDB,
        QStringLiteral("SELECT A.annivers_date, A.count_annivers, T.annivers_type, AB.display_name, "
                       "substr(A.annivers_date, 6, 2) AS annivers_month, "
                       "substr(A.annivers_date, 9, 2) AS annivers_day "
                       "FROM anniversaries A LEFT OUTER JOIN address_book AB ON A.address_id = AB.address_id "
                       "LEFT OUTER JOIN annivers_types T ON A.annivers_type_id = T.annivers_type_id "
                       "ORDER BY annivers_month, annivers_day, A.annivers_id"));
    std::vector<TAnniversaryRow> rows;
    readRows(q, [&](TZvQuery &r) {
        rows.push_back({QDate::fromString(str(r, "annivers_date").left(10), Qt::ISODate),
                        r.FieldByName(QStringLiteral("count_annivers")).AsBoolean(), str(r, "annivers_type"),
                        str(r, "display_name")});
    });
    return rows;
}

std::vector<TNoteRow> TPrintDM::OpenNotes(const QDate &from, const QDate &to)
{
    TZvQuery q(&PrintDB,
               QStringLiteral("SELECT * FROM notes WHERE substr(note_date, 1, 10) >= :FROM_DATE AND "
                              "substr(note_date, 1, 10) <= :TO_DATE ORDER BY note_date"));
    q.ParamByName(QStringLiteral("FROM_DATE")).SetAsString(from.toString(Qt::ISODate));
    q.ParamByName(QStringLiteral("TO_DATE")).SetAsString(to.toString(Qt::ISODate));
    std::vector<TNoteRow> rows;
    readRows(q, [&](TZvQuery &r) {
        rows.push_back({dateTime(r, "note_date"), str(r, "subject"), PlainTextOf(str(r, "note"))});
    });
    return rows;
}

std::vector<TSafeRow> TPrintDM::OpenSafe()
{
    TZvQuery q(&PrintDB, QStringLiteral("SELECT * FROM safe ORDER BY title COLLATE PL, password_id"));
    std::vector<TSafeRow> rows;
    readRows(q, [&](TZvQuery &r) {
        rows.push_back({r.FieldByName(QStringLiteral("password_id")).AsInteger(), str(r, "title"),
                        str(r, "location"), str(r, "id"), str(r, "password"), str(r, "notes")});
    });
    return rows;
}

std::vector<TAddressRow> TPrintDM::OpenAddressBook(const TAddressQuery &query)
{
    // Read straight from statements: a dataset would first copy the whole
    // result into a table of its own and then read it back a page at a time.
    const QString columns = QStringLiteral(
        "A.address_id, A.search_name, A.display_name, A.job_title, A.firm, A.department, A.home_street, "
        "A.home_post_code, A.home_city, A.home_country, A.work_street, A.work_post_code, A.work_city, "
        "A.work_country, A.default_phone_id");
    QString sql;
    if (query.GroupId)
        sql = QStringLiteral("SELECT %1 FROM address_book A, group_addresses G WHERE G.group_id = :GROUP_ID "
                             "AND G.address_id = A.address_id")
                  .arg(columns);
    else if (!query.Letter.isEmpty())
        sql = QStringLiteral("SELECT %1 FROM address_book A WHERE zv_starts_ci(A.search_name, :LETTER)")
                  .arg(columns);
    else
        sql = QStringLiteral("SELECT %1 FROM address_book A").arg(columns);
    sql += QStringLiteral(" ORDER BY A.search_name COLLATE PL, A.address_id");
    open();

    // Default phones in one read, not one statement per person.
    QHash<qint32, QString> numbers;
    {
        zv::db::Statement phones =
            PrintDB.Prepare(QStringLiteral("SELECT C.contact_id, C.number FROM contacts C, address_book A "
                                           "WHERE C.contact_id = A.default_phone_id"));
        while (phones.Step())
            numbers.insert(integer(phones, 0), text(phones, 1));
    }
    std::vector<TAddressRow> rows;
    QHash<qint32, size_t> index;
    {
        zv::db::Statement q = PrintDB.Prepare(sql);
        if (query.GroupId)
            q.Bind(1, *query.GroupId, TZvFieldKind::Integer);
        else if (!query.Letter.isEmpty())
            q.Bind(1, query.Letter, TZvFieldKind::String);
        while (q.Step()) {
            TAddressRow a;
            a.Id = integer(q, 0);
            a.SearchName = text(q, 1);
            a.DisplayName = text(q, 2);
            a.JobTitle = text(q, 3);
            a.Firm = text(q, 4);
            a.Department = text(q, 5);
            a.HomeStreet = text(q, 6);
            a.HomePostCode = text(q, 7);
            a.HomeCity = text(q, 8);
            a.HomeCountry = text(q, 9);
            a.WorkStreet = text(q, 10);
            a.WorkPostCode = text(q, 11);
            a.WorkCity = text(q, 12);
            a.WorkCountry = text(q, 13);
            a.DefaultPhone = numbers.value(integer(q, 14));
            index.insert(a.Id, rows.size());
            rows.push_back(std::move(a));
        }
    }
    if (!query.Details || rows.empty())
        return rows;

    if (query.PrivContacts || query.HomeContacts || query.WorkContacts) {
        zv::db::Statement contacts =
            PrintDB.Prepare(QStringLiteral("SELECT address_id, kind, number, description FROM contacts "
                                           "ORDER BY address_id, contact_type_id, contact_id"));
        while (contacts.Step()) {
            const auto it = index.constFind(integer(contacts, 0));
            if (it == index.constEnd())
                continue;
            TAddressRow &a = rows[*it];
            const QString kind = text(contacts, 1);
            const QString contact = ContactText(text(contacts, 2), text(contacts, 3));
            if (kind == QLatin1String("P") && query.PrivContacts)
                a.PrivContacts << contact;
            else if (kind == QLatin1String("H") && query.HomeContacts)
                a.HomeContacts << contact;
            else if (kind == QLatin1String("W") && query.WorkContacts)
                a.WorkContacts << contact;
        }
    }

    auto each = [&](const QString &text, const std::function<void(TAddressRow &, TZvQuery &)> &take) {
        TZvQuery parts(&PrintDB, text);
        readRows(parts, [&](TZvQuery &r) {
            const auto it = index.constFind(r.FieldByName(QStringLiteral("owner_id")).AsInteger());
            if (it != index.constEnd())
                take(rows[*it], r);
        });
    };
    if (query.Annivers)
        each(QStringLiteral(
                 "SELECT A.address_id AS owner_id, A.annivers_date, T.annivers_type FROM anniversaries A "
                 "LEFT OUTER JOIN annivers_types T ON A.annivers_type_id = T.annivers_type_id "
                 "ORDER BY A.address_id, A.annivers_id"),
             [&](TAddressRow &a, TZvQuery &r) {
                 a.Annivers << str(r, "annivers_type") + QStringLiteral(": ") +
                                   str(r, "annivers_date").left(10);
             });
    if (query.Connections)
        each(QStringLiteral("SELECT C.address1_id AS owner_id, B.display_name FROM connections C "
                            "LEFT OUTER JOIN address_book B ON C.address2_id = B.address_id "
                            "ORDER BY C.address1_id, C.connect_id"),
             [&](TAddressRow &a, TZvQuery &r) { a.Connections << str(r, "display_name"); });
    if (query.Additions)
        each(QStringLiteral("SELECT address_id AS owner_id, addition_name, addition_entry FROM additions "
                            "ORDER BY address_id, addition_id"),
             [&](TAddressRow &a, TZvQuery &r) {
                 a.Additions.append({str(r, "addition_name"), str(r, "addition_entry")});
             });
    return rows;
}

QByteArray TPrintDM::AddressPicture(qint32 addressId)
{
    TZvQuery q(&PrintDB, QStringLiteral("SELECT picture FROM address_book WHERE address_id = :ID"));
    q.ParamByName(QStringLiteral("ID")).SetAsInteger(addressId);
    QByteArray picture;
    readRows(q, [&](TZvQuery &r) { picture = r.FieldByName(QStringLiteral("picture")).AsBytes(); });
    return picture;
}
