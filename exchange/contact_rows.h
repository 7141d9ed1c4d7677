#pragma once

#include "platform/db/table.h"

#include <QDate>
#include <QString>

#include <memory>

class TZvDatabase;

namespace zv::impexp {

// The address-book tables one contact import writes to: a person row with
// its contacts, notes and birthday, and the lookups of the matching rule.
class ContactRows
{
public:
    explicit ContactRows(TZvDatabase &db);

    // The matching rule of the imports that skip known people: by display
    // name, else by last and first name, else by last name; a record with
    // none of them is always new.
    bool Exists(const QString &displayName, const QString &lastName, const QString &firstName);

    TZvTable &Book() { return *FBook; }
    // Starts a new person row (last_modify and created_on now).
    void BeginPerson();
    // Names the row (search and display names from its fields when empty)
    // and posts it; the new address_id.
    qint64 PostPerson(const QString &searchName, const QString &displayName);
    // One contact of the current person; 0 when the number is empty.
    qint64 AddContact(const QString &kind, int type, const QString &number);
    // The default phone or e-mail of the person, when it has none yet.
    void SetDefault(const QString &field, qint64 contactId);
    void AddNote(const QString &name, const QString &text);
    void AddBirthday(const QDate &date);
    // The id of the contact type of that name, added when missing.
    qint64 ContactType(const QString &name);
    qint64 AddressId() const { return FAddressId; }

private:
    std::unique_ptr<TZvTable> FBook, FContacts, FAdditions, FAnnivers, FTypes;
    qint64 FAddressId = 0;
};

} // namespace zv::impexp
