/*
 * Drives the rule list and the rule editor on a test mailbox and reads the outcome back from the
 * mail_filters table. Both dialogs share the cursor of dm->MailFilters: the list acts on the
 * current row, and the editor fills a row that was appended before LoadRule. OKBtnClick checks the
 * input and accepts the dialog, while SaveRule writes the rule. Answers to questions are queued
 * before the action that asks them.
 */
#include "mail/ui/rule_editor_common.h"
#include "mail/ui/rule_editor_dialog.h"
#include "mail/ui/rules_list_dialog.h"
#include "mail/ui/tests/mail_ui_identity.h"
#include "platform/ui/widgets/zv_db_grid.h"
#include "testsupport/qt_wait.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace zv::mail::ui;

namespace {

class RulesDialogs : public zv::test::MailUiIdentityTest
{
protected:
    void SetUp() override
    {
        // The base class must run first, because the next line already uses `dm`.
        MailUiIdentityTest::SetUp();
        inbox = FolderName(*dm, 3);
    }
    // Inserts the row with plain SQL, past the table object, so a Refresh is needed before the
    // dialogs can see it. The name "order" is an SQL keyword and must stay quoted.
    void addRule(const QString &name, int order, bool active = true, const QString &action = "MOVE-TO 3")
    {
        dm->DocDB.Execute(
            QStringLiteral("INSERT INTO mail_filters(name, kind, \"order\", active, expression, "
                           "action) VALUES(?, 1, ?, ?, ?, ?)"),
            {name, order, active, QStringLiteral("ALL\nSUBJECT CONTAINS \"x\""), action});
        dm->MailFilters.Refresh();
    }
    // Gives one "name|order" string for each rule, such as "A|6". Equal order values are sorted by
    // id, which keeps the result stable.
    QStringList order()
    {
        return rows(QStringLiteral("SELECT name, \"order\" FROM mail_filters ORDER BY \"order\", filter_id"));
    }
    QString cell(const TMailFilterEditDlg &e, int row, int column)
    {
        // QTableWidget returns null for a cell that was never filled; that reads as empty text
        // here.
        return e.Expression->item(row, column) ? e.Expression->item(row, column)->text() : QString();
    }
    QString inbox;
};

} // namespace

TEST_F(RulesDialogs, EmptyListOffersOnlyNew)
{
    TMailFiltersDlg dlg(*dm);
    dlg.show();
    EXPECT_TRUE(dlg.NewBtn->isEnabled());
    // Nothing to edit: the button would do nothing.
    EXPECT_FALSE(dlg.EditBtn->isEnabled());
    for (QAction *a : {dlg.EditFilter, dlg.DelFilter, dlg.CopyFilter, dlg.MoveUp, dlg.MoveDown})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    addRule(QStringLiteral("A"), 1);
    // Nothing calls the dialog between the insert and this check, so the button must follow the
    // table's refresh by itself.
    ZV_TRY_VERIFY(dlg.EditBtn->isEnabled());
}

