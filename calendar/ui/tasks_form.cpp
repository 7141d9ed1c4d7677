/*
 * Runs the task section: a list with view, order, text and category filters, beside a month
 * calendar, the task's description and its persons. A choice of view or order goes through
 * DisplayCurrentExecute, which refills the list and then brings details, column widths and status
 * up to date. The data module owns the list query, the Tasks table the editor works on, and the
 * set of marked task ids; commands mostly act on the marks, not on the grid's own selection. The
 * list is first opened when the form is first shown. A thin section view at the end passes the
 * main window's calls on to the form.
 */
#include "calendar/ui/tasks_form.h"

#include "calendar/calendar_entry.h"
#include "calendar/calendar_queries.h"
#include "calendar/calendar_services.h"
#include "calendar/doc_calendar_operations.h"
#include "calendar/logging.h"
#include "calendar/ui/calendar_entry_dialog.h"
#include "calendar/ui/calendar_entry_dlg.h"
#include "calendar/ui/column_widths.h"
#include "calendar/ui/list_painting.h"
#include "calendar/ui/month_calendar.h"
#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/combo_box_img_clr.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/html/html_edit.h"
#include "services/sections/section_host.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString kTasksFormPath = QStringLiteral("TasksForm\\Tasks\\");

// Pictures of the menu images.
constexpr int kSearchPicture = 85;

// The views' conditions on table "tasks" for selecting every row of the view
// (CAST(x AS DATE) is date(x) here).
const char *const kSelectAllClauses[] = {
    "date(END_DATE)<:CURR_DATE and COMPLETED_ON IS NULL",
    ("(COMPLETED_ON IS NULL and BEGIN_DATE IS NULL) or (COMPLETED_ON IS NULL and "
     "date(BEGIN_DATE)<=:CURR_DATE "
     "and date(END_DATE)>=:CURR_DATE)"),
    "date(BEGIN_DATE)>:CURR_DATE and COMPLETED_ON IS NULL",
    "COMPLETED_ON IS NOT NULL",
    "",
    "date(END_DATE)>=:BEGIN_DATE and date(BEGIN_DATE)<=:END_DATE and COMPLETED_ON IS NULL",
};

// Doubles the quotes inside, so that the text stays one SQL literal: a'b becomes 'a''b'.
QString quoted(QString text) { return QLatin1Char('\'') + text.replace(u'\'', QStringLiteral("''")) + u'\''; }

} // namespace

TTasksForm::TTasksForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
    : TZvSectionForm(parent), FDM(dm), FHost(host)
{
    zv::ui::SetHelpTopic(this, HelpContext);
    setObjectName(QStringLiteral("TasksForm"));
    setWindowTitle(QStringLiteral("Zadania"));
    // Made before the controls, because the grid gets a pointer to it as its key list. The
    // pictures are loaded before them too, since the search picture is taken from the list at
    // once.
    FKeySet = std::make_unique<zv::ui::KeySetOf<TKeyList>>(FDM.SelTasksKeys());
    loadSkinImages();
    FDM.SelTasks.DeclareField(QStringLiteral("end_date")).DisplayLabel = QStringLiteral("Termin");
    FDM.SelTasks.DeclareField(QStringLiteral("subject")).DisplayLabel = QStringLiteral("Temat");
    FDM.Workgroups.DeclareField(QStringLiteral("Display_name")).DisplayLabel = QStringLiteral("Osoba");
    createActions();
    createMenus();
    createControls();

    // FormCreate
    FShowDetails = true;
    // SetSelection emits no SelChange, so this does not switch to the custom view or open the
    // list.
    const QDate today = zv::today();
    MonthCalendar->SetSelection(today, today);
    MonthCalendar->SetBoldDays(BoldDays(FDM, 3, MonthCalendar->FirstShown()));
    FLayoutStore = std::make_unique<zv::ui::LayoutStoreOf<TZvAppStorage>>(FHost.AppStorage());
    TasksGrid->AppStorage = FLayoutStore.get();
    TasksGrid->AppStoragePath = kTasksFormPath;
    FindEdit->setFixedHeight(Category->sizeHint().height());
    // The callback captures this form, so the destructor has to take it back.
    CalendarServices().TasksViewUpdate = [this] { UpdateStatus(); };
    setFocusProxy(FindEdit);
}

TTasksForm::~TTasksForm()
{
    CalendarServices().TasksViewUpdate = nullptr;
    // Without a loaded layout the columns still have widths of no meaning, and saving them would
    // overwrite the stored ones.
    if (FLayoutLoaded)
        TasksGrid->SaveLayout();
    // These handlers capture the form and call into it, so they are unhooked while its members
    // still exist.
    TaskDescription->OnBeforeNavigate = nullptr;
    TaskDescription->OnDocumentComplete = nullptr;
    // The grids go before the data sources they show.
    TasksGrid->removeEventFilter(this);
    TasksGrid->viewport()->removeEventFilter(this);
    WorkgroupsGrid->viewport()->removeEventFilter(this);
    delete TasksGrid;
    delete WorkgroupsGrid;
    // UpdateStatus and eventFilter test these pointers, as both can still be called while the rest
    // of the form is taken down.
    TasksGrid = WorkgroupsGrid = nullptr;
}

void TTasksForm::loadSkinImages()
{
    zv::ui::copySkinImages(FMenuImages, QStringLiteral("Menu"));
    zv::ui::copySkinImages(FCalendarImages, QStringLiteral("Calendar"));
}

// ---- actions ----

QAction *TTasksForm::makeAction(const char *name, const QString &text, const QString &hint,
                                const QKeySequence &key)
{
    QAction *a = zv::ui::NewViewAction(this, name, text, hint, key);
    // Qt serves an action's shortcut through the widgets the action is added to. The help action
    // is in none of the menus, so F1 depends on this.
    addAction(a);
    return a;
}

