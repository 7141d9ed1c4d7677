#include "mail/ui/mail_form.h"

#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/charset.h"
#include "foundation/key_list.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "mail/ui/logging.h"
#include "mail/ui/mail_preview_ops.h"
#include "mail/ui/message_source_dialog.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/sql_statement.h"
#include "platform/db/table.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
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
#include <QSplitter>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <set>

using namespace zv::mail;

namespace {

TMailForm *gMailForm = nullptr;

const QString kStoragePath = QStringLiteral("MailForm\\");
const char *const kFolderMime = TMailForm::FolderMimeType;
const char *const kMessagesMime = TMailForm::MessagesMimeType;
constexpr int kIdRole = Qt::UserRole;
constexpr int kSubtreeRole = Qt::UserRole + 1;
constexpr int kShownTextRole = Qt::UserRole + 2;

const char *const kSortFields[7] = {"priority",   "sent_date", "received_date", "from",
                                    "recipients", "subject",   "size"};
const char *const kIconFields[5] = {"icon_index", "flagged", "parked", "spam", "attachments"};

const QString kFilterCaption =
    QStringLiteral("Wyświetlane są tylko wiadomości spełniające kryterium filtrowania");
const QString kAllAccounts = QStringLiteral("Wszystkie konta");

bool outgoingFolder(int folder) { return folder == kDrafts || folder == kOutbox || folder == kSent; }

// Tree items sorted by the folder order.
class FolderItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        return TMailForm::FoldersTreeCompare(data(0, kIdRole).toInt(), text(0),
                                             other.data(0, kIdRole).toInt(), other.text(0)) < 0;
    }
};

// A bar page: the picture and the text whose %1, %2... are the link addresses.
QString barPage(const QString &pictureFile, QString text, const QStringList &links)
{
    const QString picture =
        QFile::exists(pictureFile) ? QUrl::fromLocalFile(pictureFile).toString() : QString();
    for (const QString &l : links)
        text = text.arg(QStringLiteral("\"%1\"").arg(l));
    return QStringLiteral(
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
               "\"http://www.w3.org/TR/REC-html40/strict.dtd\">"
               "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
               "<body style=\"margin:4px;background:#ffffff\"><font face=\"Tahoma\" size=\"3\">"
               "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
               "<td width=\"38\">%1</td><td align=\"left\"><p>%2</p></td>"
               "</tr></table></font></body></html>")
        .arg(picture.isEmpty() ? QString()
                               : QStringLiteral("<img src=\"%1\" style=\"margin:5px\">").arg(picture),
             text);
}

// A file name from a message made safe for the private folder: no folder
// parts, no control or path characters, never "." or "..".
QString cleanName(QString name)
{
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    QString out;
    for (QChar c : std::as_const(name))
        out += (c.unicode() < 32 || QStringLiteral(":*?\"<>|").contains(c)) ? QChar(u'_') : c;
    out = out.trimmed();
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    if (out.size() > 120)
        out = out.right(120);
    return out;
}

// Sizes for the leading panes; the last pane takes the rest of the splitter.
void setLeading(QSplitter *splitter, const QList<int> &leading)
{
    const int handles = (splitter->count() - 1) * splitter->handleWidth();
    int total =
        (splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height()) - handles;
    const QList<int> current = splitter->sizes();
    int sum = 0;
    for (int v : current)
        sum += v;
    if (sum > 0)
        total = sum;
    QList<int> sizes = leading;
    int used = 0;
    for (int v : leading)
        used += v;
    while (sizes.size() < splitter->count() - 1)
        sizes << current.value(sizes.size());
    sizes << std::max(50, total - used);
    splitter->setSizes(sizes);
}

// A 16-pixel picture of the desktop's icon themes, or none.
QIcon mailIcon(const QString &name)
{
    static QHash<QString, QIcon> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    QIcon icon;
    for (const QString &dir :
         {QStringLiteral("/usr/share/icons/Tango/16x16/"), QStringLiteral("/usr/share/icons/Adwaita/16x16/")})
        for (const char *sub : {"status/", "actions/", "emblems/"}) {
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
    if (value.isNull())
        return {};
    if (field == QLatin1String("icon_index")) {
        static const char *const kinds[5] = {"mail-unread", "mail-read", "mail-replied", "mail-forward",
                                             "mail-replied"};
        return mailIcon(QLatin1String(kinds[std::clamp(value.toInt() / 3, 0, 4)]));
    }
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
    MessagesHeader(TZarvoDBGrid *grid, const QString *boldField)
        : QHeaderView(Qt::Horizontal, grid), FGrid(grid), FBold(boldField)
    {
        setSectionsClickable(true);
        setSectionsMovable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override
    {
        TZvField *f = FGrid->Model().FieldOfColumn(logical);
        const QString name = f ? f->FieldName().toLower() : QString();
        painter->save();
        painter->fillRect(rect, palette().color(QPalette::Base));
        static const char *const titleIcons[5][2] = {{"icon_index", "mail-read"},
                                                     {"flagged", "emblem-important"},
                                                     {"parked", "emblem-readonly"},
                                                     {"spam", "mail-mark-junk"},
                                                     {"attachments", "mail-attachment"}};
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
    const QString *FBold;
};

} // namespace

TMailForm *TMailForm::Instance() { return gMailForm; }

TMailForm::TMailForm(TDocDM &dm, QWidget *parent)
    : TZvSectionForm(parent), FDM(dm), FMail(DocMail(dm)), FBody(std::make_unique<TMsgBody>())
{
    setObjectName(QStringLiteral("MailForm"));
    setWindowTitle(QStringLiteral("Poczta"));
    gMailForm = this;
    FKeySet = std::make_unique<zv::ui::KeySetOf<TKeyList>>(FMail.MailSelection());
    ReadTimer.setSingleShot(true);
    ReadTimer.setInterval(5000);
    ReturnReceiptTimer.setSingleShot(true);
    ReturnReceiptTimer.setInterval(100);
    FilterTimer.setSingleShot(true);
    FilterTimer.setInterval(1000);
    connect(&ReadTimer, &QTimer::timeout, this, &TMailForm::ReadTimerTimer);
    connect(&ReturnReceiptTimer, &QTimer::timeout, this, &TMailForm::ReturnReceiptTimerTimer);
    connect(&FilterTimer, &QTimer::timeout, this, &TMailForm::FilterTimerTimer);
    createActions();
    createControls();

    MessagesGrid->KeyField = QStringLiteral("mail_msg_id");
    MessagesGrid->KeyList = FKeySet.get();
    if (TZvAppStorage *storage = dm.Settings ? dm.Settings->Storage : nullptr) {
        FLayoutStore = std::make_unique<zv::ui::LayoutStoreOf<TZvAppStorage>>(*storage);
        MessagesGrid->AppStorage = FLayoutStore.get();
        MessagesGrid->AppStoragePath = kStoragePath + QStringLiteral("Messages\\");
        MessagesGrid->LoadLayout();
        for (QAction *a : {ShowFoldersTree, MsgPreview, UnknownAddress, MsgHeader, UnreadMsgCount, SortByFrom,
                           SortByPriority, SortByReceivedDate, SortBySentDate, SortBySize, SortBySubject,
                           SortByRecipient, SortDesc})
            a->setChecked(storage->ReadBoolean(kStoragePath + a->objectName(), a->isChecked()));
    }
    writeBars();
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
    FAfterScrollKey = FDM.MailMessages.AfterScroll.Add([this](TZvDataSet &) {
        if (!FCreating)
            UpdateMessageActions();
    });
    FCreating = false;
}

TMailForm::~TMailForm()
{
    ReadTimer.stop();
    ReturnReceiptTimer.stop();
    FilterTimer.stop();
    FDM.MailMessages.AfterScroll.Remove(FAfterScrollKey);
    if (FMail.MailView == this)
        FMail.MailView = nullptr;
    clearPreviewFiles();
    if (gMailForm == this)
        gMailForm = nullptr;
}

QAction *TMailForm::makeAction(const char *name, const QString &text, QActionGroup *group,
                               const QKeySequence &key)
{
    auto *a = new QAction(text, this);
    a->setObjectName(QLatin1String(name));
    if (group) {
        a->setCheckable(true);
        group->addAction(a);
    }
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    return a;
}

void TMailForm::createActions()
{
    FDisplayGroup = new QActionGroup(this);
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
        connect(a, &QAction::triggered, this, [this, a] { DisplayExecute(a); });
    DisplayCustom = makeAction("DisplayCustom", QStringLiteral("DisplayCustom"));
    connect(DisplayCustom, &QAction::triggered, this, &TMailForm::DisplayCustomExecute);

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
        connect(a, &QAction::triggered, this, [this, a] { SortExecute(a); });
    }
    SortDesc = makeAction("SortDesc", QStringLiteral("Porządek malejący"));
    SortDesc->setCheckable(true);
    SortDesc->setChecked(true);
    connect(SortDesc, &QAction::triggered, this, [this] { filter(QString()); });

    FLayoutGroup = new QActionGroup(this);
    NormalLayout = makeAction("NormalLayout", QStringLiteral("Normalny"), FLayoutGroup);
    CompactLayout = makeAction("CompactLayout", QStringLiteral("Kompaktowy"), FLayoutGroup);
    WideLayout = makeAction("WideLayout", QStringLiteral("Szeroki"), FLayoutGroup);
    VerticalLayout = makeAction("VerticalLayout", QStringLiteral("Pionowy"), FLayoutGroup);
    const QList<QAction *> layouts = FLayoutGroup->actions();
    for (int i = 0; i < layouts.size(); ++i) {
        QAction *a = layouts.at(i);
        connect(a, &QAction::triggered, this, [this, i] {
            if (!ShowFoldersTree->isChecked())
                ShowFoldersTree->trigger();
            if (!MsgPreview->isChecked())
                MsgPreview->trigger();
            SaveLayout(FAppliedLayout == 0xFF ? GetLayout() : FAppliedLayout);
            FLayoutGroup->actions().at(i)->setChecked(true);
            if (FDM.Settings)
                FDM.Settings->MailLayout = i;
            ApplyLayout(quint8(i), true);
        });
    }
    ShowFoldersTree = makeAction("ShowFoldersTree", QStringLiteral("Drzewo folderów"));
    ShowFoldersTree->setCheckable(true);
    ShowFoldersTree->setChecked(true);
    connect(ShowFoldersTree, &QAction::toggled, this, [this](bool on) { FoldersPanel->setVisible(on); });
    MsgPreview = makeAction("MsgPreview", QStringLiteral("Podgląd wiadomości"));
    MsgPreview->setCheckable(true);
    MsgPreview->setChecked(true);
    connect(MsgPreview, &QAction::triggered, this, [this](bool on) {
        if (on) {
            if (FMessageId)
                FDM.MailMessages.Locate(QStringLiteral("mail_msg_id"), FMessageId);
            FMessageId = 0;
            ShowPreviewPanel();
            PreviewCurrentMessage();
        } else {
            HidePreviewPanel();
            ReadTimer.stop();
        }
        MsgHeader->setEnabled(on);
    });
    MsgHeader = makeAction("MsgHeader", QStringLiteral("Nagłówek RFC"));
    MsgHeader->setCheckable(true);
    connect(MsgHeader, &QAction::toggled, this, [this](bool on) { Headers->setVisible(on); });
    UnknownAddress = makeAction("UnknownAddress", QStringLiteral("Wyróżniaj nieznanych nadawców"));
    UnknownAddress->setCheckable(true);
    connect(UnknownAddress, &QAction::toggled, this, [this](bool on) {
        if (on)
            LoadKnownSenders();
        MessagesGrid->viewport()->update();
    });
    MsgColumns = makeAction("MsgColumns", QStringLiteral("Kolumny..."));
    connect(MsgColumns, &QAction::triggered, this, &TMailForm::MsgColumnsExecute);
    UnreadMsgCount = makeAction("UnreadMsgCount", QStringLiteral("Zliczaj nieprzeczytane"));
    UnreadMsgCount->setCheckable(true);
    UnreadMsgCount->setChecked(true);
    connect(UnreadMsgCount, &QAction::triggered, this, &TMailForm::RefreshFolderNodes);

    SelectAll = makeAction("SelectAll", QStringLiteral("Zaznacz wszystko"), nullptr,
                           QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(SelectAll, &QAction::triggered, this, &TMailForm::SelectAllExecute);
    UnselectAll = makeAction("UnselectAll", QStringLiteral("Odznacz wszystko"), nullptr,
                             QKeySequence(Qt::CTRL | Qt::Key_U));
    connect(UnselectAll, &QAction::triggered, this, &TMailForm::UnselectAllExecute);
    FindSender = makeAction("FindSender", QString());
    connect(FindSender, &QAction::triggered, this, [this] {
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
        if (RunCommand)
            RunCommand(QStringLiteral("SpamSwitch"));
    });
    FolderInfo = makeAction("FolderInfo", QStringLiteral("Właściwości..."));
    connect(FolderInfo, &QAction::triggered, this, &TMailForm::FolderInfoExecute);
    ShowSource = makeAction("ShowSource", QStringLiteral("Źródło wiadomości..."));
    connect(ShowSource, &QAction::triggered, this, &TMailForm::ShowSourceExecute);
    PrintMsg = makeAction("PrintMsg", QStringLiteral("Drukuj..."));
    connect(PrintMsg, &QAction::triggered, this, [this] { PrintMessage(); });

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
        connect(a, &QAction::triggered, this, [this, a] { EncodingItemClick(a->text()); });
    }
    connect(EncodingMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *a : EncodingMenu->actions())
            a->setChecked(a->text().compare(FDisplayCharset, Qt::CaseInsensitive) == 0);
    });
}