TEST_F(RulesDialogs, NewRuleOpensWithTheDefaultsAndAsksForAFolder)
{
    TMailFiltersDlg dlg(*dm);
    int n = 0;
    // Stands in for running the editor, so no window waits for a user. The result tells the list
    // whether the rule was accepted.
    dlg.RunEditor = [&](TMailFilterEditDlg &e) {
        if (n == 0) {
            EXPECT_EQ(e.Expression->rowCount(), 1);
            EXPECT_EQ(cell(e, 0, 0), QStringLiteral("nadawca"));
            EXPECT_EQ(cell(e, 0, 1), QStringLiteral("należy do grupy"));
            EXPECT_EQ(cell(e, 0, 2), QString());
            EXPECT_EQ(e.GroupCondition->currentText(),
                      QStringLiteral("Jeżeli spełniony jest którykolwiek z warunków"));
            EXPECT_EQ(e.FilterAction->currentText(), QStringLiteral("Przenieś wiadomość do"));
            EXPECT_EQ(e.ActionParam->text(), FolderName(*dm, 2));
            EXPECT_FALSE(e.DelClause->isEnabled());
            e.FilterName->setText(QStringLiteral("Pierwsza"));
            // The folder shown by default is only a proposal: OK is refused until a folder has
            // really been chosen.
            e.OKBtnClick();
            EXPECT_EQ(script->messages(), QStringList{"Musisz wybrać folder docelowy."});
            EXPECT_NE(e.result(), QDialog::Accepted);
        }
        // Raising `n` here numbers the names from 1 and also keeps the later calls out of the
        // block for defaults.
        e.FilterName->setText(QStringLiteral("Reguła %1").arg(++n));
        e.SetFolder(3);
        e.OKBtnClick();
        return e.result() == QDialog::Accepted;
    };
    for (int i = 0; i < 3; ++i)
        dlg.NewFilter->trigger();
    EXPECT_EQ(order(), (QStringList{"Reguła 1|1", "Reguła 2|2", "Reguła 3|3"}));
    // DISTINCT leaves one row only if all three rules stored the same action, the one set by
    // SetFolder(3).
    EXPECT_EQ(rows(QStringLiteral("SELECT DISTINCT action FROM mail_filters")), QStringList{"MOVE-TO 3"});
}

TEST_F(RulesDialogs, MovingRulesWithEqualOrderValues)
{
    addRule(QStringLiteral("A"), 5);
    addRule(QStringLiteral("B"), 5);
    TMailFiltersDlg dlg(*dm);
    dlg.show();
    dm->MailFilters.Last();
    dlg.UpdateActions();
    EXPECT_FALSE(dlg.MoveDown->isEnabled());
    dm->MailFilters.First();
    dlg.MoveDown->trigger();
    // Swapping two equal values would change nothing. B keeps 5 and A gets 6, so the new order is
    // a real one.
    EXPECT_EQ(order(), (QStringList{"B|5", "A|6"}));

    // To the top past equal values: renumbered first, so it ends.
    addRule(QStringLiteral("C"), 6);
    addRule(QStringLiteral("D"), 6);
    dm->MailFilters.Last();
    dlg.MoveFirst->trigger();
    // The cursor must have followed the moved rule: its name is the first by order, and its record
    // number goes to 1, then to 4 of 4 after MoveLast.
    EXPECT_EQ(rows(QStringLiteral("SELECT name FROM mail_filters ORDER BY \"order\"")).first(),
              dm->MailFilters.FieldByName(QStringLiteral("name")).AsString());
    EXPECT_EQ(dm->MailFilters.RecNo(), 1);
    dlg.MoveLast->trigger();
    EXPECT_EQ(dm->MailFilters.RecNo(), 4);
}

TEST_F(RulesDialogs, ActiveColumnTogglesAndCopiesRunLastAndActive)
{
    addRule(QStringLiteral("Wyłączona"), 1, false);
    addRule(QStringLiteral("Druga"), 2);
    TMailFiltersDlg dlg(*dm);
    dlg.show();
    dm->MailFilters.First();
    // A click in column 0 leaves the rule as it is; column 1 is the one that toggles.
    dlg.DBGridClickCell(0);
    EXPECT_EQ(value(QStringLiteral("SELECT active FROM mail_filters WHERE name='Wyłączona'")).toBool(),
              false);
    dlg.DBGridClickCell(1);
    EXPECT_EQ(value(QStringLiteral("SELECT active FROM mail_filters WHERE name='Wyłączona'")).toBool(), true);
    // Switched off again, so the copy made below starts from an inactive rule.
    dlg.DBGridClickCell(1);

    dlg.RunEditor = [&](TMailFilterEditDlg &e) {
        EXPECT_EQ(e.FilterName->text(), QString()); // the user names the copy
        e.FilterName->setText(QStringLiteral("Kopia"));
        e.OKBtnClick();
        return e.result() == QDialog::Accepted;
    };
    dm->MailFilters.First();
    dlg.CopyFilter->trigger();
    TMailFilterDescr copy;
    // Passing the stored text through the descriptor gives it one form: the "\n" of the inserted
    // rule comes out as "\r\n".
    copy.Expression().SetExpressionText(
        value(QStringLiteral("SELECT expression FROM mail_filters WHERE name='Kopia'")).toString());
    EXPECT_EQ(copy.Expression().ExpressionText().trimmed(), QStringLiteral("ALL\r\nSUBJECT CONTAINS \"x\""));
    // The copy takes the action of its source, but not its place or state: it comes after orders 1
    // and 2 as 3, and is active although the source is off.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT name, \"order\", active, action FROM mail_filters WHERE name='Kopia'")),
        QStringList{"Kopia|3|True|MOVE-TO 3"});
}

