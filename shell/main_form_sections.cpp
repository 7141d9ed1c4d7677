// The ten sections of the main window: the switch, embedding and detaching
// views, the question whether the section may be left, the section bar and
// the navigation actions.
#include "datastore/doc_dm.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/form_list.h"
#include "platform/ui/widgets/password_dialog.h"
#include "platform/ui/widgets/progress_dialogs.h"
#include "services/sections/section_view.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/main_timers.h"
#include "shell/section_bar.h"
#include "shell/section_list.h"
#include "shell/section_page.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QToolButton>

namespace {

// The views are held as plain widgets, so the section interface is found by a cast at run time.
// Null comes back for a null view and for one without the interface.
TSectionView *viewInterface(QWidget *view) { return dynamic_cast<TSectionView *>(view); }

// The bar's buttons are created and later marked by this name, so both sides must build it here.
// Section value 3 gives "SectionBtn3".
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
        // The summary has no single dataset to move in, so it falls through to null.
        break;
    }
    return nullptr;
}

} // namespace

QWidget *TZvMainForm::SectionView(TZarvoSection S) const
{
    const int i = int(S);
    // FViews holds guarded pointers: the result is null for a number out of range, for a section
    // without a view and for a view already deleted.
    return i >= 0 && i < SectionCount ? FViews[size_t(i)].data() : nullptr;
}

TZvDataSource *TZvMainForm::SectionMainSource(TZarvoSection S) const
{
    TDocDM *dm = Doc();
    const char *name = mainSourceName(S);
    if (!dm || !name)
        return nullptr;
    // A source is returned only if its dataset is open, so the caller never gets one it cannot
    // read from.
    TZvDataSource *source = dm->DataSource(QLatin1String(name));
    return source && source->DataSet() && source->DataSet()->Active() ? source : nullptr;
}

// Makes the view with the section's registered factory. A missing factory, a null result or an
// error all lead to the plain page, so the caller gets a view in each case. The section's data
// must be open by now, or the plain page gets no source.
QWidget *TZvMainForm::CreateSectionView(TZarvoSection S)
{
    QWidget *view = nullptr;
    if (const TSectionViewFactory &factory = FViewFactories[size_t(S)]) {
        try {
            view = factory(SectionFrame);
        } catch (const zv::Error &e) {
            qCWarning(zvLogShell) << "the view of section" << int(S) << "could not be made:" << e.text();
            zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
        }
    }
    if (!view)
        view = new TSectionPage(S, SectionMainSource(S), SectionFrame);
    // A factory may have ignored the parent it was given; the view is then moved under the frame.
    if (view->parentWidget() != SectionFrame)
        view->setParent(SectionFrame);
    SectionFrame->addWidget(view);
    return view;
}

void TZvMainForm::ToggleSectionData(TZarvoSection S, bool Show)
{
    TDocDM *dm = Doc();
    // The SMS table is opened and closed directly and not through a section group.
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
    // This flips the state and ignores Show, so it is right only when called on a real change;
    // SwitchSection makes sure of that by comparing with FSectionOpen first.
    group->SetActive(!group->Active());
}

// Opens, refreshes or closes one section. It returns without a word if no identity is open, if
// pending edits cannot be committed or if the safe's password is not given, so callers must check
// the state themselves.
void TZvMainForm::SwitchSection(TZarvoSection S, bool Show)
{
    TDocDM *dm = Doc();
    if (!dm || !dm->IdentityOpen() || !CanLeaveSection(false))
        return;
    // Asked before anything is changed, so a cancelled password leaves the present section in
    // front.
    if (S == sectSafe && Show && !AskSafePassword())
        return;
    // Runs while FCurrentSection still names the old section, whose view is the one to take from
    // the front.
    if (FCurrentSection != S)
        LeaveSection();
    if (Show && FCurrentSection != S) {
        // Going to the mail keeps the stored position of the section left.
        if (S != sectMail)
            dm->SaveSectionPosition(int(FCurrentSection));
        // The position above is saved under the old section's number, so FCurrentSection may
        // change only after that.
        dm->BindSectionSources(int(S));
        FCurrentSection = S;
    }
    const size_t i = size_t(S);
    if (Show != FSectionOpen[i]) {
        FSectionOpen[i] = Show;
        if (Show) {
            zv::ui::BusyCursor busy;
            // Data first, then the view: the factory and the plain page both find the tables open.
            ToggleSectionData(S, true);
            FViews[i] = CreateSectionView(S);
            EmbedSectionForm(FViews[i]);
        } else {
            ToggleSectionData(S, false);
            if (QWidget *view = FViews[i]) {
                // Detaching unmerges the menus and brings page 0 to the front before the widget
                // leaves the frame. deleteLater lets events still on their way finish before the
                // view is destroyed.
                DetachSectionForm(view);
                SectionFrame->removeWidget(view);
                view->close();
                view->deleteLater();
            }
        }
    } else if (Show) {
        // The section was open already, so its data is only read again. The stored position is
        // restored after that refresh and before the view redraws.
        if (S == sectSMS)
            dm->SMS.Refresh();
        else if (TDBSection *group = dm->SectionGroup(int(S)))
            group->Refresh();
        if (S != sectMail && S != sectSMS)
            dm->RestoreSectionPosition(int(FCurrentSection));
        if (TSectionView *v = viewInterface(FViews[i]))
            v->RefreshView();
        EmbedSectionForm(FViews[i]);
    }
    // Sent only when the switch went through; a refusal above has returned before this.
    if (Show)
        emit sectionShown(int(S));
}