void TTasksForm::createActions()
{
    const auto ctrl = [](Qt::Key k) { return QKeySequence(Qt::CTRL | k); };
    NewTask = makeAction("NewTask", QStringLiteral("&Nowe zadanie"), QStringLiteral("Nowe zadanie"),
                         ctrl(Qt::Key_N));
    NewTask->setProperty("menuImage", 124);
    EditTask = makeAction("EditTask", QStringLiteral("&Edytuj zadanie"), QStringLiteral("Edytuj zadanie"),
                          ctrl(Qt::Key_E));
    DelTask = makeAction("DelTask", QStringLiteral("&Usuń zadanie"), QStringLiteral("Usuń zadanie"),
                         ctrl(Qt::Key_D));
    HighTaskPriority = makeAction("HighTaskPriority", QStringLiteral("Wysoki"));
    NormalTaskPriority = makeAction("NormalTaskPriority", QStringLiteral("Normalny"));
    LowTaskPriority = makeAction("LowTaskPriority", QStringLiteral("Niski"));
    CreateAppointm = makeAction("CreateAppointm", QStringLiteral("Utwórz &spotkanie..."),
                                QStringLiteral("Tworzy spotkanie na bazie aktywnego zadania"));
    CalendarCategories = makeAction("CalendarCategories", QStringLiteral("Kategorie..."));
    SelectAll = makeAction("SelectAll", QStringLiteral("Zaznacz wszystko"), QString(), ctrl(Qt::Key_A));
    UnselectAll = makeAction("UnselectAll", QStringLiteral("Odznacz wszystko"), QString(), ctrl(Qt::Key_U));
    CopyTask = makeAction("CopyTask", QStringLiteral("&Kopiuj"));

    FPriorityGroup = new QActionGroup(this);
    for (QAction *a : {HighTaskPriority, NormalTaskPriority, LowTaskPriority}) {
        a->setCheckable(true);
        FPriorityGroup->addAction(a);
    }
    NormalTaskPriority->setChecked(true);

    FViewGroup = new QActionGroup(this);
    const auto view = [this](const char *name, const char *text) {
        QAction *a = makeAction(name, QString::fromUtf8(text));
        a->setCheckable(true);
        FViewGroup->addAction(a);
        // Bound to triggered, which setChecked() does not emit: code can tick a view without
        // running the query.
        connect(a, &QAction::triggered, this, [this, a] { DisplayCurrentExecute(a); });
        return a;
    };
    // GetTaskView turns the position in this group into a TTaskView, and SelectAllExecute uses
    // that value as index into kSelectAllClauses. A new or moved view has to change in all three
    // places.
    DisplayOverdue = view("DisplayOverdue", "Zaległe");
    DisplayCurrent = view("DisplayCurrent", "Bieżące");
    DisplayFuture = view("DisplayFuture", "Przyszłe");
    DisplayCompleted = view("DisplayCompleted", "Wykonane");
    DisplayAll = view("DisplayAll", "Wszystkie");
    DisplayCustom = view("DisplayCustom", "Zakres");
    DisplayCurrent->setChecked(true);

    FOrderGroup = new QActionGroup(this);
    const auto order = [this](const char *name, const char *text) {
        QAction *a = makeAction(name, QString::fromUtf8(text));
        a->setCheckable(true);
        FOrderGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { DisplayCurrentExecute(a); });
        return a;
    };
    // GetTaskOrder reads the order from the position in this group, so the sequence has to match
    // TTaskOrder.
    SortByBeginDate = order("SortByBeginDate", "Sortuj wg daty początku");
    SortByEndDate = order("SortByEndDate", "Sortuj wg daty końca");
    SortByPriority = order("SortByPriority", "Sortuj wg priorytetu");
    SortBySubjet = order("SortBySubjet", "Sortuj wg tematu");
    SortByEndDate->setChecked(true);

    connect(NewTask, &QAction::triggered, this, [this] { EditTaskExecute(true); });
    connect(EditTask, &QAction::triggered, this, [this] { EditTaskExecute(false); });
    connect(DelTask, &QAction::triggered, this, [this] { DelTaskExecute(); });
    // UpdateStatus ticks the priority of the current row with setChecked(). As that does not emit
    // triggered, showing a priority never writes it back.
    connect(HighTaskPriority, &QAction::triggered, this, [this] { SetPriority(1); });
    connect(NormalTaskPriority, &QAction::triggered, this, [this] { SetPriority(2); });
    connect(LowTaskPriority, &QAction::triggered, this, [this] { SetPriority(3); });
    connect(CreateAppointm, &QAction::triggered, this, [this] { CreateAppointmExecute(); });
    connect(CalendarCategories, &QAction::triggered, this, [this] { FHost.EditCategories(0); });
    connect(SelectAll, &QAction::triggered, this, [this] { SelectAllExecute(); });
    connect(UnselectAll, &QAction::triggered, this, [this] { UnselectAllExecute(); });
    connect(CopyTask, &QAction::triggered, this, [this] { TasksGrid->CopyToClipboard(); });
    QAction *help = makeAction("Help", QStringLiteral("Pomoc"), QString(), QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
}

void TTasksForm::createMenus()
{
    EditMenu = new QMenu(QStringLiteral("&Edycja"), this);
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    EditMenu->addActions({SelectAll, UnselectAll});

    ViewMenu = new QMenu(QStringLiteral("&Widok"), this);
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    ViewMenu->addActions(FViewGroup->actions());
    ViewMenu->addSeparator();
    ViewMenu->addActions(FOrderGroup->actions());

    TaskMenu = new QMenu(QStringLiteral("&Zadanie"), this);
    TaskMenu->setObjectName(QStringLiteral("TaskMenu"));
    TaskMenu->addActions({NewTask, DelTask, EditTask});
    TaskMenu->addSeparator();
    PriorityMenu = TaskMenu->addMenu(QStringLiteral("Priorytet"));
    PriorityMenu->setObjectName(QStringLiteral("PriorityMenu"));
    PriorityMenu->addActions(FPriorityGroup->actions());
    TaskMenu->addAction(CreateAppointm);
    // Whether a transaction is open can change without a call to UpdateStatus, so the actions are
    // judged again as the menu opens.
    for (QMenu *m : {EditMenu, TaskMenu})
        connect(m, &QMenu::aboutToShow, this, &TTasksForm::UpdateActions);
}

// An open transaction on the database blocks new tasks, edits and deletions until it ends.
bool TTasksForm::editable() const { return FDM.CanModifyData() && !FDM.DocDB.InTransaction(); }