TEST_F(RulesDialogs, DeleteAsksAndMissingMoveTargetIsMarked)
{
    addRule(QStringLiteral("Zgubiona"), 1, true, QStringLiteral("MOVE-TO 999"));
    addRule(QStringLiteral("Kopiująca"), 2, true, QStringLiteral("COPY-TO 999"));
    TMailFiltersDlg dlg(*dm);
    dlg.show();
    dm->MailFilters.First();
    // No folder has the id 999. The move rule is reported as having no valid target, while the
    // copy rule with the same id is not.
    EXPECT_FALSE(dlg.HasValidTarget());
    dm->MailFilters.Next();
    EXPECT_TRUE(dlg.HasValidTarget());
    // After No the rule stays current, so the second attempt asks about the same rule. That is why
    // the same question is expected twice.
    script->pushAnswer(zv::ui::Button::No);
    dlg.DelFilter->trigger();
    script->pushAnswer(zv::ui::Button::Yes);
    dlg.DelFilter->trigger();
    EXPECT_EQ(questions(), QStringList(2, QStringLiteral("Czy na pewno chcesz usunąć regułę Kopiująca?")));
    EXPECT_EQ(order(), QStringList{"Zgubiona|1"});
}

TEST_F(RulesDialogs, EditorKeepsConditionsConsistentWhenTheFieldChanges)
{
    dm->DocDB.Execute(QStringLiteral("INSERT INTO accounts(account_name) VALUES('Dom')"));
    // LoadRule reads the current record, so a new rule needs an appended one first.
    dm->MailFilters.Append();
    TMailFilterEditDlg e(*dm);
    e.LoadRule();
    e.show();
    e.Expression->setCurrentCell(0, 0);
    EXPECT_TRUE(e.FilterField->isVisible());
    e.FilterField->setCurrentIndex(2); // temat
    // The group operator does not fit a subject, so it falls back to "zawiera" and the value is
    // cleared. Going back to the sender keeps "zawiera", which suits both fields.
    EXPECT_EQ(cell(e, 0, 1), QStringLiteral("zawiera"));
    EXPECT_EQ(e.Descr().Expression().GetClause(0)->Value, QString());
    e.FilterField->setCurrentIndex(0); // back to nadawca
    EXPECT_EQ(cell(e, 0, 1), QStringLiteral("zawiera"));
    e.FilterField->setCurrentIndex(5); // konto
    // An account cannot be matched by "zawiera", so the operator changes once more, in the grid
    // and in the clause alike.
    EXPECT_EQ(cell(e, 0, 1), QStringLiteral("jest równe"));
    EXPECT_EQ(e.Descr().Expression().GetClause(0)->Operator, int(foEqual));
    // The selected column decides which input widget appears; for an account value it is the
    // account list, not the text box.
    e.Expression->setCurrentCell(0, 2);
    EXPECT_TRUE(e.FilterAccount->isVisible());
    EXPECT_FALSE(e.FilterStr->isVisible());

    // Sender with "należy do grupy": no group yet is "0".
    e.AddClauseExecute();
    EXPECT_TRUE(e.DelClause->isEnabled());
    EXPECT_EQ(e.Expression->currentRow(), 1);
    e.Expression->setCurrentCell(1, 1);
    e.AddressCondition->setCurrentIndex(6);
    EXPECT_EQ(e.Descr().Expression().GetClause(1)->Value, QStringLiteral("0"));
    // Leaving the group operator must clear the "0", or it would remain as text to search for.
    e.AddressCondition->setCurrentIndex(0);
    EXPECT_EQ(e.Descr().Expression().GetClause(1)->Value, QString());
    e.Expression->setCurrentCell(1, 2);
    QTest::keyClicks(e.FilterStr, QStringLiteral("szef@firma.pl"));
    EXPECT_EQ(cell(e, 1, 2), QStringLiteral("szef@firma.pl"));
    e.DelClauseExecute();
    // With one clause left, deleting is off again, so a rule keeps at least one condition.
    EXPECT_FALSE(e.DelClause->isEnabled());
}

