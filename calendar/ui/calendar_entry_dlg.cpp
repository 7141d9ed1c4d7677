/*
 * Runs the modal dialog for editing one calendar entry, an appointment or a task, on a form that
 * holds the widgets of both. FromState fills the form from a TCalendarEntryState with FLoading
 * set, which keeps the change handlers quiet, then runs the enabling handlers once. After that,
 * edits go through handlers that keep dependent fields consistent, and the last day of a
 * repetition is recomputed from a state built by RepeatState. OK checks the repetition, may ask
 * for the scope in a series, then calls the Save callback; ToState gives the edited entry back.
 * FromState has to run after the constructor and before the values are used.
 */
#include "calendar/ui/calendar_entry_dlg.h"

#include "calendar/date_utils.h"
#include "calendar/recurrence_rules.h"
#include "calendar/ui/list_painting.h"
#include "calendar/ui/repeat_action_dlg.h"
#include "platform/core/clock.h"
#include "platform/db/dataset.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/tool_bar_pictures.h"
#include "platform/ui/widgets/zv_controls.h"
#include "services/html/html_edit.h"

#include <QAction>
#include <QFileDialog>
#include <QFontComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolBar>

namespace {

constexpr int kCalendarHelpTopic = 20;
constexpr int kTasksHelpTopic = 21;

// The captions hold Polish letters, so the literals are decoded as UTF-8 explicitly.
QString tr8(const char *text) { return QString::fromUtf8(text); }

struct TextColor
{
    const char *name;
    int value; // 0x00BBGGRR
};
// The low byte is red: "Bordowy" 0x000080 is red 128 with no green or blue. The same number paints
// the swatch, is stored as the item's data, goes to the editor and is searched for when the cursor
// moves, so it must stay in this byte order.
const TextColor kTextColors[] = {
    {"Czarny", 0x000000},    {"Bordowy", 0x000080},   {"Zielony", 0x008000},   {"Oliwkowy", 0x008080},
    {"Granatowy", 0x800000}, {"Purpurowy", 0x800080}, {"Morski", 0x808000},    {"Szary", 0x808080},
    {"Srebrny", 0xC0C0C0},   {"Czerwony", 0x0000FF},  {"Limonkowy", 0x00FF00}, {"Żółty", 0x00FFFF},
    {"Niebieski", 0xFF0000}, {"Fuksja", 0xFF00FF},    {"Turkusowy", 0xFFFF00}, {"Biały", 0xFFFFFF},
};

// The position of a letter is also its picture number and its index in the Status list: "A" is 1,
// which InvitationPicture draws as a tick. Changing the order here means changing it in those two
// places as well.
const QString kStatusCodes = QStringLiteral("IADC");

// The status column of the invitations: picture and letter.
class StatusDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Text that is not exactly one known letter is left to the standard painting. The length test
    // matters because indexOf finds an empty string at 0, and such a cell would otherwise get the
    // envelope.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString code = index.data().toString();
        const int position = code.size() == 1 ? int(kStatusCodes.indexOf(code)) : -1;
        if (position < 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The standard painting is skipped from here on, so the background and the selection
        // colours have to be drawn by hand.
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        const QRect r = option.rect;
        painter->drawPixmap(r.left() + 1, r.top() + 1, InvitationPicture(position));
        painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        // The letter starts at 21: one pixel of margin, 16 of picture and a gap of 4.
        painter->drawText(QRect(r.left() + 21, r.top() + 2, r.width() - 21, r.height() - 2),
                          Qt::AlignLeft | Qt::AlignVCenter, code);
    }
    // Keeps room for the picture and the letter: 34 leaves 13 pixels after the 21 used on the
    // left, and 18 is the 16 pixel picture with one pixel above and below.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        return QSize(qMax(s.width(), 34), qMax(s.height(), 18));
    }
};

} // namespace

// Draws the picture in code, on a 16 by 16 square. A number outside 0 to 2 gives the person, so 3
// and an unexpected value look alike.
QPixmap InvitationPicture(int position)
{
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents; without this fill, rubbish would show around the
    // drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (position) {
    case 0: // invited: an envelope
        p.setPen(QPen(QColor(0x20, 0x4a, 0x87), 1.2));
        p.setBrush(QColor(0xff, 0xfb, 0xe6));
        p.drawRect(QRectF(1.5, 3.5, 13, 9));
        p.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(8, 9), QPointF(14.5, 3.5)}));
        break;
    case 1: // accepted: a tick
        p.setPen(QPen(QColor(0x4e, 0x9a, 0x06), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
        break;
    case 2: // declined: a cross
        p.setPen(QPen(QColor(0xcc, 0x00, 0x00), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    default: // the one who invites: a person
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x75, 0x50, 0x7b));
        p.drawEllipse(QRectF(5, 1.5, 6, 6));
        p.drawRoundedRect(QRectF(2.5, 8.5, 11, 7), 3, 3);
        break;
    }
    return pixmap;
}

