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
#include "shell/section_list.h"
#include "shell/tray_agent.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace {

// Item captions are names: no accelerator letters of their own.
QString literalCaption(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The name an item stands for, whatever escaping its caption needed.
QString itemName(const QAction *item) { return item->data().toString(); }

// A tool-bar caption: no accelerator marks and no trailing "...".
QString toolCaption(QString text)
{
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QStringLiteral("...")))
        text.chop(3);
    return text;
}

} // namespace

void TZvMainForm::BuildIdentitiesMenu()
{
    miIdentities->clear();
    delete FIdentityGroup;
    FIdentityGroup = new QActionGroup(this);
    FIdentityGroup->setExclusive(true);
    TDocDM *dm = Doc();
    const bool open = dm && dm->Descriptor().Active();
    if (FIdentities.Count() > 0) {
        for (int i = 0; i < FIdentities.Count(); ++i) {
            const QString name = FIdentities.GetItem(i)->Name;
            QAction *item = miIdentities->addAction(literalCaption(name));
            item->setObjectName(QStringLiteral("IdentityItem"));
            item->setData(name);
            item->setCheckable(true);
            item->setChecked(open && name == dm->IdentityName());
            FIdentityGroup->addAction(item);
            connect(item, &QAction::triggered, this, [this, item] { SwitchIdentityExecute(item); });
        }
        miIdentities->addSeparator();
    }
    for (QAction *a : {NewIdentity, DeleteIdentity, DefaultIdentity})
        miIdentities->addAction(a);
    if (!open)
        SetCaption(QString());

    miAgentIdentities->clear();
    for (QAction *a : miIdentities->actions())
        miAgentIdentities->addAction(a);
    if (TrayAgent())
        TrayAgent()->RebuildIdentitiesMenu();
    UpdateActionStates();
}

