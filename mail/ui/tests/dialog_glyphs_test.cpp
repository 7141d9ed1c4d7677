/*
 * Checks which picture of the skin's "Menu" list each button of three mail dialogs shows. The
 * fixture puts in a picture source that answers with flat colours carrying the picture's index, so
 * a test can read the index back from one pixel of a button's icon. The source has to be in place
 * before a dialog is built, and it is emptied again after each test. The second test empties it
 * early and expects buttons with text alone.
 */
#include "mail/ui/account_list_dialog.h"
#include "mail/ui/rule_editor_dialog.h"
#include "mail/ui/rules_list_dialog.h"
#include "mail/ui/tests/mail_ui_identity.h"
#include "platform/ui/widgets/skin_images.h"

#include <QAbstractButton>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace {

class DialogGlyphs : public zv::test::MailUiIdentityTest
{
protected:
    void SetUp() override
    {
        MailUiIdentityTest::SetUp();
        // Each picture is filled with a colour that tells its number.
        zv::ui::setSkinImageSource([](const QString &list, int index) {
            // The index travels in the red channel, so it has to fit 0 to 255: picture 19 becomes
            // QColor(19, 0, 0) and reads back as 19. A picture from a list other than "Menu" is
            // white and reads as 255, which matches no case.
            QPixmap p(16, 16);
            p.fill(list == QLatin1String("Menu") ? QColor(index, 0, 0) : QColor(Qt::white));
            return p;
        });
    }
    void TearDown() override
    {
        // The source is program-wide state, so it is emptied here or it would colour the pictures
        // of later tests.
        zv::ui::setSkinImageSource({});
        MailUiIdentityTest::TearDown();
    }
    // The menu picture a button shows, -1 for none.
    static int pictureOf(const QAbstractButton *b)
    {
        if (b->icon().isNull())
            return -1;
        const QImage image = b->icon().pixmap(16, 16).toImage();
        return image.pixelColor(8, 8).red();
    }
};

} // namespace

TEST_F(DialogGlyphs, ButtonsShowTheirMenuPictures)
{
    TAccountsDlg accounts(*dm);
    TMailFiltersDlg rules(*dm);
    TMailFilterEditDlg rule(*dm);
    const struct
    {
        QDialog *dialog;
        const char *button;
        int picture;
    } cases[] = {
        {&accounts, "AddBtn", 19},    {&accounts, "DeleteBtn", 17},  {&accounts, "PropertiesBtn", 18},
        {&accounts, "RepairBtn", -1}, {&rules, "NewBtn", 19},        {&rules, "EditBtn", 18},
        {&rules, "DelBtn", 17},       {&rules, "CopyBtn", 1},        {&rules, "MoveUpBtn", 89},
        {&rules, "MoveDownBtn", 90},  {&rules, "CloseBtn", -1},      {&rule, "AddClause", 19},
        {&rule, "DelClause", 17},     {&rule, "ActionParamBtn", 20}, {&rule, "OKBtn", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        const auto *b = c.dialog->findChild<QAbstractButton *>(QLatin1String(c.button));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(pictureOf(b), c.picture);
    }
    // The arrows keep their pictures when their actions change state.
    rules.MoveUp->setEnabled(false);
    // Off and on leaves the action as it was, so a different answer below could come only from the
    // button's picture being lost or replaced.
    rules.MoveUp->setEnabled(true);
    EXPECT_EQ(pictureOf(rules.MoveUpBtn), 89);
}

TEST_F(DialogGlyphs, WithoutASkinTheButtonsKeepTheirTextOnly)
{
    // SetUp has already put in the coloured source, so it must be emptied before the dialog is
    // built.
    zv::ui::setSkinImageSource({});
    TMailFiltersDlg rules(*dm);
    EXPECT_TRUE(rules.NewBtn->icon().isNull());
    EXPECT_TRUE(rules.MoveUpBtn->icon().isNull());
    EXPECT_EQ(rules.MoveUpBtn->text(), QStringLiteral("Do &góry"));
}
