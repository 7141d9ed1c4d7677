// The menus of the main window that are built from data (send/receive,
// identities, sections, character sets), the section's own tool-bar buttons
// and the view toggles.
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "services/sections/section_view.h"
#include "shell/language_list.h"
#include "shell/logging.h"
#include "shell/main_actions.h"
#include "shell/main_form.h"
#include "shell/menu_captions.h"
#include "shell/section_list.h"
#include "shell/section_switcher.h"
#include "shell/tray_agent.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

// Rebuilds the menu from empty: the optional action on top, five fixed character sets, then a
// submenu filled from Languages.ini. An empty OnClick still gives checkable items, only without a
// handler.
void TZvMainForm::BuildEncodingMenu(QMenu *Menu, QAction *Action,
                                    const std::function<void(QAction *)> &OnClick)
{
    Menu->clear();
    if (Action) {
        Menu->addAction(Action);
        Menu->addSeparator();
    }
    auto *group = new QActionGroup(Menu);
    // One exclusive group spans the menu and its submenu, so ticking an item in one clears the
    // tick in the other.
    group->setExclusive(true);
    const auto add = [&](QMenu *to, const QString &caption) {
        QAction *item = to->addAction(LiteralMenuCaption(caption));
        // The unchanged caption is kept as data, since the text shown has passed through
        // LiteralMenuCaption; a handler can read "Unicode (UTF-8)" back exactly.
        item->setData(caption);
        item->setCheckable(true);
        group->addAction(item);
        // The handler is copied into the lambda because the reference passed in may be gone by the
        // time of a click. Menu as context ends the connection with the menu.
        if (OnClick)
            connect(item, &QAction::triggered, Menu, [OnClick, item] { OnClick(item); });
    };
    for (const char *caption :
         {"Środkowoeuropejski (ISO-8859-2)", "Środkowoeuropejski (Windows-1250)",
          "Zachodnioeuropejski (ISO-8859-1)", "Zachodnioeuropejski (Windows-1252)", "Unicode (UTF-8)"})
        add(Menu, QString::fromUtf8(caption));
    Menu->addSeparator();
    QMenu *more = Menu->addMenu(QStringLiteral("Więcej"));
    more->setObjectName(QStringLiteral("miMoreCharsets"));
    for (const QString &caption : LanguageMenuCaptions(GetProgramFolder() + QStringLiteral("Languages.ini")))
        add(more, caption);
}

void TZvMainForm::InstallActions() { InstallMainActions(*this); }

bool TZvMainForm::ToolButtonShown(QToolButton *button) const
{
    // Visibility is read from the button's entry in FToolSlots, not from the button; a button
    // without an entry counts as not shown.
    const auto it = FToolSlots.find(button);
    return it != FToolSlots.end() && it->second->isVisible();
}

void TZvMainForm::ToolBarCaptionsExecute()
{
    // The setting is stored first because the button style below is chosen from it.
    FSettings.ToolBarCaptions = ToolBarCaptions->isChecked();
    ToolBar->setToolButtonStyle(FSettings.ToolBarCaptions ? Qt::ToolButtonTextUnderIcon
                                                          : Qt::ToolButtonIconOnly);
    FSwitcher->UpdateSectionToolbar();
}

void TZvMainForm::ShowStatusBarExecute()
{
    FSettings.StatusBar = ShowStatusBar->isChecked();
    statusBar()->setVisible(FSettings.StatusBar);
}

void TZvMainForm::ShowToolBarExecute()
{
    FSettings.ToolBar = ShowToolBar->isChecked();
    ToolBar->setVisible(FSettings.ToolBar);
}

// Only the setting changes here; no widget is touched.
void TZvMainForm::SectionDescrExecute() { FSettings.SectionDescr = SectionDescr->isChecked(); }
