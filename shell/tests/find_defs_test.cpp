/*
 * Compares the section search with an independent answer. One generated database gets five rows in
 * each section's table; a criterion is then run through TSectionSearch, and the ids found are
 * compared with those from plain SQL over the same table. The find definitions themselves say
 * which columns are filled and tested, so a new text or date criterion on a section's own column
 * is covered without a change here. The database and the document are shared by the tests of a
 * suite, so rows added by one test stay for those after it.
 */
#include "shell/find_defs.h"

#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "shell/search.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/test_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

// Overrides nothing, so the document works with the base class's behaviour.
class FindNoHost : public TDocDMHost
{
};

// The plain table each section's own criteria read.
struct SectionTable
{
    TZarvoSection section;
    const char *table;
};
// Serves both for filling the tables and as the test parameter. The table's name also becomes the
// test's name, so it has to be unique here.
const SectionTable kSections[] = {{sectMail, "mail_messages"},
                                  {sectCalendar, "appointments"},
                                  {sectTasks, "tasks"},
                                  {sectAnnivers, "anniversaries"},
                                  {sectAddress, "address_book"},
                                  {sectGroups, "groups"},
                                  {sectNotes, "notes"},
                                  {sectSafe, "safe"},
                                  {sectSMS, "sms"}};

// Values with LIKE wildcards, a quote and an empty one; each text field of
// row i holds value (i + field) so the fields differ.
const char *const kValues[] = {"Ala ma kota", "50% rabatu", "a_b c", "O'Brien (x)", nullptr};
// Must equal the length of both value lists, because it is the modulus for the index into each of
// them.
constexpr int kRows = 5;
// Set around 14 December 2026, the day the searches take as today: some days before, the last
// minute of the day before, the day itself, the midnight that starts the next day, and no date.
const char *const kDates[] = {"2026-12-10 10:00:00.000", "2026-12-13 23:59:00.000", "2026-12-14 08:30:00.000",
                              "2026-12-15 00:00:00.000", nullptr};

// Items read straight from the section's own table (no join, no filter).
// The anniversaries' own table is a join with their types; "mail_messages m"
// is the messages under an alias.
bool ownColumn(const TFindDefItem &item, const QString &table)
{
    // The count of blanks tells an alias from a join: "mail_messages m" has one blank and passes,
    // a longer clause has more and fails.
    const bool own = item.TableName == table ||
                     item.TableName.contains(QStringLiteral(" JOIN annivers_types")) ||
                     (item.TableName.startsWith(table + QLatin1Char(' ')) && item.TableName.count(u' ') == 1);
    // Status and size criteria are left out because the plain SQL below knows only text and date
    // conditions.
    return own && item.Filter.isEmpty() && item.ConditionType != fctStatus && item.ConditionType != fctSize;
}

// Puts the column name in double quotes, so SQL reads it as a name even if it is a keyword.
QString quoted(const QString &field) { return QLatin1Char('"') + field + QLatin1Char('"'); }

