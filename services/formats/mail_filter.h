#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TZvQuery;

// Mail rules: the in-memory form of a `mail_filters` row, the exact grammar
// of its `expression` and `action` texts, and the test of one condition.

enum TFilterField { ffNone, ffSender, ffRecipient, ffSubject, ffText, ffHeader, ffAccount };
enum TFilterOperator {
    foNone,
    foContains,
    foNotContains,
    foBeginsWith,
    foEndsWith,
    foEqual,
    foNotEqual,
    foInGroup
};
enum TFilterAction {
    faNone,
    faMoveTo,
    faCopyTo,
    faDelete,
    faDeleteFromServer,
    faSetFlag,
    faStopProcessing,
    faDisplayAlarm,
    faSendSms,
    faRunApplication,
    faSpam
};

// One condition: a field word, an operator word and a quoted value.
class TFilterClause
{
public:
    int Field = ffNone;
    int Operator = foNone;
    QString Value;

    void GetClauseText(QString &text) const;
    QString ClauseText() const;
    void SetClauseText(const QString &line);

    // Tests the condition on a text (both sides lower-cased). `query` is the
    // caller's query on the identity database, used only by IN-GROUP; a
    // database error of IN-GROUP raises EZarvoError so the rule run reports
    // it instead of reading it as "no match".
    bool Matches(const QString &text, TZvQuery *query) const;
    // Texts are Unicode throughout here, so the wide test is the same test;
    // both names stay for the two rule runs.
    bool MatchesWide(const QString &text, TZvQuery *query) const { return Matches(text, query); }

private:
    bool InGroup(const QString &text, const QString &value, TZvQuery *query) const;
};

// The conditions of a rule and how they combine: 1 ALL, 2 ANY, 0 none.
class TFilterExpression
{
public:
    TFilterExpression() = default;
    TFilterExpression(const TFilterExpression &) = delete;
    TFilterExpression &operator=(const TFilterExpression &) = delete;

    int Mode = 1;

    void GetExpressionText(QString &text) const;
    QString ExpressionText() const;
    void SetExpressionText(const QString &text);

    TFilterClause *GetClause(int index) const { return FClauses.at(static_cast<size_t>(index)).get(); }
    TFilterClause *AddClause();
    void DeleteClause(int index);
    int ClauseCount() const { return static_cast<int>(FClauses.size()); }

private:
    std::vector<std::unique_ptr<TFilterClause>> FClauses;
};

// One rule. The action of RUN-APPLICATION names a program only; the rule
// run starts it with no arguments from the message (see StartRuleApplication).
class TMailFilterDescr
{
public:
    TMailFilterDescr() = default;

    TFilterExpression &Expression() { return FExpression; }
    const TFilterExpression &Expression() const { return FExpression; }
    int ActionCode = faNone;
    int TargetFolderId = 0;
    QString ActionArgument;

    void GetActionText(QString &text) const;
    QString ActionText() const;
    // Raises EZarvoError when MOVE-TO or COPY-TO has no decimal folder id.
    void SetActionText(const QString &text);

    // Evaluates the conditions against the text each one looks at: ALL stops
    // at the first failing condition, ANY and none at the first holding one;
    // a rule without conditions never matches.
    template <typename TextOf, typename Test> bool Evaluate(TextOf textOf, Test test) const
    {
        const int n = FExpression.ClauseCount();
        if (n == 0)
            return false;
        for (int i = 0; i < n; ++i) {
            const TFilterClause *c = FExpression.GetClause(i);
            const bool holds = test(*c, textOf(c->Field));
            if (FExpression.Mode == 1 && !holds)
                return false;
            if (FExpression.Mode != 1 && holds)
                return true;
        }
        return FExpression.Mode == 1;
    }

private:
    TFilterExpression FExpression;
};

// Splits the command of a RUN-APPLICATION action into a program and its
// arguments (double quotes group words) without any shell. False when the
// command names no program.
bool SplitRuleCommand(const QString &command, QString &program, QStringList &arguments);
// Starts the program of a RUN-APPLICATION action detached, with an argument
// vector and no message data, never through a shell. False when it could not
// be started.
bool StartRuleApplication(const QString &command);
