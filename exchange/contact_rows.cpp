#include "exchange/contact_rows.h"

#include "exchange/imp_exp_rows.h"
#include "foundation/dataset_helpers.h"
#include "platform/core/clock.h"

namespace zv::impexp {

namespace {

// A row that cannot be posted leaves no half-made insert behind.
void post(TZvTable &t)
{
    try {
        t.Post();
    } catch (...) {
        t.Cancel();
        throw;
    }
}

} // namespace

ContactRows::ContactRows(TZvDatabase &db)
    : FBook(openTable(db, QStringLiteral("address_book"))),
      FContacts(openTable(db, QStringLiteral("contacts"))),
      FAdditions(openTable(db, QStringLiteral("additions"))),
      FAnnivers(openTable(db, QStringLiteral("anniversaries"))),
      FTypes(openTable(db, QStringLiteral("contact_types")))
{}

bool ContactRows::Exists(const QString &displayName, const QString &lastName, const QString &firstName)
{
    if (!displayName.isEmpty())
        return FBook->Locate(QStringLiteral("display_name"), displayName);
    if (!lastName.isEmpty() && !firstName.isEmpty())
        return FBook->Locate(QStringLiteral("last_name;first_name"), {lastName, firstName});
    if (!lastName.isEmpty())
        return FBook->Locate(QStringLiteral("last_name"), lastName);
    return false;
}

void ContactRows::BeginPerson()
{
    FBook->Append();
    const QDateTime now = zv::clock().now();
    FBook->FieldByName(QStringLiteral("created_on")).SetValue(now);
    FBook->FieldByName(QStringLiteral("last_modify")).SetValue(now);
}

qint64 ContactRows::PostPerson(const QString &searchName, const QString &displayName)
{
    try {
        QString search = searchName.isEmpty() ? BuildSearchName(*FBook) : searchName;
        const QString display = displayName.isEmpty() ? BuildDisplayName(*FBook) : displayName;
        if (search.isEmpty())
            search = display;
        FBook->FieldByName(QStringLiteral("search_name")).SetAsString(search);
        FBook->FieldByName(QStringLiteral("display_name")).SetAsString(display);
        FBook->Post();
    } catch (...) {
        FBook->Cancel();
        throw;
    }
    FAddressId = FBook->FieldByName(QStringLiteral("address_id")).AsLargeInt();
    return FAddressId;
}

qint64 ContactRows::AddContact(const QString &kind, int type, const QString &number)
{
    if (number.trimmed().isEmpty())
        return 0;
    TZvTable &c = *FContacts;
    c.Append();
    c.FieldByName(QStringLiteral("address_id")).SetValue(FAddressId);
    c.FieldByName(QStringLiteral("kind")).SetAsString(kind);
    c.FieldByName(QStringLiteral("contact_type_id")).SetValue(type);
    c.FieldByName(QStringLiteral("number")).SetAsString(number.trimmed());
    post(c);
    return c.FieldByName(QStringLiteral("contact_id")).AsLargeInt();
}

void ContactRows::SetDefault(const QString &field, qint64 contactId)
{
    if (!contactId)
        return;
    TZvTable &b = *FBook;
    if (b.FieldByName(QStringLiteral("address_id")).AsLargeInt() != FAddressId &&
        !b.Locate(QStringLiteral("address_id"), FAddressId))
        return;
    if (!b.FieldByName(field).IsNull() && b.FieldByName(field).AsLargeInt() != 0)
        return;
    b.Edit();
    b.FieldByName(field).SetValue(contactId);
    post(b);
}

void ContactRows::AddNote(const QString &name, const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    TZvTable &n = *FAdditions;
    n.Append();
    n.FieldByName(QStringLiteral("address_id")).SetValue(FAddressId);
    n.FieldByName(QStringLiteral("addition_name")).SetAsString(name);
    n.FieldByName(QStringLiteral("addition_entry")).SetAsString(text);
    post(n);
}

void ContactRows::AddBirthday(const QDate &date)
{
    TZvTable &a = *FAnnivers;
    const QDateTime now = zv::clock().now();
    a.Append();
    a.FieldByName(QStringLiteral("created_on")).SetValue(now);
    a.FieldByName(QStringLiteral("last_modify")).SetValue(now);
    a.FieldByName(QStringLiteral("address_id")).SetValue(FAddressId);
    a.FieldByName(QStringLiteral("annivers_type_id")).SetValue(3);
    a.FieldByName(QStringLiteral("annivers_date")).SetValue(date);
    a.FieldByName(QStringLiteral("count_annivers")).SetValue(true);
    post(a);
}

qint64 ContactRows::ContactType(const QString &name)
{
    TZvTable &t = *FTypes;
    if (t.Locate(QStringLiteral("contact_type"), name))
        return t.FieldByName(QStringLiteral("contact_type_id")).AsLargeInt();
    const QDateTime now = zv::clock().now();
    t.Append();
    t.FieldByName(QStringLiteral("contact_type")).SetAsString(name);
    t.FieldByName(QStringLiteral("created_on")).SetValue(now);
    t.FieldByName(QStringLiteral("last_modify")).SetValue(now);
    t.FieldByName(QStringLiteral("stationary")).SetValue(false);
    t.FieldByName(QStringLiteral("picture_id")).SetValue(-1);
    post(t);
    return t.FieldByName(QStringLiteral("contact_type_id")).AsLargeInt();
}

} // namespace zv::impexp
