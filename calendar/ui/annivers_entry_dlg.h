#pragma once

#include "ui_annivers_entry_dlg.h"

#include <QDialog>

#include <functional>

// "Rocznica": the anniversary editor's dialog. It holds only the controls
// and the change mark; TAnniversEntry loads and saves the row.
class TAnniversEntryDlg : public QDialog, public Ui::TAnniversEntryDlg
{
    Q_OBJECT
public:
    explicit TAnniversEntryDlg(QWidget *owner = nullptr);

    // Set by any change the user makes once the change handlers are bound.
    bool Modified = false;
    void SetModified() { Modified = true; }
    // Binds the handlers that set Modified; called after loading, so that
    // loading does not count as a change.
    void BindChangeHandlers();

    // Runs on the first show (the editor's loading) and on OK (its saving,
    // which closes the dialog itself when the row was written).
    std::function<void(TAnniversEntryDlg &)> OnLoad;
    std::function<void(TAnniversEntryDlg &)> OnSave;

    // A cancel after a change asks first; false keeps the dialog open.
    bool FormCloseQuery();
    void HelpBtnClick();

    // The help topic of the dialog.
    static constexpr int HelpTopic = 32;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool FLoaded = false;
    bool FHandlersBound = false;
};
