/*
 * Builds the window of the mail section and joins its parts: the folder tree, the list filter, the
 * preview pane and the layouts do the work, and the form carries signals and events between them.
 * A change of folder goes from the tree to the filter; a message the filter locates comes back
 * through LocateMessage to CurrentMessageChanged, which brings the preview, the find actions, the
 * marks and the status text up to date. The parts share the cursor of MailMessages and the mail
 * selection. They are built in a fixed order, because each takes pointers or references to what
 * was made before it.
 */
#include "mail/ui/mail_form.h"

#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/charset.h"
#include "foundation/key_list.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "mail/ui/logging.h"
#include "mail/ui/mail_folder_tree.h"
#include "mail/ui/mail_layouts.h"
#include "mail/ui/mail_list_filter.h"
#include "mail/ui/mail_preview_ops.h"
#include "mail/ui/mail_preview_pane.h"
#include "mail/ui/message_source_dialog.h"
#include "mail/ui/view_action.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/sql_statement.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/html/html_viewer.h"
#include "services/html/ie_viewer.h"
#include "services/mime/email_address.h"
#include "services/mime/html_helpers.h"
#include "services/mime/mail_strings.h"
#include "services/mime/msg_body.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSplitter>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <set>

using namespace zv::mail;

namespace {

// Set by the constructor and cleared by the destructor, but only if it still points at the form
// being destroyed, so a newer form is not lost when an older one goes.
TMailForm *gMailForm = nullptr;

// Prefix of the storage keys of this form. Names are appended with nothing in between, so any
// separator has to be at its end already.
const QString kMailFormPath = TMailForm::StoragePath();
const char *const kDraggedMessagesMime = TMailFolderTree::MessagesMimeType;

// Lower-case names: they are compared exactly, so callers of iconField lower the field name first.
// An entry here also needs a picture in cellIcon and in the header's titleIcons.
const char *const kIconFields[5] = {"icon_index", "flagged", "parked", "spam", "attachments"};

// A 16-pixel picture of the desktop's icon themes, or none.
QIcon mailIcon(const QString &name)
{
    // Empty icons are cached too, so a picture that is not installed costs one search of the disk
    // and not one per painted cell. The cost is that a theme installed while the program runs is
    // not noticed.
    static QHash<QString, QIcon> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    QIcon icon;
    for (const QString &dir :
         {QStringLiteral("/usr/share/icons/Tango/16x16/"), QStringLiteral("/usr/share/icons/Adwaita/16x16/")})
        for (const char *sub : {"status/", "actions/", "emblems/"}) {
            // The isNull test makes the first file found win: Tango before Adwaita, then status,
            // actions and emblems in that order, and the plain name before the symbolic one. The
            // loops run on after a hit but load nothing more.
            for (const QString &file :
                 {name + QStringLiteral(".png"), name + QStringLiteral("-symbolic.symbolic.png")})
                if (icon.isNull() && QFile::exists(dir + QLatin1String(sub) + file))
                    icon = QIcon(dir + QLatin1String(sub) + file);
        }
    cache.insert(name, icon);
    return icon;
}

// The picture of an icon column for a value (none for null).
QIcon cellIcon(const QString &field, const QVariant &value)
{
    // Null is sorted out before the conversions below, since toInt would turn it into 0 and show
    // it as unread mail.
    if (value.isNull())
        return {};
    if (field == QLatin1String("icon_index")) {
        static const char *const kinds[5] = {"mail-unread", "mail-read", "mail-replied", "mail-forward",
                                             "mail-replied"};
        // Three neighbouring values share a picture: 0 to 2 is unread, 3 to 5 read, 6 to 8
        // replied, 9 to 11 forwarded, and from 12 on replied again. For example 7 / 3 = 2 gives
        // "mail-replied"; 20 / 3 = 6 is clamped to 4, so an unexpected value cannot index past the
        // table.
        return mailIcon(QLatin1String(kinds[std::clamp(value.toInt() / 3, 0, 4)]));
    }
    // The remaining icon columns are yes/no flags, and a flag that is off leaves its cell empty.
    if (!value.toBool())
        return {};
    if (field == QLatin1String("flagged"))
        return mailIcon(QStringLiteral("emblem-important"));
    if (field == QLatin1String("parked"))
        return mailIcon(QStringLiteral("emblem-readonly"));
    if (field == QLatin1String("spam"))
        return mailIcon(QStringLiteral("mail-mark-junk"));
    if (field == QLatin1String("attachments"))
        return mailIcon(QStringLiteral("mail-attachment"));
    return {};
}

// Expects the name in lower case. It decides both who paints the cell's content
// (OwnerDrawsContent) and which branch drawCell takes, so the two cannot disagree.
bool iconField(const QString &field)
{
    for (const char *f : kIconFields)
        if (field == QLatin1String(f))
            return true;
    return false;
}

// Titles of the list, flat like the grid's own: pictures for the icon
// columns, and the sort column's title in bold.
class MessagesHeader : public QHeaderView
{
public:
    // boldField is kept as a pointer and read at each paint: when the filter changes its sort
    // title, a repaint of the header is enough. The string has to outlive the painting of the
    // header.
    MessagesHeader(TZarvoDBGrid *grid, const QString *boldField)
        : QHeaderView(Qt::Horizontal, grid), FGrid(grid), FBold(boldField)
    {
        // A QHeaderView made by hand starts with clicking and moving switched off. Sorting by a
        // title depends on sectionClicked, and the user's own column order on movable sections.
        setSectionsClickable(true);
        setSectionsMovable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override
    {
        // A column may have no field; the name is then empty, matches no picture and is not bold,
        // and the title is still drawn as text.
        TZvField *f = FGrid->Model().FieldOfColumn(logical);
        const QString name = f ? f->FieldName().toLower() : QString();
        painter->save();
        painter->fillRect(rect, palette().color(QPalette::Base));
        static const char *const titleIcons[5][2] = {{"icon_index", "mail-message-new"},
                                                     {"flagged", "emblem-important"},
                                                     {"parked", "emblem-readonly"},
                                                     {"spam", "mail-mark-junk"},
                                                     {"attachments", "mail-attachment"}};
        // Stays false when the picture is not installed, so that an icon column falls back to its
        // text title and is not left blank.
        bool drawn = false;
        for (const auto &t : titleIcons)
            if (name == QLatin1String(t[0])) {
                const QIcon icon = mailIcon(QLatin1String(t[1]));
                if (!icon.isNull()) {
                    icon.paint(painter,
                               QRect(rect.left() + 1, rect.top() + (rect.height() - 16) / 2, 16, 16));
                    drawn = true;
                }
            }
        if (!drawn) {
            QFont font = painter->font();
            // The name was lowered above, so the sort title behind FBold has to be in lower case
            // as well to match. The test for an empty name keeps columns without a field from
            // turning bold while no sort title is set.
            font.setBold(!name.isEmpty() && name == *FBold);
            painter->setFont(font);
            const QRect area = rect.adjusted(3, 2, -3, -1);
            painter->setPen(palette().color(QPalette::ButtonText));
            const QString title = model()->headerData(logical, Qt::Horizontal).toString();
            painter->drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                              QFontMetrics(font).elidedText(title, Qt::ElideRight, area.width()));
        }
        painter->setPen(palette().color(QPalette::Button));
        painter->drawPolyline(
            QPolygon({QPoint(rect.left() + 1, rect.bottom() - 1), QPoint(rect.right() - 1, rect.bottom() - 1),
                      QPoint(rect.right() - 1, rect.top())}));
        painter->setPen(palette().color(QPalette::Dark));
        painter->drawPolyline(
            QPolygon({QPoint(rect.left() - 1, rect.bottom()), QPoint(rect.right(), rect.bottom()),
                      QPoint(rect.right(), rect.top() - 1)}));
        painter->restore();
    }

private:
    TZarvoDBGrid *FGrid;
    // Not owned: it points at the string inside the list filter, see createMessageList.
    const QString *FBold;
};

} // namespace

