#pragma once

#include "platform/ui/widgets/zv_controls.h"
#include "services/sections/form_section_view.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <map>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class TCalendarLeftPanel;
class TDaysView;
class TDocDM;
class TMonthView;
class TScheduleManager;
class TZvSectionHost;
class TZvSettings;
struct TScheduleEvent;

// The calendar section: the month calendar and the day lists on the left,
// the appointments of the chosen days on the right in a days view (one day,
// the work week or the week) or a month view, with the header and the
// buttons to the previous and next period.
class TCalendarForm : public TZvSectionForm
{
    Q_OBJECT
public:
    static constexpr int HelpContext = 20;
    enum TView { cvDayView, cvWorkWeek, cvWeekView, cvMonthView };

    TCalendarForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent = nullptr);
    ~TCalendarForm() override;

    // ---- operations of the main window and other windows ----
    void ApplySettings();
    // After the settings dialog's OK: the settings applied and the shown
    // days, lists and schedule read again.
    void SettingsChanged();
    void ReloadSchedule();
    // After the category dictionaries were edited: the lists' colours and
    // the schedule read again.
    void CategoriesChanged();
    // Another skin: the buttons', lists' and schedule's pictures again.
    void SkinChanged();
    // The skin's pictures on the previous and next buttons (at creation and
    // after a skin change).
    void LoadSkinGlyphs();
    // Shows the day of the appointment and selects it; false when there is no such row.
    bool GotoAppointment(qint64 apptId);
    // Prints the day or work-week view with `header` as its title.
    bool PrintDays(const QString &header, int copies);
    // The widget that carries the shown layout and days for the print
    // dialog: "zvDaysLayout" ("day", "workweek", "week", "month"),
    // "zvMonthFirstDate" and "zvMonthLastDate".
    void SetStateHolder(QWidget *holder);
    bool CommitPendingEdits() { return true; }
    // The day change for the first day of a selection.
    void MonthCalendarSelChange(const QDate &day);
    void UpdateStatus();

    // ---- the view's steps ----
    TView CheckedView() const;
    // Days of the days view for a view and the off days (bit 0 Sunday).
    static int DayCount(TView view, quint32 offDays);
    // The header's text inside its markup for the shown range.
    static QString HeaderText(TView view, const QDate &first, const QDate &last);
    static QString ColumnTitle(const QDate &day);
    void GetNewAppointmentSpan(QDateTime &start, QTime &duration) const;
    void ShowDayViewExecute(QAction *sender);
    void ShowMonthViewExecute();
    void NextBtnClick();
    void PrevBtnClick();
    void SetGranularity(int minutes);
    void EditAppointment(bool isNew);
    void DelAppointmExecute();
    void SendInvitationExecute();
    // The selected event of the visible view, or none.
    TScheduleEvent *SelectedEvent() const;
    TScheduleManager *ScheduleManager() const { return FManager.get(); }
    // The shown day range (as the month calendar selects it).
    QDate FirstDay() const;
    QDate LastDay() const;
    TCalendarLeftPanel &LeftPanel() { return *FLeft; }
    // The schedule manager's handlers.
    void ScheduleManagerLoadBatch(const QDate &first, const QDate &last, int perDay);
    void ScheduleManagerRefreshAppt(TScheduleEvent &event);
    void ScheduleManagerPostAppt(TScheduleEvent &event);
    void UpdateActions();
    // The month calendar's bold days, read again when its month changed
    // or `force`.
    void RenewBoldDays(bool force);

    // ---- controls ----
    QSplitter *Splitter = nullptr;
    QWidget *AppointmPanel = nullptr;
    QLabel *AppointmHeader = nullptr;
    QToolButton *PrevBtn = nullptr, *NextBtn = nullptr;
    TDaysView *DaysView = nullptr;
    TMonthView *MonthsView = nullptr;

    // ---- actions and menus ----
    QAction *NewAppointm, *EditAppointm, *DelAppointm, *SendInvitation;
    QAction *Granularity60, *Granularity30, *Granularity15;
    QAction *ShowDayView, *ShowWorkWeek, *ShowWeekView, *ShowMonthView;
    QMenu *ViewMenu = nullptr, *AppointmMenu = nullptr, *pmSchedule = nullptr;
    // The actions the main window's Del and Edit buttons carry.
    QAction *CurrentDel = nullptr, *CurrentEdit = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createActions();
    void createControls();
    void createMenus();
    void newManager();
    void viewEntered();
    void relayoutLeft();
    void publishState();
    TZvSettings &settings() const;
    bool editable() const;
    bool invitationPossible(const TScheduleEvent *event) const;
    QAction *makeAction(const char *name, const QString &text, const QString &hint, const QKeySequence &key);
    void afterChange();
    // The appointments table on the row of the selected event (an in-place
    // edit finished first); false when there is none.
    bool locateSelectedAppointment();
    // The day a switch of views keeps: the chosen day while it is shown.
    QDate dayToKeep() const;

    TDocDM &FDM;
    TZvSectionHost &FHost;
    std::unique_ptr<TZvSettings> FOwnSettings;
    std::unique_ptr<TCalendarLeftPanel> FLeft;
    std::unique_ptr<TScheduleManager> FManager;
    QActionGroup *FViewGroup = nullptr, *FGranularityGroup = nullptr;
    TView FShownView = cvDayView;
    QDate FBoldShown;
    // The day of the last day change: a week or month selects more days
    // than the one the user chose.
    QDate FChosenDay;
    bool FFirstActivation = true;
    bool FShown = false;
    QWidget *FStateHolder = nullptr;
};

// The calendar in the main window's frame: the form with its tool bar
// actions and menus.
class TCalendarSectionView : public TFormSectionView
{
public:
    TCalendarSectionView(TDocDM &dm, TZvSectionHost &host, QWidget *parent);
    TCalendarForm *Form() const { return FForm; }

    void RefreshView() override;
    void CategoriesChanged() override;
    void SettingsChanged() override;
    bool GotoRecord(qint64 id, int kind) override;
    void SkinChanged() override;
    QAction *ToolbarAction(const QString &name) override;
    QList<QMenu *> SectionMenus() override;

private:
    TCalendarForm *FForm;
};
