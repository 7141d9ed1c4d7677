/*
 * Shows the tasks and the anniversaries of a day or a range of days as two grids, one above the
 * other. Both are filled by queries that OpenTasksRange and OpenAnniversariesRange close, give new
 * parameters and open again; the last range is kept, so that a reread or an edit can repeat it.
 * Edits do not go through the grids: the data module's own tables are put on the row in question,
 * a dialog or operation works there, and the list is reopened on the stored id. Query events lead
 * to UpdateStatus, which brings the actions and the status panels in line with the current row.
 */
#include "calendar/ui/calendar_day_lists.h"
#include "platform/ui/widgets/zv_controls.h"

#include "calendar/calendar_queries.h"
#include "calendar/doc_calendar_operations.h"
#include "calendar/logging.h"
#include "calendar/ui/annivers_entry.h"
#include "calendar/ui/calendar_entry_dialog.h"
#include "calendar/ui/column_widths.h"
#include "calendar/ui/list_painting.h"
#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "platform/core/clock.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/sections/section_host.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The two lists keep their column layouts under separate paths, so saving one does not overwrite
// the other.
const QString kDayTasksPath = QStringLiteral("CalendarForm\\Tasks\\");
const QString kAnniversPath = QStringLiteral("CalendarForm\\Anniversaries\\");

// The anniversary list's picture column, which drawAnniversCell paints whole.
bool isAnniversPicture(const TZvField &field)
{
    // This test is both the grid's OwnerDrawsContent predicate and the guard in drawAnniversCell,
    // so the two agree on which column is painted here.
    return field.FieldName().compare(QLatin1String("icon_index"), Qt::CaseInsensitive) == 0;
}

// Pictures of the menu images the task list draws.

} // namespace

