#include "shell/section_switcher.h"

#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "platform/core/error.h"
#include "platform/db/dataset.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/form_list.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/password_dialog.h"
#include "platform/ui/widgets/progress_dialogs.h"
#include "platform/ui/widgets/tool_bar_pictures.h"
#include "services/sections/section_view.h"
#include "shell/logging.h"
#include "shell/section_bar.h"
#include "shell/section_frame.h"
#include "shell/section_list.h"
#include "shell/section_page.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

TSectionView *viewInterface(QWidget *view) { return dynamic_cast<TSectionView *>(view); }

QString sectionButtonName(TZarvoSection s) { return QStringLiteral("SectionBtn%1").arg(int(s)); }

// The dataset the navigation acts on while a section shows its plain page.
const char *mainSourceName(TZarvoSection s)
{
    switch (s) {
    case sectMail:
        return "dsMailMessages";
    case sectCalendar:
        return "dsAppointm";
    case sectTasks:
        return "dsSelTasks";
    case sectAnnivers:
        return "dsSelAnnivers";
    case sectAddress:
        return "dsSelAddress";
    case sectGroups:
        return "dsGroups";
    case sectNotes:
        return "dsNotes";
    case sectSafe:
        return "dsSafe";
    case sectSMS:
        return "dsSMS";
    case sectSummary:
        break;
    }
    return nullptr;
}

// A tool-bar caption: no accelerator marks and no trailing "...".
QString toolCaption(QString text)
{
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QStringLiteral("...")))
        text.chop(3);
    return text;
}

// Puts `action` (or none) on a tool-bar button. The button drops the
// actions it carried before: Qt keeps every default action a button ever had
// among its actions, and their keys would stay live beside the new one's,
// so a key two sections share ran neither.
void setButtonAction(QToolButton *button, QAction *action)
{
    for (QAction *old : button->actions())
        if (old != action)
            button->removeAction(old);
    if (action)
        button->setDefaultAction(action);
}

bool DataOpen()
{
    const TDocDM *dm = DocDM();
    return dm && dm->IdentityOpen();
}

} // namespace

class TZvSectionSwitcher::NavigatorLink : public TZvDataLink
{
public:
    NavigatorLink(TZvSectionSwitcher &owner, TZvDataSet &dataSet) : FOwner(owner), FDataSet(&dataSet)
    {
        dataSet.AddLink(this);
    }
    ~NavigatorLink() override
    {
        if (FDataSet)
            FDataSet->RemoveLink(this);
    }
    NavigatorLink(const NavigatorLink &) = delete;
    NavigatorLink &operator=(const NavigatorLink &) = delete;
    void ActiveChanged() override { FOwner.ScheduleRecordCount(); }
    void DataSetChanged() override { FOwner.ScheduleRecordCount(); }
    void DataSetScrolled() override { FOwner.ScheduleRecordCount(); }
    void DataSetDestroyed() override
    {
        FDataSet = nullptr;
        FOwner.ScheduleRecordCount();
    }
    bool Follows(const TZvDataSet *dataSet) const { return FDataSet == dataSet; }

private:
    TZvSectionSwitcher &FOwner;
    TZvDataSet *FDataSet;
};

TZvSectionSwitcher::TZvSectionSwitcher(TSectionFrame &frame, const TZvSettings &settings, QObject *parent)
    : QObject(parent), FFrame(frame), FSettings(settings)
{}

TZvSectionSwitcher::~TZvSectionSwitcher() = default;

bool TZvSectionSwitcher::IsOpen(TZarvoSection S) const
{
    const int i = int(S);
    return i >= 0 && i < SectionCount && FOpen[size_t(i)];
}

void TZvSectionSwitcher::SetViewFactory(TZarvoSection S, TSectionViewFactory factory)
{
    if (int(S) >= 0 && int(S) < SectionCount)
        FViewFactories[size_t(S)] = std::move(factory);
}

void TZvSectionSwitcher::DeleteViews()
{
    for (QPointer<QWidget> &view : FViews)
        delete view.data();
}

QWidget *TZvSectionSwitcher::SectionView(TZarvoSection S) const
{
    const int i = int(S);
    return i >= 0 && i < SectionCount ? FViews[size_t(i)].data() : nullptr;
}