TEST_F(RulesDialogs, RunApplicationIsStoredWithItsQuotedPathAndMoveCreatesTheFolder)
{
    dm->MailFilters.Append();
    {
        // The block destroys this editor before the next record is appended for the second one.
        TMailFilterEditDlg e(*dm);
        e.LoadRule();
        e.FilterName->setText(QStringLiteral("Program"));
        e.FilterAction->setCurrentIndex(8);
        EXPECT_TRUE(e.ActionParamBtn->isEnabled());
        e.PickProgram = [](QWidget *) { return QStringLiteral("/usr/bin/powiadom"); };
        e.ActionParamBtnClick();
        e.OKBtnClick();
        ASSERT_EQ(e.result(), QDialog::Accepted);
        // No list dialog takes part here, so the test saves the rule itself after OK.
        e.SaveRule();
    }
    // The path is stored in quotes after the action word.
    EXPECT_EQ(value(QStringLiteral("SELECT action FROM mail_filters WHERE name='Program'")).toString(),
              QStringLiteral("RUN-APPLICATION \"/usr/bin/powiadom\""));

    // A move rule's folder is created when no folder has the shown name.
    dm->MailFilters.Append();
    TMailFilterEditDlg e(*dm);
    e.LoadRule();
    e.FilterName->setText(QStringLiteral("Nowy folder"));
    e.SetFolder(3);
    // Typing over the name leaves folder 3 chosen but no longer shown. SaveRule goes by the shown
    // name, so the action below holds the new folder's id, not 3.
    e.ActionParam->setText(QStringLiteral("Faktury"));
    e.SaveRule();
    const int id = FolderIdByName(*dm, QStringLiteral("Faktury"));
    ASSERT_GT(id, 7);
    EXPECT_EQ(rows(QStringLiteral("SELECT folder_type, parent_folder, picture_id FROM mail_folders WHERE "
                                  "folder_name='Faktury'")),
              QStringList{"L|2|6"});
    EXPECT_EQ(value(QStringLiteral("SELECT action FROM mail_filters WHERE name='Nowy folder'")).toString(),
              QStringLiteral("MOVE-TO %1").arg(id));
}

TEST_F(RulesDialogs, EditorRefusesAnEmptyNameAndAMissingFolderAndAsksBeforeCancelling)
{
    dm->MailFilters.Append();
    dm->MailFilters.FieldByName(QStringLiteral("action")).SetAsString(QStringLiteral("COPY-TO 999"));
    TMailFilterEditDlg e(*dm);
    e.LoadRule();
    e.show();
    // The id 999 has no folder, so the field is empty instead of showing the number.
    EXPECT_EQ(e.ActionParam->text(), QString());
    // The checks stop at the first problem: the missing name is reported now, the missing folder
    // only after a name is set.
    e.OKBtnClick();
    e.FilterName->setText(QStringLiteral("x"));
    e.OKBtnClick();
    EXPECT_EQ(script->messages(),
              (QStringList{"Nie podano nazwy reguły.", "Musisz wybrać folder docelowy."}));
    // No refuses the cancelling, so the dialog must still be open. This check needs the earlier
    // show().
    script->pushAnswer(zv::ui::Button::No);
    e.reject();
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(questions(), QStringList{"Czy chcesz anulować zmiany?"});
}