// The order of the steps matters. setupUi creates the widgets, IsAppointment then decides which
// pages, categories and editor are used, and the actions and the format bar must exist before
// connectHandlers binds them. Both data sets may be null: the person lookup and the category list
// then stay empty.
TCalendarEntryDlg::TCalendarEntryDlg(TCalEntryType type, TZvDataSet *lookup, TZvDataSet *categories,
                                     QWidget *parent)
    : QDialog(parent), FType(type), FLookup(lookup), FCategories(categories)
{
    setupUi(this);
    IsAppointment = type == etAppointm;
    setWindowTitle(IsAppointment ? tr8("Spotkanie") : tr8("Zadanie"));
    Status->setCurrentIndex(0);
    // The SMS action can be shown but not chosen.
    rbSendSMS->setEnabled(false);
    setAcceptDrops(false);
    PageControl->setAcceptDrops(false);

    AddPerson = new QAction(tr8("Dodaj"), this);
    AddPerson->setObjectName(QStringLiteral("AddPerson"));
    RemovePerson = new QAction(tr8("Usuń"), this);
    RemovePerson->setObjectName(QStringLiteral("RemovePerson"));
    AddDate = new QAction(tr8("Dodaj"), this);
    AddDate->setObjectName(QStringLiteral("AddDate"));
    RemoveDate = new QAction(tr8("Usuń"), this);
    RemoveDate->setObjectName(QStringLiteral("RemoveDate"));

    // Only the entry type's pages are shown.
    if (IsAppointment) {
        // removeTab takes a page out of the tabs without deleting it. Its widgets stay valid,
        // which connectHandlers, RepeatState and UpdateActions rely on, since they touch the
        // widgets of both types. The page is hidden so that it does not show up as a loose child.
        PageControl->removeTab(PageControl->indexOf(TabSheet2));
        PageControl->removeTab(PageControl->indexOf(TabSheet1));
        TabSheet1->hide();
        TabSheet2->hide();
        rbAlarmBefore->setText(tr8("Przed spotkaniem"));
        rbAlarmAfter->setText(tr8("Po spotkaniu"));
        fillCategories(AppointmCategory);
    } else {
        PageControl->removeTab(PageControl->indexOf(TabSheet4));
        PageControl->removeTab(PageControl->indexOf(TabSheet3));
        TabSheet3->hide();
        TabSheet4->hide();
        rbAlarmBefore->setText(tr8("Przed końcem zadania"));
        rbAlarmAfter->setText(tr8("Po zakończeniu zadania"));
        fillCategories(TaskCategory);
    }

    // Both edits search the same data set, and AddPersonExecute takes the person from that set's
    // current record.
    for (TZvFindEdit *find : {FindEdit1, FindEdit2}) {
        find->SetDataSet(FLookup);
        find->SetKeyFields({QStringLiteral("search_name")});
    }
    TaskMembersGrid->setColumnCount(1);
    TaskMembersGrid->setHorizontalHeaderLabels({tr8("Osoba")});
    AppointmMembersGrid->setColumnCount(2);
    AppointmMembersGrid->setHorizontalHeaderLabels({QStringLiteral("S"), tr8("Osoba")});
    // The grid does not take ownership of a delegate, so the grid is given as its parent to have
    // it deleted in time.
    AppointmMembersGrid->setItemDelegateForColumn(0, new StatusDelegate(AppointmMembersGrid));
    AppointmMembersGrid->setColumnWidth(0, 40);
    for (QTableWidget *grid : {TaskMembersGrid, AppointmMembersGrid}) {
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->verticalHeader()->hide();
        grid->verticalHeader()->setDefaultSectionSize(20);
    }
    // These two describe the person being added, so they stay off until FindEdit2Change sees some
    // text.
    Required->setEnabled(false);
    Status->setEnabled(false);

    createFormatToolBar();
    connectHandlers();
    // F1 anywhere, the description editor included, presses "Pomoc" (the
    // program's help key). Ctrl+N in the editor would open a browser window:
    // it does nothing.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), FDescr, nullptr, nullptr,
                  Qt::WidgetWithChildrenShortcut);

    // Default way of asking which part of a series a change applies to. It is a replaceable
    // callback; an empty result means the user cancelled, which is different from scope 0.
    AskScope = [this](bool isAppointment, bool isDelete) -> std::optional<int> {
        TRepeatActionDlg dlg(this);
        dlg.IsAppointment = isAppointment;
        dlg.IsDelete = isDelete;
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return dlg.Scope();
    };
    resize(620, 470);
}

TCalendarEntryDlg::~TCalendarEntryDlg()
{
    // The editor is a child widget, deleted by the base class after this class's own part is gone.
    // A state report arriving then would call UpdateFormatToolbar on a dialog that is already half
    // destroyed.
    if (FDescr)
        FDescr->OnCommandStateChange = nullptr;
}

// Position 0 is always the "none" item, so a category position above 0 means a real category.
// FromState depends on this when it falls back to 0.
void TCalendarEntryDlg::fillCategories(TZvComboBoxImgClr *box)
{
    box->clear();
    box->AddItem(-1, Qt::white, zv::ui::NoneItemText());
    // Without a data set the list still offers "none", so index 0 remains valid.
    if (!FCategories)
        return;
    if (!FCategories->Active())
        FCategories->Open();
    const int name = FCategories->FieldByName(QStringLiteral("cal_category")).Index();
    const int color = FCategories->FieldByName(QStringLiteral("color")).Index();
    for (int row = 0, n = FCategories->RecordCount(); row < n; ++row) {
        // A category without a colour is shown in white rather than in whatever a null turns into
        // as a number.
        const QVariant c = FCategories->ValueAt(row, color);
        box->AddItem(-1, c.isNull() ? QColor(Qt::white) : StoredColor(c.toInt()),
                     FCategories->ValueAt(row, name).toString());
    }
}

// Builds the format bar and the description editor in the panel of the current entry type. FDescr
// is the editor the rest of the class uses, whichever type is open; only the matching one of
// AppointmDescr and TaskDescr is set to it.
void TCalendarEntryDlg::createFormatToolBar()
{
    QWidget *panel = IsAppointment ? AppointmDescrPanel : TaskDescrPanel;
    FormatToolBar = new QToolBar(panel);
    FormatToolBar->setObjectName(QStringLiteral("FormatToolBar"));
    FormatToolBar->setIconSize(QSize(16, 16));
    FontNameList = new QFontComboBox(FormatToolBar);
    FontNameList->setObjectName(QStringLiteral("FontNameList"));
    FontNameList->setFontFilters(QFontComboBox::ScalableFonts);
    FontNameList->setMaximumWidth(170);
    // Nothing is chosen until UpdateFormatToolbar learns the format at the cursor.
    FontNameList->setCurrentIndex(-1);
    FontSizeList = new QComboBox(FormatToolBar);
    FontSizeList->setObjectName(QStringLiteral("FontSizeList"));
    FontSizeList->addItems({"8", "10", "12", "14", "18", "24", "36"});
    FontSizeList->setCurrentIndex(-1);
    TextColorList = new QComboBox(FormatToolBar);
    TextColorList->setObjectName(QStringLiteral("TextColorList"));
    for (const TextColor &c : kTextColors) {
        QPixmap swatch(12, 12);
        swatch.fill(StoredColor(c.value));
        TextColorList->addItem(QIcon(swatch), tr8(c.name), c.value);
    }
    // Makes a checkable action whose shortcut works only inside the widgets it is added to. The
    // object name also picks the style of the caption; a name other than FontBold or FontItalic
    // gets the underline.
    auto toggle = [this](const char *name, const QString &text, const QKeySequence &key) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QFont f = a->font();
        if (qstrcmp(name, "FontBold") == 0)
            f.setBold(true);
        else if (qstrcmp(name, "FontItalic") == 0)
            f.setItalic(true);
        else
            f.setUnderline(true);
        a->setFont(f);
        return a;
    };
    FontBold = toggle("FontBold", tr8("B"), QKeySequence::Bold);
    FontBold->setToolTip(tr8("Pogrubienie"));
    FontItalic = toggle("FontItalic", tr8("I"), QKeySequence::Italic);
    FontItalic->setToolTip(tr8("Kursywa"));
    FontUnderline = toggle("FontUnderline", tr8("U"), QKeySequence::Underline);
    FontUnderline->setToolTip(tr8("Podkreślenie"));
    FormatToolBar->addWidget(FontNameList);
    FormatToolBar->addWidget(FontSizeList);
    FormatToolBar->addWidget(TextColorList);
    FormatToolBar->addSeparator();
    FormatToolBar->addActions({FontBold, FontItalic, FontUnderline});
    zv::ui::GiveToolBarPictures(*panel);

    FDescr = new TZvHTMLEdit(panel);
    FDescr->setObjectName(IsAppointment ? QStringLiteral("AppointmDescr") : QStringLiteral("TaskDescr"));
    FDescr->setAcceptDrops(false);
    FDescr->setMinimumHeight(120);
    // The editor becomes editable only when its document has finished loading, so this has to be
    // set before FromState passes in the HTML.
    FDescr->OnDocumentComplete = [this](TZvIEViewer &) { DescrDocumentComplete(); };
    (IsAppointment ? AppointmDescr : TaskDescr) = FDescr;
    panel->layout()->addWidget(FormatToolBar);
    panel->layout()->addWidget(FDescr);
    // The editor is not a child of the tool bar, so the actions are added to the panel too.
    // Otherwise their shortcuts would not work while the user is typing the description.
    panel->addActions({FontBold, FontItalic, FontUnderline});

    // This signal also comes when the code changes the font, which is why UpdateFormatToolbar
    // blocks it. The size and colour lists use activated, which only the user causes.
    connect(FontNameList, &QFontComboBox::currentFontChanged, this, [this](const QFont &font) {
        FDescr->SetFontName(font.family());
        FDescr->setFocus();
    });
    connect(FontSizeList, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        // The editor counts sizes from 1, the list from 0: "12" is at index 2 and is sent as size
        // 3. UpdateFormatToolbar subtracts the 1 again.
        FDescr->SetFontSize(index + 1);
        FDescr->setFocus();
    });
    connect(TextColorList, &QComboBox::activated, this, [this](int index) {
        FDescr->SetFontColor(TextColorList->itemData(index).toInt());
        FDescr->setFocus();
    });
    // triggered is not sent by setChecked, so showing the state at the cursor does not format the
    // text again.
    connect(FontBold, &QAction::triggered, this, [this](bool on) { FDescr->SetBold(on); });
    connect(FontItalic, &QAction::triggered, this, [this](bool on) { FDescr->SetItalic(on); });
    connect(FontUnderline, &QAction::triggered, this, [this](bool on) { FDescr->SetUnderline(on); });
}

