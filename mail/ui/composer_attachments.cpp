/*
 * Keeps three things in step: the files in the message's work folder, the outgoing parts in FRows
 * and the items of the list widget. InsertFiles, AddDroppedFiles and InsertVCard first put a file
 * into the work folder and then call AddFile, which appends a part and an item at the same index;
 * DeleteSelected takes all three away again. An item's text is the bare file name, so open, save
 * and delete find the file by appending that text to the work folder. Changes of the list or its
 * selection end in updateActions, which decides what the menu offers.
 */
#include "mail/ui/composer_attachments.h"

#include "datastore/doc_dm.h"
#include "foundation/program_launch.h"
#include "foundation/settings.h"
#include "mail/core/composer_files.h"
#include "mail/ui/attachment_commands.h"
#include "mail/ui/composer_window.h"
#include "mail/ui/logging.h"
#include "platform/ui/user_interface.h"
#include "services/formats/address_vcard.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QStandardPaths>
#include <QUrl>

namespace {

QIcon fileIcon(const QString &path)
{
    // The icon theme is asked first and the platform's provider only when the theme has no such
    // icon. The provider is static so that one instance, made at the first need, serves later
    // calls.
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
        // The release of the key counts, not the press, so holding Delete down does not by itself
        // repeat the deletion through key presses. Returning true ends the event here, before the
        // list sees it.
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

TComposerAttachments::TComposerAttachments(TComposerWindow &form, TDocDM &docDM, QListWidget *list)
    : QObject(&form.Window()), FForm(form), FDocDM(docDM), FList(list)
{
    // The actions must exist before the list is set up: setUpList puts them into the menu, hands
    // DelAttachment to the key filter and calls updateActions, which dereferences them.
    buildActions();
    setUpList();
}

void TComposerAttachments::buildActions()
{
    // The action is stored through a reference to the member pointer. Its parent is the window,
    // which therefore deletes it, and the object name lets it be found among the window's
    // children.
    auto make = [this](QAction *&action, const char *name, const QString &text) {
        action = new QAction(text, &FForm.Window());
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

    connect(InsertAttachments, &QAction::triggered, this, [this] {
        const QStringList files = QFileDialog::getOpenFileNames(
            &FForm.Window(), QStringLiteral("Wstaw załącznik"), QString(), QStringLiteral("*.*"));
        // A cancelled dialog gives an empty list, and then the message is not marked as modified.
        if (!files.isEmpty())
            InsertFiles(files);
    });
    // The items are gathered when an action fires, not when it is connected, so they reflect the
    // selection of that moment. Paths are plain concatenations, which is why the work folder has
    // to end in a slash: "/w/" and "a.pdf" give "/w/a.pdf".
    const auto selected = [this](bool all) {
        QList<TAttachmentItem> items;
        for (int i = 0; i < FList->count(); ++i)
            if (all || FList->item(i)->isSelected())
                items.append({0, FList->item(i)->text(), FForm.WorkFolder() + FList->item(i)->text()});
        return items;
    };
    connect(OpenAttachment, &QAction::triggered, this,
            [this, selected] { OpenAttachments(&FForm.Window(), selected(false)); });
    connect(OpenAttachmentWith, &QAction::triggered, this,
            [this, selected] { OpenAttachments(&FForm.Window(), selected(false), true); });
    connect(SaveAttachment, &QAction::triggered, this, [this, selected] {
        QString folder = rememberedSaveFolder();
        SaveAttachments(&FForm.Window(), selected(false), folder);
        // Whatever SaveAttachments leaves in the variable becomes the next starting folder; an
        // empty value is ignored by the setter.
        setRememberedSaveFolder(folder);
    });
    connect(SaveAllAttachments, &QAction::triggered, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            &FForm.Window(), QStringLiteral("Wybierz folder, do którego mają zostać zapisane załączniki."),
            rememberedSaveFolder());
        if (folder.isEmpty())
            return;
        // The dialog returns the folder without a closing slash, while SaveTo appends the file
        // name directly: "/home/x" has to become "/home/x/" before "a.pdf" is added.
        setRememberedSaveFolder(folder + u'/');
        SaveTo(folder + u'/', true);
    });
    connect(DelAttachment, &QAction::triggered, this, &TComposerAttachments::DeleteSelected);
    connect(AttachmentProperties, &QAction::triggered, this, [selected] {
        // No shell properties sheet here: the folder holding the file.
        for (const TAttachmentItem &item : selected(false))
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(item.Path).absolutePath()));
    });
    connect(InsertVCardAction, &QAction::triggered, this, &TComposerAttachments::InsertVCard);
}

void TComposerAttachments::setUpList()
{
    FList->hide();
    // The filter is a child of the list and goes away with it.
    FList->installEventFilter(new DeleteKeyFilter(DelAttachment, FList));
    pmAttachments = new QMenu(&FForm.Window());
    pmAttachments->setObjectName(QStringLiteral("pmAttachments"));
    pmAttachments->addActions({OpenAttachment, OpenAttachmentWith, SaveAttachment, SaveAllAttachments});
    pmAttachments->addSeparator();
    pmAttachments->addAction(DelAttachment);
    pmAttachments->addSeparator();
    pmAttachments->addAction(AttachmentProperties);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in the coordinates of its viewport, so it is mapped
    // through the viewport and not through the list, whose frame would shift the menu.
    connect(FList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmAttachments->exec(FList->viewport()->mapToGlobal(pos)); });
    // The double click has already selected the row, so opening the selection opens that row.
    connect(FList, &QListWidget::itemDoubleClicked, OpenAttachment, &QAction::trigger);
    connect(FList, &QListWidget::itemSelectionChanged, this, &TComposerAttachments::updateActions);
    updateActions();
}