void TMailForm::createControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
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
    if (auto *b = qobject_cast<QToolButton *>(ToolBar->widgetForAction(DisplayBySender))) {
        auto *m = new QMenu(b);
        m->setObjectName(QStringLiteral("pmSender"));
        m->addAction(FindSender);
        b->setMenu(m);
        b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    if (auto *b = qobject_cast<QToolButton *>(ToolBar->widgetForAction(DisplayBySubject))) {
        auto *m = new QMenu(b);
        m->setObjectName(QStringLiteral("pmSubject"));
        m->addAction(FindSubject);
        b->setMenu(m);
        b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    auto *dock = new QWidget(this);
    dock->setObjectName(QStringLiteral("DockPanel"));
    auto *dl = new QHBoxLayout(dock);
    dl->setContentsMargins(0, 0, 4, 0);
    dl->setSpacing(4);
    dl->addWidget(ToolBar);
    FindEdit = new QLineEdit(dock);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setPlaceholderText(QStringLiteral("Nadawca lub temat"));
    FindEdit->setEnabled(false);
    FindEdit->setMinimumWidth(80);
    dl->addWidget(FindEdit, 1);
    connect(FindEdit, &QLineEdit::textEdited, this, [this] { FilterTimer.start(); });
    connect(FindEdit, &QLineEdit::textChanged, this, [this] { FilterTimer.start(); });
    connect(FindEdit, &QLineEdit::returnPressed, this, &TMailForm::FilterTimerTimer);
    auto *accountLabel = new QLabel(QStringLiteral("Konto"), dock);
    accountLabel->setObjectName(QStringLiteral("AccountBtn"));
    accountLabel->setContentsMargins(4, 0, 0, 0);
    dl->addWidget(accountLabel);
    AccountFilter = new QComboBox(dock);
    AccountFilter->setObjectName(QStringLiteral("AccountFilter"));
    AccountFilter->addItem(kAllAccounts);
    AccountFilter->setMinimumContentsLength(12);
    AccountFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    dl->addWidget(AccountFilter);
    connect(AccountFilter, &QComboBox::activated, this, &TMailForm::AccountFilterChange);
    outer->addWidget(dock);

    // Folder tree.
    FoldersPanel = new QWidget;
    FoldersPanel->setObjectName(QStringLiteral("FoldersPanel"));
    auto *fl = new QVBoxLayout(FoldersPanel);
    fl->setContentsMargins(0, 0, 0, 0);
    FoldersTree = new QTreeWidget(FoldersPanel);
    FoldersTree->setObjectName(QStringLiteral("FoldersTree"));
    FoldersTree->setHeaderHidden(true);
    FoldersTree->setIndentation(23);
    // Names scroll rather than being cut short.
    FoldersTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    FoldersTree->setSortingEnabled(true);
    FoldersTree->sortByColumn(0, Qt::AscendingOrder);
    FoldersTree->viewport()->setAcceptDrops(true);
    FoldersTree->viewport()->installEventFilter(this);
    FoldersTree->installEventFilter(this);
    fl->addWidget(FoldersTree);
    connect(FoldersTree, &QTreeWidget::currentItemChanged, this, [this] { foldersTreeChange(); });
    FoldersTree->setEditTriggers(QAbstractItemView::SelectedClicked);
    connect(FoldersTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        // An in-place rename (only user folders are editable).
        const int folder = item->data(0, kIdRole).toInt();
        QString name = item->text(0).trimmed();
        if (name == item->data(0, kShownTextRole).toString())
            return;
        // The counts shown after the name are not part of it.
        name.remove(QRegularExpression(QStringLiteral("\\s*\\(\\d+(/\\d+)?\\)$")));
        name = name.left(100);
        TZvTable &f = FDM.MailFolders;
        if (folder < kFirstUserFolder || name.isEmpty() || !f.Locate(QStringLiteral("folder_id"), folder) ||
            f.FieldByName(QStringLiteral("folder_name")).AsString() == name) {
            QTimer::singleShot(0, this, &TMailForm::RebuildFolderTree);
            return;
        }
        f.Edit();
        f.FieldByName(QStringLiteral("folder_name")).SetAsString(name);
        f.Post();
        QTimer::singleShot(0, this, &TMailForm::RebuildFolderTree);
    });

    // Message list with the filter warning above it.
    MessagesPanel = new QWidget;
    MessagesPanel->setObjectName(QStringLiteral("MessagesPanel"));
    auto *ml = new QVBoxLayout(MessagesPanel);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->setSpacing(0);
    auto *warn = new QWidget(MessagesPanel);
    warn->setObjectName(QStringLiteral("FilterWarnBar"));
    auto *wl = new QHBoxLayout(warn);
    wl->setContentsMargins(4, 2, 4, 2);
    FilterWarnPanel = new QLabel(kFilterCaption, warn);
    FilterWarnPanel->setObjectName(QStringLiteral("FilterWarnPanel"));
    QFont bold = FilterWarnPanel->font();
    bold.setBold(true);
    FilterWarnPanel->setFont(bold);
    FilterWarnClose = new QToolButton(warn);
    FilterWarnClose->setObjectName(QStringLiteral("AdvToolPanelClose"));
    FilterWarnClose->setText(QStringLiteral("×"));
    FilterWarnClose->setAutoRaise(true);
    connect(FilterWarnClose, &QToolButton::clicked, this, &TMailForm::CloseFilterWarning);
    wl->addWidget(FilterWarnPanel, 1);
    wl->addWidget(FilterWarnClose);
    warn->setStyleSheet(QStringLiteral("#FilterWarnBar{background:#fff4c0;}"));
    warn->hide();
    ml->addWidget(warn);
    MessagesGrid = new TZarvoDBGrid(MessagesPanel);
    MessagesGrid->setObjectName(QStringLiteral("MessagesGrid"));
    MessagesGrid->setHorizontalHeader(new MessagesHeader(MessagesGrid, &FBoldTitle));
    MessagesGrid->SetReadOnly(true);
    MessagesGrid->SetDataSource(FDM.DataSource(QStringLiteral("MailMessages")));
    MessagesGrid->SetColumns({"icon_index", "flagged", "parked", "spam", "attachments", "from", "recipients",
                              "cc_list", "bcc_list", "subject", "sent_date", "received_date", "size",
                              "message_id", "content_type", "char_set", "account_name"});
    {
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
        const int date = int(fields.indexOf(QStringLiteral("sent_date")));
        const int title =
            boldMetrics.horizontalAdvance(
                MessagesGrid->model()->headerData(date, Qt::Horizontal, Qt::DisplayRole).toString()) +
            24; // the sort arrow
        MessagesGrid->setColumnWidth(
            date, std::max({MessagesGrid->columnWidth(date),
                            boldMetrics.horizontalAdvance(QStringLiteral("0000-00-00")) + 12, title}));
    }
    MessagesGrid->viewport()->installEventFilter(this);
    MessagesGrid->installEventFilter(this);
    MessagesGrid->OnSelectRecord = [this](TZarvoDBGrid &) {
        if (MsgPreview->isChecked())
            PreviewCurrentMessage();
        else
            FMessageId = FDM.MailMessages.IsEmpty()
                             ? 0
                             : FDM.MailMessages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
        UpdateFindActions();
    };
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
    connect(MessagesGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        if (TZvField *f = MessagesGrid->Model().FieldOfColumn(logical))
            MessagesGridTitleClick(f->FieldName());
    });
    ml->addWidget(MessagesGrid, 1);

    // Preview.
    PreviewPanel = new QWidget;
    PreviewPanel->setObjectName(QStringLiteral("PreviewPanel"));
    PreviewPanel->setMinimumSize(100, 100);
    auto *pl = new QVBoxLayout(PreviewPanel);
    pl->setContentsMargins(0, 0, 0, 0);
    AttachSplitter = new QSplitter(PreviewPanel);
    AttachSplitter->setObjectName(QStringLiteral("AttachSplitter"));
    AttachSplitter->setHandleWidth(7);
    pl->addWidget(AttachSplitter);
    BodyPanel = new QWidget;
    BodyPanel->setObjectName(QStringLiteral("BodyPanel"));
    BodyPanel->setMinimumSize(100, 100);
    auto *bl = new QVBoxLayout(BodyPanel);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);
    Headers = new QPlainTextEdit(BodyPanel);
    Headers->setObjectName(QStringLiteral("Headers"));
    Headers->setReadOnly(true);
    Headers->setLineWrapMode(QPlainTextEdit::NoWrap);
    Headers->setFixedHeight(85);
    Headers->hide();
    bl->addWidget(Headers);
    auto makeBar = [&](const char *name) {
        auto *bar = new TZvHTMLViewer(BodyPanel);
        bar->setObjectName(QLatin1String(name));
        bar->setFixedHeight(45);
        bar->setFrameShape(QFrame::NoFrame);
        bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        bar->setFocusPolicy(Qt::NoFocus);
        bar->OnHotSpotClick = [this](TZvHTMLViewer &, const QUrl &url, bool &cancel) {
            cancel = true;
            BarLinkClicked(url.toString());
        };
        bar->hide();
        bl->addWidget(bar);
        return bar;
    };
    UnsubscribeFrame = makeBar("UnsubscribeFrame");
    ReadReceiptFrame = makeBar("ReadReceiptFrame");
    BlockImagesFrame = makeBar("BlockImagesFrame");
    AttachSplitter->addWidget(BodyPanel);
    AttachmentsList = new QListWidget;
    AttachmentsList->setObjectName(QStringLiteral("AttachmentsList"));
    AttachmentsList->hide();
    AttachSplitter->addWidget(AttachmentsList);

    OuterSplitter = new QSplitter(this);
    OuterSplitter->setObjectName(QStringLiteral("Panel"));
    OuterSplitter->setHandleWidth(7);
    InnerSplitter = new QSplitter;
    InnerSplitter->setObjectName(QStringLiteral("MainPanel"));
    InnerSplitter->setHandleWidth(7);
    MainPanel = InnerSplitter;
    outer->addWidget(OuterSplitter, 1);
    ArrangeNormal();
}

