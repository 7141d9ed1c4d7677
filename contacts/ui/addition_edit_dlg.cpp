/*
 * Edits one row of the Additions dataset in a modal dialog whose two fields are bound to it.
 * ExecuteAdditionEdit puts the dataset into insert or edit state before it builds the dialog,
 * OKBtnClick writes the fields into the record and posts it, and closing without success cancels
 * the pending change. The dialog and its caller share that dataset through the data module.
 */
#include "contacts/ui/addition_edit_dlg.h"

#include "contacts/address_book_rows.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/dialog_texts.h"
#include "datastore/doc_dm.h"

using namespace zv::contacts;
using namespace zv::contacts::ui;

TAdditionEditDlg::TAdditionEditDlg(TDocDM &dm, QWidget *owner) : QDialog(owner), FDM(dm)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    HelpBtn->setEnabled(false);
    TZvDataSource *source = dm.DataSource(QStringLiteral("dsAdditions"));
    AdditionName->Binding().SetDataSource(source);
    AdditionName->Binding().SetDataField(QStringLiteral("addition_name"));
    AdditionEntry->Binding().SetDataSource(source);
    AdditionEntry->Binding().SetDataField(QStringLiteral("addition_entry"));
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        if (OKBtnClick())
            accept();
    });
}

bool TAdditionEditDlg::OKBtnClick()
{
    try {
        // Both fields go into the record before Post, which would otherwise store it without text
        // still held in the widgets.
        AdditionName->Binding().UpdateRecord();
        AdditionEntry->Binding().UpdateRecord();
        FDM.Additions.Post();
        return true;
    } catch (...) {
        ShowCurrentError("storing a note");
        return false;
    }
}

void TAdditionEditDlg::reject()
{
    if (editing(FDM.Additions))
        FDM.Additions.Cancel();
    QDialog::reject();
}

bool ExecuteAdditionEdit(TDocDM &dm, bool isNew, QWidget *owner)
{
    try {
        EnsureOpen(dm.Additions);
        // An empty dataset has nothing to edit, so the function returns false without a dialog; a
        // dataset already being edited keeps its state.
        if (isNew)
            dm.Additions.Insert();
        else if (dm.Additions.IsEmpty())
            return false;
        else if (!editing(dm.Additions))
            dm.Additions.Edit();
    } catch (...) {
        ShowCurrentError("opening a note");
        return false;
    }
    TAdditionEditDlg dlg(dm, owner);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // After reject() the dataset is normally out of edit state already, so this does not cancel
    // twice.
    if (!ok && editing(dm.Additions))
        dm.Additions.Cancel();
    return ok;
}