TZvDataSource *TZvSectionSwitcher::SectionMainSource(TZarvoSection S) const
{
    TDocDM *dm = DocDM();
    const char *name = mainSourceName(S);
    if (!dm || !name)
        return nullptr;
    TZvDataSource *source = dm->DataSource(QLatin1String(name));
    return source && source->DataSet() && source->DataSet()->Active() ? source : nullptr;
}

QWidget *TZvSectionSwitcher::CreateSectionView(TZarvoSection S)
{
    QWidget *view = nullptr;
    if (const TSectionViewFactory &factory = FViewFactories[size_t(S)]) {
        try {
            view = factory(FFrame.FrameStack());
        } catch (const zv::Error &e) {
            qCWarning(zvLogShell) << "the view of section" << int(S) << "could not be made:" << e.text();
            zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
        }
    }
    if (!view)
        view = new TSectionPage(S, SectionMainSource(S), FFrame.FrameStack());
    if (view->parentWidget() != FFrame.FrameStack())
        view->setParent(FFrame.FrameStack());
    FFrame.FrameStack()->addWidget(view);
    return view;
}

void TZvSectionSwitcher::ToggleSectionData(TZarvoSection S, bool Show)
{
    TDocDM *dm = DocDM();
    if (S == sectSMS) {
        if (Show)
            dm->SMS.Open();
        else
            dm->SMS.Close();
        return;
    }
    TDBSection *group = dm->SectionGroup(int(S));
    if (S == sectMail) {
        if (Show)
            group->Open();
        else {
            dm->MailFolders.Close();
            group->Close();
        }
        return;
    }
    group->SetActive(!group->Active());
}

void TZvSectionSwitcher::SwitchSection(TZarvoSection S, bool Show)
{
    TDocDM *dm = DocDM();
    if (!dm || !dm->IdentityOpen() || !CanLeaveSection(false))
        return;
    // The safe already in front was unlocked when it came there.
    const bool safeInFront = FCurrent == sectSafe && FOpen[size_t(sectSafe)];
    if (S == sectSafe && Show && !safeInFront && !AskSafePassword())
        return;
    if (FCurrent != S)
        LeaveSection();
    if (Show && FCurrent != S) {
        // Going to the mail keeps the stored position of the section left.
        if (S != sectMail)
            dm->SaveSectionPosition(int(FCurrent));
        dm->BindSectionSources(int(S));
        FCurrent = S;
    }
    const size_t i = size_t(S);
    if (Show != FOpen[i]) {
        FOpen[i] = Show;
        if (Show) {
            zv::ui::BusyCursor busy;
            ToggleSectionData(S, true);
            FViews[i] = CreateSectionView(S);
            EmbedSectionForm(FViews[i]);
        } else {
            ToggleSectionData(S, false);
            if (QWidget *view = FViews[i]) {
                DetachSectionForm(view);
                FFrame.FrameStack()->removeWidget(view);
                view->close();
                view->deleteLater();
            }
        }
    } else if (Show) {
        if (S == sectSMS)
            dm->SMS.Refresh();
        else if (TDBSection *group = dm->SectionGroup(int(S)))
            group->Refresh();
        if (S != sectMail && S != sectSMS)
            dm->RestoreSectionPosition(int(FCurrent));
        if (TSectionView *v = viewInterface(FViews[i]))
            v->RefreshView();
        EmbedSectionForm(FViews[i]);
    }
    if (Show)
        emit sectionShown(int(S));
    if (Show && S == sectSafe)
        OfferSafeHotKeys();
}

void TZvSectionSwitcher::OfferSafeHotKeys()
{
    TZvInfoDialog *ask = FFrame.FrameSafeHotKeysQuestion();
    if (FSettings.SafeHotKeysEnabled() || !ask || !ask->GetShowNextTime())
        return;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        FFrame.ForceForeground();
    ask->SetParentHandle(FFrame.FrameWindow());
    if (ask->Execute())
        FFrame.ShowOptions(2);
}

bool TZvSectionSwitcher::AskSafePassword()
{
    TDocDM *dm = DocDM();
    const QString password = dm->Descriptor().DBPassword();
    if (password.isEmpty())
        return true;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        FFrame.ForceForeground();
    for (;;) {
        TPasswordDialog dialog;
        dialog.SetIdentity(dm->IdentityName());
        dialog.SetOwnerWindow(FFrame.FrameWindow());
        if (!dialog.Execute())
            return false;
        // Asked again without a message until it matches.
        if (dialog.Password() == password)
            break;
    }
    dm->Session.AddPassword(password);
    return true;
}