// Null before the first form is made and after the current one is destroyed, so callers have to
// check.
TMailForm *TMailForm::Instance() { return gMailForm; }

// Actions come before the controls, because the tree, the filter and the preview are given
// pointers to them. The stored switches come after the controls, because checking an action can
// run a handler that touches the panels. The window is registered with the mail operations last.
// Layout and folder contents wait for the first show.
TMailForm::TMailForm(TDocDM &dm, QWidget *parent) : TZvSectionForm(parent), FDM(dm), FMail(DocMail(dm))
{
    zv::ui::SetHelpTopic(this, HelpContext);
    setObjectName(QStringLiteral("MailForm"));
    setWindowTitle(QStringLiteral("Poczta"));
    gMailForm = this;
    // The grid gets a raw pointer to this adapter of the mail selection, so the form keeps it
    // alive as a member.
    FKeySet = std::make_unique<zv::ui::KeySetOf<TKeyList>>(FMail.MailSelection());
    ReadTimer.setSingleShot(true);
    ReadTimer.setInterval(5000);
    ReturnReceiptTimer.setSingleShot(true);
    ReturnReceiptTimer.setInterval(100);
    // Starting a running timer starts it afresh, so while the user types in FindEdit the filtering
    // is put off until one second has passed without a change.
    FilterTimer.setSingleShot(true);
    FilterTimer.setInterval(1000);
    // The parts do not exist yet. The lambdas read the members when a timer fires, so no timer may
    // fire before createControls has made the preview and the filter.
    connect(&ReadTimer, &QTimer::timeout, this, [this] { FPreview->ReadTimerTimer(); });
    connect(&ReturnReceiptTimer, &QTimer::timeout, this, [this] { FPreview->ReturnReceiptTimerTimer(); });
    connect(&FilterTimer, &QTimer::timeout, this, [this] { FFilter->FilterTimerTimer(); });
    // Has to come before FilterMessages below, which reads the sort group and SortDesc.
    createActions();
    // The grid counts the list it is given: it starts on the start folder's
    // messages, which the first show lists anyway, not on the whole table.
    if (FDM.MailMessages.Active() && !FMail.MailView)
        FMail.FilterMessages(0, FMail.CurrentMailFolder ? FMail.CurrentMailFolder : kInbox, 0,
                             TMailListFilter::SortCode(*FSortGroup), SortDesc->isChecked(), QString());
    createControls();

    MessagesGrid->KeyField = QStringLiteral("mail_msg_id");
    MessagesGrid->KeyList = FKeySet.get();
    // Without settings or a storage the form works on the defaults from createActions and
    // setMessageColumns, and FormClose does not store the switches.
    if (TZvAppStorage *storage = dm.Settings ? dm.Settings->Storage : nullptr) {
        // Kept as a member because the grid holds only a pointer to it, and uses it again when
        // FormClose saves the layout.
        FLayoutStore = std::make_unique<zv::ui::LayoutStoreOf<TZvAppStorage>>(*storage);
        MessagesGrid->AppStorage = FLayoutStore.get();
        MessagesGrid->AppStoragePath = kMailFormPath + QStringLiteral("Messages\\");
        // Comes after setMessageColumns, so the stored columns replace the default ones, and after
        // the store and the path have been set, which it reads.
        MessagesGrid->LoadLayout();
        // setChecked sends toggled but not triggered: the folder panel, the message headers and
        // the known senders follow at once, while the sort actions and MsgPreview only change
        // their state. Without a stored value the default from createActions stays. FormClose
        // writes the same list, so an action added here has to be added there too.
        for (QAction *a : {ShowFoldersTree, MsgPreview, UnknownAddress, MsgHeader, UnreadMsgCount, SortByFrom,
                           SortByPriority, SortByReceivedDate, SortBySentDate, SortBySize, SortBySubject,
                           SortByRecipient, SortDesc})
            a->setChecked(storage->ReadBoolean(kMailFormPath + a->objectName(), a->isChecked()));
    }
    FPreview->writeBars();
    // This only ticks the action; as triggered is not sent, the layout itself is applied in the
    // first showEvent. Any value other than 1, 2 or 3, and missing settings too, ticks the normal
    // layout.
    switch (dm.Settings ? dm.Settings->MailLayout : 0) {
    case 1:
        CompactLayout->setChecked(true);
        break;
    case 2:
        WideLayout->setChecked(true);
        break;
    case 3:
        VerticalLayout->setChecked(true);
        break;
    default:
        NormalLayout->setChecked(true);
        break;
    }
    FMail.MailView = this;
    // The key is kept so that the destructor can take the handler out again: the lambda holds
    // this, and the data module's table does not belong to the form.
    FAfterScrollKey = FDM.MailMessages.AfterScroll.Add([this](TZvDataSet &) {
        if (!FCreating)
            UpdateMessageActions();
    });
    // From here on RefreshFolderNodes and the scroll handler do their work; before, they could
    // have met parts that were not built.
    FCreating = false;
}

// Cuts the ways in from outside first (timers, the scroll handler, the tree's signals), and only
// then lets the members go. Nothing is saved here: FormClose does that and has to be called
// earlier, while the form is whole.
TMailForm::~TMailForm()
{
    ReadTimer.stop();
    ReturnReceiptTimer.stop();
    FilterTimer.stop();
    FDM.MailMessages.AfterScroll.Remove(FAfterScrollKey);
    // The parts go before the child widgets: nothing the widgets send on
    // their way out may reach them.
    QObject::disconnect(FoldersTree, nullptr, this, nullptr);
    // Another form may have registered itself since, and its entry has to stay.
    if (FMail.MailView == this)
        FMail.MailView = nullptr;
    FPreview->clearPreviewFiles();
    if (gMailForm == this)
        gMailForm = nullptr;
}

// Looks by object name and only among the form's direct children, so the entries of the encoding
// menu, which belong to that menu, are not found. Gives null for an unknown name.
QAction *TMailForm::FormAction(const QString &name) const
{
    return findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
}

QAction *TMailForm::makeAction(const char *name, const QString &text, QActionGroup *group,
                               const QKeySequence &key)
{
    return zv::mail::ui::MakeViewAction(*this, name, text, group, key);
}

