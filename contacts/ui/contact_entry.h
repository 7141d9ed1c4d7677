#pragma once

#include "platform/db/dataset.h"
#include "ui_contact_entry_dlg.h"

#include <QDialog>

class TZvImageList;

// The dialog of one contact row: its type, number and description.
class TContactEntryDlg : public QDialog, public Ui::TContactEntryDlg
{
    Q_OBJECT
public:
    explicit TContactEntryDlg(QWidget *owner = nullptr);
    std::function<void(TContactEntryDlg &)> OnOk;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateOk();
};

// Adds or edits one contact row of one kind (private, home or work).
class TContactEntry
{
public:
    QString DialogCaption;
    TZvDataSet *Contacts = nullptr;
    TZvDataSet *Types = nullptr;
    TZvDataSource ContactsSource, TypesSource;
    const TZvImageList *ContactImages = nullptr;
    QWidget *Owner = nullptr;

    // A new row or the current one; true when the row was stored. A row
    // that cannot be put into edit state gives false without a word; a post
    // the database refuses shows its error and keeps the dialog open.
    bool Execute(bool New);
    // The OK check; closes the dialog when the row was posted.
    void OKBtnClick(TContactEntryDlg &dlg);
};
