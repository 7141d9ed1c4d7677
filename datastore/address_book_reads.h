#pragma once

// The address book as other rooms read it (the SMS window's list of
// persons and groups, their mobile numbers, the composer's addresses, an
// invitation's invitees, the printouts, the imports' matching, the vCard
// export, the rules' group condition). The address book's own windows use the
// contacts library; these reads are for the rest.

#include <QByteArray>
#include <QChar>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TZvDatabase;
namespace zv::db {
class Statement;
}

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
// The same asked for many numbers in a row (every message a download
// stores): the statement is prepared on the first question and kept. The
// number is trimmed first.
class TContactNumberMatch
{
public:
    explicit TContactNumberMatch(TZvDatabase &db);
    ~TContactNumberMatch();
    TContactNumberMatch(const TContactNumberMatch &) = delete;
    TContactNumberMatch &operator=(const TContactNumberMatch &) = delete;
    bool Contains(const QString &number);

private:
    TZvDatabase &FDb;
    std::unique_ptr<zv::db::Statement> FStatement;
};
// A person's display name; none when there is no such person.
std::optional<QString> PersonDisplayName(TZvDatabase &db, int addressId);
// Group look-ups; 0 or an empty name when there is no such group.
int GroupIdByName(TZvDatabase &db, const QString &name);
QString GroupNameById(TZvDatabase &db, int groupId);
QStringList GroupNames(TZvDatabase &db);
// The invitees of an appointment (display name, default e-mail address) in
// the order they were invited; persons without a default address are left
// out.
QList<std::pair<QString, QString>> InviteeEmails(TZvDatabase &db, qint64 appointmId);

// Whether a member of the group has `email` among its e-mail entries,
// without regard to case.
bool IsGroupMemberEmail(TZvDatabase &db, int groupId, const QString &email);

// ---- a person's rows (the vCard export) ----

struct TPersonDetails
{
    struct Address
    {
        QString Street, PostCode, City, Province, Country;
    };
    QString FirstName, SecondName, LastName, Prefix, Suffix, Nickname, DisplayName, SearchName;
    QString Firm, Department, JobTitle;
    qint64 DefaultEMailId = 0;
    Address Home, Work;
};
// None when there is no such person.
std::optional<TPersonDetails> PersonDetails(TZvDatabase &db, int addressId);

struct TPersonContact
{
    qint64 ContactId = 0;
    qint32 AddressId = 0;
    qint64 ContactTypeId = 0;
    QString Kind, Number, Description;
};
// A person's contacts in the order they were added (id, type, number, kind).
std::vector<TPersonContact> PersonContacts(TZvDatabase &db, int addressId);
// A person's notes' texts in the order they were added.
QStringList PersonNoteTexts(TZvDatabase &db, int addressId);

// ---- the imports' matching rule ----

bool PersonWithDisplayNameExists(TZvDatabase &db, const QString &displayName);
bool PersonWithNamesExists(TZvDatabase &db, const QString &lastName, const QString &firstName);
bool PersonWithLastNameExists(TZvDatabase &db, const QString &lastName);
// The id of the contact type of that name; none when there is no such type.
std::optional<qint64> ContactTypeIdByName(TZvDatabase &db, const QString &name);

// ---- the printouts ----

// The columns of a person that the address book's printouts show.
struct TPrintedPerson
{
    qint32 Id = 0;
    QString SearchName, DisplayName, JobTitle, Firm, Department;
    QString HomeStreet, HomePostCode, HomeCity, HomeCountry;
    QString WorkStreet, WorkPostCode, WorkCity, WorkCountry;
    qint32 DefaultPhoneId = 0;
};
// Which persons: a group's members, else those whose search name starts with
// `Letter` (without regard to case), else everyone.
struct TPersonSelection
{
    std::optional<qint32> GroupId;
    QString Letter;
};
// The selected persons by search name, then id; streamed, so a large address
// book is never held twice.
void ReadPrintedPersons(TZvDatabase &db, const TPersonSelection &which,
                        const std::function<void(TPrintedPerson &&)> &row);
// Contact id -> number, for every contact that is some person's default phone.
QHash<qint32, QString> DefaultPhoneNumbers(TZvDatabase &db);
// Every contact (owner, kind, number, description) by owner, type, then the
// order added.
void ReadAllContacts(TZvDatabase &db, const std::function<void(const TPersonContact &)> &row);
// Every anniversary of a person: owner, the kind's name and the date as
// stored, by owner and the order added.
void ReadPersonAnniversaries(
    TZvDatabase &db, const std::function<void(qint32 owner, const QString &type, const QString &date)> &row);
// Every connection: the owner and the connected person's display name (empty
// when that person is gone), by owner and the order added.
void ReadPersonConnections(TZvDatabase &db,
                           const std::function<void(qint32 owner, const QString &displayName)> &row);
// Every note of a person: owner, title and text, by owner and the order added.
void ReadPersonNotes(TZvDatabase &db,
                     const std::function<void(qint32 owner, const QString &name, const QString &entry)> &row);
// The picture of a person; empty when there is none.
QByteArray PersonPicture(TZvDatabase &db, qint32 addressId);

// Every anniversary with its kind and person, by month and day; an
// anniversary whose kind or person is gone still comes, with empty names.
struct TAnniversaryEntry
{
    QString Date; // as stored
    bool Counted = false;
    QString Type, DisplayName;
};
std::vector<TAnniversaryEntry> AnniversariesByDay(TZvDatabase &db);