// One generated identity: each section's table with kRows rows whose text
// and date fields cycle through the values above.
class FindDefinitionTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Set before the document is created and the database built.
        SetProgramFolder(zv::test::programDir());
        dir = new QTemporaryDir;
        dm = new TDocDM;
        // The host is in place before any call on the document. The database must exist before the
        // identity is opened, and the tables can be filled only after that.
        dm->Host = &host;
        const QString folder = dir->path() + QStringLiteral("/Jan/");
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
        for (const SectionTable &s : kSections)
            fill(s);
    }
    static void TearDownTestSuite()
    {
        // The identity is closed first, then the document goes, and the folder last, because
        // deleting the QTemporaryDir removes the database files.
        EXPECT_TRUE(dm->CloseIdentity(true));
        delete dm;
        delete dir;
    }
    static void fill(const SectionTable &s)
    {
        const TFindDef *def = SectionFindDef(s.section);
        const QString table = QLatin1String(s.table);
        QStringList fields;
        QList<TFindConditionType> kinds;
        for (int i = 0; i < def->FindDefs().Count(); ++i) {
            const TFindDefItem &item = def->FindDefs().GetItem(i);
            // Several criteria may read the same column; it is taken once, so that the INSERT does
            // not name it twice.
            if (ownColumn(item, table) && !fields.contains(item.FieldNames)) {
                fields << item.FieldNames;
                kinds << item.ConditionType;
            }
        }
        // The result column comes first and gets row + 1, so the rows have the ids 1 to 5 in every
        // table.
        QStringList names{def->ResultField};
        for (const QString &f : fields)
            names << quoted(f);
        // These two come last among the names, as their values do below; names and values are
        // matched by position.
        if (s.section == sectMail)
            names << QStringLiteral("folder_id") << QStringLiteral("body_format");
        for (int row = 0; row < kRows; ++row) {
            QVariantList values{row + 1};
            for (int f = 0; f < fields.size(); ++f) {
                // Row 1, field 2 takes index 3: "O'Brien (x)" in a text field, midnight of the
                // 15th in a date field. As the index runs through all five places, each column
                // gets exactly one null.
                const char *v = kinds[f] == fctDate ? kDates[(row + f) % kRows] : kValues[(row + f) % kRows];
                values << (v ? QVariant(QString::fromUtf8(v)) : QVariant());
            }
            if (s.section == sectMail)
                values << 1 << QStringLiteral("P");
            // The values are bound and not pasted into the SQL, so the quote in "O'Brien (x)"
            // needs no escaping. The number of question marks follows from the number of values.
            dm->DocDB.Execute(
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(table, names.join(QLatin1Char(',')),
                         QStringList(values.size(), QStringLiteral("?")).join(QLatin1Char(','))),
                values);
        }
    }

    static std::set<int> search(const SectionTable &s, const TFindChoices &choices)
    {
        TSectionSearch search(*dm, *SectionFindDef(s.section), choices);
        // A fixed day makes "today" independent of the real clock and in step with the dates in
        // the rows.
        search.Today = QDate(2026, 12, 14);
        search.SearchSection();
        // Results belongs to the shared document, so the ids are copied out before another search
        // runs. A set leaves order and repeated rows out of the comparison.
        std::set<int> ids;
        for (dm->Results.First(); !dm->Results.Eof(); dm->Results.Next())
            ids.insert(dm->Results.FieldByName(QStringLiteral("Result_id")).AsInteger());
        return ids;
    }

    // The same test written as plain SQL over the section's table.
    static std::set<int> expected(const SectionTable &s, const QString &condition, const QVariantList &binds)
    {
        TZvQuery q(&dm->DocDB,
                   QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                       .arg(SectionFindDef(s.section)->ResultField, QLatin1String(s.table), condition));
        const QStringList names = TZvParams::ParseNames(q.SQL());
        // Values go to the names in the order of their appearance. The shorter list ends the loop,
        // so a caller may pass three values for a condition that has only one name.
        for (int i = 0; i < names.size() && i < binds.size(); ++i)
            q.ParamByName(names[i]).SetValue(binds[i]);
        q.Open();
        std::set<int> ids;
        for (q.First(); !q.Eof(); q.Next())
            ids.insert(q.Fields(0).AsInteger());
        return ids;
    }

    static QString textCondition(const QString &field, int condition)
    {
        // A null counts as an empty text, so a row without a value satisfies "does not contain".
        const QString f = QStringLiteral("upper(coalesce(%1,''))").arg(quoted(field));
        // instr and substr compare plain characters, so % and _ have no special meaning here as
        // they would in LIKE. A value used more than once has a new name each time (v, v2, v3),
        // which is why the callers pass it three times.
        switch (condition) {
        case tcContains:
            return QStringLiteral("instr(%1, upper(:v)) > 0").arg(f);
        case tcNotContains:
            return QStringLiteral("instr(%1, upper(:v)) = 0").arg(f);
        case tcStartsWith:
            return QStringLiteral("substr(%1, 1, length(:v)) = upper(:v2)").arg(f);
        // The "ends with" case. A negative start counts from the end: for "(x)" the last three
        // characters of "O'BRIEN (X)" are compared. The length check keeps out fields shorter than
        // the value.
        default:
            return QStringLiteral("length(%1) >= length(:v) AND substr(%1, -length(:v2)) = upper(:v3)")
                .arg(f);
        }
    }
    static QString dateCondition(const QString &field, int condition)
    {
        // Indexed by the condition's number, so the order must follow the date conditions: the
        // first four ask for one exact day.
        static const char *const ops[] = {"=", "=", "=", "=", ">=", "<="};
        // date() cuts off the time, so 23:59 on the 13th still counts as the 13th. For that day
        // "=" finds one row, "<=" two and ">=" three; the row without a date matches none, since a
        // comparison with null does not hold.
        return QStringLiteral("date(%1) %2 date(:d)").arg(quoted(field), QLatin1String(ops[condition]));
    }

    static inline QTemporaryDir *dir = nullptr;
    static inline TDocDM *dm = nullptr;
    static inline FindNoHost host;
    zv::test::ScriptedUi ui;
};