// The handlers use the filter, the preview, the layouts and the panels, which are made later.
// Therefore the initial setChecked calls stand before the connection to toggled, or on actions
// whose handlers listen to triggered. The order in which a group's actions are made counts as
// well: the toolbar names its buttons by it, and the layouts are stored by it.
void TMailForm::createActions()
{
    FDisplayGroup = new QActionGroup(this);
    // ExclusiveOptional allows the checked view to be clicked off, so code that asks the group for
    // its checked action may get null.
    FDisplayGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    DisplayAll = makeAction("DisplayAll", QStringLiteral("Wszystkie"), FDisplayGroup);
    DisplayToday = makeAction("DisplayToday", QStringLiteral("Dzisiaj"), FDisplayGroup);
    DisplayYesterday = makeAction("DisplayYesterday", QStringLiteral("Wczoraj"), FDisplayGroup);
    DisplayUnread = makeAction("DisplayUnread", QStringLiteral("Nowe"), FDisplayGroup);
    DisplayRead = makeAction("DisplayRead", QStringLiteral("Przeczytane"), FDisplayGroup);
    DisplayFlagged = makeAction("DisplayFlagged", QStringLiteral("Oflagowane"), FDisplayGroup);
    DisplayAttachments = makeAction("DisplayAttachments", QStringLiteral("Załączniki"), FDisplayGroup);
    DisplayFriends = makeAction("DisplayFriends", QStringLiteral("Znajomi"), FDisplayGroup);
    DisplayBySender = makeAction("DisplayBySender", QStringLiteral("Nadawca"), FDisplayGroup);
    DisplayBySubject = makeAction("DisplayBySubject", QStringLiteral("Temat"), FDisplayGroup);
    DisplayAll->setChecked(true);
    for (QAction *a : FDisplayGroup->actions())
        connect(a, &QAction::triggered, this, [this, a] { FFilter->DisplayExecute(a); });
    // Kept out of the display group, so it appears neither on the toolbar nor in the "Pokaż" menu,
    // both of which are filled from the group.
    DisplayCustom = makeAction("DisplayCustom", QStringLiteral("DisplayCustom"));
    connect(DisplayCustom, &QAction::triggered, this, [this] { FFilter->DisplayCustomExecute(); });

    FSortGroup = new QActionGroup(this);
    SortByPriority = makeAction("SortByPriority", QStringLiteral("Priorytet"), FSortGroup);
    SortBySentDate = makeAction("SortBySentDate", QStringLiteral("Data wysłania"), FSortGroup);
    SortByReceivedDate = makeAction("SortByReceivedDate", QStringLiteral("Data odbioru"), FSortGroup);
    SortByFrom = makeAction("SortByFrom", QStringLiteral("Od"), FSortGroup);
    SortByRecipient = makeAction("SortByRecipient", QStringLiteral("Do"), FSortGroup);
    SortBySubject = makeAction("SortBySubject", QStringLiteral("Temat"), FSortGroup);
    SortBySize = makeAction("SortBySize", QStringLiteral("Rozmiar"), FSortGroup);
    SortByReceivedDate->setChecked(true);
    for (QAction *a : FSortGroup->actions()) {
        // The group checks the action before triggered: keep the code from before.
        connect(a, &QAction::triggered, this, [this, a] { FFilter->SortExecute(a); });
    }
    SortDesc = makeAction("SortDesc", QStringLiteral("Porządek malejący"));
    SortDesc->setCheckable(true);
    SortDesc->setChecked(true);
    // Listens to triggered and not to toggled, so restoring the stored switch in the constructor
    // does not filter the list.
    connect(SortDesc, &QAction::triggered, this, [this] { FFilter->filter(QString()); });

    FLayoutGroup = new QActionGroup(this);
    NormalLayout = makeAction("NormalLayout", QStringLiteral("Normalny"), FLayoutGroup);
    CompactLayout = makeAction("CompactLayout", QStringLiteral("Kompaktowy"), FLayoutGroup);
    WideLayout = makeAction("WideLayout", QStringLiteral("Szeroki"), FLayoutGroup);
    VerticalLayout = makeAction("VerticalLayout", QStringLiteral("Pionowy"), FLayoutGroup);
    const QList<QAction *> layouts = FLayoutGroup->actions();
    // The position in the group is the stored code. VerticalLayout is made fourth, so i is 3,
    // MailLayout becomes 3, and the constructor's case 3 ticks VerticalLayout at the next start.
    // Changing the order of the actions would change the meaning of stored settings.
    for (int i = 0; i < layouts.size(); ++i) {
        QAction *a = layouts.at(i);
        connect(a, &QAction::triggered, this, [this, i] {
            // A layout is applied with the tree and the preview both switched on. trigger is used
            // because MsgPreview's handler listens to triggered; setChecked would tick the action
            // without bringing the panel back.
            if (!ShowFoldersTree->isChecked())
                ShowFoldersTree->trigger();
            if (!MsgPreview->isChecked())
                MsgPreview->trigger();
            // The layout being left is saved before applyLayout rearranges the panes. The group
            // has already ticked the new action at this point, so the old layout is taken from
            // FAppliedLayout; 0xFF there means that none is recorded, and GetLayout is asked
            // instead.
            FLayouts->SaveLayout(FLayouts->FAppliedLayout == 0xFF ? FLayouts->GetLayout()
                                                                  : FLayouts->FAppliedLayout);
            FLayoutGroup->actions().at(i)->setChecked(true);
            if (FDM.Settings)
                FDM.Settings->MailLayout = i;
            applyLayout(quint8(i), true);
        });
    }
    ShowFoldersTree = makeAction("ShowFoldersTree", QStringLiteral("Drzewo folderów"));
    ShowFoldersTree->setCheckable(true);
    ShowFoldersTree->setChecked(true);
    // Uses toggled, so the panel also follows when the stored switch is restored or code changes
    // the action.
    connect(ShowFoldersTree, &QAction::toggled, this, [this](bool on) { FoldersPanel->setVisible(on); });
    MsgPreview = makeAction("MsgPreview", QStringLiteral("Podgląd wiadomości"));
    MsgPreview->setCheckable(true);
    MsgPreview->setChecked(true);
    connect(MsgPreview, &QAction::triggered, this, [this](bool on) {
        if (on) {
            // While the preview is off the pane still remembers the id of the current message. The
            // cursor is put back on that message first and the id reset to 0 afterwards; the other
            // way round there would be nothing left to locate.
            if (FPreview->MessageId())
                FDM.MailMessages.Locate(QStringLiteral("mail_msg_id"), FPreview->MessageId());
            FPreview->SetMessageId(0);
            FLayouts->ShowPreviewPanel();
            FPreview->PreviewCurrentMessage();
        } else {
            FLayouts->HidePreviewPanel();
            // A waiting timer must not go off for a message that is no longer on view.
            ReadTimer.stop();
        }
        MsgHeader->setEnabled(on);
    });
    MsgHeader = makeAction("MsgHeader", QStringLiteral("Nagłówek RFC"));
    MsgHeader->setCheckable(true);
    connect(MsgHeader, &QAction::toggled, this,
            [this](bool on) { FPreview->Controls().Headers->setVisible(on); });
    UnknownAddress = makeAction("UnknownAddress", QStringLiteral("Wyróżniaj nieznanych nadawców"));
    UnknownAddress->setCheckable(true);
    // The set of known senders is loaded when the option is switched on, and drawCell works from
    // that copy. Restoring the stored switch goes this way too, so the set is there before the
    // first paint.
    connect(UnknownAddress, &QAction::toggled, this, [this](bool on) {
        if (on)
            loadKnownSenders();
        MessagesGrid->viewport()->update();
    });
    MsgColumns = makeAction("MsgColumns", QStringLiteral("Kolumny..."));
    connect(MsgColumns, &QAction::triggered, this, [this] { msgColumnsExecute(); });
    UnreadMsgCount = makeAction("UnreadMsgCount", QStringLiteral("Zliczaj nieprzeczytane"));
    UnreadMsgCount->setCheckable(true);
    UnreadMsgCount->setChecked(true);
    // On triggered only, so restoring the stored switch does not rebuild the tree.
    connect(UnreadMsgCount, &QAction::triggered, this, &TMailForm::RefreshFolderNodes);

    SelectAll = makeAction("SelectAll", QStringLiteral("Zaznacz wszystko"), nullptr,
                           QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(SelectAll, &QAction::triggered, this, [this] { FFilter->SelectAllExecute(); });
    UnselectAll = makeAction("UnselectAll", QStringLiteral("Odznacz wszystko"), nullptr,
                             QKeySequence(Qt::CTRL | Qt::Key_U));
    connect(UnselectAll, &QAction::triggered, this, [this] { FFilter->UnselectAllExecute(); });
    FindSender = makeAction("FindSender", QString());
    connect(FindSender, &QAction::triggered, this, [this] {
        // The text is copied before the view changes, because the filter holds this action and can
        // give it another text. Setting FindEdit afterwards sends textChanged, which starts
        // FilterTimer, so the search follows a second later as if the text had been typed.
        const QString text = FindSender->text();
        DisplayBySender->trigger();
        FindEdit->setText(text);
    });
    FindSubject = makeAction("FindSubject", QString());
    connect(FindSubject, &QAction::triggered, this, [this] {
        const QString text = FindSubject->text();
        DisplayBySubject->trigger();
        FindEdit->setText(text);
    });
    SpamSwitch = makeAction("SpamSwitch", QStringLiteral("Spam"));
    SpamSwitch->setProperty("toolImage", 13);
    connect(SpamSwitch, &QAction::triggered, this, [this] {
        // RunCommand is a hook set from outside; while it is empty the command does nothing.
        if (RunCommand)
            RunCommand(QStringLiteral("SpamSwitch"));
    });
    FolderInfo = makeAction("FolderInfo", QStringLiteral("Właściwości..."));
    connect(FolderInfo, &QAction::triggered, this, [this] { folderInfoExecute(); });
    ShowSource = makeAction("ShowSource", QStringLiteral("Źródło wiadomości..."));
    connect(ShowSource, &QAction::triggered, this, [this] { showSourceExecute(); });
    PrintMsg = makeAction("PrintMsg", QStringLiteral("Drukuj..."));
    connect(PrintMsg, &QAction::triggered, this, [this] { FPreview->PrintMessage(QString()); });

    ViewMenu = new QMenu(QStringLiteral("&Widok"), this);
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    QMenu *show = ViewMenu->addMenu(QStringLiteral("Pokaż"));
    for (QAction *a : FDisplayGroup->actions())
        if (a != DisplayAttachments)
            show->addAction(a);
    QMenu *sort = ViewMenu->addMenu(QStringLiteral("Sortuj wg."));
    sort->addActions(FSortGroup->actions());
    sort->addSeparator();
    sort->addAction(SortDesc);
    QMenu *layout = ViewMenu->addMenu(QStringLiteral("Układ okien"));
    layout->addActions(FLayoutGroup->actions());
    layout->addSeparator();
    layout->addActions({ShowFoldersTree, MsgPreview, MsgHeader});
    ViewMenu->addAction(UnknownAddress);
    ViewMenu->addAction(MsgColumns);
    ViewMenu->addAction(UnreadMsgCount);
    EncodingMenu = ViewMenu->addMenu(QStringLiteral("Kodowanie"));
    EncodingMenu->setObjectName(QStringLiteral("miEncoding"));
    for (const char *cs : {"utf-8", "ISO-8859-2", "windows-1250", "ISO-8859-1", "windows-1252", "KOI8-R"}) {
        QAction *a = EncodingMenu->addAction(QLatin1String(cs));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, a] { FPreview->EncodingItemClick(a->text()); });
    }
    // The ticks are worked out anew each time the menu opens, which also undoes the tick a click
    // leaves on a checkable action. Letter case is ignored, and a charset that is not in the list
    // leaves all entries unticked.
    connect(EncodingMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *a : EncodingMenu->actions())
            a->setChecked(a->text().compare(FPreview->DisplayCharset(), Qt::CaseInsensitive) == 0);
    });
}

