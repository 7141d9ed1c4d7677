#pragma once

#include "ui_create_backup_dialog.h"

#include <QDialog>

#include <optional>

class QFileDialog;

// Where a manual backup goes, whether it is compressed and whether it holds
// the attachments, with the sizes against the free space of the target. The
// caller fills FileName, and after OK reads FileName (its extension picks
// the format), Compression and Attachments.
class TCreateBackupDlg : public QDialog, public Ui::TCreateBackupDlg
{
public:
    // Measures the identity folder and its attachments once.
    explicit TCreateBackupDlg(const QString &identityFolder, QWidget *parent = nullptr);

    void UpdateSizes();
    // Any extension but ".bak" and ".zip" (in any case) becomes ".zip".
    void NormalizeExtension();

    qint64 DatabaseSize() const { return FDBSize; }
    qint64 AttachmentsSize() const { return FAttachSize; }
    qint64 TotalToWrite() const { return FTotal; }
    // Free bytes where FileName points; 0 when it names no usable place.
    qint64 FreeBytes() const { return FFree; }

    QFileDialog *BrowseDlg = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FileNameChange();
    void BrowseBtnClick();
    void OKBtnClick();

    qint64 FDBSize = 0;
    qint64 FAttachSize = 0;
    qint64 FTotal = 0;
    qint64 FFree = 0;
};

// The free bytes of the file system that would hold `fileName` (an absolute
// path; its nearest existing folder decides); nothing for an empty or
// relative name.
std::optional<qint64> FreeSpaceFor(const QString &fileName);
