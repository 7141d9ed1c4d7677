/*
 * Pins down the exact texts the address helpers build from plain strings, without any database:
 * postal addresses, contact suffixes and the names taken from a mail addressee. Postal addresses
 * and names are tables run through one parameterised test each, so a new case is one more row. The
 * row's name becomes part of the test's name, so it must be unique in its table and made of
 * letters and digits.
 */
#include "contacts/address_texts.h"

#include <gtest/gtest.h>

namespace {

struct PostalCase
{
    const char *name;
    QString street, postCode, city, province, country;
    QString expected;
};

class PostalAddress : public ::testing::TestWithParam<PostalCase>
{
};

TEST_P(PostalAddress, LinesEndWithLineFeedThenCarriageReturn)
{
    const PostalCase &c = GetParam();
    EXPECT_EQ(PostalAddressText(c.street, c.postCode, c.city, c.province, c.country), c.expected);
}

// The three parts, street, place and country, keep both separators even when empty. The place
// leaves its blank after the city when no province follows, hence "Kraków ", while a province
// alone gets no blank before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PostalAddress,
    ::testing::Values(PostalCase{"Empty", {}, {}, {}, {}, {}, QStringLiteral("\n\r\n\r")},
                      PostalCase{"ProvinceOnly",
                                 {},
                                 {},
                                 {},
                                 QStringLiteral("mazowieckie"),
                                 {},
                                 QStringLiteral("\n\r(woj. mazowieckie)\n\r")},
                      PostalCase{"Whole", QStringLiteral("Długa 5"), QStringLiteral("00-950"),
                                 QStringLiteral("Warszawa"), QStringLiteral("mazowieckie"),
                                 QStringLiteral("Polska"),
                                 QStringLiteral("Długa 5\n\r00-950 Warszawa (woj. mazowieckie)\n\rPolska")},
                      PostalCase{"CityWithoutPostCode",
                                 {},
                                 {},
                                 QStringLiteral("Kraków"),
                                 {},
                                 {},
                                 QStringLiteral("\n\rKraków \n\r")}),
    [](const auto &p) { return std::string(p.param.name); });

// Kind P adds nothing, H and W add a Polish word in brackets, and an empty description leaves out
// its brackets too.
TEST(ContactTexts, DescriptionAndKindSuffixes)
{
    EXPECT_EQ(ContactListText(QStringLiteral("600"), QString()), QStringLiteral("600"));
    EXPECT_EQ(ContactListText(QStringLiteral("600"), QStringLiteral("prywatny")),
              QStringLiteral("600 (prywatny)"));
    EXPECT_EQ(ContactKindText(QStringLiteral("600"), QStringLiteral("P")), QStringLiteral("600"));
    EXPECT_EQ(ContactKindText(QStringLiteral("600"), QStringLiteral("H")), QStringLiteral("600 (Dom)"));
    EXPECT_EQ(ContactKindText(QStringLiteral("600"), QStringLiteral("W")), QStringLiteral("600 (Praca)"));
}

struct NameCase
{
    const char *name;
    QString address, displayName;
    QString first, last, search, display;
};

class AddresseeName : public ::testing::TestWithParam<NameCase>
{
};

// An empty first name in the row also means that the result must be marked as a single name.
TEST_P(AddresseeName, SplitsIntoFirstAndLastOrOneName)
{
    const NameCase &c = GetParam();
    const TMailAddresseeName n = NameOfMailAddressee(c.address, c.displayName);
    EXPECT_EQ(n.first_name, c.first);
    EXPECT_EQ(n.last_name, c.last);
    EXPECT_EQ(n.search_name, c.search);
    EXPECT_EQ(n.display_name, c.display);
    EXPECT_EQ(n.single, c.first.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddresseeName,
    ::testing::Values(NameCase{"FirstAndLast", "jk@x.pl", "Jan Kowalski", "Jan", "Kowalski", "Kowalski, Jan",
                               "Jan Kowalski"},
                      NameCase{"SplitAtFirstBlank", "jk@x.pl", "Jan Maria Kowalska", "Jan", "Maria Kowalska",
                               "Maria Kowalska, Jan", "Jan Maria Kowalska"},
                      NameCase{"OneWord", "jk@x.pl", "Kowalski", "", "", "Kowalski", "Kowalski"},
                      NameCase{"MailboxWithDot", "jan.kowalski@x.pl", "", "jan", "kowalski", "kowalski, jan",
                               "jan kowalski"},
                      NameCase{"MailboxWithoutDot", "jkowalski@x.pl", "", "", "", "jkowalski", "jkowalski"},
                      NameCase{"NoAtSign", "jan.nowak", "", "jan", "nowak", "nowak, jan", "jan nowak"},
                      NameCase{"TrailingDotIsOneName", "jan.@x.pl", "", "", "", "jan.", "jan."},
                      NameCase{"BlanksAroundDisplayName", "a@x.pl", "  Anna  ", "", "", "Anna", "Anna"}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
