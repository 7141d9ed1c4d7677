/*
 * Carries out the commands for a message's attachments: opening, saving, deleting, dragging and
 * describing them. TAttachmentListCommands builds the actions and the context menu for a list
 * widget, turns its rows into TAttachmentItem values and passes them to the free functions here,
 * while sending and deleting go to callbacks set from outside. Choosing files and starting
 * programs go through the replaceable functions in AttachmentDialogs(). Names and files that came
 * with a message are handled as plain data: execute permission is taken away, and a question
 * precedes opening a risky type.
 */
#include "mail/ui/attachment_commands.h"

#include "datastore/doc_dm.h"
#include "foundation/format_settings.h"
#include "foundation/text_utils.h"
#include "mail/core/message_link_policy.h"
#include "mail/core/message_opening.h"
#include "mail/core/message_part_queries.h"
#include "mail/ui/logging.h"
#include "mail/ui/open_with_dialog.h"
#include "platform/os/process_launcher.h"
#include "platform/ui/user_interface.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QUrl>

namespace {

// Reading and writing for the owner, with no execute permission; CopyOutFile adds reading for
// everyone else.
constexpr QFileDevice::Permissions kDataOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void openWithDesktop(const QString &path)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        qCWarning(zvLogMailUi) << "the desktop could not open" << path;
}

} // namespace

TAttachmentDialogs &AttachmentDialogs()
{
    // The defaults are built at the first call. Callers get the object by reference, so assigning
    // a member replaces that dialog from then on.
    static TAttachmentDialogs d{
        [](QWidget *owner, const QString &proposed) {
            QFileDialog dlg(owner, QStringLiteral("Zapisz załącznik"), proposed, QStringLiteral("*.*"));
            dlg.setObjectName(QStringLiteral("SaveAttachmentDlg"));
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.selectFile(proposed);
            // A cancelled dialog gives an empty string, which SaveAttachments takes as "skip this
            // one".
            return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()
                       ? dlg.selectedFiles().first()
                       : QString();
        },
        [](QWidget *owner, const QString &start) {
            return QFileDialog::getExistingDirectory(
                owner, QStringLiteral("Wybierz folder, do którego mają zostać zapisane załączniki."), start);
        },
        openWithDesktop,
        [](const QString &path) { OpenFileWithChosenProgram(QApplication::activeWindow(), path, false); }};
    return d;
}

bool CopyOutFile(const QString &source, const QString &target)
{
    // Saving a file onto itself counts as done; without this test the remove below would delete
    // the source. Canonical paths see through links and "..", but they are empty for missing
    // files, so two missing files would look equal without the exists test.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath() &&
        QFileInfo::exists(target))
        return true;
    // QFile::copy does not overwrite, so an existing target has to go first.
    QFile::remove(target);
    if (!QFile::copy(source, target)) {
        qCWarning(zvLogMailUi) << "could not copy" << source << "to" << target;
        return false;
    }
    // The copy gets fixed permissions, 0644 in Unix terms, and does not keep those of the source.
    QFile::setPermissions(target, kDataOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return true;
}

void OpenAttachments(QWidget *owner, const QList<TAttachmentItem> &items, bool chooseProgram)
{
    Q_UNUSED(owner)
    for (const TAttachmentItem &item : items) {
        // A file that is no longer there is passed over without a message, and the remaining ones
        // are still opened.
        if (!QFileInfo::exists(item.Path))
            continue;
        // Our copy is data: drop any execute bit the part might have got.
        QFile::setPermissions(item.Path, QFile::permissions(item.Path) &
                                             ~(QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                               QFileDevice::ExeGroup | QFileDevice::ExeOther));
        // Any answer but Yes skips this attachment only. The question shows the caption, while the
        // risk is judged by the path that will really be opened.
        if (IsRiskyAttachment(item.Path) &&
            zv::ui::question(RiskyAttachmentQuestion(item.Caption), zv::ui::Button::Yes | zv::ui::Button::No,
                             zv::ui::Button::No, zv::ui::Icon::Warning) != zv::ui::Button::Yes)
            continue;
        // The main window's opener asks about attachments first, message
        // files too, and shows those in a viewer.
        if (chooseProgram) {
            if (AttachmentDialogs().OpenFileWith)
                AttachmentDialogs().OpenFileWith(item.Path);
        } else if (AttachmentDialogs().OpenFile) {
            AttachmentDialogs().OpenFile(item.Path);
        }
    }
}

