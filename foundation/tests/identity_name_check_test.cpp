/*
 * Checks IdentityNameProblem, which returns an empty string for a usable identity name and
 * otherwise the Polish message to show. The parameterised cases run against a list that already
 * holds two identities and compare the whole message, so a change of wording has to be repeated in
 * the constants here. A separate test covers renaming, where the index of the identity being
 * renamed is passed along.
 */
#include "foundation/identity_name_check.h"

#include "foundation/identity_list.h"

#include <gtest/gtest.h>

namespace {

struct NameCase
{
    const char *label;
    QString name;
    // Compared as whole text with the result: an empty value expects the name to be accepted, and
    // a clash with another identity expects kTaken.
    QString problem; // empty: the name is taken
};

class IdentityNames : public ::testing::TestWithParam<NameCase>
{
protected:
    void SetUp() override
    {
        // Two entries, so that the clash cases have something to meet; only Tożsamość1 is used for
        // a clash.
        for (const char *name : {"Tożsamość1", "Praca"})
            list.Add()->Name = QString::fromUtf8(name);
    }
    TZvIdentityList list;
};

TEST_P(IdentityNames, AreCheckedAgainstTheListFile)
{
    EXPECT_EQ(IdentityNameProblem(list, GetParam().name), GetParam().problem);
}

const QString kEmpty = QStringLiteral("Nazwa tożsamości nie może być pusta.");
const QString kControl = QStringLiteral("Nazwa tożsamości nie może zawierać znaków sterujących.");
const QString kBlanks = QStringLiteral("Nazwa tożsamości nie może zaczynać się ani kończyć spacją.");
const QString kEquals = QStringLiteral("Nazwa tożsamości nie może zawierać znaku „=”.");
const QString kSection = QStringLiteral("Nazwa tożsamości nie może zaczynać się od znaku „[” ani „;”.");
const QString kTaken = QStringLiteral("Tożsamość o nazwie „Tożsamość1” już istnieje. Nazwy tożsamości nie "
                                      "rozróżniają wielkości liter.");

// The cases also fix which message wins: three blanks give kEmpty, not kBlanks. Names with "=", a
// leading "[" or ";" or a line break are refused, as they would not survive as a key in an INI
// file, while a bracket further in does no harm. Slashes are accepted, because the folder name is
// encoded separately. The 200 letters of the last case take 400 bytes in UTF-8, more than the 255
// that common Linux file systems allow for one name.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityNames,
    ::testing::Values(NameCase{"Plain", QStringLiteral("Dom i ogród"), {}},
                      NameCase{"PathCharactersStayInTheirFolder", QStringLiteral("../../etc/x\\y"), {}},
                      NameCase{"BracketInside", QStringLiteral("Praca [stara]"), {}},
                      NameCase{"Empty", QString(), kEmpty},
                      NameCase{"OnlyBlanks", QStringLiteral("   "), kEmpty},
                      NameCase{"LineBreak", QStringLiteral("a\nb"), kControl},
                      NameCase{"Nul", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), kControl},
                      NameCase{"LeadingBlank", QStringLiteral(" Dom"), kBlanks},
                      NameCase{"TrailingBlank", QStringLiteral("Dom "), kBlanks},
                      NameCase{"EqualsSign", QStringLiteral("a=b"), kEquals},
                      NameCase{"LeadingBracket", QStringLiteral("[General]"), kSection},
                      NameCase{"LeadingSemicolon", QStringLiteral(";Dom"), kSection},
                      NameCase{"SameName", QStringLiteral("Tożsamość1"), kTaken},
                      NameCase{"OtherCase", QStringLiteral("TOŻSAMOŚĆ1"), kTaken},
                      NameCase{"TooLongForAFolderName", QString(200, QChar(u'ż')),
                               QStringLiteral("Nazwa tożsamości jest za długa.")}),
    [](const ::testing::TestParamInfo<NameCase> &i) { return std::string(i.param.label); });

// The third argument is the index left out of the clash check. Index 0 is Jan, so "JAN" meets only
// itself and passes, whereas "anna" still clashes with the entry at index 1.
TEST(IdentityNameCheck, ARenamedIdentityMayKeepItsNameInAnotherCase)
{
    TZvIdentityList list;
    list.Add()->Name = QStringLiteral("Jan");
    list.Add()->Name = QStringLiteral("Anna");
    EXPECT_EQ(IdentityNameProblem(list, QStringLiteral("JAN"), 0), QString());
    EXPECT_FALSE(IdentityNameProblem(list, QStringLiteral("anna"), 0).isEmpty());
}

} // namespace
