/*
 * Runs the search statements against a real identity database and checks which ids, descriptions
 * and columns come back. The fixture creates and fills the identity once, and its helpers open a
 * plan on the data module's one shared query, read it through and close it again. The expected ids
 * follow from the rows in fill(), so a changed row there changes what several tests must expect.
 * The last tests check how a filter is bracketed, and that a cancelled statement returns false
 * while a broken one throws.
 */
#include "datastore/search_queries.h"

#include "datastore/doc_dm.h"
#include "datastore/tests/test_helpers.h"
#include "foundation/program_ini.h"
#include "platform/core/error.h"
#include "platform/db/query.h"
#include "platform/ui/scripted_user_interface.h"
#include "testsupport/test_env.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::UnorderedElementsAre;
using zv::ui::ScriptedUserInterface;

// The joins between an appointment or task and its people, given as a filter to see that the
// statement without those tables does not receive them.
const QString kAppointmentJoin = QStringLiteral("a.appointm_id=i.appointm_id AND i.address_id=ab.address_id");
const QString kTaskJoin = QStringLiteral("t.task_id=w.task_id AND w.address_id=ab.address_id");

// One identity for the suite, with a few rows in every table a search reads.
class SearchQueriesTest : public testing::Test
{
protected:
    // Runs once for this suite and once more for the parameterized one derived from it; the static
    // pointers are set anew each time, so each suite has its own folder and rows.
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
        // The identity is closed and the module deleted before the temporary folder, which takes
        // the database files with it.
        EXPECT_TRUE(dm->CloseIdentity(true));
        delete dm;
        delete suiteDir;
    }
    static void exec(const char *sql, const QVariantList &values = {})
    {
        dm->DocDB.Execute(QString::fromUtf8(sql), values);
    }
    // The rows are uneven on purpose, so that a join shows in the result: message 1 has two parts
    // and the others none, only appointment 11 and task 22 have people, address 7 has a contact
    // but no addition, and address 8 the reverse.
    static void fill()
    {
        const char *mail = "INSERT INTO mail_messages (mail_msg_id, folder_id, subject) VALUES (?,?,?)";
        exec(mail, {1, 1, "Faktura"});
        exec(mail, {2, 1, "Spotkanie"});
        exec(mail, {3, 3, "Żółw"});
        const char *part = "INSERT INTO message_parts (mail_msg_id, kind, file_name) VALUES (?,?,?)";
        exec(part, {1, "A", "faktura.pdf"});
        exec(part, {1, "A", "umowa.pdf"});
        exec("INSERT INTO address_book (address_id, display_name) VALUES (7, 'Kowalski Adam')");
        exec("INSERT INTO address_book (address_id, display_name) VALUES (8, 'Nowak Ewa')");
        exec("INSERT INTO contacts (address_id, number) VALUES (7, 'adam@example.pl')");
        exec(
            "INSERT INTO additions (address_id, addition_name, addition_entry) VALUES (8, 'Hobby', 'żagle')");
        exec("INSERT INTO appointments (appointm_id, subject) VALUES (11, 'Narada'), (12, 'Obiad')");
        exec("INSERT INTO invitations (appointm_id, address_id) VALUES (11, 7)");
        exec("INSERT INTO tasks (task_id, subject) VALUES (21, 'Raport'), (22, 'Zakupy')");
        exec("INSERT INTO workgroups (task_id, address_id) VALUES (22, 8)");
        // Kind 1 is the built-in "Urodziny".
        exec("INSERT INTO anniversaries (annivers_id, annivers_type_id) VALUES (31, 1), (32, NULL)");
        exec("INSERT INTO groups (group_id, group_name) VALUES (41, 'Rodzina'), (42, 'Praca')");
        exec("INSERT INTO notes (note_id, subject) VALUES (51, 'Lista')");
        exec("INSERT INTO safe (password_id, title) VALUES (61, 'Bank')");
        exec("INSERT INTO sms (sms_id, message) VALUES (71, 'Jestem')");
    }

    // The id and description of every row the statement reads.
    static std::vector<std::pair<int, QString>> rows(const TSearchQuery &plan)
    {
        // The empty callback means that nothing can cancel the statement.
        EXPECT_TRUE(OpenSearchQuery(*dm, plan, {}));
        std::vector<std::pair<int, QString>> read;
        TZvQuery &q = dm->Query;
        // A plan may name no description column; the rows then carry an empty string.
        TZvField *descr = plan.DescrField.isEmpty() ? nullptr : q.FindField(plan.DescrField);
        for (q.First(); !q.Eof(); q.Next())
            read.emplace_back(q.FieldByName(plan.IdField).AsInteger(), descr ? descr->AsString() : QString());
        // The query belongs to the module and is shared, so it is left closed for the next
        // statement.
        q.Close();
        return read;
    }
    static std::vector<int> ids(const TSearchQuery &plan)
    {
        std::vector<int> read;
        for (const auto &row : rows(plan))
            read.push_back(row.first);
        // Sorting frees the expectations from the order in which the engine returns rows.
        // Duplicates stay, since how often an id comes back is part of what the tests check.
        std::sort(read.begin(), read.end());
        return read;
    }

    static inline QTemporaryDir *suiteDir = nullptr;
    static inline TDocDM *dm = nullptr;
    static inline TDocDMHost host;
    zv::test::ScopedUserInterface<ScriptedUserInterface> ui;
};