// Looks at the marked ids, not at the grid's current row.
bool TTasksForm::selected() const { return FDM.CanModifyData() && FDM.SelTasksKeys().Count() > 0; }

// The commands that need a task are enabled by the marks alone; editing and deleting check
// editable() themselves when they run.
void TTasksForm::UpdateActions()
{
    NewTask->setEnabled(editable());
    for (QAction *a :
         {EditTask, DelTask, HighTaskPriority, NormalTaskPriority, LowTaskPriority, CreateAppointm})
        a->setEnabled(selected());
}

// ---- controls ----

void TTasksForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar->addActions(FViewGroup->actions());
    ToolBar->addSeparator();
    auto *categoryLabel = new QLabel(QStringLiteral("Kategoria "), ToolBar);
    auto *searchPicture = new QLabel(ToolBar);
    searchPicture->setObjectName(QStringLiteral("SearchPicture"));
    // A picture set with too few images leaves the label empty.
    if (FMenuImages.Count() > kSearchPicture)
        searchPicture->setPixmap(FMenuImages.Icon(kSearchPicture).pixmap(16, 16));
    FindEdit = new QLineEdit(ToolBar);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setClearButtonEnabled(true);
    FindEdit->setMaximumWidth(200);
    Category = new TZvDBComboBoxImgClr(ToolBar);
    Category->setObjectName(QStringLiteral("Category"));
    Category->setToolTip(QStringLiteral("Filtruj wg. kategorii"));
    Category->SetDataSource(FDM.DataSource(QStringLiteral("dsCalCategories")));
    Category->SetTextField(QStringLiteral("cal_category"));
    Category->SetColorField(QStringLiteral("color"));
    Category->SetPictureIndexField(QStringLiteral("picture_id"));
    Category->SetImageList(&FCalendarImages);
    Category->setMinimumWidth(150);
    ToolBar->addWidget(searchPicture);
    ToolBar->addWidget(FindEdit);
    ToolBar->addSeparator();
    ToolBar->addWidget(categoryLabel);
    ToolBar->addWidget(Category);
    connect(FindEdit, &QLineEdit::textChanged, this, [this] { FindEditChange(); });
    connect(Category, &QComboBox::currentIndexChanged, this, [this] { FindEditChange(); });
    layout->addWidget(ToolBar);

    auto *body = new QWidget(this);
    auto *columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(3);
    layout->addWidget(body, 1);

    TaskDetails = new QWidget(body);
    TaskDetails->setObjectName(QStringLiteral("TaskDetails"));
    auto *details = new QVBoxLayout(TaskDetails);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(0);
    MonthCalendar = new TZvMonthCalendar(TaskDetails);
    MonthCalendar->setObjectName(QStringLiteral("MonthCalendar"));
    MonthCalendar->SetMultiSelect(true, 31);
    // Picking days in the calendar is itself the choice of the custom view, whose range
    // DisplayCurrentExecute reads back from the calendar.
    connect(MonthCalendar, &TZvMonthCalendar::SelChange, this, [this] {
        DisplayCustom->setChecked(true);
        DisplayCurrentExecute(DisplayCustom);
    });
    // Bold days are fetched for one month at a time, so turning the page has to fetch them again.
    connect(MonthCalendar, &TZvMonthCalendar::MonthShown, this,
            [this](const QDate &first) { MonthCalendar->SetBoldDays(BoldDays(FDM, 3, first)); });
    DetailsHeader = NewListHeader(QStringLiteral("Szczegóły"), "DetailsHeader", TaskDetails);
    TaskDescription = new TZvHTMLEdit(TaskDetails);
    TaskDescription->setObjectName(QStringLiteral("TaskDescription"));
    TaskDescription->setAcceptDrops(false);
    // Set again after each document, which keeps the pane read-only whatever was loaded last.
    TaskDescription->OnDocumentComplete = [this](TZvIEViewer &) { TaskDescription->SetEditable(false); };
    TaskDescription->OnBeforeNavigate = [this](TZvIEViewer &, const QUrl &url, bool &cancel) {
        DescriptionBeforeNavigate(url, cancel);
    };
    TaskDescription->installEventFilter(this);
    WorkgroupsGrid = new TZarvoDBGrid(TaskDetails);
    WorkgroupsGrid->setObjectName(QStringLiteral("WorkgroupsGrid"));
    WorkgroupsGrid->SetReadOnly(true);
    WorkgroupsGrid->SetDataSource(FDM.DataSource(QStringLiteral("dsWorkgroups")));
    WorkgroupsGrid->SetColumns({QStringLiteral("Display_name")});
    WorkgroupsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    WorkgroupsGrid->verticalHeader()->hide();
    // Qt sends the mouse events of an item view to its viewport, so a filter on the grid itself
    // would not see the double click.
    WorkgroupsGrid->viewport()->installEventFilter(this);
    details->addWidget(MonthCalendar);
    details->addWidget(DetailsHeader);
    details->addWidget(TaskDescription, 1);
    details->addWidget(WorkgroupsGrid, 1);
    TaskDetails->setFixedWidth(MonthCalendar->sizeHint().width());

    Panel = new QWidget(body);
    Panel->setObjectName(QStringLiteral("Panel"));
    auto *panel = new QVBoxLayout(Panel);
    panel->setContentsMargins(0, 0, 0, 0);
    TasksGrid = new TZarvoDBGrid(Panel);
    TasksGrid->setObjectName(QStringLiteral("TasksGrid"));
    TasksGrid->SetReadOnly(true);
    TasksGrid->SetDataSource(FDM.DataSource(QStringLiteral("dsSelTasks")));
    TasksGrid->SetColumns({QStringLiteral("icon_index"), QStringLiteral("priority"),
                           QStringLiteral("completed"), QStringLiteral("end_date"),
                           QStringLiteral("subject")});
    TasksGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    TasksGrid->KeyField = QStringLiteral("task_id");
    TasksGrid->KeyList = FKeySet.get();
    TasksGrid->ImageList = &FMenuImages;
    TasksGrid->verticalHeader()->setDefaultSectionSize(std::max(18, fontMetrics().height() + 4));
    TasksGrid->setColumnWidth(0, 22);
    TasksGrid->setColumnWidth(1, 22);
    TasksGrid->setColumnWidth(2, 22);
    // Sized for a full date and time in the header's font, with 12 pixels to spare, so the
    // deadline is not cut. DisplayCurrentExecute sets the same default again once the list is
    // open.
    TasksGrid->setColumnWidth(
        3, QFontMetrics(DetailsHeader->font()).horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 12);
    TasksGrid->installEventFilter(this);
    TasksGrid->viewport()->installEventFilter(this);
    TasksGrid->OnSelectRecord = [this](TZarvoDBGrid &) {
        ShowTaskDetails();
        UpdateStatus();
    };
    // A column that has a title picture shows it in place of the text; an index beyond the image
    // list keeps the text.
    TasksGrid->OnDrawTitle = [this](TZarvoDBGrid &, TZvField &f, QString &title, int &image) {
        const int picture = TaskTitlePicture(f);
        if (picture >= 0 && picture < FMenuImages.Count()) {
            image = picture;
            title.clear();
        }
    };
    TasksGrid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                         bool isSelected) { drawTaskCell(p, r, f, row, isSelected); };
    TasksGrid->OwnerDrawsContent = TaskCellOwnDrawn;
    TasksGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Each separator is an action of its own, because a widget holds one action only once.
    const auto separator = [this] {
        auto *s = new QAction(this);
        s->setSeparator(true);
        return s;
    };
    // With ActionsContextMenu Qt builds the context menu from the grid's actions, so this sequence
    // is the menu's order.
    TasksGrid->addActions({CopyTask, separator(), NewTask, DelTask, EditTask, separator(),
                           PriorityMenu->menuAction(), CreateAppointm, separator(), CalendarCategories});
    connect(TasksGrid, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { TasksGridCellClick(index.column()); });
    panel->addWidget(TasksGrid);

    columns->addWidget(TaskDetails);
    columns->addWidget(Panel, 1);
    setTabOrder(FindEdit, Category);
    setTabOrder(Category, TasksGrid);
}