void TZvMainForm::SwitchIdentityExecute(QAction *Sender)
{
    TDocDM *dm = Doc();
    if (!dm)
        return;
    const QString name = itemName(Sender);
    // The open identity's item: nothing to switch. Qt has already moved the
    // check mark to the clicked item; the menu is rebuilt below either way.
    if (dm->Descriptor().Active() && name == dm->IdentityName())
        return;
    const int index = FIdentities.IndexOfName(name);
    if (index < 0)
        return;
    if (!dm->CloseIdentity(false)) {
        BuildIdentitiesMenu();
        return;
    }
    const QString folder = FIdentities.GetItem(index)->Folder;
    try {
        if (OpenIdentity(name, folder, false) && isVisible())
            dm->OpenDocument();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "switching to the identity" << name << "failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
    BuildIdentitiesMenu();
}

void TZvMainForm::BuildSectionMenu()
{
    // The first build of the menus also brings the window's own actions in.
    InstallMainActions(*this);
    miSection->clear();
    const TZvImageList &menu = ImageLists[TZvSkinMgr::Menu];
    for (int i = 0; i < SectionCount; ++i) {
        const auto section = TZarvoSection(i);
        // Items of their own, so they stay clickable while the actions are
        // disabled; the switch refuses then.
        QAction *item = miSection->addAction(menu.Icon(121 + i), DefaultSectionCaption(section));
        item->setObjectName(QStringLiteral("SectionItem%1").arg(i));
        connect(item, &QAction::triggered, this, [this, section] { ShowSectionExecute(section); });
    }
}

void TZvMainForm::BuildEncodingMenu(QMenu *Menu, QAction *Action,
                                    const std::function<void(QAction *)> &OnClick)
{
    Menu->clear();
    if (Action) {
        Menu->addAction(Action);
        Menu->addSeparator();
    }
    auto *group = new QActionGroup(Menu);
    group->setExclusive(true);
    const auto add = [&](QMenu *to, const QString &caption) {
        QAction *item = to->addAction(literalCaption(caption));
        item->setData(caption);
        item->setCheckable(true);
        group->addAction(item);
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

bool TZvMainForm::ToolButtonShown(QToolButton *button) const
{
    const auto it = FToolSlots.find(button);
    return it != FToolSlots.end() && it->second->isVisible();
}

void TZvMainForm::UpdateSectionToolbar()
{
    const TZarvoSection s = DataOpen() ? FCurrentSection : TZarvoSection(-1);
    TSectionView *view = dynamic_cast<TSectionView *>(SectionView(s));
    const auto show = [this](QToolButton *b, bool visible) { FToolSlots.at(b)->setVisible(visible); };
    // A section's own button appears only with its view's action.
    const auto bind = [&](QToolButton *b, TZarvoSection section, const char *name) {
        QAction *action = s == section && view ? view->ToolbarAction(QLatin1String(name)) : nullptr;
        if (action)
            b->setDefaultAction(action);
        show(b, action != nullptr);
    };
    bind(SpamSwitchBtn, sectMail, "SpamSwitch");
    bind(DayViewBtn, sectCalendar, "DayView");
    bind(WorkWeekBtn, sectCalendar, "WorkWeekView");
    bind(WeekViewBtn, sectCalendar, "WeekView");
    bind(MonthViewBtn, sectCalendar, "MonthView");
    bind(SMSQueueBtn, sectSMS, "SendQueue");
    static const std::array<const char *, 6> sectionActions = {"Action1", "Action2", "Action3",
                                                               "Action4", "Action5", "Del"};
    for (size_t i = 0; i < sectionActions.size(); ++i) {
        QToolButton *b = SectionBtns[i];
        const QString name = QLatin1String(sectionActions[i]);
        QAction *action = view ? view->ToolbarAction(name) : nullptr;
        QMenu *menu = view && action ? view->ToolbarMenu(QStringLiteral("pm") + name) : nullptr;
        if (action)
            b->setDefaultAction(action);
        b->setMenu(menu);
        b->setPopupMode(menu ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
        show(b, action != nullptr);
    }

    // In Addresses the default buttons drop down the view's menus; elsewhere
    // they are this window's own plain buttons.
    const auto defaults = [&](QToolButton *b, QAction *own, const char *name, const char *menu) {
        QAction *action = s == sectAddress && view ? view->ToolbarAction(QLatin1String(name)) : nullptr;
        b->setDefaultAction(action ? action : own);
        b->setMenu(action ? view->ToolbarMenu(QLatin1String(menu)) : nullptr);
        b->setPopupMode(action ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    };
    defaults(DialDefaultBtn, Dial, "DialDefault", "pmDial");
    defaults(SMSDefaultBtn, SMS, "SMSDefault", "pmSMS");
    defaults(MailDefaultBtn, Mail, "MailDefault", "pmMail");
    show(MailDefaultBtn, s != sectMail);
    show(SMSDefaultBtn, s != sectSMS);

    for (QToolButton *b : ToolBar->findChildren<QToolButton *>()) {
        b->setToolButtonStyle(ToolBar->toolButtonStyle());
        if (QAction *a = b->defaultAction()) {
            // A view's actions come after the skin was applied.
            if (a->icon().isNull())
                ApplyActionImage(a);
            b->setText(toolCaption(a->text()));
        }
    }
}

void TZvMainForm::MergeSectionMenus(QWidget *View)
{
    UnmergeSectionMenus();
    TSectionView *view = dynamic_cast<TSectionView *>(View);
    if (!view)
        return;
    QMenuBar *bar = menuBar();
    const auto topMenu = [bar](const QString &title) -> QMenu * {
        for (QAction *a : bar->actions())
            if (a->menu() && a->text() == title)
                return a->menu();
        return nullptr;
    };
    QMenu *mainView = topMenu(QStringLiteral("&Widok"));
    for (QMenu *menu : view->SectionMenus()) {
        if (!menu)
            continue;
        if (QMenu *same = topMenu(menu->title())) {
            // The window's menu of that name gets the view's items below its
            // own; an own item the view brings under the same name gives way.
            QStringList brought;
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    brought << toolCaption(a->text());
            const QList<QAction *> own = same->actions();
            for (qsizetype i = 0; i < own.size(); ++i) {
                if (own[i]->isSeparator() || !brought.contains(toolCaption(own[i]->text())))
                    continue;
                // Its key stays with the window while the view is in front.
                const bool keep = !own[i]->shortcut().isEmpty() && !actions().contains(own[i]);
                FReplacedMenuItems.append({same, own[i], own.value(i + 1), keep});
                same->removeAction(own[i]);
                if (keep)
                    addAction(own[i]);
            }
            FMergedMenuItems << same->addSeparator();
            for (QAction *a : menu->actions()) {
                same->addAction(a);
                FMergedMenuItems << a;
            }
            continue;
        }
        // The edit menu comes before the view menu, the others before the
        // section menu.
        QAction *before = menu->title() == QLatin1String("&Edycja") && mainView ? mainView->menuAction()
                                                                                : miSection->menuAction();
        bar->insertMenu(before, menu);
        FMergedMenuItems << menu->menuAction();
    }
}

void TZvMainForm::UnmergeSectionMenus()
{
    QMenuBar *bar = menuBar();
    for (const QPointer<QAction> &a : std::as_const(FMergedMenuItems))
        if (a)
            bar->removeAction(a);
    // The window's own menus that received items.
    QList<QMenu *> tops;
    for (QAction *top : bar->actions())
        if (top->menu())
            tops << top->menu();
    for (const QPointer<QAction> &a : std::as_const(FMergedMenuItems)) {
        if (!a)
            continue;
        for (QMenu *top : std::as_const(tops))
            top->removeAction(a);
        // The separator the merge put into a menu of this window.
        if (tops.contains(qobject_cast<QMenu *>(a->parent())))
            delete a.data();
    }
    FMergedMenuItems.clear();
    // Back in reverse order, so that each item's neighbour is in place first.
    for (auto it = FReplacedMenuItems.crbegin(); it != FReplacedMenuItems.crend(); ++it)
        if (it->menu && it->item) {
            if (it->keptForShortcut)
                removeAction(it->item);
            it->menu->insertAction(it->before, it->item);
        }
    FReplacedMenuItems.clear();
}

void TZvMainForm::ToolBarCaptionsExecute()
{
    FSettings.ToolBarCaptions = ToolBarCaptions->isChecked();
    ToolBar->setToolButtonStyle(FSettings.ToolBarCaptions ? Qt::ToolButtonTextUnderIcon
                                                          : Qt::ToolButtonIconOnly);
    UpdateSectionToolbar();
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

void TZvMainForm::SectionDescrExecute() { FSettings.SectionDescr = SectionDescr->isChecked(); }
