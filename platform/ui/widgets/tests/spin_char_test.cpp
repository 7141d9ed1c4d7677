/*
 * Checks TSpinChar, an edit that holds one letter of a given alphabet. Arrow keys move through the
 * alphabet by the increment, typing accepts only its letters, and SetLetter() falls back to the
 * first one. The parameterised cases cover stepping; the remaining tests cover typing, the
 * disabled editor, focus and read-only mode.
 */
#include "platform/ui/widgets/spin_char.h"
#include "testsupport/qt_wait.h"

#include "widget_test_helpers.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct SpinCase
{
    // Becomes part of the test's name, so it may hold only letters and digits and must differ
    // between cases.
    const char *name;
    QString alfabet;
    QChar start;
    int increment;
    QList<Qt::Key> keys;
    QString expected; // the letter after each key
};

class SpinCharSteps : public ::testing::TestWithParam<SpinCase>
{
};

} // namespace

TEST_P(SpinCharSteps, ArrowKeysStepThroughTheAlphabetWithoutWrapping)
{
    const SpinCase &c = GetParam();
    TSpinChar spin;
    // The alphabet is set before the letter, because SetLetter() checks the letter against it.
    spin.SetAlfabet(c.alfabet);
    spin.SetIncrement(c.increment);
    spin.SetLetter(c.start);
    QString seen;
    for (Qt::Key key : c.keys) {
        QTest::keyClick(&spin, key);
        // One letter is recorded after each key, so a step that is refused shows as a repeated
        // letter.
        seen += spin.GetLetter();
    }
    EXPECT_EQ(seen, c.expected);
}

// A step that would leave the alphabet is dropped, not shortened: from D in ABCDE with increment
// 2, Up would need index 5 and stays at D instead of going to E. Down then gives B, and the next
// Down would need index -1 and stays, hence "DBB". The Polish case shows that neighbours come from
// the alphabet string, with Ł between L and M, and not from character codes.
INSTANTIATE_TEST_SUITE_P(Cases, SpinCharSteps,
                         ::testing::Values(SpinCase{"QuoteCharsUpToTheEnd",
                                                    QStringLiteral("<>|"),
                                                    QLatin1Char('<'),
                                                    1,
                                                    {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up},
                                                    QStringLiteral(">||")},
                                           SpinCase{"DownAtTheFirstLetter",
                                                    QStringLiteral("ABC"),
                                                    QLatin1Char('A'),
                                                    1,
                                                    {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down},
                                                    QStringLiteral("ABAA")},
                                           SpinCase{"IncrementPastTheEnd",
                                                    QStringLiteral("ABCDE"),
                                                    QLatin1Char('D'),
                                                    2,
                                                    {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down},
                                                    QStringLiteral("DBB")},
                                           SpinCase{"PolishLetters",
                                                    QStringLiteral("ABCĆDEFGHIJKLŁMNOPQRSŚTUVWXYZŹŻ"),
                                                    QChar(u'Ł'),
                                                    1,
                                                    {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down},
                                                    QStringLiteral("MŁL")}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(SpinChar, TypingTakesLettersOfTheAlphabetInAnyCaseAndRefusesOthers)
{
    TSpinChar spin;
    spin.SetAlfabet(QStringLiteral("ABCĆDEFGHIJKLŁMNOPQRSŚTUVWXYZŹŻ"));
    spin.show();
    QTest::keyClicks(&spin, QStringLiteral("b"));
    EXPECT_EQ(spin.text(), QStringLiteral("B"));
    QTest::keyClicks(&spin, QStringLiteral("1"));
    // A refused key leaves the present letter standing instead of emptying the edit.
    EXPECT_EQ(spin.text(), QStringLiteral("B"));
    zv::test::typeText(&spin, QStringLiteral("ł"));
    EXPECT_EQ(spin.text(), QStringLiteral("Ł"));
    EXPECT_FALSE(spin.AcceptsChar(QLatin1Char('\r')));
    EXPECT_TRUE(spin.AcceptsChar(QLatin1Char('\b')));
}

TEST(SpinChar, WithTheEditorDisabledTypingIsRefusedButTheArrowsSpin)
{
    TSpinChar spin;
    spin.SetEditorEnabled(false);
    spin.SetLetter(QLatin1Char('A'));
    QTest::keyClicks(&spin, QStringLiteral("c"));
    // Backspace is refused as well, otherwise the edit could be emptied with no way to type a new
    // letter.
    QTest::keyClick(&spin, Qt::Key_Backspace);
    EXPECT_EQ(spin.text(), QStringLiteral("A"));
    QTest::keyClick(&spin, Qt::Key_Up);
    EXPECT_EQ(spin.GetLetter(), QLatin1Char('B'));
}

TEST(SpinChar, LettersOutsideTheAlphabetBecomeItsFirstLetter)
{
    TSpinChar spin;
    spin.SetAlfabet(QStringLiteral("ABC"));
    spin.SetLetter(QLatin1Char('q'));
    EXPECT_EQ(spin.text(), QStringLiteral("A"));
    // A lower-case letter is matched to its capital, so c gives C, while q has no match and gave
    // A.
    spin.SetLetter(QLatin1Char('c'));
    EXPECT_EQ(spin.text(), QStringLiteral("C"));

    spin.SetAlfabet(QString());
    // With an empty alphabet there is no first letter to fall back to, so the result is a null
    // character.
    EXPECT_TRUE(spin.CheckLetter(QLatin1Char('A')).isNull());
}

TEST(SpinChar, LeavingAnEmptiedEditRestoresTheFirstLetter)
{
    QWidget form;
    auto *spin = new TSpinChar(&form);
    auto *other = new QLineEdit(&form);
    spin->SetAlfabet(QStringLiteral("XYZ"));
    // Starts at Y, not at the first letter, so the X expected below cannot be the old value coming
    // back.
    spin->SetLetter(QLatin1Char('Y'));
    form.show();
    // Focus changes take effect only in an active window, and the checks below depend on them.
    ASSERT_TRUE(zv::test::waitForWindowActive(&form));
    spin->setFocus();
    ZV_TRY_VERIFY(spin->hasFocus());
    // Getting the focus selects the letter, which is why a single Backspace empties the edit.
    EXPECT_EQ(spin->findChild<QLineEdit *>()->selectedText(), QStringLiteral("Y")); // auto-select
    QTest::keyClick(spin, Qt::Key_Backspace);
    EXPECT_TRUE(spin->text().isEmpty());
    QTest::keyClick(spin, Qt::Key_Up); // from nothing to the first letter
    EXPECT_EQ(spin->GetLetter(), QLatin1Char('X'));
    QTest::keyClick(spin, Qt::Key_Backspace);
    // An empty edit is allowed only while it has the focus; losing the focus puts the first letter
    // back.
    other->setFocus();
    ZV_TRY_VERIFY(other->hasFocus());
    EXPECT_EQ(spin->text(), QStringLiteral("X"));
}

TEST(SpinChar, ReadOnlyDoesNotSpin)
{
    TSpinChar spin;
    spin.setReadOnly(true);
    // Both ways of spinning are tried, the direct call and the key. The letter stays at A, the one
    // a new control starts with.
    spin.SpinUp();
    QTest::keyClick(&spin, Qt::Key_Up);
    EXPECT_EQ(spin.GetLetter(), QLatin1Char('A'));
}
