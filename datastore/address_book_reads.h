#pragma once

// The address book as other sections read it (the SMS window's list of
// persons and groups, their mobile numbers, the composer's addresses, an
// invitation's invitees). The address book's own windows use the contacts
// library; these reads are for the rest.

#include <QChar>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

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

// The rows the composer reads for its address panel and completion.
struct TEmailAddressBookRows
{
    struct Contact
    {
        int ContactId = 0, AddressId = 0, ContactTypeId = 0;
        QString Number;
    };
    struct Entry
    {
        QChar Kind; // 'A' contact with an e-mail entry, 'G' group
        int Id = 0;
        QString SearchName, DisplayName;
        int DefaultEMailId = 0; // contacts only; 0 when unset
    };
    std::vector<Contact> Contacts;
    std::vector<std::pair<int, int>> GroupMembers; // group id, address id
    std::vector<Entry> Entries;                    // by search name, without regard to case
};
TEmailAddressBookRows EmailAddressBookRows(TZvDatabase &db);
// Changes whenever a person, contact, group or membership is added, changed
// or removed; compared to learn whether EmailAddressBookRows must be read
// again.
QString AddressBookStamp(TZvDatabase &db);
// Every contact's number (e-mail addresses among them), trimmed and in lower
// case.
QSet<QString> ContactNumbersLowered(TZvDatabase &db);
// Whether some contact's number is `number`, without regard to case.
bool IsContactNumber(TZvDatabase &db, const QString &number);
// Group look-ups; 0 or an empty name when there is no such group.
int GroupIdByName(TZvDatabase &db, const QString &name);
QString GroupNameById(TZvDatabase &db, int groupId);
QStringList GroupNames(TZvDatabase &db);
// The invitees of an appointment (display name, default e-mail address) in
// the order they were invited; persons without a default address are left
// out.
QList<std::pair<QString, QString>> InviteeEmails(TZvDatabase &db, qint64 appointmId);
