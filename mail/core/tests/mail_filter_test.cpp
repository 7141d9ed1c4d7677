/*
 * Checks mail filter rules from their stored text to their verdict. An expression is a mode line
 * followed by one clause per line, and the action is a separate text. The tests read and write
 * both, match single clauses, and evaluate whole rules through two callbacks, one giving a field's
 * text and one judging a clause. Group clauses look members up in a real database, and the last
 * test starts a script to see which arguments reach it.
 */
#include "services/formats/mail_filter.h"

#include "foundation/zv_types.h"
#include "mail/core/tests/mail_test_helpers.h"
#include "testsupport/qt_wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(MailFilter, WritesAndReadsTheDocumentedRule)
{
    TMailFilterDescr rule;
    // Mode 1 is written as ALL; 2 stands for ANY, and 0 is what an unreadable mode line leaves.
    rule.Expression().Mode = 1;
    TFilterClause *c = rule.Expression().AddClause();
    c->Field = ffSender;
    c->Operator = foContains;
    c->Value = QStringLiteral("news");
    c = rule.Expression().AddClause();
    c->Field = ffSubject;
    c->Operator = foBeginsWith;
    c->Value = QStringLiteral("Re");
    rule.ActionCode = faMoveTo;
    rule.TargetFolderId = 12;
    const QString expression = rule.Expression().ExpressionText();
    EXPECT_EQ(expression,
              QStringLiteral("ALL\r\nSENDER CONTAINS \"news\"\r\nSUBJECT BEGINS-WITH \"Re\"\r\n"));
    EXPECT_EQ(rule.ActionText(), QStringLiteral("MOVE-TO 12"));

    TMailFilterDescr back;
    back.Expression().SetExpressionText(expression);
    back.SetActionText(rule.ActionText());
    EXPECT_EQ(back.Expression().ExpressionText(), expression);
    EXPECT_EQ(back.ActionCode, faMoveTo);
    EXPECT_EQ(back.TargetFolderId, 12);
}

// Texts as the rule editor and older identities store them: written back
// exactly as read.
class RuleTextRoundTrip : public ::testing::TestWithParam<const char *>
{
};

TEST_P(RuleTextRoundTrip, Identical)
{
    TFilterExpression e;
    const QString text = QString::fromUtf8(GetParam());
    e.SetExpressionText(text);
    EXPECT_EQ(e.ExpressionText(), text);
}

// Quotes inside a value are stored without escapes and double blanks are kept. An empty value and
// an empty text must survive too.
INSTANTIATE_TEST_SUITE_P(
    Texts, RuleTextRoundTrip,
    ::testing::Values("ALL\r\nSENDER CONTAINS \"news\"\r\n",
                      "ANY\r\nRECIPIENT IN-GROUP \"3\"\r\nHEADER CONTAINS \"X-Spam: yes\"\r\n",
                      "ALL\r\nSUBJECT EQUAL \"a \"quoted\" value with  blanks\"\r\n",
                      "ANY\r\nTEXT NOT-CONTAINS \"zażółć gęślą jaźń\"\r\nACCOUNT EQUAL \"2\"\r\n",
                      "ALL\r\nSUBJECT ENDS-WITH \"\"\r\n", ""));

TEST(MailFilter, ReadingOddTexts)
{
    TFilterExpression e;
    // A lone LF and a lone CR both end a line, which gives two clauses. The lower-case "all" is
    // not taken as a mode.
    e.SetExpressionText(QStringLiteral("all\nSENDER CONTAINS \"x\"\rSUBJECT"));
    EXPECT_EQ(e.Mode, 0);
    ASSERT_EQ(e.ClauseCount(), 2);
    EXPECT_EQ(e.GetClause(0)->Field, ffSender);
    // SUBJECT with nothing after it is not read as a field, while in "SUBJECT CONTAINS" below only
    // the operator is lost.
    EXPECT_EQ(e.GetClause(1)->Field, ffNone);
    EXPECT_EQ(e.GetClause(1)->Operator, foNone);
    EXPECT_TRUE(e.GetClause(1)->Value.isEmpty());
    // Without a mode the expression is written as empty text, even though its first clause was
    // read.
    EXPECT_EQ(e.ExpressionText(), QString());

    TFilterClause c;
    c.SetClauseText(QStringLiteral("SUBJECT CONTAINS"));
    EXPECT_EQ(c.Field, ffSubject);
    EXPECT_EQ(c.Operator, foNone);
    // Keywords are case-sensitive. Reusing c also shows that a new text clears the old field:
    // ffSubject turns into ffNone.
    c.SetClauseText(QStringLiteral("subject CONTAINS \"x\""));
    EXPECT_EQ(c.Field, ffNone);

    TMailFilterDescr r;
    r.SetActionText(QStringLiteral("DISPLAY-ALARM \"Uwaga: szef!\""));
    EXPECT_EQ(r.ActionCode, faDisplayAlarm);
    EXPECT_EQ(r.ActionArgument, QStringLiteral("Uwaga: szef!"));
    r.SetActionText(QStringLiteral("SPAM trailing"));
    EXPECT_EQ(r.ActionCode, faSpam);
    // An unknown word resets the action, so faSpam from the text before does not linger.
    r.SetActionText(QStringLiteral("FROBNICATE"));
    EXPECT_EQ(r.ActionCode, faNone);
    EXPECT_EQ(r.ActionText(), QString());
    // A folder action whose target is not a number throws instead of turning into faNone.
    EXPECT_THROW(r.SetActionText(QStringLiteral("COPY-TO abc")), EZarvoError);
}

