/*
 * Shows the notes section: a tree of years, months and days, the list of notes for the chosen
 * node, and an editor for one note. FSelNotes holds the rows of the list and FNotes the note being
 * shown or edited; the editor is tied to a note only while both stand on the same one. A choice in
 * the tree runs TreeViewChange, which saves, queries the list again and selects its first note; a
 * choice in the list goes through NotesGridSelectRecord. SaveNote runs before these moves, and
 * FSaving, FCreating and FTreeChangeDetached keep the handlers from answering changes the form
 * makes itself.
 */
#include "notes/ui/notes_form.h"

#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "notes/notes_queries.h"
#include "platform/core/clock.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/combo_box_img_clr.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/html/html_edit.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QTimeEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

// These names are the texts of the month nodes, and MonthFromName turns them back into numbers, so
// both directions must use this one table.
const char *const kMonthNames[12] = {"Styczeń",  "Luty",        "Marzec",   "Kwiecień",
                                     "Maj",      "Czerwiec",    "Lipiec",   "Sierpień",
                                     "Wrzesień", "Październik", "Listopad", "Grudzień"};

const QString kStoragePath = QStringLiteral("NotesForm\\");

// A named colour for the text colour list: 0x0000FF is full red and 0xFF0000 full blue.
struct StandardColor
{
    const char *name;
    int value; // red in the low byte
};

// The standard colours of the text colour list.
const StandardColor kTextColors[] = {
    {"Czarny", 0x000000},    {"Bordowy", 0x000080},   {"Zielony", 0x008000},   {"Oliwkowy", 0x008080},
    {"Granatowy", 0x800000}, {"Purpurowy", 0x800080}, {"Morski", 0x808000},    {"Szary", 0x808080},
    {"Srebrny", 0xC0C0C0},   {"Czerwony", 0x0000FF},  {"Limonkowy", 0x00FF00}, {"Żółty", 0x00FFFF},
    {"Niebieski", 0xFF0000}, {"Fuksja", 0xFF00FF},    {"Turkusowy", 0xFFFF00}, {"Biały", 0xFFFFFF},
};

const char *const kMonthsGenitive[12] = {"stycznia", "lutego",       "marca",     "kwietnia",
                                         "maja",     "czerwca",      "lipca",     "sierpnia",
                                         "września", "października", "listopada", "grudnia"};

// The list's "d mmmm yyyy" with the time as the time field above shows it
// ("08:27", not "8:27").
QString noteMoment(const QDateTime &t)
{
    // 1 May 2026 at 08:27 gives "1 maja 2026 08:27". The date must be valid, since month 0 would
    // point before the start of the table.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(t.date().day())
        .arg(QString::fromUtf8(kMonthsGenitive[t.date().month() - 1]))
        .arg(t.date().year())
        .arg(t.time().toString(QStringLiteral("HH:mm")));
}

// Icons of the desktop's theme, or of the Tango theme the program ships with.
QIcon themeIcon(const QString &name)
{
    // The static makes this run once, at the first icon asked for; the theme it sets then holds
    // for the whole program.
    static const bool fallback = [] {
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
            if (!QIcon::themeSearchPaths().contains(QStringLiteral("/usr/share/icons")))
                QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
            QIcon::setThemeName(QStringLiteral("Tango"));
        }
        return true;
    }();
    Q_UNUSED(fallback);
    const QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull())
        return icon;
    // Drawn here where the theme has none.
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x4a, 0x87), 1.5));
    if (name == QLatin1String("format-list-ordered") || name == QLatin1String("format-list-unordered")) {
        QFont font = p.font();
        font.setPixelSize(6);
        p.setFont(font);
        for (int i = 0; i < 3; ++i) {
            // Three rows at y = 3, 8 and 13 fit the 16 pixels of the icon.
            const int y = 3 + i * 5;
            // "unordered" ends with "ordered" as well, so both endings have to be tested to tell
            // numbers from dots.
            if (name.endsWith(QLatin1String("ordered")) && !name.endsWith(QLatin1String("unordered")))
                p.drawText(QRect(0, y - 3, 5, 7), Qt::AlignCenter, QString::number(i + 1));
            else
                p.drawEllipse(QPointF(2.5, y), 1.2, 1.2);
            p.drawLine(QPointF(6, y), QPointF(15, y));
        }
    } else if (name == QLatin1String("insert-horizontal-rule")) {
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
        p.setPen(QPen(Qt::gray, 1));
        p.drawLine(QPointF(3, 4), QPointF(13, 4));
        p.drawLine(QPointF(3, 12), QPointF(13, 12));
    } else if (name == QLatin1String("insert-link")) {
        p.drawRoundedRect(QRectF(1, 5, 8, 5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(7, 6, 8, 5), 2.5, 2.5);
    } else if (name == QLatin1String("insert-image")) {
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setBrush(QColor(0x4e, 0x9a, 0x06));
        p.drawPolygon(
            QPolygonF({QPointF(2, 13), QPointF(7, 7), QPointF(10, 10), QPointF(12, 8), QPointF(14, 13)}));
    }
    // A name that no branch above draws gets a blank icon.
    return QIcon(pixmap);
}

// Moments are compared to the minute: the time box shows no seconds.
QDateTime toMinute(const QDateTime &t)
{
    // 08:27:45 becomes 08:27:00, so a stored moment with seconds equals what the boxes show. An
    // invalid moment is returned as it is.
    return t.isValid() ? QDateTime(t.date(), QTime(t.time().hour(), t.time().minute())) : t;
}

} // namespace

// The order must match colorActions in createActions, which pairs the two by index. Values keep
// red in the low byte, so 255 is red and 16711680 (0xFF0000) is blue.
const TNotesForm::NoteColor TNotesForm::Colors[7] = {
    {"SetWhite", "Biały", 16777215},
    {"SetYellow", "Żółty", 14811135},
    {"SetOrange", "Pomarańczowy", 7843569},
    {"SetViolet", "Fioletowy", 14651302},
    {"SetBlue", "Niebieski", 16711680},
    {"SetGreen", "Zielony", 65280},
    {"SetRed", "Czerwony", 255},
};

