#pragma once

#include "foundation/zv_types.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <vector>

class TDocDM;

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