// Reports about the cursor's format are accepted only from this point, when there is a loaded
// document to ask about.
void TCalendarEntryDlg::DescrDocumentComplete()
{
    FDescr->SetEditable(true);
    FDescr->OnCommandStateChange = [this](TZvHTMLEdit &) { UpdateFormatToolbar(); };
}

// Shows the format at the cursor in the bar. It runs on each state report of the editor and must
// not change the text itself.
void TCalendarEntryDlg::UpdateFormatToolbar()
{
    if (!FDescr || !FDescr->isVisible() || FDescr->Loading())
        return;
    // Without the block, showing another font would send currentFontChanged, which would apply
    // that font to the text and move the focus to the editor.
    const QSignalBlocker b1(FontNameList), b2(FontSizeList), b3(TextColorList);
    const QString font = FDescr->GetFontName();
    // A font missing from the list leaves the previous choice standing, as does a colour outside
    // the table further down.
    if (!font.isEmpty() && FontNameList->findText(font) >= 0)
        FontNameList->setCurrentIndex(FontNameList->findText(font));
    // Size 3 selects index 2, "12"; a size of 0 would give -1 and leave the list without a choice.
    FontSizeList->setCurrentIndex(FDescr->GetFontSize() - 1);
    const int color = TextColorList->findData(FDescr->GetFontColor());
    if (color >= 0)
        TextColorList->setCurrentIndex(color);
    FontBold->setChecked(FDescr->GetBold());
    FontItalic->setChecked(FDescr->GetItalic());
    FontUnderline->setChecked(FDescr->GetUnderline());
}

// Binds the widgets of both types; those on the removed pages simply send nothing from the user.
// Where a handler sets its own button, clicked is used instead of toggled, so the handler does not
// start itself again.
void TCalendarEntryDlg::connectHandlers()
{
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });

    // clicked comes only from the user, so neither FromState nor the handler putting the tick back
    // ends up asking the question about repetition.
    connect(BeginTask, &QCheckBox::clicked, this, [this] { BeginTaskClick(); });
    for (QDateTimeEdit *e :
         {static_cast<QDateTimeEdit *>(BeginDate), static_cast<QDateTimeEdit *>(BeginTime)})
        connect(e, &QDateTimeEdit::dateTimeChanged, this, [this] { BeginDateChange(); });
    for (QDateTimeEdit *e : {static_cast<QDateTimeEdit *>(EndDate), static_cast<QDateTimeEdit *>(EndTime),
                             static_cast<QDateTimeEdit *>(CompletedDate)})
        connect(e, &QDateTimeEdit::dateTimeChanged, this, [this] { EndDateChange(); });
    connect(AppointmDate, &QDateEdit::dateChanged, this, [this] { AppointmDateChange(); });
    connect(TaskState, &QComboBox::currentIndexChanged, this, [this] { TaskStateChange(); });
    connect(CompleteLevel, &QSpinBox::valueChanged, this, [this] { CompleteLevelChange(); });

    // Switching from one radio button to another sends toggled twice. That does no harm, as
    // AlarmOnClick works out everything from the current state.
    for (QAbstractButton *b :
         std::initializer_list<QAbstractButton *>{AlarmOn, rbDateTime, rbAlarmBefore, rbAlarmAfter})
        connect(b, &QAbstractButton::toggled, this, [this] { AlarmOnClick(); });
    connect(AlarmBeforeUnit, &QComboBox::currentIndexChanged, this, [this] { AlarmBeforeUnitChange(); });
    connect(AlarmFileNameBtn, &QToolButton::clicked, this, [this] { AlarmFileNameBtnClick(); });

    connect(RepeatOn, &QCheckBox::toggled, this, [this] { RepeatOnClick(); });
    connect(Frequency, &QComboBox::currentIndexChanged, this, [this] { FrequencyChange(); });
    connect(Interval, &QComboBox::currentIndexChanged, this, [this] { IntervalChange(); });
    connect(FreqModifier, &QListWidget::itemSelectionChanged, this, [this] {
        UpdateRepeatSummary();
        UpdateActions();
    });
    connect(OccurrNum, &QSpinBox::valueChanged, this, [this] { OccurrNumChange(); });
    // Clicking the option does the same as changing its number: the last day is computed again.
    connect(rbOccurrNum, &QRadioButton::clicked, this, [this] { OccurrNumChange(); });
    connect(RepeatFor, &QSpinBox::valueChanged, this, [this] { RepeatForChange(); });
    connect(rbRepeatFor, &QRadioButton::clicked, this, [this] { RepeatForChange(); });
    connect(RepeatForUnit, &QComboBox::currentIndexChanged, this, [this] { RepeatForUnitChange(); });
    // The last day is typed in directly for this option, so there is nothing to compute and only
    // the summary changes.
    connect(rbRepeatUntil, &QRadioButton::clicked, this, [this] { UpdateRepeatSummary(); });
    connect(RepeatUntil, &QDateEdit::dateChanged, this, [this] { RepeatUntilChange(); });
    connect(BeginRepeat, &QDateEdit::dateChanged, this, [this] { UpdateRepeatSummary(); });

    connect(AddDate, &QAction::triggered, this, [this] { AddDateExecute(); });
    connect(RemoveDate, &QAction::triggered, this, [this] { RemoveDateExecute(); });
    // The buttons go through the actions, so a disabled action does nothing whichever way it is
    // called.
    connect(AddDateBtn, &QPushButton::clicked, AddDate, &QAction::trigger);
    connect(RemoveDateBtn, &QPushButton::clicked, RemoveDate, &QAction::trigger);
    connect(AddPerson, &QAction::triggered, this, [this] { AddPersonExecute(); });
    connect(RemovePerson, &QAction::triggered, this, [this] { RemovePersonExecute(); });
    for (QPushButton *b : {AddTaskMemberBtn, AddAppointmMemberBtn})
        connect(b, &QPushButton::clicked, AddPerson, &QAction::trigger);
    for (QPushButton *b : {RemoveTaskMemberBtn, RemoveAppointmMemberBtn})
        connect(b, &QPushButton::clicked, RemovePerson, &QAction::trigger);
    // Enter in a find edit adds the person found rather than closing the dialog.
    FindEdit1->installEventFilter(this);
    FindEdit2->installEventFilter(this);
    connect(FindEdit1, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    // Only the appointment's edit has the Required and Status fields that depend on its text.
    connect(FindEdit2, &QLineEdit::textChanged, this, [this] {
        FindEdit2Change();
        UpdateActions();
    });
}

