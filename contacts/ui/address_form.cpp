/*
 * Shows the address book as a section view: a letter bar, the list of people, and pages with the
 * current person's details, activities and picture. SelAddress holds the list, narrowed by letter
 * or search results, and its current row; AddressBook is moved to the same id when something is to
 * be edited. The controls are built and bound in the constructor, and RefreshView brings letter,
 * status and actions in line with the current row. An edit runs from BeginAddressEdit to
 * EndAddressEdit or CancelAddressEdit, and FEditOpen decides which dataset pictures and default
 * contacts are taken from.
 */
#include "contacts/ui/address_form.h"

#include "contacts/address_book_rows.h"
#include "contacts/doc_address_book.h"
#include "contacts/logging.h"
#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/key_list.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/db_picture.h"
#include "platform/ui/widgets/field_binding.h"
#include "platform/ui/widgets/find_edit.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zv::contacts;

// A letter's position here is its index in LetterButtons: Ć is at 3, so its button is
// LetterButtons[3]. The loops in PressedLetter and pressLetter count to 32, the length of this
// string, and must change with it.
const QString TAddressForm::Alphabet = QStringLiteral("ABCĆDEFGHIJKLŁMNOÓPQRSŚTUVWXYZŹŻ");

namespace {

// The address book's page of the help, behind F1 in the view.
constexpr int kAddressBookHelpTopic = 35;

// Starts the storage keys of this view. Bars add their object name and grids their layout name, as
// in AddressForm\PrivBar, so renaming one of them loses its stored state.
const QString kStoragePath = QStringLiteral("AddressForm\\");
// The index is the contact kind k used by the grids, actions and menus: 0 private, 1 home, 2 work.
// The names also go into object names and storage keys.
const char *const kKindNames[3] = {"Priv", "Home", "Work"};

// Pictures of the skin's menu list.
constexpr int kFindPicture = 85;
constexpr int kLowPriorityPicture = 87;
constexpr int kHighPriorityPicture = 88;
constexpr int kIconTitlePicture = 103;
constexpr int kPriorityTitlePicture = 104;
constexpr int kCompletedTitlePicture = 105;
// The title picture of the mail grid's icon column, of the mail list.
constexpr int kMailTitlePicture = 4;
constexpr int kPictureColumnWidth = 22;
// Room of a contact row's picture before its text.
constexpr int kContactTextIndent = 21;

// Field names are written in differing case in this view, as in "Annivers_type" and
// "annivers_date", so case must not decide.
bool isField(const TZvField &f, const char *name)
{
    return f.FieldName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A bar that shows or hides the widget under it ("Ogólne", "Rocznice", ...).
QToolButton *collapsibleBar(QWidget *parent, const QString &name, const QString &caption, QWidget *content,
                            bool open)
{
    auto *bar = new QToolButton(parent);
    bar->setObjectName(name);
    bar->setText(caption);
    bar->setCheckable(true);
    bar->setChecked(open);
    bar->setAutoRaise(true);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = bar->font();
    f.setBold(true);
    bar->setFont(f);
    // Applies the starting state by hand: the bar was checked before the connection below existed,
    // so toggled does not reach it.
    content->setVisible(open);
    // The content is the context object, so the connection ends with it and the lambda cannot
    // touch a destroyed panel.
    QObject::connect(bar, &QToolButton::toggled, content, [bar, content](bool on) {
        content->setVisible(on);
        bar->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    });
    return bar;
}

} // namespace

// Builds the whole view and then restores the user's state. FCreating holds RefreshView back until
// the end, because the steps in between would refresh controls that are not in their final state.
TAddressForm::TAddressForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
    : TZvSectionForm(parent), FDM(dm), FHost(host), FBook(DocAddressBook(dm)),
      FKeys(dm.SelectionKeys(TDocDM::selAddress))
{
    zv::ui::SetHelpTopic(this, kAddressBookHelpTopic);
    setObjectName(QStringLiteral("AddressForm"));
    setWindowTitle(QStringLiteral("Adresy"));
    FKeySet = std::make_unique<zv::ui::KeySetOf<TKeyList>>(FKeys);
    FLayoutStore = std::make_unique<zv::ui::LayoutStoreOf<TZvAppStorage>>(host.AppStorage());
    setColumnTitles();
    loadSkinImages();
    // The order of these calls matters: the controls add the actions to grids and letter bar, the
    // picture setup needs the grids, and the skin images are in place before both.
    createActions();
    createControls();
    setGridPictures();
    createMenus();
    FBook.AddressView = this;

    // FormCreate
    FEditOpen = false;
    // Goes through the same toggle as a user's click, which picks the letter, filters the list and
    // writes the setting back.
    if (FDM.Settings && FDM.Settings->FilterAddress)
        ToggleLetterFilter();
    SetActionType(0);
    // Loaded after createControls has set the default columns and widths, so a stored layout
    // replaces them.
    for (TZarvoDBGrid *grid : FGrids)
        grid->LoadLayout();
    TZvAppStorage &storage = host.AppStorage();
    ShowAddressList->setChecked(storage.ReadBoolean(kStoragePath + QStringLiteral("ShowAddressList"), true));
    // The bars are recognised by the ending "Bar"; letter buttons and the close button of the
    // search panel do not match. Checking a bar emits toggled, which shows or hides its content. A
    // bar with no stored value keeps its default.
    for (QToolButton *bar : findChildren<QToolButton *>()) {
        const QString key = kStoragePath + bar->objectName();
        if (bar->objectName().endsWith(QLatin1String("Bar")) && storage.ValueStored(key))
            bar->setChecked(storage.ReadBoolean(key, bar->isChecked()));
    }
    // 0 stands for no stored width; the splitter then keeps the sizes given in createControls.
    const int width = storage.ReadInteger(kStoragePath + QStringLiteral("ListWidth"), 0);
    if (width > 0)
        FSplitter->setSizes({width, 800});
    FCreating = false;
    RefreshView();
}

TAddressForm::~TAddressForm()
{
    // FormClose, FormDestroy
    for (TZarvoDBGrid *grid : FGrids)
        grid->SaveLayout();
    TZvAppStorage &storage = FHost.AppStorage();
    storage.WriteBoolean(kStoragePath + QStringLiteral("ShowAddressList"), ShowAddressList->isChecked());
    for (QToolButton *bar : findChildren<QToolButton *>())
        if (bar->objectName().endsWith(QLatin1String("Bar")))
            storage.WriteBoolean(kStoragePath + bar->objectName(), bar->isChecked());
    // A hidden list panel has no useful width, so the value stored earlier is kept.
    if (FListPanel && FListPanel->isVisible())
        storage.WriteInteger(kStoragePath + QStringLiteral("ListWidth"), FListPanel->width());
    // Another view may have registered itself meanwhile, and its pointer must not be cleared.
    if (FBook.AddressView == this)
        FBook.AddressView = nullptr;
    // The data sources belong to the data module. Detaching here, while the labels still exist,
    // keeps a later change of the data from calling into widgets being destroyed.
    for (TZvFieldBinding *b : FLabelBindings)
        b->SetDataSource(nullptr);
    if (Picture)
        Picture->Binding().SetDataSource(nullptr);
    if (PicturePreview)
        PicturePreview->Binding().SetDataSource(nullptr);
}

// ---------------------------------------------------------------- controls

void TAddressForm::setColumnTitles()
{
    struct Title
    {
        TZvDataSet *dataSet;
        const char *field, *title;
    };
    const Title titles[] = {
        {&FDM.SelAddress, "search_name", "Nazwa"},
        {&FDM.AddressAnnivers, "Annivers_type", "Rodzaj"},
        {&FDM.AddressAnnivers, "Annivers_date", "Data"},
        {&FDM.AddressAnnivers, "Annivers", "Rocznica"},
        {&FDM.Connections, "Connect_type", "Powiązanie"},
        {&FDM.Connections, "Display_name", "Osoba"},
        {&FDM.Additions, "Addition_name", "Notatka"},
        {&FDM.AddressTasks, "priority", "!"},
        {&FDM.AddressTasks, "completed", "✓"},
        {&FDM.AddressTasks, "end_date", "Termin"},
        {&FDM.AddressTasks, "subject", "Temat"},
        {&FDM.AddressAppointm, "appointm_date", "Data"},
        {&FDM.AddressAppointm, "duration", "Czas trwania"},
        {&FDM.AddressAppointm, "subject", "Temat"},
        {&FDM.AddressMail, "received_date", "Otrzymano"},
        {&FDM.AddressMail, "from", "Od"},
        {&FDM.AddressMail, "recipients", "Do"},
        {&FDM.AddressMail, "subject", "Temat"},
    };
    // The titles are set on the data module's fields and not on the grids, so they are shared with
    // other users of these datasets. It runs before the grids are created.
    for (const Title &t : titles)
        t.dataSet->DeclareField(QLatin1String(t.field)).DisplayLabel = QString::fromUtf8(t.title);
}

// Makes a read-only grid whose context menu consists of the actions added to it later. With an
// empty layoutName the grid stays out of FGrids, so its layout is neither loaded nor saved;
// MailGrid is made that way.
TZarvoDBGrid *TAddressForm::newGrid(QWidget *parent, const char *name, const char *source,
                                    const QStringList &columns, const QString &layoutName)
{
    auto *grid = new TZarvoDBGrid(parent);
    grid->setObjectName(QLatin1String(name));
    grid->SetDataSource(FDM.DataSource(QLatin1String(source)));
    grid->SetColumns(columns);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->SetReadOnly(true);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Lets eventFilter see the keys released in the grid, such as Delete on a contact.
    grid->installEventFilter(this);
    if (!layoutName.isEmpty()) {
        grid->AppStorage = FLayoutStore.get();
        grid->AppStoragePath = kStoragePath + layoutName + QLatin1Char('\\');
        FGrids << grid;
    }
    return grid;
}

// Binds a widget that displays a field but does not edit it, hence the empty store and
// setReadOnly. `show` may be given null when there is no field, so the functions passed in test
// for it.
void TAddressForm::showField(QWidget *widget, const char *source, const char *field,
                             std::function<void(TZvField *)> show)
{
    TZvFieldBinding::Access access;
    access.show = std::move(show);
    access.store = [](TZvField &) {};
    access.setReadOnly = [](bool) {};
    auto *binding = new TZvFieldBinding(widget, access);
    binding->SetDataField(QLatin1String(field));
    binding->SetDataSource(FDM.DataSource(QLatin1String(source)));
    // Remembered for the destructor, which detaches these bindings from their sources.
    FLabelBindings << binding;
}

QLabel *TAddressForm::boundLabel(QWidget *parent, const char *name, const char *field, bool wrap)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(wrap);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A double click on the label reaches eventFilter first and opens the editor instead of
    // selecting a word.
    label->installEventFilter(this);
    showField(label, "SelAddress", field,
              [label](TZvField *f) { label->setText(f ? f->DisplayText() : QString()); });
    return label;
}

void TAddressForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    LetterBar = new QToolBar(this);
    LetterBar->setObjectName(QStringLiteral("LetterBar"));
    LetterBar->setIconSize(QSize(12, 12));
    // The letters are the buttons' faces.
    LetterBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *letters = new QActionGroup(this);
    letters->setExclusive(true);
    QAction *hidden = LetterBar->addAction(QStringLiteral("?"));
    hidden->setVisible(false);
    for (int i = 0; i < Alphabet.size(); ++i) {
        const QChar letter = Alphabet.at(i);
        QAction *a = LetterBar->addAction(QString(letter));
        a->setCheckable(true);
        letters->addAction(a);
        // The toolbar makes the button for an action itself; it is fetched here so that
        // LetterButtons[i] belongs to Alphabet.at(i).
        auto *button = qobject_cast<QToolButton *>(LetterBar->widgetForAction(a));
        button->setObjectName(QStringLiteral("Letter") + QString::number(i));
        button->setMinimumWidth(20);
        LetterButtons[i] = button;
        // triggered comes from the user's click and not from setChecked, so pressLetter can move
        // the pressed letter without filtering the list again.
        connect(a, &QAction::triggered, this, [this, letter] { letterClicked(letter); });
    }
    // Allows a bar with no letter pressed, which is needed when the current name is empty or
    // starts with a character outside the alphabet.
    letters->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    LetterBar->addSeparator();
    LetterBar->addAction(FilterAddress);
    layout->addWidget(LetterBar);

    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    layout->addWidget(FSplitter, 1);
    FListPanel = createListPanel(FSplitter);

    PageControl = new QTabWidget(FSplitter);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->addTab(createPersonalPage(), QStringLiteral("Dane osobowe"));
    PageControl->addTab(createActionPage(), QStringLiteral("Działania"));
    PageControl->addTab(createPicturePage(), QStringLiteral("Zdjęcie"));
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int page) {
        // PageControlChange
        QAction *pages[] = {PersonalPage, ActionPage, PicturePage};
        // The array must keep the order of the addTab calls above. The test also covers -1, which
        // Qt sends when there is no current tab.
        if (page >= 0 && page < 3)
            pages[page]->setChecked(true);
        UpdatePageMenus();
    });
    FSplitter->setStretchFactor(1, 1);
    FSplitter->setSizes({220, 800});
    connect(ShowAddressList, &QAction::toggled, FListPanel, &QWidget::setVisible);
}