struct MatchCase
{
    // Becomes part of the test's name, so gtest needs it unique and without blanks or punctuation.
    const char *name;
    int op;
    const char *value;
    const char *text;
    bool expected;
};

class ClauseMatch : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(ClauseMatch, Matches)
{
    TFilterClause c;
    c.Field = ffSubject;
    c.Operator = GetParam().op;
    c.Value = QString::fromUtf8(GetParam().value);
    // Both matchers must agree on each case. The null query matters only to the in-group operator,
    // which then finds no match.
    EXPECT_EQ(c.MatchesWide(QString::fromUtf8(GetParam().text), nullptr), GetParam().expected);
    EXPECT_EQ(c.Matches(QString::fromUtf8(GetParam().text), nullptr), GetParam().expected);
}

// An empty value is not contained in a text, yet a text does begin and end with it. Case is
// ignored for Polish letters too, so ŁÓDŹ equals łódź. A clause without an operator fails even on
// equal texts.
INSTANTIATE_TEST_SUITE_P(
    Operators, ClauseMatch,
    ::testing::Values(MatchCase{"Contains", foContains, "WYPRZEDAŻ", "Wielka wyprzedaż!", true},
                      MatchCase{"ContainsEmpty", foContains, "", "cokolwiek", false},
                      MatchCase{"NotContainsEmpty", foNotContains, "", "cokolwiek", true},
                      MatchCase{"NotContains", foNotContains, "x", "abc", true},
                      MatchCase{"BeginsWith", foBeginsWith, "re:", "RE: Zażółć", true},
                      MatchCase{"BeginsWithEmpty", foBeginsWith, "", "abc", true},
                      MatchCase{"EndsWith", foEndsWith, "GĘŚLĄ", "zażółć gęślą", true},
                      MatchCase{"EndsWithEmpty", foEndsWith, "", "abc", true},
                      MatchCase{"Equal", foEqual, "ŁÓDŹ", "łódź", true},
                      MatchCase{"NotEqual", foNotEqual, "a", "A", false},
                      MatchCase{"OperatorNone", foNone, "a", "a", false},
                      MatchCase{"InGroupWithoutQuery", foInGroup, "1", "a@b.pl", false}),
    [](const ::testing::TestParamInfo<MatchCase> &param) { return std::string(param.param.name); });

// Messages against one rule, with the texts the receive worker gives each field.
TEST(MailFilter, RuleAgainstMessages)
{
    TMailFilterDescr rule;
    // Under ANY one clause is enough: the first message matches by its sender only, the second by
    // its subject only.
    rule.Expression().SetExpressionText(
        QStringLiteral("ANY\r\nSENDER ENDS-WITH \"@newsletter.pl>\"\r\nSUBJECT CONTAINS \"[lista]\"\r\n"));
    struct Msg
    {
        QString from, subject;
        bool match;
    };
    const Msg messages[] = {
        {QStringLiteral("Sklep <promo@newsletter.pl>"), QStringLiteral("Rabat"), true},
        {QStringLiteral("Jan <jan@example.pl>"), QStringLiteral("Re: [LISTA] spotkanie"), true},
        {QStringLiteral("Jan <jan@example.pl>"), QStringLiteral("Obiad"), false},
    };
    for (const Msg &m : messages) {
        // Evaluate asks for a text by field code; a field other than sender or subject reads as
        // empty here.
        auto textOf = [&m](int field) {
            return field == ffSender ? m.from : field == ffSubject ? m.subject : QString();
        };
        auto test = [](const TFilterClause &c, const QString &t) { return c.MatchesWide(t, nullptr); };
        EXPECT_EQ(rule.Evaluate(textOf, test), m.match) << qPrintable(m.subject);
        // Under ALL the same messages fail, because none of them meets both clauses. The mode is
        // set back to 2 for the next message.
        rule.Expression().Mode = 1;
        EXPECT_FALSE(rule.Evaluate(textOf, test));
        rule.Expression().Mode = 2;
    }
    // A rule without clauses does not match, even when the test accepts everything.
    TMailFilterDescr empty;
    EXPECT_FALSE(empty.Evaluate([](int) { return QString(); },
                                [](const TFilterClause &, const QString &) { return true; }));
}

class InGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TZvDatabase &db = *idb.db;
        // The rows below refer to ids 1 and 2, so they rely on new tables numbering from 1:
        // Rodzina and Jan get 1, Praca and Ewa get 2.
        db.Execute(QStringLiteral("INSERT INTO groups (group_name) VALUES ('Rodzina'), ('Praca')"));
        db.Execute(QStringLiteral("INSERT INTO address_book (display_name) VALUES ('Jan'), ('Ewa')"));
        db.Execute(
            QStringLiteral("INSERT INTO group_addresses (group_id, address_id) VALUES (1, 1), (2, 2)"));
        // The type 3 contacts are the mail addresses. Jan's has kind P and Ewa's W, and both must
        // be found.
        db.Execute(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES "
                                  "(1, 'P', 3, 'JAN.KOWALSKI@EXAMPLE.PL'), (1, 'P', 1, '123456789'), "
                                  "(2, 'W', 3, 'ewa@firma.pl')"));
        query = std::make_unique<TZvQuery>(idb.db.get());
    }

    // Declared before query, so that the query is destroyed while its database still exists.
    zv::test::IdentityDb idb{{QStringLiteral("groups"), QStringLiteral("group_addresses"),
                              QStringLiteral("address_book"), QStringLiteral("contacts")}};
    std::unique_ptr<TZvQuery> query;
};

TEST_F(InGroupTest, MatchesMembersEmailContacts)
{
    TFilterClause c;
    c.Field = ffSender;
    c.Operator = foInGroup;
    c.Value = QStringLiteral("1");
    // The stored address is in upper case. It must be found inside angle brackets and, in the next
    // check, as the second of a list.
    EXPECT_TRUE(c.MatchesWide(QStringLiteral("Jan <jan.kowalski@example.pl>"), query.get()));
    EXPECT_TRUE(c.Matches(QStringLiteral("x@y.pl, jan.kowalski@example.pl"), query.get()));
    EXPECT_FALSE(c.MatchesWide(QStringLiteral("ewa@firma.pl"), query.get()));
    // This number is a contact of Jan's as well, but of type 1, so it does not count.
    EXPECT_FALSE(c.MatchesWide(QStringLiteral("123456789"), query.get()));
    EXPECT_FALSE(c.MatchesWide(QString(), query.get()));
    c.Value = QStringLiteral("2");
    EXPECT_TRUE(c.MatchesWide(QStringLiteral("Ewa <EWA@FIRMA.PL>"), query.get()));
    // A group value that is not a number matches nothing and does not throw.
    c.Value = QStringLiteral("dwa");
    EXPECT_FALSE(c.MatchesWide(QStringLiteral("ewa@firma.pl"), query.get()));
}

TEST_F(InGroupTest, DatabaseErrorIsReported)
{
    // The lookup needs this table. Its failure must come out as an exception, not pass for "not a
    // member".
    idb.db->DeleteTable(QStringLiteral("contacts"));
    TFilterClause c;
    c.Operator = foInGroup;
    c.Value = QStringLiteral("1");
    EXPECT_THROW(c.MatchesWide(QStringLiteral("jan.kowalski@example.pl"), query.get()), EZarvoError);
}

TEST(MailFilter, RunApplicationUsesArgumentVector)
{
    QString program;
    QStringList args;
    // Quotes keep words together and are dropped; the semicolon is an argument like the others.
    ASSERT_TRUE(SplitRuleCommand(
        QStringLiteral("\"/opt/my tools/notify\" --title \"Nowa poczta\" ; rm -rf x"), program, args));
    EXPECT_EQ(program, QStringLiteral("/opt/my tools/notify"));
    EXPECT_EQ(args, (QStringList{"--title", "Nowa poczta", ";", "rm", "-rf", "x"}));
    EXPECT_FALSE(SplitRuleCommand(QStringLiteral("   "), program, args));

    // Shell syntax stays literal: the program gets it as an argument.
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("pwned"));
    const QString out = dir.filePath(QStringLiteral("args"));
    const QString script = dir.filePath(QStringLiteral("rule.sh"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes each argument on a line of its own, so the test can read back what it
    // received.
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(out).toUtf8());
    // Closed before the start, so the content is written out; Linux can also refuse to run a file
    // still open for writing.
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    ASSERT_TRUE(
        StartRuleApplication(script + QStringLiteral(" \"$(touch ") + marker + QStringLiteral(")\"")));
    // The script has written its whole line.
    const auto written = [&] {
        QFile result(out);
        // The shell creates the file before printf fills it, so its existence is not enough; the
        // closing line break shows the text is there.
        return result.open(QIODevice::ReadOnly) && result.readAll().endsWith('\n');
    };
    ASSERT_TRUE(zv::test::waitFor(written));
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(result.readAll()).trimmed(), QStringLiteral("$(touch ") + marker + u')');
    // A shell would have run touch before starting the script, so with the output present the
    // marker would exist by now.
    EXPECT_FALSE(QFile::exists(marker));
}

} // namespace
