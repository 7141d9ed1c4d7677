#pragma once

#include "platform/db/database.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <optional>
#include <vector>

class TZvSession;
class TZvQuery;

struct TAppointmentRow
{
    QDateTime Date;
    QTime Duration;
    bool DayLong = false;
    QString Place, Subject, Description;
};

struct TTaskRow
{
    QDateTime CompletedOn, BeginDate, EndDate;
    int Priority = 0;
    QString Subject, Description;
};

struct TAnniversaryRow
{
    QDate Date;
    bool Count = false;
    QString Type, DisplayName;
};

struct TNoteRow
{
    QDateTime Date;
    QString Subject, Text;
};

struct TSafeRow
{
    qint32 Id = 0;
    QString Title, Location, UserId, StoredPassword, Notes;
};

struct TAdditionRow
{
    QString Name, Entry;
};

// One person of an address-book printout with the parts asked for.
struct TAddressRow
{
    qint32 Id = 0;
    QString SearchName, DisplayName, JobTitle, Firm, Department;
    QString HomeStreet, HomePostCode, HomeCity, HomeCountry;
    QString WorkStreet, WorkPostCode, WorkCity, WorkCountry;
    QString DefaultPhone;
    QStringList PrivContacts, HomeContacts, WorkContacts, Annivers, Connections;
    QList<TAdditionRow> Additions;

    // Street; post code and city; country (lines without text left out).
    QString HomeAddress() const;
    QString WorkAddress() const;
    // Street; post code and city, as an envelope takes it.
    QString PostalAddress() const;
};

// Which persons and which of their parts an address-book printout reads.
struct TAddressQuery
{
    std::optional<qint32> GroupId; // the members of one group
    QString Letter;                // the persons whose search name begins with it
    bool Details = true;           // false: the phone list, no parts
    bool PrivContacts = true, HomeContacts = true, WorkContacts = true, Annivers = true, Connections = true,
         Additions = true;
};

// The data behind every printout: a connection of its own on the open
// identity's folder, read with its own statements, closed after each read.
class TPrintDM
{
public:
    // `session` holds the identity's passwords; `folder` is its folder.
    TPrintDM(TZvSession &session, const QString &folder);
    ~TPrintDM();

    TZvDatabase PrintDB;

    // Appointments dated in [begin, end], both days whole.
    std::vector<TAppointmentRow> OpenAppointments(const QDate &begin, const QDate &end);
    // Open tasks without a begin date or overlapping the range, and the tasks
    // completed on its first day.
    std::vector<TTaskRow> OpenTasks(const QDate &begin, const QDate &end);
    // Every anniversary in calendar order (month, day); one without a kind
    // too.
    std::vector<TAnniversaryRow> OpenAnniversaries();
    std::vector<TNoteRow> OpenNotes(const QDate &from, const QDate &to);
    std::vector<TSafeRow> OpenSafe();
    std::vector<TAddressRow> OpenAddressBook(const TAddressQuery &query);
    // The stored picture of one person (empty without one).
    QByteArray AddressPicture(qint32 addressId);

private:
    void open();
    void readRows(TZvQuery &query, const std::function<void(TZvQuery &)> &row);
};

// A contact's text: the number, and " (description)" when there is one.
QString ContactText(const QString &number, const QString &description);
// Stored HTML as the plain text a printout shows.
QString PlainTextOf(const QString &html);
