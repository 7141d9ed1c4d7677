#pragma once

#include "ui_group_edit_dlg.h"

#include <QDialog>

class TDocAddressBook;
class TDocDM;

// "Grupa": the name and the members of the current `Groups` row, which the
// caller has put into edit state inside its transaction. Member changes are
// written at once; the caller's rollback undoes them on Cancel. OK posts the
// row (a name another group has is refused and keeps the dialog open);
// closing otherwise cancels the row's edit.
class TGroupEditDlg : public QDialog, public Ui::TGroupEditDlg
{
    Q_OBJECT
public:
    TGroupEditDlg(TDocDM &dm, TDocAddressBook &book, QWidget *owner = nullptr);

    bool Modified() const { return FModified; }

    void AddBtnClick();
    void DelBtnClick();
    void DelAllBtnClick();
    void OKBtnClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int groupId() const;
    void reopenMembers();
    void updateButtons();

    TDocDM &FDM;
    TDocAddressBook &FBook;
    bool FModified = false;
    bool FShown = false;
};

// Runs the editor on the current `Groups` row (put into edit state here when
// it is not); true for OK.
bool ExecuteGroupEditor(TDocDM &dm, QWidget *owner);
