/*
 * Asks how far a change to a series reaches and returns the answer as a number from 0 to 3. The
 * caller sets the two flags and may preset the scope before showing the dialog, then reads Scope.
 */
#include "calendar/ui/repeat_action_dlg.h"

#include "platform/ui/widgets/help.h"

TRepeatActionDlg::TRepeatActionDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    // Room for the longest caption in the title bar.
    setMinimumWidth(380);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The series' question is explained on its section's page.
    connect(HelpBtn, &QPushButton::clicked, this, [this] { zv::ui::ShowHelpTopic(IsAppointment ? 20 : 21); });
}

// A button's place in the array is its scope, so SetScope must list the buttons in the same order.
int TRepeatActionDlg::Scope() const
{
    const QRadioButton *buttons[] = {rbOnlySelected, rbAll, rbEarlier, rbLater};
    for (int i = 0; i < 4; ++i)
        if (buttons[i]->isChecked())
            return i;
    return 0;
}

void TRepeatActionDlg::SetScope(int scope)
{
    QRadioButton *buttons[] = {rbOnlySelected, rbAll, rbEarlier, rbLater};
    // A number out of range goes to the nearest choice.
    buttons[qBound(0, scope, 3)]->setChecked(true);
}

QString TRepeatActionDlg::CaptionText() const
{
    if (IsAppointment)
        return IsDelete ? QString::fromUtf8("Usuń powtarzające się spotkanie")
                        : QString::fromUtf8("Zmień powtarzające się spotkanie");
    return IsDelete ? QString::fromUtf8("Usuń powtarzające się zadanie")
                    : QString::fromUtf8("Zmień powtarzające się zadanie");
}

void TRepeatActionDlg::showEvent(QShowEvent *event)
{
    // The flags are set after construction, so the title waits until the dialog is shown.
    setWindowTitle(CaptionText());
    QDialog::showEvent(event);
}