QWidget *TAddressForm::createListPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("ListPanel"));
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    FindEdit = new TZvFindEdit(panel);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setMaxLength(42);
    FindEdit->setPlaceholderText(QStringLiteral("Szukaj"));
    FindEdit->SetDataSet(&FDM.SelAddress);
    FindEdit->SetKeyFields({kSearchName, kDisplayName});
    FindEdit
        ->addAction(QIcon(zv::ui::skinImage(QStringLiteral("Menu"), kFindPicture)),
                    QLineEdit::LeadingPosition)
        ->setObjectName(QStringLiteral("FindEditPicture"));
    // This handler sets the letter from the text's first character, while the textChanged handler
    // marks the person on whom the list stands.
    FindEdit->OnChangeBegin = [this](PrefixFindEdit &) { findEditChangeBegin(); };
    connect(FindEdit, &QLineEdit::textChanged, this, [this] { findEditChange(); });
    v->addWidget(FindEdit);

    FilterWarnPanel = new QFrame(panel);
    FilterWarnPanel->setObjectName(QStringLiteral("FilterWarnPanel"));
    FilterWarnPanel->setFrameShape(QFrame::StyledPanel);
    FilterWarnPanel->setStyleSheet(QStringLiteral("#FilterWarnPanel { background: #fff3c4; }"));
    auto *warn = new QHBoxLayout(FilterWarnPanel);
    warn->setContentsMargins(4, 2, 2, 2);
    warn->addWidget(new QLabel(QStringLiteral("Wyniki wyszukiwania"), FilterWarnPanel), 1);
    auto *close = new QToolButton(FilterWarnPanel);
    close->setObjectName(QStringLiteral("FilterWarnClose"));
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Zamknij"));
    connect(close, &QToolButton::clicked, this, [this] { runGuarded([this] { ClearRecordFilter(); }); });
    warn->addWidget(close);
    FilterWarnPanel->hide();
    v->addWidget(FilterWarnPanel);

    AddressGrid = newGrid(panel, "AddressGrid", "SelAddress", {kSearchName}, QStringLiteral("Address"));
    AddressGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AddressGrid->KeyField = kAddressId;
    // FKeySet wraps FKeys, the data module's selection of addresses, so marks made here are the
    // ones that other users of that selection see.
    AddressGrid->KeyList = FKeySet.get();
    AddressGrid->horizontalHeader()->setStretchLastSection(true);
    AddressGrid->setColumnWidth(0, 200);
    connect(AddressGrid, &QAbstractItemView::doubleClicked, this, [this] {
        // While a transaction is open a double click is ignored, so it cannot start a second edit
        // inside a running one.
        if (FDM.DocDB.InTransaction())
            return;
        // An empty list has nobody to edit, so the double click starts a new entry there.
        runGuarded([this] { listHasRow() ? EditAddressExecute() : NewAddressExecute(); });
    });
    v->addWidget(AddressGrid, 1);
    return panel;
}

