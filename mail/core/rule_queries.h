#pragma once

#include <QList>
#include <QString>

class TZvDatabase;

// The mail rules' statements the rule windows ask for by name.

// The rule whose name equals `name` in any letter case: its row id, or 0.
qint64 RuleIdByName(TZvDatabase &db, const QString &name);

// A rule's kind and stored action text (0 and empty when there is no such rule).
struct TRuleKindAction
{
    int Kind = 0;
    QString Action;
};
TRuleKindAction ReadRuleKindAction(TZvDatabase &db, qint64 ruleId);

// Order values 1..n for the rules in `ruleIds`' order, in one transaction.
void WriteRuleOrder(TZvDatabase &db, const QList<qint64> &ruleIds);