// Hands out pointers to widgets and timers that stay the property of the form and its parts.
// FPreview is used without a test, so this may be called only after createPreview.
TMailForm::TControls TMailForm::Controls()
{
    const TMailPreviewControls preview = FPreview->Controls();
    return {AccountFilter,
            FindEdit,
            FilterWarnPanel,
            preview.UnsubscribeFrame,
            preview.ReadReceiptFrame,
            preview.BlockImagesFrame,
            preview.AttachmentsList,
            OuterSplitter,
            InnerSplitter,
            &ReadTimer,
            &FilterTimer};
}

// The order is binding: the filter takes the bar's FindEdit and AccountFilter and the tree by
// reference, the preview takes the filter, and the layouts take the panels of all of them.
void TMailForm::createControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(createFilterBar());
    createFolderTree();
    createMessageList();
    createPreview();
    createPanes(*outer);
}

void TMailForm::createViewToolBar()
{
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Matched by position with the display group, ten names for ten actions. A view added in
    // createActions needs its name here at the same place, or the later buttons get wrong names
    // and the last index runs past the array.
    const char *buttons[] = {"DisplayAllBtn",         "DisplayTodayBtn",   "DisplayYesterdayBtn",
                             "DisplayUnreadBtn",      "DisplayReadBtn",    "DisplayFlaggedBtn",
                             "DisplayAttachmentsBtn", "DisplayFriendsBtn", "DisplayBySenderBtn",
                             "DisplayBySubjectBtn"};
    const QList<QAction *> views = FDisplayGroup->actions();
    for (int i = 0; i < views.size(); ++i) {
        ToolBar->addAction(views.at(i));
        if (auto *b = qobject_cast<QToolButton *>(ToolBar->widgetForAction(views.at(i))))
            b->setObjectName(QLatin1String(buttons[i]));
    }
    // The sender's and the subject's views offer their search on a menu.
    const auto findMenu = [this](QAction *view, const char *name, QAction *find) {
        if (auto *b = qobject_cast<QToolButton *>(ToolBar->widgetForAction(view))) {
            auto *m = new QMenu(b);
            m->setObjectName(QLatin1String(name));
            m->addAction(find);
            b->setMenu(m);
            // A click on the button itself still switches the view; only the arrow beside it opens
            // the menu with the search.
            b->setPopupMode(QToolButton::MenuButtonPopup);
        }
    };
    findMenu(DisplayBySender, "pmSender", FindSender);
    findMenu(DisplayBySubject, "pmSubject", FindSubject);
}

QWidget *TMailForm::createFilterBar()
{
    createViewToolBar();
    auto *dock = new QWidget(this);
    dock->setObjectName(QStringLiteral("DockPanel"));
    auto *dl = new QHBoxLayout(dock);
    dl->setContentsMargins(0, 0, 4, 0);
    dl->setSpacing(4);
    dl->addWidget(ToolBar);
    FindEdit = new QLineEdit(dock);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setPlaceholderText(QStringLiteral("Nadawca lub temat"));
    // Disabled at the start, as the initial view is DisplayAll.
    FindEdit->setEnabled(false);
    FindEdit->setMinimumWidth(80);
    dl->addWidget(FindEdit, 1);
    connect(FindEdit, &QLineEdit::textEdited, this, [this] { FilterTimer.start(); });
    // setText from code sends textChanged but not textEdited, and the FindSender and FindSubject
    // actions depend on this connection. When the user types both signals come, which merely
    // starts the timer twice.
    connect(FindEdit, &QLineEdit::textChanged, this, [this] { FilterTimer.start(); });
    // Return filters at once, without waiting for the timer.
    connect(FindEdit, &QLineEdit::returnPressed, this, [this] { FFilter->FilterTimerTimer(); });
    auto *accountLabel = new QLabel(QStringLiteral("Konto"), dock);
    accountLabel->setObjectName(QStringLiteral("AccountBtn"));
    accountLabel->setContentsMargins(4, 0, 0, 0);
    dl->addWidget(accountLabel);
    AccountFilter = new QComboBox(dock);
    AccountFilter->setObjectName(QStringLiteral("AccountFilter"));
    AccountFilter->addItem(TMailListFilter::AllAccountsCaption());
    AccountFilter->setMinimumContentsLength(12);
    AccountFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    dl->addWidget(AccountFilter);
    // activated comes only from a choice by the user, so code may refill the list or set its index
    // without filtering the messages again.
    connect(AccountFilter, &QComboBox::activated, this, [this] { FFilter->AccountFilterChange(); });
    return dock;
}

