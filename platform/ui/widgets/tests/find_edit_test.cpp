/*
 * Tests two search edits that complete what is typed with the first matching record of an address
 * book and move the table to it. The fixture fills a real table and opens it by last name; edits()
 * returns one edit of each kind over that table, and most tests run the same steps on both. Typing
 * goes through real key events, so the completion, its selection and the table's position are
 * checked together.
 */
#include "platform/ui/widgets/find_edit.h"

#include "widget_test_helpers.h"

#include "platform/db/session.h"
#include "platform/db/table.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An address book on a real table file, in name order (Polish collation).
class FindEdit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db.SetDirectory(dir.path());
        TZvTableDef d;
        d.Name = QStringLiteral("address_book");
        d.Fields = {TZvFieldDef::AutoInc("address_id"), TZvFieldDef::String("last_name", 25),
                    TZvFieldDef::String("first_name", 15)};
        // Only the last name has an index besides the key, so a search by first name has to work
        // without one.
        d.Indexes = {TZvIndexDef("Address_id", "address_id", ixPrimary),
                     TZvIndexDef("LastNameIndex", "last_name", ixCaseInsensitive)};
        db.CreateTable(d);
        // Added out of order on purpose of the index: it gives Kowalski, Lis, Łuczak, Łukasiewicz,
        // Nowak, Żółkiewski.
        const QList<std::pair<QString, QString>> people = {
            {"Żółkiewski", "Stanisław"}, {"Łukasiewicz", "Ignacy"}, {"Kowalski", "Jan"},
            {"Łuczak", "Ewa"},           {"Lis", "Ćwirek"},         {"Nowak", "Janina"}};
        for (const auto &[last, first] : people)
            db.Execute(QStringLiteral("INSERT INTO address_book (last_name, first_name) VALUES (?, ?)"),
                       {last, first});
        book = std::make_unique<TZvTable>(&db, QStringLiteral("address_book"));
        book->SetIndexName(QStringLiteral("LastNameIndex"));
        book->Open();
    }

    QString current() { return book->FieldByName(QStringLiteral("last_name")).AsString(); }

    // Both edits over the same address book; the test runs its steps on each.
    std::vector<std::unique_ptr<PrefixFindEdit>> edits()
    {
        // The two kinds take their key fields differently, one by one or as a list, but search the
        // same two columns in the same order.
        auto db1 = std::make_unique<TDBFindEdit>();
        db1->SetKeyField1(QStringLiteral("last_name"));
        db1->SetKeyField2(QStringLiteral("first_name"));
        auto zv = std::make_unique<TZvFindEdit>();
        zv->SetKeyFields({QStringLiteral("last_name"), QStringLiteral("first_name")});
        std::vector<std::unique_ptr<PrefixFindEdit>> out;
        out.push_back(std::move(db1));
        out.push_back(std::move(zv));
        for (auto &e : out) {
            // Both edits share one table, so a search in one moves the record for the other too.
            e->SetDataSet(book.get());
            e->show();
        }
        return out;
    }

    QTemporaryDir dir;
    TZvSession session;
    TZvDatabase db{&session, QStringLiteral("FindDB")};
    std::unique_ptr<TZvTable> book;
};

struct TypingCase
{
    const char *name;
    QString typed;
    QString text;
    // The part the edit added itself, left selected so that the next key replaces it.
    QString selected;
    // The last name in the record the table ends on.
    QString record;
};

class FindEditTyping : public FindEdit, public ::testing::WithParamInterface<TypingCase>
{
};

} // namespace

TEST_P(FindEditTyping, CompletesWithTheFirstMatchingRecord)
{
    const TypingCase &c = GetParam();
    for (auto &edit : edits()) {
        SCOPED_TRACE(edit->metaObject()->className());
        // Starts from the same record for each edit, not from where the previous one left the
        // table.
        book->First();
        zv::test::typeText(edit.get(), c.typed);
        EXPECT_EQ(edit->text(), c.text);
        EXPECT_EQ(edit->selectedText(), c.selected);
        EXPECT_EQ(current(), c.record);
    }
}