bool TZvSectionSwitcher::ShowSection(int Section)
{
    if (Section < 0 || Section >= SectionCount)
        return false;
    SwitchSection(TZarvoSection(Section), true);
    QCoreApplication::processEvents();
    return FOpen[Section];
}

void TZvSectionSwitcher::ShowSectionExecute(TZarvoSection S)
{
    // No second click on the bar while a switch runs (the safe's password,
    // the SMS table); enabled again however the switch ends.
    FFrame.FrameSectionBar()->setEnabled(false);
    const auto enable = qScopeGuard([this] { FFrame.FrameSectionBar()->setEnabled(true); });
    try {
        SwitchSection(S, true);
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "section" << int(S) << "could not be shown:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
    // The check mark stays on the section in front when the switch refused.
    MarkCurrentSection();
}

void TZvSectionSwitcher::LeaveSection() { DetachSectionForm(SectionView(FCurrent)); }

void TZvSectionSwitcher::DetachSectionForm(QWidget *View)
{
    if (!View)
        return;
    View->setProperty("embedded", false);
    if (FFrame.FrameStack()->currentWidget() == View) {
        UnmergeSectionMenus();
        FFrame.FrameStack()->setCurrentIndex(0);
    }
}

void TZvSectionSwitcher::EmbedSectionForm(QWidget *View)
{
    if (!View)
        return;
    View->setProperty("embedded", true);
    FFrame.FrameStack()->setCurrentWidget(View);
    View->show();
    // The view's activation: navigation on its data, its section marked.
    TSectionView *v = viewInterface(SectionView(FCurrent));
    BindNavigator(v ? v->MainDataSource() : nullptr);
    MergeSectionMenus(View);
    MarkCurrentSection();
    UpdateSectionToolbar();
    // F1 outside the view (the section bar, the tool bar) opens its page too;
    // a view may be the page holding the section's form.
    int topic = zv::ui::HelpTopic(View);
    for (const QWidget *form : View->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        topic = topic ? topic : zv::ui::HelpTopic(form);
    zv::ui::SetHelpTopic(FFrame.FrameWindow(), topic);
}

bool TZvSectionSwitcher::CanLeaveSection(bool CloseEditors)
{
    bool result = true;
    if (DataOpen()) {
        switch (FCurrent) {
        case sectCalendar:
        case sectTasks:
        case sectAnnivers:
        case sectAddress:
        case sectGroups:
        case sectNotes:
            // A view closed already committed when it was closed; it only
            // waits for its deletion now.
            if (TSectionView *v = FOpen[size_t(FCurrent)] ? viewInterface(SectionView(FCurrent)) : nullptr)
                result = v->CommitPendingEdits();
            break;
        default:
            break;
        }
    }
    if (!result || !CloseEditors)
        return result;
    if (TProgressDlg *progress = TProgressDlg::Instance()) {
        progress->StopAnimation(true);
        QCoreApplication::processEvents();
    }
    return FFrame.FrameOpenForms().CloseAll();
}

void TZvSectionSwitcher::CloseAllSections()
{
    QTimer *clock = FFrame.FrameClock();
    const bool ticking = clock->isActive();
    clock->stop();
    const auto resume = qScopeGuard([clock, ticking] {
        if (ticking)
            clock->start();
    });
    for (int i = 0; i < SectionCount; ++i)
        SwitchSection(TZarvoSection(i), false);
    // Views go away through the event loop; wait until every one has.
    for (int round = 0; round < 1000; ++round) {
        if (std::none_of(FViews.begin(), FViews.end(),
                         [](const QPointer<QWidget> &v) { return !v.isNull(); }))
            break;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    BindNavigator(nullptr);
}

void TZvSectionSwitcher::MarkCurrentSection()
{
    const size_t i = size_t(FCurrent);
    if (i < size_t(SectionCount))
        FFrame.FrameSectionAction(int(i))->setChecked(true);
    FFrame.FrameSectionBar()->SetCurrent(sectionButtonName(FCurrent));
}

void TZvSectionSwitcher::BindNavigator(TZvDataSource *DataSource)
{
    FNavigatorSource = DataSource;
    TZvDataSet *ds = DataSource ? DataSource->DataSet() : nullptr;
    FNavigatorLink.reset();
    if (ds)
        FNavigatorLink = std::make_unique<NavigatorLink>(*this, *ds);
    for (QAction *a : FFrame.FrameNavigation())
        a->setVisible(DataSource != nullptr);
    UpdateRecordCount();
}

void TZvSectionSwitcher::Navigate(QAction *action)
{
    TZvDataSet *ds = FNavigatorSource ? FNavigatorSource->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return;
    try {
        const auto [first, prior, next, last] = FFrame.FrameNavigation();
        if (action == first)
            ds->First();
        else if (action == prior)
            ds->Prior();
        else if (action == next)
            ds->Next();
        else if (action == last)
            ds->Last();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "moving in the current view failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
    UpdateRecordCount();
}

void TZvSectionSwitcher::ScheduleRecordCount()
{
    if (FRecordCountPending)
        return;
    FRecordCountPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FRecordCountPending = false;
            UpdateRecordCount();
        },
        Qt::QueuedConnection);
}

void TZvSectionSwitcher::UpdateRecordCount()
{
    TZvDataSet *ds = FNavigatorSource ? FNavigatorSource->DataSet() : nullptr;
    if (ds && (!FNavigatorLink || !FNavigatorLink->Follows(ds)))
        ds = nullptr; // the source was pointed elsewhere or its dataset is gone
    const bool active = ds && ds->Active();
    FFrame.SetStatusText(2, active ? QString::number(ds->RecordCount()) : QString());
    // The buttons follow the current row: back while it is not the first,
    // on while it is not the last.
    const int row = active ? ds->RecNo() : 0;
    const int count = active ? ds->RecordCount() : 0;
    const auto [first, prior, next, last] = FFrame.FrameNavigation();
    first->setEnabled(row > 1);
    prior->setEnabled(row > 1);
    next->setEnabled(row > 0 && row < count);
    last->setEnabled(row > 0 && row < count);
}

void TZvSectionSwitcher::BuildSectionBar()
{
    FFrame.FrameSectionBar()->Clear();
    const TZvImageList &images = FFrame.FrameImages(TZvSkinMgr::Sections);
    for (int i = 0; i < FFrame.FrameSections().GetCount(); ++i) {
        const TSection *s = FFrame.FrameSections().GetSection(i);
        if (!s->Visible)
            continue;
        const TZarvoSection type = s->SectionType;
        FFrame.FrameSectionBar()->AddButton(sectionButtonName(type), s->Caption, images.Icon(s->ImageIndex),
                                            [this, type] { ShowSectionExecute(type); });
    }
    FFrame.FrameSectionBar()->SetCurrent(DataOpen() ? sectionButtonName(FCurrent) : QString());
}

void TZvSectionSwitcher::EmptySectionChoice()
{
    FFrame.FrameSectionBar()->Clear();
    FFrame.FrameSectionMenu()->clear();
}

void TZvSectionSwitcher::BuildSectionMenu()
{
    FFrame.FrameSectionMenu()->clear();
    const TZvImageList &menu = FFrame.FrameImages(TZvSkinMgr::Menu);
    for (int i = 0; i < SectionCount; ++i) {
        const auto section = TZarvoSection(i);
        // Items of their own, so they stay clickable while the actions are
        // disabled; the switch refuses then.
        QAction *item =
            FFrame.FrameSectionMenu()->addAction(menu.Icon(121 + i), DefaultSectionCaption(section));
        item->setObjectName(QStringLiteral("SectionItem%1").arg(i));
        connect(item, &QAction::triggered, this, [this, section] { ShowSectionExecute(section); });
    }
}

void TZvSectionSwitcher::UpdateSectionToolbar()
{
    const bool open = DataOpen();
    const TZarvoSection s = FCurrent;
    TSectionView *view = open ? dynamic_cast<TSectionView *>(SectionView(s)) : nullptr;
    const auto show = [this](QToolButton *b, bool visible) { FFrame.FrameToolSlot(b)->setVisible(visible); };
    // A button keeps every action it was given and drops the others down as
    // a menu: only the one it carries now stays.
    // A section's own button appears only with its view's action.
    const auto bind = [&](QToolButton *b, TZarvoSection section, const char *name) {
        QAction *action = s == section && view ? view->ToolbarAction(QLatin1String(name)) : nullptr;
        setButtonAction(b, action);
        show(b, action != nullptr);
    };
    const TSectionToolButtons buttons = FFrame.FrameToolButtons();
    bind(buttons.SpamSwitch, sectMail, "SpamSwitch");
    bind(buttons.DayView, sectCalendar, "DayView");
    bind(buttons.WorkWeek, sectCalendar, "WorkWeekView");
    bind(buttons.WeekView, sectCalendar, "WeekView");
    bind(buttons.MonthView, sectCalendar, "MonthView");
    bind(buttons.SMSQueue, sectSMS, "SendQueue");
    static const std::array<const char *, 6> sectionActions = {"Action1", "Action2", "Action3",
                                                               "Action4", "Action5", "Del"};
    for (size_t i = 0; i < sectionActions.size(); ++i) {
        QToolButton *b = buttons.Section[i];
        const QString name = QLatin1String(sectionActions[i]);
        QAction *action = view ? view->ToolbarAction(name) : nullptr;
        QMenu *menu = view && action ? view->ToolbarMenu(QStringLiteral("pm") + name) : nullptr;
        setButtonAction(b, action);
        b->setMenu(menu);
        b->setPopupMode(menu ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
        show(b, action != nullptr);
    }

    // A view that mails, texts or dials its own rows puts those actions on
    // the default buttons (Addresses with drop-down menus of the person's
    // numbers); elsewhere they are this window's own plain buttons.
    const auto defaults = [&](QToolButton *b, QAction *own, const char *name, const char *menu) {
        QAction *action = view ? view->ToolbarAction(QLatin1String(name)) : nullptr;
        // The view's action shows the picture of the window's own one.
        if (action && action->icon().isNull())
            action->setIcon(own->icon());
        setButtonAction(b, action ? action : own);
        QMenu *list = action ? view->ToolbarMenu(QLatin1String(menu)) : nullptr;
        b->setMenu(list);
        b->setPopupMode(list ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    };
    defaults(buttons.DialDefault, buttons.Dial, "DialDefault", "pmDial");
    defaults(buttons.SMSDefault, buttons.SMS, "SMSDefault", "pmSMS");
    defaults(buttons.MailDefault, buttons.Mail, "MailDefault", "pmMail");
    show(buttons.MailDefault, !open || s != sectMail);
    show(buttons.SMSDefault, !open || s != sectSMS);

    for (QToolButton *b : FFrame.FrameToolBar()->findChildren<QToolButton *>()) {
        b->setToolButtonStyle(FFrame.FrameToolBar()->toolButtonStyle());
        if (QAction *a = b->defaultAction()) {
            // A view's actions come after the skin was applied; those the
            // skin's lists have no picture for take the tool bars' own.
            if (a->icon().isNull())
                FFrame.ApplyActionImage(a);
            zv::ui::GiveToolBarPicture(*a);
            b->setText(toolCaption(a->text()));
        }
    }
}

void TZvSectionSwitcher::MergeSectionMenus(QWidget *View)
{
    UnmergeSectionMenus();
    TSectionView *view = dynamic_cast<TSectionView *>(View);
    if (!view)
        return;
    QMenuBar *bar = FFrame.FrameWindow()->menuBar();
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
                const bool keep =
                    !own[i]->shortcut().isEmpty() && !FFrame.FrameWindow()->actions().contains(own[i]);
                FReplacedMenuItems.append({same, own[i], own.value(i + 1), keep});
                same->removeAction(own[i]);
                if (keep)
                    FFrame.FrameWindow()->addAction(own[i]);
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
        QAction *before = menu->title() == QLatin1String("&Edycja") && mainView
                              ? mainView->menuAction()
                              : FFrame.FrameSectionMenu()->menuAction();
        bar->insertMenu(before, menu);
        FMergedMenuItems << menu->menuAction();
    }
}

void TZvSectionSwitcher::UnmergeSectionMenus()
{
    QMenuBar *bar = FFrame.FrameWindow()->menuBar();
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
                FFrame.FrameWindow()->removeAction(it->item);
            it->menu->insertAction(it->before, it->item);
        }
    FReplacedMenuItems.clear();
}
