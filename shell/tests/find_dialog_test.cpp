/*
 * Drives the search dialog through its child widgets, found by object name, and compares what they
 * show with what Choices() returns. A grid row holds the criterion, the condition and the value in
 * columns 0 to 2, and the widget in column 2 changes with the kind of criterion. Tests that pick
 * from a list set the index and then emit activated themselves, because Qt sends that signal only
 * for a user's choice.
 */
#include "shell/find_dialog.h"

#include "platform/core/clock.h"
#include "shell/find_defs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

class FindDlgTest : public testing::Test
{
protected:
    QTableWidget *grid() { return dlg.findChild<QTableWidget *>(QStringLiteral("CriteriaGrid")); }
    QComboBox *cell(int row, int column)
    {
        // Gives null if the cell holds another widget, such as the date editor in column 2.
        return qobject_cast<QComboBox *>(grid()->cellWidget(row, column));
    }
    QPushButton *ok() { return dlg.findChild<QPushButton *>(QStringLiteral("OkBtn")); }
    // Picks a criterion as the user does: through the row's list.
    void chooseCriterion(int row, const QString &caption)
    {
        QComboBox *list = cell(row, 0);
        const int index = list->findText(caption);
        // A caption that is not in the list ends only this helper; the test goes on and fails at
        // its later checks.
        ASSERT_GE(index, 0) << caption.toStdString();
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    TFindDlg dlg;
};

TEST_F(FindDlgTest, AFreshMailSearchHasOneEmptyRowAndWaitsForAText)
{
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Znajdź"));
    ASSERT_EQ(grid()->rowCount(), 1);
    EXPECT_EQ(cell(0, 0)->currentText(), QStringLiteral("Wszystkie pola"));
    EXPECT_EQ(cell(0, 1)->currentText(), QStringLiteral("zawiera"));
    EXPECT_EQ(cell(0, 2)->currentText(), QString());
    EXPECT_FALSE(ok()->isEnabled());
    // Changing the line edit's text is enough to enable the button; no choice from the list is
    // needed.
    cell(0, 2)->lineEdit()->setText(QStringLiteral("50%"));
    EXPECT_TRUE(ok()->isEnabled());
    EXPECT_EQ(dlg.Choices().Criteria.front().SearchText, QStringLiteral("50%"));

    // "Usuń" on the only row does nothing.
    dlg.findChild<QPushButton *>(QStringLiteral("RemoveBtn"))->click();
    EXPECT_EQ(grid()->rowCount(), 1);
    dlg.findChild<QPushButton *>(QStringLiteral("AddBtn"))->click();
    EXPECT_EQ(grid()->rowCount(), 2);
    // The added row starts with the text of the row before it.
    EXPECT_EQ(dlg.Choices().Criteria.at(1).SearchText, QStringLiteral("50%"));
}

TEST_F(FindDlgTest, TheFolderIsOfferedForMailOnly)
{
    auto *folders = dlg.findChild<QComboBox *>(QStringLiteral("FolderList"));
    EXPECT_TRUE(folders->isEnabled());
    // Counts through the sections by number, so it relies on the enumerators from sectCalendar to
    // sectSMS having no gaps.
    for (int s = sectCalendar; s <= sectSMS; ++s) {
        dlg.SetSection(TZarvoSection(s));
        EXPECT_FALSE(folders->isEnabled()) << s;
        // Each section lists its own criteria after "Wszystkie pola".
        EXPECT_EQ(cell(0, 0)->count(), SectionFindDef(TZarvoSection(s))->FindDefs().Count() + 1);
    }
}

TEST_F(FindDlgTest, DateCriteriaStartTodayAndFollowThePickedDate)
{
    const QDate today = zv::today();
    // Leaves a text condition selected, so the change to a date criterion has to replace it with
    // "dzisiaj".
    cell(0, 1)->setCurrentIndex(tcEndsWith);
    emit cell(0, 1)->activated(tcEndsWith);
    chooseCriterion(0, QStringLiteral("Data wysłania"));
    EXPECT_EQ(cell(0, 1)->currentText(), QStringLiteral("dzisiaj"));
    auto *date = qobject_cast<QDateEdit *>(grid()->cellWidget(0, 2));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->date(), today);
    EXPECT_TRUE(ok()->isEnabled());

    cell(0, 1)->setCurrentIndex(dcOnOrBefore);
    emit cell(0, 1)->activated(dcOnOrBefore);
    // Picking a date can change the condition: tomorrow turns "on or before" into "jutro", and a
    // date a week ahead turns that into "w dniu".
    date->setDate(today.addDays(1));
    EXPECT_EQ(cell(0, 1)->currentText(), QStringLiteral("jutro"));
    date->setDate(today.addDays(7));
    EXPECT_EQ(cell(0, 1)->currentText(), QStringLiteral("w dniu"));
    cell(0, 1)->setCurrentIndex(dcOnOrAfter);
    emit cell(0, 1)->activated(dcOnOrAfter);
    // Here the chosen "on or after" stays, and only the date changes.
    date->setDate(today.addDays(8));
    EXPECT_EQ(cell(0, 1)->currentText(), QStringLiteral("następuje po"));
    EXPECT_EQ(dlg.Choices().Criteria.front().SearchDate, today.addDays(8));
}

TEST_F(FindDlgTest, AConditionOfAnotherKindIsBroughtIntoTheSizeList)
{
    // The last of the text conditions has no place in the size list, which is only three long, so
    // the dialog has to fall back to scSmaller.
    cell(0, 1)->setCurrentIndex(tcEndsWith);
    emit cell(0, 1)->activated(tcEndsWith);
    chooseCriterion(0, QStringLiteral("Rozmiar"));
    EXPECT_EQ(cell(0, 1)->count(), 3);
    EXPECT_EQ(dlg.Choices().Criteria.front().Condition, scSmaller);
    EXPECT_EQ(cell(0, 2)->currentText(), QStringLiteral("10K"));
    cell(0, 2)->lineEdit()->setText(QStringLiteral("15k"));
    EXPECT_EQ(dlg.Choices().Criteria.front().SearchSize, QStringLiteral("15K"));
}

TEST(FindDlgSize, TypedSizesAreNormalised)
{
    // A unit without a number gets a zero, and what follows the unit is dropped: "2m5" becomes
    // "2M". A number without a unit stays as typed, and a fraction is kept.
    const struct
    {
        const char *typed, *stored;
    } cases[] = {{"15k", "15K"}, {"k", "0K"}, {"2m5", "2M"}, {"100", "100"}, {"1.5g", "1.5G"}};
    for (const auto &c : cases)
        EXPECT_EQ(TFindDlg::NormalizeSize(QLatin1String(c.typed)), QLatin1String(c.stored)) << c.typed;
}

} // namespace