TNotesForm::TNotesForm(TDocDM &dm, QWidget *parent)
    : TZvSectionForm(parent), FDM(dm), FNotes(dm.Notes), FSelNotes(dm.SelNotes),
      FKeys(dm.SelectionKeys(TDocDM::selNotes))
{
    zv::ui::SetHelpTopic(this, HelpContext);
    setObjectName(QStringLiteral("NotesForm"));
    setWindowTitle(QStringLiteral("Notatki"));
    // Wraps the data module's selection keys for the grid; createControls hands the pointer on, so
    // it has to exist by then.
    FKeySet = std::make_unique<zv::ui::KeySetOf<TKeyList>>(FKeys);
    // Actions come before controls, because the grid's menu and the toolbar are filled from them.
    createActions();
    createControls();

    // FormCreate
    FEditingNoteId = 0;
    // The list's moves save a note being edited and refresh the status.
    FBeforeScrollKey = FSelNotes.BeforeScroll.Add([this](TZvDataSet &) {
        // There is nothing to save while FNotes only browses, and FSaving means the list is being
        // moved by the form's own code.
        if (FCreating || FSaving || FNotes.State() == dsBrowse || FNotes.State() == dsInactive)
            return;
        // A note moved to another day is shown there when the list's new
        // row is chosen (NotesGridSelectRecord).
        const qint32 id = FEditingNoteId;
        // The stored moment is read before saving, to be compared with the one read back
        // afterwards.
        const QDateTime before = toMinute(FNotes.FieldByName(QStringLiteral("note_date")).AsDateTime());
        SaveNote(false);
        if (id && FNotes.Locate(QStringLiteral("note_id"), id) &&
            toMinute(FNotes.FieldByName(QStringLiteral("note_date")).AsDateTime()) != before)
            FMovedNote = id;
    });
    FAfterScrollKey = FSelNotes.AfterScroll.Add([this](TZvDataSet &) {
        if (!FCreating)
            ShowStatus();
    });
    // Without settings or storage the form keeps its default layout and the grid saves none.
    if (TZvAppStorage *storage = dm.Settings ? dm.Settings->Storage : nullptr) {
        FLayoutStore = std::make_unique<zv::ui::LayoutStoreOf<TZvAppStorage>>(*storage);
        NotesGrid->AppStorage = FLayoutStore.get();
        NotesGrid->AppStoragePath = kStoragePath + QStringLiteral("Notes\\");
        NotesGrid->LoadLayout();
        SetShowTreeView(storage->ReadBoolean(kStoragePath + QStringLiteral("ShowTreeView"), true));
        const int width = storage->ReadInteger(kStoragePath + QStringLiteral("TreeViewWidth"), 0);
        // A width of 0 means none was stored. The right side gets what is left of the window, but
        // at least 200.
        if (width > 0)
            FSplitter->setSizes({width, std::max(200, this->width() - width)});
    }
}

TNotesForm::~TNotesForm()
{
    // The datasets come from the data module and the handlers capture this form, so they must not
    // be called once it is gone.
    FSelNotes.BeforeScroll.Remove(FBeforeScrollKey);
    FSelNotes.AfterScroll.Remove(FAfterScrollKey);
    if (Note) {
        // The editor is a child widget and is deleted only after this body and the form's members
        // are gone, so its callbacks into the form are cut first.
        Note->OnBeforeNavigate = nullptr;
        Note->OnDocumentComplete = nullptr;
        Note->OnCommandStateChange = nullptr;
    }
}

QAction *TNotesForm::makeAction(const char *name, const QString &text, const QString &hint,
                                const QKeySequence &key)
{
    QAction *a = zv::ui::NewViewAction(this, name, text, hint, key);
    // An action's shortcut works only when a widget holds the action, even if no menu shows it.
    addAction(a);
    return a;
}

