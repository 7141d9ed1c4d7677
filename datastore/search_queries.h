#pragma once

#include "foundation/zv_types.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <vector>

class TDocDM;

// The address book's tables as the find criteria name them, in the aliases
// of the statements below: the joins and conditions of a criterion, and the
// tables its fields come from.
inline constexpr const char *kSearchAddressTable = "address_book";
inline constexpr const char *kSearchGroupsTable = "groups";
inline constexpr const char *kSearchAddressContacts =
    "address_book ab LEFT OUTER JOIN contacts c ON (ab.address_id=c.address_id)";
inline constexpr const char *kSearchAddressAdditions =
    "address_book ab LEFT OUTER JOIN additions a ON (ab.address_id=a.address_id)";
inline constexpr const char *kSearchPhoneContacts = "c.contact_type_id=1 or c.contact_type_id=5";
inline constexpr const char *kSearchEMailContacts = "c.contact_type_id=3";
inline constexpr const char *kSearchInviteeTables = "appointments a, invitations i, address_book ab";
inline constexpr const char *kSearchInviteeJoin =
    "a.appointm_id=i.appointm_id AND i.address_id=ab.address_id";
inline constexpr const char *kSearchWorkgroupTables = "tasks t, workgroups w, address_book ab";
inline constexpr const char *kSearchWorkgroupJoin = "t.task_id=w.task_id AND w.address_id=ab.address_id";

// One statement a search reads every row of. `Filter` is an SQL condition
// of our own code (a find definition's filter) added to the statement;
// values travel only as bound parameters, in the order they are named.
struct TSearchQuery
{
    QStringList Lines;
    QString Filter;
    QVariantList Binds;
    QString IdField;    // the id of a hit
    QString DescrField; // what describes a hit, or empty

    // The lines with the filter added as WHERE, or AND after a WHERE.
    QStringList Statement() const;
};

// The statements that search calendar, tasks, anniversaries, groups, notes,
// safe and SMS, in the order they run; none for mail, the address book and
// the summary. `Filter` is the condition of the criterion chosen in the
// editor (or empty): calendar and tasks apply it where its columns are
// joined. `ResultField` names the id of a hit in the joined statements.
std::vector<TSearchQuery> SectionSearchQueries(TZarvoSection Section, const QString &Filter,
                                               const QString &ResultField);
// The mail statement. `MessageColumns` reads the columns of the messages,
// `PartNames` joins the names of their parts; `FolderId` 2 = every folder.
TSearchQuery MailSearchQuery(bool MessageColumns, bool PartNames, int FolderId, const QString &ResultField);
// The address book statement: each address with its contacts, then with its
// additions; `Conditions` (our own SQL) narrow the first half.
TSearchQuery AddressSearchQuery(const QStringList &Conditions, const QString &ResultField);

// Opens `Plan` on the data module's ad hoc query. A long statement asks
// `Cancelled` between steps and stops when it says so: then the result is
// false and the query closed. Any other failure is thrown.
[[nodiscard]] bool OpenSearchQuery(TDocDM &Doc, const TSearchQuery &Plan,
                                   const std::function<bool()> &Cancelled);