QWidget *TAddressForm::createPersonalPage()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("PersonalPageScroll"));
    scroll->setWidgetResizable(true);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("PersonalPageBody"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);

    auto *top = new QHBoxLayout;
    auto *gbPrivate = new QGroupBox(page);
    gbPrivate->setObjectName(QStringLiteral("gbPrivate"));
    gbPrivate->installEventFilter(this);
    auto *priv = new QHBoxLayout(gbPrivate);
    PicturePreview = new TDBJpegImage(gbPrivate);
    PicturePreview->setObjectName(QStringLiteral("PicturePreview"));
    PicturePreview->SetFitInWindow(true);
    PicturePreview->setFixedSize(72, 90);
    PicturePreview->setFrameShape(QFrame::StyledPanel);
    PicturePreview->installEventFilter(this);
    priv->addWidget(PicturePreview);
    auto *names = new QVBoxLayout;
    DisplayName = boundLabel(gbPrivate, "DisplayName", "display_name");
    QFont bold = DisplayName->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    DisplayName->setFont(bold);
    JobTitle = boundLabel(gbPrivate, "JobTitle", "job_title");
    Firm = boundLabel(gbPrivate, "Firm", "firm");
    Department = boundLabel(gbPrivate, "Department", "department");
    for (QLabel *l : {DisplayName, JobTitle, Firm, Department})
        names->addWidget(l);
    names->addStretch(1);
    priv->addLayout(names, 1);
    top->addWidget(gbPrivate, 2);

    // Builds one address box and hands label and map link back through reference parameters, which
    // the two calls below bind to members. `work` picks the object names and tells MapLinkClick
    // which address to look up.
    auto addressBox = [&](const char *name, const QString &caption, const char *field, QLabel *&label,
                          QLabel *&link, bool work) {
        auto *box = new QGroupBox(caption, page);
        box->setObjectName(QLatin1String(name));
        box->installEventFilter(this);
        auto *bl = new QVBoxLayout(box);
        label = boundLabel(box, work ? "WorkAddress" : "HomeAddress", field, true);
        bl->addWidget(label, 1);
        link = new QLabel(QStringLiteral("<a href=\"map\">Znajdź na mapie</a>"), box);
        link->setObjectName(work ? QStringLiteral("WorkMapLink") : QStringLiteral("HomeMapLink"));
        connect(link, &QLabel::linkActivated, this,
                [this, work] { runGuarded([=, this] { MapLinkClick(work); }); });
        bl->addWidget(link);
        top->addWidget(box, 1);
    };
    addressBox("gbHomeAddress", QStringLiteral("Adres domowy"), "home_address", HomeAddress, HomeMapLink,
               false);
    addressBox("gbWorkAddress", QStringLiteral("Adres do pracy"), "work_address", WorkAddress, WorkMapLink,
               true);
    v->addLayout(top);

    const char *const sources[3] = {"PrivContacts", "HomeContacts", "WorkContacts"};
    const char *const captions[3] = {"Ogólne", "Dom", "Praca"};
    for (int k = 0; k < 3; ++k) {
        const QString kind = QLatin1String(kKindNames[k]);
        // The byte array from toLatin1 is a temporary that lives until the whole call is finished,
        // so the pointer is good inside newGrid, which makes its own string of it.
        TZarvoDBGrid *grid =
            newGrid(page, (kind + QStringLiteral("ContactsGrid")).toLatin1().constData(), sources[k],
                    {QStringLiteral("contact_calc")}, kind + QStringLiteral("Contacts"));
        grid->setColumnWidth(0, 380);
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->horizontalHeader()->hide();
        grid->setMinimumHeight(70);
        grid->setMaximumHeight(110);
        grid->OnDrawColumnCell = [this](TZarvoDBGrid &g, QPainter &p, const QRect &r, TZvField &f, int row,
                                        bool sel) { drawContactCell(g, p, r, f, row, sel); };
        grid->addActions({DialKind[k], SMSKind[k], MailKind[k], GotoPage[k]});
        grid->addAction(new QAction(grid));
        grid->actions().last()->setSeparator(true);
        grid->addActions({NewContact[k], DelContact[k], EditContact[k], ContactCategories});
        connect(grid, &QAbstractItemView::doubleClicked, this,
                [this, k] { runGuarded([=, this] { NewContactExecute(k, contacts(k).IsEmpty()); }); });
        ContactGrids[k] = grid;
        v->addWidget(
            collapsibleBar(page, kind + QStringLiteral("Bar"), QString::fromUtf8(captions[k]), grid, true));
        v->addWidget(grid);
    }

    AnniversGrid = newGrid(page, "AnniversGrid", "AddressAnnivers",
                           {QStringLiteral("icon_index"), QStringLiteral("Annivers_type"),
                            QStringLiteral("Annivers_date"), QStringLiteral("Annivers")},
                           QStringLiteral("Anniversaries"));
    AnniversGrid->setColumnWidth(0, 22);
    AnniversGrid->setColumnWidth(2, 80);
    AnniversGrid->setMinimumHeight(70);
    AnniversGrid->setMaximumHeight(130);
    // Reads the description by the row number of the hint, so it fits the row pointed at and not
    // the dataset's current one.
    AnniversGrid->OnHint = [](TZarvoDBGrid &, TZvField &f, int row, QString &hint) {
        hint = f.DataSet().DisplayTextAt(row, f.DataSet().FieldByName(QStringLiteral("description")).Index());
    };
    AnniversGrid->addActions({NewAnniversary, DelAnniversary, EditAnniversary, AnniversCategories});
    connect(AnniversGrid, &QAbstractItemView::doubleClicked, this,
            [this] { runGuarded([this] { AnniversaryExecute(FDM.AddressAnnivers.IsEmpty()); }); });
    // Anniversaries, connections and notes start closed and the three contact lists open; stored
    // states replace this in the constructor.
    v->addWidget(
        collapsibleBar(page, QStringLiteral("AnniversBar"), QStringLiteral("Rocznice"), AnniversGrid, false));
    v->addWidget(AnniversGrid);

    ConnectionsGrid = newGrid(page, "ConnectionsGrid", "Connections",
                              {QStringLiteral("Connect_type"), QStringLiteral("Display_name")},
                              QStringLiteral("Connections"));
    ConnectionsGrid->setMinimumHeight(70);
    ConnectionsGrid->setMaximumHeight(130);
    ConnectionsGrid->addActions(
        {NewConnection, DelConnection, EditConnection, FindConnection, ConnectCategories});
    connect(ConnectionsGrid, &QAbstractItemView::doubleClicked, this,
            [this] { runGuarded([this] { ConnectionExecute(FDM.Connections.IsEmpty()); }); });
    v->addWidget(collapsibleBar(page, QStringLiteral("ConnectionsBar"), QStringLiteral("Powiązania"),
                                ConnectionsGrid, false));
    v->addWidget(ConnectionsGrid);

    auto *notes = new QWidget(page);
    notes->setObjectName(QStringLiteral("NotesPanel"));
    auto *nl = new QHBoxLayout(notes);
    nl->setContentsMargins(0, 0, 0, 0);
    AdditionsGrid = newGrid(notes, "AdditionsGrid", "Additions", {QStringLiteral("Addition_name")},
                            QStringLiteral("Additions"));
    AdditionsGrid->setColumnWidth(0, 217);
    AdditionsGrid->addActions({NewAddition, DelAddition, EditAddition});
    connect(AdditionsGrid, &QAbstractItemView::doubleClicked, this,
            [this] { runGuarded([this] { AdditionExecute(FDM.Additions.IsEmpty()); }); });
    nl->addWidget(AdditionsGrid, 1);
    AdditionEntry = new QPlainTextEdit(notes);
    AdditionEntry->setObjectName(QStringLiteral("AdditionEntry"));
    AdditionEntry->setReadOnly(true);
    AdditionEntry->setContextMenuPolicy(Qt::ActionsContextMenu);
    AdditionEntry->addActions({LoadAddition, SaveAddition});
    // The note in front, also when the notes were read again for another person.
    showField(AdditionEntry, "Additions", "addition_entry",
              [this](TZvField *f) { AdditionEntry->setPlainText(f ? f->AsString() : QString()); });
    nl->addWidget(AdditionEntry, 1);
    notes->setMinimumHeight(90);
    notes->setMaximumHeight(140);
    v->addWidget(
        collapsibleBar(page, QStringLiteral("AdditionsBar"), QStringLiteral("Notatki"), notes, false));
    v->addWidget(notes);
    v->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QWidget *TAddressForm::createActionPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ActionPageBody"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    ActionTypeBox = new QComboBox(page);
    ActionTypeBox->setObjectName(QStringLiteral("ActionType"));
    ActionTypeBox->addItems(
        {QStringLiteral("Zadania"), QStringLiteral("Spotkania"), QStringLiteral("Poczta")});
    // activated comes from the user's choice alone. SetActionType sets the index itself, and
    // currentIndexChanged would call it a second time.
    connect(ActionTypeBox, &QComboBox::activated, this,
            [this](int index) { runGuarded([=, this] { SetActionType(index); }); });
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Pokaż:"), page));
    top->addWidget(ActionTypeBox);
    top->addStretch(1);
    v->addLayout(top);

    TasksGrid = newGrid(page, "TasksGrid", "AddressTasks",
                        {QStringLiteral("icon_index"), QStringLiteral("priority"),
                         QStringLiteral("completed"), QStringLiteral("end_date"), QStringLiteral("subject")},
                        QStringLiteral("Tasks"));
    TasksGrid->setColumnWidth(0, 22);
    TasksGrid->setColumnWidth(1, 22);
    TasksGrid->setColumnWidth(2, 22);
    TasksGrid->setColumnWidth(3, 140);
    TasksGrid->OnDrawColumnCell = [this](TZarvoDBGrid &g, QPainter &p, const QRect &r, TZvField &f, int row,
                                         bool sel) { drawTaskCell(g, p, r, f, row, sel); };
    TasksGrid->addAction(FindTask);
    connect(TasksGrid, &QAbstractItemView::doubleClicked, this, [this] {
        // The double click does not pass through the action, so its enabled state is tested here.
        if (FindTask->isEnabled())
            FindTaskExecute();
    });
    AppointmGrid = newGrid(page, "AppointmGrid", "AddressAppointm",
                           {QStringLiteral("icon_index"), QStringLiteral("appointm_date"),
                            QStringLiteral("duration"), QStringLiteral("subject")},
                           QStringLiteral("Appointments"));
    AppointmGrid->setColumnWidth(0, 22);
    AppointmGrid->setColumnWidth(1, 140);
    AppointmGrid->addAction(FindAppointm);
    connect(AppointmGrid, &QAbstractItemView::doubleClicked, this, [this] {
        if (FindAppointm->isEnabled())
            FindAppointmExecute();
    });
    // Its layout is not stored.
    MailGrid = newGrid(page, "MailGrid", "AddressMail",
                       {QStringLiteral("icon_index"), QStringLiteral("received_date"), QStringLiteral("from"),
                        QStringLiteral("recipients"), QStringLiteral("subject")},
                       QString());
    MailGrid->setColumnWidth(0, 22);
    MailGrid->OnDrawColumnCell = [this](TZarvoDBGrid &g, QPainter &p, const QRect &r, TZvField &f, int row,
                                        bool sel) { drawMailCell(g, p, r, f, row, sel); };
    connect(MailGrid, &QAbstractItemView::doubleClicked, this, [this] { MailGridDblClick(); });
    // The three grids share the same place on the page; SetActionType leaves one of them visible.
    for (TZarvoDBGrid *g : {TasksGrid, AppointmGrid, MailGrid}) {
        g->horizontalHeader()->setStretchLastSection(true);
        v->addWidget(g, 1);
    }
    return page;
}