TCalendarDayLists::TCalendarDayLists(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
    : QWidget(parent), FDM(dm), FHost(host)
{
    setObjectName(QStringLiteral("CalendarDayLists"));
    LoadSkinImages();
    // The order of these steps matters: createControls ties the grids to the data sources set in
    // createQueries and fills the context menus with the actions from createActions, LoadLayouts
    // needs the grids, and UpdateActions reads both the queries and the actions.
    createQueries();
    createActions();
    createControls();
    LoadLayouts();
    UpdateActions();
}

TCalendarDayLists::~TCalendarDayLists()
{
    // The grids go before the queries they show.
    for (TZarvoDBGrid *grid : {TasksGrid, AnniversGrid}) {
        // The filters come off first, because eventFilter uses the grids, the queries and the
        // actions, and deleting a widget can still send it events.
        grid->removeEventFilter(this);
        grid->viewport()->removeEventFilter(this);
    }
    // The grids are children of the splitter's boxes; Qt takes a deleted child out of its parent,
    // so the boxes do not delete them a second time.
    delete TasksGrid;
    delete AnniversGrid;
    // UpdateStatus returns when either pointer is null, so a query event that comes while the data
    // sources are being detached does not reach a deleted grid.
    TasksGrid = AnniversGrid = nullptr;
    dsTasks.SetDataSet(nullptr);
    dsAnnivers.SetDataSet(nullptr);
}

void TCalendarDayLists::LoadSkinImages()
{
    // The image lists are members that are filled in place. The grids hold a pointer to
    // FMenuImages, so nothing has to be assigned again after a change of skin.
    zv::ui::copySkinImages(FMenuImages, QStringLiteral("Menu"));
    zv::ui::copySkinImages(FCalendarImages, QStringLiteral("Calendar"));
    zv::ui::copySkinImages(FAnniversImages, QStringLiteral("Anniversaries"));
    update();
}

// ---- queries ----

void TCalendarDayLists::createQueries()
{
    using K = TZvFieldKind;
    TasksQuery.Name = QStringLiteral("TasksQuery");
    TasksQuery.SetDatabase(&FDM.DocDB);
    TasksQuery.SetSQL(DayListTasksSql());
    TasksQuery.RequestLive = true;
    TasksQuery.AddCalculatedField(QStringLiteral("completed"), K::Boolean);
    // The picture is not stored with the task: it is looked up in CalCategories, where
    // cal_category_id leads to picture_id.
    TasksQuery.AddLookupField(QStringLiteral("icon_index"), K::Integer, 0, &FDM.CalCategories,
                              QStringLiteral("cal_category_id"), QStringLiteral("picture_id"),
                              QStringLiteral("cal_category_id"));
    // There is no stored flag for completion. A task counts as completed when completed_on holds a
    // date, and as open when it is null.
    TasksQuery.OnCalcFields = [](TZvDataSet &d) {
        d.FieldByName(QStringLiteral("completed"))
            .SetAsBoolean(!d.FieldByName(QStringLiteral("completed_on")).IsNull());
    };
    // Midnight means a deadline without a time of day. One at 14:30 is shown with 16 characters,
    // one at 00:00 only with the 10 of its date. fitDeadline relies on these lengths, so a change
    // of format has to be made there too.
    TasksQuery.DeclareField(QStringLiteral("end_date")).OnGetText = [](TZvField &f, QString &text, bool) {
        if (f.IsNull()) {
            text.clear();
            return;
        }
        const QDateTime d = f.AsDateTime();
        text = d.toString(d.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd")
                                                  : QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    TasksQuery.DeclareField(QStringLiteral("begin_date")).DisplayLabel = QStringLiteral("Początek");
    TasksQuery.DeclareField(QStringLiteral("end_date")).DisplayLabel = QStringLiteral("Termin");
    TasksQuery.DeclareField(QStringLiteral("subject")).DisplayLabel = QStringLiteral("Temat");
    dsTasks.SetDataSet(&TasksQuery);

    AnniversQuery.Name = QStringLiteral("AnniversQuery");
    AnniversQuery.SetDatabase(&FDM.DocDB);
    AnniversQuery.SetSQL(DayListAnniversariesSql());
    AnniversQuery.RequestLive = true;
    // The person's name comes from the address list through address_id, the name and picture of
    // the kind of anniversary from AnniversTypes through annivers_type_id.
    AnniversQuery.AddLookupField(QStringLiteral("display_name"), K::String, 100, &FDM.AddressList,
                                 QStringLiteral("Address_id"), QStringLiteral("Display_name"),
                                 QStringLiteral("address_id"));
    AnniversQuery.AddLookupField(QStringLiteral("annivers_type"), K::String, 25, &FDM.AnniversTypes,
                                 QStringLiteral("Annivers_type_id"), QStringLiteral("Annivers_type"),
                                 QStringLiteral("annivers_type_id"));
    AnniversQuery.AddLookupField(QStringLiteral("icon_index"), K::Integer, 0, &FDM.AnniversTypes,
                                 QStringLiteral("Annivers_type_id"), QStringLiteral("Picture_id"),
                                 QStringLiteral("annivers_type_id"));
    AnniversQuery.AddCalculatedField(QStringLiteral("annivers"), K::SmallInt);
    // Computes which anniversary it is, as the difference between the year shown and the year of
    // the date. The year shown is taken from FirstSelectedDay, or else from the first day of the
    // opened range, or else from today. With a date in 1990 and a list in 2024 the result is 34.
    AnniversQuery.OnCalcFields = [this](TZvDataSet &d) {
        TZvField &count = d.FieldByName(QStringLiteral("annivers"));
        const QDate date = d.FieldByName(QStringLiteral("annivers_date")).AsDate();
        QDate shown = FirstSelectedDay ? FirstSelectedDay() : QDate();
        if (!shown.isValid())
            shown = FAnniversFirst;
        // Take a list from 28 December 2024 to 3 January 2025, with 2024 as the year shown. An
        // entry of 2 January 2000 has month 1, which is less than 12, so it is counted to 2025 and
        // gives 25; one of 30 December 2000 stays with 2024 and gives 24.
        int year = shown.isValid() ? shown.year() : zv::today().year();
        // In a range across the new year the January days are of the next year.
        if (date.isValid() && FAnniversFirst.isValid() && FAnniversLast.year() > FAnniversFirst.year() &&
            date.month() < FAnniversFirst.month())
            year = FAnniversLast.year();
        // The comparison is strict, so the year of the event itself leaves the field blank instead
        // of showing 0, and so does a date later than the year shown.
        if (d.FieldByName(QStringLiteral("count_annivers")).AsBoolean() && date.isValid() &&
            year > date.year())
            count.SetAsInteger(year - date.year());
        else
            count.Clear();
    };
    // The year is shown only for an anniversary that is counted; for the others the text is just
    // month and day. The flag is read from the query and not from the field passed in, which is
    // why an empty query is ruled out first.
    AnniversQuery.DeclareField(QStringLiteral("annivers_date")).OnGetText = [this](TZvField &f, QString &text,
                                                                                   bool) {
        if (AnniversQuery.IsEmpty() || f.IsNull()) {
            text.clear();
            return;
        }
        const bool counted = AnniversQuery.FieldByName(QStringLiteral("count_annivers")).AsBoolean();
        text = f.AsDate().toString(counted ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd"));
    };
    AnniversQuery.DeclareField(QStringLiteral("annivers_date")).DisplayLabel = QStringLiteral("Data");
    // The lookup and calculated fields were added above, so they can be found by name here
    // although the query has not been opened yet.
    AnniversQuery.FieldByName(QStringLiteral("display_name")).DisplayLabel = QStringLiteral("Osoba");
    AnniversQuery.FieldByName(QStringLiteral("annivers_type")).DisplayLabel = QStringLiteral("Rocznica");
    AnniversQuery.FieldByName(QStringLiteral("annivers")).DisplayLabel = QStringLiteral("Która");
    dsAnnivers.SetDataSet(&AnniversQuery);

    // Opening, refreshing or moving in either list ends in the same update. These events can come
    // before the grids exist, a case UpdateStatus checks for.
    for (TZvDataSet::TNotifyEvent *e :
         {&TasksQuery.AfterScroll, &TasksQuery.AfterRefresh, &TasksQuery.AfterOpen,
          &AnniversQuery.AfterScroll, &AnniversQuery.AfterRefresh, &AnniversQuery.AfterOpen})
        e->Add([this](TZvDataSet &) { UpdateStatus(); });
}

// Lists the tasks for the days first to last; a single day is passed as both. A failure to open is
// logged and not passed on, so code that reads the list tests Active() first.
void TCalendarDayLists::OpenTasksRange(const QDate &first, const QDate &last)
{
    // The range is stored before anything can fail, so reopenTasks repeats the range last asked
    // for even if this opening did not succeed.
    FTasksFirst = first;
    FTasksLast = last;
    {
        // The inner block ends the life of this object before fitDeadline and fitColumns run, so
        // that their widths are the last ones set.
        const TKeepColumnWidths widths(TasksGrid, TasksQuery, taskColumnWidths());
        TasksQuery.Close();
        TasksQuery.ParamByName(QStringLiteral("BEGIN_DATE")).SetAsDate(first);
        TasksQuery.ParamByName(QStringLiteral("END_DATE")).SetAsDate(last);
        // The colours are read again with every opening, so the rows are painted with the category
        // colours as they are at that moment.
        readCategoryColors();
        try {
            TasksQuery.Open();
        } catch (const std::exception &e) {
            qCWarning(zvLogCalendar) << "opening the task list:" << e.what();
        }
    }
    // The deadline column comes first, because fitColumns gives the subject what the other columns
    // leave and has to add up their final widths.
    fitDeadline();
    fitColumns();
    UpdateActions();
}

void TCalendarDayLists::OpenAnniversariesRange(const QDate &first, const QDate &last)
{
    // The whole range is kept here, not the part cut at 31 December: the calculated field compares
    // the years of both ends to find the January days of the next year. It has to be set before
    // Open, as calculating the rows uses it.
    FAnniversFirst = first;
    FAnniversLast = last;
    // Years are ignored; a range across the new year is split at 31 December.
    const bool wraps = last.year() > first.year();
    // The range from 28 December to 3 January becomes a first part from 12/28 to 12/31 and a
    // second one that ends at 1/3. Without the cut the end month 1 would lie before the start
    // month 12.
    const QDate end = wraps ? QDate(first.year(), 12, 31) : last;
    {
        const TKeepColumnWidths widths(AnniversGrid, AnniversQuery, anniversColumnWidths());
        AnniversQuery.Close();
        AnniversQuery.ParamByName(QStringLiteral("START_MONTH")).SetAsInteger(first.month());
        AnniversQuery.ParamByName(QStringLiteral("START_DAY")).SetAsInteger(first.day());
        AnniversQuery.ParamByName(QStringLiteral("END_MONTH")).SetAsInteger(end.month());
        AnniversQuery.ParamByName(QStringLiteral("END_DAY")).SetAsInteger(end.day());
        // A range within one year has no second part and passes 0 for both values; no real month
        // or day has that number.
        AnniversQuery.ParamByName(QStringLiteral("NEXT_MONTH")).SetAsInteger(wraps ? last.month() : 0);
        AnniversQuery.ParamByName(QStringLiteral("NEXT_DAY")).SetAsInteger(wraps ? last.day() : 0);
        try {
            AnniversQuery.Open();
        } catch (const std::exception &e) {
            qCWarning(zvLogCalendar) << "opening the anniversary list:" << e.what();
        }
    }
    fitColumns();
    UpdateActions();
}

// Repeats the last range and goes to the given task. With 0, or with a task that the range does
// not list, no particular row is looked for or found.
void TCalendarDayLists::reopenTasks(int taskId)
{
    OpenTasksRange(FTasksFirst, FTasksLast);
    if (taskId && TasksQuery.Active())
        TasksQuery.Locate(QStringLiteral("task_id"), taskId);
}

void TCalendarDayLists::reopenAnnivers(int anniversId)
{
    OpenAnniversariesRange(FAnniversFirst, FAnniversLast);
    if (anniversId && AnniversQuery.Active())
        AnniversQuery.Locate(QStringLiteral("annivers_id"), anniversId);
}

void TCalendarDayLists::readCategoryColors() { FCategoryColors = ReadCategoryColors(FDM.DocDB); }

void TCalendarDayLists::CategoriesChanged()
{
    LoadSkinImages();
    Reread();
}

// Only a list that is already open is read again, as one that was never opened has no range to
// repeat. The current id is read as the argument, before the reopening closes the query, so the
// selection stays on the same entry.
void TCalendarDayLists::Reread()
{
    if (TasksQuery.Active())
        reopenTasks(currentTaskId());
    if (AnniversQuery.Active())
        reopenAnnivers(currentAnniversId());
}

// Gives 0 when the list is closed or empty. Callers treat 0 as "no row", and FieldByName is
// reached only when there is a row to read.
int TCalendarDayLists::currentTaskId()
{
    return TasksQuery.Active() && !TasksQuery.IsEmpty()
               ? TasksQuery.FieldByName(QStringLiteral("task_id")).AsInteger()
               : 0;
}

int TCalendarDayLists::currentAnniversId()
{
    return AnniversQuery.Active() && !AnniversQuery.IsEmpty()
               ? AnniversQuery.FieldByName(QStringLiteral("annivers_id")).AsInteger()
               : 0;
}

int TCalendarDayLists::textWidth(const QString &text) const
{
    // Bold texts (overdue tasks) fit as well.
    QFont bold = font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(text) + 12;
}

int TCalendarDayLists::typicalTextWidth() const
{
    // Some two dozen letters: "Kupić prezent dla mamy", "Łucja Wiśniewska".
    QFont bold = font();
    bold.setBold(true);
    // With an average letter of 7 pixels this gives 7 * 24 + 12 = 180.
    return QFontMetrics(bold).averageCharWidth() * 24 + 12;
}

int TCalendarDayLists::deadlineWidth(bool withTime) const
{
    // Zeros take the place of the digits, so the width follows the font and the format but not the
    // dates that happen to be listed.
    return textWidth(withTime ? QStringLiteral("0000-00-00 00:00") : QStringLiteral("0000-00-00"));
}

QList<int> TCalendarDayLists::taskColumnWidths() const
{
    // The order is that of SetColumns in createControls: icon, priority, completed, deadline,
    // subject. The widths are used there by position, so both have to change together.
    return {22, 22, 22, deadlineWidth(false), typicalTextWidth()};
}

void TCalendarDayLists::fitDeadline()
{
    // A deadline is mostly a date: its column is that wide, and a date's
    // width wider only while a task listed ends at a time of day; the
    // subject gets the rest.
    const int column = int(TasksGrid->ColumnFields().indexOf(QStringLiteral("end_date")));
    // The deadline column may be missing from the grid's current columns; there is nothing to fit
    // then.
    if (column < 0)
        return;
    const QAbstractItemModel *model = TasksGrid->model();
    bool timed = false;
    // A plain date has exactly 10 characters, so a longer text has a time of day. The first such
    // row settles the matter and ends the loop.
    for (int row = 0; row < model->rowCount() && !timed; ++row)
        timed = model->index(row, column).data().toString().size() > 10;
    TasksGrid->setColumnWidth(column, deadlineWidth(timed));
}

// Keeps the order of the anniversary grid's SetColumns: icon, date, kind, count, person.
QList<int> TCalendarDayLists::anniversColumnWidths() const
{
    // The widest kind of anniversary is "Rocznica ślubu".
    return {22, textWidth(QStringLiteral("0000-00-00")), textWidth(QStringLiteral("Rocznica ślubu")),
            textWidth(QStringLiteral("Która")), typicalTextWidth()};
}

// Works out a width at which both lists show typical rows in full. It does the reverse of
// fitColumns: the scroll bar and the 25 pixels subtracted there are added here.
int TCalendarDayLists::TypicalWidth() const
{
    // What fitColumns leaves beside the other columns is the last one's.
    int widest = 0;
    // The panel has room for a deadline with a time of day.
    const int timed = deadlineWidth(true) - deadlineWidth(false);
    // The extra width for a time of day is appended as one more item, so it simply joins the sum.
    // If the task columns add up to 328 and the time needs 40, the tasks take 368; with 429 for
    // the anniversaries, 429 is the wider and is used.
    for (const QList<int> &widths : {taskColumnWidths() << timed, anniversColumnWidths()}) {
        int sum = 0;
        for (int w : widths)
            sum += w;
        widest = std::max(widest, sum);
    }
    return widest + TasksGrid->GetScrollBarWidth() + 25 + 2 * TasksGrid->frameWidth();
}

// An open transaction on the document database blocks editing as well as missing rights do. The
// editing steps ask this again themselves, since the state may have changed after the actions were
// last updated.
bool TCalendarDayLists::editable() const { return FDM.CanModifyData() && !FDM.DocDB.InTransaction(); }

// ---- actions ----

QAction *TCalendarDayLists::makeAction(const char *name, const QString &text, const QString &hint,
                                       const QKeySequence &key)
{
    return zv::ui::NewViewAction(this, name, text, hint, key);
}

void TCalendarDayLists::createActions()
{
    const auto ctrl = [](Qt::Key k) { return QKeySequence(Qt::CTRL | k); };
    NewTask = makeAction("NewTask", QStringLiteral("&Nowe zadanie"), QStringLiteral("Nowe zadanie"),
                         ctrl(Qt::Key_N));
    EditTask =
        makeAction("EditTask", QStringLiteral("&Edytuj"), QStringLiteral("Edytuj zadanie"), ctrl(Qt::Key_E));
    DelTask = makeAction("DelTask", QStringLiteral("&Usuń"), QStringLiteral("Usuń zadanie"), ctrl(Qt::Key_D));
    HighTaskPriority = makeAction("HighTaskPriority", QStringLiteral("Wysoki"), QString());
    NormalTaskPriority = makeAction("NormalTaskPriority", QStringLiteral("Normalny"), QString());
    LowTaskPriority = makeAction("LowTaskPriority", QStringLiteral("Niski"), QString());
    NewAnnivers = makeAction("NewAnnivers", QStringLiteral("&Nowa rocznica"), QStringLiteral("Nowa rocznica"),
                             ctrl(Qt::Key_N));
    // The main tool bar carries both: the sections' own pictures.
    NewTask->setProperty("menuImage", 124);
    NewAnnivers->setProperty("menuImage", 125);
    EditAnnivers = makeAction("EditAnnivers", QStringLiteral("&Edytuj"), QStringLiteral("Edytuj rocznicę"),
                              ctrl(Qt::Key_E));
    DelAnnivers =
        makeAction("DelAnnivers", QStringLiteral("&Usuń"), QStringLiteral("Usuń rocznicę"), ctrl(Qt::Key_D));
    FindAddress = makeAction("FindAddress", QStringLiteral("&Znajdź adres"), QString());
    CalendarCategories = makeAction("CalendarCategories", QStringLiteral("Kategorie..."), QString());
    AnniversCategories = makeAction("AnniversCategories", QStringLiteral("Kategorie..."), QString());
    CopyTask = makeAction("CopyTask", QStringLiteral("&Kopiuj"), QString());
    CopyAnnivers = makeAction("CopyAnnivers", QStringLiteral("&Kopiuj"), QString());

    // The exclusive group keeps one priority checked at a time. The actions are added as high,
    // normal, low, which is the order of the stored values 1, 2 and 3 and of the submenu built
    // from the group.
    FPriorityGroup = new QActionGroup(this);
    FPriorityGroup->setExclusive(true);
    for (QAction *a : {HighTaskPriority, NormalTaskPriority, LowTaskPriority}) {
        a->setCheckable(true);
        FPriorityGroup->addAction(a);
    }
    NormalTaskPriority->setChecked(true);

    connect(NewTask, &QAction::triggered, this, [this] { EditTaskExecute(true); });
    connect(EditTask, &QAction::triggered, this, [this] { EditTaskExecute(false); });
    connect(DelTask, &QAction::triggered, this, [this] { DelTaskExecute(); });
    // These are tied to triggered, which setChecked does not emit. UpdateStatus can therefore
    // check the priority of the current row without writing it back to the task.
    connect(HighTaskPriority, &QAction::triggered, this, [this] { SetPriority(1); });
    connect(NormalTaskPriority, &QAction::triggered, this, [this] { SetPriority(2); });
    connect(LowTaskPriority, &QAction::triggered, this, [this] { SetPriority(3); });
    connect(NewAnnivers, &QAction::triggered, this, [this] { EditAnniversary(true); });
    connect(EditAnnivers, &QAction::triggered, this, [this] { EditAnniversary(false); });
    connect(DelAnnivers, &QAction::triggered, this, [this] { DelAnniversExecute(); });
    connect(FindAddress, &QAction::triggered, this, [this] { FindAddressExecute(); });
    connect(CalendarCategories, &QAction::triggered, this, [this] { FHost.EditCategories(0); });
    connect(AnniversCategories, &QAction::triggered, this, [this] { FHost.EditCategories(2); });
    connect(CopyTask, &QAction::triggered, this, [this] { TasksGrid->CopyToClipboard(); });
    connect(CopyAnnivers, &QAction::triggered, this, [this] { AnniversGrid->CopyToClipboard(); });

    TaskMenu = new QMenu(QStringLiteral("&Zadanie"), this);
    TaskMenu->setObjectName(QStringLiteral("TaskMenu"));
    TaskMenu->addActions({NewTask, DelTask, EditTask});
    TaskMenu->addSeparator();
    PriorityMenu = TaskMenu->addMenu(QStringLiteral("Priorytet"));
    PriorityMenu->setObjectName(QStringLiteral("PriorityMenu"));
    PriorityMenu->addActions(FPriorityGroup->actions());
    AnniversMenu = new QMenu(QStringLiteral("&Rocznica"), this);
    AnniversMenu->setObjectName(QStringLiteral("AnniversMenu"));
    AnniversMenu->addActions({NewAnnivers, DelAnnivers, EditAnnivers});
    AnniversMenu->addSeparator();
    AnniversMenu->addAction(FindAddress);
    // A transaction may begin or end without any query event, so the actions are brought up to
    // date once more just before a menu opens.
    for (QMenu *m : {TaskMenu, AnniversMenu})
        connect(m, &QMenu::aboutToShow, this, &TCalendarDayLists::UpdateActions);
}

// Creating an entry needs only the right to edit; changing or deleting one also needs a current
// row in its list.
void TCalendarDayLists::UpdateActions()
{
    const bool canEdit = editable();
    const bool tasks = TasksQuery.Active() && !TasksQuery.IsEmpty();
    const bool annivers = AnniversQuery.Active() && !AnniversQuery.IsEmpty();
    NewTask->setEnabled(canEdit);
    for (QAction *a : {EditTask, DelTask, HighTaskPriority, NormalTaskPriority, LowTaskPriority})
        a->setEnabled(canEdit && tasks);
    NewAnnivers->setEnabled(canEdit);
    EditAnnivers->setEnabled(canEdit && annivers);
    DelAnnivers->setEnabled(canEdit && annivers);
    // The address field is read last: the tests before it stop the evaluation while the list is
    // closed or empty.
    FindAddress->setEnabled(canEdit && annivers &&
                            !AnniversQuery.FieldByName(QStringLiteral("address_id")).IsNull());
}

// ---- controls ----

void TCalendarDayLists::createControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setObjectName(QStringLiteral("ListsSplitter"));
    // Neither list can be dragged down to nothing, so both stay reachable.
    FSplitter->setChildrenCollapsible(false);
    layout->addWidget(FSplitter);

    // Builds one list, a header above its grid, and stores both through the references. The
    // members are set while the lists are built one after the other, so AnniversGrid is still null
    // when the task grid starts to send events.
    auto makeList = [this](const QString &title, const char *headerName, const char *gridName,
                           QLabel *&header, TZarvoDBGrid *&grid) {
        auto *box = new QWidget(FSplitter);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        header = NewListHeader(title, headerName, box);
        grid = new TZarvoDBGrid(box);
        grid->setObjectName(QLatin1String(gridName));
        // Cells are not edited in place. Changes go through the dialogs and actions, and
        // completion through a click that TasksGridCellClick handles.
        grid->SetReadOnly(true);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->ImageList = &FMenuImages;
        // With this policy Qt makes the context menu from the grid's own actions, which are added
        // further down.
        grid->setContextMenuPolicy(Qt::ActionsContextMenu);
        // Both objects are needed: focus and keys arrive at the grid, while mouse events arrive at
        // its viewport.
        grid->installEventFilter(this);
        grid->viewport()->installEventFilter(this);
        v->addWidget(header);
        v->addWidget(grid, 1);
        FSplitter->addWidget(box);
    };
    makeList(QStringLiteral("Zadania"), "TasksHeader", "TasksGrid", TasksHeader, TasksGrid);
    makeList(QStringLiteral("Rocznice"), "AnniversHeader", "AnniversGrid", AnniversHeader, AnniversGrid);

    TasksGrid->SetDataSource(&dsTasks);
    TasksGrid->SetColumns({QStringLiteral("icon_index"), QStringLiteral("priority"),
                           QStringLiteral("completed"), QStringLiteral("end_date"),
                           QStringLiteral("subject")});
    AnniversGrid->SetDataSource(&dsAnnivers);
    AnniversGrid->SetColumns({QStringLiteral("icon_index"), QStringLiteral("annivers_date"),
                              QStringLiteral("annivers_type"), QStringLiteral("annivers"),
                              QStringLiteral("display_name")});
    for (TZarvoDBGrid *g : {TasksGrid, AnniversGrid}) {
        g->setColumnWidth(0, 22);
        // Rows are at least 18 pixels high whatever the font: a font height of 12 gives 18, one of
        // 16 gives 20.
        g->verticalHeader()->setDefaultSectionSize(std::max(18, fontMetrics().height() + 4));
    }
    const QList<int> taskWidths = taskColumnWidths(), anniversWidths = anniversColumnWidths();
    // Columns 1 to 3 get their starting widths here. Column 0 is set above, and the last one is
    // left to fitColumns, which gives it the remaining room.
    for (int c = 1; c < 4; ++c) {
        TasksGrid->setColumnWidth(c, taskWidths.at(c));
        AnniversGrid->setColumnWidth(c, anniversWidths.at(c));
    }

    // A column with a picture for its title loses its caption. When the index is negative or the
    // loaded images do not reach that far, the caption stays, so the title is not left blank.
    TasksGrid->OnDrawTitle = [this](TZarvoDBGrid &, TZvField &f, QString &title, int &image) {
        const int picture = TaskTitlePicture(f);
        if (picture >= 0 && picture < FMenuImages.Count()) {
            image = picture;
            title.clear();
        }
    };
    AnniversGrid->OnDrawTitle = [this](TZarvoDBGrid &, TZvField &f, QString &title, int &image) {
        if (f.FieldName().compare(QLatin1String("icon_index"), Qt::CaseInsensitive) == 0 &&
            FMenuImages.Count() > kIconTitlePicture) {
            image = kIconTitlePicture;
            title.clear();
        }
    };
    TasksGrid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                         bool selected) { drawTaskCell(p, r, f, row, selected); };
    TasksGrid->OwnerDrawsContent = TaskCellOwnDrawn;
    AnniversGrid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                            bool selected) { drawAnniversCell(p, r, f, row, selected); };
    AnniversGrid->OwnerDrawsContent = isAnniversPicture;

    // A separator is made anew for each gap, because a widget holds an action only once: adding
    // the same one again would move it.
    auto separator = [this] {
        auto *s = new QAction(this);
        s->setSeparator(true);
        return s;
    };
    // The priority submenu is the one in TaskMenu, added here through its menu action, so both
    // menus share the same checked state.
    TasksGrid->addActions({CopyTask, separator(), NewTask, DelTask, EditTask, separator(),
                           PriorityMenu->menuAction(), separator(), CalendarCategories});
    AnniversGrid->addActions({CopyAnnivers, separator(), NewAnnivers, DelAnnivers, EditAnnivers, separator(),
                              FindAddress, separator(), AnniversCategories});
    connect(TasksGrid, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { TasksGridCellClick(index.column()); });
}

void TCalendarDayLists::LoadLayouts()
{
    // The grids keep only a bare pointer to this store, so it has to outlive them; the destructor
    // deletes the grids before the members go.
    FLayoutStore = std::make_unique<zv::ui::LayoutStoreOf<TZvAppStorage>>(FHost.AppStorage());
    TasksGrid->AppStorage = FLayoutStore.get();
    TasksGrid->AppStoragePath = kDayTasksPath;
    AnniversGrid->AppStorage = FLayoutStore.get();
    AnniversGrid->AppStoragePath = kAnniversPath;
    TasksGrid->LoadLayout();
    AnniversGrid->LoadLayout();
}

// The destructor does not save, so the layouts are kept only if this is called while the grids
// still exist.
void TCalendarDayLists::SaveLayouts()
{
    TasksGrid->SaveLayout();
    AnniversGrid->SaveLayout();
}

// Divides the given height between the lists. With 600 pixels, headers of 20 and a handle of 5, h
// is 555; three quarters are 416.25, so the tasks get 416 and the upper part 436. The lower part
// gets 600 - 436 - 5 = 159, its header included.
void TCalendarDayLists::Relayout(int availableHeight)
{
    const int handle = FSplitter->handleWidth();
    const int h = availableHeight - TasksHeader->height() - AnniversHeader->height() - handle;
    // Three quarters to the tasks, a half to the even neighbour.
    const int tasks = std::max(0, int(std::nearbyint(3.0 * h / 4.0)));
    // The splitter's sizes cover header and grid together, so the header is added to the task
    // list's share. For a height too small for both headers the share is 0 and not negative, and
    // the lower part keeps at least its header.
    const int top = TasksHeader->height() + tasks;
    FSplitter->setSizes({top, std::max(AnniversHeader->height(), availableHeight - top - handle)});
    fitColumns();
}

void TCalendarDayLists::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitColumns();
}