// ---------------------------------------------------------------- layouts

quint8 TMailForm::GetLayout() const
{
    if (CompactLayout->isChecked())
        return 1;
    if (WideLayout->isChecked())
        return 2;
    if (VerticalLayout->isChecked())
        return 3;
    return 0;
}

QString TMailForm::storagePath(quint8 layout) const
{
    static const char *const names[4] = {"Normal", "Compact", "Wide", "Vertical"};
    return kStoragePath + QStringLiteral("Layout\\%1\\").arg(QLatin1String(names[layout]));
}

// The default widths show the folder names and the list's default columns
// whole; stored sizes replace them.
int TMailForm::foldersWidth() const
{
    const int frame = 2 * FoldersTree->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int names = 0;
    for (QTreeWidgetItemIterator it(FoldersTree); *it; ++it) {
        int depth = FoldersTree->rootIsDecorated() ? 1 : 0;
        for (const QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
            ++depth;
        const int icon = (*it)->icon(0).isNull() ? 0 : FoldersTree->iconSize().width() + 4;
        names = std::max(names, depth * FoldersTree->indentation() + icon +
                                    QFontMetrics((*it)->font(0)).horizontalAdvance((*it)->text(0)) + 8);
    }
    return std::max(208, names + frame);
}

int TMailForm::messagesWidth() const
{
    int width = 2 * MessagesGrid->frameWidth() + MessagesGrid->verticalHeader()->width() +
                style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int c = 0; c < MessagesGrid->model()->columnCount(); ++c)
        if (!MessagesGrid->isColumnHidden(c))
            width += MessagesGrid->columnWidth(c);
    return width;
}

void TMailForm::ArrangeNormal()
{
    OuterSplitter->setOrientation(Qt::Horizontal);
    InnerSplitter->setOrientation(Qt::Vertical);
    OuterSplitter->addWidget(FoldersPanel);
    OuterSplitter->addWidget(InnerSplitter);
    InnerSplitter->addWidget(MessagesPanel);
    InnerSplitter->addWidget(PreviewPanel);
    InnerSplitter->show();
    setLeading(OuterSplitter, {foldersWidth()});
    setLeading(InnerSplitter, {183});
}

void TMailForm::ArrangeCompact()
{
    OuterSplitter->setOrientation(Qt::Horizontal);
    InnerSplitter->setOrientation(Qt::Vertical);
    OuterSplitter->addWidget(InnerSplitter);
    OuterSplitter->addWidget(PreviewPanel);
    InnerSplitter->addWidget(FoldersPanel);
    InnerSplitter->addWidget(MessagesPanel);
    InnerSplitter->show();
    setLeading(OuterSplitter, {600});
    setLeading(InnerSplitter, {200});
}

void TMailForm::ArrangeWide()
{
    OuterSplitter->setOrientation(Qt::Vertical);
    InnerSplitter->setOrientation(Qt::Horizontal);
    OuterSplitter->addWidget(InnerSplitter);
    OuterSplitter->addWidget(PreviewPanel);
    InnerSplitter->addWidget(FoldersPanel);
    InnerSplitter->addWidget(MessagesPanel);
    InnerSplitter->show();
    setLeading(OuterSplitter, {185});
    setLeading(InnerSplitter, {foldersWidth()});
}

void TMailForm::ArrangeVertical()
{
    OuterSplitter->setOrientation(Qt::Horizontal);
    InnerSplitter->setOrientation(Qt::Horizontal);
    OuterSplitter->addWidget(FoldersPanel);
    OuterSplitter->addWidget(MessagesPanel);
    OuterSplitter->addWidget(PreviewPanel);
    InnerSplitter->setParent(nullptr);
    InnerSplitter->setParent(this);
    InnerSplitter->hide();
    setLeading(OuterSplitter, {foldersWidth(), std::max(600, messagesWidth())});
}

void TMailForm::RestoreLayoutSizes(quint8 layout)
{
    TZvAppStorage *storage = FDM.Settings ? FDM.Settings->Storage : nullptr;
    if (!storage || layout > 3)
        return;
    const QString path = storagePath(layout);
    QList<int> outer = OuterSplitter->sizes();
    QList<int> inner = InnerSplitter->sizes();
    auto read = [&](const char *key, int current) {
        return storage->ReadInteger(path + QLatin1String(key), current);
    };
    switch (layout) {
    case 0:
        outer[0] = read("LeftPanel_Width", outer[0]);
        inner[0] = read("TopPanel_Height", inner[0]);
        break;
    case 1:
        outer[0] = read("LeftPanel_Width", outer[0]);
        inner[0] = read("TopPanel_Height", inner[0]);
        break;
    case 2:
        inner[0] = read("LeftPanel_Width", inner[0]);
        outer[0] = read("TopPanel_Height", outer[0]);
        break;
    case 3:
        outer[0] = read("LeftPanel_Width", outer[0]);
        outer[1] = read("MidPanel_Width", outer[1]);
        break;
    }
    if (layout == 3) {
        setLeading(OuterSplitter, {outer[0], outer[1]});
    } else {
        setLeading(OuterSplitter, {outer[0]});
        setLeading(InnerSplitter, {inner[0]});
    }
}