QWidget *TAddressForm::createPicturePage()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("PicturePageScroll"));
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setWidgetResizable(true);
    Picture = new TDBJpegImage;
    Picture->setObjectName(QStringLiteral("Picture"));
    Picture->setAlignment(Qt::AlignCenter);
    Picture->installEventFilter(this);
    scroll->setWidget(Picture);
    // Both images show the same field and behave alike: changing either one opens an address edit
    // if none is open, and posts it afterwards.
    for (TDBJpegImage *image : {Picture, PicturePreview}) {
        image->Binding().SetDataField(QStringLiteral("picture"));
        image->BeforeEdit = [this](TDBJpegImage &) {
            if (!FEditOpen)
                BeginAddressEdit();
        };
        image->AfterEdit = [this](TDBJpegImage &) { EndAddressEdit(); };
        // The picture is removed only if `clear` comes back true, that is, after a Yes.
        image->OnClear = [](TDBJpegImage &, bool &clear) {
            clear = zv::ui::question(QStringLiteral("Czy chcesz usunąć zdjęcie?"),
                                     zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                                     zv::ui::Button::Yes, zv::ui::Icon::Warning) == zv::ui::Button::Yes;
        };
    }
    // The one-picture print layout belongs to the printing section.
    Picture->OnPrint = [this](TDBJpegImage &) {
        FHost.RequestService(zv::service::PrintPicture, {QString::number(currentId())});
    };
    bindPictures(false);
    return scroll;
}

// During an edit both images must work on AddressBook, the table in edit state; otherwise they
// follow the current row of the list. They are switched together so the small and the large
// picture show the same record.
void TAddressForm::bindPictures(bool toBook)
{
    TZvDataSource *source =
        FDM.DataSource(toBook ? QStringLiteral("AddressBook") : QStringLiteral("SelAddress"));
    Picture->Binding().SetDataSource(source);
    PicturePreview->Binding().SetDataSource(source);
}

void TAddressForm::showEvent(QShowEvent *event)
{
    TZvSectionForm::showEvent(event);
    // A change of section cleared the marks: the person shown is marked again.
    if (FShown && FKeys.Count() == 0 && currentId()) {
        selectOnly(currentId());
        updateActions();
    }
    // The counts are written at each show, not just the first, as the panels are shared by the
    // sections.
    showStatus(); // the panels held another section's counts
    if (FShown)
        return;
    // What follows happens once, at the first show; later shows keep the focus and page as the
    // user left them.
    FShown = true;
    // FormShow
    FListPanel->setVisible(ShowAddressList->isChecked());
    // The search field takes the focus only if its panel is visible, since a hidden one could not
    // receive typing.
    if (FListPanel->isVisible()) {
        FindEdit->setFocus();
        FindEdit->selectAll();
    }
    UpdatePageMenus();
    RefreshView();
}

// Serves the labels, boxes, pictures and grids that installed it. A double click on a picture or
// person label is used up here, while released keys are acted on and still passed to the base
// class.
bool TAddressForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        const QString name = watched->objectName();
        if (watched == Picture || watched == PicturePreview) {
            auto *image = static_cast<TDBJpegImage *>(watched);
            if (image->LoadAction->isEnabled())
                image->LoadAction->trigger();
            return true;
        }
        // Boxes are recognised by an object name starting with "gb", so a new box with such a name
        // and this filter opens the editor too.
        if (name.startsWith(QLatin1String("gb")) || watched == DisplayName || watched == JobTitle ||
            watched == Firm || watched == Department || watched == HomeAddress || watched == WorkAddress) {
            // With an edit already open the double click is swallowed, so no second one is begun.
            if (!FEditOpen)
                runGuarded([this] { listHasRow() ? EditAddressExecute() : NewAddressExecute(); });
            return true;
        }
    }
    if (event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == AddressGrid) {
            if (key == Qt::Key_Space) {
                FDM.ToggleSelectedKey(FDM.SelAddress, kAddressId, FKeys);
                // The key list changes without the grid being told, so the marks have to be
                // repainted here.
                AddressGrid->viewport()->update();
                showStatus();
            } else if (key == Qt::Key_Delete && DelAddress->isEnabled()) {
                runGuarded([this] { DelAddressExecute(); });
            }
        } else if (key == Qt::Key_Delete) {
            // The watched grid picks the kind of row to delete, and the action's enabled state is
            // tested first because the key does not go through the action.
            for (int k = 0; k < 3; ++k)
                if (watched == ContactGrids[k] && DelContact[k]->isEnabled())
                    runGuarded([=, this] { DelContactExecute(k); });
            if (watched == AnniversGrid && DelAnniversary->isEnabled())
                runGuarded([this] { DelAnniversaryExecute(); });
            if (watched == ConnectionsGrid && DelConnection->isEnabled())
                runGuarded([this] { DelConnectionExecute(); });
            if (watched == AdditionsGrid && DelAddition->isEnabled())
                runGuarded([this] { DelAdditionExecute(); });
        }
    }
    return TZvSectionForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the list

bool TAddressForm::listHasRow() const { return FDM.SelAddress.Active() && !FDM.SelAddress.IsEmpty(); }

// 0 means that no person is shown, and callers test for it, so a real id must not be 0.
int TAddressForm::currentId() const { return listHasRow() ? intOf(FDM.SelAddress, kAddressId) : 0; }

QString TAddressForm::currentText(const char *field) const
{
    return listHasRow() ? FDM.SelAddress.FieldByName(QLatin1String(field)).AsString() : QString();
}

TZvDataSource *TAddressForm::MainDataSource() { return FDM.DataSource(QStringLiteral("SelAddress")); }

bool TAddressForm::LetterFilterOn() const { return FFilterOn; }

// A null QChar means that no letter is pressed.
QChar TAddressForm::PressedLetter() const
{
    for (int i = 0; i < 32; ++i)
        if (LetterButtons[i] && LetterButtons[i]->isChecked())
            return Alphabet.at(i);
    return QChar();
}

void TAddressForm::pressLetter(QChar letter)
{
    // A null letter or one outside the alphabet gives -1, which equals no index, so the loop
    // releases every button. For Ć it is 3 and only that button stays pressed. The list is not
    // filtered here.
    const int at = letter.isNull() ? -1 : int(Alphabet.indexOf(letter));
    for (int i = 0; i < 32; ++i)
        if (QAction *a = LetterButtons[i]->defaultAction())
            a->setChecked(i == at);
}

