/*
 * Searches one section by running its queries and testing the criteria on each row read.
 * SearchSection empties Results and picks the queries; SearchQuery opens one, and MatchRow passes
 * the current row to MatchCriterion or MatchAnyField, which lead to the text, date and size tests.
 * Those tests see the row only through FQuery and give false when no query is open. Results also
 * links the queries of one search: ids already there are not added again.
 */
#include "shell/search.h"

#include "datastore/doc_dm.h"
#include "datastore/search_queries.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/query.h"
#include "services/mime/html_helpers.h"

#include <QScopeGuard>
#include <QSet>

namespace {

QString withoutBlanks(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

bool isText(const TZvField &f)
{
    return f.DataType() == TZvFieldKind::String || f.DataType() == TZvFieldKind::Memo;
}

} // namespace

// Only what stands before the unit letter is read, so "10 kb" gives 10 * 1024 = 10240. K is tried
// before M. The number must be whole: "1.5M" and an empty text both give 0.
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

// Today is read once here, so a search running past midnight keeps one day for its rows. Doc and
// Def are held by reference and must outlive this object; the choices are copied.
TSectionSearch::TSectionSearch(TDocDM &Doc, const TFindDef &Def, const TFindChoices &Choices)
    : Today(zv::today()), FDoc(Doc), FDef(Def), FChoices(Choices)
{}

// The editor's index counts from 1, so 3 names item 2 of the definition; 0 or an index past the
// end gives an empty filter.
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
    switch (FChoices.Section) {
    case sectMail:
        SearchMail();
        break;
    case sectAddress:
        SearchAddresses();
        break;
    default: {
        // A cancelled search reads no further statement.
        const std::vector<TSearchQuery> plans =
            SectionSearchQueries(FChoices.Section, SectionFilter(), FDef.ResultField);
        for (size_t i = 0; i < plans.size() && (i == 0 || !Stop()); ++i)
            SearchQuery(plans[i]);
        break;
    }
    }
}

// Works out what the query must cover. A criterion on a message_parts table asks for names,
// another one for full, and an any-field row for both, which ends the loop since nothing more can
// be added.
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
    SearchQuery(MailSearchQuery(full, names, FChoices.FolderId, FDef.ResultField));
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
            conditions << filter;
    }
    SearchQuery(AddressSearchQuery(conditions, FDef.ResultField));
}

void TSectionSearch::SearchQuery(const TSearchQuery &Plan)
{
    if (!OpenSearchQuery(FDoc, Plan, Cancelled))
        return;
    TZvQuery &q = FDoc.Query;
    const auto close = qScopeGuard([&q] { q.Close(); });
    FQuery = &q;
    // The guards run in reverse order, also when an exception leaves: FQuery is cleared first and
    // q closed after it, so no test can reach a closed query.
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
        // An id becomes known only after a match, so when a record comes back in several rows, a
        // later row can still make it a hit after the first one failed.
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

// Joins the rows with AND starting from true, or with OR starting from false. A row with an empty
// text contributes that same starting value and cannot change the outcome. A single blank text row
// therefore matches every record under "all criteria" and none under "any".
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

// Looks at String and Memo fields only, and one matching field is enough. The text is upper-cased
// here because MatchText converts the stored value alone.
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
        // Numbers are compared without blanks on both sides: a typed "600 100 200" finds a stored
        // "600100 200".
        QString text = item.IsNumber ? withoutBlanks(Row.SearchText) : Row.SearchText;
        if (!FChoices.CaseSensitive)
            text = text.toUpper();
        return MatchText(item.FieldNames, text, item.IsNumber, false, Row.Condition);
    }
    case fctStatus: {
        // Indexed by SearchStatus, which the check below keeps inside the table. New and read
        // share one field, and new inverts it; condition 1 inverts again, so "not new" on a read
        // message goes true, false, true.
        static const char *const flags[] = {"read", "read", "answered", "forwarded", "flagged"};
        if (Row.SearchStatus < 0 || Row.SearchStatus > msFlagged || Row.Condition < 0 || Row.Condition > 1)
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

// Text must already be upper case when the search ignores case, and free of blanks when
// StripBlanks is set; only the stored value is converted here.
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
    // A field holding HTML must pass twice: as stored, then as plain text through a second call
    // with AsPlainText. A search for "span" thus skips a message that has it only in its tags. A
    // body counts as HTML unless body_format is "P", also when the query lacks that field.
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

// Compares whole days: the time is dropped, so a value at 23:59 still counts as on or before its
// day. A null date matches no condition.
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