void TMailForm::SaveLayout(quint8 layout)
{
    TZvAppStorage *storage = FDM.Settings ? FDM.Settings->Storage : nullptr;
    if (!storage || layout > 3 || layout != FAppliedLayout)
        return;
    const QString path = storagePath(layout);
    const QList<int> outer = OuterSplitter->sizes();
    const QList<int> inner = InnerSplitter->sizes();
    auto write = [&](const char *key, int value) {
        if (value > 0)
            storage->WriteInteger(path + QLatin1String(key), value);
    };
    switch (layout) {
    case 0:
    case 1:
        write("LeftPanel_Width", outer.value(0));
        write("TopPanel_Height", inner.value(0));
        break;
    case 2:
        write("LeftPanel_Width", inner.value(0));
        write("TopPanel_Height", outer.value(0));
        break;
    case 3:
        write("LeftPanel_Width", outer.value(0));
        write("MidPanel_Width", outer.value(1));
        break;
    }
}

void TMailForm::ApplyLayout(quint8 layout, bool recreate)
{
    FTreeAttached = false;
    if (recreate) {
        delete FHTMLViewer;
        delete FIEViewer;
    }
    switch (layout) {
    case 0:
        ArrangeNormal();
        break;
    case 1:
        ArrangeCompact();
        break;
    case 2:
        ArrangeWide();
        break;
    case 3:
        ArrangeVertical();
        break;
    default:
        break;
    }
    if (layout <= 3)
        FAppliedLayout = layout;
    AttachSplitter->setOrientation(layout == 1 || layout == 3 ? Qt::Vertical : Qt::Horizontal);
    RestoreLayoutSizes(layout);
    FoldersPanel->setVisible(ShowFoldersTree->isChecked());
    if (MsgPreview->isChecked())
        ShowPreviewPanel();
    else
        HidePreviewPanel();
    Headers->setVisible(MsgHeader->isChecked());
    MsgHeader->setEnabled(MsgPreview->isChecked());
    createPreviewViewer();
    FTreeAttached = true;
    if (recreate) {
        FMessageId = 0;
        CurrentMessageChanged();
    }
}

void TMailForm::ShowPreviewPanel() { PreviewPanel->show(); }
void TMailForm::HidePreviewPanel() { PreviewPanel->hide(); }

void TMailForm::ShowAttachmentsPanel()
{
    AttachmentsList->show();
    const bool below = AttachSplitter->orientation() == Qt::Vertical;
    const int total = below ? AttachSplitter->height() : AttachSplitter->width();
    const int size = below ? 80 : 100;
    AttachSplitter->setSizes({std::max(100, total - size - 7), size});
}

void TMailForm::HideAttachmentsPanel() { AttachmentsList->hide(); }

// ---------------------------------------------------------------- showing

void TMailForm::showEvent(QShowEvent *event)
{
    TZvSectionForm::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    // Built first: the default width of the folders' panel follows the names.
    if (FoldersTree->topLevelItemCount() == 0)
        RebuildFolderTree();
    ApplyLayout(FDM.Settings ? quint8(FDM.Settings->MailLayout) : 0, false);
    MarkSortColumn();
    // The list may still hold the filter of an identity opened before, or
    // none at all: it starts with the folder the tree highlights.
    foldersTreeChange();
}

void TMailForm::hideEvent(QHideEvent *event)
{
    ReadTimer.stop();
    TZvSectionForm::hideEvent(event);
}

void TMailForm::FormClose()
{
    ReadTimer.stop();
    ReturnReceiptTimer.stop();
    FilterTimer.stop();
    SaveLayout(GetLayout());
    if (TZvAppStorage *storage = FDM.Settings ? FDM.Settings->Storage : nullptr)
        for (QAction *a : {ShowFoldersTree, MsgPreview, UnknownAddress, MsgHeader, UnreadMsgCount, SortByFrom,
                           SortByPriority, SortByReceivedDate, SortBySentDate, SortBySize, SortBySubject,
                           SortByRecipient, SortDesc})
            storage->WriteBoolean(kStoragePath + a->objectName(), a->isChecked());
    MessagesGrid->SaveLayout();
}

// ---------------------------------------------------------------- folder tree