void TComposerAttachments::AddFile(const QString &fileName, const QString &contentType)
{
    // The second field, the id that ReplaceEmoticons fills for inline pictures, stays empty for an
    // ordinary attachment. The part goes in before the item, and both land at the end, which gives
    // them the same index.
    FRows.push_back({contentType, QString(), fileName});
    addItem(fileName);
}

void TComposerAttachments::addItem(const QString &fileName)
{
    // Passing FList as the parent appends the item and makes the list its owner.
    auto *item = new QListWidgetItem(fileIcon(FForm.WorkFolder() + fileName), fileName, FList);
    item->setToolTip(fileName);
    changed();
}

void TComposerAttachments::changed()
{
    FList->setVisible(FList->count() > 0);
    updateActions();
}

void TComposerAttachments::updateActions()
{
    const bool chosen = !FList->selectedItems().isEmpty();
    OpenAttachment->setEnabled(chosen);
    OpenAttachmentWith->setEnabled(chosen);
    SaveAttachment->setEnabled(chosen);
    DelAttachment->setEnabled(chosen);
    AttachmentProperties->setEnabled(chosen);
    SaveAllAttachments->setEnabled(FList->count() > 0);
    InsertVCardAction->setEnabled(FDocDM.Settings && !FDocDM.Settings->VCardName.isEmpty());
}

QString TComposerAttachments::rememberedSaveFolder() const
{
    // Both results are used as a prefix or a starting point, so the fallback gets a closing slash
    // too.
    if (FDocDM.Settings && !FDocDM.Settings->AttachmentFolder.isEmpty())
        return FDocDM.Settings->AttachmentFolder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u'/';
}

void TComposerAttachments::setRememberedSaveFolder(const QString &folder)
{
    // An empty folder leaves the remembered one as it was.
    if (FDocDM.Settings && !folder.isEmpty())
        FDocDM.Settings->AttachmentFolder = folder;
}

void TComposerAttachments::InsertFiles(const QStringList &paths)
{
    const QString work = FForm.WorkFolder();
    // The work folder may not exist before the first attachment; mkpath also succeeds when it is
    // already there.
    QDir().mkpath(work);
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        const QString target = work + name;
        // A failed copy is not reported: the list shows what was asked for.
        if (QFileInfo(path).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
            // QFile::copy does not overwrite, so a former file of that name has to go first. The
            // comparison above matters here: a file picked from the work folder itself would
            // otherwise be deleted before it could be copied.
            QFile::remove(target);
            QFile::copy(path, target);
        }
        AddFile(name);
    }
    FForm.SetModified(true);
}

void TComposerAttachments::AddDroppedFiles(const QStringList &paths)
{
    const QString work = FForm.WorkFolder();
    QDir().mkpath(work);
    for (const QString &path : paths) {
        // Dropped folders and paths that no longer exist are passed over without a message.
        if (!QFileInfo(path).isFile())
            continue;
        // The name is chosen to be free in the work folder, so unlike in InsertFiles nothing is
        // removed before the copy.
        const QString name = UniqueDropName(work, path);
        if (!QFile::copy(path, work + name)) {
            zv::ui::userInterface().showMessage(QStringLiteral("Wystąpił błąd w trakcie kopiowania pliku."),
                                                QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Error);
            // One failed copy does not stop the rest; the file gets no row and does not mark the
            // message as modified.
            continue;
        }
        AddFile(name);
        FForm.SetModified(true);
    }
}

void TComposerAttachments::DeleteSelected()
{
    // From the last row down, so the rows and the items keep matching.
    for (int i = FList->count() - 1; i >= 0; --i) {
        if (!FList->item(i)->isSelected())
            continue;
        // The name is read from the item, so the file is removed before the item. With rows 1 and
        // 3 selected, row 3 goes first and row 1 keeps its index.
        QFile::remove(FForm.WorkFolder() + FList->item(i)->text());
        if (i < static_cast<int>(FRows.size()))
            FRows.erase(FRows.begin() + i);
        // takeItem gives up the list's ownership, so the item has to be deleted here.
        delete FList->takeItem(i);
        FForm.SetModified(true);
    }
    // Hides the list when its last row is gone.
    changed();
}

void TComposerAttachments::SaveTo(const QString &folder, bool all)
{
    for (int i = 0; i < FList->count(); ++i)
        if (all || FList->item(i)->isSelected()) {
            const QString name = FList->item(i)->text();
            // The folder must end in a slash, since the name is simply appended.
            CopyOutFile(FForm.WorkFolder() + name, folder + name);
        }
}

void TComposerAttachments::InsertVCard()
{
    const std::vector<TComposerAddress> &book = FForm.AddressBook();
    // The action is disabled in this case, but the method is public and tests the setting itself.
    if (!FDocDM.Settings || FDocDM.Settings->VCardName.isEmpty())
        return;
    // Only persons with an e-mail entry are in the address panel.
    for (const TComposerAddress &a : book) {
        if (a.Kind != u'A' || a.SearchName.compare(FDocDM.Settings->VCardName, Qt::CaseInsensitive) != 0)
            continue;
        // The first person whose name matches, in whatever case, decides the outcome: without an
        // e-mail entry the search ends here and later namesakes are not tried.
        if (!FForm.HasEMailEntries(a.Id))
            return;
        const QString name = a.DisplayName + QStringLiteral(".vcf");
        const QString work = FForm.WorkFolder();
        QDir().mkpath(work);
        // Writing the card may throw. AddFile comes after it inside the block, so a card that
        // could not be written gets no row, and the failure goes to the log only.
        try {
            WriteAddressVCard(FForm.Database(), a.Id, work + name);
            AddFile(name);
        } catch (const std::exception &e) {
            qCWarning(zvLogMailUi) << "The own card was not attached:" << e.what();
        }
        return;
    }
}