void TMailForm::createFolderTree()
{
    FTree = std::make_unique<TMailFolderTree>(FDM, FMail, UnreadMsgCount);
    FTree->CreateControls();
    FoldersPanel = FTree->Panel();
    FoldersTree = FTree->Tree();
    // The filter is made later, in createMessageList; the lambda looks it up when the signal
    // arrives, so the tree must not report a folder before that.
    connect(FTree.get(), &TMailFolderTree::folderChanged, this,
            [this](int folder) { FFilter->FolderChanged(folder); });
    connect(FTree.get(), &TMailFolderTree::currentMessageChanged, this, &TMailForm::CurrentMessageChanged);
    connect(FTree.get(), &TMailFolderTree::folderInfoRequested, FolderInfo, &QAction::trigger);
}

QWidget *TMailForm::createFilterWarning(QWidget *parent)
{
    auto *warn = new QWidget(parent);
    warn->setObjectName(QStringLiteral("FilterWarnBar"));
    auto *wl = new QHBoxLayout(warn);
    wl->setContentsMargins(4, 2, 4, 2);
    FilterWarnPanel = new QLabel(TMailListFilter::FilterCaption(), warn);
    FilterWarnPanel->setObjectName(QStringLiteral("FilterWarnPanel"));
    QFont bold = FilterWarnPanel->font();
    bold.setBold(true);
    FilterWarnPanel->setFont(bold);
    FilterWarnClose = new QToolButton(warn);
    FilterWarnClose->setObjectName(QStringLiteral("AdvToolPanelClose"));
    FilterWarnClose->setText(QStringLiteral("×"));
    FilterWarnClose->setAutoRaise(true);
    connect(FilterWarnClose, &QToolButton::clicked, this, [this] { FFilter->CloseFilterWarning(); });
    wl->addWidget(FilterWarnPanel, 1);
    wl->addWidget(FilterWarnClose);
    warn->setStyleSheet(QStringLiteral("#FilterWarnBar{background:#fff4c0;}"));
    // The whole bar is hidden and not just the label, so showing the warning means showing the
    // parent of FilterWarnPanel; showing the label alone has no visible effect.
    warn->hide();
    return warn;
}

void TMailForm::createMessageList()
{
    // Message list with the filter warning above it.
    MessagesPanel = new QWidget;
    MessagesPanel->setObjectName(QStringLiteral("MessagesPanel"));
    auto *ml = new QVBoxLayout(MessagesPanel);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->setSpacing(0);
    ml->addWidget(createFilterWarning(MessagesPanel));
    MessagesGrid = new TZarvoDBGrid(MessagesPanel);
    MessagesGrid->setObjectName(QStringLiteral("MessagesGrid"));
    // Stands between the grid and its header: the filter is given the grid, and the header needs
    // the filter's sort title.
    createListFilter();
    // The header has to be in place before setMessageColumns sizes its sections and
    // connectMessageGrid connects to it, since replacing it later would drop both.
    MessagesGrid->setHorizontalHeader(new MessagesHeader(MessagesGrid, FFilter->SortTitleFieldPtr()));
    MessagesGrid->SetReadOnly(true);
    MessagesGrid->SetDataSource(FDM.DataSource(QStringLiteral("MailMessages")));
    setMessageColumns();
    // Both are watched because Qt delivers mouse events to the viewport but key presses to the
    // grid itself; eventFilter tells the two apart by the watched object.
    MessagesGrid->viewport()->installEventFilter(this);
    MessagesGrid->installEventFilter(this);
    connectMessageGrid();
    ml->addWidget(MessagesGrid, 1);
}

void TMailForm::createListFilter()
{
    FFilter = std::make_unique<TMailListFilter>(
        FDM, FMail, *FTree,
        TMailListFilterParts{FDisplayGroup, FSortGroup, DisplayAll, DisplayBySender, DisplayBySubject,
                             SortDesc, FindSender, FindSubject, AccountFilter, FindEdit, FilterWarnPanel,
                             MessagesGrid, &FilterTimer});
    // A located message goes through LocateMessage, which resets the marks and renews the preview.
    // A mere change of the marks needs only the action and the counts refreshed.
    connect(FFilter.get(), &TMailListFilter::messageLocated, this, &TMailForm::LocateMessage);
    connect(FFilter.get(), &TMailListFilter::selectionChanged, this, &TMailForm::UpdateMessageActions);
    connect(FFilter.get(), &TMailListFilter::folderCountsChanged, this,
            [this] { FTree->RebuildFolderTree(); });
}

// Sets the default columns; a stored layout loaded later by the constructor may replace them.
// Columns missing from the map below are hidden and not left out, so that AdjustAddressColumn and
// the columns dialog can bring them up.
void TMailForm::setMessageColumns()
{
    MessagesGrid->SetColumns({"icon_index", "flagged", "parked", "spam", "attachments", "from", "recipients",
                              "cc_list", "bcc_list", "subject", "sent_date", "received_date", "size",
                              "message_id", "content_type", "char_set", "account_name"});
    const QStringList fields = MessagesGrid->ColumnFields();
    const std::map<QString, int> shown = {{"icon_index", 18}, {"flagged", 18},     {"parked", 18},
                                          {"spam", 18},       {"attachments", 18}, {"from", 150},
                                          {"subject", 255},   {"sent_date", 80}};
    for (int c = 0; c < fields.size(); ++c) {
        const auto it = shown.find(fields.at(c));
        MessagesGrid->setColumnHidden(c, it == shown.end());
        if (it != shown.end())
            MessagesGrid->setColumnWidth(c, it->second);
    }
    // A date of an unread (bold) row and the column's title fit whole,
    // whatever the desktop's font.
    QFont boldFont = MessagesGrid->font();
    boldFont.setBold(true);
    const QFontMetrics boldMetrics(boldFont);
    // Used below as a column number without a test, so sent_date has to remain in the list given
    // to SetColumns.
    const int date = int(fields.indexOf(QStringLiteral("sent_date")));
    const int title =
        boldMetrics.horizontalAdvance(
            MessagesGrid->model()->headerData(date, Qt::Horizontal, Qt::DisplayRole).toString()) +
        24; // the sort arrow
    // The widest of three wins. If the bold date took 75 pixels and the bold title 60, the
    // candidates would be 80 from the map, 75 + 12 = 87 and 60 + 24 = 84, and the column would get
    // 87.
    MessagesGrid->setColumnWidth(
        date, std::max({MessagesGrid->columnWidth(date),
                        boldMetrics.horizontalAdvance(QStringLiteral("0000-00-00")) + 12, title}));
}

