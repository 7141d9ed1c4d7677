#pragma once

#include "mail/core/mail_filter.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDocDM;

// "Utwórz regułę": a new rule, or new conditions for an existing rule,
// proposed from the current message of the data module's `MailMessages`.
class TNewMailFilterDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TNewMailFilterDlg(TDocDM &dm, QWidget *parent = nullptr);
    ~TNewMailFilterDlg() override;

    QComboBox *FilterName, *FilterKind, *FilterAction;
    QCheckBox *SenderCheck, *RecipientCheck, *SubjectCheck, *TextCheck, *HeaderCheck, *AccountCheck;
    QComboBox *SenderCondition, *RecipientCondition, *SubjectCondition, *TextCondition, *HeaderCondition,
        *AccountCondition;
    QLineEdit *MsgSender, *MsgRecipient, *MsgSubject;
    QComboBox *SenderGroup, *RecipientGroup, *MsgText, *MsgHeader, *AccountList;
    QLineEdit *ActionParam;
    QToolButton *ActionParamBtn;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn;

    // Fills the dialog from the current message (done when first shown).
    void Prepare();
    void SetFolder(int folderId);
    int ResolveFolder();
    void OKBtnClick();
    int FolderId() const { return FFolderId; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ExpressionChanged();
    void FilterNameChange(const QString &name);
    void FilterActionChange(int index);
    void ActionParamBtnClick();
    void showKindItem(bool onDemand);

    TDocDM &FDM;
    TMailFilterDescr FDescr;
    int FFolderId = 0;
    QString FFolderName;
    QString FProgram;
    bool FPrepared = false;
};
