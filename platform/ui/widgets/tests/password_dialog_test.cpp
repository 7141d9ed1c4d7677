/*
 * Tests the password prompt, both as TPasswordDialog and through QtUserInterface::askText. Execute
 * blocks until the form closes, so each test first registers a whenShown callback that types and
 * presses a button, and checks the result afterwards. Confirming gives true and the typed text,
 * which may be empty; any of the cancel ways gives false and an empty password.
 */
#include "platform/ui/widgets/password_dialog.h"
#include "testsupport/qt_wait.h"

#include "platform/ui/widgets/qt_user_interface.h"

#include "widget_test_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using zv::test::child;
using zv::test::whenShown;

TEST(PasswordDialog, OkGivesTheTypedPasswordAndShowsTheCallersTexts)
{
    TPasswordDialog dialog;
    dialog.SetIdentity(QStringLiteral("Józef"));
    QString caption, identity, prompt;
    bool editHadFocus = false;
    whenShown<TPasswordForm>([&](TPasswordForm *form) {
        caption = form->windowTitle();
        identity = child<QLabel>(form, "Identity")->text();
        prompt = child<QLabel>(form, "PromptLabel")->text();
        // Focus can arrive some time after the window is shown, so it is awaited before typing.
        ZV_TRY_VERIFY(child<QLineEdit>(form, "Password")->hasFocus());
        editHadFocus = true;
        // Polish letters go through the typeText helper, while the plain ASCII words in other
        // tests use keyClicks.
        zv::test::typeText(child<QLineEdit>(form, "Password"), QStringLiteral("zażółć"));
        // The form is reachable through the dialog only while Execute runs; afterwards
        // PasswordForm gives null.
        EXPECT_EQ(dialog.PasswordForm(), form);
        QTest::mouseClick(child<QPushButton>(form, "OKBtn"), Qt::LeftButton);
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Password(), QStringLiteral("zażółć"));
    EXPECT_EQ(dialog.PasswordForm(), nullptr);
    EXPECT_EQ(caption, QStringLiteral("Zarvo Tessarium - Hasło"));
    EXPECT_EQ(identity, QStringLiteral("Józef"));
    EXPECT_EQ(prompt, QStringLiteral("Wprowadź hasło dostępu do tożsamosci lub sejfu"));
    EXPECT_TRUE(editHadFocus);
}

// An empty password is a valid answer, so callers have to go by the result of Execute and not by
// whether the text is empty.
TEST(PasswordDialog, EnterWithAnEmptyEditConfirmsWithAnEmptyPassword)
{
    TPasswordDialog dialog;
    whenShown<TPasswordForm>(
        [](TPasswordForm *form) { QTest::keyClick(child<QLineEdit>(form, "Password"), Qt::Key_Return); });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_TRUE(dialog.Password().isEmpty());
}

// One way to dismiss the form, with the name that labels the test and the action to run on the
// shown form.
struct CancelWay
{
    const char *name;
    std::function<void(TPasswordForm *)> close;
};

class PasswordDialogCancel : public ::testing::TestWithParam<CancelWay>
{
};

TEST_P(PasswordDialogCancel, GivesFalseAndNoPasswordEvenAfterTyping)
{
    TPasswordDialog dialog;
    whenShown<TPasswordForm>([](TPasswordForm *form) {
        QTest::keyClicks(child<QLineEdit>(form, "Password"), QStringLiteral("sekret"));
        // GetParam is static, so the lambda can call it without capturing the test.
        GetParam().close(form);
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(dialog.Password().isEmpty());
}

// The button, the Escape key and the window's close box must all end in the same rejected state.
INSTANTIATE_TEST_SUITE_P(Ways, PasswordDialogCancel,
                         ::testing::Values(CancelWay{"CancelButton",
                                                     [](TPasswordForm *f) {
                                                         QTest::mouseClick(child<QPushButton>(f, "CancelBtn"),
                                                                           Qt::LeftButton);
                                                     }},
                                           CancelWay{"Escape",
                                                     [](TPasswordForm *f) {
                                                         QTest::keyClick(child<QLineEdit>(f, "Password"),
                                                                         Qt::Key_Escape);
                                                     }},
                                           CancelWay{"CloseBox", [](TPasswordForm *f) { f->close(); }}),
                         [](const auto &p) { return std::string(p.param.name); });

// One dialog object is run twice: the first password must not appear in the second form, and
// cancelling must not leave it readable afterwards.
TEST(PasswordDialog, ASecondRunStartsWithAnEmptyEditAndForgetsTheFirstPassword)
{
    TPasswordDialog dialog;
    whenShown<TPasswordForm>([](TPasswordForm *form) {
        QTest::keyClicks(child<QLineEdit>(form, "Password"), QStringLiteral("pierwsze"));
        QTest::mouseClick(child<QPushButton>(form, "OKBtn"), Qt::LeftButton);
    });
    ASSERT_TRUE(dialog.Execute());
    // A non-empty start value makes the test fail if the second form does not appear.
    QString seen = QStringLiteral("not shown");
    whenShown<TPasswordForm>([&](TPasswordForm *form) {
        seen = child<QLineEdit>(form, "Password")->text();
        QTest::mouseClick(child<QPushButton>(form, "CancelBtn"), Qt::LeftButton);
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(dialog.Password().isEmpty());
}

// With the last argument true, askText uses the password form. The whole two-line prompt goes into
// PromptLabel, and the separate identity line stays hidden because the prompt already names the
// identity.
TEST(PasswordDialog, PasswordPromptsOfTheLibrariesUseTheForm)
{
    zv::ui::QtUserInterface ui;
    const QString prompt = QStringLiteral("Tożsamość: Jan\nWprowadź hasło dostępu do tożsamosci lub sejfu");
    QString shownPrompt;
    bool identityLineShown = true;
    whenShown<TPasswordForm>([&](TPasswordForm *form) {
        shownPrompt = child<QLabel>(form, "PromptLabel")->text();
        identityLineShown = child<QLabel>(form, "Identity")->isVisible();
        zv::test::typeText(child<QLineEdit>(form, "Password"), QStringLiteral("hasło"));
        QTest::mouseClick(child<QPushButton>(form, "OKBtn"), Qt::LeftButton);
    });
    EXPECT_EQ(ui.askText(prompt, QStringLiteral("Zarvo Tessarium - Hasło"), QString(), true),
              std::optional<QString>(QStringLiteral("hasło")));
    EXPECT_EQ(shownPrompt, prompt);
    EXPECT_FALSE(identityLineShown);

    whenShown<TPasswordForm>([](TPasswordForm *form) { form->reject(); });
    // Cancelling gives nullopt, which a caller can tell apart from a confirmed empty password.
    EXPECT_EQ(ui.askText(prompt, QStringLiteral("Zarvo Tessarium - Hasło"), QString(), true), std::nullopt);
}