int TMailForm::FoldersTreeCompare(int idA, const QString &textA, int idB, const QString &textB)
{
    if (textA.startsWith(QLatin1String("Spam")))
        return idB <= 7 ? 1 : -1;
    if (textB.startsWith(QLatin1String("Spam")))
        return idA <= 7 ? -1 : 1;
    if (idA <= 7 && idB <= 7)
        return idB > idA ? -1 : 1;
    if (idA <= 7)
        return -1;
    if (idB <= 7)
        return 1;
    const int c = textA.compare(textB, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool TMailForm::CountUnread() const { return UnreadMsgCount && UnreadMsgCount->isChecked(); }

int TMailForm::SubtreeUnreadCount(int folderId)
{
    std::set<int> seen;
    std::function<int(int)> sum = [&](int f) {
        if (!seen.insert(f).second)
            return 0;
        int n = FMail.GetUnreadCount(f);
        const auto it = FChildren.find(f);
        if (it != FChildren.end())
            for (int c : it->second)
                n += sum(c);
        return n;
    };
    return sum(folderId);
}

QTreeWidgetItem *TMailForm::FolderNode(int folderId) const
{
    const auto it = FNodes.find(folderId);
    return it == FNodes.end() ? nullptr : it->second;
}

void TMailForm::RebuildFolderTree()
{
    TZvTable &f = FDM.MailFolders;
    if (!f.Active())
        return;
    const int current = f.IsEmpty() ? 0 : f.FieldByName(QStringLiteral("folder_id")).AsInteger();
    struct Row
    {
        int id, parent, picture;
        QString name;
    };
    std::vector<Row> rows;
    FChildren.clear();
    f.DisableControls();
    for (f.First(); !f.Eof(); f.Next()) {
        Row r{f.FieldByName(QStringLiteral("folder_id")).AsInteger(),
              f.FieldByName(QStringLiteral("parent_folder")).AsInteger(),
              f.FieldByName(QStringLiteral("picture_id")).IsNull()
                  ? -1
                  : f.FieldByName(QStringLiteral("picture_id")).AsInteger(),
              f.FieldByName(QStringLiteral("folder_name")).AsString()};
        rows.push_back(r);
        if (r.id != kLocalFolders && r.id != kRootFolder)
            FChildren[r.parent].push_back(r.id);
    }
    // The texts need the parent map, so they are computed in a second pass.
    std::map<int, QString> texts;
    for (const Row &r : rows) {
        QString text = r.name;
        if (CountUnread()) {
            const int total = r.id == kLocalFolders ? FMail.TotalUnreadCount() : SubtreeUnreadCount(r.id);
            const int own = FMail.GetUnreadCount(r.id);
            if (total > 0)
                text = r.id == kLocalFolders || own == total
                           ? QStringLiteral("%1 (%2)").arg(r.name).arg(total)
                           : QStringLiteral("%1 (%2/%3)").arg(r.name).arg(own).arg(total);
        }
        texts[r.id] = text;
    }
    f.Locate(QStringLiteral("folder_id"), current ? current : kInbox);
    f.EnableControls();

    const bool attached = FTreeAttached;
    FTreeAttached = false;
    const QSignalBlocker block(FoldersTree);
    FoldersTree->clear();
    FNodes.clear();
    for (const Row &r : rows) {
        if (r.id == kRootFolder)
            continue;
        auto *item = new FolderItem;
        item->setData(0, kIdRole, r.id);
        if (r.id >= kFirstUserFolder)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setText(0, texts[r.id]);
        item->setData(0, kShownTextRole, texts[r.id]);
        const int total = r.id == kLocalFolders ? FMail.TotalUnreadCount() : SubtreeUnreadCount(r.id);
        item->setData(0, kSubtreeRole, total);
        QFont font = FoldersTree->font();
        font.setBold(total > 0);
        item->setFont(0, font);
        FNodes[r.id] = item;
    }
    for (const Row &r : rows) {
        QTreeWidgetItem *item = FolderNode(r.id);
        if (!item)
            continue;
        QTreeWidgetItem *parent = r.id == kLocalFolders ? nullptr : FolderNode(r.parent);
        // Parents that do not reach the local folders hang under them.
        if (!parent && r.id != kLocalFolders)
            parent = FolderNode(kLocalFolders);
        if (parent && parent != item)
            parent->addChild(item);
        else
            FoldersTree->addTopLevelItem(item);
    }
    FoldersTree->sortItems(0, Qt::AscendingOrder);
    if (QTreeWidgetItem *root = FolderNode(kLocalFolders))
        root->setExpanded(true);
    if (FDM.Settings && FDM.Settings->ExpandFoldersTree)
        FoldersTree->expandAll();
    if (QTreeWidgetItem *item = FolderNode(current ? current : kInbox))
        FoldersTree->setCurrentItem(item);
    FTreeAttached = attached;
}

void TMailForm::RefreshFolderNodes()
{
    if (!FCreating)
        RebuildFolderTree();
}

int TMailForm::CurrentFolderId() const
{
    if (QTreeWidgetItem *item = FoldersTree->currentItem())
        return item->data(0, kIdRole).toInt();
    return FMail.CurrentMailFolder ? FMail.CurrentMailFolder : kInbox;
}

void TMailForm::SelectFolder(int folderId)
{
    if (!FDM.MailFolders.Active() || !FDM.MailFolders.Locate(QStringLiteral("folder_id"), folderId))
        return;
    if (!FolderNode(folderId))
        RebuildFolderTree();
    QTreeWidgetItem *item = FolderNode(folderId);
    if (!item)
        return;
    if (FoldersTree->currentItem() == item)
        foldersTreeChange();
    else
        FoldersTree->setCurrentItem(item);
    FoldersTree->viewport()->update();
    CurrentMessageChanged();
}

void TMailForm::foldersTreeChange()
{
    if (!FTreeAttached || FInTreeChange)
        return;
    QTreeWidgetItem *item = FoldersTree->currentItem();
    if (!item)
        return;
    FInTreeChange = true;
    const int folder = item->data(0, kIdRole).toInt();
    FDM.MailFolders.Locate(QStringLiteral("folder_id"), folder);
    DisplayBySender->setText(outgoingFolder(folder) ? QStringLiteral("Odbiorca") : QStringLiteral("Nadawca"));
    if (GetViewCode() == 11) {
        DisplayAll->setChecked(true);
        FMail.FilterMessages(GetAccountFilterId(), folder, 0, GetSortCode(), SortDesc->isChecked(),
                             QString());
        filterWarning();
    } else {
        FMail.FilterMessages(GetAccountFilterId(), folder, GetViewCode(), GetSortCode(),
                             SortDesc->isChecked(), FindEdit->isEnabled() ? FindEdit->text() : QString());
    }
    FInTreeChange = false;
}

bool TMailForm::IsFolderAncestor(int ancestor, int folder)
{
    std::set<int> seen;
    while (folder != kLocalFolders) {
        if (!seen.insert(folder).second)
            return false;
        const QVariant parent =
            FDM.MailFolders.Lookup(QStringLiteral("folder_id"), {folder}, QStringLiteral("parent_folder"));
        if (!parent.isValid() || parent.isNull())
            return false;
        if (parent.toInt() == ancestor)
            return true;
        folder = parent.toInt();
    }
    return false;
}

bool TMailForm::CanDropFolder(int folderId, int target)
{
    if (folderId >= kFirstUserFolder)
        return target != folderId && !IsFolderAncestor(folderId, target);
    return target == kLocalFolders;
}

bool TMailForm::CanDropMessages(int target)
{
    return target != kLocalFolders && target != kOutbox && target != CurrentFolderId();
}

void TMailForm::DropFolder(int folderId, int target)
{
    if (!CanDropFolder(folderId, target))
        return;
    TZvTable &f = FDM.MailFolders;
    if (!f.Locate(QStringLiteral("folder_id"), folderId))
        return;
    const QString name = f.FieldByName(QStringLiteral("folder_name")).AsString();
    if (zv::ui::question(QStringLiteral("Czy chcesz przenieść folder %1?").arg(name),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    f.Edit();
    f.FieldByName(QStringLiteral("delete_folder"))
        .SetValue(f.FieldByName(QStringLiteral("parent_folder")).Value());
    f.FieldByName(QStringLiteral("parent_folder")).SetAsInteger(target);
    f.Post();
    RebuildFolderTree();
}

void TMailForm::DropMessages(int target)
{
    if (!CanDropMessages(target))
        return;
    FMail.MoveSelectedMessages(target);
    RebuildFolderTree();
    CurrentMessageChanged();
}

// ---------------------------------------------------------------- drag and keys

void TMailForm::startMessageDrag()
{
    auto *drag = new QDrag(MessagesGrid);
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kMessagesMime), QByteArray::number(FMail.MailSelection().Count()));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

bool TMailForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FoldersTree && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete)
            return true;
        if (key->key() == Qt::Key_F2) {
            FolderInfo->trigger();
            return true;
        }
    }
    if (watched == FoldersTree->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *m = static_cast<QMouseEvent *>(event);
            if (m->button() == Qt::LeftButton)
                FDragStart = m->position().toPoint(), FDragArmed = true;
            break;
        }
        case QEvent::MouseMove: {
            auto *m = static_cast<QMouseEvent *>(event);
            if (FDragArmed && (m->position().toPoint() - FDragStart).manhattanLength() >=
                                  QApplication::startDragDistance()) {
                FDragArmed = false;
                if (QTreeWidgetItem *item = FoldersTree->itemAt(FDragStart)) {
                    auto *drag = new QDrag(FoldersTree);
                    auto *mime = new QMimeData;
                    mime->setData(QLatin1String(kFolderMime),
                                  QByteArray::number(item->data(0, kIdRole).toInt()));
                    drag->setMimeData(mime);
                    drag->exec(Qt::MoveAction);
                }
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            FDragArmed = false;
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *d = static_cast<QDragMoveEvent *>(event);
            QTreeWidgetItem *item = FoldersTree->itemAt(d->position().toPoint());
            bool ok = false;
            if (item && d->mimeData()->hasFormat(QLatin1String(kFolderMime)))
                ok = CanDropFolder(d->mimeData()->data(QLatin1String(kFolderMime)).toInt(),
                                   item->data(0, kIdRole).toInt());
            else if (item && d->mimeData()->hasFormat(QLatin1String(kMessagesMime)))
                ok = CanDropMessages(item->data(0, kIdRole).toInt());
            if (event->type() == QEvent::DragEnter &&
                (d->mimeData()->hasFormat(QLatin1String(kFolderMime)) ||
                 d->mimeData()->hasFormat(QLatin1String(kMessagesMime))))
                d->acceptProposedAction();
            else if (ok)
                d->acceptProposedAction();
            else
                d->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto *d = static_cast<QDropEvent *>(event);
            QTreeWidgetItem *item = FoldersTree->itemAt(d->position().toPoint());
            if (!item)
                return true;
            const int target = item->data(0, kIdRole).toInt();
            if (d->mimeData()->hasFormat(QLatin1String(kFolderMime)))
                DropFolder(d->mimeData()->data(QLatin1String(kFolderMime)).toInt(), target);
            else if (d->mimeData()->hasFormat(QLatin1String(kMessagesMime)))
                DropMessages(target);
            d->acceptProposedAction();
            return true;
        }
        default:
            break;
        }
    }
    if (watched == MessagesGrid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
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
                FDragArmed = !FInDoubleClick;
                FDragStart = m->position().toPoint();
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *m = static_cast<QMouseEvent *>(event);
            if (FDragArmed && std::abs(m->position().toPoint().x() - FDragStart.x()) > 3) {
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

quint8 TMailForm::GetViewCode() const
{
    const QList<QAction *> views = FDisplayGroup->actions();
    for (int i = 0; i < views.size(); ++i)
        if (views.at(i)->isChecked()) {
            if (views.at(i) == DisplayBySender)
                return outgoingFolder(CurrentFolderId()) ? 9 : 8;
            if (views.at(i) == DisplayBySubject)
                return 10;
            return quint8(i);
        }
    return 11;
}

quint8 TMailForm::GetSortCode() const
{
    const QList<QAction *> sorts = FSortGroup->actions();
    for (int i = 0; i < 6; ++i)
        if (sorts.at(i)->isChecked())
            return quint8(i);
    return 6;
}

int TMailForm::GetAccountFilterId() const
{
    if (AccountFilter->currentIndex() < 1)
        return 0;
    return FDM.Accounts
        .Lookup(QStringLiteral("account_name"), {AccountFilter->currentText()}, QStringLiteral("account_id"))
        .toInt();
}

void TMailForm::FillAccountFilter()
{
    const QString kept = AccountFilter->currentText();
    const QSignalBlocker block(AccountFilter);
    AccountFilter->clear();
    AccountFilter->addItem(kAllAccounts);
    if (!FDM.Accounts.Active())
        FDM.Accounts.Open();
    for (FDM.Accounts.First(); !FDM.Accounts.Eof(); FDM.Accounts.Next())
        AccountFilter->addItem(FDM.Accounts.FieldByName(QStringLiteral("account_name")).AsString());
    const int index = AccountFilter->findText(kept);
    AccountFilter->setCurrentIndex(index < 0 ? 0 : index);
}

void TMailForm::filter(const QString &text)
{
    FMail.FilterMessages(GetAccountFilterId(), CurrentFolderId(), GetViewCode(), GetSortCode(),
                         SortDesc->isChecked(), text);
}

void TMailForm::filterWarning()
{
    const quint8 view = GetViewCode();
    FilterWarnPanel->setText(view == 11 ? QStringLiteral("Wyniki wyszukiwania") : kFilterCaption);
    FilterWarnPanel->parentWidget()->setVisible(view != 0 || AccountFilter->currentIndex() > 0);
}

void TMailForm::DisplayExecute(QAction *action)
{
    action->setChecked(true);
    const qint64 id = FDM.MailMessages.Active() && !FDM.MailMessages.IsEmpty()
                          ? FDM.MailMessages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt()
                          : 0;
    filter(QString());
    LocateMessage(id);
    const quint8 view = GetViewCode();
    FilterTimer.stop();
    if (view >= 8 && view <= 10) {
        const QSignalBlocker block(FindEdit);
        FindEdit->clear();
        FindEdit->setEnabled(true);
        if (FindEdit->isVisible())
            FindEdit->setFocus();
    } else {
        FindEdit->setEnabled(false);
    }
    filterWarning();
}

void TMailForm::DisplayCustomExecute()
{
    for (QAction *a : FDisplayGroup->actions())
        a->setChecked(false);
    FMail.MailSelection().Clear();
    filter(QString());
    FindEdit->setEnabled(false);
    filterWarning();
}

void TMailForm::LocateMessage(qint64 id)
{
    FMail.MailSelection().Clear();
    if (id)
        FDM.MailMessages.Locate(QStringLiteral("mail_msg_id"), id);
    CurrentMessageChanged();
}

void TMailForm::SortExecute(QAction *action)
{
    // The code before the click: the group has already checked the action.
    static const char *none = "";
    Q_UNUSED(none);
    const int before = property("zvSortCode").isValid() ? property("zvSortCode").toInt() : -1;
    action->setChecked(true);
    const int now = GetSortCode();
    if (before == now)
        SortDesc->setChecked(!SortDesc->isChecked());
    setProperty("zvSortCode", now);
    filter(QString());
    MarkSortColumn();
}

void TMailForm::MessagesGridTitleClick(const QString &fieldName)
{
    const QString f = fieldName.toLower();
    const QList<QAction *> sorts = FSortGroup->actions();
    for (int i = 0; i < 7; ++i)
        if (f == QLatin1String(kSortFields[i])) {
            setProperty("zvSortCode", GetSortCode());
            SortExecute(sorts.at(i));
            return;
        }
}

void TMailForm::MarkSortColumn()
{
    setProperty("zvSortCode", GetSortCode());
    FBoldTitle = QLatin1String(kSortFields[GetSortCode()]);
    MessagesGrid->horizontalHeader()->viewport()->update();
}

void TMailForm::FilterTimerTimer()
{
    FilterTimer.stop();
    const quint8 view = GetViewCode();
    if (view >= 8 && view <= 10)
        filter(FindEdit->text());
    else
        DisplayBySender->trigger();
}

void TMailForm::AccountFilterChange()
{
    const int id = GetAccountFilterId();
    FMail.SetFolderCountAccount(id);
    FMail.RecountUnread(-1, -1);
    RebuildFolderTree();
    filter(FindEdit->isEnabled() ? FindEdit->text() : QString());
    filterWarning();
}

void TMailForm::CloseFilterWarning()
{
    {
        const QSignalBlocker block(AccountFilter);
        AccountFilter->setCurrentIndex(0);
    }
    DisplayAll->trigger();
    FMail.SetFolderCountAccount(0);
    FMail.RecountUnread(-1, -1);
    RebuildFolderTree();
}

void TMailForm::SelectAllExecute()
{
    QStringList where;
    const int folder = CurrentFolderId();
    if (folder != kLocalFolders)
        where << QStringLiteral("FOLDER_ID=%1").arg(folder);
    if (const int account = GetAccountFilterId())
        where << QStringLiteral("ACCOUNT_ID=%1").arg(account);
    // Views that need more than a condition fall back to the rows the list holds.
    const quint8 view = GetViewCode();
    TKeyList &keys = FMail.MailSelection();
    const QString text = FindEdit->text();
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    auto quotedLike = [&](const char *field) {
        QString t = text;
        t.replace(u'\'', QLatin1String("''"));
        return QStringLiteral("UPPER(%1) LIKE UPPER('%%2%')").arg(QLatin1String(field), t);
    };
    const QDate today = zv::today();
    auto day = [](const QDate &d) {
        return QStringLiteral("'%1'").arg(d.toString(QStringLiteral("yyyy-MM-dd")));
    };
    bool fromList = false;
    switch (view) {
    case 1:
        where << QStringLiteral("SENT_DATE>=%1 AND SENT_DATE<%2").arg(day(today), day(today.addDays(1)));
        break;
    case 2:
        where << QStringLiteral("SENT_DATE>=%1 AND SENT_DATE<%2").arg(day(today.addDays(-1)), day(today));
        break;
    case 3:
        where << QStringLiteral("\"READ\"=0");
        break;
    case 4:
        where << QStringLiteral("\"READ\"=1");
        break;
    case 5:
        where << QStringLiteral("FLAGGED=1");
        break;
    case 6:
        where << QStringLiteral("ATTACHMENTS=1");
        break;
    case 8:
        if (ascii && !text.isEmpty())
            where << quotedLike("FROM_SORT");
        else
            fromList = true;
        break;
    case 10:
        if (ascii && !text.isEmpty())
            where << quotedLike("SUBJECT_SORT");
        else
            fromList = true;
        break;
    case 7:
    case 9:
    case 11:
        fromList = true;
        break;
    default:
        break;
    }
    if (fromList) {
        // The filtered list is exactly the rows these views keep.
        keys.Clear();
        TZvTable &m = FDM.MailMessages;
        const qint64 current = m.IsEmpty() ? 0 : m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
        m.DisableControls();
        for (m.First(); !m.Eof(); m.Next())
            keys.AddKey(m.FieldByName(QStringLiteral("mail_msg_id")).AsInteger());
        if (current)
            m.Locate(QStringLiteral("mail_msg_id"), current);
        m.EnableControls();
    } else {
        FDM.SelectAllKeys(QStringLiteral("mail_messages"), QStringLiteral("mail_msg_id"), nullptr, {},
                          where.join(QStringLiteral(" AND ")), keys);
    }
    MessagesGrid->viewport()->update();
    UpdateMessageActions();
}

void TMailForm::UnselectAllExecute()
{
    FMail.MailSelection().Clear();
    MessagesGrid->viewport()->update();
    UpdateMessageActions();
}

QString TMailForm::SenderDisplayName() const
{
    TIdEMailAddressItem item;
    item.SetText(FDM.MailMessages.FieldByName(QStringLiteral("from")).AsString());
    return item.Name().isEmpty() ? item.Address() : item.Name();
}

QString TMailForm::FirstRecipientName() const
{
    for (const char *field : {"recipients", "cc_list", "bcc_list"}) {
        TIdEMailAddressList list;
        list.SetAddressText(FDM.MailMessages.FieldByName(QLatin1String(field)).AsString());
        if (list.Count() > 0) {
            const TIdEMailAddressItem *item = list[0];
            return item->Name().isEmpty() ? item->Address() : item->Name();
        }
    }
    return {};
}

void TMailForm::UpdateFindActions()
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active() || m.IsEmpty()) {
        FindSender->setText(QString());
        FindSubject->setText(QString());
        return;
    }
    FindSender->setText(outgoingFolder(CurrentFolderId()) ? FirstRecipientName() : SenderDisplayName());
    FindSubject->setText(m.FieldByName(QStringLiteral("subject_sort")).AsString());
    FindSender->setVisible(!FindSender->text().isEmpty());
    FindSubject->setVisible(!FindSubject->text().isEmpty());
}