void TMailForm::connectMessageGrid()
{
    // Runs when the grid settles on a record. With the preview off only the id is remembered, 0
    // for an empty list; switching MsgPreview on uses it to find the message again.
    MessagesGrid->OnSelectRecord = [this](TZarvoDBGrid &) {
        if (MsgPreview->isChecked())
            FPreview->PreviewCurrentMessage();
        else
            FPreview->SetMessageId(
                FDM.MailMessages.IsEmpty()
                    ? 0
                    : FDM.MailMessages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt());
        FFilter->UpdateFindActions();
    };
    // Covers the three flags whose hints speak of a click; for other columns the hint is left as
    // it came in.
    MessagesGrid->OnHint = [](TZarvoDBGrid &, TZvField &field, int row, QString &hint) {
        const QString name = field.FieldName().toLower();
        if (name != QLatin1String("flagged") && name != QLatin1String("parked") &&
            name != QLatin1String("spam"))
            return;
        Q_UNUSED(row);
        if (field.AsBoolean())
            hint = QStringLiteral("Kliknij aby usunąć flagę");
        else if (name == QLatin1String("flagged"))
            hint = QStringLiteral("Kliknij aby oflagować wiadomość");
        else if (name == QLatin1String("parked"))
            hint = QStringLiteral("Kliknij aby zaparkować wiadomość");
        else
            hint = QStringLiteral("Kliknij aby zapamiętać wiadomość jako spam");
    };
    MessagesGrid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                            bool selected) { drawCell(p, r, f.FieldName(), row, selected); };
    // The picture columns are painted whole by drawCell: no text or box under them.
    MessagesGrid->OwnerDrawsContent = [](const TZvField &f) { return iconField(f.FieldName().toLower()); };
    // Needs the header that createMessageList installed: a connection to the grid's first header
    // would have been lost when it was replaced. Columns without a field ignore the click.
    connect(MessagesGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        if (TZvField *f = MessagesGrid->Model().FieldOfColumn(logical))
            FFilter->MessagesGridTitleClick(f->FieldName());
    });
}

void TMailForm::createPreview()
{
    // What leaves the window (links, the status text, receipts, the settings
    // dialog) the section connects to the pane itself.
    FPreview =
        std::make_unique<TMailPreviewPane>(FDM, FMail, *FFilter,
                                           TMailPreviewParts{this, ViewMenu, EncodingMenu, ShowSource,
                                                             MsgPreview, &ReadTimer, &ReturnReceiptTimer});
    FPreview->CreateControls();
    // The layouts are made after the preview, in createPanes, so the pane must not send this
    // signal while its controls are being created.
    connect(FPreview.get(), &TMailPreviewPane::attachmentsPanelWanted, this, [this](bool shown) {
        if (shown)
            FLayouts->ShowAttachmentsPanel();
        else
            FLayouts->HideAttachmentsPanel();
    });
    // A message turned read changes the unread counts of its folder and the folders above it, so
    // the nodes are built again.
    connect(FPreview.get(), &TMailPreviewPane::messageRead, this, [this] { FTree->RebuildFolderTree(); });
}

// Only the outer splitter goes into the window's layout; which panel sits where is left to
// FLayouts. It is made last because it takes pointers to the panels, the grid and the preview.
// ArrangeNormal gives a first arrangement, and the stored one follows in showEvent.
void TMailForm::createPanes(QVBoxLayout &outer)
{
    OuterSplitter = new QSplitter(this);
    OuterSplitter->setObjectName(QStringLiteral("Panel"));
    OuterSplitter->setHandleWidth(7);
    InnerSplitter = new QSplitter;
    InnerSplitter->setObjectName(QStringLiteral("MainPanel"));
    InnerSplitter->setHandleWidth(7);
    MainPanel = InnerSplitter;
    outer.addWidget(OuterSplitter, 1);
    FLayouts = std::make_unique<TMailLayouts>(
        FDM, TMailLayoutParts{this, kMailFormPath, OuterSplitter, InnerSplitter, FoldersPanel, MessagesPanel,
                              FoldersTree, MessagesGrid, FPreview.get(), CompactLayout, WideLayout,
                              VerticalLayout, ShowFoldersTree, MsgPreview, MsgHeader});
    FLayouts->ArrangeNormal();
}

// ---------------------------------------------------------------- layouts

void TMailForm::applyLayout(quint8 layout, bool recreate)
{
    // Moving the panes can disturb the tree's highlight. While the tree is detached that is not
    // taken for a choice of folder, which would filter the list again halfway through.
    FTree->SetAttached(false);
    // recreate is true when the user changes the layout: the old viewers go before the panes move,
    // and a new one is made afterwards. On the first show it is false.
    if (recreate)
        FPreview->DeleteViewers();
    FLayouts->ApplyLayout(layout);
    FPreview->createPreviewViewer();
    FTree->SetAttached(true);
    if (recreate) {
        // Resetting the id comes before CurrentMessageChanged, so the pane starts from no message
        // and the current one is shown again in the new viewer. On the first show this is skipped,
        // as foldersTreeChange follows there.
        FPreview->SetMessageId(0);
        CurrentMessageChanged();
    }
}

// ---------------------------------------------------------------- showing

void TMailForm::showEvent(QShowEvent *event)
{
    TZvSectionForm::showEvent(event);
    // Last: a change of section cleared the marks, so the message shown is
    // marked again, and the panels held another section's counts.
    const auto counts = qScopeGuard([this] {
        // The guard runs on both ways out: at the early return of a later show, and at the end of
        // the first one, when foldersTreeChange has already chosen the folder. Run earlier on a
        // first show, it would mark and count rows of the previous list.
        TZvTable &m = FDM.MailMessages;
        if (m.Active() && !m.IsEmpty() && FMail.MailSelection().Count() == 0)
            FMail.MailSelection().AddKey(m.FieldByName(QStringLiteral("mail_msg_id")).AsInteger());
        MessagesGrid->viewport()->update();
        UpdateMessageActions();
    });
    // The rest is done once. Later shows keep the layout, the folder and the filter as they were.
    if (FShown)
        return;
    FShown = true;
    // Built first: the default width of the folders' panel follows the names.
    if (FoldersTree->topLevelItemCount() == 0)
        FTree->RebuildFolderTree();
    // Has to come before foldersTreeChange: applyLayout detaches the tree for a while, and it
    // makes the viewer in which the message is to appear.
    applyLayout(FDM.Settings ? quint8(FDM.Settings->MailLayout) : 0, false);
    FFilter->MarkSortColumn();
    // The list may still hold the filter of an identity opened before, or
    // none at all: it starts with the folder the tree highlights.
    FTree->foldersTreeChange();
}

void TMailForm::hideEvent(QHideEvent *event)
{
    // A message must not count as being read while the window is hidden. The two other timers go
    // on.
    ReadTimer.stop();
    TZvSectionForm::hideEvent(event);
}

// Stores the layout, the switches and the grid's columns while the widgets still exist; the
// destructor does not save. The timers stop first, so that none of them changes the list in the
// meantime.
void TMailForm::FormClose()
{
    ReadTimer.stop();
    ReturnReceiptTimer.stop();
    FilterTimer.stop();
    FLayouts->SaveLayout(FLayouts->GetLayout());
    // The same actions as in the constructor, under the same keys: the path followed by the object
    // name.
    if (TZvAppStorage *storage = FDM.Settings ? FDM.Settings->Storage : nullptr)
        for (QAction *a : {ShowFoldersTree, MsgPreview, UnknownAddress, MsgHeader, UnreadMsgCount, SortByFrom,
                           SortByPriority, SortByReceivedDate, SortBySentDate, SortBySize, SortBySubject,
                           SortByRecipient, SortDesc})
            storage->WriteBoolean(kMailFormPath + a->objectName(), a->isChecked());
    MessagesGrid->SaveLayout();
}

// ---------------------------------------------------------------- folder tree

bool TMailForm::CountUnread() const { return UnreadMsgCount && UnreadMsgCount->isChecked(); }