void TNotesForm::createActions()
{
    NewNote =
        makeAction("NewNote", QStringLiteral("Nowa notatka"), QString(), QKeySequence(Qt::CTRL | Qt::Key_N));
    DelNote =
        makeAction("DelNote", QStringLiteral("Usuń notatkę"), QString(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EditNote = makeAction("EditNote", QStringLiteral("Edytuj notatkę"), QString(),
                          QKeySequence(Qt::CTRL | Qt::Key_E));
    LoadFromFile = makeAction("LoadFromFile", QStringLiteral("Wczytaj z pliku..."), QString());
    SaveToFile = makeAction("SaveToFile", QStringLiteral("Zapisz do pliku..."), QString());
    connect(NewNote, &QAction::triggered, this, &TNotesForm::NewNoteExecute);
    connect(DelNote, &QAction::triggered, this, &TNotesForm::DelNoteExecute);
    connect(EditNote, &QAction::triggered, this, &TNotesForm::EditNoteExecute);
    // Called without arguments so that the default, empty file name applies and the user is asked
    // for a file; triggered would otherwise pass its checked flag.
    connect(LoadFromFile, &QAction::triggered, this, [this] { LoadFromFileExecute(); });
    connect(SaveToFile, &QAction::triggered, this, [this] { SaveToFileExecute(); });

    // Makes one formatting action, with the hint also as its text. The commands look up Note only
    // when triggered, which lets the actions be made before the editor exists.
    auto format = [this](const char *name, const QString &hint, const QString &icon, bool checkable,
                         std::function<void()> run) {
        QAction *a = makeAction(name, hint, hint);
        a->setIcon(themeIcon(icon));
        a->setCheckable(checkable);
        connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
        return a;
    };
    // Toggles from the editor's own state and not from the button's check mark, which
    // NoteCommandStateChange only sets to follow the text.
    FontBold = format("FontBold", QStringLiteral("Pogrubiona"), QStringLiteral("format-text-bold"), true,
                      [this] { Note->SetBold(!Note->GetBold()); });
    FontItalic = format("FontItalic", QStringLiteral("Kursywa"), QStringLiteral("format-text-italic"), true,
                        [this] { Note->SetItalic(!Note->GetItalic()); });
    FontUnderline =
        format("FontUnderline", QStringLiteral("Podkreślenie"), QStringLiteral("format-text-underline"), true,
               [this] { Note->SetUnderline(!Note->GetUnderline()); });
    // The editor's alignment codes are 0 for left, 1 for right and 2 for centred;
    // NoteCommandStateChange reads the same codes.
    LeftJustify = format("LeftJustify", QStringLiteral("Wyrównaj do lewej"),
                         QStringLiteral("format-justify-left"), true, [this] { Note->SetAlignment(0); });
    Center = format("Center", QStringLiteral("Wyśrodkuj"), QStringLiteral("format-justify-center"), true,
                    [this] { Note->SetAlignment(2); });
    RightJustify = format("RightJustify", QStringLiteral("Wyrównaj do prawej"),
                          QStringLiteral("format-justify-right"), true, [this] { Note->SetAlignment(1); });
    NumList = format("NumList", QStringLiteral("Numerowanie"), QStringLiteral("format-list-ordered"), false,
                     [this] { Note->InsertOrderedList(); });
    Bullets = format("Bullets", QStringLiteral("Wypunktowanie"), QStringLiteral("format-list-unordered"),
                     false, [this] { Note->InsertUnorderedList(); });
    DecreaseIndent = format("DecreaseIndent", QStringLiteral("Zmniejsz wcięcie"),
                            QStringLiteral("format-indent-less"), false, [this] { Note->Outdent(); });
    IncreaseIndent = format("IncreaseIndent", QStringLiteral("Zwiększ wcięcie"),
                            QStringLiteral("format-indent-more"), false, [this] { Note->Indent(); });
    InsertHR =
        format("InsertHR", QStringLiteral("Wstaw linię poziomą"), QStringLiteral("insert-horizontal-rule"),
               false, [this] { Note->InsertHorizontalRule(); });
    InsertHyperlink = format("InsertHyperlink", QStringLiteral("Utwórz hiperłącze"),
                             QStringLiteral("insert-link"), false, [this] { Note->CreateLink(QString()); });
    InsertImage = format("InsertImage", QStringLiteral("Wstaw obraz"), QStringLiteral("insert-image"), false,
                         [this] { Note->InsertImage(QString(), false); });
    // F1 and Ctrl+N work from the editor too: the view's shortcuts come first.
    Help = makeAction("Help", QStringLiteral("Pomoc"), QString(), QKeySequence(Qt::Key_F1));
    connect(Help, &QAction::triggered, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
    LoadFromFile->setIcon(themeIcon(QStringLiteral("document-open")));
    SaveToFile->setIcon(themeIcon(QStringLiteral("document-save")));

    FColorGroup = new QActionGroup(this);
    FColorGroup->setExclusive(true);
    // Same order as Colors: the loop takes the name, caption and value from one array and stores
    // the action through the other.
    QAction **colorActions[] = {&SetWhite, &SetYellow, &SetOrange, &SetViolet, &SetBlue, &SetGreen, &SetRed};
    for (int i = 0; i < 7; ++i) {
        QAction *a = makeAction(Colors[i].action, QString::fromUtf8(Colors[i].caption), QString());
        a->setCheckable(true);
        QPixmap swatch(12, 12);
        swatch.fill(TZvDBComboBoxImgClr::ColorFromStored(Colors[i].value));
        a->setIcon(QIcon(swatch));
        FColorGroup->addAction(a);
        // Copied for the lambda, which runs long after the loop has ended.
        const int value = Colors[i].value;
        connect(a, &QAction::triggered, this, [this, value] { SetNoteColor(value); });
        *colorActions[i] = a;
    }

    NoteMenu = new QMenu(QStringLiteral("&Notatka"), this);
    NoteMenu->setObjectName(QStringLiteral("NoteMenu"));
    NoteMenu->addAction(NewNote);
    NoteMenu->addAction(DelNote);
    NoteMenu->addAction(EditNote);
    NoteMenu->addSeparator();
    ColorMenu = NoteMenu->addMenu(QStringLiteral("Kolor"));
    ColorMenu->setObjectName(QStringLiteral("ColorMenu"));
    ColorMenu->addActions(FColorGroup->actions());
}

void TNotesForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(FSplitter);

    TreeView = new QTreeWidget(FSplitter);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        if (QTreeWidgetItem *item = TreeView->itemAt(p))
            TreeView->setCurrentItem(item); // right click selects
    });
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] {
        // Set while the tree is cleared or rebuilt, when a change of the current node is not a
        // choice of the user.
        if (!FTreeChangeDetached)
            TreeViewChange();
    });

    auto *right = new QSplitter(Qt::Vertical, FSplitter);
    NotesGrid = new TZarvoDBGrid(right);
    NotesGrid->setObjectName(QStringLiteral("NotesGrid"));
    NotesGrid->SetDataSource(FDM.DataSource(QStringLiteral("SelNotes")));
    NotesGrid->SetColumns(
        {QStringLiteral("subject"), QStringLiteral("note_date"), QStringLiteral("last_modify")});
    NotesGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    NotesGrid->KeyField = QStringLiteral("note_id");
    NotesGrid->KeyList = FKeySet.get();
    NotesGrid->SetReadOnly(true);
    NotesGrid->OnSelectRecord = [this](TZarvoDBGrid &) { NotesGridSelectRecord(); };
    NotesGrid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                         bool) { NotesGridDrawColumnCell(p, r, f.Index(), row); };
    // Lets eventFilter take the Delete key before the grid sees it.
    NotesGrid->installEventFilter(this);
    NotesGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    NotesGrid->addActions({NewNote, DelNote, EditNote, ColorMenu->menuAction()});

    auto *bottom = new QWidget(right);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 3, 0, 0);
    bottomLayout->setSpacing(3);
    auto *panel2 = new QWidget(bottom);
    panel2->setObjectName(QStringLiteral("Panel2"));
    auto *row = new QHBoxLayout(panel2);
    row->setContentsMargins(3, 0, 9, 0);
    row->setSpacing(3);
    auto *subjectLabel = new QLabel(QStringLiteral("&Temat"), panel2);
    NoteSubject = new QLineEdit(panel2);
    NoteSubject->setObjectName(QStringLiteral("NoteSubject"));
    NoteSubject->setMaxLength(100);
    subjectLabel->setBuddy(NoteSubject);
    // Emitted on Enter and when the box loses the focus, so the list gets the new subject without
    // a full save.
    connect(NoteSubject, &QLineEdit::editingFinished, this, [this] { StoreSubject(); });
    NoteDate = new QDateEdit(panel2);
    NoteDate->setObjectName(QStringLiteral("NoteDate"));
    NoteDate->setCalendarPopup(true);
    NoteDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The lowest date stands for "no note": the box shows nothing then.
    NoteDate->setSpecialValueText(QStringLiteral(" "));
    NoteTime = new QTimeEdit(panel2);
    NoteTime->setObjectName(QStringLiteral("NoteTime"));
    NoteTime->setDisplayFormat(QStringLiteral("HH:mm"));
    row->addWidget(subjectLabel);
    row->addWidget(NoteSubject, 1);
    row->addWidget(NoteDate);
    row->addWidget(NoteTime);

    FormatToolBar = new QToolBar(bottom);
    FormatToolBar->setObjectName(QStringLiteral("FormatToolBar"));
    FormatToolBar->setIconSize(QSize(16, 16));
    FontNameList = new QFontComboBox(FormatToolBar);
    FontNameList->setObjectName(QStringLiteral("FontNameList"));
    FontNameList->setFontFilters(QFontComboBox::ScalableFonts);
    FontNameList->setMaximumWidth(160);
    FontSizeList = new QComboBox(FormatToolBar);
    FontSizeList->setObjectName(QStringLiteral("FontSizeList"));
    FontSizeList->addItems({"8", "10", "12", "14", "18", "24", "36"});
    TextColorList = new QComboBox(FormatToolBar);
    TextColorList->setObjectName(QStringLiteral("TextColorList"));
    TextColorList->setMaximumWidth(110);
    for (const StandardColor &c : kTextColors) {
        QPixmap swatch(12, 12);
        swatch.fill(TZvDBComboBoxImgClr::ColorFromStored(c.value));
        // The colour value is kept as item data, where NoteCommandStateChange looks it up to
        // select the matching entry.
        TextColorList->addItem(QIcon(swatch), QString::fromUtf8(c.name), c.value);
    }
    FormatToolBar->addWidget(FontNameList);
    FormatToolBar->addWidget(FontSizeList);
    FormatToolBar->addWidget(TextColorList);
    FormatToolBar->addSeparator();
    FormatToolBar->addActions({FontBold, FontItalic, FontUnderline});
    FormatToolBar->addSeparator();
    FormatToolBar->addActions({LeftJustify, Center, RightJustify});
    FormatToolBar->addSeparator();
    FormatToolBar->addActions({NumList, Bullets, DecreaseIndent, IncreaseIndent});
    FormatToolBar->addSeparator();
    FormatToolBar->addActions({InsertHR, InsertHyperlink, InsertImage});
    FormatToolBar->addSeparator();
    FormatToolBar->addActions({LoadFromFile, SaveToFile});

    // This signal also reports changes made by code, so NoteCommandStateChange has to block it.
    // The two lists below use activated, which only the user causes.
    connect(FontNameList, &QFontComboBox::currentFontChanged, this, [this](const QFont &font) {
        Note->SetFontName(font.family());
        // Gives the focus back to the text, so that the user can go on typing with the new font.
        Note->setFocus();
    });
    connect(FontSizeList, &QComboBox::activated, this, [this](int index) {
        // The seven entries stand for the editor's sizes 1 to 7: "12" has index 2 and sets size 3.
        Note->SetFontSize(index + 1);
        Note->setFocus();
    });
    connect(TextColorList, &QComboBox::activated, this, [this](int index) {
        Note->SetFontColor(TextColorList->itemData(index).toInt());
        Note->setFocus();
    });

    Note = new TZvHTMLEdit(bottom);
    Note->setObjectName(QStringLiteral("Note"));
    Note->setAcceptDrops(false);
    Note->OnDocumentComplete = [this](TZvIEViewer &) { NoteDocumentComplete(); };
    Note->OnBeforeNavigate = [this](TZvIEViewer &, const QUrl &url, bool &cancel) {
        NoteBeforeNavigate(url, cancel);
    };

    bottomLayout->addWidget(panel2);
    bottomLayout->addWidget(FormatToolBar);
    bottomLayout->addWidget(Note, 1);
    right->addWidget(NotesGrid);
    right->addWidget(bottom);
    // The editor's part grows twice as fast as the list when the window gets taller.
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 2);
    FSplitter->addWidget(TreeView);
    FSplitter->addWidget(right);
    FSplitter->setStretchFactor(1, 1);
    // Starting widths; the constructor replaces them when a tree width was stored.
    FSplitter->setSizes({180, 620});

    setTabOrder(TreeView, NotesGrid);
    setTabOrder(NotesGrid, NoteSubject);
    setTabOrder(NoteSubject, NoteDate);
    setTabOrder(NoteDate, NoteTime);
    setTabOrder(NoteTime, Note);
}