bool TCalendarEntryDlg::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == FindEdit1 || watched == FindEdit2) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (AddPerson->isEnabled())
                AddPerson->trigger();
            // Enter is swallowed even when nobody can be added. Passed on, it would press the
            // dialog's default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------------- state

QDate TCalendarEntryDlg::entryDate() const
{
    // The day the repetition rules start from, and the earliest last day that setRepeatUntil
    // allows.
    return IsAppointment ? AppointmDate->date() : BeginDate->date();
}

// False for a member of a series: its box is ticked but disabled. That locks the rule itself,
// while fields that depend on the tick alone stay editable.
bool TCalendarEntryDlg::repeatActive() const { return RepeatOn->isChecked() && RepeatOn->isEnabled(); }

// Replaces the whole contents of the form. Values are set in an order where each limit or list is
// ready before the value that needs it.
void TCalendarEntryDlg::FromState(const TCalendarEntryState &s)
{
    // Handlers return at once while this is set. Otherwise a half filled form would move dates,
    // switch the kind of ending or recompute the last day.
    FLoading = true;
    IsSeriesMember = s.IsSeriesMember;
    const QDate today = zv::today();
    // An invalid date is shown as today, because the date edits always need some date.
    auto dateOr = [&today](const QDateTime &d) { return d.isValid() ? d.date() : today; };
    if (IsAppointment) {
        AppointmSubject->setText(s.Subject);
        Place->setText(s.Place);
        AppointmDate->setDate(dateOr(s.AppointmDate));
        AppointmTime->setTime(s.AppointmDate.time());
        AppointmDuration->setTime(s.Duration.isValid() ? s.Duration : QTime(0, 0));
        // The category is found by its text, the position only tells whether there is one. A name
        // no longer in the list gives -1, raised to 0, which is "none".
        AppointmCategory->setCurrentIndex(
            s.CategoryPosition > 0 ? qMax(0, AppointmCategory->IndexOfText(s.Category)) : 0);
    } else {
        TaskSubject->setText(s.Subject);
        BeginTask->setChecked(s.BeginTask);
        // A series member keeps its dates.
        BeginTask->setEnabled(!s.IsSeriesMember);
        BeginDate->setDate(dateOr(s.Begin));
        BeginTime->setTime(s.Begin.time());
        EndDate->setDate(dateOr(s.End));
        EndTime->setTime(s.End.time());
        CompletedDate->setDate(dateOr(s.Completed));
        CompletedTime->setTime(s.Completed.time());
        {
            const QSignalBlocker b(CompleteLevel);
            // State and percentage are shown as stored; during loading neither corrects the other.
            TaskState->setCurrentIndex(s.TaskState);
        }
        Priority->setCurrentIndex(s.Priority);
        {
            const QSignalBlocker b(TaskState);
            CompleteLevel->setValue(s.CompleteLevel);
        }
        TaskCategory->setCurrentIndex(s.CategoryPosition > 0 ? qMax(0, TaskCategory->IndexOfText(s.Category))
                                                             : 0);
        for (QWidget *w : std::initializer_list<QWidget *>{BeginDate, BeginTime, EndDate, EndTime})
            w->setEnabled(s.BeginTask);
        // State 2 is the finished one, tied to 100 percent, and only then can the completion time
        // be edited.
        CompletedDate->setEnabled(s.TaskState == 2);
        CompletedTime->setEnabled(s.TaskState == 2);
    }
    if (FDescr)
        FDescr->SetHtml(s.Description.isEmpty() ? EmptyEntryDescription() : s.Description);

    // The list and the grid are emptied together, since row n of the grid stands for FMembers[n].
    FMembers.clear();
    MembersGrid()->setRowCount(0);
    for (const TCalendarEntryState::Member &m : s.Members)
        addMemberRow(m);

    // Alarm.
    AlarmOn->setChecked(s.AlarmOn);
    // Kinds other than "D" and "A", an unset one included, are shown as an alarm before the entry.
    if (s.AlarmKind == QLatin1Char('D'))
        rbDateTime->setChecked(true);
    else if (s.AlarmKind == QLatin1Char('A'))
        rbAlarmAfter->setChecked(true);
    else
        rbAlarmBefore->setChecked(true);
    AlarmDate->setDate(s.AlarmDate.isValid() ? s.AlarmDate.date() : today);
    AlarmTime->setTime(s.AlarmDate.isValid() ? s.AlarmDate.time() : QTime(12, 0));
    AlarmBeforeUnit->setCurrentIndex(qBound(0, s.AlarmBeforeUnit, 2));
    // Called directly because an unchanged index sends no signal. The limit has to be right before
    // the value is set: 90 at position 2 fits under 365, but a leftover limit of 60 would cut it
    // to 60.
    AlarmBeforeUnitChange();
    AlarmBefore->setValue(s.AlarmBefore);
    // An entry stored with "S" keeps its action: the disabled button can still be checked by code,
    // and ToState reads it back.
    if (s.AlarmAction == QLatin1Char('R'))
        rbRunApplication->setChecked(true);
    else if (s.AlarmAction == QLatin1Char('S'))
        rbSendSMS->setChecked(true);
    else
        rbShowAlert->setChecked(true);
    AlarmFileName->setText(s.AlarmFileName);

    // Repetition.
    RepeatOn->setChecked(s.RepeatOn);
    RepeatOn->setEnabled(!s.IsSeriesMember && (IsAppointment || s.BeginTask));
    // Must come before the interval is chosen, since it refills the Interval list and sets it to
    // the first item.
    setFrequency(s.FrequencyPosition, &s.Modifier);
    Interval->setCurrentIndex(s.IntervalPosition);
    BeginRepeat->setDate(s.BeginRepeat.isValid() ? s.BeginRepeat : entryDate());
    CustomDate->setDate(entryDate());
    OccurrNum->setValue(s.OccurrNum);
    RepeatForUnit->setCurrentIndex(qBound(0, s.RepeatForUnit, 3));
    // Sets the limit for the unit before the value. With FLoading on it stops there and does not
    // select the "F" option.
    RepeatForUnitChange();
    RepeatFor->setValue(s.RepeatFor);
    if (s.RepeatEnd == QLatin1Char('U'))
        rbRepeatUntil->setChecked(true);
    else if (s.RepeatEnd == QLatin1Char('F'))
        rbRepeatFor->setChecked(true);
    else
        rbOccurrNum->setChecked(true);
    // The stored last day is what the page shows, whatever the fields above
    // recomputed on the way.
    setRepeatUntil(s.RepeatUntil.isValid() ? s.RepeatUntil : entryDate().addDays(7));
    FScope = 0;
    // Cleared before the three calls below, as the first two would return at once with it set.
    // They bring the enabled states and the summary in line with the loaded values.
    FLoading = false;

    AlarmOnClick();
    RepeatOnClick();
    UpdateActions();
}