// Makes one person the whole selection; 0 just clears the marks.
void TAddressForm::selectOnly(int addressId)
{
    FKeys.Clear();
    if (addressId)
        FKeys.AddKey(addressId);
    AddressGrid->viewport()->update();
}

// With the filter on, the list is cut to the given letter; with it off, the list stays whole and
// moves to the first name that begins so. Pending edits are posted and search results dropped
// beforehand, since both depend on the rows about to change.
void TAddressForm::ApplyLetterFilter(const QString &letterText)
{
    const QString letter = letterText.left(1);
    CommitPendingEdits();
    ClearRecordFilter();
    if (FFilterOn) {
        FFilterLetter = letter;
        FBook.FilterAddressList(letter);
        // A first character without a button, such as a digit or "#", cannot be shown as a letter
        // filter, so the filter is switched off.
        if (!letter.isEmpty() && Alphabet.contains(letter.at(0)))
            pressLetter(letter.at(0));
        else
            ToggleLetterFilter();
    } else if (!letter.isEmpty() &&
               !FDM.SelAddress.Locate(kSearchName, letter, loCaseInsensitive | loPartialKey)) {
        // No name begins with the letter, so the current row did not move. The refresh puts the
        // bar back to the current person's letter, in place of the one just clicked.
        RefreshView();
    }
    // The marks follow the row the list ended on, so actions for marked people do not hit those
    // chosen before.
    selectOnly(currentId());
}

void TAddressForm::ToggleLetterFilter()
{
    FFilterOn = !FFilterOn;
    FilterAddress->setChecked(FFilterOn);
    if (FDM.Settings)
        FDM.Settings->FilterAddress = FFilterOn;
    ClearRecordFilter();
    // Read before the list is filtered anew, to return to the same person afterwards; -1 for an
    // empty list skips that step.
    const int id = listHasRow() ? currentId() : -1;
    QString letter;
    if (FFilterOn) {
        // The filter starts with the initial of the person shown, who therefore stays in the list.
        // Without a name it starts at A.
        const QString name = currentText("search_name");
        letter = name.isEmpty() ? QStringLiteral("A") : name.left(1);
    }
    FFilterLetter = letter;
    FBook.FilterAddressList(letter);
    if (id > 0)
        gotoId(FDM.SelAddress, kAddressId, id);
    // During construction the constructor makes the one refresh itself, at its end.
    if (!FCreating)
        RefreshView();
}

void TAddressForm::letterClicked(QChar letter)
{
    runGuarded([=, this] { ApplyLetterFilter(QString(letter)); });
}

void TAddressForm::findEditChangeBegin()
{
    // Typing "łu" filters or moves to Ł, the upper-case first character. Text that is empty or all
    // spaces leaves letter and list as they are.
    const QString text = FindEdit->text().trimmed();
    if (!text.isEmpty())
        ApplyLetterFilter(text.left(1).toUpper());
}

void TAddressForm::findEditChange() { selectOnly(currentId()); }

// Brings the parts that do not follow the data by themselves in line with the current row: which
// grids are enabled, the pressed letter, the status panels and the actions. Call it after the list
// was moved or filtered.
void TAddressForm::RefreshView()
{
    if (FCreating)
        return;
    const bool hasRow = listHasRow();
    for (TZarvoDBGrid *g :
         {ContactGrids[0], ContactGrids[1], ContactGrids[2], AnniversGrid, ConnectionsGrid, AdditionsGrid})
        g->setEnabled(hasRow);
    // A lower-case initial belongs to its letter, as the filter finds it.
    const QString name = currentText("search_name");
    const QChar first = name.isEmpty() ? QChar() : name.at(0).toUpper();
    if (!first.isNull() && Alphabet.contains(first)) {
        pressLetter(first);
    } else {
        pressLetter(QChar());
        // The name starts outside the alphabet, so no button could stand for the filter and it is
        // switched off. The toggle calls RefreshView again, but by then FFilterOn is false and the
        // chain ends.
        if (FFilterOn && hasRow)
            ToggleLetterFilter();
    }
    showStatus();
    updateActions();
}

void TAddressForm::showStatus()
{
    // The panels belong to the section in front; a refresh reaches hidden views too.
    if (!FDM.SelAddress.Active() || !isVisible())
        return;
    FHost.SetStatusText(2, QString::number(FDM.SelAddress.RecordCount()));
    FHost.SetStatusText(3, QStringLiteral("Zaznaczonych: ") + QString::number(FKeys.Count()));
}

// Looks the person up in AddressBook first and moves the letter filter to that person's initial;
// with the old letter in force the row could be absent from SelAddress.
void TAddressForm::GotoAddress(int addressId)
{
    if (gotoId(FDM.AddressBook, kAddressId, addressId)) {
        if (FFilterOn) {
            const QString name = FDM.AddressBook.FieldByName(kSearchName).AsString();
            // "#" is not in the alphabet, so ApplyLetterFilter turns the filter off and a person
            // without a search name can be found in the full list.
            ApplyLetterFilter(name.isEmpty() ? QStringLiteral("#") : name.left(1));
        }
        FKeys.Clear();
        // The mark is set only if the list really reached the person; otherwise the selection
        // stays empty.
        if (gotoId(FDM.SelAddress, kAddressId, addressId))
            FKeys.AddKey(addressId);
    }
    FDM.SelAddress.Refresh();
    // The row is looked up once more because the refresh may leave the list on another one.
    gotoId(FDM.SelAddress, kAddressId, addressId);
    RefreshView();
}

bool TAddressForm::GotoRecord(qint64 id, int kind)
{
    if (kind != rkMain)
        return false;
    GotoAddress(int(id));
    // Success is judged by the row the list ended on, so an id that does not exist or is not in
    // the list gives false.
    return currentId() == id;
}

void TAddressForm::DisplayCustomExecute()
{
    // This must come first: ToggleLetterFilter calls ClearRecordFilter, which would take the
    // search results away again and hide the panel.
    if (FFilterOn)
        ToggleLetterFilter();
    FilterWarnPanel->show();
    FBook.SetSearchResultsFilter(true);
    selectOnly(currentId());
    RefreshView();
}

void TAddressForm::ClearRecordFilter()
{
    // Nothing to undo when neither filter nor panel is in use. isHidden asks about the panel
    // itself, whereas isVisible would also be false while the whole section is in the background.
    if (!FDM.SelAddress.Filtered() && FilterWarnPanel->isHidden())
        return;
    // The whole list comes back on the person shown, the one marked.
    const int id = currentId();
    FBook.SetSearchResultsFilter(false);
    if (id)
        gotoId(FDM.SelAddress, kAddressId, id);
    FilterWarnPanel->hide();
}

// ---------------------------------------------------------------- the address edit

void TAddressForm::SetEditOpen(bool open)
{
    // Contact cells are drawn by this flag too, as it tells drawContactCell whose default phone
    // and e-mail to compare.
    FEditOpen = open;
    bindPictures(open);
}