void TMailForm::LoadKnownSenders()
{
    FKnownSenders.clear();
    const QString sql = QStringLiteral("SELECT number FROM contacts WHERE number IS NOT NULL");
    zv::db::Statement st = FDM.DocDB.Prepare(sql);
    while (st.Step())
        FKnownSenders.insert(st.Column(0, TZvFieldKind::String).toString().trimmed().toLower());
}

// ---------------------------------------------------------------- current message

void TMailForm::CurrentMessageChanged()
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active())
        return;
    if (FMail.MailSelection().Count() == 0 && !m.IsEmpty())
        FMail.MailSelection().AddKey(m.FieldByName(QStringLiteral("mail_msg_id")).AsInteger());
    if (MsgPreview->isChecked())
        PreviewCurrentMessage();
    else
        FMessageId = m.IsEmpty() ? 0 : m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
    UpdateFindActions();
    UpdateMessageActions();
    MessagesGrid->viewport()->update();
}

void TMailForm::UpdateMessageActions()
{
    TZvTable &m = FDM.MailMessages;
    const bool spam = m.Active() && !m.IsEmpty() && m.FieldByName(QStringLiteral("spam")).AsBoolean();
    SpamSwitch->setText(spam ? QStringLiteral("Pożądana") : QStringLiteral("Spam"));
    SpamSwitch->setToolTip(spam ? QStringLiteral("Oznacz wiadomość jako pożądaną")
                                : QStringLiteral("Oznacz wiadomość jako spam"));
    const int picture = spam ? 14 : 13; // tool bar pictures "pożądana", "spam"
    if (SpamSwitch->property("toolImage").toInt() != picture || SpamSwitch->icon().isNull()) {
        SpamSwitch->setProperty("toolImage", picture);
        SpamSwitch->setIcon(QIcon(zv::ui::skinImage(QStringLiteral("Toolbar"), picture)));
    }
    if (FDM.Host) {
        FDM.Host->SetStatusText(2, QString::number(m.Active() ? m.RecordCount() : 0));
        FDM.Host->SetStatusText(3, QStringLiteral("Zaznaczonych: %1").arg(FMail.MailSelection().Count()));
    }
}

void TMailForm::AdjustAddressColumn()
{
    const bool outgoing = outgoingFolder(CurrentFolderId());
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
    if (otherColumn < 0)
        return;
    std::swap(fields[otherColumn], fields[fields.indexOf(wanted) < 0 ? otherColumn : fields.indexOf(wanted)]);
    fields[otherColumn] = wanted;
    QHeaderView *h = MessagesGrid->horizontalHeader();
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
    MarkSortColumn();
}

void TMailForm::drawCell(QPainter &painter, const QRect &rect, const QString &fieldName, int row,
                         bool selected)
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active() || m.IsEmpty())
        return;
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
        const bool unread = !m.ValueAt(row, m.FieldByName(QStringLiteral("read")).Index()).toBool();
        bool grey = false;
        if (UnknownAddress->isChecked() && !selected) {
            TIdEMailAddressItem sender;
            sender.SetText(m.ValueAt(row, m.FieldByName(QStringLiteral("from")).Index()).toString());
            grey = !FKnownSenders.contains(sender.Address().toLower());
        }
        if (!unread && !grey)
            return;
        const QRect area = rect.adjusted(2, 2, -6, -2);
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

void TMailForm::createPreviewViewer()
{
    FLastHtml.clear();
    delete FHTMLViewer;
    delete FIEViewer;
    auto *layout = static_cast<QVBoxLayout *>(BodyPanel->layout());
    if (FDM.Settings && FDM.Settings->UseInternalViewer) {
        FHTMLViewer = new TZvHTMLViewer(BodyPanel);
        FHTMLViewer->setObjectName(QStringLiteral("HTMLViewer"));
        FHTMLViewer->setFont(QFont(QStringLiteral("Arial"), 10));
        FHTMLViewer->OnHotSpotClick = [this](TZvHTMLViewer &, const QUrl &url, bool &cancel) {
            cancel = true;
            if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https") ||
                url.scheme() == QLatin1String("mailto")) {
                if (OpenURL)
                    OpenURL(url.toString());
                else
                    zv::ui::urlPolicy().OpenURL(url.toString());
            }
        };
        layout->addWidget(FHTMLViewer, 1);
    } else {
        FIEViewer = new TZvIEViewer(BodyPanel);
        FIEViewer->setObjectName(QStringLiteral("IEViewer"));
        FIEViewer->OnBeforeNavigate = [this](TZvIEViewer &, const QUrl &url, bool &cancel) {
            if (url.isLocalFile() || url.scheme() == QLatin1String("about") ||
                url.scheme() == QLatin1String("data"))
                return;
            cancel = true;
            if (OpenURL)
                OpenURL(url.toString());
            else
                zv::ui::urlPolicy().OpenURL(url.toString());
        };
        layout->addWidget(FIEViewer, 1);
    }
}