bool TZvMainForm::AskSafePassword()
{
    TDocDM *dm = Doc();
    const QString password = dm->Descriptor().DBPassword();
    // Without a password set there is nothing to ask, and the safe opens at once.
    if (password.isEmpty())
        return true;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        ForceForeground();
    for (;;) {
        TPasswordDialog dialog;
        dialog.SetIdentity(dm->IdentityName());
        dialog.SetOwnerWindow(this);
        // Cancelling is the only way out of the loop besides the matching password.
        if (!dialog.Execute())
            return false;
        // Asked again without a message until it matches.
        if (dialog.Password() == password)
            break;
    }
    // The session is given the password before SwitchSection opens the safe's data.
    dm->Session.AddPassword(password);
    return true;
}

bool TZvMainForm::ShowSection(int Section)
{
    // The range is checked before the cast, so -1 or SectionCount itself gives false and never
    // reaches the arrays.
    if (Section < 0 || Section >= SectionCount)
        return false;
    SwitchSection(TZarvoSection(Section), true);
    QCoreApplication::processEvents();
    return FSectionOpen[Section];
}

void TZvMainForm::ShowSectionExecute(TZarvoSection S)
{
    // No second click on the bar while a switch runs (the safe's password,
    // the SMS table); enabled again however the switch ends.
    OutlookBar->setEnabled(false);
    const auto enable = qScopeGuard([this] { OutlookBar->setEnabled(true); });
    try {
        SwitchSection(S, true);
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "section" << int(S) << "could not be shown:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
    // The check mark stays on the section in front when the switch refused.
    MarkCurrentSection();
}

void TZvMainForm::LeaveSection() { DetachSectionForm(SectionView(FCurrentSection)); }

void TZvMainForm::DetachSectionForm(QWidget *View)
{
    if (!View)
        return;
    View->setProperty("embedded", false);
    // Only the view in front is replaced, by page 0. A view already in the background just loses
    // its "embedded" mark, and the merged menus of another view stay untouched.
    if (SectionFrame->currentWidget() == View) {
        UnmergeSectionMenus();
        SectionFrame->setCurrentIndex(0);
    }
}

void TZvMainForm::EmbedSectionForm(QWidget *View)
{
    if (!View)
        return;
    // The view must already be in the frame, which CreateSectionView sees to; setCurrentWidget
    // needs that.
    View->setProperty("embedded", true);
    SectionFrame->setCurrentWidget(View);
    View->show();
    // The view's activation: navigation on its data, its section marked.
    TSectionView *v = viewInterface(SectionView(FCurrentSection));
    // A view without the section interface binds no source, which hides the navigation actions.
    BindNavigator(v ? v->MainDataSource() : nullptr);
    MergeSectionMenus(View);
    MarkCurrentSection();
    UpdateSectionToolbar();
}

bool TZvMainForm::CanLeaveSection(bool CloseEditors)
{
    bool result = true;
    if (DataOpen()) {
        // Only these six sections are asked to commit their pending edits; the others can be left
        // at once.
        switch (FCurrentSection) {
        case sectCalendar:
        case sectTasks:
        case sectAnnivers:
        case sectAddress:
        case sectGroups:
        case sectNotes:
            if (TSectionView *v = viewInterface(SectionView(FCurrentSection)))
                result = v->CommitPendingEdits();
            break;
        default:
            break;
        }
    }
    // A plain switch of section ends here. Open editor windows are closed only on request, and
    // only after the section itself has agreed.
    if (!result || !CloseEditors)
        return result;
    if (TProgressDlg *progress = TProgressDlg::Instance()) {
        progress->StopAnimation(true);
        QCoreApplication::processEvents();
    }
    return FOpenForms->CloseAll();
}

void TZvMainForm::CloseAllSections()
{
    // The timer must not tick into sections that are half closed. It is started again on leaving,
    // but only if it was running before.
    const bool ticking = FTimers->Timer.isActive();
    FTimers->Timer.stop();
    const auto resume = qScopeGuard([this, ticking] {
        if (ticking)
            FTimers->Timer.start();
    });
    for (int i = 0; i < SectionCount; ++i)
        SwitchSection(TZarvoSection(i), false);
    // Views go away through the event loop; wait until every one has.
    for (int round = 0; round < 1000; ++round) {
        if (std::none_of(FViews.begin(), FViews.end(),
                         [](const QPointer<QWidget> &v) { return !v.isNull(); }))
            break;
        // Deletions requested by deleteLater are sent explicitly, since processEvents alone may
        // leave them waiting here. The limit of 1000 rounds keeps a view that never goes away from
        // blocking the program.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // The navigator's source belonged to a section now closed, so it is let go.
    BindNavigator(nullptr);
}

void TZvMainForm::MarkCurrentSection()
{
    const size_t i = size_t(FCurrentSection);
    // The check mark is set only if there is an action for this section; the bar is marked in
    // either case.
    if (i < ShowSectionActions.size())
        ShowSectionActions[i]->setChecked(true);
    OutlookBar->SetCurrent(sectionButtonName(FCurrentSection));
}

void TZvMainForm::BindNavigator(TZvDataSource *DataSource)
{
    // The source must be stored before the count is updated, because UpdateRecordCount reads it
    // from here. With null the four actions disappear and the panel is cleared.
    FNavigatorSource = DataSource;
    for (QAction *a : {DataSetFirst, DataSetPrior, DataSetNext, DataSetLast})
        a->setVisible(DataSource != nullptr);
    UpdateRecordCount();
}

// One handler serves all four actions and tells them apart by pointer; an unknown action moves
// nothing. The count is updated even after a failed move, so the buttons match where the cursor
// really is.
void TZvMainForm::Navigate(QAction *action)
{
    TZvDataSet *ds = FNavigatorSource ? FNavigatorSource->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return;
    try {
        if (action == DataSetFirst)
            ds->First();
        else if (action == DataSetPrior)
            ds->Prior();
        else if (action == DataSetNext)
            ds->Next();
        else if (action == DataSetLast)
            ds->Last();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "moving in the current view failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
    UpdateRecordCount();
}

void TZvMainForm::UpdateRecordCount()
{
    TZvDataSet *ds = FNavigatorSource ? FNavigatorSource->DataSet() : nullptr;
    if (!ds || !ds->Active()) {
        SetStatusText(2, QString());
        return;
    }
    // With 5 records and Bof() true, the panel shows 5 and the first and prior actions are
    // disabled, while next and last depend on Eof().
    SetStatusText(2, QString::number(ds->RecordCount()));
    DataSetFirst->setEnabled(!ds->Bof());
    DataSetPrior->setEnabled(!ds->Bof());
    DataSetNext->setEnabled(!ds->Eof());
    DataSetLast->setEnabled(!ds->Eof());
}

void TZvMainForm::CreateSections() { CreateDefaultSections(*FSectionList, this); }

void TZvMainForm::BuildSectionBar()
{
    OutlookBar->Clear();
    const TZvImageList &images = ImageLists[TZvSkinMgr::Sections];
    for (int i = 0; i < FSectionList->GetCount(); ++i) {
        const TSection *s = FSectionList->GetSection(i);
        if (!s->Visible)
            continue;
        const TZarvoSection type = s->SectionType;
        // The section type is captured by value because the click comes long after this loop has
        // ended.
        OutlookBar->AddButton(sectionButtonName(type), s->Caption, images.Icon(s->ImageIndex),
                              [this, type] { ShowSectionExecute(type); });
    }
    // Without open data the empty name is passed, as no section is current then.
    OutlookBar->SetCurrent(DataOpen() ? sectionButtonName(FCurrentSection) : QString());
}

void TZvMainForm::EmptySectionChoice()
{
    OutlookBar->Clear();
    miSection->clear();
}