bool TNotesForm::Editing() const { return FNotes.State() == dsEdit || FNotes.State() == dsInsert; }

void TNotesForm::SetShowTreeView(bool show) { TreeView->setVisible(show); }

void TNotesForm::showEvent(QShowEvent *event)
{
    TZvSectionForm::showEvent(event);
    // The tree and list are filled at the first show only; later shows just write the status
    // again.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    ShowStatus(); // the panels held another section's counts
}

void TNotesForm::FormShow()
{
    // Selects today's node, but TreeViewChange does nothing while FCreating is set, hence the
    // direct call below.
    RebuildTree();
    FCreating = false;
    // The first node was chosen while the view was being created.
    TreeViewChange();
    SetReadOnlyLook();
    updateActions();
}

void TNotesForm::FormClose()
{
    // Saving comes first, while the list is still open and the editor still holds the note.
    SaveNote(false);
    NotesGrid->SaveLayout();
    if (TZvAppStorage *storage = FDM.Settings ? FDM.Settings->Storage : nullptr) {
        storage->WriteBoolean(kStoragePath + QStringLiteral("ShowTreeView"), TreeView->isVisible());
        storage->WriteInteger(kStoragePath + QStringLiteral("TreeViewWidth"), TreeView->width());
    }
}

bool TNotesForm::CommitPendingEdits()
{
    // Until the first show no note has been loaded. The answer is true either way, so this form
    // does not hold up its caller.
    if (!FCreating)
        SaveNote(false);
    return true;
}

// ---- the tree ----

QString TNotesForm::MonthName(int month)
{
    // A month outside 1 to 12 gives an empty text instead of reading past the table.
    return month >= 1 && month <= 12 ? QString::fromUtf8(kMonthNames[month - 1]) : QString();
}

int TNotesForm::MonthFromName(const QString &name)
{
    for (int i = 0; i < 12; ++i)
        if (name == QString::fromUtf8(kMonthNames[i]))
            return i + 1;
    // An unknown name gives 0, which SelectNotesOf takes as "no month".
    return 0;
}

int TNotesForm::NodeLevel(const QTreeWidgetItem *node)
{
    // Counts the parents: 0 for a year, 1 for a month, 2 for a day. A null node also gives 0, so
    // callers check for null themselves.
    int level = 0;
    for (const QTreeWidgetItem *p = node ? node->parent() : nullptr; p; p = p->parent())
        ++level;
    return level;
}

