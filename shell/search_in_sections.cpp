/*
 * Carries the find action from the dialog to the display of the hits. FindInSections takes the
 * choices from the shared dialog service, empties the data module's Results, lets TSectionSearch
 * fill them, and then chooses the display by section and hit count. The search runs on the calling
 * thread, so its callbacks process events between rows; this keeps the progress window drawn and
 * its cancel button working while the main window is disabled.
 */
#include "shell/search_in_sections.h"

#include "datastore/doc_dm.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/progress_dialogs.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"
#include "shell/find_defs.h"
#include "shell/find_dialog.h"
#include "shell/logging.h"
#include "shell/search_results_form.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

#include <functional>
#include <utility>

namespace {

// The main window as the results window's host; lives as long as the window.
class TMainResultsHost : public QObject, public TFindResultsHost
{
public:
    TMainResultsHost(TZvSectionHost &host, std::function<bool()> canLeaveSection)
        : QObject(host.MainWindow()), FHost(host), FCanLeaveSection(std::move(canLeaveSection))
    {
        setObjectName(QStringLiteral("FindResultsHost"));
    }
    bool CanLeaveSection() override { return FCanLeaveSection(); }
    void GotoRecord(TZarvoSection Section, int Id) override
    {
        if (Section < sectCalendar || Section > sectSMS)
            return;
        // A row deleted since the search is simply not shown.
        if (!FHost.GotoRecord(Section, Id))
            qCInfo(zvLogShell) << "the result" << Id << "of section" << int(Section)
                               << "is not shown any more";
    }

private:
    TZvSectionHost &FHost;
    std::function<bool()> FCanLeaveSection;
};

// One host serves each main window and is found again by its object name. On later calls the new
// canLeaveSection is dropped, so whatever the first one captured must stay valid as long as the
// window.
TFindResultsHost &resultsHost(TZvSectionHost &host, std::function<bool()> canLeaveSection)
{
    if (auto *existing = host.MainWindow()->findChild<TMainResultsHost *>(QStringLiteral("FindResultsHost"),
                                                                          Qt::FindDirectChildrenOnly))
        return *existing;
    return *new TMainResultsHost(host, std::move(canLeaveSection));
}

// Gives pending events at most about 50 ms, so a busy queue cannot hold up the search for long.
void processMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

// What the mail results mark in their preview: the texts of "Wszystkie pola"
// and of the definition's text criteria.
QStringList searchedTexts(const TFindChoices &choices, const TFindDef *def)
{
    QStringList texts;
    for (const TFindCriterion &row : choices.Criteria) {
        // Criterion 0 makes item -1, so it is tested first and needs no definition; without one,
        // only the any-field rows give texts.
        const int item = row.Criterion - 1;
        const bool text = row.Criterion == 0 || (def && item >= 0 && item < def->FindDefs().Count() &&
                                                 def->FindDefs().GetItem(item).ConditionType == fctText);
        if (text && !row.SearchText.isEmpty())
            texts << row.SearchText;
    }
    return texts;
}

} // namespace

TFindDialogService &FindDialogService()
{
    static TFindDialogService service;
    return service;
}