void SaveAttachments(QWidget *owner, const QList<TAttachmentItem> &items, QString &lastFolder)
{
    for (const TAttachmentItem &item : items) {
        QString target = AttachmentDialogs().ChooseSaveFile(owner, QDir(lastFolder).filePath(item.Caption));
        // Cancelling skips one attachment, and the dialog for the next still appears.
        if (target.isEmpty())
            continue;
        // A name typed without an extension takes that of the caption: "report" for "offer.pdf" is
        // saved as "report.pdf", while "report.txt" stays as typed.
        if (QFileInfo(target).suffix().isEmpty() && !QFileInfo(item.Caption).suffix().isEmpty())
            target += u'.' + QFileInfo(item.Caption).suffix();
        // The folder is remembered only after a successful copy, and the next attachment in the
        // same run is already proposed there.
        if (CopyOutFile(item.Path, target))
            lastFolder = QFileInfo(target).absolutePath() + u'/';
    }
}

void SaveAllAttachments(QWidget *owner, const QList<TAttachmentItem> &items, QString &lastFolder)
{
    QString folder = AttachmentDialogs().ChooseFolder(owner, lastFolder);
    if (folder.isEmpty())
        return;
    // The target is formed by plain joining, so the folder must end with a slash.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    lastFolder = folder;
    for (const TAttachmentItem &item : items) {
        // The caption came from the message: only its bare name is used.
        const QString target = folder + QFileInfo(item.Caption).fileName();
        // This also catches two attachments with the same name in one run: the second finds the
        // file just written by the first and asks.
        if (QFileInfo::exists(target) &&
            zv::ui::question(QStringLiteral("%1 już istnieje. Czy chcesz go zamienić?").arg(target),
                             zv::ui::Button::Ok | zv::ui::Button::Cancel, zv::ui::Button::Cancel,
                             zv::ui::Icon::Warning) != zv::ui::Button::Ok)
            continue;
        CopyOutFile(item.Path, target);
    }
}