QTreeWidgetItem *TNotesForm::FindOrAddDateNode(const QDate &date, bool add)
{
    // Looks for a child by its text, at the top level when there is no parent. If it is missing,
    // it is appended at the end, or null is returned when `add` is false.
    auto child = [add](QTreeWidgetItem *parent, QTreeWidget *tree, const QString &text) -> QTreeWidgetItem * {
        const int count = parent ? parent->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem *item = parent ? parent->child(i) : tree->topLevelItem(i);
            if (item->text(0) == text)
                return item;
        }
        if (!add)
            return nullptr;
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, text);
        return item;
    };
    // 1 May 2026 leads through "2026" and "Maj" to "1". With `add` false the first missing level
    // makes the whole result null.
    QTreeWidgetItem *year = child(nullptr, TreeView, QString::number(date.year()));
    QTreeWidgetItem *month = year ? child(year, TreeView, MonthName(date.month())) : nullptr;
    return month ? child(month, TreeView, QString::number(date.day())) : nullptr;
}

void TNotesForm::RebuildTree()
{
    // The old value is put back instead of false, because DelNoteExecute calls this with the flag
    // already set.
    const bool detached = FTreeChangeDetached;
    FTreeChangeDetached = true;
    TreeView->clear();
    FTreeChangeDetached = detached;
    if (FNotes.Active()) {
        // The walk below moves FNotes through all its rows, so its place is kept and restored if
        // the bookmark still holds.
        const TZvBookmark mark = FNotes.GetBookmark();
        FNotes.DisableControls();
        // Goes from the last note to the first, and new nodes are appended in the order their
        // dates are met. A note without a date gets no node.
        for (FNotes.Last(); !FNotes.Bof(); FNotes.Prior()) {
            const TZvField &date = FNotes.FieldByName(QStringLiteral("note_date"));
            if (!date.IsNull())
                FindOrAddDateNode(date.AsDateTime().date());
            if (FNotes.RecNo() <= 1)
                break;
        }
        if (FNotes.BookmarkValid(mark))
            FNotes.GotoBookmark(mark);
        FNotes.EnableControls();
    }
    // Today gets a node even when it has no notes, so there is something to select in an empty
    // tree.
    QTreeWidgetItem *today = FindOrAddDateNode(zv::today());
    TreeView->expandAll();
    // Runs TreeViewChange, and with it a new query of the list, unless the signal is detached or
    // the form is still being created.
    TreeView->setCurrentItem(today);
}

void TNotesForm::TreeViewChange()
{
    QTreeWidgetItem *node = TreeView->currentItem();
    if (!node || FCreating)
        return;
    if (TreeView->isVisible())
        TreeView->setFocus();
    // Must come before the query is closed, because SaveNote does nothing once the list is
    // inactive.
    SaveNote(false);
    // The cast is not checked at run time: SelNotes has to be a TZvQuery, whose SQL can be
    // replaced.
    auto *query = static_cast<TZvQuery *>(&FSelNotes);
    query->Close();
    const int level = NodeLevel(node);
    if (level == 2) {
        const QTreeWidgetItem *month = node->parent();
        SelectNotesOf(*query, month->parent()->text(0).toInt(), MonthFromName(month->text(0)),
                      node->text(0).toInt());
    } else {
        // The node "Maj" under "2026" asks for year 2026 and month 5; a year node passes month 0
        // and so lists the whole year.
        const QTreeWidgetItem *year = level == 1 ? node->parent() : node;
        SelectNotesOf(*query, year->text(0).toInt(), level == 1 ? MonthFromName(node->text(0)) : 0);
    }
    query->Open();
    // Set after each Open, since the fields are looked up in the result that has just been opened.
    const std::pair<const char *, const char *> labels[] = {
        {"subject", "Temat"}, {"note_date", "Data utworzenia"}, {"last_modify", "Data modyfikacji"}};
    for (const auto &[field, label] : labels)
        query->FieldByName(QLatin1String(field)).DisplayLabel = QString::fromUtf8(label);
    // The dates as wide as their captions and texts; the subject takes the
    // rest, whatever the window's width now or later.
    QHeaderView *header = NotesGrid->horizontalHeader();
    header->setStretchLastSection(false);
    NotesGrid->setColumnWidth(1, 150);
    NotesGrid->setColumnWidth(2, 150);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The list now shows another node, so a note waiting to be followed and the keys of the old
    // selection no longer apply.
    FMovedNote = 0;
    FKeys.Clear();
    if (FSelNotes.IsEmpty())
        ShowCurrentNote();
    else
        SelectNote(FSelNotes.FieldByName(QStringLiteral("note_id")).AsInteger());
    ShowStatus();
    updateActions();
}

// ---- notes ----

void TNotesForm::SelectNote(qint32 noteId)
{
    // Puts both datasets on the note and adds it to the selection. Callers clear FKeys first when
    // it is to be the only one; a note that is not found changes nothing.
    if (!FNotes.Locate(QStringLiteral("note_id"), noteId))
        return;
    FKeys.AddKey(noteId);
    // Refresh and Locate move the list, and the flag keeps its BeforeScroll handler from taking
    // that for the user leaving the note.
    FSaving = true;
    FSelNotes.Refresh();
    FSelNotes.Locate(QStringLiteral("note_id"), noteId);
    FSaving = false;
    ShowCurrentNote();
}

void TNotesForm::ShowCurrentNote()
{
    // The note counts as shown only when both datasets stand on the same id. Otherwise
    // FEditingNoteId becomes 0, which empties the boxes and makes SaveNote return at once.
    const bool same = FSelNotes.Active() && !FSelNotes.IsEmpty() && FNotes.Active() && !FNotes.IsEmpty() &&
                      FNotes.FieldByName(QStringLiteral("note_id")).AsInteger() ==
                          FSelNotes.FieldByName(QStringLiteral("note_id")).AsInteger();
    FEditingNoteId = same ? FNotes.FieldByName(QStringLiteral("note_id")).AsInteger() : 0;
    // Empty means "not loaded yet": until NoteDocumentComplete fills it, SaveNote leaves the
    // stored body alone.
    FLoadedHtml.clear();
    if (FEditingNoteId) {
        NoteSubject->setText(FNotes.FieldByName(QStringLiteral("subject")).AsString());
        const QDateTime at = FNotes.FieldByName(QStringLiteral("note_date")).AsDateTime();
        NoteDate->setDate(at.date());
        NoteTime->setTime(at.time());
        // Cut during loading; NoteDocumentComplete connects it again if the note is being edited.
        Note->OnCommandStateChange = nullptr;
        Note->SetHtml(FNotes.FieldByName(QStringLiteral("note")).AsString());
    } else {
        NoteSubject->clear();
        // The lowest date makes the box show its blank special text.
        NoteDate->setDate(NoteDate->minimumDate());
        NoteTime->setTime(QTime(0, 0));
        Note->SetHtml(EmptyNoteHtml());
    }
    updateActions();
}

