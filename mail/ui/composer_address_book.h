#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <vector>

class TZvDatabase;

// One contact or group of the address panel, with what completion and the
// chosen marks need.
struct TComposerAddress
{
    QChar Kind; // 'A' contact, 'G' group
    int Id = 0;
    QString SearchName;
    QString DisplayName;
    QString DefaultEMail; // the number of the default e-mail entry (contacts)
    int GroupCount = 0;
};

// What the composer reads of the address book for its panel, its completion
// and the chosen marks.
struct TComposerAddressBook
{
    QString Stamp;                      // see ReadComposerAddressBookStamp
    std::vector<TComposerAddress> Rows; // contacts with an e-mail and groups, by search name
    QHash<int, QStringList> EMailsOfAddress;
    QHash<QString, QList<int>> AddressesOfEMail; // by lower-case e-mail
    QHash<int, QString> NumberOfContact;
    QHash<int, QList<int>> GroupMembers;
    QHash<QString, int> CompletionRows; // lower-case key -> row
    QStringList CompletionKeys;         // sorted without regard to case
};

// Two e-mail addresses of the composer's lists are the same in any letter case.
inline bool SameComposerAddress(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Counts and newest changes of the tables the composer reads: a different
// stamp means the address book changed.
QString ReadComposerAddressBookStamp(TZvDatabase &db);
TComposerAddressBook ReadComposerAddressBook(TZvDatabase &db);
// The same on a thread of its own, over its own connection to the identity
// in `folder` (opened with `passwords`): the window shows meanwhile. `done`
// runs on that thread when the result is ready; an unreadable address book
// gives an empty one.
std::future<TComposerAddressBook>
ReadComposerAddressBookAsync(const QString &folder, const QStringList &passwords, std::function<void()> done);
