/*
 * Restyles a dialog's combo boxes when Qt first polishes it, keeping a flag so that later polish
 * events leave the styling alone.
 */
#include "platform/ui/widgets/zv_form.h"

#include "platform/ui/widgets/zv_controls.h"

#include <QEvent>

TZvForm::TZvForm(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void TZvForm::StyleControls()
{
    FStyled = true;
    for (TZvComboBox *combo : findChildren<TZvComboBox *>())
        combo->SetBorderColor(Qt::black);
}

bool TZvForm::event(QEvent *event)
{
    if (event->type() == QEvent::Polish && !FStyled)
        StyleControls();
    return QDialog::event(event);
}
