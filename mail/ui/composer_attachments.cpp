// The composer's attachments: the list under the subject, files added by the
// dialog and by dropping, the own contact card, and the mail merge.
#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "foundation/shell_utils.h"
#include "mail/core/composer_files.h"
#include "mail/core/mail_merge.h"
#include "mail/ui/attachment_commands.h"
#include "mail/ui/logging.h"
#include "mail/ui/msg_edit_form.h"
#include "mail/ui/own_vcard.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/progress_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTableWidget>
#include <QUrl>

namespace {

QIcon fileIcon(const QString &path)
{
    const QIcon themed = QIcon::fromTheme(AssociatedIconName(path));
    if (!themed.isNull())
        return themed;
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(path));
}

// The Delete key in the list deletes the selected attachments.
class DeleteKeyFilter : public QObject
{
public:
    DeleteKeyFilter(QAction *action, QObject *parent) : QObject(parent), FAction(action) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
            FAction->trigger();
            return true;
        }
        return false;
    }

private:
    QAction *FAction;
};

} // namespace

void TMsgEditForm::buildAttachmentActions()
{
    auto make = [this](QAction *&action, const char *name, const QString &text) {
        action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    make(InsertAttachments, "InsertAttachments", QStringLiteral("Załącznik..."));
    InsertAttachments->setToolTip(QStringLiteral("Załącznik"));
    make(OpenAttachment, "OpenAttachment", QStringLiteral("Otwórz"));
    make(OpenAttachmentWith, "OpenAttachmentWith", QStringLiteral("Otwórz za pomocą..."));
    make(SaveAttachment, "SaveAttachment", QStringLiteral("Zapisz jako..."));
    make(SaveAllAttachments, "SaveAllAttachments", QStringLiteral("Zapisz wszystkie..."));
    make(DelAttachment, "DelAttachment", QStringLiteral("Usuń"));
    make(AttachmentProperties, "AttachmentProperties", QStringLiteral("Właściwości"));
    make(InsertVCardAction, "InsertVCard", QStringLiteral("Wizytówka"));
    make(MailingAction, "Mailing", QStringLiteral("Korespondencja seryjna"));

    connect(InsertAttachments, &QAction::triggered, this, [this] {
        const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Wstaw załącznik"),
                                                                QString(), QStringLiteral("*.*"));
        if (!files.isEmpty())
            InsertAttachmentFiles(files);
    });
    const auto selected = [this](bool all) {
        QList<TAttachmentItem> items;
        for (int i = 0; i < FAttachmentsList->count(); ++i)
            if (all || FAttachmentsList->item(i)->isSelected())
                items.append({0, FAttachmentsList->item(i)->text(),
                              FMessage->WorkFolder() + FAttachmentsList->item(i)->text()});
        return items;
    };
    connect(OpenAttachment, &QAction::triggered, this,
            [this, selected] { OpenAttachments(this, selected(false)); });
    connect(OpenAttachmentWith, &QAction::triggered, this,
            [this, selected] { OpenAttachments(this, selected(false), true); });
    connect(SaveAttachment, &QAction::triggered, this, [this, selected] {
        QString folder = rememberedSaveFolder();
        SaveAttachments(this, selected(false), folder);
        setRememberedSaveFolder(folder);
    });
    connect(SaveAllAttachments, &QAction::triggered, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Wybierz folder, do którego mają zostać zapisane załączniki."),
            rememberedSaveFolder());
        if (folder.isEmpty())
            return;
        setRememberedSaveFolder(folder + u'/');
        SaveAttachmentsTo(folder + u'/', true);
    });
    connect(DelAttachment, &QAction::triggered, this, &TMsgEditForm::DeleteSelectedAttachments);
    connect(AttachmentProperties, &QAction::triggered, this, [this, selected] {
        // No shell properties sheet here: the folder holding the file.
        for (const TAttachmentItem &item : selected(false))
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(item.Path).absolutePath()));
    });
    connect(InsertVCardAction, &QAction::triggered, this, &TMsgEditForm::InsertVCard);
    connect(MailingAction, &QAction::triggered, this, &TMsgEditForm::Mailing);
}