int TMailForm::SubtreeUnreadCount(int folderId) { return FTree->SubtreeUnreadCount(folderId); }

void TMailForm::RefreshFolderNodes()
{
    // The mail operations may ask for a refresh while the constructor is still running, when there
    // may be no tree yet.
    if (!FCreating)
        FTree->RebuildFolderTree();
}

// ---------------------------------------------------------------- drag and keys

void TMailForm::startMessageDrag()
{
    auto *drag = new QDrag(MessagesGrid);
    auto *mime = new QMimeData;
    // The data holds just the number of marked messages. DropMessages takes only the target
    // folder, so the messages themselves come from the mail selection, which therefore has to stay
    // unchanged until the drop.
    mime->setData(QLatin1String(kDraggedMessagesMime), QByteArray::number(FMail.MailSelection().Count()));
    drag->setMimeData(mime);
    // exec returns when the drag is over and handles events in the meantime, including the drop on
    // the tree. Qt deletes the drag object afterwards, and the drag owns its mime data, so neither
    // is deleted here.
    drag->exec(Qt::MoveAction);
}

// Returning true keeps an event from the grid. The keys handled here are swallowed even when
// RunCommand is empty, so the grid's own reaction to them does not come through.
bool TMailForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == MessagesGrid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Combinations with Ctrl go on to the grid and the shortcuts. Other modifiers are not
        // looked at, so Shift+Delete works like Delete.
        if (!(key->modifiers() & Qt::ControlModifier)) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Right after a move the message shown may still be the one before.
                if (!FDM.MailMessages.IsEmpty())
                    MessagesGrid->SelectRecordNow();
                if (RunCommand)
                    RunCommand(QStringLiteral("OpenMsg"));
                return true;
            }
            if (key->key() == Qt::Key_Space) {
                // Space turns the mark of the current message on or off without moving the cursor
                // to another row; the view and the counts are then refreshed by hand, as nothing
                // else reports the change.
                FDM.ToggleSelectedKey(FDM.MailMessages, QStringLiteral("mail_msg_id"), FMail.MailSelection());
                MessagesGrid->viewport()->update();
                UpdateMessageActions();
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                if (RunCommand)
                    RunCommand(QStringLiteral("DeleteMsg"));
                return true;
            }
        }
    }
    if (watched == MessagesGrid->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *m = static_cast<QMouseEvent *>(event);
            if (m->button() == Qt::LeftButton && MessagesGrid->indexAt(m->position().toPoint()).isValid()) {
                // A press on a row arms a drag unless a double click is still waiting for its
                // release. Otherwise a small move of the hand while the message opens would start
                // dragging it.
                FDragArmed = !FInDoubleClick;
                FDragStart = m->position().toPoint();
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *m = static_cast<QMouseEvent *>(event);
            // Only sideways movement counts: from x = 100 a move to 103 is not enough, 104 starts
            // the drag. Moving straight up or down does not start one.
            if (FDragArmed && std::abs(m->position().toPoint().x() - FDragStart.x()) > 3) {
                // Disarmed before the drag starts, because exec handles events while it runs, and
                // the release that ends the drag may not arrive here to do it.
                FDragArmed = false;
                startMessageDrag();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            FDragArmed = false;
            FInDoubleClick = false;
            break;
        case QEvent::MouseButtonDblClick:
            FInDoubleClick = true;
            // The first click moved to the row; the message shown follows
            // only after the grid's delay, so it is brought up to date first.
            if (!FDM.MailMessages.IsEmpty()) {
                MessagesGrid->SelectRecordNow();
                if (RunCommand)
                    RunCommand(QStringLiteral("OpenMsg"));
            }
            break;
        default:
            break;
        }
    }
    return TZvSectionForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------- views, sorting, filters

void TMailForm::LocateMessage(qint64 id)
{
    // The marks are cleared first so that CurrentMessageChanged finds none and marks the located
    // message. With id 0 the cursor stays where it is and the message under it is marked.
    FMail.MailSelection().Clear();
    if (id)
        FDM.MailMessages.Locate(QStringLiteral("mail_msg_id"), id);
    CurrentMessageChanged();
}

// drawCell looks addresses up in lower case, so the entries have to be in lower case to be found.
void TMailForm::loadKnownSenders() { FKnownSenders = FMail.ContactNumbers(); }

// ---------------------------------------------------------------- current message

void TMailForm::CurrentMessageChanged()
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active())
        return;
    // Keeps at least one message marked while the list has rows, since the mail commands and
    // dragging work on the marks. Marks made by the user are left alone.
    if (FMail.MailSelection().Count() == 0 && !m.IsEmpty())
        FMail.MailSelection().AddKey(m.FieldByName(QStringLiteral("mail_msg_id")).AsInteger());
    if (MsgPreview->isChecked())
        FPreview->PreviewCurrentMessage();
    else
        FPreview->SetMessageId(m.IsEmpty() ? 0 : m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt());
    FFilter->UpdateFindActions();
    UpdateMessageActions();
    MessagesGrid->viewport()->update();
}

void TMailForm::UpdateMessageActions()
{
    TZvTable &m = FDM.MailMessages;
    // An inactive or empty list counts as not spam, so the switch then offers "Spam".
    const bool spam = m.Active() && !m.IsEmpty() && m.FieldByName(QStringLiteral("spam")).AsBoolean();
    SpamSwitch->setText(spam ? QStringLiteral("Pożądana") : QStringLiteral("Spam"));
    SpamSwitch->setToolTip(spam ? QStringLiteral("Oznacz wiadomość jako pożądaną")
                                : QStringLiteral("Oznacz wiadomość jako spam"));
    const int picture = spam ? 14 : 13; // tool bar pictures "pożądana", "spam"
    // This runs at each move of the cursor, so the picture is loaded only when it changes.
    // createActions sets the number 13 but no icon; without the isNull test the first call for a
    // wanted message would see 13 equal to 13 and leave the button without a picture.
    if (SpamSwitch->property("toolImage").toInt() != picture || SpamSwitch->icon().isNull()) {
        SpamSwitch->setProperty("toolImage", picture);
        SpamSwitch->setIcon(QIcon(zv::ui::skinImage(QStringLiteral("Toolbar"), picture)));
    }
    // The panels belong to the section in front; its rows change behind it too.
    if (FDM.Host && isVisible()) {
        FDM.Host->SetStatusText(2, QString::number(m.Active() ? m.ViewRowCount() : 0));
        FDM.Host->SetStatusText(3, QStringLiteral("Zaznaczonych: %1").arg(FMail.MailSelection().Count()));
    }
}