// The first show opens the tables and the list. Later ones keep the list and only put back a mark
// when there is none.
void TTasksForm::showEvent(QShowEvent *event)
{
    TZvSectionForm::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
    } else if (FDM.SelTasksKeys().Count() == 0) {
        // A change of section cleared the marks: the task shown is marked again.
        selectCurrent();
        ShowTaskDetails();
    }
    UpdateStatus();
}

// The categories are opened before the box is filled from them, and the persons get their master
// before the list opens, so they follow its first row as well.
void TTasksForm::FormShow()
{
    OpenForLookup(FDM.CalCategories);
    OpenForLookup(FDM.AddressList);
    fillCategories();
    // The persons follow the list while the view shows it.
    FDM.Workgroups.SetMasterSource(FDM.DataSource(QStringLiteral("dsSelTasks")));
    OpenForLookup(FDM.Workgroups);
    // Opens the list with the view ticked in createActions, the current tasks, unless another was
    // chosen before the form was shown.
    DisplayCurrentExecute(FViewGroup->checkedAction());
    FindEdit->setFocus();
}

void TTasksForm::fillCategories()
{
    // Refilling changes the box's index several times. Blocked, it does not run FindEditChange,
    // which would filter the list and reset the marks each time.
    const QSignalBlocker block(Category);
    const QString chosen = Category->currentText();
    try {
        Category->LoadItems();
    } catch (...) {
        qCWarning(zvLogCalendar) << "filling the category box failed:" << zv::currentExceptionText();
    }
    // The former choice is found again by its text. If it is gone the box falls back to entry 0,
    // which FindEditChange treats as no category.
    Category->setCurrentIndex(std::max(0, Category->IndexOfText(chosen)));
    readCategoryColors();
}

void TTasksForm::readCategoryColors() { FCategoryColors = ReadCategoryColors(FDM.DocDB); }

void TTasksForm::CategoriesChanged()
{
    loadSkinImages();
    fillCategories();
    // The list is read again at the same task, so that its rows and the new colours and pictures
    // agree.
    if (FDM.SelTasks.Active())
        reopenAt(currentTaskId());
    update();
}

// The completed and the full list do not depend on the current date, so they are left alone.
// Before the first show there is nothing to refresh, as FormShow will open the list.
void TTasksForm::SetToday()
{
    if (FShown && GetTaskView() != tvCompleted && GetTaskView() != tvAll)
        DisplayCurrentExecute(FViewGroup->checkedAction());
}

void TTasksForm::resizeEvent(QResizeEvent *event)
{
    TZvSectionForm::resizeEvent(event);
    fitColumns();
}

void TTasksForm::fitColumns()
{
    // The subject takes what the other columns leave.
    const QStringList fields = TasksGrid->ColumnFields();
    const int fill = int(fields.indexOf(QStringLiteral("subject")));
    if (fill >= 0) {
        int others = 0;
        for (int c = 0; c < fields.size(); ++c)
            if (c != fill && !TasksGrid->isColumnHidden(c))
                others += TasksGrid->columnWidth(c);
        // With a grid of 600 pixels, other columns of 186 and a scroll bar of 17, the subject gets
        // 600 - 186 - 17 - 25 = 372. It never goes below 40, even if the columns then need
        // scrolling.
        TasksGrid->setColumnWidth(
            fill, std::max(40, TasksGrid->width() - others - TasksGrid->GetScrollBarWidth() - 25));
    }
    WorkgroupsGrid->setColumnWidth(
        0, std::max(40, WorkgroupsGrid->width() - WorkgroupsGrid->GetScrollBarWidth()));
}

// ---- views and orders ----

TTasksForm::TTaskView TTasksForm::GetTaskView() const
{
    // The enum value is the action's place in the group; with nothing ticked the current tasks are
    // assumed.
    const QList<QAction *> views = FViewGroup->actions();
    const int i = int(views.indexOf(FViewGroup->checkedAction()));
    return i < 0 ? tvCurrent : TTaskView(i);
}

TTasksForm::TTaskOrder TTasksForm::GetTaskOrder() const
{
    const QList<QAction *> orders = FOrderGroup->actions();
    const int i = int(orders.indexOf(FOrderGroup->checkedAction()));
    return i < 0 ? toEndDate : TTaskOrder(i);
}

