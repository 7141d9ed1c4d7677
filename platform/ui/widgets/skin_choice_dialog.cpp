/*
 * Lets the user pick a skin by name and shows its preview. ListSkins finds the skins on disk, but
 * the list holds just what SetSkins was given. The list, program folder and current skin have to
 * be set before the dialog is shown, because showEvent selects and previews from them. Applying
 * emits a signal and leaves the dialog open, while OK and Cancel end it.
 */
#include "platform/ui/widgets/skin_choice_dialog.h"

#include "platform/ui/user_interface.h"
#include "ui_skin_choice_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>

TSelectSkinDlg::TSelectSkinDlg(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TSelectSkinDlg>())
{
    ui->setupUi(this);
    connect(ui->SkinList, &QListWidget::currentRowChanged, this, &TSelectSkinDlg::ShowPreview);
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->ApplyBtn, &QPushButton::clicked, this, &TSelectSkinDlg::ApplyBtnClick);
}

TSelectSkinDlg::~TSelectSkinDlg() = default;

QStringList TSelectSkinDlg::ListSkins(const QString &programFolder)
{
    QStringList skins;
    const QDir folder(QDir(programFolder).filePath(QStringLiteral("Skins")));
    // Names come sorted; a folder without its description file is left out.
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (QFileInfo(folder.filePath(name + QStringLiteral("/Skin.ini"))).isFile())
            skins << name;
    return skins;
}

void TSelectSkinDlg::SetProgramFolder(const QString &folder) { FProgramFolder = folder; }

void TSelectSkinDlg::SetSkins(const QStringList &names)
{
    ui->SkinList->clear();
    ui->SkinList->addItems(names);
}

QString TSelectSkinDlg::SelectedSkin() const
{
    const QListWidgetItem *item = ui->SkinList->currentItem();
    // A list can have a current item that is not selected, so both are checked.
    return item && item->isSelected() ? item->text() : QString();
}

void TSelectSkinDlg::showEvent(QShowEvent *event)
{
    const QList<QListWidgetItem *> found = ui->SkinList->findItems(FCurrentSkin, Qt::MatchExactly);
    if (!FCurrentSkin.isEmpty() && !found.isEmpty()) {
        ui->SkinList->setCurrentItem(found.first());
    } else {
        ui->SkinList->setCurrentRow(-1);
        ui->SkinList->clearSelection();
    }
    // Called directly, because an unchanged current row sends no signal and the preview would stay
    // as it was.
    ShowPreview();
    QDialog::showEvent(event);
}

void TSelectSkinDlg::ShowPreview()
{
    const QString name = SelectedSkin();
    QPixmap picture;
    if (!name.isEmpty())
        picture.load(QDir(FProgramFolder).filePath(QStringLiteral("Skins/%1/preview.png").arg(name)));
    ui->Preview->setPixmap(picture);
    // With no selection or no readable preview file the picture is null and the label is hidden.
    ui->Preview->setVisible(!picture.isNull());
}

void TSelectSkinDlg::ApplyBtnClick()
{
    const QString name = SelectedSkin();
    if (name.isEmpty())
        return;
    // Lives until the function returns, so it covers the work of directly connected receivers.
    zv::ui::BusyCursor busy;
    emit applyRequested(name);
}
