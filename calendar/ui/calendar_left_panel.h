#pragma once

#include <QDate>
#include <QList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class TDocDM;
class TZvSectionHost;

// The left half of the calendar window as the form drives it: the month
// calendar above the day lists of tasks and anniversaries.
class TCalendarLeftPanel
{
public:
    virtual ~TCalendarLeftPanel();
    virtual QWidget *Widget() = 0;
    // The panel's width at first: its lists' typical rows shown whole.
    virtual int DefaultWidth() const = 0;

    // ---- the month calendar ----
    virtual void SetMultiSelect(bool on, int maxDays = 31) = 0;
    virtual void SetSelection(const QDate &first, const QDate &last) = 0;
    virtual QDate FirstDay() const = 0;
    virtual QDate LastDay() const = 0;
    virtual void SetBoldDays(const QList<QDate> &days) = 0;
    // The first day of the shown month.
    virtual QDate FirstShown() const = 0;
    // The user picked a day or a range (its first day).
    std::function<void(const QDate &)> SelChange;

    // ---- the day lists ----
    virtual void OpenTasksRange(const QDate &first, const QDate &last) = 0;
    virtual void OpenAnniversariesRange(const QDate &first, const QDate &last) = 0;
    // The status bar while a list has the focus; false when none has.
    virtual bool UpdateStatus() = 0;
    virtual void Relayout(int availableHeight) = 0;
    // "NewTask", "NewAnnivers", ...; none when the panel has no such action.
    virtual QAction *Action(const QString &name) = 0;
    // "&Zadanie" and "&Rocznica".
    virtual QList<QMenu *> Menus() = 0;
    // The category dictionaries changed: colours and pictures read again.
    virtual void CategoriesChanged() {}
    // Another skin was loaded: the lists take its pictures.
    virtual void SkinChanged() {}
    // Rows changed elsewhere: the lists read them again.
    virtual void Reread() {}
    virtual bool GotoTask(int) { return false; }
    virtual void GotoAnniversary(int) {}

    // ---- set by the form ----
    // Moves the calendar to the day and runs the day change.
    std::function<void(const QDate &)> ShowDay;
    // A list got the focus: its delete and edit actions go to the main
    // window's buttons.
    std::function<void(QAction *del, QAction *edit)> ListEntered;
    // An entry of a list changed, or the calendar shows another month: the
    // bold days are read again.
    std::function<void()> DataChanged;
    std::function<void()> MonthShown;
};

// The panel the calendar window shows on its left.
std::unique_ptr<TCalendarLeftPanel> MakeCalendarLeftPanel(TDocDM &dm, TZvSectionHost &host, QWidget *parent);
