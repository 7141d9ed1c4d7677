/*
 * Reads and reorders rows of mail_filters through the database handle passed in. Lookups return
 * plain values, with 0 or empty text for a missing rule, while reordering groups its updates under
 * one savepoint.
 */
#include "mail/core/rule_queries.h"

#include "platform/db/database.h"
#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"

qint64 RuleIdByName(TZvDatabase &db, const QString &name)
{
    zv::db::Statement st =
        db.Prepare(QStringLiteral("SELECT filter_id, name FROM mail_filters ORDER BY \"order\""));
    // Names are compared in Qt rather than in SQL. Among equal names the rule with the lowest
    // order wins.
    while (st.Step())
        if (st.Column(1, TZvFieldKind::String).toString().compare(name, Qt::CaseInsensitive) == 0)
            return st.ColumnInt64(0);
    return 0;
}

TRuleKindAction ReadRuleKindAction(TZvDatabase &db, qint64 ruleId)
{
    TRuleKindAction rule;
    rule.Kind = zv::db::queryValue(
                    db.Handle(), QStringLiteral("SELECT kind FROM mail_filters WHERE filter_id=?"), {ruleId})
                    .toInt();
    rule.Action =
        zv::db::queryValue(db.Handle(), QStringLiteral("SELECT action FROM mail_filters WHERE filter_id=?"),
                           {ruleId})
            .toString();
    return rule;
}

void WriteRuleOrder(TZvDatabase &db, const QList<qint64> &ruleIds)
{
    zv::db::TZvSavepoint work(db);
    // For ids 7, 3, 9 the stored orders become 1, 2, 3; rules not listed keep theirs.
    for (int i = 0; i < ruleIds.size(); ++i)
        db.Execute(QStringLiteral("UPDATE mail_filters SET \"order\"=? WHERE filter_id=?"),
                   {i + 1, ruleIds.at(i)});
    work.Release();
}
