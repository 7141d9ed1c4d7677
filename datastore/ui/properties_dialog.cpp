/*
 * Shows an identity's data and takes edits to it. SetIdentity has to run before the dialog is
 * shown: it fills the controls and keeps pointers to the descriptor and the list, which OKBtnClick
 * reads later. An edited name or folder stays in the controls for the caller, while the owner goes
 * straight into the descriptor.
 */
#include "datastore/ui/properties_dialog.h"

#include "datastore/identity_descriptor.h"
#include "datastore/ui/logging.h"
#include "foundation/file_utils.h"
#include "foundation/format_settings.h"
#include "foundation/identity_list.h"
#include "foundation/identity_name_check.h"
#include "foundation/program_ini.h"
#include "foundation/text_utils.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/window_placement.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTextStream>

namespace {

QString lastBackupText(const TZvDBDescr3 &descriptor)
{
    // The cast drops the fraction, so day values between -1 and 1 count as no backup and give an
    // empty text.
    if (qint64(descriptor.LastBackupDays()) == 0)
        return QString();
    try {
        return DateTimeToStr(descriptor.LastBackup());
    } catch (...) {
        // A date that cannot be converted must not keep the dialog from opening; it is logged and
        // the field stays empty.
        qCWarning(zvLogDatastoreUi) << "the last backup date of the descriptor cannot be shown:"
                                    << zv::currentExceptionText();
        return QString();
    }
}

} // namespace

// Without a readable table list the sum holds just the attachments. For example, listed files of
// 4000 and 1000 bytes and an attachment of 500 give 5500.
qint64 IdentityDatabaseSize(const QString &identityFolder, const QString &programFolder)
{
    const QString folder = WithTrailingSlash(identityFolder);
    qint64 size = 0;
    QFile list(WithTrailingSlash(programFolder) + QStringLiteral("Zarvo3.lst"));
    if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&list);
        while (!in.atEnd()) {
            const QString name = in.readLine().trimmed();
            if (name.isEmpty() || name.compare(QStringLiteral("zarvo_db.dat"), Qt::CaseInsensitive) == 0)
                continue;
            const QFileInfo file(folder + name);
            if (file.isFile())
                size += file.size();
        }
    } else {
        qCWarning(zvLogDatastoreUi) << "the table list" << list.fileName() << "cannot be read";
    }
    return size + GetFolderSize(folder + QStringLiteral("Attachments/"), false);
}

TPropertiesDlg::TPropertiesDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    const QPixmap glyph = zv::ui::skinImage(QStringLiteral("Menu"), 20);
    if (!glyph.isNull())
        BrowseBtn->setIcon(glyph);
    BrowseFolderDlg = new QFileDialog(this, QStringLiteral("Folder przechowywania danych"));
    BrowseFolderDlg->setObjectName(QStringLiteral("BrowseFolderDlg"));
    BrowseFolderDlg->setFileMode(QFileDialog::Directory);
    BrowseFolderDlg->setOption(QFileDialog::ShowDirsOnly);
    connect(BrowseBtn, &QToolButton::clicked, this, [this] { BrowseBtnClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
}

// The descriptor and the list are kept by pointer, not copied, so both must outlive the dialog's
// use.
void TPropertiesDlg::SetIdentity(const TZvIdentity &identity, TZvDBDescr3 &descriptor,
                                 const TZvIdentityList *identities)
{
    FDescriptor = &descriptor;
    FIdentities = identities;
    // The identity's own position lets the check on OK tell a rename from a collision. It is
    // looked up now, before the name in the control can be edited.
    FOwnIndex = identities ? identities->IndexOfName(identity.Name) : -1;
    Identity->setText(identity.Name);
    DBFolder->setText(identity.Folder);
    DBOwner->setText(descriptor.DBOwner);
    LastBackup->setText(lastBackupText(descriptor));
    {
        // The size is read from disk file by file, so the busy cursor covers just this block.
        zv::ui::BusyCursor busy;
        DBSize->setText(FormatByteSize(IdentityDatabaseSize(identity.Folder, GetProgramFolder())));
    }
    DBOwner->setEnabled(descriptor.OpenMode != omReadOnly);
}

void TPropertiesDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    zv::ui::centreOnOwner(this);
}

void TPropertiesDlg::BrowseBtnClick()
{
    BrowseFolderDlg->setDirectory(DBFolder->text());
    if (BrowseFolderDlg->exec() != QDialog::Accepted || BrowseFolderDlg->selectedFiles().isEmpty())
        return;
    // cleanPath drops a trailing slash, so it is put back afterwards to give folder names one
    // form.
    DBFolder->setText(WithTrailingSlash(QDir::cleanPath(BrowseFolderDlg->selectedFiles().constFirst())));
}

// The name is checked before the owner is written, so a refused name leaves the descriptor
// untouched and the dialog open with the name selected for retyping. Without a list no name is
// refused.
void TPropertiesDlg::OKBtnClick()
{
    if (FIdentities) {
        const QString problem = IdentityNameProblem(*FIdentities, Identity->text(), FOwnIndex);
        if (!problem.isEmpty()) {
            zv::ui::messageBox(problem, zv::ui::Icon::Warning);
            Identity->setFocus();
            Identity->selectAll();
            return;
        }
    }
    if (FDescriptor)
        FDescriptor->DBOwner = DBOwner->text();
    accept();
}