void TAddressForm::BeginAddressEdit()
{
    zv::ui::BusyCursor busy;
    // If this throws, the lines below are skipped, so pictures and flag still describe a view
    // without an edit.
    FBook.BeginEditAddressOrRaise();
    bindPictures(true);
    FEditOpen = true;
}

void TAddressForm::EndAddressEdit()
{
    // When the post is refused the edit stays open: the pictures remain on AddressBook and
    // FEditOpen stays true, so the user can correct or cancel.
    if (!FBook.PostAddress())
        return;
    bindPictures(false);
    FEditOpen = false;
}

void TAddressForm::CancelAddressEdit()
{
    FBook.CancelAddress();
    bindPictures(false);
    FEditOpen = false;
    // The refresh brings letter and actions back to the person as stored before the edit.
    RefreshView();
}

bool TAddressForm::CommitPendingEdits()
{
    // Both conditions are needed: a transaction alone may belong to another piece of work, and
    // this view must post only the edit it has open itself.
    if (FDM.DocDB.InTransaction() && FEditOpen)
        EndAddressEdit();
    return true;
}

// Moves AddressBook to the person shown in the list and puts the row into edit. False means no
// person or no such row; a row that cannot be edited raises an error instead. A row already in
// edit is kept with its changes.
bool TAddressForm::EditCurrentAddress()
{
    const int id = currentId();
    if (!id || !gotoId(FDM.AddressBook, kAddressId, id))
        return false;
    try {
        if (!editing(FDM.AddressBook))
            FDM.AddressBook.Edit();
    } catch (const std::exception &e) {
        qCWarning(zvLogContacts) << "the person's row cannot be edited:" << e.what();
        // Whatever the cause, the user reads that the record is locked; the real reason goes to
        // the log.
        throw EZarvoError(QStringLiteral("Rekord jest zablokowany."));
    }
    return true;
}

void TAddressForm::PostCurrentAddress()
{
    if (!editing(FDM.AddressBook))
        return;
    try {
        FDM.AddressBook.Post();
    } catch (const std::exception &e) {
        qCWarning(zvLogContacts) << "the person's row cannot be posted:" << e.what();
        // Takes the table out of edit state, so the refused changes are dropped and the next edit
        // starts from the stored row.
        FDM.AddressBook.Cancel();
        throw EZarvoError(QStringLiteral("Rekord jest zablokowany."));
    }
}

// Runs `work` on the current person's row between edit and post. Without a person `work` is not
// called at all.
void TAddressForm::Framed(const std::function<void()> &work)
{
    if (!EditCurrentAddress())
        return;
    try {
        work();
    } catch (...) {
        // An error in `work` undoes the changes of the row before it is passed on, so no half-done
        // edit stays open. The test is needed because `work` may have ended the edit itself.
        if (editing(FDM.AddressBook))
            FDM.AddressBook.Cancel();
        throw;
    }
    PostCurrentAddress();
    RefreshView();
}

// Stands between the actions and Qt's signal code, which does not support exceptions passing
// through. A zv::Error brings its own text and is just shown; other standard exceptions are logged
// as well.
void TAddressForm::runGuarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const zv::Error &e) {
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    } catch (const std::exception &e) {
        qCWarning(zvLogContacts) << "address book action failed:" << e.what();
        zv::ui::messageBox(QString::fromUtf8(e.what()), zv::ui::Icon::Error);
    }
}

// ---------------------------------------------------------------- pages

int TAddressForm::ActionType() const { return ActionTypeBox->currentIndex(); }

// The index follows the order of the items in ActionTypeBox: 0 tasks, 1 appointments, 2 mail.
// UpdatePageMenus has to follow, as it opens or closes the mail for the new choice.
void TAddressForm::SetActionType(int index)
{
    ActionTypeBox->setCurrentIndex(index);
    TasksGrid->setVisible(index == 0);
    AppointmGrid->setVisible(index == 1);
    MailGrid->setVisible(index == 2);
    UpdatePageMenus();
}

void TAddressForm::UpdatePageMenus()
{
    const int page = PageControl->currentIndex();
    // These menus belong to the personal page, index 0, and the picture menu to index 2.
    for (QMenu *m : {KindMenus[0], KindMenus[1], KindMenus[2], AnniversMenu, ConnectMenu, AdditionMenu})
        if (m)
            m->setEnabled(page == 0);
    if (PictureMenu)
        PictureMenu->setEnabled(page == 2);
    // Mail is open only while its grid is in front, on page 1 with type 2, so moving through the
    // list on other pages does not read it.
    if (page == 1 && ActionType() == 2)
        FBook.OpenAddressMail();
    else
        FDM.AddressMail.Close();
}

// ---------------------------------------------------------------- drawing

void TAddressForm::drawContactCell(TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                   bool selected)
{
    TZvDataSet &ds = f.DataSet();
    // Cells are read by row number, because the row being painted need not be the dataset's
    // current one.
    const QString text = ds.DisplayTextAt(row, f.Index());
    if (text.isEmpty())
        return;
    // During an edit the defaults come from the record being edited, so a newly chosen default
    // turns bold before it is posted.
    const TZvDataSet &person = FEditOpen ? static_cast<TZvDataSet &>(FDM.AddressBook) : FDM.SelAddress;
    const QVariant id = ds.ValueAt(row, ds.FieldByName(kContactId).Index());
    bool isDefault = false;
    if (person.Active()) {
        const TZvField &phone = person.FieldByName(kDefaultPhone);
        const TZvField &mail = person.FieldByName(kDefaultEMail);
        // A contact is bold when its id is the default phone or the default e-mail: with phone 12
        // and e-mail 15, rows 12 and 15 are bold. Empty defaults are tested first and match
        // nothing.
        isDefault = id.isValid() && !id.isNull() &&
                    ((!phone.IsNull() && phone.AsInteger() == id.toInt()) ||
                     (!mail.IsNull() && mail.AsInteger() == id.toInt()));
    }
    // The kind's picture, then the text beside it.
    p.fillRect(r, selected ? palette().highlight() : palette().base());
    const QVariant kind = ds.ValueAt(row, ds.FieldByName(QStringLiteral("contact_type_id")).Index());
    // Type ids start at 1 and pictures at 0, so type 3 draws picture 2. Without a type the space
    // stays empty and the text keeps its indent.
    if (!kind.isNull())
        FContactImages.Draw(p, r.left() + 1, r.top() + 1, kind.toInt() - 1);
    QFont font = p.font();
    font.setBold(isDefault);
    p.setFont(font);
    p.setPen(selected ? palette().highlightedText().color() : palette().text().color());
    const QRect inner = r.adjusted(kContactTextIndent, 0, -2, 0);
    p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
}

