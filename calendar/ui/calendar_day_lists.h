#pragma once

#include "calendar/ui/list_painting.h"
#include "platform/db/dataset.h"
#include "platform/db/query.h"
#include "platform/ui/widgets/grid_stores.h"
#include "platform/ui/widgets/skin_manager.h"

#include <QDate>
#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class TDocDM;
class TZarvoDBGrid;
class TZvSectionHost;

// The left half of the calendar below the month calendar: the tasks and the
// anniversaries of the shown days, with their actions, menus and painting.
// The calendar form opens the lists for its day range and lays the panel out.
class TCalendarDayLists : public QWidget
{
    Q_OBJECT

public:
    TCalendarDayLists(TDocDM &dm, TZvSectionHost &host, QWidget *parent);
    ~TCalendarDayLists() override;

    void OpenTasksRange(const QDate &first, const QDate &last);
    void OpenAnniversariesRange(const QDate &first, const QDate &last);
    // Shows the task's day with the task current; false when there is no such task.
    bool GotoTask(int taskId);
    void GotoAnniversary(int anniversId);
    // The priority of the current task, and panels 2 and 3 of the main
    // window's status bar for the focused list.
    void UpdateStatus();
    // Heights of the two lists in `availableHeight` (the panel below the
    // month calendar): three quarters of what the headers leave to the tasks.
    void Relayout(int availableHeight);
    // The width the lists ask to show their typical rows whole: a task's
    // subject or a person's name of some two dozen letters beside the other
    // columns.
    int TypicalWidth() const;
    // The categories changed: lists and pictures are read again.
    void CategoriesChanged();
    // Rows changed elsewhere (another section, a reminder): both lists read
    // again, each on its current entry.
    void Reread();
    // Column layouts of the two grids in the settings storage.
    void LoadLayouts();
    void SaveLayouts();
    // Pictures of the skin (after a skin change).
    void LoadSkinImages();

    // Set by the form: move the month calendar to the day and run the day
    // change (which reopens the lists).
    std::function<void(const QDate &)> ShowDay;
    // The month calendar's first selected day ("Która").
    std::function<QDate()> FirstSelectedDay;

    QAction *NewTask = nullptr, *EditTask = nullptr, *DelTask = nullptr, *HighTaskPriority = nullptr,
            *NormalTaskPriority = nullptr, *LowTaskPriority = nullptr, *NewAnnivers = nullptr,
            *EditAnnivers = nullptr, *DelAnnivers = nullptr, *FindAddress = nullptr,
            *CalendarCategories = nullptr, *AnniversCategories = nullptr;
    QAction *CopyTask = nullptr, *CopyAnnivers = nullptr;
    QMenu *TaskMenu = nullptr, *AnniversMenu = nullptr, *PriorityMenu = nullptr;
    TZarvoDBGrid *TasksGrid = nullptr, *AnniversGrid = nullptr;
    QLabel *TasksHeader = nullptr, *AnniversHeader = nullptr;

    TZvQuery TasksQuery, AnniversQuery;
    TZvDataSource dsTasks, dsAnnivers;

    // The steps behind the actions.
    void EditTaskExecute(bool isNew);
    void DelTaskExecute();
    void SetPriority(int priority);
    void TasksGridCellClick(int column);
    void EditAnniversary(bool isNew);
    void DelAnniversExecute();
    void FindAddressExecute();
    void UpdateActions();

    using TaskLook = TTaskLook;
    TaskLook TaskLookAt(int row);
    QDate TasksFirst() const { return FTasksFirst; }
    QDate TasksLast() const { return FTasksLast; }

signals:
    // A grid was entered: the main window's Del and Edit buttons take these.
    void ListEntered(QAction *del, QAction *edit);
    // An entry was added, changed or deleted: the form renews bold days.
    void DataChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The subject and person columns take what the others leave.
    void resizeEvent(QResizeEvent *event) override;

private:
    void createQueries();
    void createActions();
    void createControls();
    void reopenTasks(int taskId);
    void reopenAnnivers(int anniversId);
    void readCategoryColors();
    void fitColumns();
    void fitDeadline();
    void drawTaskCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected);
    void drawAnniversCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected);
    int currentTaskId();
    int currentAnniversId();
    bool editable() const;
    int textWidth(const QString &text) const;
    int typicalTextWidth() const;
    int deadlineWidth(bool withTime) const;
    QList<int> taskColumnWidths() const;
    QList<int> anniversColumnWidths() const;
    QAction *makeAction(const char *name, const QString &text, const QString &hint,
                        const QKeySequence &key = {});

    TDocDM &FDM;
    TZvSectionHost &FHost;
    QSplitter *FSplitter = nullptr;
    QActionGroup *FPriorityGroup = nullptr;
    std::unique_ptr<zv::ui::LayoutStore> FLayoutStore;
    TZvImageList FMenuImages, FCalendarImages, FAnniversImages;
    QHash<int, int> FCategoryColors;
    QDate FTasksFirst, FTasksLast, FAnniversFirst, FAnniversLast;
};