// The common path for each change of view or order. The sender is ticked first, since view and
// order are then read from the groups; a null sender reruns what is ticked. The dates stay invalid
// except in the custom view.
void TTasksForm::DisplayCurrentExecute(QAction *sender)
{
    if (sender)
        sender->setChecked(true);
    const TTaskView view = GetTaskView();
    QDate first, last;
    if (view == tvCustom) {
        first = MonthCalendar->FirstDay();
        last = MonthCalendar->LastDay();
    }
    {
        // The braces end the width keeper and the busy cursor before the code below sets widths of
        // its own.
        const TKeepColumnWidths widths(TasksGrid);
        zv::ui::BusyCursor busy;
        // The text and category filter stay on the list.
        ApplyTaskFilter(FDM, view, GetTaskOrder(), first, last);
    }
    if (!FLayoutLoaded && FDM.SelTasks.Active()) {
        // The columns exist once the list is open: default widths, then
        // the stored layout.
        FLayoutLoaded = true;
        QFont bold = font();
        bold.setBold(true);
        const int widths[] = {22, 22, 22,
                              QFontMetrics(bold).horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 12};
        // Only columns that exist are set: the header may have fewer than four. LoadLayout comes
        // after, so that stored widths win over these defaults.
        for (int c = 0; c < 4 && c < TasksGrid->horizontalHeader()->count(); ++c)
            TasksGrid->setColumnWidth(c, widths[c]);
        TasksGrid->LoadLayout();
    }
    ShowTaskDetails();
    fitColumns();
    UpdateStatus();
}

// Picks the view that should contain the row the Tasks table stands on and opens it. Without a row
// nothing changes. EditTaskExecute and GotoTask use it to make a task visible.
void TTasksForm::ShowViewOfCurrentTask()
{
    TZvTable &t = FDM.Tasks;
    if (!t.Active() || t.IsEmpty())
        return;
    QAction *view = nullptr;
    // The full list holds each task, so it is kept. Otherwise completion decides before the dates
    // do, and an open task without a begin belongs to the current ones, as in kSelectAllClauses.
    if (DisplayAll->isChecked()) {
        view = DisplayAll;
    } else if (!t.FieldByName(QStringLiteral("completed_on")).IsNull()) {
        view = DisplayCompleted;
    } else if (t.FieldByName(QStringLiteral("begin_date")).IsNull()) {
        view = DisplayCurrent;
    } else {
        const QDate today = zv::today();
        const TZvField &endField = t.FieldByName(QStringLiteral("end_date"));
        // A begin without an end counts as ending on the zero date.
        const QDate end = endField.IsNull() ? QDate(1899, 12, 30) : endField.AsDateTime().date();
        const QDate begin = t.FieldByName(QStringLiteral("begin_date")).AsDateTime().date();
        // On the 10th, a task from the 8th to the 9th is overdue, one from the 8th to the 12th is
        // current and one from the 11th on is in the future. The end is tested first, so the begin
        // matters only for tasks that have not ended.
        view = end < today ? DisplayOverdue : begin <= today ? DisplayCurrent : DisplayFuture;
    }
    DisplayCurrentExecute(view);
}

// ---- filter ----

QString TTasksForm::TaskFilterText(const QString &text, const QVariant &categoryId)
{
    // The text may stand anywhere in the subject, in either case. For "raport" and category 4 the
    // whole filter reads UPPER(SUBJECT) LIKE UPPER('%raport%')AND CAL_CATEGORY_ID=4; with neither
    // it is empty, and the caller switches filtering off.
    const QString subject = QStringLiteral("UPPER(SUBJECT) LIKE UPPER(") +
                            quoted(QLatin1Char('%') + text + QLatin1Char('%')) + QLatin1Char(')');
    const QString category = IsNullValue(categoryId) ? QString()
                                                     : QStringLiteral("CAL_CATEGORY_ID=") +
                                                           QString::number(categoryId.toLongLong());
    if (!text.isEmpty() && !category.isEmpty())
        return subject + QStringLiteral("AND ") + category;
    if (!text.isEmpty())
        return subject;
    return category;
}

void TTasksForm::FindEditChange()
{
    QVariant categoryId;
    // Entry 0 stands for all categories, so the id stays null and adds no condition.
    if (Category->currentIndex() > 0)
        categoryId = CalendarCategoryId(FDM.DocDB, Category->currentText());
    TZvQuery &list = FDM.SelTasks;
    const QString filter = TaskFilterText(FindEdit->text(), categoryId);
    try {
        const TKeepColumnWidths widths(TasksGrid);
        list.SetFilter(filter);
        list.SetFiltered(!filter.isEmpty());
    } catch (...) {
        qCWarning(zvLogCalendar) << "filtering the tasks failed:" << zv::currentExceptionText();
    }
    // The filter may have hidden the marked tasks. The marks are reset to the row now current, so
    // a command cannot act on tasks the user no longer sees.
    selectCurrent();
    ShowTaskDetails();
    UpdateStatus();
}

// Leaves exactly one mark, the current row's, or none when the list is closed or empty.
void TTasksForm::selectCurrent()
{
    FDM.SelTasksKeys().Clear();
    if (FDM.SelTasks.Active() && !FDM.SelTasks.IsEmpty()) {
        FDM.SelTasksKeys().AddKey(currentTaskId());
        FDM.SelTasks.Refresh();
    }
    TasksGrid->viewport()->update();
}

// ---- details ----

void TTasksForm::ShowTaskDetails()
{
    // EditTaskExecute lowers this flag while it switches views, so that rows passed on the way do
    // not load their descriptions.
    if (FShowDetails) {
        TZvQuery &q = FDM.SelTasks;
        QString html;
        if (q.Active() && !q.IsEmpty())
            html = q.FieldByName(QStringLiteral("description")).AsString();
        if (html.isEmpty())
            html = EmptyNoteHtml(QStringLiteral("windows-1250"));
        // Loading a document is skipped when the text is the one already shown, since this method
        // runs after nearly every action.
        if (html != FShownDescription) {
            FShownDescription = html;
            TaskDescription->SetHtml(html);
        }
    }
    fitColumns();
}

