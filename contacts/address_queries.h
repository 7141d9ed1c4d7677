#pragma once

// The statements the address book's windows run by name: the reads behind
// their lists and look-ups, and the phone-book import's writes. Values
// always travel bound.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TZvDatabase;

namespace zv::contacts {

struct TNamedNumber
{
    QString Name;
    QString Number;
};

struct TContactNumber
{
    QString Number;
    int ContactTypeId = 0;
};

// ---- datasets the windows open on these statements ----
// A group's members (param GROUP_ID), by display name or by search name.
QStringList GroupMembersSql(bool bySearchName);
// Every person whose default phone is a cell phone or a phone: ID,
// SEARCH_NAME, DISPLAY_NAME, NUMBER by search name.
QStringList DialableAddressesSql();
// The connection between two persons (params address1_id, address2_id)
// with its type.
QStringList ConnectionBetweenSql();

// ---- look-ups ----
// A contact's number and type; none when there is no such contact.
std::optional<TContactNumber> ContactNumber(TZvDatabase &db, qint64 contactId);
// The id of a connection from one person to another; 0 when none.
int ConnectionIdBetween(TZvDatabase &db, int address1Id, int address2Id);
// A person's display name, and the number of its default e-mail; empty when
// there is none.
QString AddressDisplayName(TZvDatabase &db, int addressId);
QString AddressDefaultEMail(TZvDatabase &db, int addressId);
bool AddressExists(TZvDatabase &db, int addressId);
// A group's member ids in the order they joined.
QList<int> GroupMemberIds(TZvDatabase &db, int groupId);
// A group's members whose default e-mail is an existing contact: the
// display name and that address, by search name or display name.
QList<TNamedNumber> GroupEMailRecipients(TZvDatabase &db, int groupId, bool bySearchName);
// Every person with a default phone: the display name and that number.
QList<TNamedNumber> DefaultPhoneNumbers(TZvDatabase &db);

// ---- the phone book's import ----
// The first person with that display name; 0 when none.
int FirstAddressNamed(TZvDatabase &db, const QString &displayName);
// Gives a person the name as both display and search name.
void RenameAddress(TZvDatabase &db, qint64 addressId, const QString &name);
// A new person of that name; its id.
qint64 NewAddressNamed(TZvDatabase &db, const QString &name);
// Makes the number the person's default phone, adding it as a cell phone
// when the person lacks it.
void SetDefaultCellPhone(TZvDatabase &db, qint64 addressId, const QString &number);

} // namespace zv::contacts