void TMsgEditForm::buildAttachmentList(QWidget *parent)
{
    FAttachmentsList = new QListWidget(parent);
    FAttachmentsList->setObjectName(QStringLiteral("AttachmentsList"));
    FAttachmentsList->setToolTip(QStringLiteral("Załączniki"));
    FAttachmentsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FAttachmentsList->setViewMode(QListView::ListMode);
    FAttachmentsList->setFlow(QListView::LeftToRight);
    FAttachmentsList->setWrapping(true);
    FAttachmentsList->setIconSize(QSize(16, 16));
    FAttachmentsList->setMaximumHeight(64);
    FAttachmentsList->hide();
    FAttachmentsList->installEventFilter(new DeleteKeyFilter(DelAttachment, FAttachmentsList));
    pmAttachments = new QMenu(this);
    pmAttachments->setObjectName(QStringLiteral("pmAttachments"));
    pmAttachments->addActions({OpenAttachment, OpenAttachmentWith, SaveAttachment, SaveAllAttachments});
    pmAttachments->addSeparator();
    pmAttachments->addAction(DelAttachment);
    pmAttachments->addSeparator();
    pmAttachments->addAction(AttachmentProperties);
    FAttachmentsList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FAttachmentsList, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        pmAttachments->exec(FAttachmentsList->viewport()->mapToGlobal(pos));
    });
    connect(FAttachmentsList, &QListWidget::itemDoubleClicked, OpenAttachment, &QAction::trigger);
    connect(FAttachmentsList, &QListWidget::itemSelectionChanged, this,
            &TMsgEditForm::updateAttachmentActions);
    updateAttachmentActions();
}

void TMsgEditForm::addAttachmentItem(const QString &fileName)
{
    auto *item = new QListWidgetItem(fileIcon(FMessage->WorkFolder() + fileName), fileName, FAttachmentsList);
    item->setToolTip(fileName);
    attachmentsChanged();
}

void TMsgEditForm::attachmentsChanged()
{
    FAttachmentsList->setVisible(FAttachmentsList->count() > 0);
    updateAttachmentActions();
}

void TMsgEditForm::updateAttachmentActions()
{
    const bool chosen = !FAttachmentsList->selectedItems().isEmpty();
    OpenAttachment->setEnabled(chosen);
    OpenAttachmentWith->setEnabled(chosen);
    SaveAttachment->setEnabled(chosen);
    DelAttachment->setEnabled(chosen);
    AttachmentProperties->setEnabled(chosen);
    SaveAllAttachments->setEnabled(FAttachmentsList->count() > 0);
    InsertVCardAction->setEnabled(FDocDM.Settings && !FDocDM.Settings->VCardName.isEmpty());
}

QString TMsgEditForm::rememberedSaveFolder() const
{
    if (FDocDM.Settings && !FDocDM.Settings->AttachmentFolder.isEmpty())
        return FDocDM.Settings->AttachmentFolder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u'/';
}

void TMsgEditForm::setRememberedSaveFolder(const QString &folder)
{
    if (FDocDM.Settings && !folder.isEmpty())
        FDocDM.Settings->AttachmentFolder = folder;
}

void TMsgEditForm::InsertAttachmentFiles(const QStringList &paths)
{
    QDir().mkpath(FMessage->WorkFolder());
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        const QString target = FMessage->WorkFolder() + name;
        // A failed copy is not reported: the list shows what was asked for.
        if (QFileInfo(path).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
            QFile::remove(target);
            QFile::copy(path, target);
        }
        AddAttachmentFile(name);
    }
    FModified = true;
}

void TMsgEditForm::AddDroppedFiles(const QStringList &paths)
{
    QDir().mkpath(FMessage->WorkFolder());
    for (const QString &path : paths) {
        if (!QFileInfo(path).isFile())
            continue;
        const QString name = UniqueDropName(FMessage->WorkFolder(), path);
        if (!QFile::copy(path, FMessage->WorkFolder() + name)) {
            zv::ui::userInterface().showMessage(QStringLiteral("Wystąpił błąd w trakcie kopiowania pliku."),
                                                QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Error);
            continue;
        }
        AddAttachmentFile(name);
        FModified = true;
    }
}

void TMsgEditForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void TMsgEditForm::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    AddDroppedFiles(paths);
}