void TNotesForm::NoteDocumentComplete()
{
    const bool editing = Editing() && FEditingNoteId != 0;
    // The text can be changed only while the dataset is in editing, so Edit has to be called
    // before the document is loaded.
    Note->SetEditable(editing);
    // What the editor makes of the stored note, to tell a real change from
    // the engine's own rewriting of the markup.
    FLoadedHtml = FEditingNoteId ? Note->GetHtml() : QString();
    if (editing)
        Note->OnCommandStateChange = [this](TZvHTMLEdit &) { NoteCommandStateChange(); };
    else
        Note->OnCommandStateChange = nullptr;
}

void TNotesForm::NoteCommandStateChange()
{
    // A hidden or loading editor has no useful cursor position to report.
    if (!Note->isVisible() || Note->Loading())
        return;
    // Without the blockers, showing the font at the cursor would send it back through SetFontName
    // and change the text.
    const QSignalBlocker b1(FontNameList), b2(FontSizeList), b3(TextColorList);
    const QString font = Note->GetFontName();
    if (!font.isEmpty() && FontNameList->findText(font) >= 0)
        FontNameList->setCurrentIndex(FontNameList->findText(font));
    const int size = Note->GetFontSize();
    // Any other size, like an unlisted font or colour, leaves the list as it was.
    if (size >= 1 && size <= 7)
        FontSizeList->setCurrentIndex(size - 1);
    const int color = TextColorList->findData(Note->GetFontColor());
    if (color >= 0)
        TextColorList->setCurrentIndex(color);
    // setChecked does not emit triggered, so the buttons follow the text without running their
    // commands.
    FontBold->setChecked(Note->GetBold());
    FontItalic->setChecked(Note->GetItalic());
    FontUnderline->setChecked(Note->GetUnderline());
    const int align = Note->GetAlignment();
    LeftJustify->setChecked(align == 0);
    Center->setChecked(align == 2);
    RightJustify->setChecked(align == 1);
}

QDateTime TNotesForm::editedMoment() const { return QDateTime(NoteDate->date(), NoteTime->time()); }

void TNotesForm::SaveNote(bool reselect)
{
    // Does nothing during another save, with no note in the editor, with a closed or empty list,
    // or when FNotes has moved to another note; the last check keeps the text from being written
    // to the wrong row.
    if (FSaving || FEditingNoteId == 0 || !FSelNotes.Active() || FSelNotes.IsEmpty() || !FNotes.Active() ||
        FNotes.IsEmpty() || FNotes.FieldByName(QStringLiteral("note_id")).AsInteger() != FEditingNoteId)
        return;
    FSaving = true;
    // Clears the flag on every way out of the function, also after the early reset below.
    const auto done = qScopeGuard([this] { FSaving = false; });
    // Only a real change is posted: posting stamps the modification time.
    bool changed = false;
    // Called before each changed field is written. Only the first call finds the dataset browsing;
    // it reads the row again and opens it for editing.
    auto edit = [this, &changed] {
        changed = true;
        if (FNotes.State() == dsBrowse) {
            FNotes.Refresh();
            FNotes.Edit();
        }
    };
    if (NoteSubject->text() != FNotes.FieldByName(QStringLiteral("subject")).AsString()) {
        edit();
        FNotes.FieldByName(QStringLiteral("subject")).SetAsString(NoteSubject->text());
    }
    // Compared without seconds: a stored 08:27:45 and 08:27 in the boxes are equal, so merely
    // opening a note does not count as a change.
    if (toMinute(editedMoment()) != toMinute(FNotes.FieldByName(QStringLiteral("note_date")).AsDateTime())) {
        edit();
        FNotes.FieldByName(QStringLiteral("note_date")).SetAsDateTime(toMinute(editedMoment()));
    }
    const QString html = Note->GetHtml();
    // Compared with the markup the editor gave right after loading and not with the stored text,
    // which the engine may have rewritten. An empty value means the load has not finished.
    if (!FLoadedHtml.isEmpty() && html != FLoadedHtml) {
        edit();
        FNotes.FieldByName(QStringLiteral("note")).SetAsString(html);
    }
    // Editing was opened but nothing changed, so it is dropped, and the state check below then
    // finds nothing to post.
    if (!changed && FNotes.State() == dsEdit)
        FNotes.Cancel();
    if (FNotes.State() != dsBrowse) {
        FNotes.Post();
        ShowStoredInList();
        if (reselect) {
            const qint32 id = FNotes.FieldByName(QStringLiteral("note_id")).AsInteger();
            // The note is posted by now, so the calls below, which can lead back here through
            // TreeViewChange, may run normally.
            FSaving = false;
            // Fails when the note's new date has no node in the tree yet; a rebuild adds it and
            // the second try finds it.
            if (!GotoNote(id)) {
                RebuildTree();
                GotoNote(id);
            }
            FKeys.Clear();
            SelectNote(id);
        }
    }
    // Also reached when nothing was posted, so a finished edit always leaves the boxes read-only.
    SetReadOnlyLook();
}

void TNotesForm::ShowStoredInList()
{
    // The list reads its rows again on the next paint.
    FSelNotes.InvalidateData();
    NotesGrid->viewport()->update();
}

void TNotesForm::StoreSubject()
{
    // A new or edited note's subject is listed as soon as the user leaves
    // the subject box; the note stays in editing.
    if (FSaving || !Editing() || FEditingNoteId == 0 ||
        FNotes.FieldByName(QStringLiteral("note_id")).AsInteger() != FEditingNoteId ||
        NoteSubject->text() == FNotes.FieldByName(QStringLiteral("subject")).AsString())
        return;
    FNotes.FieldByName(QStringLiteral("subject")).SetAsString(NoteSubject->text());
    FNotes.Post();
    ShowStoredInList();
    // Post ended the editing. Opening it again keeps Editing() true, so that leaving the note
    // still saves the rest of it.
    FNotes.Edit();
}

