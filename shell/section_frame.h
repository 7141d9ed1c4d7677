#pragma once

#include "platform/ui/widgets/skin_manager.h"

#include <QString>

#include <array>

class QAction;
class QMainWindow;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TFormList;
class TSectionList;
class TZvInfoDialog;
class TZvSectionBar;

// The tool-bar buttons and actions that follow the section in front.
struct TSectionToolButtons
{
    QToolButton *SpamSwitch = nullptr, *DayView = nullptr, *WorkWeek = nullptr, *WeekView = nullptr,
                *MonthView = nullptr, *SMSQueue = nullptr;
    QToolButton *DialDefault = nullptr, *SMSDefault = nullptr, *MailDefault = nullptr;
    QAction *Dial = nullptr, *SMS = nullptr, *Mail = nullptr;
    // The section's own commands (new, reply, ..., delete).
    std::array<QToolButton *, 6> Section{};
};

// What the section switcher works on: the window's stacked widget, section
// bar and section menu, the tool-bar slots and status panels, the navigation
// actions and the windows open beside the views.
class TSectionFrame
{
public:
    virtual ~TSectionFrame() = default;

    // The window the views live in: its menu bar takes a view's menus and
    // it keeps the shortcuts of items a view stands in for.
    virtual QMainWindow *FrameWindow() = 0;
    virtual QStackedWidget *FrameStack() = 0;
    virtual TZvSectionBar *FrameSectionBar() = 0;
    virtual QMenu *FrameSectionMenu() = 0;
    virtual QToolBar *FrameToolBar() = 0;
    // A tool-bar button's place on the bar.
    virtual QAction *FrameToolSlot(QToolButton *button) = 0;
    virtual TSectionToolButtons FrameToolButtons() = 0;
    // The "show section" action of each section.
    virtual QAction *FrameSectionAction(int section) = 0;
    // First, prior, next, last.
    virtual std::array<QAction *, 4> FrameNavigation() = 0;
    virtual const TZvImageList &FrameImages(TZvSkinMgr::ListId list) const = 0;
    virtual void ApplyActionImage(QAction *action) const = 0;
    virtual void SetStatusText(int panel, const QString &text) = 0;
    virtual bool ForceForeground() = 0;
    virtual void ShowOptions(int page) = 0;
    // The one-second clock, held still while every section closes.
    virtual QTimer *FrameClock() = 0;
    // The offer to set up the safe's hot keys.
    virtual TZvInfoDialog *FrameSafeHotKeysQuestion() = 0;
    virtual TFormList &FrameOpenForms() = 0;
    virtual const TSectionList &FrameSections() const = 0;
};