void FindInSections(TZvSectionHost &Host, TDocDM *dm, std::function<bool()> CanLeaveSection, int Criterion,
                    const QString &Text)
{
    if (!dm || !Host.DataOpen())
        return;
    TFindDialogService &dialog = FindDialogService();
    TFindChoices &choices = dialog.Choices;
    choices.Section = Host.CurrentSection() == sectSummary ? sectMail : Host.CurrentSection();
    // Only the first row is preset, with condition 0 (contains, for a text); further rows kept
    // from the previous search stay. With -1 the kept choices are left as they are.
    if (Criterion != -1) {
        if (choices.Criteria.empty())
            choices.Criteria.emplace_back();
        choices.Criteria.front().Criterion = Criterion;
        choices.Criteria.front().Condition = 0;
        choices.Criteria.front().SearchText = Text;
    }
    QWidget *window = Host.MainWindow();
    QWidget *owner = zv::ui::VisibleOwner(window);
    if (!(dialog.Execute ? dialog.Execute(choices, owner) : TFindDlg::Execute(choices, owner, dm)))
        return;

    if (TFindResultsForm *old = TFindResultsForm::Instance()) {
        delete old;
        processMessages();
    }
    window->repaint();
    auto *results = new TFindResultsForm(*dm, resultsHost(Host, std::move(CanLeaveSection)), window);
    // SearchSection empties Results too, but it does not run when the section has no definition;
    // the count below would then be that of the previous search.
    dm->Results.Open();
    dm->Results.EmptyTable();

    const TZarvoSection section = choices.Section;
    if (section != Host.CurrentSection())
        Host.ShowSection(section);
    if (section == sectMail) {
        Host.RequestService(zv::service::SelectFolder, {QString::number(choices.FolderId)});
    } else if (section != sectAddress) {
        results->SetSection(section);
        results->UnbindGrid();
    }

    const TFindDef *def = dialog.Definition ? dialog.Definition(section) : SectionFindDef(section);
    if (def) {
        TSearchProgressDlg *progress = TSearchProgressDlg::Instance();
        QProgressBar *bar =
            progress ? progress->findChild<QProgressBar *>(QStringLiteral("ProgressBar")) : nullptr;
        if (progress) {
            // The flag is cleared before the search polls it, as a cancel left from an earlier
            // search would stop this one early.
            progress->SetCancelled(false);
            if (bar) {
                bar->setMaximum(0);
                bar->setValue(0);
            }
            if (auto *cancel = progress->findChild<QPushButton *>(QStringLiteral("CancelBtn")))
                cancel->show();
            progress->show();
        }
        // Events are processed during the search, so without this the user could change sections
        // or start another search in the middle of it.
        window->setEnabled(false);
        const auto restore = qScopeGuard([window, progress] {
            if (progress)
                progress->hide();
            window->setEnabled(true);
        });
        TSectionSearch search(*dm, *def, choices);
        // Events come first, so a click on the cancel button counts in this same poll. Without a
        // progress window the search cannot be cancelled.
        search.Cancelled = [progress] {
            processMessages();
            return progress && progress->Cancelled();
        };
        search.OnRowsCounted = [bar](int rows) {
            // Adds up over the queries of one search: 40 rows and then 25 make the maximum 40,
            // then 65.
            if (bar)
                bar->setMaximum(bar->maximum() + rows);
        };
        search.OnStep = [progress] {
            processMessages();
            if (progress)
                progress->Step();
        };
        search.SearchSection();
    }

    // Both views are reset whichever section was searched, and this comes before the new results
    // are requested, which it could otherwise undo.
    Host.SetStatusText(0, QString());
    if (Host.SectionView(sectMail))
        Host.RequestService(zv::service::ShowAllMessages);
    if (Host.SectionView(sectAddress))
        Host.RequestService(zv::service::ClearRecordFilter);

    const int hits = dm->Results.RecordCount();
    const QString none = QStringLiteral("Nie znaleziono żadnych elementów.");
    // Mail and address hits are shown in their own views, so the results window made above is
    // dropped here without having been shown.
    if (section == sectMail || section == sectAddress) {
        delete results;
        if (hits == 0)
            zv::ui::messageBox(none, zv::ui::Icon::Warning);
        else if (section == sectMail)
            Host.RequestService(zv::service::ShowMailResults, searchedTexts(choices, def));
        else
            Host.RequestService(zv::service::ShowAddressResults);
        return;
    }
    if (hits == 0) {
        delete results;
        zv::ui::messageBox(none, zv::ui::Icon::Warning);
        return;
    }
    dm->Results.SetIndexFieldNames(QStringLiteral("Description"));
    dm->Results.First();
    results->ShowResults(hits);
    results->show();
}