// Gives the subject and the person's name the room their other columns leave. With a grid of 400,
// other columns of 148 and a scroll bar of 17, the column gets 400 - 148 - 17 - 25 = 210. It runs
// after an opening, a resize and a new division of the height.
void TCalendarDayLists::fitColumns()
{
    auto fit = [](TZarvoDBGrid *grid, const QString &fill) {
        const QStringList fields = grid->ColumnFields();
        const int fillColumn = int(fields.indexOf(fill));
        // Without the column to be filled, the widths stay as they are.
        if (fillColumn < 0)
            return;
        int others = 0;
        for (int c = 0; c < fields.size(); ++c)
            if (c != fillColumn && !grid->isColumnHidden(c))
                others += grid->columnWidth(c);
        // Never narrower than its caption: the list scrolls sideways instead.
        const QHeaderView *header = grid->horizontalHeader();
        const int caption =
            header->fontMetrics().horizontalAdvance(
                grid->model()->headerData(fillColumn, Qt::Horizontal, Qt::DisplayRole).toString()) +
            2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
        grid->setColumnWidth(
            fillColumn, std::max({40, caption, grid->width() - others - grid->GetScrollBarWidth() - 25}));
    };
    fit(TasksGrid, QStringLiteral("subject"));
    fit(AnniversGrid, QStringLiteral("display_name"));
}

