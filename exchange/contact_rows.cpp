/*
 * Builds and runs the SQL that stores one imported person and the rows that hang on it.
 * BeginPerson empties the pending row, Set fills it, and PostPerson completes the names, inserts
 * it and remembers the new address_id. Contacts, defaults, the note and the birthday are then
 * written under that id, so they have to come after PostPerson and before the next person is
 * posted. No transaction is opened here: the caller's savepoint decides what stays.
 */
#include "exchange/contact_rows.h"

#include "datastore/address_book_reads.h"
#include "foundation/contact_names.h"
#include "platform/core/clock.h"
#include "platform/db/database.h"
#include "platform/db/sql_statement.h"

#include <utility>

namespace zv::impexp {

bool ContactRows::Exists(const QString &displayName, const QString &lastName, const QString &firstName)
{
    // The first key present decides alone. A display name that matches nobody gives false even if
    // the last and first names would match, and a first name by itself is not looked up.
    if (!displayName.isEmpty())
        return PersonWithDisplayNameExists(FDb, displayName);
    if (!lastName.isEmpty() && !firstName.isEmpty())
        return PersonWithNamesExists(FDb, lastName, firstName);
    if (!lastName.isEmpty())
        return PersonWithLastNameExists(FDb, lastName);
    return false;
}

void ContactRows::BeginPerson()
{
    FRow.clear();
    const QDateTime now = zv::now();
    FRow.insert(QStringLiteral("created_on"), now);
    FRow.insert(QStringLiteral("last_modify"), now);
}

void ContactRows::Set(const char *field, const QString &value)
{
    if (!value.isEmpty())
        FRow.insert(QLatin1String(field), value);
}

qint64 ContactRows::PostPerson(const QString &searchName, const QString &displayName)
{
    const auto text = [this](const char *field) { return FRow.value(QLatin1String(field)).toString(); };
    const TContactNameFields names{text("nickname"),  text("prefix"), text("first_name"), text("second_name"),
                                   text("last_name"), text("suffix"), text("firm"),       text("department")};
    QString search = searchName.isEmpty() ? BuildSearchName(names) : searchName;
    const QString display = displayName.isEmpty() ? BuildDisplayName(names) : displayName;
    // A row whose fields give no search name is filed under its display name.
    if (search.isEmpty())
        search = display;
    FRow.insert(QStringLiteral("search_name"), search);
    FRow.insert(QStringLiteral("display_name"), display);
    QStringList columns, marks;
    QVariantList values;
    // Columns, marks and values are filled in the same pass, so the n-th mark always belongs to
    // the n-th column.
    for (auto it = FRow.cbegin(); it != FRow.cend(); ++it) {
        columns << it.key();
        marks << QStringLiteral("?");
        values << it.value();
    }
    FDb.Execute(QStringLiteral("INSERT INTO address_book (%1) VALUES (%2)")
                    .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                values);
    // Has to be read before another insert, which would replace the last identity.
    FAddressId = FDb.LastIdentity();
    return FAddressId;
}

qint64 ContactRows::AddContact(const QString &kind, int type, const QString &number)
{
    if (number.trimmed().isEmpty())
        return 0;
    FDb.Execute(QStringLiteral(
                    "INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?, ?, ?, ?)"),
                {FAddressId, kind, type, number.trimmed()});
    return FDb.LastIdentity();
}

void ContactRows::SetDefault(const QString &field, qint64 contactId)
{
    if (!contactId)
        return;
    // A column name cannot be bound as a parameter, so it is put into the text; one arg call fills
    // all the %1 places. The condition keeps a default already set, so the first call for a person
    // wins.
    FDb.Execute(
        QStringLiteral("UPDATE address_book SET %1 = ? WHERE address_id = ? AND (%1 IS NULL OR %1 = 0)")
            .arg(field),
        {contactId, FAddressId});
}

void ContactRows::AddNote(const QString &name, QString text)
{
    if (QStringView(text).trimmed().isEmpty()) // a view: a huge note is not copied
        return;
    zv::db::Statement st = FDb.Prepare(
        QStringLiteral("INSERT INTO additions (address_id, addition_name, addition_entry) VALUES (?, ?, ?)"));
    st.Bind(1, FAddressId);
    st.Bind(2, name);
    // Taken over: a note just under the import's limit is not held as text
    // and as UTF-8 at once.
    st.TakeText(3, std::move(text));
    st.Execute();
    FDb.NoteInsert();
}

void ContactRows::AddBirthday(const QDate &date)
{
    const QDateTime now = zv::now();
    // Type 3 is also what the CSV import writes for "Urodziny", so the two have to change
    // together.
    FDb.Execute(
        QStringLiteral("INSERT INTO anniversaries (created_on, last_modify, address_id, annivers_type_id, "
                       "annivers_date, count_annivers) VALUES (?, ?, ?, 3, ?, 1)"),
        {now, now, FAddressId, date});
}

qint64 ContactRows::ContactType(const QString &name)
{
    // Looked up anew on each call, as an id kept from an earlier row could belong to a type undone
    // with that row.
    if (const std::optional<qint64> id = ContactTypeIdByName(FDb, name))
        return *id;
    const QDateTime now = zv::now();
    FDb.Execute(
        QStringLiteral("INSERT INTO contact_types (contact_type, created_on, last_modify, stationary, "
                       "picture_id) VALUES (?, ?, ?, 0, -1)"),
        {name, now, now});
    return FDb.LastIdentity();
}

} // namespace zv::impexp