bool TNotesForm::GotoNote(qint32 noteId)
{
    // Shows the note under its day in the tree and selects it in the list. False means that the
    // note, its day's node or its row was not found; callers then rebuild the tree and try again.
    if (!FNotes.Locate(QStringLiteral("note_id"), noteId))
        return false;
    const QDate date = FNotes.FieldByName(QStringLiteral("note_date")).AsDateTime().date();
    QTreeWidgetItem *day = date.isValid() ? FindOrAddDateNode(date, false) : nullptr;
    if (!day)
        return false;
    // Selecting the node that is already current emits no signal, so the list would not be queried
    // again without the direct call.
    if (TreeView->currentItem() == day)
        TreeViewChange();
    else
        TreeView->setCurrentItem(day);
    if (!FSelNotes.Locate(QStringLiteral("note_id"), noteId))
        return false;
    // TreeViewChange has just selected the first row of the day, so that key is removed before the
    // wanted note is added.
    FKeys.Clear();
    SelectNote(noteId);
    return true;
}

void TNotesForm::NotesGridSelectRecord()
{
    // The id is taken and cleared in one step, so that selections made on the way to the note do
    // not follow it again.
    if (const qint32 moved = std::exchange(FMovedNote, 0)) {
        // The note was saved with another date, so it is followed to its new day instead of
        // showing the row that was clicked.
        if (!GotoNote(moved)) {
            RebuildTree();
            GotoNote(moved);
        }
        ShowStatus();
        return;
    }
    if (FSelNotes.IsEmpty())
        return;
    if (Editing())
        SaveNote(true);
    // Moves FNotes to the list's row first, because ShowCurrentNote shows a note only when both
    // ids are equal.
    FNotes.Locate(QStringLiteral("note_id"), FSelNotes.FieldByName(QStringLiteral("note_id")).AsInteger());
    ShowCurrentNote();
    ShowStatus();
}

void TNotesForm::NewNoteExecute()
{
    if (!FDM.CanModifyData())
        return;
    SaveNote(false);
    FNotes.Insert();
    // Posted at once, before any text is typed, so that the note has an id by which GotoNote can
    // find it.
    FNotes.Post();
    const qint32 id = FNotes.FieldByName(QStringLiteral("note_id")).AsInteger();
    QTreeWidgetItem *node = TreeView->currentItem();
    if (node && NodeLevel(node) == 2) {
        const QTreeWidgetItem *month = node->parent();
        const QDate day(month->parent()->text(0).toInt(), MonthFromName(month->text(0)),
                        node->text(0).toInt());
        // With another day chosen in the tree the note is moved there, at 00:00. With today, a
        // month or a year chosen it keeps the date it was inserted with.
        if (day != zv::today()) {
            FNotes.Edit();
            FNotes.FieldByName(QStringLiteral("note_date")).SetAsDateTime(QDateTime(day, QTime(0, 0)));
            FNotes.Post();
        }
    }
    GotoNote(id);
    // Finding the note leaves the dataset browsing, so editing is opened only now.
    if (FNotes.State() == dsBrowse)
        FNotes.Edit();
    // Loaded a second time because the first load came before Edit; this one lets
    // NoteDocumentComplete make the text editable.
    Note->SetHtml(FNotes.FieldByName(QStringLiteral("note")).AsString());
    SetEditableLook();
    NoteSubject->setFocus();
    updateActions();
}

void TNotesForm::EditNoteExecute()
{
    if (!FDM.CanModifyData() || FSelNotes.IsEmpty())
        return;
    // Finishes the note edited so far, before FNotes is refreshed and moved to the chosen one.
    SaveNote(false);
    FNotes.Refresh();
    FNotes.Locate(QStringLiteral("note_id"), FSelNotes.FieldByName(QStringLiteral("note_id")).AsInteger());
    // Has to come before ShowCurrentNote, whose load makes the text editable only if the dataset
    // is already in editing.
    FNotes.Edit();
    ShowCurrentNote();
    SetEditableLook();
    NoteSubject->setFocus();
}

