/*
 * Puts a month calendar above the day lists in one widget and lets the calendar form drive both
 * through a single interface. Calls from the form go down to whichever of the two controls is
 * concerned, while user actions come back up through the std::function members the form fills in.
 * The two controls also meet here: the lists ask the calendar for its first selected day, and
 * their height depends on the calendar's.
 */
#include "calendar/ui/calendar_left_panel.h"

#include "calendar/ui/calendar_day_lists.h"
#include "calendar/ui/month_calendar.h"
#include "platform/ui/widgets/zarvo_db_grid.h"

#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

// Defined out of line so that the abstract class has one source file that holds its destructor.
TCalendarLeftPanel::~TCalendarLeftPanel() = default;

namespace {

// Holds no data of its own beyond the three widget pointers; selection and list state live in the
// controls, so every getter reads the current value.
class TListsLeftPanel : public TCalendarLeftPanel
{
public:
    // The widgets belong to Qt's parent chain, not to this object, which is why they are raw
    // pointers that are never deleted here. The handlers test each callback when the signal
    // arrives, not now, because the form can assign them only after construction; an unset
    // callback means the signal is dropped.
    TListsLeftPanel(TDocDM &dm, TZvSectionHost &host, QWidget *parent) : FWidget(new QWidget(parent))
    {
        FWidget->setObjectName(QStringLiteral("Panel"));
        auto *layout = new QVBoxLayout(FWidget);
        layout->setContentsMargins(2, 2, 2, 2);
        FCalendar = new TZvMonthCalendar(FWidget);
        FCalendar->setObjectName(QStringLiteral("MonthCalendar"));
        layout->addWidget(FCalendar);
        FLists = new TCalendarDayLists(dm, host, FWidget);
        // Stretch 1 against the calendar's 0 gives the lists the spare height.
        layout->addWidget(FLists, 1);
        QObject::connect(FCalendar, &TZvMonthCalendar::SelChange, FWidget, [this](const QDate &d) {
            if (SelChange)
                SelChange(d);
        });
        QObject::connect(FCalendar, &TZvMonthCalendar::MonthShown, FWidget, [this](const QDate &) {
            if (MonthShown)
                MonthShown();
        });
        QObject::connect(FLists, &TCalendarDayLists::ListEntered, FWidget,
                         [this](QAction *del, QAction *edit) {
                             if (ListEntered)
                                 ListEntered(del, edit);
                         });
        QObject::connect(FLists, &TCalendarDayLists::DataChanged, FWidget, [this] {
            if (DataChanged)
                DataChanged();
        });
        FLists->ShowDay = [this](const QDate &d) {
            if (ShowDay)
                ShowDay(d);
        };
        // Evaluated at each call, so the lists get the selection of that moment and need no copy
        // to keep in step.
        FLists->FirstSelectedDay = [this] { return FCalendar->FirstDay(); };
    }
    QWidget *Widget() override { return FWidget; }
    int DefaultWidth() const override
    {
        const QMargins margins = FWidget->layout()->contentsMargins();
        // The wider control decides: with a calendar hint of 180, lists of 220 and margins of 2 on
        // each side the result is 224.
        return std::max(FCalendar->sizeHint().width(), FLists->TypicalWidth()) + margins.left() +
               margins.right();
    }
    void SetMultiSelect(bool on, int maxDays) override { FCalendar->SetMultiSelect(on, maxDays); }
    void SetSelection(const QDate &first, const QDate &last) override
    {
        FCalendar->SetSelection(first, last);
    }
    QDate FirstDay() const override { return FCalendar->FirstDay(); }
    QDate LastDay() const override { return FCalendar->LastDay(); }
    void SetBoldDays(const QList<QDate> &days) override { FCalendar->SetBoldDays(days); }
    QDate FirstShown() const override { return FCalendar->FirstShown(); }
    void OpenTasksRange(const QDate &first, const QDate &last) override
    {
        FLists->OpenTasksRange(first, last);
    }
    void OpenAnniversariesRange(const QDate &first, const QDate &last) override
    {
        FLists->OpenAnniversariesRange(first, last);
    }
    bool UpdateStatus() override
    {
        // Runs whatever the focus is; only the return value tells the form whether one of the two
        // grids has it.
        FLists->UpdateStatus();
        return FLists->TasksGrid->hasFocus() || FLists->AnniversGrid->hasFocus();
    }
    // The lists get what the calendar leaves: 600 available with a calendar 160 high gives them
    // 440.
    void Relayout(int availableHeight) override { FLists->Relayout(availableHeight - FCalendar->height()); }
    // Looks the action up by its Qt object name among the lists' descendants, so renaming an
    // action there breaks callers silently: they get null.
    QAction *Action(const QString &name) override { return FLists->findChild<QAction *>(name); }
    QList<QMenu *> Menus() override { return {FLists->TaskMenu, FLists->AnniversMenu}; }
    void CategoriesChanged() override { FLists->CategoriesChanged(); }
    void SkinChanged() override { FLists->LoadSkinImages(); }
    void Reread() override { FLists->Reread(); }
    bool GotoTask(int taskId) override { return FLists->GotoTask(taskId); }
    void GotoAnniversary(int anniversId) override { FLists->GotoAnniversary(anniversId); }

private:
    QWidget *FWidget;
    TZvMonthCalendar *FCalendar;
    TCalendarDayLists *FLists;
};

} // namespace

// The caller owns the returned panel object, while its widget belongs to the given parent.
std::unique_ptr<TCalendarLeftPanel> MakeCalendarLeftPanel(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
{
    return std::make_unique<TListsLeftPanel>(dm, host, parent);
}
