/*
 * Lets the user pick a backup target while comparing the size to write with the free space there.
 * The constructor measures the identity folder once; after that each change of the file name or of
 * the attachments box runs UpdateSizes, which only adds up the stored sizes and asks the file
 * system again. Too little space is shown in bold red but does not block OK. Both browsing and OK
 * pass the name through NormalizeExtension.
 */
#include "datastore/ui/create_backup_dialog.h"

#include "datastore/backup_restore.h"
#include "datastore/ui/logging.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/window_placement.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStyle>

namespace {

// The normal colour is taken from the style's standard palette, because the label's own palette
// may still hold the red of an earlier warning.
void setWarning(QLabel *label, bool warning)
{
    QFont font = label->font();
    font.setBold(warning);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     warning ? QColor(Qt::red)
                             : label->style()->standardPalette().color(QPalette::WindowText));
    label->setPalette(palette);
}

} // namespace

std::optional<qint64> FreeSpaceFor(const QString &fileName)
{
    if (fileName.isEmpty() || QDir::isRelativePath(fileName))
        return std::nullopt;
    // Climbs until a folder exists: for /media/disk/new/a.bak with only /media/disk present, it
    // tries /media/disk/new and then settles on /media/disk.
    QFileInfo place(QFileInfo(fileName).absolutePath());
    while (!place.exists()) {
        const QString parent = place.absolutePath();
        // The root is its own parent; without this test a path with no existing folder would loop
        // forever.
        if (parent == place.absoluteFilePath())
            return std::nullopt;
        place = QFileInfo(parent);
    }
    const QStorageInfo storage(place.absoluteFilePath());
    if (!storage.isValid())
        return std::nullopt;
    return storage.bytesAvailable();
}

TCreateBackupDlg::TCreateBackupDlg(const QString &identityFolder, QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    {
        // The block ends the busy cursor as soon as both folders are measured.
        zv::ui::BusyCursor busy;
        const QString folder = WithTrailingSlash(identityFolder);
        FDBSize = GetFolderSize(folder, false);
        FAttachSize = GetFolderSize(folder + QStringLiteral("Attachments/"), false);
    }
    const QPixmap glyph = zv::ui::skinImage(QStringLiteral("Menu"), 20);
    if (!glyph.isNull())
        BrowseBtn->setIcon(glyph);

    BrowseDlg = new QFileDialog(this, QStringLiteral("Utwórz kopię zapasową"));
    BrowseDlg->setObjectName(QStringLiteral("BrowseDlg"));
    BrowseDlg->setAcceptMode(QFileDialog::AcceptSave);
    BrowseDlg->setFileMode(QFileDialog::AnyFile);
    BrowseDlg->setNameFilters(BackupNameFilters());
    BrowseDlg->selectNameFilter(AutoBackupNameFilter());
    BrowseDlg->setDefaultSuffix(QStringLiteral("bak"));
    BrowseDlg->setOption(QFileDialog::DontConfirmOverwrite, false);
    BrowseDlg->setOption(QFileDialog::ReadOnly, false);

    connect(FileName, &QLineEdit::textChanged, this, [this] { FileNameChange(); });
    connect(Attachments, &QCheckBox::toggled, this, [this] { UpdateSizes(); });
    connect(BrowseBtn, &QToolButton::clicked, this, [this] { BrowseBtnClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    UpdateSizes();
}

void TCreateBackupDlg::UpdateSizes()
{
    FTotal = FDBSize + (Attachments->isChecked() ? FAttachSize : 0);
    DBSize->setText(FormatByteSize(FDBSize));
    AttachSize->setText(FormatByteSize(FAttachSize));
    TotalSize->setText(FormatByteSize(FTotal));
    const std::optional<qint64> free = FreeSpaceFor(FileName->text());
    // An unknown target counts as zero free bytes, so the warning shows as soon as there is
    // anything to write.
    FFree = free.value_or(0);
    FreeSpace->setText(free ? FormatByteSize(*free) : QStringLiteral("0 MB"));
    const bool tooLittle = FFree < FTotal;
    setWarning(FreeSpace, tooLittle);
    setWarning(FreeSpaceLabel, tooLittle);
}

void TCreateBackupDlg::NormalizeExtension()
{
    const QString name = FileName->text();
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: /a.b/copy has slash 4 and dot 2 and becomes
    // /a.b/copy.zip. With neither present both are -1 and the suffix is added too. /x/db.tar
    // becomes /x/db.zip.
    if (dot <= slash) {
        FileName->setText(name + QStringLiteral(".zip"));
        return;
    }
    const QString extension = name.mid(dot).toLower();
    if (extension != QLatin1String(".bak") && extension != QLatin1String(".zip"))
        FileName->setText(name.left(dot) + QStringLiteral(".zip"));
}

void TCreateBackupDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    zv::ui::centreOnOwner(this);
}

void TCreateBackupDlg::FileNameChange()
{
    OKBtn->setEnabled(!FileName->text().isEmpty());
    UpdateSizes();
}

void TCreateBackupDlg::BrowseBtnClick()
{
    const QFileInfo current(FileName->text());
    const QString folder = current.absolutePath();
    // The folder is created first so that the file dialog can open in it; a failure is only logged
    // and browsing goes on.
    if (!FileName->text().isEmpty() && !QDir().mkpath(folder))
        qCWarning(zvLogDatastoreUi) << "the backup folder" << folder << "could not be created";
    BrowseDlg->setDirectory(folder);
    BrowseDlg->selectFile(current.fileName());
    if (BrowseDlg->exec() != QDialog::Accepted || BrowseDlg->selectedFiles().isEmpty())
        return;
    // Setting the text fires textChanged, which refreshes the OK button and the free space for the
    // new place.
    FileName->setText(BrowseDlg->selectedFiles().constFirst());
    NormalizeExtension();
}

void TCreateBackupDlg::OKBtnClick()
{
    NormalizeExtension();
    accept();
}