// ---- painting ----

TCalendarDayLists::TaskLook TCalendarDayLists::TaskLookAt(int row)
{
    return TaskLookOf(TasksQuery, row, FCategoryColors);
}

void TCalendarDayLists::drawTaskCell(QPainter &painter, const QRect &rect, TZvField &field, int row,
                                     bool selected)
{
    DrawTaskCell(painter, rect, TasksQuery, field, row, selected, FCategoryColors, FCalendarImages,
                 FMenuImages, *this);
}

void TCalendarDayLists::drawAnniversCell(QPainter &painter, const QRect &rect, TZvField &field, int row,
                                         bool selected)
{
    // For the other columns nothing is painted here; their content is left to the grid.
    if (!isAnniversPicture(field) || !AnniversQuery.Active() || AnniversQuery.IsEmpty())
        return;
    painter.fillRect(rect, palette().color(selected ? QPalette::Highlight : QPalette::Base));
    // The value is fetched by row number, so painting does not depend on which row is current. A
    // null picture leaves just the background.
    const QVariant v = AnniversQuery.ValueAt(row, field.Index());
    if (!IsNullValue(v))
        FAnniversImages.Draw(painter, rect.left() + 1, rect.top() + 1, v.toInt());
}

// ---- editing ----

void TCalendarDayLists::EditTaskExecute(bool isNew)
{
    if (!editable())
        return;
    {
        // This block ends the busy cursor before the dialog opens; a second one covers the work
        // after it.
        zv::ui::BusyCursor busy;
        if (TasksQuery.Active() && !TasksQuery.IsEmpty()) {
            TasksQuery.CheckBrowseMode();
            // The editor works on FDM.Tasks and not on the query behind the list. That table is
            // refreshed and put on the selected task first, or the dialog would edit whatever row
            // it last stood on.
            FDM.Tasks.Refresh();
            FDM.Tasks.Locate(QStringLiteral("task_id"), currentTaskId());
        }
    }
    // A dialog that does not report success ends here: the list is not reopened and DataChanged is
    // not sent.
    if (!ExecuteCalendarEntry(FDM, etTask, isNew, QString(), QDateTime(zv::today(), QTime(0, 0)), QTime(0, 0),
                              QString(), window()))
        return;
    zv::ui::BusyCursor busy;
    // The tables are flushed before the list is read again, because the list comes from a separate
    // query and has to find the new state.
    FlushTaskTables(FDM);
    // After the dialog the table's current row gives the id to select, so a newly entered task is
    // found too. An empty or closed table gives 0, and no row is looked for.
    const int stored = FDM.Tasks.Active() && !FDM.Tasks.IsEmpty()
                           ? FDM.Tasks.FieldByName(QStringLiteral("task_id")).AsInteger()
                           : 0;
    reopenTasks(stored);
    emit DataChanged();
}