// Reads only the fields that the repetition rules need, so it can be called after any edit without
// fetching the description or the members. Dates of both entry types are filled in; ToState builds
// on the result.
TCalendarEntryState TCalendarEntryDlg::RepeatState() const
{
    TCalendarEntryState s;
    s.AppointmDate = QDateTime(AppointmDate->date(), AppointmTime->time());
    s.BeginTask = BeginTask->isChecked();
    s.Begin = QDateTime(BeginDate->date(), BeginTime->time());
    s.RepeatOn = RepeatOn->isChecked();
    s.IsSeriesMember = IsSeriesMember;
    s.FrequencyPosition = Frequency->currentIndex();
    // An empty Interval list has index -1, which is stored as 0.
    s.IntervalPosition = qMax(0, Interval->currentIndex());
    s.Modifier.clear();
    // The whole list is taken with its selection flags, not just the selected items, so that
    // FromState can rebuild the same list.
    for (int i = 0; i < FreqModifier->count(); ++i)
        s.Modifier.append({FreqModifier->item(i)->text(), FreqModifier->item(i)->isSelected()});
    s.BeginRepeat = BeginRepeat->date();
    s.RepeatEnd = rbOccurrNum->isChecked()     ? QLatin1Char('#')
                  : rbRepeatUntil->isChecked() ? QLatin1Char('U')
                  : rbRepeatFor->isChecked()   ? QLatin1Char('F')
                                               : QChar();
    s.OccurrNum = OccurrNum->value();
    s.RepeatUntil = RepeatUntil->date();
    s.RepeatFor = RepeatFor->value();
    s.RepeatForUnit = RepeatForUnit->currentIndex();
    return s;
}

// Adds the type's own fields, the description, members and alarm to RepeatState. The scope is the
// one OKBtnClick obtained, so inside Save it is already the user's answer.
TCalendarEntryState TCalendarEntryDlg::ToState()
{
    TCalendarEntryState s = RepeatState();
    if (IsAppointment) {
        s.Subject = AppointmSubject->text();
        s.Place = Place->text();
        s.Duration = AppointmDuration->time();
        s.CategoryPosition = AppointmCategory->currentIndex();
        s.Category = AppointmCategory->currentText();
    } else {
        s.Subject = TaskSubject->text();
        s.End = QDateTime(EndDate->date(), EndTime->time());
        s.Completed = QDateTime(CompletedDate->date(), CompletedTime->time());
        s.TaskState = TaskState->currentIndex();
        s.Priority = Priority->currentIndex();
        s.CompleteLevel = CompleteLevel->value();
        s.CategoryPosition = TaskCategory->currentIndex();
        s.Category = TaskCategory->currentText();
    }
    s.Description = FDescr ? FDescr->GetHtml() : QString();
    // An empty text is replaced by the same blank description that FromState shows for an empty
    // one.
    if (s.Description.isEmpty())
        s.Description = EmptyEntryDescription();
    s.Members = FMembers;
    s.AlarmOn = AlarmOn->isChecked();
    s.AlarmKind = rbDateTime->isChecked() ? 'D' : rbAlarmBefore->isChecked() ? 'B' : 'A';
    s.AlarmDate = QDateTime(AlarmDate->date(), AlarmTime->time());
    s.AlarmBefore = AlarmBefore->value();
    s.AlarmBeforeUnit = AlarmBeforeUnit->currentIndex();
    s.AlarmAction = rbRunApplication->isChecked() ? 'R' : rbSendSMS->isChecked() ? 'S' : 'A';
    s.AlarmFileName = AlarmFileName->text();
    s.Scope = FScope;
    return s;
}

// ------------------------------------------------------------- the members

QTableWidget *TCalendarEntryDlg::MembersGrid() const
{
    return IsAppointment ? AppointmMembersGrid : TaskMembersGrid;
}

TZvFindEdit *TCalendarEntryDlg::MembersFindEdit() const { return IsAppointment ? FindEdit2 : FindEdit1; }

// Without a lookup set the name is empty, but the member is still kept and listed by address.
QString TCalendarEntryDlg::displayNameOf(int addressId) const
{
    if (!FLookup)
        return QString();
    return FLookup->Lookup(QStringLiteral("address_id"), {addressId}, QStringLiteral("display_name"))
        .toString();
}

