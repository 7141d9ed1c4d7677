/*
 * Lets the user pick an identity from a list or create one first. SetIdentities fills the box,
 * showEvent settles the selection just before the dialog appears, and each change of the selection
 * decides whether OK is enabled.
 */
#include "datastore/ui/login_identity_dialog.h"

#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "platform/ui/widgets/window_placement.h"

#include <QPixmap>

TLoginIdentityDlg::TLoginIdentityDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    zv::ui::makeOwnTaskbarWindow(this);
    // A picture that cannot be read leaves the space empty.
    QPixmap picture(GetProgramFolder() + QStringLiteral("Images/zarvo.png"));
    // The same picture welcomes the user in the wizard at twice this size.
    if (!picture.isNull())
        Picture->setPixmap(picture.width() > 48
                               ? picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               : picture);
    else
        Picture->hide();
    connect(IdentityList, &QComboBox::currentIndexChanged, this, [this] { UpdateOKBtn(); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(NewBtn, &QPushButton::clicked, this, [this] { NewBtnClick(); });
}

void TLoginIdentityDlg::SetIdentities(const TZvIdentityList &list)
{
    IdentityList->clear();
    for (int i = 0; i < list.Count(); ++i)
        IdentityList->addItem(list.GetItem(i)->Name);
    // QComboBox selects the first item added to an empty box by itself, so a default name missing
    // from the list has to reset the index to -1 here; showEvent then falls back to the first
    // entry.
    IdentityList->setCurrentIndex(list.IndexOfName(list.DefaultIdentity));
}

void TLoginIdentityDlg::showEvent(QShowEvent *event)
{
    if (IdentityList->currentIndex() < 0 && IdentityList->count() > 0)
        IdentityList->setCurrentIndex(0);
    UpdateOKBtn();
    QDialog::showEvent(event);
    zv::ui::centreOnScreen(this);
}

void TLoginIdentityDlg::UpdateOKBtn() { OKBtn->setEnabled(IdentityList->currentIndex() >= 0); }

void TLoginIdentityDlg::NewBtnClick()
{
    // An unset callback or a cancelled wizard leaves the dialog open.
    if (!NewIdentity || !NewIdentity())
        return;
    NewIdentityCreated = true;
    accept();
}
