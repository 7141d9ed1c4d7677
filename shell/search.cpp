#include "shell/search.h"

#include "datastore/doc_dm.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/query.h"
#include "platform/db/sqlite_api.h"
#include "services/mime/html_helpers.h"
#include "shell/logging.h"

#include <QScopeGuard>
#include <QSet>

namespace {

const QString kMailFull = QStringLiteral("m.size, m.created_on FROM mail_messages m");
const QString kMailFullNames = QStringLiteral("m.size, m.created_on, p.file_name FROM mail_messages m");
const QString kPartsJoin = QStringLiteral("LEFT OUTER JOIN message_parts p ON (m.mail_msg_id=p.mail_msg_id)");

// The column lines the two halves of the address query share.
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

QString withoutBlanks(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

bool isText(const TZvField &f)
{
    return f.DataType() == TZvFieldKind::String || f.DataType() == TZvFieldKind::Memo;
}

// Conditions spliced into the SQL are our own texts; each keeps its own
// precedence inside the combined condition.
QString parenthesised(const QString &condition) { return QLatin1Char('(') + condition + QLatin1Char(')'); }

int progressHandler(void *search)
{
    const auto *stop = static_cast<const std::function<bool()> *>(search);
    return (*stop && (*stop)()) ? 1 : 0;
}

} // namespace

qint64 ParseSearchSize(const QString &SizeText)
{
    const QString text = SizeText.trimmed().toUpper();
    const auto number = [&](QChar unit) { return text.left(text.indexOf(unit)).trimmed().toLongLong(); };
    if (text.contains(QLatin1Char('K')))
        return number(QLatin1Char('K')) * 1024;
    if (text.contains(QLatin1Char('M')))
        return number(QLatin1Char('M')) * 1048576;
    return text.toLongLong();
}

bool TextConditionHolds(const QString &Value, const QString &Text, int Condition)
{
    switch (Condition) {
    case tcContains:
        return Value.contains(Text);
    case tcNotContains:
        return !Value.contains(Text);
    case tcStartsWith:
        return Value.startsWith(Text);
    case tcEndsWith:
        return Value.endsWith(Text);
    default:
        return false;
    }
}

TSectionSearch::TSectionSearch(TDocDM &Doc, const TFindDef &Def, const TFindChoices &Choices)
    : Today(zv::today()), FDoc(Doc), FDef(Def), FChoices(Choices)
{}

QString TSectionSearch::SectionFilter() const
{
    const int index = FChoices.CriterionEditorIndex - 1;
    if (index < 0 || index >= FDef.FindDefs().Count())
        return QString();
    return FDef.FindDefs().GetItem(index).Filter;
}

void TSectionSearch::SearchSection()
{
    FDoc.Results.Open();
    FDoc.Results.EmptyTable();
    const QString filter = SectionFilter();
    const QString result = FDef.ResultField;
    // The second queries of calendar and tasks join the participants; a
    // chosen criterion whose filter is that very join adds nothing to them,
    // and the first query (without the aliases) cannot use it.
    const auto joined = [&](const QString &join) {
        return filter.isEmpty() || filter == join
                   ? join
                   : parenthesised(join) + QStringLiteral(" AND ") + parenthesised(filter);
    };
    const auto plain = [&](const QString &join) { return filter == join ? QString() : filter; };
    switch (FChoices.Section) {
    case sectMail:
        SearchMail();
        break;
    case sectCalendar: {
        const QString join = QStringLiteral("a.appointm_id=i.appointm_id AND i.address_id=ab.address_id");
        SearchQuery({{QStringLiteral("SELECT * FROM appointments")},
                     plain(join),
                     {},
                     QStringLiteral("appointm_id"),
                     QStringLiteral("subject")});
        if (!Stop())
            SearchQuery(
                {{QStringLiteral("SELECT a.appointm_id, a.subject, ab.display_name FROM appointments a, "
                                 "invitations i, address_book ab")},
                 joined(join),
                 {},
                 result,
                 QStringLiteral("subject")});
        break;
    }
    case sectTasks: {
        const QString join = QStringLiteral("t.task_id=w.task_id AND w.address_id=ab.address_id");
        SearchQuery(
            {{QStringLiteral("SELECT * FROM tasks")}, plain(join), {}, result, QStringLiteral("subject")});
        if (!Stop())
            SearchQuery(
                {{QStringLiteral("SELECT t.task_id, t.subject, ab.display_name FROM tasks t, workgroups w, "
                                 "address_book ab")},
                 joined(join),
                 {},
                 result,
                 QStringLiteral("subject")});
        break;
    }
    case sectAnnivers:
        SearchQuery({{QStringLiteral("SELECT * FROM anniversaries a LEFT OUTER JOIN annivers_types t ON "
                                     "(a.annivers_type_id=t.annivers_type_id)")},
                     QString(),
                     {},
                     result,
                     QStringLiteral("annivers_type")});
        break;
    case sectAddress:
        SearchAddresses();
        break;
    case sectGroups:
        SearchQuery(
            {{QStringLiteral("SELECT * FROM groups")}, filter, {}, result, QStringLiteral("group_name")});
        break;
    case sectNotes:
        SearchQuery({{QStringLiteral("SELECT * FROM notes")}, filter, {}, result, QStringLiteral("subject")});
        break;
    case sectSafe:
        SearchQuery({{QStringLiteral("SELECT * FROM safe")}, filter, {}, result, QStringLiteral("title")});
        break;
    case sectSMS:
        SearchQuery({{QStringLiteral("SELECT * FROM sms")}, filter, {}, result, QStringLiteral("message")});
        break;
    case sectSummary:
        break;
    }
}

void TSectionSearch::SearchMail()
{
    bool full = false;
    bool names = false;
    for (const TFindCriterion &row : FChoices.Criteria) {
        if (row.Criterion == 0) {
            full = names = true;
            break;
        }
        const int index = row.Criterion - 1;
        const bool parts =
            index < FDef.FindDefs().Count() &&
            FDef.FindDefs().GetItem(index).TableName.startsWith(QLatin1String("message_parts"));
        if (parts)
            names = true;
        else
            full = true;
    }
    QStringList lines;
    if (!full) {
        lines << QStringLiteral(
                     "SELECT m.mail_msg_id, m.attachments, m.char_set, p.file_name FROM mail_messages m")
              << kPartsJoin;
    } else {
        lines << QStringLiteral("SELECT m.mail_msg_id, m.\"read\", m.answered, m.forwarded, m.flagged,")
              << QStringLiteral("m.attachments, m.subject, m.\"from\", m.body_format, m.body,")
              << QStringLiteral("m.sent_date, m.received_date, m.recipients, m.cc_list,")
              << QStringLiteral("m.bcc_list, m.char_set,") << (names ? kMailFullNames : kMailFull);
        if (names)
            lines << kPartsJoin;
    }
    QString filter;
    QVariantList binds;
    if (FChoices.FolderId != 2) {
        filter = QStringLiteral("m.folder_id=:folder_id");
        binds << FChoices.FolderId;
    }
    SearchQuery({lines, filter, binds, FDef.ResultField, QString()});
}

void TSectionSearch::SearchAddresses()
{
    QStringList conditions;
    for (const TFindCriterion &row : FChoices.Criteria) {
        const int index = row.Criterion - 1;
        if (index < 0 || index >= FDef.FindDefs().Count())
            continue;
        const QString &filter = FDef.FindDefs().GetItem(index).Filter;
        if (!filter.isEmpty())
            conditions << parenthesised(filter);
    }
    QStringList lines = kAddressColumns;
    lines << QStringLiteral("c.contact_type_id, c.number, c.description,")
          << QStringLiteral("CAST('' AS CHAR(50)) AS addition_name, CAST('' AS TEXT) AS addition_entry")
          << QStringLiteral(
                 "FROM address_book ab LEFT OUTER JOIN contacts c ON (ab.address_id=c.address_id)");
    if (!conditions.isEmpty())
        lines << QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "));
    lines << QStringLiteral("UNION ALL") << kAddressColumns;
    lines << QStringLiteral("CAST(NULL AS INTEGER) AS contact_type_id,")
          << QStringLiteral("CAST('' AS CHAR(100)) AS number, CAST('' AS CHAR(100)) AS description,")
          << QStringLiteral("a.addition_name, a.addition_entry ")
          << QStringLiteral(
                 "FROM address_book ab LEFT OUTER JOIN additions a ON (ab.address_id=a.address_id)");
    SearchQuery({lines, QString(), {}, FDef.ResultField, QStringLiteral("display_name")});
}

void TSectionSearch::SearchQuery(const QueryPlan &Plan)
{
    TZvQuery &q = FDoc.Query;
    q.Close();
    QStringList lines = Plan.Lines;
    if (!Plan.Filter.isEmpty()) {
        const bool hasWhere =
            lines.join(QLatin1Char('\n')).contains(QLatin1String("WHERE"), Qt::CaseInsensitive);
        lines << (hasWhere ? QStringLiteral("AND ") : QStringLiteral("WHERE ")) + parenthesised(Plan.Filter);
    }
    q.SetSQL(lines);
    const QStringList names = TZvParams::ParseNames(q.SQL());
    for (int i = 0; i < names.size() && i < Plan.Binds.size(); ++i)
        q.ParamByName(names[i]).SetValue(Plan.Binds[i]);

    // The engine asks between steps of a long statement; Cancel aborts it.
    sqlite3 *handle = FDoc.DocDB.Handle();
    sqlite3_progress_handler(handle, 1000, progressHandler, &Cancelled);
    const auto removeHandler =
        qScopeGuard([handle] { sqlite3_progress_handler(handle, 0, nullptr, nullptr); });
    try {
        q.Open();
    } catch (const zv::Error &e) {
        if (!Stop())
            throw;
        qCInfo(zvLogShell) << "the search was cancelled while its query opened:" << e.text();
        return;
    }
    const auto close = qScopeGuard([&q] { q.Close(); });
    FQuery = &q;
    const auto forget = qScopeGuard([this] { FQuery = nullptr; });
    FSql = q.SQL().toLower();
    const TZvField *charSet = q.FindField(QStringLiteral("char_set"));
    FCharSetField = charSet ? charSet->Index() : -1;
    if (q.FieldCount() == 0)
        return;
    if (OnRowsCounted)
        OnRowsCounted(q.RecordCount());

    QSet<qint32> known;
    for (FDoc.Results.First(); !FDoc.Results.Eof(); FDoc.Results.Next())
        known.insert(FDoc.Results.FieldByName(QStringLiteral("Result_id")).AsInteger());
    TZvField &id = q.FieldByName(Plan.IdField);
    TZvField *descr = Plan.DescrField.isEmpty() ? nullptr : q.FindField(Plan.DescrField);
    for (q.First(); !q.Eof(); q.Next()) {
        if (MatchRow() && !id.IsNull() && !known.contains(id.AsInteger())) {
            known.insert(id.AsInteger());
            FDoc.Results.Append();
            FDoc.Results.FieldByName(QStringLiteral("Result_id")).SetAsInteger(id.AsInteger());
            FDoc.Results.FieldByName(QStringLiteral("Description"))
                .SetAsString(descr ? descr->AsString().left(256) : QString());
            FDoc.Results.Post();
        }
        if (OnStep)
            OnStep();
        if (Stop())
            break;
    }
}

bool TSectionSearch::MatchRow() const
{
    bool match = FChoices.AllCriteria;
    for (const TFindCriterion &row : FChoices.Criteria) {
        bool result = FChoices.AllCriteria; // neutral
        if (row.Criterion > 0) {
            const int index = row.Criterion - 1;
            if (index >= FDef.FindDefs().Count())
                continue;
            const TFindDefItem &item = FDef.FindDefs().GetItem(index);
            if (!(item.ConditionType == fctText && row.SearchText.isEmpty()))
                result = MatchCriterion(row);
        } else if (!row.SearchText.isEmpty()) {
            result = MatchAnyField(row);
        }
        match = FChoices.AllCriteria ? (match && result) : (match || result);
    }
    return match;
}

bool TSectionSearch::MatchAnyField(const TFindCriterion &Row) const
{
    const QString text = FChoices.CaseSensitive ? Row.SearchText : Row.SearchText.toUpper();
    for (int i = 0; i < FQuery->FieldCount(); ++i) {
        const TZvField &f = FQuery->Fields(i);
        if (isText(f) && MatchText(f.FieldName(), text, false, false, Row.Condition))
            return true;
    }
    return false;
}

bool TSectionSearch::MatchCriterion(const TFindCriterion &Row) const
{
    const int index = Row.Criterion - 1;
    if (!FQuery || index < 0 || index >= FDef.FindDefs().Count())
        return false;
    const TFindDefItem &item = FDef.FindDefs().GetItem(index);
    switch (item.ConditionType) {
    case fctDate:
        return MatchDate(item.FieldNames, Row.Condition, Row.SearchDate);
    case fctSize:
        return MatchSize(item.FieldNames, Row.SearchSize, Row.Condition);
    case fctText: {
        QString text = item.IsNumber ? withoutBlanks(Row.SearchText) : Row.SearchText;
        if (!FChoices.CaseSensitive)
            text = text.toUpper();
        return MatchText(item.FieldNames, text, item.IsNumber, false, Row.Condition);
    }
    case fctStatus: {
        static const char *const flags[] = {"read", "read", "answered", "forwarded", "flagged"};
        if (Row.SearchStatus < 0 || Row.SearchStatus > msFlagged)
            return false;
        const TZvField *f = FQuery->FindField(QLatin1String(flags[Row.SearchStatus]));
        if (!f)
            return false;
        bool flag = f->AsBoolean();
        if (Row.SearchStatus == msNew)
            flag = !flag;
        return Row.Condition == 1 ? !flag : flag;
    }
    }
    return false;
}

bool TSectionSearch::MatchText(const QString &FieldName, const QString &Text, bool StripBlanks,
                               bool AsPlainText, int Condition) const
{
    const TZvField *f = FQuery ? FQuery->FindField(FieldName) : nullptr;
    if (!f)
        return false;
    // Stored text is Unicode whatever the message's charset.
    QString value = f->AsString();
    if (AsPlainText)
        value = HtmlToPlainText(value);
    if (StripBlanks)
        value = withoutBlanks(value);
    if (!FChoices.CaseSensitive)
        value = value.toUpper();
    if (!TextConditionHolds(value, Text, Condition))
        return false;
    const QString field = FieldName.toLower();
    if (field == QLatin1String("file_name") && FSql.contains(QLatin1String("message_parts"))) {
        // A name of an inline part does not make an attachment.
        const TZvField *attachments = FQuery->FindField(QStringLiteral("attachments"));
        return attachments && attachments->AsBoolean();
    }
    if (AsPlainText)
        return true;
    bool html = false;
    if (field == QLatin1String("body") && FSql.contains(QLatin1String("mail_messages"))) {
        const TZvField *format = FQuery->FindField(QStringLiteral("body_format"));
        html = !format || format->AsString() != QLatin1String("P");
    } else if (field == QLatin1String("description")) {
        html = FSql.contains(QLatin1String("appointments")) || FSql.contains(QLatin1String("tasks"));
    } else if (field == QLatin1String("note")) {
        html = FSql.contains(QLatin1String("notes"));
    }
    return html ? MatchText(FieldName, Text, false, true, Condition) : true;
}

bool TSectionSearch::MatchDate(const QString &FieldName, int Condition, const QDate &Date) const
{
    const TZvField *f = FQuery ? FQuery->FindField(FieldName) : nullptr;
    if (!f || f->IsNull())
        return false;
    const QDate day = f->AsDateTime().date();
    switch (Condition) {
    case dcYesterday:
        return day == Today.addDays(-1);
    case dcToday:
        return day == Today;
    case dcTomorrow:
        return day == Today.addDays(1);
    case dcOnDay:
        return day == Date;
    case dcOnOrAfter:
        return day >= Date;
    case dcOnOrBefore:
        return day <= Date;
    default:
        return false;
    }
}

bool TSectionSearch::MatchSize(const QString &FieldName, const QString &SizeText, int Condition) const
{
    const TZvField *f = FQuery ? FQuery->FindField(FieldName) : nullptr;
    if (!f)
        return false;
    const qint64 size = ParseSearchSize(SizeText);
    const qint64 value = f->Value().toLongLong();
    switch (Condition) {
    case scSmaller:
        return value < size;
    case scLarger:
        return value > size;
    case scEqual:
        return value == size;
    default:
        return false;
    }
}
