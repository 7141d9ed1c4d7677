/*
 * Runs a table of name and address pairs through SplitSenderName and compares the five fields of
 * each result with the expected ones.
 */
#include "mail/core/sender_name.h"

#include <gtest/gtest.h>

namespace {

TEST(SenderName, SplitsTheNameOrTheLocalPart)
{
    const struct Case
    {
        const char *label;
        QString name, address;
        TSenderName expected; // nickname, first, last, search, display
    } cases[] = {
        {"TwoWords", "Anna Nowak", "a@x.pl", {"", "Anna", "Nowak", "Nowak, Anna", "Anna Nowak"}},
        {"ThreeWordsKeepTheLastTwo",
         "Jan Maria Rokita",
         "j@x.pl",
         {"", "Jan", "Maria Rokita", "Maria Rokita, Jan", "Jan Maria Rokita"}},
        {"OneWordIsANickname", "Zbyszek", "z@x.pl", {"Zbyszek", "", "", "Zbyszek", "Zbyszek"}},
        {"NoNameTwoPartLocal",
         "",
         "jan.kowalski@x.pl",
         {"", "jan", "kowalski", "kowalski, jan", "jan kowalski"}},
        {"NoNamePlainLocal", "", "biuro@x.pl", {"biuro", "", "", "biuro", "biuro"}},
        {"NoNameNoAt", "", "lokalny", {"lokalny", "", "", "lokalny", "lokalny"}},
        {"NoNameDotsStayInTheLastName", "", "a.b.c@x.pl", {"", "a", "b.c", "b.c, a", "a b.c"}},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message; EXPECT_EQ lets the other fields and rows be checked
        // after it.
        SCOPED_TRACE(c.label);
        const TSenderName n = SplitSenderName(c.name, c.address);
        EXPECT_EQ(n.Nickname, c.expected.Nickname);
        EXPECT_EQ(n.FirstName, c.expected.FirstName);
        EXPECT_EQ(n.LastName, c.expected.LastName);
        EXPECT_EQ(n.SearchName, c.expected.SearchName);
        EXPECT_EQ(n.DisplayName, c.expected.DisplayName);
    }
}

} // namespace