void TCalendarDayLists::DelTaskExecute()
{
    if (!editable() || !TasksQuery.Active() || TasksQuery.IsEmpty())
        return;
    {
        zv::ui::BusyCursor busy;
        // As in EditTaskExecute, the task table has to stand on the selected row, since
        // DeleteCalendarEntry is given no id.
        TasksQuery.CheckBrowseMode();
        FDM.Tasks.Refresh();
        FDM.Tasks.Locate(QStringLiteral("task_id"), currentTaskId());
    }
    if (!DeleteCalendarEntry(FDM, etTask, true, window()))
        return;
    zv::ui::BusyCursor busy;
    FlushTaskTables(FDM);
    // The deleted row cannot be found again, so no id is passed.
    reopenTasks(0);
    emit DataChanged();
}

void TCalendarDayLists::SetPriority(int priority)
{
    // The id is read before the reopening closes the query and is used twice: to write the
    // priority and to find the same row afterwards.
    const int id = currentTaskId();
    if (!id || !editable())
        return;
    try {
        SetTaskPriority(FDM, id, priority);
    } catch (const std::exception &e) {
        qCWarning(zvLogCalendar) << "setting the priority of a task:" << e.what();
    }
    // The list is reopened after a failed write as well, so it shows the priority that is really
    // stored.
    reopenTasks(id);
    QAction *checked[] = {HighTaskPriority, NormalTaskPriority, LowTaskPriority};
    if (priority >= 1 && priority <= 3)
        checked[priority - 1]->setChecked(true);
}