// Shows the recipients in outgoing folders and the sender elsewhere, by letting the wanted field
// take over the column of the other one. If the wanted field is visible already, nothing is
// touched, so an arrangement in which the user shows both survives.
void TMailForm::AdjustAddressColumn()
{
    const bool outgoing = TMailListFilter::IsOutgoingFolder(FTree->CurrentFolderId());
    const QString wanted = outgoing ? QStringLiteral("recipients") : QStringLiteral("from");
    const QString other = outgoing ? QStringLiteral("from") : QStringLiteral("recipients");
    auto &model = MessagesGrid->Model();
    QStringList fields;
    int otherColumn = -1;
    for (int c = 0; c < model.columnCount(); ++c) {
        TZvField *f = model.FieldOfColumn(c);
        fields << (f ? f->FieldName() : QString());
        if (f && f->FieldName() == wanted && !MessagesGrid->isColumnHidden(c))
            return;
        if (f && f->FieldName() == other && otherColumn < 0)
            otherColumn = c;
    }
    // Neither the wanted field is visible nor the other one present, so there is no column to take
    // over.
    if (otherColumn < 0)
        return;
    // With "from" in column 5 and "recipients" in column 6, going to an outgoing folder puts
    // "recipients" in 5 and "from" in 6. If the wanted field is not in the list, the column is
    // swapped with itself and the next line writes the wanted name over the other.
    std::swap(fields[otherColumn], fields[fields.indexOf(wanted) < 0 ? otherColumn : fields.indexOf(wanted)]);
    fields[otherColumn] = wanted;
    QHeaderView *h = MessagesGrid->horizontalHeader();
    // Recorded by column number before SetColumns resets the header. In the example column 5 stays
    // visible with its old width, now showing the recipients, while column 6 stays hidden with the
    // sender in it.
    std::vector<int> widths, visual;
    std::vector<bool> hidden;
    for (int c = 0; c < fields.size(); ++c) {
        widths.push_back(h->sectionSize(c));
        hidden.push_back(h->isSectionHidden(c));
        visual.push_back(h->visualIndex(c));
    }
    MessagesGrid->SetColumns(fields);
    for (int c = 0; c < fields.size(); ++c) {
        h->moveSection(h->visualIndex(c), visual[size_t(c)]);
        h->setSectionHidden(c, hidden[size_t(c)]);
        h->resizeSection(c, widths[size_t(c)]);
    }
    // The fields have changed places, so the sort mark has to be set again for the new columns.
    FFilter->MarkSortColumn();
}

// Called by the grid for each cell. Icon columns are painted whole here; in a text column only
// unread messages and unknown senders are painted over, and a plain return leaves what the grid
// has drawn.
void TMailForm::drawCell(QPainter &painter, const QRect &rect, const QString &fieldName, int row,
                         bool selected)
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active() || m.IsEmpty())
        return;
    // A failing field lookup costs one cell and a line in the debug log. Without the catch the
    // exception would leave through Qt's painting, which does not support that.
    try {
        const QString field = fieldName.toLower();
        const QColor background =
            MessagesGrid->palette().color(selected ? QPalette::Highlight : QPalette::Base);
        const int fieldIndex = m.FieldByName(fieldName).Index();
        if (iconField(field)) {
            painter.fillRect(rect, background);
            const QIcon icon = cellIcon(field, m.ValueAt(row, fieldIndex));
            if (!icon.isNull())
                icon.paint(&painter, QRect(rect.left() + 1, rect.top() + 1, 16, 16));
            return;
        }
        // A null in "read" converts to false, so such a message is shown as unread.
        const bool unread = !m.ValueAt(row, m.FieldByName(QStringLiteral("read")).Index()).toBool();
        bool grey = false;
        // Selected rows are not greyed, which keeps their text readable on the highlight. The
        // sender is parsed only while the option is on, as this happens for each cell painted.
        if (UnknownAddress->isChecked() && !selected) {
            TIdEMailAddressItem sender;
            sender.SetText(m.ValueAt(row, m.FieldByName(QStringLiteral("from")).Index()).toString());
            grey = !FKnownSenders.contains(sender.Address().toLower());
        }
        // A read message from a known sender needs no special look, so the grid's own text stays.
        if (!unread && !grey)
            return;
        const QRect area = rect.adjusted(2, 2, -6, -2);
        // Covers the text the grid has already drawn; without it the bold text would lie over the
        // normal one. The one-pixel inset spares the edges of the cell.
        painter.fillRect(rect.adjusted(1, 1, -1, -1), background);
        QFont font = MessagesGrid->font();
        font.setBold(unread);
        painter.setFont(font);
        painter.setPen(
            grey ? QColor(Qt::gray)
                 : MessagesGrid->palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QString text = m.DisplayTextAt(row, fieldIndex);
        const Qt::Alignment align =
            m.FieldByName(fieldName).DataType() == TZvFieldKind::Integer ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(area, int(align | Qt::AlignVCenter | Qt::TextSingleLine),
                         QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
    } catch (const zv::Error &e) {
        qCDebug(zvLogMailUi) << "drawing a cell of the message list failed:" << e.what();
    }
}

// ---------------------------------------------------------------- preview

// ---------------------------------------------------------------- dialogs

void TMailForm::msgColumnsExecute()
{
    TMsgColumnsDlg dlg(this);
    QHeaderView *h = MessagesGrid->horizontalHeader();
    auto &model = MessagesGrid->Model();
    // Goes by visual position, so the dialog lists the columns in the order the user sees, hidden
    // ones included.
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        TZvField *f = model.FieldOfColumn(c);
        dlg.AddColumn(model.headerData(c, Qt::Horizontal).toString(), f ? f->FieldName() : QString(),
                      !h->isSectionHidden(c));
    }
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Widths stay with the column positions.
    std::vector<int> widths;
    // Collected by visual position before SetColumns. If the first position is 18 pixels wide,
    // whichever column the user moves there gets 18.
    for (int v = 0; v < h->count(); ++v)
        widths.push_back(h->sectionSize(h->logicalIndex(v)));
    const QStringList fields = dlg.FieldNames();
    // The dialog's order becomes the logical order. The dialog may not give back more names than
    // were added, because widths has one entry for each old column.
    MessagesGrid->SetColumns(fields);
    for (int c = 0; c < fields.size(); ++c) {
        // Brings the visual order in line with the logical one. Going from left to right, column c
        // lands at place c and the columns placed before it are not moved again.
        h->moveSection(h->visualIndex(c), c);
        h->setSectionHidden(c, !dlg.Checked(c));
        h->resizeSection(c, widths[size_t(c)]);
    }
    FFilter->MarkSortColumn();
}

void TMailForm::folderInfoExecute()
{
    const int folder = FTree->CurrentFolderId();
    TZvTable &f = FDM.MailFolders;
    // Also puts the cursor of the folders table on this folder, and the row edited after the
    // dialog is the one under that cursor.
    if (!f.Locate(QStringLiteral("folder_id"), folder))
        return;
    TFolderInfoDlg dlg(this);
    const QString name = f.FieldByName(QStringLiteral("folder_name")).AsString();
    dlg.FolderName->setText(name);
    // Ids up to kTrash belong to the standard folders, whose names are fixed. The same limit is
    // tested again before writing.
    dlg.FolderName->setReadOnly(folder <= kTrash);
    dlg.AllMsgCount->setText(QString::number(FMail.FolderMessageCount(folder)));
    dlg.UnreadMsgCount->setText(QString::number(FMail.GetUnreadCount(folder)));
    dlg.FolderSize->setText(TDocMail::SizeText(FMail.FolderMessagesSize(folder)));
    // An unchanged name is not written, which spares the table an edit and the tree a rebuild.
    if (dlg.exec() == QDialog::Accepted && folder > kTrash && dlg.FolderName->text() != name) {
        f.Edit();
        f.FieldByName(QStringLiteral("folder_name")).SetAsString(dlg.FolderName->text());
        f.Post();
        // The new name can also change the folder's place among its siblings, so the tree is
        // rebuilt and not just the text of one node.
        FTree->RebuildFolderTree();
    }
}

void TMailForm::showSourceExecute()
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active() || m.IsEmpty())
        return;
    TMsgSourceDlg dlg(this);
    // Set as plain text, so HTML in the body appears as its markup. The empty line stands between
    // headers and body as in a mail message.
    dlg.Body->setPlainText(m.FieldByName(QStringLiteral("headers")).AsString() + QStringLiteral("\n\n") +
                           m.FieldByName(QStringLiteral("body")).AsString());
    dlg.exec();
}