void TNotesForm::DelNoteExecute()
{
    if (!FDM.CanModifyData() || FKeys.Count() == 0)
        return;
    if (zv::ui::question(QStringLiteral("Czy chcesz trwale usunąć zaznaczoną notatkę?"),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    // From here SaveNote returns at once, so no later step can write the editor's text back to a
    // note being deleted.
    FEditingNoteId = 0;
    // Changes not yet posted are dropped along with the note.
    if (FNotes.State() != dsBrowse)
        FNotes.Cancel();
    // Goes through all the selected keys; one whose note cannot be found is passed over.
    for (int i = 0; i < FKeys.Count(); ++i)
        if (FNotes.Locate(QStringLiteral("note_id"), FKeys.GetKey(i)))
            FNotes.Delete();
    FKeys.Clear();
    FSelNotes.Refresh();
    if (FSelNotes.IsEmpty()) {
        FTreeChangeDetached = true;
        RebuildTree();
        FTreeChangeDetached = false;
        ShowCurrentNote();
    } else {
        SelectNote(FSelNotes.FieldByName(QStringLiteral("note_id")).AsInteger());
    }
    SetReadOnlyLook();
    ShowStatus();
    updateActions();
}

void TNotesForm::SetNoteColor(int color)
{
    if (FSelNotes.IsEmpty())
        return;
    const bool editing = Editing();
    // Saved first, because the refreshes below read the rows again and the note leaves editing.
    if (editing)
        SaveNote(false);
    // The colour is written through the list's own row. The flag keeps the list's handler from
    // saving in between, and FNotes is refreshed afterwards to see the new value.
    FSaving = true;
    FSelNotes.Refresh();
    FSelNotes.Edit();
    FSelNotes.FieldByName(QStringLiteral("color")).SetAsInteger(color);
    FSelNotes.Post();
    FSaving = false;
    FNotes.Refresh();
    ShowStatus();
    NotesGrid->viewport()->update();
    // Puts the user back into editing the note, as before the colour was chosen.
    if (editing)
        EditNoteExecute();
}

void TNotesForm::ShowStatus()
{
    // The panels belong to the section in front; its rows change behind it too.
    if (FDM.Host && isVisible()) {
        // Panel 2 gets the number of rows and panel 3 the number of selected notes; both are
        // emptied while the list is closed.
        const bool open = FSelNotes.Active();
        FDM.Host->SetStatusText(2, open ? QString::number(FSelNotes.RecordCount()) : QString());
        FDM.Host->SetStatusText(3, open ? QStringLiteral("Zaznaczonych: ") + QString::number(FKeys.Count())
                                        : QString());
    }
    if (FSelNotes.Active() && !FSelNotes.IsEmpty()) {
        // Ticks the menu entry of the current note's colour. A colour outside Colors leaves the
        // old tick, and setChecked does not trigger SetNoteColor.
        const int color = FSelNotes.FieldByName(QStringLiteral("color")).AsInteger();
        for (QAction *a : FColorGroup->actions())
            for (const NoteColor &c : Colors)
                if (a->objectName() == QLatin1String(c.action) && c.value == color)
                    a->setChecked(true);
    }
}

void TNotesForm::SetEditableLook()
{
    NoteSubject->setReadOnly(false);
    for (QWidget *w : std::initializer_list<QWidget *>{NoteSubject, NoteDate, NoteTime})
        w->setPalette(QPalette());
    NoteDate->setReadOnly(false);
    NoteTime->setReadOnly(false);
    FontNameList->setEnabled(true);
    FontSizeList->setEnabled(true);
    TextColorList->setEnabled(true);
}

void TNotesForm::SetReadOnlyLook()
{
    // Locks only the boxes and lists. The text itself is locked in NoteDocumentComplete, when a
    // note is loaded outside editing.
    NoteSubject->setReadOnly(true);
    NoteDate->setReadOnly(true);
    NoteTime->setReadOnly(true);
    for (QWidget *w : std::initializer_list<QWidget *>{NoteSubject, NoteDate, NoteTime}) {
        QPalette p = w->palette();
        // The button colour as background shows that the box cannot be typed in.
        p.setColor(QPalette::Base, palette().color(QPalette::Button));
        w->setPalette(p);
    }
    FontNameList->setEnabled(false);
    FontSizeList->setEnabled(false);
    TextColorList->setEnabled(false);
}

void TNotesForm::updateActions()
{
    const bool canModify = FDM.CanModifyData();
    const bool listed = FSelNotes.Active() && !FSelNotes.IsEmpty();
    NewNote->setEnabled(canModify && FNotes.Active());
    DelNote->setEnabled(canModify && listed);
    EditNote->setEnabled(canModify && listed);
    // Both file actions work on the editor's contents, so they depend on a note being shown and
    // not on the list.
    LoadFromFile->setEnabled(FEditingNoteId != 0);
    SaveToFile->setEnabled(FEditingNoteId != 0);
}

// ---- files and links ----

void TNotesForm::LoadFromFileExecute(const QString &fileName)
{
    QString file = fileName;
    // A given name skips the dialog; when the dialog is cancelled, the note stays as it was.
    if (file.isEmpty()) {
        QFileDialog dialog(this, QStringLiteral("Wczytaj z pliku"), QString(), QStringLiteral("*.html"));
        dialog.setDefaultSuffix(QStringLiteral("html"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        file = dialog.selectedFiles().constFirst();
    }
    // The document becomes the note's body when the note is next saved.
    Note->LoadFromFile(file);
    // The wait is needed because NoteDocumentComplete sets FLoadedHtml at the end of the load and
    // would overwrite the mark set below.
    Note->WaitForLoad();
    // A text that differs from the markup of a loaded document, so the next SaveNote sees a change
    // and stores the file's contents.
    FLoadedHtml = QStringLiteral("-");
}

void TNotesForm::SaveToFileExecute(const QString &fileName)
{
    QString file = fileName;
    if (file.isEmpty()) {
        // The note's subject is offered as the file name.
        QFileDialog dialog(this, QStringLiteral("Zapisz do pliku"), NoteSubject->text(),
                           QStringLiteral("*.html"));
        dialog.setDefaultSuffix(QStringLiteral("html"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        file = dialog.selectedFiles().constFirst();
    }
    if (!Note->SaveToFile(file))
        zv::ui::messageBox(QStringLiteral("Nie można zapisać pliku %1").arg(file), zv::ui::Icon::Error);
}

void TNotesForm::NoteBeforeNavigate(const QUrl &url, bool &cancel)
{
    const QString text = url.toString();
    // Links are stopped in the editor by default and handled here; only about:blank is let through
    // to load in place.
    cancel = true;
    if (text.left(7).toLower() == QLatin1String("mailto:")) {
        // Passes on what follows the 7 characters of "mailto:", including any parameters after the
        // address.
        zv::ui::urlPolicy().NewMessageTo(text.mid(7));
        return;
    }
    if (text.left(11).toLower() == QLatin1String("about:blank")) {
        cancel = false;
        return;
    }
    // A local page is shown in the editor, as the program shows its files.
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
        Note->LoadFromFile(url.toLocalFile());
        return;
    }
    zv::ui::urlPolicy().OpenURL(text);
}

bool TNotesForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only a plain Delete is taken, so combinations with Shift or Ctrl still reach the grid.
    if (watched == NotesGrid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete &&
        static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
        if (DelNote->isEnabled())
            DelNoteExecute();
        // The key is used up even when deleting is disabled, so the grid does not act on it by
        // itself.
        return true;
    }
    return TZvSectionForm::eventFilter(watched, event);
}

void TNotesForm::NotesGridDrawColumnCell(QPainter &painter, const QRect &rect, int field, int row)
{
    const int colorField = FSelNotes.FieldByName(QStringLiteral("color")).Index();
    // Read by row number, so painting does not move the current record and set off the scroll
    // handlers.
    const QVariant value = FSelNotes.IsEmpty() ? QVariant() : FSelNotes.ValueAt(row, colorField);
    const QColor color = value.isValid() && !value.isNull()
                             ? TZvDBComboBoxImgClr::ColorFromStored(value.toInt())
                             : TZvDBComboBoxImgClr::ColorFromStored(kDefaultNoteColor);
    // Leaves 2 pixels free on each side, so the cell's own background stays visible as a frame
    // around the note's colour.
    painter.fillRect(rect.adjusted(2, 2, -2, -2), color);
    const TZvField &f = FSelNotes.Fields(field);
    QString text;
    const QVariant v = FSelNotes.ValueAt(row, field);
    // A date that is set gets the long form of noteMoment; an empty one falls through and gives an
    // empty text.
    if (f.DataType() == TZvFieldKind::DateTime && v.isValid() && !v.isNull())
        text = noteMoment(v.toDateTime());
    else
        text = v.toString();
    painter.setPen(Qt::black);
    // 4 pixels of margin on the left and right: a column 150 wide leaves 142 for the text, and a
    // longer one ends in an ellipsis.
    const QRect inner = rect.adjusted(4, 0, -4, 0);
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
}