void TCalendarDayLists::TasksGridCellClick(int column)
{
    if (!TasksQuery.Active())
        return;
    // The row may have gone since the list was read, so the list is refreshed first and only then
    // tested for being empty.
    TasksQuery.Refresh();
    // The clicked column is recognised by its field name in the grid's current column list, so the
    // click still works when the columns are in another order.
    const QStringList fields = TasksGrid->ColumnFields();
    if (!FDM.CanModifyData() || TasksQuery.IsEmpty() || column < 0 || column >= fields.size() ||
        fields.at(column).compare(QLatin1String("completed"), Qt::CaseInsensitive) != 0)
        return;
    const int id = currentTaskId();
    try {
        ToggleTaskCompleted(FDM, id);
    } catch (const std::exception &e) {
        qCWarning(zvLogCalendar) << "toggling the completion of a task:" << e.what();
    }
    // A change of completion can move the row or take it out of the list; the reopening shows this
    // and selects the task if it is still there.
    reopenTasks(id);
}

void TCalendarDayLists::EditAnniversary(bool isNew)
{
    if (!editable())
        return;
    // The dialog edits the row on which FDM.Annivers stands, so the table is refreshed and moved
    // to the selected anniversary. With an empty list the id is 0 and the table is not moved,
    // which is enough for a new entry.
    FDM.Annivers.Refresh();
    if (const int id = currentAnniversId())
        FDM.Annivers.Locate(QStringLiteral("annivers_id"), id);
    if (!ExecuteAnniversaryEntry(FDM, isNew, window()))
        return;
    const int stored = FDM.Annivers.Active() && !FDM.Annivers.IsEmpty()
                           ? FDM.Annivers.FieldByName(QStringLiteral("annivers_id")).AsInteger()
                           : 0;
    reopenAnnivers(stored);
    emit DataChanged();
}