// The only place that adds a member: list and grid grow together at the end, so a row number can
// be used as an index into FMembers. Sorting or inserting in just one of them would make
// RemovePersonExecute remove the wrong person.
void TCalendarEntryDlg::addMemberRow(const TCalendarEntryState::Member &member)
{
    FMembers << member;
    QTableWidget *grid = MembersGrid();
    const int row = grid->rowCount();
    grid->insertRow(row);
    const QString name = displayNameOf(member.AddressId);
    if (IsAppointment) {
        grid->setItem(row, 0, new QTableWidgetItem(member.Status));
        grid->setItem(row, 1, new QTableWidgetItem(name));
    } else {
        grid->setItem(row, 0, new QTableWidgetItem(name));
    }
    // The new row becomes the current one, so removing right after adding takes back that person.
    grid->setCurrentCell(row, 0);
}

// The text only has to be non-empty; the person comes from the lookup set's current record.
// Nothing is added if the set is absent, closed or empty.
void TCalendarEntryDlg::AddPersonExecute()
{
    TZvFindEdit *find = MembersFindEdit();
    if (find->text().isEmpty() || !FLookup || !FLookup->Active() || FLookup->IsEmpty())
        return;
    TCalendarEntryState::Member member;
    member.AddressId = FLookup->FieldByName(QStringLiteral("address_id")).AsInteger();
    if (IsAppointment) {
        member.Required = Required->isChecked();
        // Index 1 gives the letter "A"; no choice, -1, is raised to 0 and gives "I".
        member.Status = kStatusCodes.mid(qBound(0, Status->currentIndex(), 3), 1);
    }
    addMemberRow(member);
    // Done after the member has been read: clearing the text runs FindEdit2Change, which disables
    // Required and Status. Status then returns to its first item for the next person.
    find->clear();
    if (IsAppointment)
        Status->setCurrentIndex(0);
    UpdateActions();
}

void TCalendarEntryDlg::RemovePersonExecute()
{
    QTableWidget *grid = MembersGrid();
    // With no current row this is -1. Both the list and the grid lose the same index below, which
    // keeps them matched.
    const int row = grid->currentRow();
    if (row < 0 || row >= FMembers.size())
        return;
    FMembers.removeAt(row);
    grid->removeRow(row);
    UpdateActions();
}

void TCalendarEntryDlg::FindEdit2Change()
{
    const bool any = !FindEdit2->text().isEmpty();
    Required->setEnabled(any);
    Status->setEnabled(any);
}

// --------------------------------------------------------------- handlers

void TCalendarEntryDlg::BeginTaskClick()
{
    // A repetition needs a beginning to count from, so removing the beginning may cost the user
    // the repetition. The change is made first and taken back if the user cancels.
    bool on = BeginTask->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{BeginDate, BeginTime, EndDate, EndTime})
        w->setEnabled(on);
    AlarmOnClick();
    if (!on && RepeatOn->isChecked() && !IsSeriesMember) {
        const zv::ui::Button answer = zv::ui::question(
            tr8("Tworzenie powtórzeń wymaga określenia początku zadania.\n\rPowtarzanie zostanie wyłączone."),
            zv::ui::Buttons(zv::ui::Button::Ok) | zv::ui::Button::Cancel, zv::ui::Button::Ok,
            zv::ui::Icon::Information);
        if (answer == zv::ui::Button::Ok) {
            RepeatOn->setChecked(false);
        } else {
            // setChecked does not send clicked, so what this handler did for the cleared box has
            // to be undone here by hand.
            BeginTask->setChecked(true);
            on = true;
            for (QWidget *w : std::initializer_list<QWidget *>{BeginDate, BeginTime, EndDate, EndTime})
                w->setEnabled(true);
            AlarmOnClick();
        }
    }
    // Has to come before RepeatOnClick, which through repeatActive looks at whether the box is
    // enabled.
    RepeatOn->setEnabled(on && !IsSeriesMember);
    RepeatOnClick();
}

// Moves everything that depends on the beginning: first the end of the task, then the first and
// last day of the repetition. BeginRepeat is set before RepeatState reads it. A member of a series
// keeps the days of its series.
void TCalendarEntryDlg::BeginDateChange()
{
    if (FLoading)
        return;
    EndDateChange();
    if (!IsSeriesMember) {
        BeginRepeat->setDate(BeginDate->date());
        TCalendarEntryState s = RepeatState();
        s.RecomputeRepeatUntil(FType);
        setRepeatUntil(s.RepeatUntil);
    }
    UpdateRepeatSummary();
}

// An end before the beginning is moved to the beginning: with a start on 10 May at 9:00, an end on
// 10 May at 8:00 becomes 9:00. Equal times are allowed.
void TCalendarEntryDlg::EndDateChange()
{
    if (FLoading)
        return;
    const QDateTime begin(BeginDate->date(), BeginTime->time());
    if (QDateTime(EndDate->date(), EndTime->time()) < begin) {
        // Blocked so that the handler does not run again halfway, with the new date but still the
        // old time.
        const QSignalBlocker b1(EndDate), b2(EndTime);
        EndDate->setDate(BeginDate->date());
        EndTime->setTime(BeginTime->time());
    }
}

// The repetition follows the appointment's date, except in a member of a series, where moving one
// day must not move the series.
void TCalendarEntryDlg::AppointmDateChange()
{
    if (FLoading || IsSeriesMember)
        return;
    BeginRepeat->setDate(AppointmDate->date());
    TCalendarEntryState s = RepeatState();
    s.RecomputeRepeatUntil(FType);
    setRepeatUntil(s.RepeatUntil);
    UpdateRepeatSummary();
}

// Fits the percentage to the chosen state. Going from state 2 at 100 to state 1 gives 75, since
// 100 would mean finished; 40 stays 40.
void TCalendarEntryDlg::TaskStateChange()
{
    if (FLoading)
        return;
    const int state = TaskState->currentIndex();
    {
        const QSignalBlocker b(CompleteLevel);
        if (state == 0)
            CompleteLevel->setValue(0);
        else if ((state == 1 || state == 3) && CompleteLevel->value() == 100)
            CompleteLevel->setValue(75);
        else if (state == 2)
            CompleteLevel->setValue(100);
    }
    // A finished task needs no alarm. Clearing the box also runs AlarmOnClick, which disables the
    // alarm fields.
    if (state == 2)
        AlarmOn->setChecked(false);
    CompletedDate->setEnabled(state == 2);
    CompletedTime->setEnabled(state == 2);
}

