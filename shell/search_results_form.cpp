/*
 * Lists the hits of a section search and acts on them. The caller names the section with
 * SetSection, detaches the grid while the search fills Results, then binds it again with
 * ShowResults. A double click, Enter or the action passes the current row's Result_id to the host;
 * selecting all copies the ids of the hits into the data module's key list for that section.
 */
#include "shell/search_results_form.h"

#include "datastore/doc_dm.h"
#include "platform/core/error.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "shell/logging.h"
#include "ui_search_results_form.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QScopeGuard>

#include <optional>

namespace {

// Made on first use. QPointer turns null by itself when the form is destroyed, so Instance() gives
// no dangling pointer.
QPointer<TFindResultsForm> &instance()
{
    static QPointer<TFindResultsForm> form;
    return form;
}

} // namespace

TFindResultsForm::TFindResultsForm(TDocDM &Doc, TFindResultsHost &Host, QWidget *parent)
    : QMainWindow(parent, Qt::Tool | Qt::WindowStaysOnTopHint), ui(std::make_unique<Ui::TFindResultsForm>()),
      FDoc(Doc), FHost(Host), FSource(&Doc.Results)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // Deleted directly rather than closed: with WA_DeleteOnClose a closed window is freed only
    // later, through the event loop, and two would exist for a while.
    if (TFindResultsForm *old = instance().data(); old && old != this)
        delete old;
    instance() = this;
    ui->ResultsGrid->SetReadOnly(true);
    ui->ResultsGrid->addActions({ui->GotoResult, ui->SelectAll});
    ui->ResultsGrid->installEventFilter(this);
    ui->ResultsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(ui->GotoResult, &QAction::triggered, this, [this] { GotoResultExecute(); });
    connect(ui->SelectAll, &QAction::triggered, this, [this] { SelectAllExecute(); });
    connect(ui->ResultsGrid, &QAbstractItemView::doubleClicked, this, [this] { GotoResultExecute(); });
}

TFindResultsForm::~TFindResultsForm()
{
    // The grid is a child widget, destroyed by the base class after the member FSource has gone,
    // so it lets go of the source here.
    ui->ResultsGrid->SetDataSource(nullptr);
    if (instance() == this)
        instance() = nullptr;
}

TFindResultsForm *TFindResultsForm::Instance() { return instance().data(); }

TZarvoDBGrid *TFindResultsForm::ResultsGrid() const { return ui->ResultsGrid; }
QAction *TFindResultsForm::GotoResult() const { return ui->GotoResult; }
QAction *TFindResultsForm::SelectAll() const { return ui->SelectAll; }

void TFindResultsForm::SetSection(int Section)
{
    FSection = Section;
    ui->SelectAll->setEnabled(Section != sectCalendar && Section != sectTasks && Section != sectNotes);
}

void TFindResultsForm::UnbindGrid() { ui->ResultsGrid->SetDataSource(nullptr); }

void TFindResultsForm::ShowResults(int Count)
{
    ui->ResultsGrid->SetDataSource(&FSource);
    ui->ResultsGrid->SetColumns({QStringLiteral("Description")});
    ui->ResultsGrid->setColumnWidth(0, 211);
    ui->StatusBar->showMessage(QStringLiteral("Liczba znalezionych rekordów: ") + QString::number(Count));
}

bool TFindResultsForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->ResultsGrid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Return is the main key, Enter the keypad's. Returning true keeps the key from the grid.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            GotoResultExecute();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFindResultsForm::GotoResultExecute()
{
    TZvDataSet &results = FDoc.Results;
    if (!results.Active() || results.IsEmpty())
        return;
    // Read before the host is asked, so the id is that of the chosen row whatever the host does
    // meanwhile.
    const int id = results.FieldByName(QStringLiteral("Result_id")).AsInteger();
    if (!FHost.CanLeaveSection())
        return;
    // FSection is -1 until SetSection is called; such a value goes nowhere.
    if (FSection >= sectCalendar && FSection <= sectSMS)
        FHost.GotoRecord(TZarvoSection(FSection), id);
}

void TFindResultsForm::SelectAllExecute()
{
    struct Entry
    {
        TDocDM::TSelection keys;
        TZvDataSet *table;
    };
    std::optional<Entry> entry;
    // Pairs the key list with its table. A section without a pair, such as the calendar, leaves
    // both selection and grid untouched.
    switch (FSection) {
    case sectMail:
        entry = Entry{TDocDM::selMailMessages, &FDoc.MailMessages};
        break;
    case sectTasks:
        entry = Entry{TDocDM::selTasks, &FDoc.Tasks};
        break;
    case sectAnnivers:
        entry = Entry{TDocDM::selAnnivers, &FDoc.Annivers};
        break;
    case sectAddress:
        entry = Entry{TDocDM::selAddress, &FDoc.AddressBook};
        break;
    case sectGroups:
        entry = Entry{TDocDM::selGroups, &FDoc.Groups};
        break;
    case sectNotes:
        entry = Entry{TDocDM::selNotes, &FDoc.Notes};
        break;
    case sectSafe:
        entry = Entry{TDocDM::selSafe, &FDoc.Safe};
        break;
    case sectSMS:
        entry = Entry{TDocDM::selSMS, &FDoc.SMS};
        break;
    default:
        return;
    }
    TKeyList &keys = FDoc.SelectionKeys(entry->keys);
    TZvDataSet &results = FDoc.Results;
    {
        UnbindGrid();
        // Runs at the end of the block, after results.First(), so the grid is bound again with the
        // first hit current; it runs as well when the loop throws.
        const auto rebind = qScopeGuard([this, &results] { ShowResults(results.RecordCount()); });
        keys.Clear();
        for (results.First(); !results.Eof(); results.Next()) {
            const qint32 id = results.FieldByName(QStringLiteral("Result_id")).AsInteger();
            // Hits with ids 5, 9, 5 leave the keys 5 and 9.
            if (!keys.ContainsKey(id))
                keys.AddKey(id);
        }
        results.First();
    }
    try {
        // The keys are stored by now, so a failed refresh is only logged and the selection stays.
        if (entry->table->Active())
            entry->table->Refresh();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the section's list could not be refreshed after selecting the hits:"
                              << e.text();
    }
}
