/*
 * Lets the user choose which messages to clean up, previews their size and then treats them. Each
 * change of the criteria restarts a one-second timer, and its timeout calls UpdateSizes, which
 * works from the same Criteria() that RunCleanup uses later. RunMailCleanupDialog ties the steps
 * together: the dialog, the clean-up after OK, then fresh counts and lists.
 * InstallMailCleanupDialog makes that reachable from the mail view.
 */
#include "mail/ui/mail_cleanup_dialog.h"

#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "mail/core/doc_mail.h"
#include "mail/ui/logging.h"
#include "mail/ui/mail_folder_dialog.h"
#include "mail/ui/mail_view_commands.h"
#include "platform/core/clock.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStyle>
#include <QTimer>

TMailCleanupDlg::TMailCleanupDlg(TDocDM &dm, QWidget *owner) : QDialog(owner), FDM(dm)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const QString program = dm.Settings ? dm.Settings->ProgramFolder() : QString();
    const QString icon = QDir(program).filePath(QStringLiteral("Images/information.ico"));
    // The program's own icon is used when its file exists, otherwise the standard information icon
    // of the style.
    if (!program.isEmpty() && QFileInfo::exists(icon))
        Image->setPixmap(QIcon(icon).pixmap(32, 32));
    else
        Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // Single shot: one calculation follows a burst of changes, and nothing repeats while the
    // dialog stands idle.
    Timer->setSingleShot(true);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, [this] { UpdateSizes(); });
    for (QCheckBox *box : {OlderThen, GreaterThen, SkipFlagged})
        connect(box, &QCheckBox::toggled, this, [this] { criteriaChanged(); });
    for (QSpinBox *spin : {Age, Size})
        connect(spin, &QSpinBox::valueChanged, this, [this] { criteriaChanged(); });
    connect(MailFolderBtn, &QToolButton::clicked, this, [this] { MailFolderBtnClick(); });
    connect(PomocBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(0); });
    // Sizes at creation cover folder 0; errors there leave "0 KB".
    try {
        UpdateSizes();
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "Mailbox sizes not shown:" << e.what();
    }
    // The sizes above were worked out before the dialog was shown. FormShow sets the real folder
    // without recalculating, so this run of the timer brings the sizes into line with it.
    Timer->start();
    adjustSize();
    setFixedSize(size().expandedTo(QSize(440, 0)));
}

TMailCleanupCriteria TMailCleanupDlg::Criteria() const
{
    // Age and Size are copied even when their boxes are cleared; the two flags beside them tell
    // whether they count.
    TMailCleanupCriteria c;
    c.FolderId = FFolderId;
    c.OlderThen = OlderThen->isChecked();
    c.Age = Age->value();
    c.GreaterThen = GreaterThen->isChecked();
    c.Size = Size->value();
    c.SkipFlagged = SkipFlagged->isChecked();
    return c;
}

TMailCleanupTreatment TMailCleanupDlg::Treatment() const
{
    if (DelMailMsg->isChecked())
        return TMailCleanupTreatment::Delete;
    if (DelAttachments->isChecked())
        return TMailCleanupTreatment::DeleteAttachments;
    // Moving to the trash is the answer whenever neither of the two deleting choices is checked.
    return TMailCleanupTreatment::MoveToTrash;
}

void TMailCleanupDlg::SetFolder(int folderId, const QString &name)
{
    // Sets the folder without touching the sizes; a caller that wants them current calls
    // UpdateSizes afterwards.
    FFolderId = folderId;
    MailFolder->setText(name);
}

// Starting a running timer begins its second again: changes at 0, 0.4 and 0.8 seconds give one
// calculation at about 1.8 seconds.
void TMailCleanupDlg::criteriaChanged() { Timer->start(); }

void TMailCleanupDlg::UpdateSizes()
{
    // A pending timeout is dropped, since the sizes are being worked out now.
    Timer->stop();
    const zv::ui::BusyCursor busy;
    TotalSize->setText(FormatByteSize(MailboxSize(FDM.DocDB)));
    DeleteSize->setText(FormatByteSize(CleanupSize(FDM.DocDB, Criteria(), zv::today())));
}

void TMailCleanupDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first showing takes the folder from the table; a later show event must not replace
    // the one the user has picked.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TMailCleanupDlg::FormShow()
{
    TZvTable &folders = FDM.MailFolders;
    if (folders.Active() && !folders.IsEmpty())
        SetFolder(folders.FieldByName(QStringLiteral("folder_id")).AsInteger(),
                  folders.FieldByName(QStringLiteral("folder_name")).AsString());
}

void TMailCleanupDlg::MailFolderBtnClick()
{
    int chosen = -1;
    QString name;
    if (ChooseFolder) {
        chosen = ChooseFolder(this, FFolderId);
    } else {
        TMailFolderDlg dlg(FDM, TMailFolderDlg::ChooseFolder, 0, this);
        dlg.SelectFolder(FFolderId);
        if (dlg.exec() == QDialog::Accepted)
            chosen = dlg.FolderId();
    }
    // Below zero means cancelled. Folder 0 is let through as a choice.
    if (chosen < 0)
        return;
    SetFolder(chosen, DocMail(FDM).FolderName(chosen));
    UpdateSizes();
}

int TMailCleanupDlg::RunCleanup()
{
    const zv::ui::BusyCursor busy;
    return RunMailCleanup(DocMail(FDM), Criteria(), Treatment(), zv::today());
}

bool RunMailCleanupDialog(TDocDM &dm, QWidget *owner)
{
    TMailCleanupDlg dlg(dm, owner);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The dialog is closed but still alive here, so the clean-up reads the criteria straight from
    // its controls.
    dlg.RunCleanup();
    TDocMail &mail = DocMail(dm);
    // The unread counts are renewed before the lists that may show them.
    mail.RecountUnread(0, 0);
    mail.RefreshMailLists();
    if (dm.MailFolders.Active())
        dm.MailFolders.Refresh();
    return true;
}

void InstallMailCleanupDialog()
{
    MailViewDialogs().MailCleanup = [](QWidget *owner) {
        // Without a document module the command does nothing.
        if (TDocDM *dm = DocDM())
            RunMailCleanupDialog(*dm, owner);
    };
}