void TMailForm::writeBars()
{
    const QString images = GetProgramFolder() + QStringLiteral("Images/");
    for (TZvHTMLViewer *bar : {ReadReceiptFrame, UnsubscribeFrame, BlockImagesFrame})
        bar->AddLocalFolder(images);
    ReadReceiptFrame->LoadFromString(barPage(
        images + QStringLiteral("information.png"),
        QStringLiteral(
            "Nadawca prosi o przesłanie potwierdzenia odczytu wiadomości. <A href=%1>Wyślij potwierdzenie "
            "odczytu</A> lub <A href=%2>nie wyświetlaj ponownie</A>."),
        {QStringLiteral("http://127.0.0.1/SendReadReceipt"),
         QStringLiteral("http://127.0.0.1/IgnoreReadReceipt")}));
    UnsubscribeFrame->LoadFromString(
        barPage(images + QStringLiteral("information.png"),
                QStringLiteral("<A href=%1>Zrezygnuj</A> z otrzymywania tych wiadomości."),
                {QStringLiteral("http://127.0.0.1/Unsubscribe")}));
    ShowBlockedImagesBar();
}

void TMailForm::ShowBlockedImagesBar()
{
    const QString picture =
        QUrl::fromLocalFile(GetProgramFolder() + QStringLiteral("Images/block_image.png")).toString();
    if (FDM.Settings && FDM.Settings->BlockExtImages == 1)
        BlockImagesFrame->LoadFromString(barPage(
            picture,
            QStringLiteral("Wyświetlanie obrazów zostało zablokowane. <A href=%1>Pokaż obrazy</A> | <A "
                           "href=%2>Zawsze pokazuj od tego nadawcy</A> | <A href=%3>Konfiguruj</A>"),
            {QStringLiteral("http://127.0.0.1/ShowImages"), QStringLiteral("http://127.0.0.1/AlwaysShowImg"),
             QStringLiteral("http://127.0.0.1/Configure")}));
    else
        BlockImagesFrame->LoadFromString(barPage(
            picture,
            QStringLiteral("Wyświetlanie obrazów zostało zablokowane. <A href=%1>Pokaż obrazy</A> | <A "
                           "href=%2>Konfiguruj</A>"),
            {QStringLiteral("http://127.0.0.1/ShowImages"), QStringLiteral("http://127.0.0.1/Configure")}));
}

QString TMailForm::PreviewFolder() const { return FPreviewDir; }

void TMailForm::clearPreviewFiles()
{
    if (!FPreviewDir.isEmpty())
        QDir(FPreviewDir).removeRecursively();
    FPreviewDir.clear();
    FAttachmentIds.clear();
}

void TMailForm::PreviewCurrentMessage()
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active())
        return;
    const bool empty = m.IsEmpty();
    const qint64 id = empty ? 0 : m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
    if (!empty && m.FieldByName(QStringLiteral("attachments")).AsBoolean())
        ShowAttachmentsPanel();
    else
        HideAttachmentsPanel();
    if (id == FMessageId && (id != 0 || !FLastHtml.isEmpty()))
        return;
    ReadTimer.stop();
    ReturnReceiptTimer.stop();
    try {
        FDisplayCharset = empty ? QString() : m.FieldByName(QStringLiteral("char_set")).AsString();
        RenderPreview(false);
        if (!empty) {
            const TZvSettings *s = FDM.Settings;
            if (s && s->MarkPreviewAsRead && GetViewCode() != 3) {
                if (s->MarkPreviewAsReadAfter < 1) {
                    FMail.MarkMessageRead(id);
                    RebuildFolderTree();
                } else {
                    ReadTimer.start(s->MarkPreviewAsReadAfter * 1000);
                }
            }
            if (s && s->SendReadReceipt == 2 && !m.FieldByName(QStringLiteral("receipt_recipient")).IsNull())
                ReturnReceiptTimer.start();
        }
    } catch (const zv::Error &e) {
        qCWarning(zvLogMailUi) << "showing the message in the preview failed:" << e.what();
    }
}

void TMailForm::ReadTimerTimer()
{
    ReadTimer.stop();
    if (!FDM.MailMessages.Active() || FDM.MailMessages.IsEmpty())
        return;
    if (MsgPreview->isChecked())
        FMail.MarkMessageRead(FMessageId);
    else
        FMail.MarkCurrentRead();
    RebuildFolderTree();
}

void TMailForm::ReturnReceiptTimerTimer()
{
    ReturnReceiptTimer.stop();
    if (ReceiptRequested(FDM, FDM.MailMessages) && SendReadReceipt)
        SendReadReceipt(FMessageId);
}

