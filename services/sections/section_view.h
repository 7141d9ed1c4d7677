#pragma once

#include <QDate>
#include <QList>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class TZvDataSource;

// The kinds of rows GotoRecord tells apart; most sections show only their own.
enum TRecordKind {
    rkMain = 0,
    rkTask = 1,  // a task shown in the calendar's day lists
    rkFolder = 2 // a mail folder
};

// What the main window asks of a section's view. A view may implement it;
// one that does not commits nothing and binds no navigator.
class TSectionView
{
public:
    virtual ~TSectionView() = default;
    // Finishes edits in progress; false keeps the user in the section.
    virtual bool CommitPendingEdits() { return true; }
    // The data source the navigation actions act on, or none.
    virtual TZvDataSource *MainDataSource() { return nullptr; }
    // The section's own refresh when it comes back to the front.
    virtual void RefreshView() {}
    // The category dictionaries changed: names, colours and pictures are
    // shown again.
    virtual void CategoriesChanged() { RefreshView(); }
    // The settings dialog was closed with OK: settings the view keeps are read again.
    virtual void SettingsChanged() { RefreshView(); }
    // Another skin was loaded: the view's own pictures are taken again.
    virtual void SkinChanged() {}
    // The day changed: views with a current day move to today.
    virtual void SetToday(const QDate &) {}
    // Shows the section's record `id` (an appointment, a task, a person...)
    // of `kind` (a view showing two kinds of rows, like the calendar with its
    // tasks, tells them apart: TRecordKind); false when the view has no such
    // record or cannot go to one.
    virtual bool GotoRecord(qint64, int /*kind*/) { return false; }
    // The view's actions the main tool bar carries while the section is in
    // front ("SpamSwitch", "DayView", "WorkWeekView", "WeekView",
    // "MonthView", "SendQueue", "DialDefault", "SMSDefault", "MailDefault",
    // and the section buttons "Action1" to "Action5" and "Del"), and the
    // drop-down menus of the default buttons ("pmDial", "pmSMS", "pmMail")
    // and of a section button ("pmAction1" ...); none when the view has no
    // such action.
    virtual QAction *ToolbarAction(const QString &) { return nullptr; }
    virtual QMenu *ToolbarMenu(const QString &) { return nullptr; }
    // The view's own menus, shown in the main window's menu bar while the
    // section is in front; one titled as a menu of the window adds its items
    // to that menu.
    virtual QList<QMenu *> SectionMenus() { return {}; }
};

// Makes the view of a section as a child of `parent` (the main window's
// frame). A section's install entry registers it with the host; a section
// without one shows a plain page with its caption.
using TSectionViewFactory = std::function<QWidget *(QWidget *parent)>;