// The pane follows only links that stay local: an anchor in a file, an existing local file, or the
// blank page. Mail links become a new message to the text after the 7 characters of "mailto:", and
// the rest goes to the URL policy. Navigation counts as cancelled unless a branch allows it.
void TTasksForm::DescriptionBeforeNavigate(const QUrl &url, bool &cancel)
{
    const QString text = url.toString();
    cancel = true;
    if (text.left(7).toLower() == QLatin1String("mailto:")) {
        zv::ui::urlPolicy().NewMessageTo(text.mid(7));
        return;
    }
    if ((text.startsWith(QLatin1String("file://")) && text.contains(QLatin1Char('#'))) ||
        (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) ||
        text.left(11).toLower() == QLatin1String("about:blank")) {
        cancel = false;
        return;
    }
    zv::ui::urlPolicy().OpenURL(text);
}

// ---- painting ----

TTasksForm::TaskLook TTasksForm::TaskLookAt(int row)
{
    return TaskLookOf(FDM.SelTasks, row, FCategoryColors);
}

void TTasksForm::drawTaskCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool isSelected)
{
    DrawTaskCell(painter, rect, FDM.SelTasks, field, row, isSelected, FCategoryColors, FCalendarImages,
                 FMenuImages, *this);
}

// ---- editing ----

int TTasksForm::currentTaskId()
{
    // Gives 0 when there is no current row, which reopenAt and SetPriority take as no task.
    TZvQuery &q = FDM.SelTasks;
    return q.Active() && !q.IsEmpty() ? q.FieldByName(QStringLiteral("task_id")).AsInteger() : 0;
}

// Closes and opens the query to show stored changes, then returns to the given task; 0 leaves the
// cursor where opening puts it. An error is only logged, and details and status are still brought
// up to date. The marks are not touched.
void TTasksForm::reopenAt(int taskId)
{
    TZvQuery &q = FDM.SelTasks;
    try {
        const TKeepColumnWidths widths(TasksGrid);
        q.Close();
        q.Open();
        if (taskId)
            q.Locate(QStringLiteral("task_id"), taskId);
    } catch (...) {
        qCWarning(zvLogCalendar) << "reopening the task list failed:" << zv::currentExceptionText();
    }
    ShowTaskDetails();
    UpdateStatus();
}

bool TTasksForm::CommitPendingEdits()
{
    TZvQuery &q = FDM.SelTasks;
    // Only a row being edited or inserted is posted and flushed; with nothing pending the call
    // does nothing.
    if (q.Active() && !q.IsEmpty() && (q.State() == dsEdit || q.State() == dsInsert)) {
        q.Post();
        FlushTaskTables(FDM);
    }
    return true;
}

// Edits the list's current task, or a new one, in the entry dialog and then shows the stored task
// in the view it now belongs to. A new task needs no mark, an edit does.
void TTasksForm::EditTaskExecute(bool isNew)
{
    if (!editable() || (!isNew && !selected()))
        return;
    TZvQuery &list = FDM.SelTasks;
    {
        zv::ui::BusyCursor busy;
        // The dialog works on the Tasks table, so that table is refreshed and moved to the list's
        // current row first.
        if (list.Active() && !list.IsEmpty()) {
            list.CheckBrowseMode();
            FDM.Tasks.Refresh();
            FDM.Tasks.Locate(QStringLiteral("task_id"), currentTaskId());
        }
        // The editor works on the persons of the Tasks row.
        FDM.Workgroups.SetMasterSource(FDM.DataSource(QStringLiteral("dsTasks")));
    }
    // Gives the persons back to the list on each way out, including a cancelled dialog and an
    // exception.
    const auto back =
        qScopeGuard([this] { FDM.Workgroups.SetMasterSource(FDM.DataSource(QStringLiteral("dsSelTasks"))); });
    if (!ExecuteCalendarEntry(FDM, etTask, isNew, QString(), QDateTime(zv::today(), QTime(0, 0)), QTime(0, 0),
                              QString(), window()))
        return;
    zv::ui::BusyCursor busy;
    FlushTaskTables(FDM);
    // The id is read from Tasks before the list is refilled; for a new task this is the only place
    // it can come from.
    const int stored = FDM.Tasks.Active() && !FDM.Tasks.IsEmpty()
                           ? FDM.Tasks.FieldByName(QStringLiteral("task_id")).AsInteger()
                           : 0;
    FShowDetails = false;
    ShowViewOfCurrentTask();
    FShowDetails = true;
    // Just the stored task is marked afterwards. If the text or category filter hides it, Locate
    // fails and no task is marked.
    FDM.SelTasksKeys().Clear();
    if (stored && list.Active() && list.Locate(QStringLiteral("task_id"), stored)) {
        FDM.SelTasksKeys().AddKey(stored);
        list.Refresh();
    }
    ShowTaskDetails();
    MonthCalendar->SetBoldDays(BoldDays(FDM, 3, MonthCalendar->FirstShown()));
    UpdateStatus();
}