void TCalendarDayLists::DelAnniversExecute()
{
    // The id is taken before the question is shown and looked up again after the answer, so the
    // entry asked about is deleted even if the current row changes meanwhile.
    const int id = currentAnniversId();
    if (!id || !editable())
        return;
    if (zv::ui::question(QStringLiteral("Czy chcesz trwale usunąć zaznaczone rocznice?"),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    try {
        zv::ui::BusyCursor busy;
        // If the anniversary is no longer in the table, nothing is deleted, and neither the
        // reopening nor DataChanged follows.
        if (FDM.Annivers.Locate(QStringLiteral("annivers_id"), id)) {
            FDM.Annivers.Delete();
            reopenAnnivers(0);
            emit DataChanged();
        }
    } catch (const std::exception &e) {
        qCWarning(zvLogCalendar) << "deleting an anniversary:" << e.what();
        zv::ui::userInterface().showMessage(QStringLiteral("Rocznicy nie można usunąć."),
                                            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning);
    }
}

void TCalendarDayLists::FindAddressExecute()
{
    if (!AnniversQuery.Active() || AnniversQuery.IsEmpty())
        return;
    const TZvField &address = AnniversQuery.FieldByName(QStringLiteral("address_id"));
    if (address.IsNull())
        return;
    // The address book is another section: the main window shows it there.
    (void)FHost.GotoRecord(sectAddress, address.AsInteger());
}

// ---- going to an entry ----

bool TCalendarDayLists::GotoTask(int taskId)
{
    // Tells whether the task exists in the table, not whether the list shows it. An exception on
    // the way is logged and counts as not found, unless Locate had already succeeded.
    bool found = false;
    try {
        // The task may have been written since the table was last read
        // (a reminder, the search, the summary page).
        if (!FDM.Tasks.Active())
            FDM.Tasks.Open();
        FDM.Tasks.Refresh();
        found = FDM.Tasks.Locate(QStringLiteral("task_id"), taskId);
    } catch (...) {
        qCWarning(zvLogCalendar) << "finding task" << taskId << "failed:" << zv::currentExceptionText();
    }
    if (found) {
        // A task without dates is listed on every day: today is shown for it.
        const QDate day = TaskDayToShow(FDM.Tasks.FieldByName(QStringLiteral("completed_on")).AsDateTime(),
                                        FDM.Tasks.FieldByName(QStringLiteral("begin_date")).AsDateTime());
        if (ShowDay)
            ShowDay(day);
        else
            OpenTasksRange(day, day);
        // Showing the day reads the list anew, so the task can be selected only after that.
        if (TasksQuery.Active())
            TasksQuery.Locate(QStringLiteral("task_id"), taskId);
    }
    // The focus goes to the list even when the task was not found; the FocusIn event then runs
    // ListEntered and UpdateStatus through eventFilter.
    TasksGrid->setFocus();
    return found;
}

void TCalendarDayLists::GotoAnniversary(int anniversId)
{
    bool found = false;
    try {
        // The row may have been written since the table was last read.
        if (!FDM.Annivers.Active())
            FDM.Annivers.Open();
        FDM.Annivers.Refresh();
        found = FDM.Annivers.Locate(QStringLiteral("annivers_id"), anniversId);
    } catch (...) {
        qCWarning(zvLogCalendar) << "finding anniversary" << anniversId
                                 << "failed:" << zv::currentExceptionText();
    }
    if (found) {
        const QDate day =
            AnniversaryDayToShow(FDM.Annivers.FieldByName(QStringLiteral("annivers_date")).AsDate());
        // With ShowDay set, the owner of the lists chooses the day; without it only the
        // anniversary list is opened here, and the tasks keep their range.
        if (ShowDay)
            ShowDay(day);
        else
            OpenAnniversariesRange(day, day);
        if (AnniversQuery.Active())
            AnniversQuery.Locate(QStringLiteral("annivers_id"), anniversId);
    }
    AnniversGrid->setFocus();
}

// ---- status ----

void TCalendarDayLists::UpdateStatus()
{
    // The query events are connected before the grids are built and can still arrive while they
    // are being destroyed.
    if (!TasksGrid || !AnniversGrid)
        return;
    if (TasksQuery.Active() && !TasksQuery.IsEmpty()) {
        const int priority = TasksQuery.FieldByName(QStringLiteral("priority")).AsInteger();
        QAction *checked[] = {HighTaskPriority, NormalTaskPriority, LowTaskPriority};
        // Priority 1 checks the first action, 3 the last. A value outside 1 to 3 would leave the
        // array, so the previous mark stays.
        if (priority >= 1 && priority <= 3)
            checked[priority - 1]->setChecked(true);
    }
    // The actions are updated even while the lists are hidden; only the status panels below depend
    // on being visible.
    UpdateActions();
    // The panels belong to the section in front; the day's lists change behind it too.
    if (!isVisible())
        return;
    // Both panels are emptied first, so they show nothing when neither grid has the focus.
    FHost.SetStatusText(2, QString());
    FHost.SetStatusText(3, QString());
    if (TasksGrid->IsFocused() && TasksQuery.Active()) {
        FHost.SetStatusText(2, QString::number(TasksQuery.RecordCount()));
        // The number selected comes from the data module's key list, not from the grid, which
        // allows a single row only.
        FHost.SetStatusText(3,
                            QStringLiteral("Zaznaczonych: ") + QString::number(FDM.SelTasksKeys().Count()));
    } else if (AnniversGrid->IsFocused() && AnniversQuery.Active()) {
        FHost.SetStatusText(2, QString::number(AnniversQuery.RecordCount()));
        FHost.SetStatusText(3, QStringLiteral("Zaznaczonych: ") +
                                   QString::number(FDM.SelAnniversKeys().Count()));
    }
}

bool TCalendarDayLists::eventFilter(QObject *watched, QEvent *event)
{
    // Events of the first grid pass through here before the second one exists, hence the null
    // tests before viewport().
    const bool tasks = watched == TasksGrid || (TasksGrid && watched == TasksGrid->viewport());
    const bool annivers = watched == AnniversGrid || (AnniversGrid && watched == AnniversGrid->viewport());
    if (!tasks && !annivers)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // On entering a list its delete and edit actions are announced, so a receiver can direct its
    // own commands to the list in use.
    case QEvent::FocusIn:
        if (tasks)
            emit ListEntered(DelTask, EditTask);
        else
            emit ListEntered(DelAnnivers, EditAnnivers);
        UpdateStatus();
        break;
    case QEvent::MouseButtonDblClick:
        // During a transaction the double click is swallowed. Otherwise it edits the current
        // entry, or starts a new one when the list is empty or closed; a disabled action ignores
        // trigger().
        if (FDM.DocDB.InTransaction())
            return true;
        if (tasks)
            (TasksQuery.Active() && !TasksQuery.IsEmpty() ? EditTask : NewTask)->trigger();
        else
            (AnniversQuery.Active() && !AnniversQuery.IsEmpty() ? EditAnnivers : NewAnnivers)->trigger();
        return true;
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete &&
            static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
            QAction *del = tasks ? DelTask : DelAnnivers;
            // The enabled state may be out of date, for instance after a transaction has started,
            // so it is renewed before the action is tested.
            UpdateActions();
            if (del->isEnabled())
                del->trigger();
            return true;
        }
        break;
    case QEvent::Resize:
        // Only the grid's own resizing counts. The viewport also changes size when a scroll bar
        // comes or goes, which new column widths can cause themselves.
        if (watched == TasksGrid || watched == AnniversGrid)
            fitColumns();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
