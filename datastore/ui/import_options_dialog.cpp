/*
 * Maps three radio buttons to the choice indexes by their order in items(), so the enum values and
 * that order must change together.
 */
#include "datastore/ui/import_options_dialog.h"

#include "platform/ui/widgets/window_placement.h"

TImportOptionsDlg::TImportOptionsDlg(QWidget *parent) : QDialog(parent) { setupUi(this); }

// Returns -1 when no button is checked.
int TImportOptionsDlg::ItemIndex() const
{
    const QList<QRadioButton *> buttons = items();
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.at(i)->isChecked())
            return i;
    return -1;
}

// An index outside the list leaves the present choice alone.
void TImportOptionsDlg::SetItemIndex(int index)
{
    if (index >= 0 && index < items().size())
        items().at(index)->setChecked(true);
}

void TImportOptionsDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    zv::ui::centreOnOwner(this);
}