// "łu" fits Łuczak and Łukasiewicz, and the index puts "c" before "k", so Łuczak wins with "czak"
// selected. For "kx", the "k" completes to "Kowalski"; "x" replaces the selected "owalski" and
// gives "Kx", which matches nothing, so text and record stay. "jani" fits no last name and is
// found as the first name in Nowak's record.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindEditTyping,
    ::testing::Values(TypingCase{"Ko", "ko", "Kowalski", "walski", "Kowalski"},
                      TypingCase{"LowerCasePolishLetter", "łu", "Łuczak", "czak", "Łuczak"},
                      TypingCase{"LongerPrefix", "łuk", "Łukasiewicz", "asiewicz", "Łukasiewicz"},
                      TypingCase{"LIsNotLStroke", "l", "Lis", "is", "Lis"},
                      TypingCase{"UpperCase", "ŻÓ", "Żółkiewski", "łkiewski", "Żółkiewski"},
                      TypingCase{"SecondFieldWhenTheFirstFindsNothing", "jani", "Janina", "na", "Nowak"},
                      TypingCase{"NoMatchKeepsTextAndRecord", "kx", "Kx", "", "Kowalski"}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(FindEdit, BackspaceRemovesTheCompletionAndOneLetterThenSearchesAgain)
{
    for (auto &edit : edits()) {
        SCOPED_TRACE(edit->metaObject()->className());
        zv::test::typeText(edit.get(), QStringLiteral("łuk"));
        ASSERT_EQ(current(), QStringLiteral("Łukasiewicz"));

        // The edit holds "Łukasiewicz" with "asiewicz" selected. One press removes that and the
        // "k"; the remaining "Łu" is searched again and finds Łuczak.
        QTest::keyClick(edit.get(), Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), QStringLiteral("Łuczak"));
        EXPECT_EQ(edit->selectedText(), QStringLiteral("czak"));
        EXPECT_EQ(current(), QStringLiteral("Łuczak"));

        // From the prefix "Łu" the first press leaves "Ł", which is completed again, and the
        // second leaves nothing.
        QTest::keyClick(edit.get(), Qt::Key_Backspace);
        QTest::keyClick(edit.get(), Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), QString()) << "an empty prefix empties the edit";
    }
}

TEST_F(FindEdit, CaretKeysDoNotSearch)
{
    for (auto &edit : edits()) {
        SCOPED_TRACE(edit->metaObject()->className());
        zv::test::typeText(edit.get(), QStringLiteral("ko"));
        book->First();
        const QString first = current();
        // Delete is in the list because it can change the text and still must not start a search.
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Delete})
            QTest::keyClick(edit.get(), key);
        EXPECT_EQ(current(), first);
        QTest::keyClick(edit.get(), Qt::Key_Shift);
        EXPECT_EQ(current(), first) << "a modifier on its own does not search";
    }
}

TEST_F(FindEdit, ChangeBeginWhenTheFirstLetterChangesOrEnterIsPressed)
{
    for (auto &edit : edits()) {
        SCOPED_TRACE(edit->metaObject()->className());
        int begins = 0;
        edit->OnChangeBegin = [&](PrefixFindEdit &) { ++begins; };
        zv::test::typeText(edit.get(), QStringLiteral("ko"));
        // The "k" is a new first letter and counts; the "o" after it does not.
        EXPECT_EQ(begins, 1);
        edit->selectAll();
        // Typing over the whole selection replaces the first letter, which counts again.
        zv::test::typeText(edit.get(), QStringLiteral("ż"));
        EXPECT_EQ(begins, 2);
        // Enter counts although the text stays the same.
        QTest::keyClick(edit.get(), Qt::Key_Return);
        EXPECT_EQ(begins, 3);
        EXPECT_EQ(current(), QStringLiteral("Żółkiewski"));
    }
}

TEST_F(FindEdit, FocusAndSelectSelectsTheTextUnlessAutoSelectIsOff)
{
    TZvFindEdit edit;
    edit.setText(QStringLiteral("Kowalski"));
    edit.show();
    edit.activateWindow();
    edit.FocusAndSelect();
    EXPECT_EQ(edit.selectedText(), QStringLiteral("Kowalski"));
    // Without this, the selection from the first call would still be there and hide what the
    // second call does.
    edit.deselect();
    edit.SetAutoSelect(false);
    edit.FocusAndSelect();
    EXPECT_TRUE(edit.selectedText().isEmpty());
}
