#pragma once

#include "services/formats/mail_filter.h"
#include "ui_rule_editor_dialog.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class TDocDM;

// "Reguła wiadomości": edits the current row of the data module's
// `MailFilters` (in insert or edit state): its name, kind, conditions in a
// three-column grid with in-cell editors, and its action.
class TMailFilterEditDlg : public QDialog, public Ui::TMailFilterEditDlg
{
    Q_OBJECT

public:
    explicit TMailFilterEditDlg(TDocDM &dm, QWidget *parent = nullptr);
    ~TMailFilterEditDlg() override;

    void LoadRule();
    void SaveRule();
    void ShowClause(int index);
    void SetFolder(int folderId);
    int ResolveFolder();

    // In-cell editors.
    QComboBox *FilterField, *FilterCondition, *AddressCondition, *FilterAccount, *FilterGroup;
    QLineEdit *FilterStr;

    TMailFilterDescr &Descr() { return FDescr; }
    int FolderId() const { return FFolderId; }

    void ExpressionSelectCell(int row, int column);
    void AddClauseExecute();
    void DelClauseExecute();
    void OKBtnClick();
    void ActionParamBtnClick();
    // The program picked for "Uruchom aplikację" (tests set it; the button
    // opens a file dialog).
    std::function<QString(QWidget *)> PickProgram;

    // Cancel asks first.
    void reject() override;

private:
    void FilterFieldChange(int index);
    void FilterConditionChange(int index, bool address);
    void FilterStrChange(const QString &text);
    void FilterAccountChange(const QString &name);
    void FilterGroupChange(const QString &name);
    void FilterActionChange(int index);
    void DelClauseUpdate();
    void hideEditors();
    TFilterClause *currentClause(int column);

    TDocDM &FDM;
    TMailFilterDescr FDescr;
    int FFolderId = 0;
    QString FFolderName;
    QString FProgram;
    bool FLoading = false;
    bool FAccepted = false;
};