void TTasksForm::DelTaskExecute()
{
    // A reference to the shared marks: removing keys below changes what the grid and the status
    // line show.
    TKeyList &keys = FDM.SelTasksKeys();
    if (keys.Count() == 0 || !editable())
        return;
    // For one task DeleteCalendarEntry is told to ask. Several are asked about once here, and each
    // is then deleted without a further question.
    bool confirm = true;
    if (keys.Count() > 1) {
        if (zv::ui::question(QStringLiteral("Czy chcesz trwale usunąć zaznaczone zadania?"),
                             zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                             zv::ui::Icon::Warning) != zv::ui::Button::Yes)
            return;
        confirm = false;
    }
    FDM.SelTasks.CheckBrowseMode();
    FDM.Tasks.Refresh();
    // The persons follow the Tasks row during the deletion, as they do in the editor, and return
    // to the list after the loop.
    FDM.Workgroups.SetMasterSource(FDM.DataSource(QStringLiteral("dsTasks")));
    bool stopped = false;
    // Runs from the end, because RemoveKey shortens the list; going forward would skip the key
    // that moves into the freed place.
    for (int i = keys.Count() - 1; i >= 0; --i) {
        const qint32 key = keys.GetKey(i);
        // A marked id that is no longer in the table skips the deletion and just loses its mark.
        if (FDM.Tasks.Locate(QStringLiteral("task_id"), key) &&
            !DeleteCalendarEntry(FDM, etTask, confirm, window())) {
            // Refused or failed: the rest stays selected.
            stopped = true;
            break;
        }
        keys.RemoveKey(key);
    }
    zv::ui::BusyCursor busy;
    FlushTaskTables(FDM);
    FDM.Workgroups.SetMasterSource(FDM.DataSource(QStringLiteral("dsSelTasks")));
    // The row Tasks stands on after the deletions is marked next, if the current view holds it.
    const int current = FDM.Tasks.Active() && !FDM.Tasks.IsEmpty()
                            ? FDM.Tasks.FieldByName(QStringLiteral("task_id")).AsInteger()
                            : 0;
    reopenAt(0);
    MonthCalendar->SetBoldDays(BoldDays(FDM, 3, MonthCalendar->FirstShown()));
    // After a stop the marks stay as they are: the task that was refused and those not yet
    // reached.
    if (!stopped) {
        keys.Clear();
        if (current && FDM.SelTasks.Locate(QStringLiteral("task_id"), current))
            keys.AddKey(current);
    }
    FDM.SelTasks.Refresh();
    ShowTaskDetails();
    UpdateStatus();
}

// Changes only the list's current task, even when several are marked, though at least one mark is
// required.
void TTasksForm::SetPriority(int priority)
{
    const int id = currentTaskId();
    if (!id || !selected())
        return;
    try {
        SetTaskPriority(FDM, id, priority);
    } catch (...) {
        qCWarning(zvLogCalendar) << "setting the priority of a task failed:" << zv::currentExceptionText();
    }
    reopenAt(id);
    QAction *checked[] = {HighTaskPriority, NormalTaskPriority, LowTaskPriority};
    // Priorities 1 to 3 map to places 0 to 2 of the array.
    if (priority >= 1 && priority <= 3)
        checked[priority - 1]->setChecked(true);
}

void TTasksForm::TasksGridCellClick(int column)
{
    TZvQuery &q = FDM.SelTasks;
    const QStringList fields = TasksGrid->ColumnFields();
    // The column is recognised by its field name, not by a number, so the click keeps working if
    // the columns are set up in another order.
    if (!FDM.CanModifyData() || !q.Active() || q.IsEmpty() || column < 0 || column >= fields.size() ||
        fields.at(column).compare(QLatin1String("completed"), Qt::CaseInsensitive) != 0)
        return;
    const int id = currentTaskId();
    try {
        ToggleTaskCompleted(FDM, id);
    } catch (...) {
        qCWarning(zvLogCalendar) << "toggling the completion of a task failed:" << zv::currentExceptionText();
    }
    // Reopened because completion decides which views a task belongs to: once ticked, it leaves
    // the current ones. Locate then finds nothing.
    reopenAt(id);
}

void TTasksForm::CreateAppointmExecute()
{
    if (!selected())
        return;
    // The persons of the task are invited; subject and description are not
    // carried over.
    TCalendarEntryState state =
        CalendarEntryEditor(FDM, etAppointm)
            .NewState(QString(), QDateTime(zv::today(), QTime(0, 0)), QTime(0, 0), QString());
    // Workgroups has the list as its master here, so these are the persons of the current task. A
    // closed table gives an appointment without guests.
    TZvTable &members = FDM.Workgroups;
    if (members.Active())
        for (members.First(); !members.Eof(); members.Next()) {
            TCalendarEntryState::Member m;
            m.AddressId = members.FieldByName(QStringLiteral("Address_id")).AsInteger();
            state.Members << m;
        }
    auto stored = std::make_shared<bool>(false);
    std::unique_ptr<TCalendarEntryDlg> dlg =
        PrepareCalendarEntryDialog(FDM, etAppointm, true, QString(), QDateTime(zv::today(), QTime(0, 0)),
                                   QTime(0, 0), QString(), window(), stored);
    // Replaces the entry the dialog was prepared with by the state that carries the persons.
    dlg->FromState(state);
    // Closing with OK is not enough: the flag handed to the dialog must be set as well before the
    // tables are flushed.
    if (dlg->exec() == QDialog::Accepted && *stored)
        FlushAppointmentTables(FDM);
}

// ---- selection ----

void TTasksForm::SelectAllExecute()
{
    // Marks the view's tasks with a query on the table instead of walking the list. The view picks
    // the condition, and the parameters must match it: the first three use the current date, the
    // custom view the calendar's range, the completed and full views none.
    const TTaskView view = GetTaskView();
    TZvParams params;
    if (view <= tvFuture)
        params.CreateParam(QStringLiteral("CURR_DATE")).SetAsDate(zv::today());
    if (view == tvCustom) {
        params.CreateParam(QStringLiteral("BEGIN_DATE")).SetAsDate(MonthCalendar->FirstDay());
        params.CreateParam(QStringLiteral("END_DATE")).SetAsDate(MonthCalendar->LastDay());
    }
    try {
        FDM.SelectAllKeys(QStringLiteral("tasks"), QStringLiteral("task_id"), &params, nullptr,
                          QString::fromUtf8(kSelectAllClauses[view]), FDM.SelTasksKeys());
    } catch (...) {
        qCWarning(zvLogCalendar) << "selecting every task failed:" << zv::currentExceptionText();
    }
    if (FDM.SelTasks.Active())
        FDM.SelTasks.Refresh();
    TasksGrid->viewport()->update();
    UpdateStatus();
}

// Leaves no mark at all, not even the current row's, so the commands that need a task become
// disabled.
void TTasksForm::UnselectAllExecute()
{
    FDM.SelTasksKeys().Clear();
    if (FDM.SelTasks.Active())
        FDM.SelTasks.Refresh();
    TasksGrid->viewport()->update();
    UpdateStatus();
}

// ---- going to a task ----

