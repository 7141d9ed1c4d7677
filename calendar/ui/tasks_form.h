#pragma once

#include "calendar/ui/list_painting.h"
#include "platform/ui/widgets/grid_stores.h"
#include "platform/ui/widgets/skin_manager.h"
#include "platform/ui/widgets/zv_controls.h"
#include "services/sections/form_section_view.h"

#include <QColor>
#include <QHash>
#include <QVariant>

#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class TDocDM;
class TZarvoDBGrid;
class TZvDBComboBoxImgClr;
class TZvField;
class TZvHTMLEdit;
class TZvMonthCalendar;
class TZvSectionHost;

// The tasks section: the task list of the data module in one of six views
// and four orders, filtered by a subject text and a category, with the month
// calendar, the description and the persons of the current task beside it.
// Tasks are created, edited and deleted through the task editor.
class TTasksForm : public TZvSectionForm
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 21;
    enum TTaskView { tvOverdue, tvCurrent, tvFuture, tvCompleted, tvAll, tvCustom };
    enum TTaskOrder { toBeginDate, toEndDate, toPriority, toSubject };

    TTasksForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent = nullptr);
    ~TTasksForm() override;

    // ---- operations of other windows ----
    // Shows the task in the view that holds it and selects it; false when
    // there is no such task.
    bool GotoTask(int taskId);
    // The priority of the current row, the count and the selection in the
    // status bar.
    void UpdateStatus();
    bool CommitPendingEdits();
    // The categories changed: the category box, colours and pictures anew.
    void CategoriesChanged();
    // Another day began: the date-bound views are read again.
    void SetToday();

    // ---- the view's steps ----
    TTaskView GetTaskView() const;
    TTaskOrder GetTaskOrder() const;
    // The filter of the list for a subject text and a category id (none:
    // an invalid QVariant); empty for neither.
    static QString TaskFilterText(const QString &text, const QVariant &categoryId);
    void DisplayCurrentExecute(QAction *sender);
    void ShowViewOfCurrentTask();
    void ShowTaskDetails();
    void EditTaskExecute(bool isNew);
    void DelTaskExecute();
    void SetPriority(int priority);
    void CreateAppointmExecute();
    void SelectAllExecute();
    void UnselectAllExecute();
    void FindEditChange();
    void TasksGridCellClick(int column);
    void UpdateActions();
    // The HTML last put into the description pane.
    const QString &ShownDescription() const { return FShownDescription; }

    using TaskLook = TTaskLook;
    TaskLook TaskLookAt(int row);

    // ---- controls ----
    QToolBar *ToolBar = nullptr;
    QLineEdit *FindEdit = nullptr;
    TZvDBComboBoxImgClr *Category = nullptr;
    QWidget *TaskDetails = nullptr, *Panel = nullptr;
    TZvMonthCalendar *MonthCalendar = nullptr;
    QLabel *DetailsHeader = nullptr;
    TZvHTMLEdit *TaskDescription = nullptr;
    TZarvoDBGrid *WorkgroupsGrid = nullptr, *TasksGrid = nullptr;

    // ---- actions and menus ----
    QAction *NewTask, *EditTask, *DelTask, *HighTaskPriority, *NormalTaskPriority, *LowTaskPriority,
        *CreateAppointm, *CalendarCategories, *SelectAll, *UnselectAll, *CopyTask;
    QAction *DisplayOverdue, *DisplayCurrent, *DisplayFuture, *DisplayCompleted, *DisplayAll, *DisplayCustom;
    QAction *SortByBeginDate, *SortByEndDate, *SortByPriority, *SortBySubjet;
    QMenu *EditMenu = nullptr, *ViewMenu = nullptr, *TaskMenu = nullptr, *PriorityMenu = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void createControls();
    void createMenus();
    void FormShow();
    void loadSkinImages();
    void fillCategories();
    void readCategoryColors();
    // SelTasks opened again and moved to the task.
    void reopenAt(int taskId);
    // The list's current row selected alone (nothing on an empty list).
    void selectCurrent();
    void fitColumns();
    void drawTaskCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected);
    void DescriptionBeforeNavigate(const QUrl &url, bool &cancel);
    int currentTaskId();
    bool editable() const;
    bool selected() const;
    QAction *makeAction(const char *name, const QString &text, const QString &hint = QString(),
                        const QKeySequence &key = {});

    TDocDM &FDM;
    TZvSectionHost &FHost;
    std::unique_ptr<zv::ui::KeySet> FKeySet;
    std::unique_ptr<zv::ui::LayoutStore> FLayoutStore;
    QActionGroup *FViewGroup = nullptr, *FOrderGroup = nullptr, *FPriorityGroup = nullptr;
    TZvImageList FMenuImages, FCalendarImages;
    QHash<int, int> FCategoryColors;
    QString FShownDescription;
    bool FShowDetails = true;
    bool FLayoutLoaded = false;
    bool FShown = false;
};

// The tasks section in the main window's frame: the form with its tool bar
// actions and menus.
class TTasksSectionView : public TFormSectionView
{
public:
    TTasksSectionView(TDocDM &dm, TZvSectionHost &host, QWidget *parent);
    TTasksForm *Form() const { return FForm; }

    void RefreshView() override;
    void CategoriesChanged() override;
    void SetToday(const QDate &) override;
    bool GotoRecord(qint64 id, int kind) override;
    QAction *ToolbarAction(const QString &name) override;
    QList<QMenu *> SectionMenus() override;

private:
    TTasksForm *FForm;
};
