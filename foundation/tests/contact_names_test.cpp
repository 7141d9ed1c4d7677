/*
 * Checks how the name fields of a contact are joined into one text and how a typed name is split
 * into fields. FormatContactName follows a style number, while BuildDisplayName and
 * BuildSearchName pick a form from the fields that are filled. ContactFromTypedName goes the other
 * way and also fills the display and search names, so its results have to agree with the same two
 * forms.
 */
#include "foundation/contact_names.h"

#include <gtest/gtest.h>

namespace {

// Each field has a different value, so a part that is missing or in the wrong place shows up in
// the joined text.
TContactNameFields full()
{
    TContactNameFields r;
    r.nickname = QStringLiteral("Kuba");
    r.prefix = QStringLiteral("dr");
    r.first_name = QStringLiteral("Jakub");
    r.second_name = QStringLiteral("Józef");
    r.last_name = QStringLiteral("Śliwiński");
    r.suffix = QStringLiteral("jr");
    r.firm = QStringLiteral("Żuraw sp. z o.o.");
    r.department = QStringLiteral("Dział łączności");
    return r;
}

// A style number and the text expected for it.
class NameStyle : public testing::TestWithParam<std::pair<int, QString>>
{
};

TEST_P(NameStyle, FullRow) { EXPECT_EQ(FormatContactName(full(), GetParam().first), GetParam().second); }

// Styles 2, 4, 6 and 8 put the last name first with a comma; 3, 4, 7, 8 and 10 add the nickname in
// parentheses; only 9 and 10 use the prefix and suffix. The numbers just outside the range, -1 and
// 13, give an empty text.
INSTANTIATE_TEST_SUITE_P(Styles, NameStyle,
                         testing::Values(std::pair{0, QStringLiteral("Kuba")},
                                         std::pair{1, QStringLiteral("Jakub Śliwiński")},
                                         std::pair{2, QStringLiteral("Śliwiński, Jakub")},
                                         std::pair{3, QStringLiteral("Jakub Śliwiński (Kuba)")},
                                         std::pair{4, QStringLiteral("Śliwiński, Jakub (Kuba)")},
                                         std::pair{5, QStringLiteral("Jakub Józef Śliwiński")},
                                         std::pair{6, QStringLiteral("Śliwiński, Jakub Józef")},
                                         std::pair{7, QStringLiteral("Jakub Józef Śliwiński (Kuba)")},
                                         std::pair{8, QStringLiteral("Śliwiński, Jakub Józef (Kuba)")},
                                         std::pair{9, QStringLiteral("dr Jakub Józef Śliwiński jr")},
                                         std::pair{10, QStringLiteral("dr Jakub Józef Śliwiński jr (Kuba)")},
                                         std::pair{11, QStringLiteral("Żuraw sp. z o.o.")},
                                         std::pair{12, QStringLiteral("Dział łączności")},
                                         std::pair{13, QString()}, std::pair{-1, QString()}));

TEST(ContactNames, SparseRows)
{
    // With no personal name at all, the firm serves as both the display and the search name.
    TContactNameFields firmOnly;
    firmOnly.firm = QStringLiteral("Ćma S.A.");
    EXPECT_EQ(BuildDisplayName(firmOnly), QStringLiteral("Ćma S.A."));
    EXPECT_EQ(BuildSearchName(firmOnly), QStringLiteral("Ćma S.A."));

    TContactNameFields nick;
    nick.nickname = QStringLiteral("Zośka");
    // With no name before it, the parenthesis must not be preceded by a blank.
    EXPECT_EQ(FormatContactName(nick, 3), QStringLiteral("(Zośka)"));

    TContactNameFields blankFirst;
    // A first name of blanks counts as missing: style 1 gets no leading blank and style 2 no comma
    // after the last name.
    blankFirst.first_name = QStringLiteral("   ");
    blankFirst.last_name = QStringLiteral("Łoś");
    EXPECT_EQ(FormatContactName(blankFirst, 1), QStringLiteral("Łoś"));
    EXPECT_EQ(FormatContactName(blankFirst, 2), QStringLiteral("Łoś"));
    TContactNameFields noFirst;
    noFirst.last_name = QStringLiteral("Łoś");
    EXPECT_EQ(FormatContactName(noFirst, 1), QStringLiteral("Łoś"));
    EXPECT_EQ(BuildSearchName(noFirst), QStringLiteral("Łoś"));
    EXPECT_EQ(BuildDisplayName(noFirst), QStringLiteral("Łoś"));

    TContactNameFields person;
    // The two forms differ in order: last name first for searching, first name first for display.
    person.first_name = QStringLiteral("Anna");
    person.last_name = QStringLiteral("Żak");
    EXPECT_EQ(BuildSearchName(person), QStringLiteral("Żak, Anna"));
    EXPECT_EQ(BuildDisplayName(person), QStringLiteral("Anna Żak"));
}

TEST(ContactNames, TypedName)
{
    // With a comma, the part before it is the last name. The display name is put together again in
    // the usual order, not copied from the typed text.
    TTypedContact c = ContactFromTypedName(QStringLiteral("Śliwiński, Jakub"));
    EXPECT_EQ(c.last_name, QStringLiteral("Śliwiński"));
    EXPECT_EQ(c.first_name, QStringLiteral("Jakub"));
    EXPECT_EQ(c.display_name, QStringLiteral("Jakub Śliwiński"));
    EXPECT_EQ(c.search_name, QStringLiteral("Śliwiński, Jakub"));
    EXPECT_TRUE(c.nickname.isEmpty());

    // Without a comma, the first word is the first name and all the rest is the last name, so the
    // search form begins with the second word.
    c = ContactFromTypedName(QStringLiteral("Jan Maria Rokita"));
    EXPECT_EQ(c.first_name, QStringLiteral("Jan"));
    EXPECT_EQ(c.last_name, QStringLiteral("Maria Rokita"));
    EXPECT_EQ(c.display_name, QStringLiteral("Jan Maria Rokita"));
    EXPECT_EQ(c.search_name, QStringLiteral("Maria Rokita, Jan"));

    // A single word is taken as a nickname, not as a first or last name, and serves as display and
    // search name too.
    c = ContactFromTypedName(QStringLiteral("Gośka"));
    EXPECT_EQ(c.nickname, QStringLiteral("Gośka"));
    EXPECT_EQ(c.display_name, QStringLiteral("Gośka"));
    EXPECT_EQ(c.search_name, QStringLiteral("Gośka"));
    EXPECT_TRUE(c.first_name.isEmpty());
}

} // namespace