// The reverse of TaskStateChange. 100 always gives state 2, 1 to 99 turn states 0 and 2 into 1,
// and 0 turns 1 and 2 into 0. State 3 survives anything below 100: at 40 it stays 3.
void TCalendarEntryDlg::CompleteLevelChange()
{
    if (FLoading)
        return;
    const int level = CompleteLevel->value();
    const int state = TaskState->currentIndex();
    {
        const QSignalBlocker b(TaskState);
        if (level == 0 && (state == 1 || state == 2))
            TaskState->setCurrentIndex(0);
        else if (level == 100)
            TaskState->setCurrentIndex(2);
        else if (level > 0 && level < 100 && (state == 0 || state == 2))
            TaskState->setCurrentIndex(1);
    }
    // Read again after the change, because the blocked signal did not let TaskStateChange enable
    // these fields.
    const bool done = TaskState->currentIndex() == 2;
    CompletedDate->setEnabled(done);
    CompletedTime->setEnabled(done);
}

// Works out all enabled states of the alarm from scratch, so it can be called from any handler and
// any number of times.
void TCalendarEntryDlg::AlarmOnClick()
{
    if (FLoading)
        return;
    const bool on = AlarmOn->isChecked();
    rbDateTime->setEnabled(on);
    // An alarm before or after needs a time to count from, which a task without a beginning does
    // not have.
    const bool relative = on && (IsAppointment || BeginTask->isChecked());
    rbAlarmBefore->setEnabled(relative);
    rbAlarmAfter->setEnabled(relative);
    // The chosen relative option has just become unavailable, so the alarm falls back to a fixed
    // date rather than keeping a disabled choice.
    if (on && !relative && !rbDateTime->isChecked()) {
        const QSignalBlocker b(rbDateTime);
        rbDateTime->setChecked(true);
    }
    const bool atDate = rbDateTime->isChecked();
    AlarmDate->setEnabled(on && atDate);
    AlarmTime->setEnabled(on && atDate);
    // True for the "after" option as well: only the fixed date is excluded, and both relative
    // kinds share the same number and unit.
    const bool before = on && !atDate && (IsAppointment || BeginTask->isChecked());
    AlarmBefore->setEnabled(before);
    AlarmBeforeUnit->setEnabled(before);
}

// Each unit has its own largest number, and the spin box lowers a value above it: 90 at position 2
// becomes 24 at position 1.
void TCalendarEntryDlg::AlarmBeforeUnitChange()
{
    static const int maximum[] = {60, 24, 365};
    AlarmBefore->setMaximum(maximum[qBound(0, AlarmBeforeUnit->currentIndex(), 2)]);
}

void TCalendarEntryDlg::AlarmFileNameBtnClick()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), AlarmFileName->text(),
                                                      tr8("Programy (*.com *.exe);;Wszystkie pliki (*)"));
    // Cancelling gives an empty name, and the earlier file is kept.
    if (!file.isEmpty())
        AlarmFileName->setText(file);
}

void TCalendarEntryDlg::RepeatOnClick()
{
    // There are three levels here: the rule needs repeatActive, the ending needs only the tick,
    // and the first day needs the tick and an entry outside a series.
    if (FLoading)
        return;
    const bool checked = RepeatOn->isChecked();
    const bool active = repeatActive();
    Frequency->setEnabled(active);
    // Custom dates are listed one by one, so an interval has no meaning for them.
    Interval->setEnabled(active && frequency() != freqCustomDates);
    FreqModifier->setEnabled(active);
    DayOfYear->setEnabled(active && frequency() == freqYearDays);
    CustomDate->setEnabled(active && frequency() == freqCustomDates);
    // The end of a series stays editable for its members.
    for (QWidget *w : std::initializer_list<QWidget *>{rbOccurrNum, rbRepeatUntil, rbRepeatFor, OccurrNum,
                                                       RepeatUntil, RepeatFor, RepeatForUnit})
        w->setEnabled(checked);
    // A series keeps its first day.
    BeginRepeat->setEnabled(checked && !IsSeriesMember);
    UpdateActions();
    UpdateRepeatSummary();
}

// Signals are blocked so that the summary is not rebuilt for each item while the list is half
// full; the callers refresh it afterwards.
void TCalendarEntryDlg::fillModifier(const TModifierItems &items)
{
    const QSignalBlocker b(FreqModifier);
    FreqModifier->clear();
    for (const TModifierItem &item : items) {
        // Created directly in the list, because an item that belongs to no list ignores
        // setSelected.
        auto *it = new QListWidgetItem(item.Text, FreqModifier);
        it->setSelected(item.Selected);
    }
}

// Changes the frequency and everything that depends on it. FromState passes the stored modifiers;
// a null pointer asks for a fresh list after the user's choice. The summary is left to the caller.
void TCalendarEntryDlg::setFrequency(int position, const TModifierItems *items)
{
    {
        const QSignalBlocker b(Frequency);
        Frequency->setCurrentIndex(qBound(0, position, int(FreqCodes().size()) - 1));
    }
    // Read only after the index above is set, since the captions and the modifiers are those of
    // the new frequency.
    const int freq = frequency();
    {
        const QSignalBlocker b(Interval);
        Interval->clear();
        Interval->addItems(IntervalCaptions(freq));
        // A frequency without intervals leaves the list empty, with index -1.
        Interval->setCurrentIndex(Interval->count() ? 0 : -1);
    }
    Interval->setEnabled(repeatActive() && freq != freqCustomDates);
    if (items) {
        fillModifier(*items);
    } else {
        TModifierItems fresh = EmptyModifierItems(freq);
        const QDate day = entryDate();
        // A weekly repetition starts with the entry's own weekday selected. ISO days count from 1,
        // so Wednesday, 3, is item 2.
        if (freq == freqWeekly && day.isValid())
            fresh[IsoDayOfWeek(day) - 1].Selected = true;
        fillModifier(fresh);
    }
    DayOfYear->setEnabled(repeatActive() && freq == freqYearDays);
    CustomDate->setEnabled(repeatActive() && freq == freqCustomDates);
}

void TCalendarEntryDlg::FrequencyChange()
{
    if (FLoading)
        return;
    setFrequency(Frequency->currentIndex(), nullptr);
    UpdateActions();
    // With a fixed number of occurrences a new frequency moves the last day, so it is computed
    // again. With the other endings the last day stays and only the text changes.
    if (rbOccurrNum->isChecked())
        OccurrNumChange();
    else
        UpdateRepeatSummary();
}

void TCalendarEntryDlg::IntervalChange()
{
    if (FLoading)
        return;
    if (rbOccurrNum->isChecked())
        OccurrNumChange();
    else
        UpdateRepeatSummary();
}