struct SectionCase
{
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char *name;
    TZarvoSection section;
    QString filter;
    QString resultField;
    std::vector<std::vector<int>> expected; // the ids each statement reads, in order
};

class SectionStatements : public SearchQueriesTest, public testing::WithParamInterface<SectionCase>
{
};

TEST_P(SectionStatements, ReadTheSectionsRowsOnARealIdentity)
{
    const SectionCase &c = GetParam();
    const std::vector<TSearchQuery> plans = SectionSearchQueries(c.section, c.filter, c.resultField);
    // Stops here on a mismatch, because the loop indexes both lists with the same i. An empty
    // expected list means that the section yields no statements at all.
    ASSERT_EQ(plans.size(), c.expected.size());
    for (size_t i = 0; i < plans.size(); ++i) {
        SCOPED_TRACE(plans[i].Statement().join(QLatin1Char(' ')).toStdString());
        EXPECT_THAT(ids(plans[i]), ElementsAreArray(c.expected[i]));
    }
}

// Calendar and tasks yield two statements: the first reads all rows, the second only those with
// people, hence {11, 12} and then {11}. The filter on N keeps "Narada" and drops "Obiad" in the
// first statement, while the second had only 11 to begin with. Mail and addresses yield none here,
// as they have query functions of their own.
INSTANTIATE_TEST_SUITE_P(
    Sections, SectionStatements,
    testing::Values(
        SectionCase{"Calendar", sectCalendar, QString(), QStringLiteral("appointm_id"), {{11, 12}, {11}}},
        // A filter that is the join itself narrows only the joined statement.
        SectionCase{"CalendarJoinFilter",
                    sectCalendar,
                    kAppointmentJoin,
                    QStringLiteral("appointm_id"),
                    {{11, 12}, {11}}},
        SectionCase{"CalendarParticipant",
                    sectCalendar,
                    QStringLiteral("subject LIKE 'N%'"),
                    QStringLiteral("appointm_id"),
                    {{11}, {11}}},
        SectionCase{"Tasks", sectTasks, QString(), QStringLiteral("task_id"), {{21, 22}, {22}}},
        SectionCase{"TasksJoinFilter", sectTasks, kTaskJoin, QStringLiteral("task_id"), {{21, 22}, {22}}},
        // Anniversaries ignore the filter: each row with its type, if any.
        SectionCase{
            "Anniversaries", sectAnnivers, QStringLiteral("1=0"), QStringLiteral("annivers_id"), {{31, 32}}},
        SectionCase{
            "Groups", sectGroups, QStringLiteral("group_name='Praca'"), QStringLiteral("group_id"), {{42}}},
        SectionCase{"Notes", sectNotes, QString(), QStringLiteral("note_id"), {{51}}},
        SectionCase{"Safe", sectSafe, QString(), QStringLiteral("password_id"), {{61}}},
        SectionCase{"Sms", sectSMS, QString(), QStringLiteral("sms_id"), {{71}}},
        SectionCase{"MailHasItsOwn", sectMail, QString(), QStringLiteral("mail_msg_id"), {}},
        SectionCase{"AddressBookHasItsOwn", sectAddress, QString(), QStringLiteral("address_id"), {}},
        SectionCase{"SummaryNone", sectSummary, QString(), QString(), {}}),
    [](const testing::TestParamInfo<SectionCase> &p) { return std::string(p.param.name); });

