/*
 * Runs TSectionSearch directly on a small database and compares the ids it leaves in dm->Results.
 * A test builds a definition (which fields exist) and choices (what is asked), and run() carries
 * out the search and collects the hits. Most cases are rows of the mail table, each naming its
 * criteria and the messages expected; separate tests cover the calendar, the address book,
 * cancelling and the reading of sizes. The expected ids depend on the rows written in fill(), so
 * the two have to change together.
 */
#include "shell/search.h"

#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/db/table.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <set>

namespace {

using testing::UnorderedElementsAreArray;

class SearchNoHost : public TDocDMHost
{
};

// The table may carry an alias after its name, as in "address_book ab", and the filter can then
// refer to it.
TFindDefItem item(TFindConditionType type, const char *caption, const char *field, const char *table = "",
                  const char *filter = "")
{
    TFindDefItem i;
    i.ConditionType = type;
    i.Criterion = QString::fromUtf8(caption);
    i.FieldNames = QString::fromUtf8(field);
    i.TableName = QString::fromUtf8(table);
    i.Filter = QString::fromUtf8(filter);
    return i;
}

// Mail: 1 subject, 2 from, 3 sent date, 4 size, 5 status, 6 attachment name, 7 body.
void mailDef(TFindDef &def)
{
    def.ResultField = QStringLiteral("mail_msg_id");
    // The order is the numbering. date(), size() and status() further down have 3, 4 and 5 built
    // in, so an item inserted in the middle would make them search the wrong field.
    for (const TFindDefItem &i :
         {item(fctText, "Temat", "subject"), item(fctText, "Od", "from"),
          item(fctDate, "Wysłano", "sent_date"), item(fctSize, "Rozmiar", "size"),
          item(fctStatus, "Status", ""), item(fctText, "Załącznik", "file_name", "message_parts p"),
          item(fctText, "Treść", "body")})
        def.FindDefs().Add(i);
}

// The item that uses this names only address_book ab, so the aliases a and i have to come from the
// query that the calendar search builds.
const char *const kJoin = "a.appointm_id=i.appointm_id AND i.address_id=ab.address_id";

// Calendar: 1 subject, 2 participant (through the invitations).
void calendarDef(TFindDef &def)
{
    def.ResultField = QStringLiteral("appointm_id");
    def.FindDefs().Add(item(fctText, "Temat", "subject"));
    def.FindDefs().Add(item(fctText, "Uczestnik", "display_name", "address_book ab", kJoin));
}

class SectionSearchTest : public testing::Test
{
protected:
    // One database serves a whole suite, since the tests change nothing in it but the results
    // table. MailSearch is a suite of its own to GoogleTest, so this runs once more for it and the
    // static pointers are set anew.
    static void SetUpTestSuite()
    {
        SetProgramFolder(zv::test::programDir());
        suiteDir = new QTemporaryDir;
        dm = new TDocDM;
        dm->Host = &host;
        const QString folder = suiteDir->path() + QStringLiteral("/Jan/");
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
        fill();
    }
    static void TearDownTestSuite()
    {
        // The identity is closed before its module goes, and the folder comes last because
        // QTemporaryDir removes the files when it is destroyed.
        EXPECT_TRUE(dm->CloseIdentity(true));
        delete dm;
        delete suiteDir;
    }
    static void exec(const QString &sql, const QVariantList &values) { dm->DocDB.Execute(sql, values); }
    static void fill()
    {
        const QString mail =
            QStringLiteral("INSERT INTO mail_messages (mail_msg_id, folder_id, subject, \"from\", \"read\", "
                           "answered, forwarded, flagged, size, sent_date, body_format, body, attachments) "
                           "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
        exec(mail, {1, 1, "Faktura marzec", "anna@example.pl", 1, 0, 1, 0, 2000000, "2026-12-10 10:00:00.000",
                    "P", "kwota 100 zł", 1});
        // The only unread message. Its body has a word inside a tag pair and another in an HTML
        // comment, to show that only the visible text is searched.
        exec(mail, {2, 1, "Spotkanie", "Jan <jan@example.pl>", 0, 0, 0, 0, 500, "2026-12-14 08:30:00.000",
                    "H", "<p>Zobacz <b>plan</b></p><!-- ukryte -->", 0});
        // Sits on the limits: 1048576 bytes is exactly 1M, so it is equal to 1024K but not larger
        // than 1M, and 23:59 must still count as 13 December. The sender's apostrophe would break
        // SQL that pasted values in unquoted.
        exec(mail, {3, 3, "Żółw", "o'brien@example.pl", 1, 1, 0, 1, 1048576, "2026-12-13 23:59:00.000", "P",
                    "nic", 0});
        const QString part =
            QStringLiteral("INSERT INTO message_parts (mail_msg_id, kind, file_name) VALUES (?,?,?)");
        exec(part, {1, "A", "faktura.pdf"});
        exec(part, {2, "I", "faktura.png"}); // an inline picture: no attachment

        exec(QStringLiteral("INSERT INTO address_book (address_id, display_name, last_name) VALUES (?,?,?)"),
             {7, "Kowalski Adam", "Kowalski"});
        exec(QStringLiteral("INSERT INTO address_book (address_id, display_name, last_name) VALUES (?,?,?)"),
             {8, "Nowak Ewa", "Nowak"});
        exec(QStringLiteral(
                 "INSERT INTO additions (address_id, addition_name, addition_entry) VALUES (?,?,?)"),
             {8, "Hobby", "żeglarstwo"});
        const QString appointment =
            QStringLiteral("INSERT INTO appointments (appointm_id, subject, description) VALUES (?,?,?)");
        exec(appointment, {11, "Narada", "<p>sala 3</p>"});
        // The subject contains "Kowal" but nobody is invited, so a search by participant must not
        // return it.
        exec(appointment, {12, "Obiad z Kowalskim", ""});
        exec(QStringLiteral("INSERT INTO invitations (appointm_id, address_id) VALUES (?,?)"), {11, 7});
    }

    // Leaves the hits in dm->Results after returning, so a test can look at their other fields. A
    // search has to replace the hits of the one before, as some tests call this several times.
    static std::set<int> run(const TFindDef &def, const TFindChoices &choices,
                             const std::function<void(TSectionSearch &)> &tune = {})
    {
        TSectionSearch search(*dm, def, choices);
        // A fixed day keeps the cases for today and yesterday stable: they mean 14 and 13
        // December, the days of messages 2 and 3. tune runs afterwards and could still change it.
        search.Today = QDate(2026, 12, 14);
        if (tune)
            tune(search);
        search.SearchSection();
        std::set<int> ids;
        // insert() reports false in second for an id already present, so a record listed twice
        // fails here although the set would hide it.
        for (dm->Results.First(); !dm->Results.Eof(); dm->Results.Next())
            EXPECT_TRUE(ids.insert(dm->Results.FieldByName(QStringLiteral("Result_id")).AsInteger()).second)
                << "a hit was listed twice";
        return ids;
    }

    static inline QTemporaryDir *suiteDir = nullptr;
    static inline TDocDM *dm = nullptr;
    static inline SearchNoHost host;
    zv::test::ScriptedUi ui;
};

struct MailCase
{
    const char *name;
    std::vector<TFindCriterion> criteria;
    // True asks for messages that meet all the criteria, false for those that meet at least one.
    bool all = true;
    bool caseSensitive = false;
    // The messages lie in folders 1 and 3. A search in 2 reaches all of them, one in 3 finds
    // message 3 alone.
    int folder = 2;
    std::set<int> expected;
};

// Criterion 0 stands for any field; higher numbers follow the order of the definition.
TFindCriterion text(int criterion, int condition, const char *value)
{
    TFindCriterion c;
    c.Criterion = criterion;
    c.Condition = condition;
    c.SearchText = QString::fromUtf8(value);
    return c;
}
// Condition 0 asks for messages that have the status, 1 for those that do not.
TFindCriterion status(int condition, int value)
{
    TFindCriterion c;
    c.Criterion = 5;
    c.Condition = condition;
    c.SearchStatus = value;
    return c;
}
TFindCriterion size(int condition, const char *value)
{
    TFindCriterion c;
    c.Criterion = 4;
    c.Condition = condition;
    c.SearchSize = QString::fromLatin1(value);
    return c;
}
// The day stays invalid for today and yesterday, which are worked out from the search's Today.
TFindCriterion date(int condition, QDate day = {})
{
    TFindCriterion c;
    c.Criterion = 3;
    c.Condition = condition;
    c.SearchDate = day;
    return c;
}

class MailSearch : public SectionSearchTest, public testing::WithParamInterface<MailCase>
{
};

TEST_P(MailSearch, FindsTheMatchingMessages)
{
    const MailCase &c = GetParam();
    TFindDef def;
    mailDef(def);
    TFindChoices choices;
    choices.Section = sectMail;
    choices.Criteria = c.criteria;
    choices.AllCriteria = c.all;
    choices.CaseSensitive = c.caseSensitive;
    choices.FolderId = c.folder;
    const std::set<int> found = run(def, choices);
    EXPECT_EQ(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MailSearch,
    testing::Values(
        MailCase{"NoCriteriaFindsAll", {}, true, false, 2, {1, 2, 3}},
        MailCase{"FolderNarrowsTheQuery", {}, true, false, 3, {3}},
        MailCase{"StatusForwarded", {status(0, msForwarded)}, true, false, 2, {1}},
        MailCase{"StatusNotForwarded", {status(1, msForwarded)}, true, false, 2, {2, 3}},
        MailCase{"StatusNewIsUnread", {status(0, msNew)}, true, false, 2, {2}},
        MailCase{"AttachmentNameSkipsInlineParts", {text(6, tcContains, "faktura")}, true, false, 2, {1}},
        MailCase{"EmptyTextIsNeutralInAllMode",
                 {text(1, tcContains, ""), status(0, msRead)},
                 true,
                 false,
                 2,
                 {1, 3}},
        MailCase{"EmptyTextIsNeutralInAnyMode",
                 {text(1, tcContains, ""), status(0, msFlagged)},
                 false,
                 false,
                 2,
                 {3}},
        MailCase{"AnyFieldSearchesHtmlAsText", {text(0, tcContains, "zobacz")}, true, false, 2, {2}},
        MailCase{"AnyFieldIgnoresMarkup", {text(0, tcContains, "ukryte")}, true, false, 2, {}},
        MailCase{"BodyCriterionIgnoresTags", {text(7, tcContains, "<b>")}, true, false, 2, {}},
        MailCase{"SizeLargerThanOneMegabyte", {size(scLarger, "1M")}, true, false, 2, {1}},
        MailCase{"SizeEqualInKilobytes", {size(scEqual, "1024K")}, true, false, 2, {3}},
        MailCase{"SizeSmallerInBytes", {size(scSmaller, "501")}, true, false, 2, {2}},
        MailCase{
            "DateOnOrAfterIncludesTheDay", {date(dcOnOrAfter, QDate(2026, 12, 13))}, true, false, 2, {2, 3}},
        MailCase{"DateOnOrBefore", {date(dcOnOrBefore, QDate(2026, 12, 13))}, true, false, 2, {1, 3}},
        MailCase{"DateToday", {date(dcToday)}, true, false, 2, {2}},
        MailCase{"DateYesterday", {date(dcYesterday)}, true, false, 2, {3}},
        MailCase{"CaseInsensitiveByDefault", {text(1, tcContains, "faktura")}, true, false, 2, {1}},
        MailCase{"CaseSensitiveWhenAsked", {text(1, tcContains, "faktura")}, true, true, 2, {}},
        MailCase{"PolishLettersFoldCase", {text(1, tcContains, "żółw")}, true, false, 2, {3}},
        MailCase{"QuoteInValueIsPlainText", {text(2, tcStartsWith, "o'brien")}, true, false, 2, {3}},
        MailCase{"StartsWith", {text(1, tcStartsWith, "spot")}, true, false, 2, {2}},
        MailCase{"EndsWith", {text(1, tcEndsWith, "marzec")}, true, false, 2, {1}},
        MailCase{"DoesNotContain", {text(1, tcNotContains, "a")}, true, false, 2, {3}},
        MailCase{
            "AnyOfTwo", {text(1, tcContains, "spotkanie"), status(0, msFlagged)}, false, false, 2, {2, 3}},
        MailCase{"AllOfTwo", {text(1, tcContains, "a"), status(0, msRead)}, true, false, 2, {1}}),
    [](const testing::TestParamInfo<MailCase> &param) { return std::string(param.param.name); });

TEST_F(SectionSearchTest, CalendarFindsParticipantsOnceThroughTheInvitations)
{
    TFindDef def;
    calendarDef(def);
    TFindChoices choices;
    choices.Section = sectCalendar;
    choices.Criteria = {text(2, tcContains, "kowal")};
    // The participant criterion chosen in the editor brings its join filter.
    choices.CriterionEditorIndex = 2;
    // Address 7, Kowalski, is invited to appointment 11, which makes it the single hit.
    EXPECT_EQ(run(def, choices), std::set<int>({11}));

    // Found by both queries: the subject of one, the name of the other.
    choices.Criteria = {text(0, tcContains, "narada")};
    EXPECT_EQ(run(def, choices), std::set<int>({11}));
    dm->Results.First();
    EXPECT_EQ(dm->Results.FieldByName(QStringLiteral("Description")).AsString(), QStringLiteral("Narada"));

    // The description is HTML: its tags do not match.
    choices.Criteria = {text(0, tcContains, "<p>")};
    EXPECT_EQ(run(def, choices), std::set<int>());
}

TEST_F(SectionSearchTest, AddressesSearchTheirAdditions)
{
    TFindDef def;
    def.ResultField = QStringLiteral("address_id");
    def.FindDefs().Add(item(fctText, "Nazwisko", "last_name"));
    TFindChoices choices;
    choices.Section = sectAddress;
    // The definition knows only the last name, so this hit can come only from the additions table.
    // The capitals also check that case is folded for "Ż", which lies outside ASCII.
    choices.Criteria = {text(0, tcContains, "ŻEGLARSTWO")};
    EXPECT_EQ(run(def, choices), std::set<int>({8}));
    choices.Criteria = {text(1, tcStartsWith, "kowal")};
    EXPECT_EQ(run(def, choices), std::set<int>({7}));
}

TEST_F(SectionSearchTest, CancelKeepsTheHitsFoundSoFar)
{
    TFindDef def;
    mailDef(def);
    // No criteria are set, so without the cancelling all three messages would be hits.
    TFindChoices choices;
    int steps = 0, counted = 0;
    const std::set<int> found = run(def, choices, [&](TSectionSearch &s) {
        s.OnStep = [&] { ++steps; };
        s.OnRowsCounted = [&](int rows) { counted += rows; };
        // Becomes true after the first step. The search must then stop before the second row but
        // keep the hit it already has, which gives 1 found and 1 step against 3 rows counted.
        s.Cancelled = [&] { return steps >= 1; };
    });
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(counted, 3); // every message once: each has at most one part
}

TEST(SearchSize, ReadsUnits)
{
    // K and M are powers of 1024: 10 * 1024 = 10240 and 100 * 1048576 = 104857600. A number
    // without a unit is in bytes, and text that is no number gives 0 and no error.
    EXPECT_EQ(ParseSearchSize(QStringLiteral("10K")), 10240);
    EXPECT_EQ(ParseSearchSize(QStringLiteral("100M")), 104857600);
    EXPECT_EQ(ParseSearchSize(QStringLiteral("777")), 777);
    EXPECT_EQ(ParseSearchSize(QStringLiteral("abc")), 0);
}

} // namespace
