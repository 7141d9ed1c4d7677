/*
 * Lists the identities by name and preselects the current default each time the dialog is shown.
 * The identity list is held by reference, so it must outlive the dialog.
 */
#include "datastore/ui/default_identity_dialog.h"

#include "foundation/identity_list.h"
#include "platform/ui/widgets/window_placement.h"

TDefaultIdentityDlg::TDefaultIdentityDlg(const TZvIdentityList &identities, QWidget *parent)
    : QDialog(parent), FIdentities(identities)
{
    setupUi(this);
}

QString TDefaultIdentityDlg::SelectedName() const
{
    // An item can be current without being selected, so both are checked.
    const QListWidgetItem *item = IdentityList->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void TDefaultIdentityDlg::showEvent(QShowEvent *event)
{
    IdentityList->clear();
    for (int i = 0; i < FIdentities.Count(); ++i)
        IdentityList->addItem(FIdentities.GetItem(i)->Name);
    const int current = FIdentities.IndexOfName(FIdentities.DefaultIdentity);
    if (current >= 0)
        IdentityList->setCurrentRow(current);
    QDialog::showEvent(event);
    zv::ui::centreOnOwner(this);
}