bool TTasksForm::GotoTask(int taskId)
{
    // The marks go first, so a task that does not exist returns false with nothing marked and the
    // view unchanged.
    FDM.SelTasksKeys().Clear();
    OpenForLookup(FDM.Tasks);
    FDM.Tasks.Refresh();
    if (!FDM.Tasks.Locate(QStringLiteral("task_id"), taskId))
        return false;
    // Works from the row Locate has just found in Tasks, so it has to follow it directly.
    ShowViewOfCurrentTask();
    bool found = FDM.SelTasks.Active() && FDM.SelTasks.Locate(QStringLiteral("task_id"), taskId);
    if (!found && !DisplayAll->isChecked()) {
        // A begin without an end counts as overdue, a list that holds only
        // tasks with an end: the whole list shows such a task.
        DisplayCurrentExecute(DisplayAll);
        found = FDM.SelTasks.Active() && FDM.SelTasks.Locate(QStringLiteral("task_id"), taskId);
    }
    // Cleared once more, so that only the task sought is marked, whatever the change of view has
    // marked.
    FDM.SelTasksKeys().Clear();
    if (found) {
        FDM.SelTasksKeys().AddKey(taskId);
        FDM.SelTasks.Refresh();
    }
    ShowTaskDetails();
    UpdateStatus();
    TasksGrid->setFocus();
    return found;
}

// ---- status ----

void TTasksForm::UpdateStatus()
{
    // The destructor sets the pointer to null, and a late call then ends here.
    if (!TasksGrid)
        return;
    TZvQuery &q = FDM.SelTasks;
    if (q.Active() && !q.IsEmpty()) {
        const int priority = q.FieldByName(QStringLiteral("priority")).AsInteger();
        QAction *checked[] = {HighTaskPriority, NormalTaskPriority, LowTaskPriority};
        // Shows the current row's priority in the menu; a value outside 1 to 3 leaves the tick
        // where it was.
        if (priority >= 1 && priority <= 3)
            checked[priority - 1]->setChecked(true);
    }
    UpdateActions();
    // The panels belong to the section in front; its rows change behind it too.
    if (!isVisible())
        return;
    if (!q.Active()) {
        FHost.SetStatusText(2, QString());
        FHost.SetStatusText(3, QString());
        return;
    }
    // The first panel shows the rows in the list, the second the number of marks, which can differ
    // from the rows visible under a filter.
    FHost.SetStatusText(2, QString::number(q.ViewRowCount()));
    FHost.SetStatusText(3, QStringLiteral("Zaznaczonych: ") + QString::number(FDM.SelTasksKeys().Count()));
}

bool TTasksForm::eventFilter(QObject *watched, QEvent *event)
{
    // Keys come to the grid and mouse events to its viewport, so both are watched. The null tests
    // cover calls before the grids are made and after they are deleted.
    const bool tasks = TasksGrid && (watched == TasksGrid || watched == TasksGrid->viewport());
    if (tasks) {
        switch (event->type()) {
        case QEvent::MouseButtonDblClick:
            // Swallowed while a transaction is open, so the grid does not act on the double click
            // either.
            if (FDM.DocDB.InTransaction())
                return true;
            UpdateActions();
            // In an empty list a double click starts a new task. With rows it edits the current
            // one.
            if (FDM.SelTasks.Active() && !FDM.SelTasks.IsEmpty())
                EditTaskExecute(false);
            else
                EditTaskExecute(true);
            return true;
        case QEvent::KeyRelease: {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Only the plain key deletes; with Shift, Ctrl or another modifier the event goes on
            // to the grid.
            if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && FDM.SelTasks.Active() &&
                !FDM.SelTasks.IsEmpty()) {
                DelTaskExecute();
                return true;
            }
            break;
        }
        case QEvent::Resize:
            fitColumns();
            break;
        default:
            break;
        }
    } else if (WorkgroupsGrid && watched == WorkgroupsGrid->viewport() &&
               event->type() == QEvent::MouseButtonDblClick) {
        // Opens the person in the address section; on an empty list the double click is taken
        // without effect.
        if (FDM.Workgroups.Active() && !FDM.Workgroups.IsEmpty())
            FHost.GotoRecord(sectAddress,
                             FDM.Workgroups.FieldByName(QStringLiteral("Address_id")).AsInteger());
        return true;
    } else if (watched == TaskDescription && event->type() == QEvent::KeyPress) {
        // Ctrl+N makes a task from the description pane as well.
        const auto *key = static_cast<QKeyEvent *>(event);
        // Alt is excluded because Windows reports AltGr as Ctrl+Alt, and AltGr+N types "ń" on a
        // Polish keyboard.
        if (key->key() == Qt::Key_N && (key->modifiers() & Qt::ControlModifier) &&
            !(key->modifiers() & Qt::AltModifier)) {
            NewTask->trigger();
            return true;
        }
    }
    return TZvSectionForm::eventFilter(watched, event);
}

// ---- the view in the main window ----

TTasksSectionView::TTasksSectionView(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
    : TFormSectionView(parent, dm.DataSource(QStringLiteral("dsSelTasks")))
{
    FForm = SetForm(new TTasksForm(dm, host, this));
    // Lets the section's owner store a pending edit without knowing the form.
    Commit = [this] { return FForm->CommitPendingEdits(); };
}

void TTasksSectionView::RefreshView()
{
    FForm->ShowTaskDetails();
    FForm->UpdateStatus();
}

void TTasksSectionView::CategoriesChanged() { FForm->CategoriesChanged(); }

// The date passed in is not used: the form reads the current day itself when it reruns the view.
void TTasksSectionView::SetToday(const QDate &) { FForm->SetToday(); }

// The second argument has no meaning for tasks, and the id is narrowed to the int the task table
// uses.
bool TTasksSectionView::GotoRecord(qint64 id, int) { return FForm->GotoTask(int(id)); }

// Translates the main toolbar's button names into the form's actions; null means the section has
// no action for that button.
QAction *TTasksSectionView::ToolbarAction(const QString &name)
{
    if (name == QLatin1String("Action1"))
        return FForm->NewTask;
    if (name == QLatin1String("Del"))
        return FForm->DelTask;
    if (name == QLatin1String("Edit"))
        return FForm->EditTask;
    return nullptr;
}

QList<QMenu *> TTasksSectionView::SectionMenus()
{
    return {FForm->EditMenu, FForm->ViewMenu, FForm->TaskMenu};
}
