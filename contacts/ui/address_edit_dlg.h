#pragma once

#include "platform/db/dataset.h"
#include "ui_address_edit_dlg.h"

#include <QDialog>
#include <QVariantList>

#include <utility>
#include <vector>

class TDocDM;

// "Adres": the editor of one existing address-book entry. The caller has
// put dm.AddressBook into edit state inside a transaction and posts or
// cancels after the dialog; the dialog edits the record buffer, writes the
// detail rows through their own datasets and the group membership on OK.
class TAddressEditDlg : public QDialog, public Ui::TAddressEditDlg
{
    Q_OBJECT
public:
    TAddressEditDlg(TDocDM &dm, QWidget *owner = nullptr);
    ~TAddressEditDlg() override;

    // The one open editor, null when none.
    static TAddressEditDlg *Current;
    static constexpr int HelpTopic = 35;

    void FillNameStyles(QStringList &list) const;
    void OpenDefaultLists();
    void RefreshAddressEdits();
    void LoadGroupMembership();
    void SaveGroupMembership();
    // Leaving a name field: the name lists and both names follow the fields.
    void NicknameExit();
    // The OK checks and questions; closes the dialog as told.
    void OKBtnClick();
    // "Czy chcesz anulować zmiany?" when something was changed; false keeps
    // the dialog open.
    bool FormCloseQuery();
    // Whether the entry, its connections, notes or groups were changed since
    // the dialog opened.
    bool Changed();
    // Toggles the current group's membership (not written before OK).
    void ToggleGroup();

public slots:
    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindControls();
    void bindButtons();
    void showNames();
    void storeCombo(QComboBox *combo, const QString &field);
    void failCheck(const QString &text, QWidget *focus);
    // Yes/No/Cancel on another entry with that name: true to go on; `closed`
    // when the answer closed the dialog.
    bool askNameExists(const QString &searchName, const QString &displayName, bool &closed);
    void guarded(const char *what, const std::function<void()> &step);
    // The controls' texts into the record.
    void storeControls();
    QVariantList recordValues() const;
    void watchDetails();

    TDocDM &FDM;
    bool FShown = false;
    bool FIdReported = false;
    QVariantList FOpenedValues;
    bool FDetailsChanged = false;
    std::vector<std::pair<TZvDataSet::TNotifyEvent *, int>> FDetailWatches;
};