void TAddressForm::drawTaskCell(TZarvoDBGrid &grid, QPainter &p, const QRect &r, TZvField &f, int row,
                                bool selected)
{
    TZvDataSet &ds = f.DataSet();
    const QString name = f.FieldName().toLower();
    // Where this method returns without painting, the cell is left to the grid's own drawing.
    if (ds.RecordCount() == 0 || name == QLatin1String("completed"))
        return;
    if (name == QLatin1String("icon_index")) {
        grid.DrawImageCell(p, r, f, row, &FCalendarImages);
        return;
    }
    if (name == QLatin1String("priority")) {
        p.fillRect(r, selected ? palette().highlight() : palette().base());
        // Only 1, high, and 3, low, have a picture; a cell with another value gets its background
        // and nothing on it.
        const int priority = ds.ValueAt(row, f.Index()).toInt();
        if (priority == 1 || priority == 3)
            FMenuImages.Draw(p, r.left() + 1, r.top() + 1,
                             priority == 1 ? kHighPriorityPicture : kLowPriorityPicture);
        return;
    }
    const bool done = ds.ValueAt(row, ds.FieldByName(QStringLiteral("completed")).Index()).toBool();
    const QVariant end = ds.ValueAt(row, ds.FieldByName(QStringLiteral("end_date")).Index());
    const QDate endDate = end.toDate();
    // A task is late from the day after its end date: one due on the 10th is still normal on the
    // 10th and late on the 11th. Finished tasks and those without a valid date are not late.
    const bool late = !done && endDate.isValid() && endDate < zv::today();
    if (!done && !late)
        return;
    p.fillRect(r, selected ? palette().highlight() : palette().base());
    QFont font = p.font();
    QColor color = selected ? palette().highlightedText().color() : palette().text().color();
    // Finished and late exclude each other, and rows that are neither have returned above, so the
    // other branch is for late tasks.
    if (done) {
        font.setStrikeOut(true);
        if (!selected)
            color = Qt::gray;
    } else {
        font.setBold(true);
        // Red gives way to the highlight's text colour only in the selected row of a focused grid;
        // a selected row stays red while the focus is elsewhere.
        if (!(selected && grid.IsFocused()))
            color = Qt::red;
    }
    p.setFont(font);
    p.setPen(color);
    const QString text = ds.DisplayTextAt(row, f.Index());
    const QRect inner = r.adjusted(2, 2, -2, 0);
    p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
}

void TAddressForm::drawMailCell(TZarvoDBGrid &grid, QPainter &p, const QRect &r, TZvField &f, int row,
                                bool selected)
{
    if (isField(f, "icon_index")) {
        grid.DrawImageCell(p, r, f, row, &FMailImages);
        return;
    }
    // Texts are stored as Unicode: only the unread rows need drawing here.
    TZvDataSet &ds = f.DataSet();
    TZvField *read = ds.FindField(QStringLiteral("read"));
    // Read rows, and lists without a `read` field, keep the grid's own drawing.
    if (!read || ds.ValueAt(row, read->Index()).toBool())
        return;
    const QString text = ds.DisplayTextAt(row, f.Index());
    // The background is painted over the cell first, or the bold text would lie on what is already
    // drawn there.
    p.fillRect(r.adjusted(0, 2, 0, -2), selected ? palette().highlight() : palette().base());
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(selected ? palette().highlightedText().color() : palette().text().color());
    const QRect inner = r.adjusted(2, 0, -2, 0);
    p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
}

// ---------------------------------------------------------------- pictures

void TAddressForm::loadSkinImages()
{
    // The lists are members because grids and title handlers keep pointers and references to them
    // for as long as the view lives.
    zv::ui::copySkinImages(FMenuImages, QStringLiteral("Menu"));
    zv::ui::copySkinImages(FCalendarImages, QStringLiteral("Calendar"));
    zv::ui::copySkinImages(FAnniversImages, QStringLiteral("Anniversaries"));
    zv::ui::copySkinImages(FContactImages, QStringLiteral("Contacts"));
    zv::ui::copySkinImages(FMailImages, QStringLiteral("MsgStatus"));
}

void TAddressForm::setGridPictures()
{
    // Titles of the picture columns are pictures too, where the list has them.
    auto titlePicture = [](const TZvImageList &images,
                           std::initializer_list<std::pair<const char *, int>> map) {
        // The handler holds a reference to the image list, so only a list that outlives the grid
        // may be passed. The map is copied into a vector, since the array behind an
        // initializer_list is gone once the call is over.
        return [&images, map = std::vector<std::pair<const char *, int>>(map)](TZarvoDBGrid &, TZvField &f,
                                                                               QString &title, int &image) {
            for (const auto &[field, picture] : map)
                if (isField(f, field) && picture < images.Count()) {
                    // The text gives way only if the picture exists; with a skin whose list is too
                    // short the title stays readable.
                    image = picture;
                    title.clear();
                }
        };
    };
    for (TZarvoDBGrid *grid : {TasksGrid, AppointmGrid, AnniversGrid})
        grid->ImageList = &FMenuImages;
    // Picture columns are as wide as their picture; the columns come and go
    // with the grid's list.
    for (TZarvoDBGrid *grid : {TasksGrid, AppointmGrid, AnniversGrid, MailGrid})
        connect(&grid->Model(), &QAbstractItemModel::modelReset, grid, [grid] {
            // Widths are set by field name and not by position, so they hold wherever a column
            // stands after the reset.
            const QStringList fields = grid->ColumnFields();
            for (int c = 0; c < fields.size(); ++c)
                if (fields.at(c).compare(QLatin1String("icon_index"), Qt::CaseInsensitive) == 0 ||
                    fields.at(c) == QLatin1String("priority") || fields.at(c) == QLatin1String("completed"))
                    grid->setColumnWidth(c, kPictureColumnWidth);
        });
    MailGrid->ImageList = &FMailImages;
    TasksGrid->OnDrawTitle = titlePicture(FMenuImages, {{"icon_index", kIconTitlePicture},
                                                        {"priority", kPriorityTitlePicture},
                                                        {"completed", kCompletedTitlePicture}});
    AppointmGrid->OnDrawTitle = titlePicture(FMenuImages, {{"icon_index", kIconTitlePicture}});
    AnniversGrid->OnDrawTitle = titlePicture(FMenuImages, {{"icon_index", kIconTitlePicture}});
    MailGrid->OnDrawTitle = titlePicture(FMailImages, {{"icon_index", kMailTitlePicture}});
    // The grid's own ImageList serves the titles, while the cells take their pictures from the
    // calendar list, so the icon column is drawn by this handler.
    AppointmGrid->OnDrawColumnCell = [this](TZarvoDBGrid &g, QPainter &p, const QRect &r, TZvField &f,
                                            int row, bool) {
        if (isField(f, "icon_index"))
            g.DrawImageCell(p, r, f, row, &FCalendarImages);
    };
    // As for the appointments, but the numbers in `icon_index` refer to the anniversary pictures
    // here.
    AnniversGrid->OnDrawColumnCell = [this](TZarvoDBGrid &g, QPainter &p, const QRect &r, TZvField &f,
                                            int row, bool) {
        if (isField(f, "icon_index"))
            g.DrawImageCell(p, r, f, row, &FAnniversImages);
    };
}
