/*
 * Converts mail filter conditions and actions to and from text, tests one condition against a
 * given text, and splits and starts a program's command line. An expression is a line with ALL or
 * ANY followed by one clause per line, and each line is handed to its own clause to parse. Writing
 * and parsing share the same word tables, where a word's position is its numeric code and 0 stands
 * for none or unknown. Parsing resets the old state first, so an object can be reused.
 */
#include "services/formats/mail_filter.h"

#include "datastore/address_book_reads.h"
#include "foundation/zv_types.h"
#include "platform/db/query.h"
#include "services/mime/email_address.h"

#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

namespace {

// Positions must match the numeric values of the field, operator and action constants: codes index
// these tables directly when text is written. A new word also needs the counts and range checks
// below raised.
const char *const kFieldWords[] = {"", "SENDER", "RECIPIENT", "SUBJECT", "TEXT", "HEADER", "ACCOUNT"};
const char *const kOperatorWords[] = {"",          "CONTAINS", "NOT-CONTAINS", "BEGINS-WITH",
                                      "ENDS-WITH", "EQUAL",    "NOT-EQUAL",    "IN-GROUP"};
const char *const kActionWords[] = {
    "",         "MOVE-TO",         "COPY-TO",       "DELETE",   "DELETE-FROM-SERVER",
    "SET-FLAG", "STOP-PROCESSING", "DISPLAY-ALARM", "SEND-SMS", "RUN-APPLICATION",
    "SPAM"};

int wordCode(const QString &word, const char *const *words, int count)
{
    // Starts at 1, as place 0 is the empty entry meaning "none". The comparison is case-sensitive,
    // so "sender" gives 0.
    for (int i = 1; i < count; ++i)
        if (word == QLatin1String(words[i]))
            return i;
    return 0;
}

// The text without its first and last characters.
QString innerText(const QString &text) { return text.size() < 2 ? QString() : text.mid(1, text.size() - 2); }

int strictDecimal(const QString &text, bool *ok)
{
    const QString t = text.trimmed();
    // toInt alone would accept surrounding blanks; comparing with the trimmed text refuses them,
    // so "12" passes and " 12" does not.
    bool good = !t.isEmpty() && t == text;
    const int v = good ? t.toInt(&good, 10) : 0;
    *ok = good;
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// Conditions

void TFilterClause::GetClauseText(QString &text) const
{
    text.clear();
    if (Field > 0 && Field < 7)
        text += QLatin1String(kFieldWords[Field]);
    if (Operator > 0 && Operator < 8)
        text += u' ' + QLatin1String(kOperatorWords[Operator]);
    text += QStringLiteral(" \"") + Value + u'"';
}

QString TFilterClause::ClauseText() const
{
    QString t;
    GetClauseText(t);
    return t;
}

void TFilterClause::SetClauseText(const QString &line)
{
    Field = ffNone;
    Operator = foNone;
    Value.clear();
    // Only the first two blanks separate parts, so the value keeps its own. SENDER CONTAINS "a b"
    // splits at 6, then at 8 in the rest, giving field 1, operator 1 and value a b. Quotes inside
    // the value also survive, since just the outermost characters are dropped.
    qsizetype blank = line.indexOf(u' ');
    if (blank < 0)
        return;
    Field = wordCode(line.left(blank), kFieldWords, 7);
    const QString rest = line.mid(blank + 1);
    blank = rest.indexOf(u' ');
    if (blank < 0)
        return;
    Operator = wordCode(rest.left(blank), kOperatorWords, 8);
    Value = innerText(rest.mid(blank + 1));
}

bool TFilterClause::Matches(const QString &text, TZvQuery *query) const
{
    // Both sides are lowered, so every comparison ignores case, and the group lookup gets
    // lower-case addresses.
    const QString v = Value.toLower();
    const QString t = text.toLower();
    switch (Operator) {
    case foContains:
        // Every text contains an empty string, so an empty value is handled apart: CONTAINS fails
        // and NOT-CONTAINS holds, which keeps the two exact opposites.
        return !v.isEmpty() && t.contains(v);
    case foNotContains:
        return v.isEmpty() || !t.contains(v);
    case foBeginsWith:
        return t.startsWith(v);
    case foEndsWith:
        return t.endsWith(v);
    case foEqual:
        return t == v;
    case foNotEqual:
        return t != v;
    case foInGroup:
        return InGroup(t, v, query);
    default:
        return false;
    }
}

// The value is a group number, and the text may hold several addresses; one member among them is
// enough. A value that is not a number, a null query or a text without addresses is simply no
// match, while a failed lookup raises EZarvoError.
bool TFilterClause::InGroup(const QString &text, const QString &value, TZvQuery *query) const
{
    bool isNumber = false;
    const int groupId = strictDecimal(value, &isNumber);
    if (!isNumber || !query)
        return false;
    TIdEMailAddressList list;
    list.SetAddressText(text);
    if (list.Count() == 0)
        return false;
    // The caller's query names the identity database the lookup reads.
    try {
        TZvDatabase *db = query->Database();
        if (!db)
            throw std::runtime_error("no database");
        for (int i = 0; i < list.Count(); ++i) {
            const QString address = list.GetItem(i)->Address();
            if (!address.isEmpty() && IsGroupMemberEmail(*db, groupId, address))
                return true;
        }
    } catch (const std::exception &e) {
        throw EZarvoError(
            QStringLiteral("Błąd warunku \"należy do grupy\": %1").arg(QString::fromUtf8(e.what())));
    }
    return false;
}

// ---------------------------------------------------------------------------
// Expressions

void TFilterExpression::GetExpressionText(QString &text) const
{
    text.clear();
    // Without a valid mode the text stays empty, even when there are clauses.
    if (Mode != 1 && Mode != 2)
        return;
    text = (Mode == 1 ? QStringLiteral("ALL") : QStringLiteral("ANY")) + QStringLiteral("\r\n");
    for (const auto &clause : FClauses)
        text += clause->ClauseText() + QStringLiteral("\r\n");
}

QString TFilterExpression::ExpressionText() const
{
    QString t;
    GetExpressionText(t);
    return t;
}

void TFilterExpression::SetExpressionText(const QString &text)
{
    FClauses.clear();
    // Lines end with CR LF, CR or LF; a last line end adds no line.
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        lines << text.mid(start, end - start);
        // CR LF counts as one line end: in "ALL\r\nX" the scan stops at 3, moves to 4 for the LF,
        // and the next line starts at 5. Otherwise an empty line would appear between them and
        // become a clause.
        if (end < text.size() && text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n')
            ++end;
        start = end + 1;
    }
    if (lines.isEmpty()) {
        Mode = 0;
        return;
    }
    // An unknown first word gives mode 0, but the lines after it are still parsed into clauses.
    Mode = lines.first() == QLatin1String("ALL") ? 1 : lines.first() == QLatin1String("ANY") ? 2 : 0;
    for (int i = 1; i < lines.size(); ++i)
        AddClause()->SetClauseText(lines.at(i));
}

TFilterClause *TFilterExpression::AddClause()
{
    FClauses.push_back(std::make_unique<TFilterClause>());
    // The expression keeps ownership. The pointer stays valid while other clauses are added, until
    // this one is deleted or a new expression text is set.
    return FClauses.back().get();
}

void TFilterExpression::DeleteClause(int index)
{
    if (index >= 0 && index < ClauseCount())
        FClauses.erase(FClauses.begin() + index);
}

// ---------------------------------------------------------------------------
// Actions

void TMailFilterDescr::GetActionText(QString &text) const
{
    text.clear();
    switch (ActionCode) {
    case faMoveTo:
    case faCopyTo:
        text = QLatin1String(kActionWords[ActionCode]) + u' ' + QString::number(TargetFolderId);
        break;
    case faDisplayAlarm:
    case faSendSms:
    case faRunApplication:
        text = QLatin1String(kActionWords[ActionCode]) + QStringLiteral(" \"") + ActionArgument + u'"';
        break;
    case faDelete:
    case faDeleteFromServer:
    case faSetFlag:
    case faStopProcessing:
    case faSpam:
        text = QLatin1String(kActionWords[ActionCode]);
        break;
    default:
        break;
    }
}

QString TMailFilterDescr::ActionText() const
{
    QString t;
    GetActionText(t);
    return t;
}

void TMailFilterDescr::SetActionText(const QString &text)
{
    // Cleared first, so that switching from "MOVE-TO 12" to "DELETE" leaves no old folder behind.
    TargetFolderId = 0;
    ActionArgument.clear();
    const qsizetype blank = text.indexOf(u' ');
    const QString word = blank < 0 ? text : text.left(blank);
    const QString rest = blank < 0 ? QString() : text.mid(blank + 1);
    ActionCode = wordCode(word, kActionWords, 11);
    switch (ActionCode) {
    case faMoveTo:
    case faCopyTo: {
        bool ok = false;
        const int id = strictDecimal(rest, &ok);
        // A missing number fails here too: "MOVE-TO" alone leaves rest empty. ActionCode is
        // already set by then, with the folder still 0.
        if (!ok)
            throw EZarvoError(QStringLiteral("'%1' is not a valid integer value").arg(rest));
        TargetFolderId = id;
        break;
    }
    case faDisplayAlarm:
    case faSendSms:
    case faRunApplication:
        ActionArgument = innerText(rest);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Running a program

bool SplitRuleCommand(const QString &command, QString &program, QStringList &arguments)
{
    program.clear();
    arguments.clear();
    const QString text = command.trimmed();
    // A bare path of an existing file is the program itself, blanks and all.
    if (!text.isEmpty() && QFileInfo(text).isFile()) {
        program = text;
        return true;
    }
    QStringList words;
    QString word;
    // `any` records that the word had a quote, so "" counts as an empty argument instead of
    // vanishing. Quotes are dropped wherever they stand and only switch blank splitting off: a"b
    // c"d becomes the single word ab cd. An unclosed quote runs to the end of the text.
    bool quoted = false, any = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c.isSpace() && !quoted) {
            if (any || !word.isEmpty())
                words << word;
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.isEmpty())
        words << word;
    // Catches a blank command and one beginning with "", neither of which names a program.
    if (words.isEmpty() || words.first().isEmpty())
        return false;
    program = words.takeFirst();
    arguments = words;
    return true;
}

bool StartRuleApplication(const QString &command)
{
    QString program;
    QStringList arguments;
    if (!SplitRuleCommand(command, program, arguments))
        return false;
    // The program runs on its own and is not waited for; true means that it started, not that it
    // succeeded. Arguments go as a list, without a shell to interpret them.
    return QProcess::startDetached(program, arguments);
}