void TMsgEditForm::DeleteSelectedAttachments()
{
    // From the last row down, so the rows and the items keep matching.
    for (int i = FAttachmentsList->count() - 1; i >= 0; --i) {
        if (!FAttachmentsList->item(i)->isSelected())
            continue;
        QFile::remove(FMessage->WorkFolder() + FAttachmentsList->item(i)->text());
        if (i < static_cast<int>(FAttachments.size()))
            FAttachments.erase(FAttachments.begin() + i);
        delete FAttachmentsList->takeItem(i);
        FModified = true;
    }
    attachmentsChanged();
}

void TMsgEditForm::SaveAttachmentsTo(const QString &folder, bool all)
{
    for (int i = 0; i < FAttachmentsList->count(); ++i)
        if (all || FAttachmentsList->item(i)->isSelected()) {
            const QString name = FAttachmentsList->item(i)->text();
            CopyOutFile(FMessage->WorkFolder() + name, folder + name);
        }
}

void TMsgEditForm::InsertVCard()
{
    ensureAddressBook();
    if (!FDocDM.Settings || FDocDM.Settings->VCardName.isEmpty())
        return;
    // Only persons with an e-mail entry are in the address panel.
    for (const TComposerAddress &a : FAddressBook) {
        if (a.Kind != u'A' || a.SearchName.compare(FDocDM.Settings->VCardName, Qt::CaseInsensitive) != 0)
            continue;
        if (!FEMailsOfAddress.contains(a.Id))
            return;
        const QString name = a.DisplayName + QStringLiteral(".vcf");
        QDir().mkpath(FMessage->WorkFolder());
        try {
            WriteOwnVCard(FDatabase, a.Id, FMessage->WorkFolder() + name);
            AddAttachmentFile(name);
        } catch (const std::exception &e) {
            qCWarning(zvLogMailUi) << "The own card was not attached:" << e.what();
        }
        return;
    }
}

bool TMsgEditForm::Mailing()
{
    if (!CheckBeforeSend())
        return false;
    if (SendLaterPromptDlg->GetShowNextTime() && !SendLaterPromptDlg->Execute())
        return false;
    if (!CheckRecipientAddresses())
        return false;
    TOutgoingMessage outgoing;
    if (!outgoingWithPictures(outgoing))
        return false;
    outgoing.Recipients.erase(
        std::remove_if(outgoing.Recipients.begin(), outgoing.Recipients.end(),
                       [](const TOutgoingRecipient &r) { return r.Name.isEmpty() && r.Address.isEmpty(); }),
        outgoing.Recipients.end());
    TZvTable messages(&FDatabase, QStringLiteral("mail_messages"));
    TZvTable parts(&FDatabase, QStringLiteral("message_parts"));
    TProgressDlg::ProgressOwnerWindow() = this;
    auto progress = std::make_unique<TProgressDlg>();
    auto *bar = progress->findChild<QProgressBar *>(QStringLiteral("ProgressBar"));
    if (bar) {
        bar->setRange(0, static_cast<int>(outgoing.Recipients.size()));
        bar->setValue(0);
    }
    progress->show();
    FRecipientsGrid->setEnabled(false);
    {
        auto restore = qScopeGuard([this, &progress] {
            progress.reset();
            FRecipientsGrid->setEnabled(true);
            FRelatedParts.clear();
            FMessage->Messages = FMessage->Attachments = FMessage->RelatedParts = nullptr;
        });
        try {
            const zv::ui::BusyCursor busy;
            messages.Open();
            parts.Open();
            FMessage->Messages = &messages;
            FMessage->Attachments = &parts;
            FMessage->RelatedParts = &parts;
            FMessage->EncryptPGP = EncryptPGP->isChecked();
            FMessage->SignPGP = SignPGP->isChecked();
            const int draft = FMessage->MsgType == mmtEdit ? FMessage->RecordId : 0;
            StoreMailMerge(FDatabase, *FMessage, std::move(outgoing), draft, [&progress](int) {
                progress->Step();
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        } catch (...) {
            // Nothing was stored and the draft is still there: the user may
            // correct the list and try again.
            showSaveError(std::current_exception());
            return false;
        }
    }
    if (ComposerHooks().MessageStored)
        ComposerHooks().MessageStored(FDocDM);
    FModified = false;
    close();
    return true;
}