void TMailForm::RenderPreview(bool showImages)
{
    TZvTable &m = FDM.MailMessages;
    const bool empty = !m.Active() || m.IsEmpty();
    const qint64 id = empty ? 0 : m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
    if (id == FMessageId && id != 0)
        return;
    FMessageId = id;
    zv::ui::BusyCursor busy;
    clearPreviewFiles();
    AttachmentsList->clear();
    TMsgBody &b = *FBody;
    b = TMsgBody();
    const TZvSettings *s = FDM.Settings;
    b.FontName = s && !s->MsgViewFontName.isEmpty() ? s->MsgViewFontName : QStringLiteral("Arial");
    b.OutputCharset = QStringLiteral("utf-8");
    for (TZvHTMLViewer *bar : {UnsubscribeFrame, ReadReceiptFrame, BlockImagesFrame})
        bar->hide();
    Headers->setPlainText(empty ? QString() : m.FieldByName(QStringLiteral("headers")).AsString());
    if (empty) {
        b.Options = 0;
        b.Source.clear();
        b.HtmlSource = 0;
    } else {
        static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/zv-preview-XXXXXX"));
        static int counter = 0;
        FPreviewDir = root.path() + QStringLiteral("/m%1-%2/").arg(id).arg(++counter);
        QDir().mkpath(FPreviewDir);
        QFile::setPermissions(FPreviewDir,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        b.Options = moHeaderTable | 0x10;
        if (s && s->BlockIFrames)
            b.Options |= moStripFrames;
        const QString subject = m.FieldByName(QStringLiteral("subject")).AsString();
        if (IsReplySubject(subject)) {
            if (s && s->DecQuotedText)
                b.Options |= moSmallerQuotes;
            if (s && s->ColorConversation)
                b.Options |= moColorQuotes;
            if (s) {
                b.OddQuoteColor = s->OddQuotedTextColor;
                b.EvenQuoteColor = s->EvenQuotedTextColor;
            }
        }
        const TZvField *recognized = m.FindField(QStringLiteral("recognized"));
        QString body = m.FieldByName(QStringLiteral("body")).AsString();
        const QString own = m.FieldByName(QStringLiteral("char_set")).AsString();
        if (!FDisplayCharset.isEmpty() && FDisplayCharset.compare(own, Qt::CaseInsensitive) != 0) {
            // Shown in another character set: the stored text read again.
            QString from = own.isEmpty() ? QStringLiteral("windows-1250") : own;
            if (from.compare(QLatin1String("iso-8859-2"), Qt::CaseInsensitive) == 0)
                from = QStringLiteral("windows-1250");
            bool ok = false;
            const QByteArray bytes = zv::encodeCharset(from, body, &ok);
            if (ok)
                body = CharsetToWideSafe(FDisplayCharset, bytes);
        }
        if (recognized && !recognized->IsNull() && !recognized->AsBoolean()) {
            body = QStringLiteral(
                "<HTML><BODY>Zarvo Tessarium nie potrafi poprawnie zinterpretować i wyświetlić tej "
                "wiadomości lub "
                "wiadomość ma nieprawidłowy format. Możesz obejrzeć źródło wiadomości wybierając polecenie "
                "<B>Źródło wiadomości</B> w menu <B>Wiadomość</B> bądź zapisać wiadomość do pliku .msg i "
                "spróbować "
                "obejrzeć wiadomość przy użyciu innego klienta poczty.</BODY></HTML>");
            b.HtmlSource = 1;
        } else {
            const QString format = m.FieldByName(QStringLiteral("body_format")).AsString();
            b.HtmlSource =
                format == QLatin1String("P") || format.isEmpty() ? 0 : (format == QLatin1String("B") ? 2 : 1);
        }
        b.Source = body.split(QRegularExpression(QStringLiteral("\r?\n")));
        b.HeaderDate = m.FieldByName(QStringLiteral("sent_date")).AsDateTime();
        b.HeaderSize = m.FieldByName(QStringLiteral("size")).AsLargeInt();
        b.SetSender(m.FieldByName(QStringLiteral("from")).AsString());
        b.SetRecipients(m.FieldByName(QStringLiteral("recipients")).AsString());
        b.CcText = m.FieldByName(QStringLiteral("cc_list")).AsString();
        b.BccText = m.FieldByName(QStringLiteral("bcc_list")).AsString();
        b.SetSubject(subject);
        listAttachments();
    }
    b.BuildHtml();
    RemoveLinkTargets(b.ResultLines);
    if (!empty) {
        if (!GetCurrentUnsubscribeTarget(FDM).isEmpty())
            UnsubscribeFrame->show();
        if (!showImages) {
            TIdEMailAddressItem sender;
            sender.SetText(m.FieldByName(QStringLiteral("from")).AsString());
            showImages = FMail.CanShowImages(sender.Address());
            if (!showImages && (!b.Images.isEmpty() || HasRemoteImages(b.ResultLines)))
                BlockImagesFrame->show();
        }
        if (s && s->SendReadReceipt == 1 && ReceiptRequested(FDM, m))
            ReadReceiptFrame->show();
    }
    renderPage(showImages);
}

void TMailForm::listAttachments()
{
    TZvTable &m = FDM.MailMessages;
    const QString charset = m.FieldByName(QStringLiteral("char_set")).AsString();
    auto decodeName = [&](const QString &name) {
        return charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0 ? name : name;
    };
    std::set<QString> used;
    auto uniqueName = [&](const QString &raw, int index) {
        QString name = cleanName(decodeName(raw));
        if (name.isEmpty())
            name = QStringLiteral("Załącznik%1").arg(index);
        const QFileInfo info(name);
        const QString base = info.completeBaseName(), ext = info.suffix();
        QString candidate = name;
        for (int n = 1; used.count(candidate.toLower()); ++n)
            candidate = ext.isEmpty() ? QStringLiteral("%1 (%2)").arg(base).arg(n)
                                      : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(ext);
        used.insert(candidate.toLower());
        return candidate;
    };
    const QString sql = QStringLiteral("SELECT attachment_id, kind, file_name, content_id FROM message_parts "
                                       "WHERE mail_msg_id=? ORDER BY attachment_id");
    zv::db::Statement st = FDM.DocDB.Prepare(sql);
    st.Bind(1, m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt());
    int index = 0;
    QStringList pictures;
    if (FDM.Settings && FDM.Settings->ShowGraphics)
        pictures = {".bmp", ".gif", ".jpg", ".jpeg", ".png", ".ico"};
    while (st.Step()) {
        const qint64 partId = st.ColumnInt64(0);
        const QString kind = st.Column(1, TZvFieldKind::String).toString();
        const QString name = uniqueName(st.Column(2, TZvFieldKind::String).toString(), ++index);
        if (kind == QLatin1String("R")) {
            QString cid = st.Column(3, TZvFieldKind::String).toString();
            if (cid.startsWith(u'<') && cid.endsWith(u'>'))
                cid = cid.mid(1, cid.size() - 2);
            FBody->InlineFolder = FPreviewDir;
            FBody->AddInlinePart(name, cid.trimmed());
            QFile::copy(FMail.PartFilePath(partId), FPreviewDir + name);
            continue;
        }
        FAttachmentIds.push_back(partId);
        auto *item = new QListWidgetItem(name, AttachmentsList);
        item->setData(Qt::UserRole, partId);
        if (pictures.contains(QLatin1Char('.') + QFileInfo(name).suffix().toLower())) {
            // Pictures shown under the text need their files now.
            if (!AttachmentFile(AttachmentsList->count() - 1).isEmpty())
                FBody->Images << FPreviewDir + name;
        }
    }
}

QString TMailForm::AttachmentFile(int item)
{
    QListWidgetItem *it = AttachmentsList->item(item);
    if (!it || FPreviewDir.isEmpty())
        return {};
    const QString path = FPreviewDir + it->text();
    if (QFile::exists(path))
        return path;
    const QString source = FMail.PartFilePath(it->data(Qt::UserRole).toLongLong());
    if (QFile::exists(source)) {
        if (!QFile::copy(source, path))
            return {};
    } else {
        QFile empty(path);
        if (!empty.open(QIODevice::WriteOnly))
            return {};
    }
    return path;
}

void TMailForm::renderPage(bool showImages)
{
    const QString html = FBody->ResultLines.join(u'\n');
    if (html == FLastHtml && showImages == FLastShowImages)
        return;
    FLastHtml = html;
    FLastShowImages = showImages;
    try {
        if (FHTMLViewer) {
            if (!FPreviewDir.isEmpty())
                FHTMLViewer->AddLocalFolder(FPreviewDir);
            if (FPreviewDir.isEmpty() || (FBody->InlineFiles.isEmpty() && FBody->Images.isEmpty())) {
                FHTMLViewer->LoadFromString(html);
            } else {
                QFile f(FPreviewDir + QStringLiteral("body.html"));
                if (f.open(QIODevice::WriteOnly))
                    f.write(html.toUtf8());
                f.close();
                FHTMLViewer->LoadFromFile(f.fileName());
            }
        } else if (FIEViewer) {
            FIEViewer->SetRemoteImagesAllowed(showImages);
            if (!FPreviewDir.isEmpty())
                FIEViewer->SetAllowedFolders({FPreviewDir});
            FIEViewer->LoadFromString(html);
        }
    } catch (const zv::Error &e) {
        qCWarning(zvLogMailUi) << "loading the preview page failed:" << e.what();
    }
}

void TMailForm::BarLinkClicked(const QString &url)
{
    TZvTable &m = FDM.MailMessages;
    if (url == QLatin1String("http://127.0.0.1/ShowImages")) {
        FMessageId = 0;
        RenderPreview(true);
    } else if (url == QLatin1String("http://127.0.0.1/AlwaysShowImg")) {
        if (zv::ui::question(
                QStringLiteral("Obrazy w wiadomościach wysłanych przez tego nadawcę będą zawsze widoczne. "
                               "Dodatkowo adres nadawcy tej wiadomości zostanie dodany do białej listy."),
                zv::ui::Buttons(zv::ui::Button::Ok) | zv::ui::Button::Cancel, zv::ui::Button::Ok,
                zv::ui::Icon::Warning) != zv::ui::Button::Ok)
            return;
        TIdEMailAddressItem sender;
        sender.SetText(m.FieldByName(QStringLiteral("from")).AsString());
        FMail.AddToWhiteList(sender.Address());
        FMessageId = 0;
        RenderPreview(true);
    } else if (url == QLatin1String("http://127.0.0.1/Configure")) {
        if (ShowOptions)
            ShowOptions(14);
    } else if (url == QLatin1String("http://127.0.0.1/SendReadReceipt")) {
        if (SendReadReceipt)
            SendReadReceipt(FMessageId);
        ReadReceiptFrame->hide();
    } else if (url == QLatin1String("http://127.0.0.1/IgnoreReadReceipt")) {
        IgnoreReceiptRequest(FDM, FMessageId, m);
        ReadReceiptFrame->hide();
    } else if (url == QLatin1String("http://127.0.0.1/Unsubscribe")) {
        const QString target = GetCurrentUnsubscribeTarget(FDM);
        if (zv::ui::question(UnsubscribePrompt(target)) == zv::ui::Button::Yes) {
            if (OpenURL)
                OpenURL(target);
            else
                zv::ui::urlPolicy().OpenURL(target);
            UnsubscribeFrame->hide();
        }
    }
}

void TMailForm::EncodingItemClick(const QString &caption)
{
    QString name = caption;
    if (name.contains(u'('))
        name = name.section(u'(', 1);
    if (name.contains(u')'))
        name = name.section(u')', 0, 0);
    FDisplayCharset = name;
    FMessageId = 0;
    RenderPreview(false);
}

void TMailForm::PrintMessage(const QString &pdfFile)
{
    if (!MsgPreview->isChecked()) {
        FMessageId = 0;
        RenderPreview(false);
    }
    if (FHTMLViewer) {
        if (pdfFile.isEmpty()) {
            FHTMLViewer->Print();
        } else {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdfFile);
            FHTMLViewer->PrintPages(printer, 0, 0);
        }
    } else if (FIEViewer) {
        if (pdfFile.isEmpty())
            FIEViewer->triggerPageAction(QWebEnginePage::NoWebAction);
        else
            FIEViewer->PrintToPdf(pdfFile);
    }
}

// ---------------------------------------------------------------- dialogs

void TMailForm::MsgColumnsExecute()
{
    TMsgColumnsDlg dlg(this);
    QHeaderView *h = MessagesGrid->horizontalHeader();
    auto &model = MessagesGrid->Model();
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
    for (int v = 0; v < h->count(); ++v)
        widths.push_back(h->sectionSize(h->logicalIndex(v)));
    const QStringList fields = dlg.FieldNames();
    MessagesGrid->SetColumns(fields);
    for (int c = 0; c < fields.size(); ++c) {
        h->moveSection(h->visualIndex(c), c);
        h->setSectionHidden(c, !dlg.Checked(c));
        h->resizeSection(c, widths[size_t(c)]);
    }
    MarkSortColumn();
}

void TMailForm::FolderInfoExecute()
{
    const int folder = CurrentFolderId();
    TZvTable &f = FDM.MailFolders;
    if (!f.Locate(QStringLiteral("folder_id"), folder))
        return;
    TFolderInfoDlg dlg(this);
    const QString name = f.FieldByName(QStringLiteral("folder_name")).AsString();
    dlg.FolderName->setText(name);
    dlg.FolderName->setReadOnly(folder <= kTrash);
    auto scalar = [&](const QString &sql) { return FDM.DocDB.QueryValue(sql, {folder}).toLongLong(); };
    dlg.AllMsgCount->setText(
        QString::number(scalar(QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE folder_id=?"))));
    dlg.UnreadMsgCount->setText(QString::number(FMail.GetUnreadCount(folder)));
    dlg.FolderSize->setText(TDocMail::SizeText(
        scalar(QStringLiteral("SELECT COALESCE(SUM(\"size\"),0) FROM mail_messages WHERE folder_id=?"))));
    if (dlg.exec() == QDialog::Accepted && folder > kTrash && dlg.FolderName->text() != name) {
        f.Edit();
        f.FieldByName(QStringLiteral("folder_name")).SetAsString(dlg.FolderName->text());
        f.Post();
        RebuildFolderTree();
    }
}

void TMailForm::ShowSourceExecute()
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active() || m.IsEmpty())
        return;
    TMsgSourceDlg dlg(this);
    dlg.Body->setPlainText(m.FieldByName(QStringLiteral("headers")).AsString() + QStringLiteral("\n\n") +
                           m.FieldByName(QStringLiteral("body")).AsString());
    dlg.exec();
}
