/*
 * Builds the SQL of the searches and opens it on the data module's query. The section, mail and
 * address builders only return plans; OpenSearchQuery turns a plan into text through Statement,
 * binds its values and runs it with a cancel check. Filters and conditions enter the SQL as they
 * stand, so they must be the program's own texts, while values go through Binds.
 */
#include "datastore/search_queries.h"

#include "datastore/doc_dm.h"
#include "datastore/logging.h"
#include "platform/db/query.h"
#include "platform/db/sqlite_api.h"

#include <QScopeGuard>

namespace {

// These fragments end the column list and open the FROM clause, so they must come after the other
// columns and before any join.
const QString kMailColumns = QStringLiteral("m.size, m.created_on FROM mail_messages m");
const QString kMailColumnsNames = QStringLiteral("m.size, m.created_on, p.file_name FROM mail_messages m");
const QString kPartsJoin = QStringLiteral("LEFT OUTER JOIN message_parts p ON (m.mail_msg_id=p.mail_msg_id)");

// The column lines the two halves of the address statement share.
const QStringList kAddressColumns = {
    QStringLiteral("SELECT ab.address_id, ab.created_on, ab.last_modify,"),
    QStringLiteral("ab.nickname, ab.prefix, ab.first_name, ab.second_name,"),
    QStringLiteral("ab.last_name, ab.suffix, ab.job_title, ab.firm,"),
    QStringLiteral("ab.department, ab.search_name, ab.display_name,"),
    QStringLiteral("ab.home_street, ab.home_post_code, ab.home_city,"),
    QStringLiteral("ab.home_province, ab.home_country,"),
    QStringLiteral("ab.work_street, ab.work_post_code, ab.work_city,"),
    QStringLiteral("ab.work_province, ab.work_country,"),
    QStringLiteral("ab.office_location, ab.nip, ab.pesel, ab.bank_account,"),
    QStringLiteral("ab.profession, ab.language, ab.gender, "),
};

// Conditions spliced into the SQL are our own texts; each keeps its own
// precedence inside the combined condition.
QString parenthesised(const QString &condition) { return QLatin1Char('(') + condition + QLatin1Char(')'); }

// SQLite hands back the address of the caller's function; a nonzero result interrupts the
// statement. An empty function means the search cannot be cancelled.
int progressHandler(void *cancelled)
{
    const auto *stop = static_cast<const std::function<bool()> *>(cancelled);
    return (*stop && (*stop)()) ? 1 : 0;
}

// A section searched once over its table, then over the table joined with
// the address book through `join`. The chosen criterion's filter is that
// very join or narrows the joined statement; the first statement (without
// the aliases) cannot use a filter that is the join.
std::vector<TSearchQuery> withParticipants(const QString &table, const QString &joinedSelect,
                                           const QString &join, const QString &filter, const QString &idField,
                                           const QString &resultField)
{
    // The brackets matter once the filter holds an OR: without them `join AND x OR y` would also
    // accept rows that meet only y, paired with unrelated people.
    const QString joined = filter.isEmpty() || filter == join
                               ? join
                               : parenthesised(join) + QStringLiteral(" AND ") + parenthesised(filter);
    // A filter other than the join goes into both statements, so its column names must be valid in
    // each. Hits of the first statement are identified by `idField`, those of the second by
    // `resultField`.
    return {{{QStringLiteral("SELECT * FROM ") + table},
             filter == join ? QString() : filter,
             {},
             idField,
             QStringLiteral("subject")},
            {{joinedSelect}, joined, {}, resultField, QStringLiteral("subject")}};
}

} // namespace

QStringList TSearchQuery::Statement() const
{
    QStringList lines = Lines;
    if (!Filter.isEmpty()) {
        // The filter is appended at the very end, so a WHERE in the lines must belong to the last
        // clause. For example, `SELECT * FROM notes` with the filter `x=1` gains `WHERE (x=1)`.
        const bool hasWhere =
            lines.join(QLatin1Char('\n')).contains(QLatin1String("WHERE"), Qt::CaseInsensitive);
        lines << (hasWhere ? QStringLiteral("AND ") : QStringLiteral("WHERE ")) + parenthesised(Filter);
    }
    return lines;
}

std::vector<TSearchQuery> SectionSearchQueries(TZarvoSection Section, const QString &Filter,
                                               const QString &ResultField)
{
    // For sections that need a single table: one statement, with the filter applied directly and
    // `descr` naming the column that describes a hit.
    const auto whole = [&](const char *table, const char *descr) {
        return std::vector<TSearchQuery>{{{QStringLiteral("SELECT * FROM ") + QLatin1String(table)},
                                          Filter,
                                          {},
                                          ResultField,
                                          QLatin1String(descr)}};
    };
    switch (Section) {
    case sectCalendar:
        return withParticipants(QStringLiteral("appointments"),
                                QStringLiteral("SELECT a.appointm_id, a.subject, ab.display_name FROM ") +
                                    QLatin1String(kSearchInviteeTables),
                                QLatin1String(kSearchInviteeJoin), Filter, QStringLiteral("appointm_id"),
                                ResultField);
    case sectTasks:
        return withParticipants(QStringLiteral("tasks"),
                                QStringLiteral("SELECT t.task_id, t.subject, ab.display_name FROM ") +
                                    QLatin1String(kSearchWorkgroupTables),
                                QLatin1String(kSearchWorkgroupJoin), Filter, ResultField, ResultField);
    // The outer join keeps anniversaries that have no matching type; their annivers_type is null.
    // The criterion's filter is not used here.
    case sectAnnivers:
        return {{{QStringLiteral("SELECT * FROM anniversaries a LEFT OUTER JOIN annivers_types t ON "
                                 "(a.annivers_type_id=t.annivers_type_id)")},
                 QString(),
                 {},
                 ResultField,
                 QStringLiteral("annivers_type")}};
    case sectGroups:
        return whole(kSearchGroupsTable, "group_name");
    case sectNotes:
        return whole("notes", "subject");
    case sectSafe:
        return whole("safe", "title");
    case sectSMS:
        return whole("sms", "message");
    // Mail and the address book have builders of their own below. With the cases named and no
    // default, a compiler can warn when a new section is not handled.
    case sectMail:
    case sectAddress:
    case sectSummary:
        break;
    }
    return {};
}

