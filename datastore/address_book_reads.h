#pragma once

// The address book as other sections read it (the SMS window's list of
// persons and groups, their mobile numbers). The address book's own
// windows use the contacts library; these reads are for the rest.

#include <QChar>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TZvDatabase;

// A person owning a mobile ("A") or a group ("G").
struct TMobileListEntry
{
    QChar Kind;
    int Id = 0;
    QString SearchName, DisplayName;
    int DefaultPhoneId = 0; // 0 for groups and persons without one
};

struct TMemberPhone
{
    int AddressId = 0;
    QString DisplayName;
    QString Number; // the member's default phone
};

// Every mobile number of a person with the person's names and default phone.
struct TMobileContact
{
    QString DisplayName, SearchName, Number;
    std::optional<QString> DefaultNumber;
};

// Persons owning at least one mobile number, then every group, by search name.
QList<TMobileListEntry> MobileAddressesAndGroups(TZvDatabase &db);
// Group id -> the members whose default phone is an existing contact.
QHash<int, int> GroupPhoneCounts(TZvDatabase &db);
// A group's members with a default phone, by search name.
QList<TMemberPhone> GroupMemberPhones(TZvDatabase &db, int groupId);
// A person's mobile numbers in the order they were added.
QStringList MobileNumbers(TZvDatabase &db, int addressId);
// A contact's number; none when there is no such contact.
std::optional<QString> ContactNumberById(TZvDatabase &db, int contactId);
// The persons a number (any kind of contact) belongs to.
QList<int> NumberOwners(TZvDatabase &db, const QString &number);
// Every mobile number of every person, by search name.
QList<TMobileContact> MobileContacts(TZvDatabase &db);