// Shows a computed or stored last day, never one before the entry: for an entry on 10 May, 3 May
// becomes 10 May. The signal is blocked, so RepeatUntilChange does not run and the caller has to
// refresh the summary.
void TCalendarEntryDlg::setRepeatUntil(const QDate &date)
{
    const QSignalBlocker b(RepeatUntil);
    const QDate entry = entryDate();
    RepeatUntil->setDate(entry.isValid() && date < entry ? entry : date);
}

void TCalendarEntryDlg::OccurrNumChange()
{
    if (FLoading)
        return;
    // Editing the number chooses this ending. It must be checked before RepeatState, so that the
    // state says "#" when the last day is recomputed.
    rbOccurrNum->setChecked(true);
    TCalendarEntryState s = RepeatState();
    s.RecomputeRepeatUntil(FType);
    setRepeatUntil(s.RepeatUntil);
    UpdateRepeatSummary();
}

void TCalendarEntryDlg::RepeatForChange()
{
    if (FLoading)
        return;
    // As with the number of occurrences, the option comes first, so that RepeatState reports "F".
    rbRepeatFor->setChecked(true);
    TCalendarEntryState s = RepeatState();
    s.RecomputeRepeatUntil(FType);
    setRepeatUntil(s.RepeatUntil);
    UpdateRepeatSummary();
}

// The limit depends on the unit: 40 at position 1 is cut to 24 at position 2. Outside loading,
// choosing a unit also selects this kind of ending and recomputes the last day.
void TCalendarEntryDlg::RepeatForUnitChange()
{
    static const int maximum[] = {31, 52, 24, 10};
    RepeatFor->setMaximum(maximum[qBound(0, RepeatForUnit->currentIndex(), 3)]);
    if (!FLoading)
        RepeatForChange();
}

void TCalendarEntryDlg::RepeatUntilChange()
{
    if (FLoading)
        return;
    // A day before the entry is pulled up to the entry's day at once; the correction is silent, so
    // the summary is refreshed here.
    const QDate entry = entryDate();
    if (entry.isValid() && RepeatUntil->date() < entry)
        setRepeatUntil(entry);
    UpdateRepeatSummary();
}

void TCalendarEntryDlg::AddDateExecute()
{
    QString text;
    if (frequency() == freqYearDays)
        text = QString::number(DayOfYear->value());
    else if (frequency() == freqCustomDates)
        text = ShortDateText(CustomDate->date());
    else
        return;
    // The same text is not added twice: entering day 45 again leaves a single row.
    if (FreqModifier->findItems(text, Qt::MatchExactly).isEmpty())
        new QListWidgetItem(text, FreqModifier);
    UpdateActions();
}

void TCalendarEntryDlg::RemoveDateExecute()
{
    // Goes from the end, so that removing a row does not shift those still to be checked. takeItem
    // hands the item over, so it has to be deleted here.
    for (int i = FreqModifier->count() - 1; i >= 0; --i)
        if (FreqModifier->item(i)->isSelected())
            delete FreqModifier->takeItem(i);
    UpdateRepeatSummary();
    UpdateActions();
}

// Decides what the actions allow and copies it to the buttons, which are linked to the actions
// only by clicks and do not follow their enabled state. It has to be called after changes to the
// members, the modifiers or the frequency.
void TCalendarEntryDlg::UpdateActions()
{
    const bool dates = repeatActive() && (frequency() == freqYearDays || frequency() == freqCustomDates);
    AddDate->setEnabled(dates);
    RemoveDate->setEnabled(dates && !FreqModifier->selectedItems().isEmpty());
    AddPerson->setEnabled(!MembersFindEdit()->text().isEmpty());
    RemovePerson->setEnabled(!FMembers.isEmpty());
    AddDateBtn->setEnabled(AddDate->isEnabled());
    RemoveDateBtn->setEnabled(RemoveDate->isEnabled());
    for (QPushButton *b : {AddTaskMemberBtn, AddAppointmMemberBtn})
        b->setEnabled(AddPerson->isEnabled());
    for (QPushButton *b : {RemoveTaskMemberBtn, RemoveAppointmMemberBtn})
        b->setEnabled(RemovePerson->isEnabled());
}

void TCalendarEntryDlg::UpdateRepeatSummary()
{
    // While loading, the widgets hold a mix of old and new values; RepeatOnClick builds the text
    // at the end of FromState.
    if (FLoading)
        return;
    RepeatSelect->setPlainText(RepeatState().RepeatSummary().join(QLatin1Char('\n')));
}

void TCalendarEntryDlg::HelpBtnClick()
{
    // Without a topic of the caller's: the calendar's or the tasks' page.
    zv::ui::ShowHelpTopic(HelpContext ? HelpContext : IsAppointment ? kCalendarHelpTopic : kTasksHelpTopic);
}

// ------------------------------------------------------------ showing, OK

void TCalendarEntryDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once. A second pass would connect the subject again and
    // throw the user back to the first page.
    if (FShown)
        return;
    FShown = true;
    QLineEdit *subject = IsAppointment ? AppointmSubject : TaskSubject;
    PageControl->setCurrentWidget(IsAppointment ? TabSheet3 : TabSheet1);
    // Bound only now, so that loading never counts as a change.
    connect(subject, &QLineEdit::textChanged, this, [this] { Modified = true; });
    subject->setFocus();
    UpdateRepeatSummary();
}

// Each step can stop the closing and leaves the dialog open with its contents: a missing modifier,
// a cancelled scope question, or Save returning false. Without a Save callback, OK just closes.
void TCalendarEntryDlg::OKBtnClick()
{
    if (RepeatOn->isChecked() && RepeatState().MissingRepeatModifier()) {
        zv::ui::messageBox(tr8("Nie określono modyfikatora powtórzeń."), zv::ui::Icon::Warning);
        PageControl->setCurrentWidget(TabSheet6);
        // In a member of a series the list is disabled and cannot take the focus.
        if (FreqModifier->isEnabled())
            FreqModifier->setFocus();
        return;
    }
    // Forgets the answer of an earlier OK that ended in a failed Save. The scope has to be settled
    // before Save, since ToState passes it on.
    FScope = 0;
    if (RepeatOn->isChecked() && IsSeriesMember && AskScope) {
        const std::optional<int> scope = AskScope(IsAppointment, false);
        if (!scope)
            return;
        FScope = *scope;
    }
    if (Save && !Save())
        return;
    accept();
}

// Cancel, Esc and closing the window all come through here, so the question covers each of them; a
// successful OK uses accept and is not asked. Any answer but Yes keeps the dialog open.
void TCalendarEntryDlg::reject()
{
    if (Modified && zv::ui::question(tr8("Czy chcesz anulować zmiany?"),
                                     zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                                     zv::ui::Button::Yes, zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    QDialog::reject();
}
