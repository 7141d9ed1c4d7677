#pragma once

#include <QDate>
#include <QMap>
#include <QString>
#include <QVariant>

class TZvDatabase;

namespace zv::impexp {

// The address-book rows one contact import writes: a person with its
// contacts, notes and birthday, and the lookups of the matching rule. Plain
// statements inside the caller's transaction, so a large file costs the same
// per person at its end as at its start.
class ContactRows
{
public:
    explicit ContactRows(TZvDatabase &db) : FDb(db) {}

    // The matching rule of the imports that skip known people: by display
    // name, else by last and first name, else by last name; a record with
    // none of them is always new.
    bool Exists(const QString &displayName, const QString &lastName, const QString &firstName);

    // A new person row; Set fills its fields (an empty text leaves a field out).
    void BeginPerson();
    void Set(const char *field, const QString &value);
    // Names the row (search and display names from its fields when empty)
    // and stores it; the new address_id.
    qint64 PostPerson(const QString &searchName, const QString &displayName);
    // One contact of the current person; 0 when the number is empty.
    qint64 AddContact(const QString &kind, int type, const QString &number);
    // The default phone or e-mail of the person, when it has none yet.
    void SetDefault(const QString &field, qint64 contactId);
    void AddNote(const QString &name, QString text);
    void AddBirthday(const QDate &date);
    // The id of the contact type of that name, added when missing.
    qint64 ContactType(const QString &name);
    qint64 AddressId() const { return FAddressId; }

private:
    TZvDatabase &FDb;
    QMap<QString, QVariant> FRow;
    qint64 FAddressId = 0;
};

} // namespace zv::impexp