TEST_F(SearchQueriesTest, EachStatementDescribesItsHits)
{
    struct Case
    {
        TZarvoSection section;
        const char *idField;
        // The index of the statement within the section's list, then the id of the row to look
        // for. Calendar and tasks use 1, the statement that joins the people.
        int statement, id;
        const char *descr;
    } cases[] = {
        {sectCalendar, "appointm_id", 1, 11, "Narada"},   {sectTasks, "task_id", 1, 22, "Zakupy"},
        {sectAnnivers, "annivers_id", 0, 31, "Urodziny"}, {sectAnnivers, "annivers_id", 0, 32, ""},
        {sectGroups, "group_id", 0, 41, "Rodzina"},       {sectNotes, "note_id", 0, 51, "Lista"},
        {sectSafe, "password_id", 0, 61, "Bank"},         {sectSMS, "sms_id", 0, 71, "Jestem"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.idField);
        const auto plans = SectionSearchQueries(c.section, QString(), QLatin1String(c.idField));
        const auto read = rows(plans.at(c.statement));
        // Only the presence of the pair is checked, so other rows may come back too. Anniversary
        // 32 has no type and must still appear, with an empty description.
        EXPECT_NE(std::find(read.begin(), read.end(), std::pair{c.id, QString::fromUtf8(c.descr)}),
                  read.end());
    }
}

TEST_F(SearchQueriesTest, MailReadsTheChosenFolderAndOneRowAPart)
{
    const QString id = QStringLiteral("mail_msg_id");
    // Folder 2 holds none of the rows, yet all three messages come back: this value does not
    // narrow the search to one folder.
    EXPECT_THAT(ids(MailSearchQuery(true, false, 2, id)), ElementsAre(1, 2, 3));
    // The folder travels as a bound value.
    const TSearchQuery inFolder = MailSearchQuery(true, false, 1, id);
    EXPECT_THAT(inFolder.Binds, ElementsAre(QVariant(1)));
    // Looks for the folder's number in the SQL text, which would mean it was written in and not
    // bound.
    EXPECT_FALSE(inFolder.Statement().join(' ').contains(QLatin1String("=1")));
    EXPECT_THAT(ids(inFolder), ElementsAre(1, 2));
    EXPECT_THAT(ids(MailSearchQuery(true, false, 3, id)), ElementsAre(3));
    // With the parts: a message once for each part, and once without any.
    EXPECT_THAT(ids(MailSearchQuery(true, true, 2, id)), ElementsAre(1, 1, 2, 3));
    const TSearchQuery namesOnly = MailSearchQuery(false, true, 1, id);
    // Message 2 has no parts but is still read once; message 1 comes twice, for its two files.
    EXPECT_THAT(ids(namesOnly), ElementsAre(1, 1, 2));
    // Opened again because ids() has closed the query, and the columns can be looked up only while
    // it is open.
    ASSERT_TRUE(OpenSearchQuery(*dm, namesOnly, {}));
    EXPECT_EQ(dm->Query.FindField(QStringLiteral("subject")), nullptr)
        << "names only read no message columns";
    EXPECT_NE(dm->Query.FindField(QStringLiteral("file_name")), nullptr);
    dm->Query.Close();
}