TFindCriterion textRow(int criterion, int condition, const QString &text)
{
    TFindCriterion c;
    c.Criterion = criterion;
    c.Condition = condition;
    c.SearchText = text;
    return c;
}

class EachSection : public FindDefinitionTest, public testing::WithParamInterface<SectionTable>
{
};

TEST_P(EachSection, EachOwnCriterionFindsWhatPlainSqlFinds)
{
    const SectionTable &s = GetParam();
    const TFindDef &def = *SectionFindDef(s.section);
    const QString table = QLatin1String(s.table);
    int checked = 0;
    for (int i = 0; i < def.FindDefs().Count(); ++i) {
        const TFindDefItem &item = def.FindDefs().GetItem(i);
        if (!ownColumn(item, table))
            continue;
        TFindChoices choices;
        choices.Section = s.section;
        // Criteria are numbered from 1, so item i of the definition is criterion i + 1.
        choices.CriterionEditorIndex = i + 1;
        if (item.ConditionType == fctText) {
            // "%" and "_b" would match far too much if taken as wildcards: as plain text "%" is
            // found only in "50% rabatu". "o'b" tries the quote and the letter case, and "zz" is
            // in no row.
            for (const char *v : {"a", "%", "_b", "o'b", "(x)", "zz"})
                for (int condition : {tcContains, tcNotContains, tcStartsWith, tcEndsWith}) {
                    const QString value = QString::fromUtf8(v);
                    SCOPED_TRACE(item.FieldNames.toStdString() + " " + v + " " + std::to_string(condition));
                    choices.Criteria = {textRow(i + 1, condition, value)};
                    EXPECT_EQ(search(s, choices),
                              expected(s, textCondition(item.FieldNames, condition), {value, value, value}));
                    ++checked;
                }
        } else {
            for (int condition : {dcToday, dcOnDay, dcOnOrAfter, dcOnOrBefore}) {
                SCOPED_TRACE(item.FieldNames.toStdString() + " date " + std::to_string(condition));
                TFindCriterion row;
                row.Criterion = i + 1;
                row.Condition = condition;
                // For "today" this is the same day as the search's Today, so the plain SQL asks
                // for the day the search uses.
                row.SearchDate = condition == dcToday ? QDate(2026, 12, 14) : QDate(2026, 12, 13);
                choices.Criteria = {row};
                EXPECT_EQ(search(s, choices), expected(s, dateCondition(item.FieldNames, condition),
                                                       {row.SearchDate.toString(Qt::ISODate)}));
                ++checked;
            }
        }
    }
    // Without this the test would pass for a section in which no criterion was recognised as its
    // own.
    EXPECT_GT(checked, 0);
}