QList<qint64> DeleteAttachments(TDocDM &dm, qint64 messageId, const QList<TAttachmentItem> &items)
{
    QList<qint64> deleted;
    // An empty list returns before the question is put.
    if (items.isEmpty() || zv::ui::question(QStringLiteral("Czy chcesz trwale usunąć zaznaczone załączniki?"),
                                            zv::ui::Button::Yes | zv::ui::Button::No, zv::ui::Button::No,
                                            zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return deleted;
    for (const TAttachmentItem &item : items) {
        // Only items with a positive id have a stored part to delete.
        if (item.AttachmentId <= 0)
            continue;
        // The database goes first: if the part is not deleted there, its files stay, so no
        // remaining record loses its content.
        if (!DeleteAttachmentPart(dm.DocDB, item.AttachmentId, messageId))
            continue;
        // The stored content is named after the id, for example "42.dat"; the working copy the
        // list points to is removed next.
        QFile::remove(dm.AttachmentsFolder() + QString::number(item.AttachmentId) + QStringLiteral(".dat"));
        QFile::remove(item.Path);
        deleted << item.AttachmentId;
    }
    dm.DocDB.InvalidateDataSets();
    // Holds just the ids that were really deleted, so a caller can tell them from the ones that
    // stayed.
    return deleted;
}

QMimeData *AttachmentDragData(const QList<TAttachmentItem> &items)
{
    // The caller takes ownership; in eventFilter it passes on to the QDrag.
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const TAttachmentItem &item : items)
        urls << QUrl::fromLocalFile(item.Path);
    data->setUrls(urls);
    return data;
}

QString AttachmentPropertiesText(const QString &caption, const QString &path)
{
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // Stays as it is when no listed application has the id of the default handler.
    QString program = QStringLiteral("(brak)");
    const QString handler = zv::os::defaultHandler(type.name());
    for (const TDesktopApplication &app : ApplicationsForFile(path, DesktopDataFolders()))
        if (app.Id == handler)
            program = app.Name;
    // Some file systems keep no creation time; an invalid date is then shown as a dash.
    const auto when = [](const QDateTime &t) { return t.isValid() ? DateTimeToStr(t) : QStringLiteral("-"); };
    QStringList attributes;
    if (!info.isWritable())
        attributes << QStringLiteral("Tylko do odczytu");
    if (info.isHidden())
        attributes << QStringLiteral("Ukryty");
    return QStringList{
        QStringLiteral("Nazwa: ") + caption,
        QStringLiteral("Typ pliku: %1 (%2)").arg(type.comment(), type.name()),
        QStringLiteral("Otwierany za pomocą: ") + program,
        QStringLiteral("Lokalizacja: ") + QDir::toNativeSeparators(info.absolutePath()),
        QStringLiteral("Rozmiar: %1 (%2 bajtów)").arg(FormatByteSize(info.size())).arg(info.size()),
        QStringLiteral("Utworzony: ") + when(info.birthTime()),
        QStringLiteral("Zmodyfikowany: ") + when(info.lastModified()),
        QStringLiteral("Ostatni dostęp: ") + when(info.lastRead()),
        QStringLiteral("Atrybuty: ") +
            (attributes.isEmpty() ? QStringLiteral("-") : attributes.join(QStringLiteral(", ")))}
        .join(u'\n');
}

QString MessagePictureFile(const QString &source, const QString &workFolder,
                           const QStringList &cachedRemoteFiles)
{
    const QUrl url(source);
    QString path;
    // Only file and zvfile addresses give a path to check. An empty result means that no local
    // file may be shown for this source.
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (url.scheme() == QLatin1String("zvfile"))
        path = url.path();
    else if (url.scheme() == QLatin1String("cid"))
        return QString(); // resolved by the caller through its parts
    else
        return QString();
    // The real location is compared, with links and ".." resolved, so a path cannot merely look as
    // if it lay in the work folder. A missing file gives an empty path and is turned down.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    const QString root = QFileInfo(workFolder).canonicalFilePath();
    // The added slash keeps a neighbour out: with the root "/tmp/w", "/tmp/w/a.png" passes and
    // "/tmp/w2/a.png" does not. An empty root must be excluded, because the prefix would then be
    // "/" and match every absolute path.
    if (!root.isEmpty() && canonical.startsWith(root + u'/'))
        return canonical;
    // Outside the work folder a file is accepted only if it is exactly one of the listed cached
    // pictures.
    for (const QString &cached : cachedRemoteFiles)
        if (QFileInfo(cached).canonicalFilePath() == canonical)
            return canonical;
    return QString();
}

TAttachmentListCommands::TAttachmentListCommands(QListWidget &list, QWidget &owner)
    : QObject(&owner), FList(list), FViewport(list.viewport()), FOwner(owner)
{
    // Stores the new action in the given member and returns it for connecting. The action belongs
    // to the owner widget and is also added to it, so a shortcut would work there too.
    auto make = [&](QAction *&a, const char *name, const QString &text) {
        a = new QAction(text, &owner);
        a->setObjectName(QLatin1String(name));
        owner.addAction(a);
        return a;
    };
    connect(make(OpenAttachment, "OpenAttachment", QStringLiteral("Otwórz")), &QAction::triggered, this,
            [this] {
                // Called before the selection is read, so the paths are collected only after the
                // callback has done its work.
                if (BeforeOpen)
                    BeforeOpen();
                OpenAttachments(&FOwner, SelectedAttachments());
            });
    connect(make(OpenAttachmentWith, "OpenAttachmentWith", QStringLiteral("Otwórz za pomocą...")),
            &QAction::triggered, this, [this] {
                if (BeforeOpen)
                    BeforeOpen();
                OpenAttachments(&FOwner, SelectedAttachments(), true);
            });
    connect(make(SaveAttachment, "SaveAttachment", QStringLiteral("Zapisz jako...")), &QAction::triggered,
            this, [this] { SaveAttachments(&FOwner, SelectedAttachments(), lastFolder()); });
    // The leading :: picks the free function, because inside the class the same name is the
    // action.
    connect(make(SaveAllAttachments, "SaveAllAttachments", QStringLiteral("Zapisz wszystkie...")),
            &QAction::triggered, this,
            [this] { ::SaveAllAttachments(&FOwner, AllAttachments(), lastFolder()); });
    connect(make(SendAttachment, "SendAttachment", QStringLiteral("Wyślij...")), &QAction::triggered, this,
            [this] {
                QStringList files;
                for (const TAttachmentItem &i : SelectedAttachments())
                    files << i.Path;
                if (!files.isEmpty() && SendFiles)
                    SendFiles(files);
            });
    connect(make(DeleteAttachment, "DeleteAttachment", QStringLiteral("Usuń")), &QAction::triggered, this,
            [this] {
                // The items are copied before the callback runs, since it may change the list; the
                // actions are then updated for whatever rows are left.
                const QList<TAttachmentItem> selected = SelectedAttachments();
                if (DeleteItems && (!CanDelete || CanDelete()) && !selected.isEmpty())
                    DeleteItems(selected);
                UpdateActions();
            });
    connect(make(AttachmentProperties, "AttachmentProperties", QStringLiteral("Właściwości")),
            &QAction::triggered, this, [this] {
                if (BeforeOpen)
                    BeforeOpen();
                for (const TAttachmentItem &i : SelectedAttachments())
                    zv::ui::messageBox(AttachmentPropertiesText(i.Caption, i.Path));
            });

    FList.setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList.setContextMenuPolicy(Qt::CustomContextMenu);
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // miss them.
    FViewport->installEventFilter(this);
    pmAttachments = new QMenu(&owner);
    pmAttachments->setObjectName(QStringLiteral("pmAttachments"));
    // A null entry stands for a separator.
    for (QAction *a : {OpenAttachment, OpenAttachmentWith, SaveAttachment, SaveAllAttachments, SendAttachment,
                       (QAction *)nullptr, DeleteAttachment, (QAction *)nullptr, AttachmentProperties})
        a ? (void)pmAttachments->addAction(a) : (void)pmAttachments->addSeparator();
    pmAttachments->setDefaultAction(OpenAttachment);
    connect(&FList, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        // CanDelete may answer differently without any change of selection, so the actions are
        // brought up to date before the menu opens.
        UpdateActions();
        pmAttachments->popup(FList.viewport()->mapToGlobal(p));
    });
    connect(&FList, &QListWidget::itemDoubleClicked, this, [this] {
        // Until the button is released, mouse moves after a double click must not start a drag of
        // the file being opened.
        FInDoubleClick = true;
        OpenAttachment->trigger();
    });
    connect(&FList, &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

// Returned by reference, so the folder that the save functions write back is kept either by the
// host or in FOwnLastFolder.
QString &TAttachmentListCommands::lastFolder() { return LastFolder ? LastFolder() : FOwnLastFolder; }

QList<TAttachmentItem> TAttachmentListCommands::items(bool selectedOnly) const
{
    QList<TAttachmentItem> out;
    for (int i = 0; i < FList.count(); ++i) {
        const QListWidgetItem *it = FList.item(i);
        if (selectedOnly && !it->isSelected())
            continue;
        // The path comes from the FileOf callback by row number, or else from the item's data,
        // where Qt::UserRole holds the attachment id and the next role the path.
        const QString path = FileOf ? FileOf(i) : it->data(Qt::UserRole + 1).toString();
        // Rows without a file are left out, so a command may get fewer items than are selected.
        if (!path.isEmpty())
            out << TAttachmentItem{it->data(Qt::UserRole).toLongLong(), it->text(), path};
    }
    return out;
}

QList<TAttachmentItem> TAttachmentListCommands::AllAttachments() const { return items(false); }

QList<TAttachmentItem> TAttachmentListCommands::SelectedAttachments() const { return items(true); }

void TAttachmentListCommands::UpdateActions()
{
    const bool selected = !FList.selectedItems().isEmpty();
    for (QAction *a : {OpenAttachment, OpenAttachmentWith, SaveAttachment})
        a->setEnabled(selected);
    // Deleting needs a selection and a handler; an unset CanDelete counts as permission.
    DeleteAttachment->setEnabled(selected && DeleteItems && (!CanDelete || CanDelete()));
    SaveAllAttachments->setEnabled(FList.count() > 0);
}

bool TAttachmentListCommands::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != FViewport)
        return false;
    // A drag starts when the left button is held and the pointer has moved far enough from the
    // press, counted as horizontal plus vertical distance. With a start distance of 10, moving
    // from (5,5) to (12,9) gives 7 + 4 = 11 and starts it.
    if (event->type() == QEvent::MouseButtonPress) {
        FDragStart = static_cast<QMouseEvent *>(event)->pos();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        FInDoubleClick = false;
    } else if (event->type() == QEvent::MouseMove && !FInDoubleClick &&
               (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton) &&
               (static_cast<QMouseEvent *>(event)->pos() - FDragStart).manhattanLength() >=
                   QApplication::startDragDistance()) {
        const QList<TAttachmentItem> selected = SelectedAttachments();
        if (!selected.isEmpty()) {
            auto *drag = new QDrag(&FOwner);
            drag->setMimeData(AttachmentDragData(selected));
            // Only copying is offered, so the drop target is not invited to move the working file
            // away. The call returns when the drag is over.
            drag->exec(Qt::CopyAction);
            // The move is consumed so that the list does not also use it to change the selection.
            return true;
        }
    }
    // Everything else goes on to the list, which still handles clicks and selection itself.
    return false;
}
