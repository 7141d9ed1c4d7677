#pragma once

#include "services/formats/mail_filter.h"

#include "ui_rules_new_from_message_dialog.h"

#include <QDialog>

class TDocDM;

// "Utwórz regułę": a new rule, or new conditions for an existing rule,
// proposed from the current message of the data module's `MailMessages`.
class TNewMailFilterDlg : public QDialog, public Ui::TNewMailFilterDlg
{
    Q_OBJECT

public:
    explicit TNewMailFilterDlg(TDocDM &dm, QWidget *parent = nullptr);
    ~TNewMailFilterDlg() override;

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