TSearchQuery MailSearchQuery(bool MessageColumns, bool PartNames, int FolderId, const QString &ResultField)
{
    QStringList lines;
    // The short form joins the parts whatever `PartNames` says. In a joined statement a message
    // with three parts comes back as three rows, and one without parts as a single row with a null
    // file_name, so the same id can repeat.
    if (!MessageColumns) {
        lines << QStringLiteral(
                     "SELECT m.mail_msg_id, m.attachments, m.char_set, p.file_name FROM mail_messages m")
              << kPartsJoin;
    } else {
        // FROM is an SQL keyword, so the column of that name has to be quoted.
        lines << QStringLiteral("SELECT m.mail_msg_id, m.\"read\", m.answered, m.forwarded, m.flagged,")
              << QStringLiteral("m.attachments, m.subject, m.\"from\", m.body_format, m.body,")
              << QStringLiteral("m.sent_date, m.received_date, m.recipients, m.cc_list,")
              << QStringLiteral("m.bcc_list, m.char_set,") << (PartNames ? kMailColumnsNames : kMailColumns);
        if (PartNames)
            lines << kPartsJoin;
    }
    TSearchQuery plan{lines, QString(), {}, ResultField, QString()};
    // Folder 5, for example, adds `WHERE (m.folder_id=:folder_id)` with 5 as the only bound value;
    // folder 2 adds neither filter nor value.
    if (FolderId != 2) {
        plan.Filter = QStringLiteral("m.folder_id=:folder_id");
        plan.Binds << FolderId;
    }
    return plan;
}

// UNION ALL needs the same number of columns in the same order on both sides, so each half fills
// the other's columns with empty or null values. An address with two contacts and three additions
// gives 2 + 3 = 5 rows; one with neither gives two rows, one from each half. A column added to one
// half must be added to the other.
TSearchQuery AddressSearchQuery(const QStringList &Conditions, const QString &ResultField)
{
    QStringList parts;
    for (const QString &c : Conditions)
        parts << parenthesised(c);
    QStringList lines = kAddressColumns;
    lines << QStringLiteral("c.contact_type_id, c.number, c.description,")
          << QStringLiteral("CAST('' AS CHAR(50)) AS addition_name, CAST('' AS TEXT) AS addition_entry")
          << QStringLiteral("FROM ") + QLatin1String(kSearchAddressContacts);
    if (!parts.isEmpty())
        lines << QStringLiteral("WHERE ") + parts.join(QStringLiteral(" AND "));
    lines << QStringLiteral("UNION ALL") << kAddressColumns;
    lines << QStringLiteral("CAST(NULL AS INTEGER) AS contact_type_id,")
          << QStringLiteral("CAST('' AS CHAR(100)) AS number, CAST('' AS CHAR(100)) AS description,")
          << QStringLiteral("a.addition_name, a.addition_entry ")
          << QStringLiteral("FROM ") + QLatin1String(kSearchAddressAdditions);
    // The filter stays empty because Statement would append it after the second half; the
    // conditions are already inside the first.
    return {lines, QString(), {}, ResultField, QStringLiteral("display_name")};
}

bool OpenSearchQuery(TDocDM &Doc, const TSearchQuery &Plan, const std::function<bool()> &Cancelled)
{
    TZvQuery &q = Doc.Query;
    // The query is shared, so the rows of an earlier search are gone from here on.
    q.Close();
    q.SetSQL(Plan.Statement());
    const QStringList names = TZvParams::ParseNames(q.SQL());
    // Values pair with names by position, so Binds must follow the order in which ParseNames lists
    // them.
    for (int i = 0; i < names.size() && i < Plan.Binds.size(); ++i)
        q.ParamByName(names[i]).SetValue(Plan.Binds[i]);

    // The engine asks between steps of a long statement; Cancel aborts it.
    sqlite3 *handle = Doc.DocDB.Handle();
    // SQLite keeps the pointer to `Cancelled`, so the handler has to go before this function
    // returns; the guard below does that on an exception too. Rows fetched afterwards are not
    // covered by the cancel check.
    sqlite3_progress_handler(handle, 1000, progressHandler, const_cast<std::function<bool()> *>(&Cancelled));
    const auto removeHandler =
        qScopeGuard([handle] { sqlite3_progress_handler(handle, 0, nullptr, nullptr); });
    try {
        q.Open();
    } catch (const zv::Error &e) {
        // The error is not examined to tell an abort from a real failure; `Cancelled` is asked
        // again instead, so it must keep answering true once it has done so.
        if (!Cancelled || !Cancelled())
            throw;
        qCInfo(zvLogDatastore) << "the search was cancelled while its query opened:" << e.text();
        q.Close();
        return false;
    }
    return true;
}