TEST_F(SearchQueriesTest, AddressesWithContactsThenWithAdditions)
{
    const QString id = QStringLiteral("address_id");
    // Each address once with its contacts and once with its additions.
    EXPECT_THAT(ids(AddressSearchQuery({}, id)), ElementsAre(7, 7, 8, 8));
    // The second condition checks the bracketing. Without brackets, "A AND 1=1 OR 1=1" is true for
    // every row, and address 8 would come back from the contacts' half as well, giving 7, 7, 8, 8.
    const TSearchQuery plan =
        AddressSearchQuery({QStringLiteral("c.number LIKE '%@%'"), QStringLiteral("1=1 OR 1=1")}, id);
    EXPECT_THAT(ids(plan), ElementsAre(7, 7, 8)) << "the conditions narrow the contacts' half only";
    ASSERT_TRUE(OpenSearchQuery(*dm, plan, {}));
    QStringList entries;
    for (dm->Query.First(); !dm->Query.Eof(); dm->Query.Next())
        entries << dm->Query.FieldByName(QStringLiteral("number")).AsString() +
                       dm->Query.FieldByName(QStringLiteral("addition_entry")).AsString();
    dm->Query.Close();
    // A row has a contact or an addition, so joining the two columns gives one text per row. The
    // empty one is address 7 in the additions' half, where it has no entry.
    EXPECT_THAT(entries,
                UnorderedElementsAre(QStringLiteral("adam@example.pl"), QString(), QStringLiteral("żagle")));
}

TEST_F(SearchQueriesTest, FilterJoinsAStatementThatHasItsWhere)
{
    // The first line already holds a WHERE, so the filter has to be added with AND.
    TSearchQuery plan{{QStringLiteral("SELECT * FROM groups WHERE group_id>40")},
                      QStringLiteral("group_name='Rodzina' OR group_name='Praca'"),
                      {},
                      QStringLiteral("group_id"),
                      {}};
    // The text is compared because the rows cannot show the difference: 41 and 42 would come back
    // without the brackets too, although the OR would then escape the group_id condition.
    EXPECT_EQ(plan.Statement().last(), QStringLiteral("AND (group_name='Rodzina' OR group_name='Praca')"));
    EXPECT_THAT(ids(plan), ElementsAre(41, 42));
}

TEST_F(SearchQueriesTest, CancelStopsALongStatementAndOtherFailuresThrow)
{
    // Counts from 1 to 2000000 inside the engine and returns a single row, so the work is long
    // enough for the callback to be asked several times before any row is ready.
    const TSearchQuery longOne{
        {QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                        "WHERE x < 2000000) SELECT count(*) AS id FROM n")},
        {},
        {},
        QStringLiteral("id"),
        {}};
    int asked = 0;
    // The callback answers false twice and true on the third call, which stops the statement.
    // Cancelling is reported by the return value, not by an exception.
    EXPECT_FALSE(OpenSearchQuery(*dm, longOne, [&asked] { return ++asked > 2; }));
    EXPECT_GT(asked, 2);
    EXPECT_FALSE(dm->Query.Active());
    // The engine no longer asks once the statement is done.
    EXPECT_THAT(ids(longOne), ElementsAre(2000000));

    // The callback never cancels here, so the failure can come only from the missing table and
    // must not be taken for a cancel.
    const TSearchQuery broken{
        {QStringLiteral("SELECT * FROM no_such_table")}, {}, {}, QStringLiteral("id"), {}};
    EXPECT_THROW((void)OpenSearchQuery(*dm, broken, [] { return false; }), zv::Error);
}

} // namespace