TEST_P(EachSection, AllAndAnyOfTwoCriteriaMatchPlainSql)
{
    const SectionTable &s = GetParam();
    const TFindDef &def = *SectionFindDef(s.section);
    std::vector<int> texts;
    for (int i = 0; i < def.FindDefs().Count(); ++i)
        if (def.FindDefs().GetItem(i).ConditionType == fctText &&
            ownColumn(def.FindDefs().GetItem(i), QLatin1String(s.table)))
            texts.push_back(i);
    // Needs at least one text criterion in the section.
    const int first = texts.front();
    // A section with a single text criterion uses it twice. Among the five rows "all" then leaves
    // just "50% rabatu", while "any" gives the three rows that hold an "a".
    const int second = texts.size() > 1 ? texts[1] : texts.front();
    const QString a = def.FindDefs().GetItem(first).FieldNames;
    const QString b = def.FindDefs().GetItem(second).FieldNames;
    for (bool all : {true, false}) {
        SCOPED_TRACE(all ? "all" : "any");
        TFindChoices choices;
        choices.Section = s.section;
        choices.AllCriteria = all;
        choices.Criteria = {textRow(first + 1, tcContains, QStringLiteral("a")),
                            textRow(second + 1, tcStartsWith, QStringLiteral("50%"))};
        // The exclamation mark makes the first % a plain character; the second one stays a
        // wildcard for the rest of the text.
        const QString condition =
            QStringLiteral("(instr(upper(coalesce(%1,'')), 'A') > 0) %2 (upper(coalesce(%3,'')) LIKE '50!%%' "
                           "ESCAPE '!')")
                .arg(quoted(a), all ? QStringLiteral("AND") : QStringLiteral("OR"), quoted(b));
        EXPECT_EQ(search(s, choices), expected(s, condition, {}));
    }
}

INSTANTIATE_TEST_SUITE_P(Sections, EachSection, testing::ValuesIn(kSections),
                         [](const testing::TestParamInfo<SectionTable> &p) {
                             return std::string(p.param.table);
                         });

TEST_F(FindDefinitionTest, APhoneIsSoughtAmongPhoneAndFaxContactsOnly)
{
    // Kinds 1 (phone) and 5 (fax) are numbers; kind 3 is an e-mail address.
    const QString contact =
        QStringLiteral("INSERT INTO contacts (address_id, contact_type_id, number) VALUES (?,?,?)");
    // Address 1 gets only an e-mail address, address 2 a phone number with a blank in it, address
    // 3 a fax number.
    dm->DocDB.Execute(contact, {1, 3, "123@example.pl"});
    dm->DocDB.Execute(contact, {2, 1, "12 34"});
    dm->DocDB.Execute(contact, {3, 5, "1234"});
    const SectionTable addresses{sectAddress, "address_book"};
    TFindChoices choices;
    choices.Section = sectAddress;
    // "Telefon" with the blanks of the number ignored, together with the
    // last name: the filter's "or" must not swallow the other condition.
    choices.Criteria = {textRow(9, tcContains, QStringLiteral("123"))};
    // "12 34" is found by "123" once its blank is ignored. Address 1 also holds "123", but in a
    // contact of the wrong kind.
    EXPECT_EQ(search(addresses, choices), std::set<int>({2, 3}));
    // Criterion 10 looks at the e-mail contacts. Both numbers, 9 and 10, are positions in the
    // address definition, so they change if its items are reordered.
    choices.Criteria = {textRow(10, tcContains, QStringLiteral("123"))};
    EXPECT_EQ(search(addresses, choices), std::set<int>({1}));
    choices.Criteria = {textRow(9, tcContains, QStringLiteral("123")), textRow(10, tcContains, QString())};
    // Addresses 2 and 3 have no e-mail contact and address 1 has no number, so no address
    // satisfies both rows.
    EXPECT_EQ(search(addresses, choices), std::set<int>());
}

TEST(FindDefinitions, OutOfRangeConditionsMatchNothing)
{
    // The value does occur at the start of the text, so treating the unknown number as "contains"
    // or "starts with" would give true.
    EXPECT_FALSE(TextConditionHolds(QStringLiteral("abc"), QStringLiteral("a"), 4));
    EXPECT_FALSE(TextConditionHolds(QStringLiteral("abc"), QStringLiteral("a"), -1));
}

} // namespace
