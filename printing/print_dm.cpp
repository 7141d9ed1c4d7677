/*
 * Reads what the printouts need over one database connection and returns it as plain row structs,
 * so the layouts work without the database. The connection is opened by whichever read comes first
 * and then reused. Simple lists go through a shared loop that copies each record into a struct and
 * closes the query at the end. The address book instead gathers its persons first, then matches
 * the contacts, anniversaries, connections and notes to them in memory by id.
 */
#include "printing/print_dm.h"

#include "datastore/address_book_reads.h"
#include "platform/db/query.h"
#include "services/mime/html_helpers.h"

#include <QScopeGuard>

namespace {

QString joinLines(const QStringList &lines)
{
    QStringList kept;
    // Lines of nothing but blanks are dropped, so a missing street leaves no gap at the top of an
    // address; the lines kept are not trimmed.
    for (const QString &line : lines)
        if (!line.trimmed().isEmpty())
            kept << line;
    return kept.join(QLatin1Char('\n'));
}

QString cityLine(const QString &postCode, const QString &city)
{
    // The trim takes away the joining blank when one part is missing. With both missing the result
    // is empty, and joinLines then drops the line.
    return QStringList{postCode, city}.join(QLatin1Char(' ')).trimmed();
}

QString str(TZvQuery &q, const char *field) { return q.FieldByName(QLatin1String(field)).AsString(); }

QDateTime dateTime(TZvQuery &q, const char *field)
{
    const TZvField &f = q.FieldByName(QLatin1String(field));
    // A null column becomes an invalid QDateTime, which the layouts test for with isValid().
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
    // Text without a '<' counts as plain and comes back unchanged, outer blanks and any entities
    // included; only the rest is converted and trimmed.
    if (!html.contains(QLatin1Char('<')))
        return html;
    return HtmlToPlainText(html).trimmed();
}

TPrintDM::TPrintDM(TZvSession &session, const QString &folder) : PrintDB(&session, QStringLiteral("PrintDB"))
{
    // Only the folder is set here; opening is left to the first read.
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
    // The guard closes the query even if `row` throws. The callback is handed the live query, not
    // a copy of the record, so it has to take out what it needs before it returns.
    auto close = qScopeGuard([&] { query.Close(); });
    for (query.First(); !query.Eof(); query.Next())
        row(query);
}

std::vector<TAppointmentRow> TPrintDM::OpenAppointments(const QDate &begin, const QDate &end)
{
    // The stored text begins with an ISO date, so its first ten characters sort in calendar order.
    // Cutting off the time matters for the last day: an entry at 14:30 would otherwise compare
    // greater than the bare end date and be lost.
    TZvQuery q(&PrintDB,
               QStringLiteral("SELECT * FROM appointments WHERE substr(appointm_date, 1, 10) >= :BEGIN_DATE "
                              "AND substr(appointm_date, 1, 10) <= :END_DATE ORDER BY appointm_date"));
    q.ParamByName(QStringLiteral("BEGIN_DATE")).SetAsString(begin.toString(Qt::ISODate));
    q.ParamByName(QStringLiteral("END_DATE")).SetAsString(end.toString(Qt::ISODate));
    std::vector<TAppointmentRow> rows;
    readRows(q, [&](TZvQuery &r) {
        // The values fill the struct by position, so their order must follow its field order.
        // Several neighbours are strings, and swapping two of them would still compile.
        rows.push_back({dateTime(r, "appointm_date"), r.FieldByName(QStringLiteral("duration")).AsTime(),
                        r.FieldByName(QStringLiteral("daylong")).AsBoolean(), str(r, "place"),
                        str(r, "subject"), PlainTextOf(str(r, "description"))});
    });
    return rows;
}

std::vector<TTaskRow> TPrintDM::OpenTasks(const QDate &begin, const QDate &end)
{
    // Two spans overlap when each begins no later than the other ends: for a range from the 10th
    // to the 16th, a task from the 8th to the 10th is in and one beginning on the 17th is out.
    // Completed tasks are matched on the first day alone, whatever their own span.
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
    open();
    std::vector<TAnniversaryRow> rows;
    // The strings are moved out of each entry, which must not be read again afterwards. A date
    // that does not parse gives an invalid QDate, and the layout then prints no ordinal.
    for (TAnniversaryEntry &e : AnniversariesByDay(PrintDB))
        rows.push_back({QDate::fromString(e.Date.left(10), Qt::ISODate), e.Counted, std::move(e.Type),
                        std::move(e.DisplayName)});
    return rows;
}

std::vector<TNoteRow> TPrintDM::OpenNotes(const QDate &from, const QDate &to)
{
    // Both end days count whole, as for appointments.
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
    // The id settles the order of entries with equal titles, so repeated printouts list them
    // alike. Passwords are returned as stored; the layout's callback decides what is printed.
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
    open();
    // Default phones in one read, not one statement per person.
    const QHash<qint32, QString> numbers = DefaultPhoneNumbers(PrintDB);
    std::vector<TAddressRow> rows;
    QHash<qint32, size_t> index;
    ReadPrintedPersons(PrintDB, {query.GroupId, query.Letter}, [&](TPrintedPerson &&p) {
        TAddressRow a;
        a.Id = p.Id;
        a.SearchName = std::move(p.SearchName);
        a.DisplayName = std::move(p.DisplayName);
        a.JobTitle = std::move(p.JobTitle);
        a.Firm = std::move(p.Firm);
        a.Department = std::move(p.Department);
        a.HomeStreet = std::move(p.HomeStreet);
        a.HomePostCode = std::move(p.HomePostCode);
        a.HomeCity = std::move(p.HomeCity);
        a.HomeCountry = std::move(p.HomeCountry);
        a.WorkStreet = std::move(p.WorkStreet);
        a.WorkPostCode = std::move(p.WorkPostCode);
        a.WorkCity = std::move(p.WorkCity);
        a.WorkCountry = std::move(p.WorkCountry);
        // A person whose default phone is not in the table gets an empty text.
        a.DefaultPhone = numbers.value(p.DefaultPhoneId);
        // Taken before the push_back, so size() is the position this row is about to have. The
        // index holds positions because a growing vector may move its rows, which would leave
        // pointers dangling.
        index.insert(a.Id, rows.size());
        rows.push_back(std::move(a));
    });
    if (!query.Details || rows.empty())
        return rows;

    // The details of every person in one read each, handed to the persons
    // printed.
    const auto owner = [&](qint32 id) -> TAddressRow * {
        // The bulk reads also deliver persons outside the chosen group or letter; for those the
        // result is null and the callbacks drop the record. The pointers stay good because no row
        // is added from here on.
        const auto it = index.constFind(id);
        return it == index.constEnd() ? nullptr : &rows[*it];
    };
    // One read serves all three kinds of contact, so it runs if any is wanted, and the kinds not
    // asked for are sorted out below.
    if (query.PrivContacts || query.HomeContacts || query.WorkContacts)
        ReadAllContacts(PrintDB, [&](const TPersonContact &c) {
            TAddressRow *a = owner(c.AddressId);
            if (!a)
                return;
            const QString contact = ContactText(c.Number, c.Description);
            if (c.Kind == QLatin1String("P") && query.PrivContacts)
                a->PrivContacts << contact;
            else if (c.Kind == QLatin1String("H") && query.HomeContacts)
                a->HomeContacts << contact;
            else if (c.Kind == QLatin1String("W") && query.WorkContacts)
                a->WorkContacts << contact;
        });
    if (query.Annivers)
        ReadPersonAnniversaries(PrintDB, [&](qint32 id, const QString &type, const QString &date) {
            if (TAddressRow *a = owner(id))
                a->Annivers << type + QStringLiteral(": ") + date.left(10);
        });
    if (query.Connections)
        ReadPersonConnections(PrintDB, [&](qint32 id, const QString &displayName) {
            if (TAddressRow *a = owner(id))
                a->Connections << displayName;
        });
    if (query.Additions)
        ReadPersonNotes(PrintDB, [&](qint32 id, const QString &name, const QString &entry) {
            if (TAddressRow *a = owner(id))
                a->Additions.append({name, entry});
        });
    return rows;
}

QByteArray TPrintDM::AddressPicture(qint32 addressId)
{
    open();
    // The picture comes back as bytes, so turning it into an image is up to the caller.
    return PersonPicture(PrintDB, addressId);
}
