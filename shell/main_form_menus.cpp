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
#include "shell/section_switcher.h"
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

void TZvMainForm::ToolBarCaptionsExecute()
{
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

void TZvMainForm::SectionDescrExecute() { FSettings.SectionDescr = SectionDescr->isChecked(); }
