/*
 * Shows the SMS table as one section of the main window: a row of filter buttons, a grid of
 * messages and a memo with the current message's text. Grid and memo are bound to the same data
 * source, so moving the dataset's cursor moves both. Two things are tracked apart from each other:
 * the current row, which editing works on, and the ids ticked in FKeys, which deletion works on.
 * Commands change the filter, the keys or the rows and then call RefreshView, while handlers on
 * the dataset keep the status bar and actions in step with scrolling and refreshing. Sending,
 * status checks and the balance query are handed to the host, and writing a message to the
 * composer form.
 */
#include "sms/ui/sms_form.h"

#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/key_list.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/db_controls.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/sections/section_host.h"
#include "sms/gsm_service.h"
#include "sms/logging.h"
#include "sms/sms_message.h"
#include "sms/sms_runner.h"
#include "sms/sms_store.h"
#include "sms/ui/sms_edit_form.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
const QString kSmsId = QStringLiteral("sms_id");
const QString kStoragePath = QStringLiteral("SMSForm\\");
// Positions in TSMSForm::Filters, so they must be changed along with the order of that table: 5 is
// the row with state 'Q', 9 the row with a null state.
constexpr int kQueueFilter = 5;
constexpr int kAllFilter = 9;
} // namespace

// The position in this table is the filter's identity: ApplyFilter takes it, and DisplayActions
// holds the matching button at the same index. A null state means no filtering at all, and a
// status of 0 means that the state alone decides. The size 10 is repeated in the loop of
// createActions and in the range check of ApplyFilter.
const TSMSForm::Filter TSMSForm::Filters[10] = {
    {"DisplaySent", "Wysłany", "S", zv::sms::StatusSent},
    {"DisplayQueued", "Oczekuje", "S", zv::sms::StatusQueued},
    {"DisplayDelivered", "Doręczony", "S", zv::sms::StatusDelivered},
    {"DisplayRejected", "Odrzucony", "S", zv::sms::StatusRejected},
    {"DisplayScheduled", "Zaplanowany", "S", zv::sms::StatusScheduled},
    {"DisplayNew", "Kolejka", "Q", 0},
    {"DisplayCanceled", "Anulowany", "S", zv::sms::StatusCancelled},
    {"DisplayUndelivered", "Niedoręczony", "S", zv::sms::StatusUndelivered},
    {"DisplayExpired", "Wygasły", "S", zv::sms::StatusExpired},
    {"DisplayAll", "Wszystkie", nullptr, 0},
};

// Builds the dataset's filter expression from one table row. The "DisplayNew" row gives state='Q',
// the rows with a status add " AND status=" and its number, and "DisplayAll" gives an empty
// string, which ApplyFilter takes as the order to switch filtering off.
QString TSMSForm::FilterText(const Filter &filter)
{
    if (!filter.state)
        return QString();
    QString text = QStringLiteral("state='%1'").arg(QLatin1String(filter.state));
    if (filter.status)
        text += QStringLiteral(" AND status=%1").arg(filter.status);
    return text;
}

// The order of the steps matters. The key set and the layout store must exist before
// createControls, which hands the grid plain pointers to them, and the actions must exist before
// the toolbar and the grid's context menu are filled with them. The layout is loaded once the
// columns are set.
TSMSForm::TSMSForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
    : TZvSectionForm(parent), FDM(dm), FHost(host), FKeys(dm.SelectionKeys(TDocDM::selSMS))
{
    zv::ui::SetHelpTopic(this, HelpContext);
    setObjectName(QStringLiteral("SMSForm"));
    setWindowTitle(QStringLiteral("SMS"));
    FKeySet = std::make_unique<zv::ui::KeySetOf<TKeyList>>(FKeys);
    FLayoutStore = std::make_unique<zv::ui::LayoutStoreOf<TZvAppStorage>>(host.AppStorage());
    createActions();
    createControls();
    SMSGrid->LoadLayout();
    const int height = host.AppStorage().ReadInteger(kStoragePath + QStringLiteral("Message.Height"), 120);
    // The memo gets at least 40 pixels, so a stored height of 0 can't leave it collapsed at the
    // start, while the default of 120 passes unchanged.
    FSplitter->setSizes({400, std::max(40, height)});
    const auto moved = [this](TZvDataSet &) {
        UpdateStatusBar();
        updateActions();
    };
    // The returned keys are kept because the destructor needs them to take the handlers off again.
    FAfterScrollKey = FDM.SMS.AfterScroll.Add(moved);
    FAfterRefreshKey = FDM.SMS.AfterRefresh.Add(moved);
    CheckStatusTimer = new QTimer(this);
    CheckStatusTimer->setObjectName(QStringLiteral("CheckStatusTimer"));
    CheckStatusTimer->setInterval(CheckStatusInterval);
    connect(CheckStatusTimer, &QTimer::timeout, this, &TSMSForm::CheckStatusTimerTimer);
    CheckStatusTimer->start();
}

// The handlers capture this form, while the dataset belongs to the data module, so they must be
// removed before the form is gone. The layout is saved here because the grid writes through
// FLayoutStore, a member that is destroyed as soon as this body ends.
TSMSForm::~TSMSForm()
{
    FDM.SMS.AfterScroll.Remove(FAfterScrollKey);
    FDM.SMS.AfterRefresh.Remove(FAfterRefreshKey);
    SMSGrid->SaveLayout();
    FHost.AppStorage().WriteInteger(kStoragePath + QStringLiteral("Message.Height"), Message->height());
    Message->Binding().SetDataSource(nullptr);
}

void TSMSForm::createActions()
{
    auto make = [this](QAction *&a, const char *name, const char *text, const QKeySequence &key = {}) {
        a = zv::ui::NewViewAction(this, name, QString::fromUtf8(text), QString(), key);
        // Adding the action to the form itself lets its shortcut work without the action being in
        // a visible menu.
        addAction(a);
    };
    make(NewSMS, "NewSMS", "Nowy SMS...", QKeySequence(Qt::CTRL | Qt::Key_N));
    make(DelSMS, "DelSMS", "Usuń SMS", QKeySequence(Qt::CTRL | Qt::Key_D));
    make(EditSMS, "EditSMS", "Edytuj SMS...", QKeySequence(Qt::CTRL | Qt::Key_E));
    make(SendQueue, "SendQueue", "Wyślij zaległe...");
    make(SelectAll, "SelectAll", "Zaznacz wszystko", QKeySequence(Qt::CTRL | Qt::Key_A));
    make(UnselectAll, "UnselectAll", "Odznacz wszystko", QKeySequence(Qt::CTRL | Qt::Key_U));
    connect(NewSMS, &QAction::triggered, this, &TSMSForm::NewSMSExecute);
    connect(EditSMS, &QAction::triggered, this, &TSMSForm::EditSMSExecute);
    connect(DelSMS, &QAction::triggered, this, &TSMSForm::DelSMSExecute);
    connect(SendQueue, &QAction::triggered, this,
            [this] { FHost.StartSMSThread(int(TSmsRunMode::SendQueue), 0); });
    connect(SelectAll, &QAction::triggered, this, &TSMSForm::SelectAllExecute);
    connect(UnselectAll, &QAction::triggered, this, &TSMSForm::UnselectAllExecute);

    // A QActionGroup is exclusive by default, so checking one filter button unchecks the one
    // before it.
    auto *group = new QActionGroup(this);
    for (int i = 0; i < 10; ++i) {
        QAction *a = nullptr;
        make(a, Filters[i].action, Filters[i].caption);
        a->setCheckable(true);
        group->addAction(a);
        // The index is captured by value, so each button keeps its own. Only triggered is
        // connected, and setChecked doesn't emit that, so ApplyFilter can check the button without
        // being called again.
        connect(a, &QAction::triggered, this, [this, i] { ApplyFilter(i); });
        DisplayActions[i] = a;
    }

    EditMenu = new QMenu(QStringLiteral("&Edycja"), this);
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    EditMenu->addActions({SelectAll, UnselectAll});
    SMSMenu = new QMenu(QStringLiteral("SMS"), this);
    SMSMenu->setObjectName(QStringLiteral("SMSMenu"));
    SMSMenu->addActions({NewSMS, DelSMS, EditSMS});
    SMSMenu->addSeparator();
    SMSMenu->addAction(SendQueue);
}

void TSMSForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setColumnTitles();
    FilterBar = new QToolBar(this);
    FilterBar->setObjectName(QStringLiteral("FilterBar"));
    FilterBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (QAction *a : DisplayActions)
        FilterBar->addAction(a);
    layout->addWidget(FilterBar);

    FSplitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(FSplitter, 1);
    SMSGrid = new TZarvoDBGrid(FSplitter);
    SMSGrid->setObjectName(QStringLiteral("SMSGrid"));
    SMSGrid->SetDataSource(FDM.DataSource(QStringLiteral("dsSMS")));
    SMSGrid->SetColumns({QStringLiteral("recipient"), QStringLiteral("number"), QStringLiteral("sent_date"),
                         QStringLiteral("message"), QStringLiteral("status_text"),
                         QStringLiteral("received_date"), QStringLiteral("sms_type_text"),
                         QStringLiteral("price"), QStringLiteral("currency")});
    SMSGrid->KeyField = kSmsId;
    SMSGrid->KeyList = FKeySet.get();
    SMSGrid->SetReadOnly(true);
    SMSGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    SMSGrid->AppStorage = FLayoutStore.get();
    SMSGrid->AppStoragePath = kStoragePath + QStringLiteral("SMS\\");
    // Qt delivers keys to the grid but mouse events to its viewport, so eventFilter has to watch
    // both.
    SMSGrid->installEventFilter(this);
    SMSGrid->viewport()->installEventFilter(this);
    SMSGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    SMSGrid->addActions({NewSMS, DelSMS, EditSMS, separator, SendQueue});
    SMSGrid->setColumnWidth(0, 150);
    SMSGrid->setColumnWidth(1, 150);
    SMSGrid->setColumnWidth(3, 245);

    Message = new TZvDBMemo(FSplitter);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setReadOnly(true);
    Message->Binding().SetDataSource(FDM.DataSource(QStringLiteral("dsSMS")));
    Message->Binding().SetDataField(QStringLiteral("message"));
    FSplitter->addWidget(SMSGrid);
    FSplitter->addWidget(Message);
    // Only the grid has a stretch factor, so it takes the extra height when the window grows.
    FSplitter->setStretchFactor(0, 1);
}

// The titles are set on the dataset's fields, not on the grid. A field the dataset doesn't have is
// skipped.
void TSMSForm::setColumnTitles()
{
    static const char *const titles[][2] = {{"number", "Numer"},       {"recipient", "Odbiorca"},
                                            {"message", "Wiadomość"},  {"sent_date", "Data wysłania"},
                                            {"received_date", "Data"}, {"price", "Koszt"},
                                            {"currency", "Waluta"},    {"status_text", "Status"},
                                            {"sms_type_text", "Typ"}};
    for (const auto &[field, title] : titles)
        if (TZvField *f = FDM.SMS.FindField(QLatin1String(field)))
            f->DisplayLabel = QString::fromUtf8(title);
}

TZvDataSource *TSMSForm::MainDataSource() { return FDM.DataSource(QStringLiteral("dsSMS")); }

// Maps the command names of the toolbar to this section's actions; a name it doesn't know gives a
// null pointer.
QAction *TSMSForm::ToolbarAction(const QString &name)
{
    if (name == QLatin1String("Action1"))
        return NewSMS;
    if (name == QLatin1String("Del"))
        return DelSMS;
    if (name == QLatin1String("Edit"))
        return EditSMS;
    if (name == QLatin1String("SendQueue"))
        return SendQueue;
    return nullptr;
}

QList<QMenu *> TSMSForm::SectionMenus() { return {EditMenu, SMSMenu}; }

// The status panels are refilled at each show, but the steps after the FShown check run only the
// first time, so coming back to the section keeps the filter that was chosen.
void TSMSForm::showEvent(QShowEvent *event)
{
    TZvSectionForm::showEvent(event);
    UpdateStatusBar(); // the panels held another section's counts
    if (FShown)
        return;
    FShown = true;
    // FormShow: the view opens on the queue.
    ApplyFilter(kQueueFilter);
    // Without a gateway account there is no balance to read; the account is
    // asked for when a message is sent.
    TZvGSMService gate;
    gate.Storage = &FHost.AppStorage();
    if (gate.LoadCredentials() && !gate.Login.isEmpty())
        FHost.StartSMSThread(int(TSmsRunMode::CheckBalance), 0);
}

// Repaints the grid and recomputes counts and actions without reading the table again. Callers
// that changed stored rows call FDM.SMS.Refresh first.
void TSMSForm::RefreshView()
{
    SMSGrid->viewport()->update();
    UpdateStatusBar();
    updateActions();
}

bool TSMSForm::hasRow() const { return FDM.SMS.Active() && !FDM.SMS.IsEmpty(); }

void TSMSForm::updateActions()
{
    // hasRow comes first so that the state field isn't read from a closed or empty table. Editing
    // depends on the current row being queued, deleting on ticked keys and the right to modify
    // data.
    EditSMS->setEnabled(hasRow() &&
                        FDM.SMS.FieldByName(QStringLiteral("state")).AsString() == zv::sms::StateQueued);
    DelSMS->setEnabled(FDM.CanModifyData() && FKeys.Count() > 0);
}

void TSMSForm::UpdateStatusBar()
{
    // The panels belong to the section in front; its rows change behind it too.
    if (!isVisible())
        return;
    const bool open = FDM.SMS.Active();
    FHost.SetStatusText(2, open ? QString::number(FDM.SMS.RecordCount()) : QString());
    FHost.SetStatusText(3,
                        open ? QStringLiteral("Zaznaczonych: ") + QString::number(FKeys.Count()) : QString());
}

// An index outside 0 to 9 changes nothing. The ticked keys are dropped first, so a selection made
// under one filter isn't carried into the next.
void TSMSForm::ApplyFilter(int index)
{
    if (index < 0 || index >= 10)
        return;
    FKeys.Clear();
    TZvTable &sms = FDM.SMS;
    const QString text = FilterText(Filters[index]);
    if (text.isEmpty()) {
        sms.SetFiltered(false);
    } else {
        sms.SetFilter(text);
        sms.SetFiltered(true);
    }
    DisplayActions[index]->setChecked(true);
    RefreshView();
}

void TSMSForm::NewSMSExecute() { OpenSmsComposer(FHost, QString(), QString(), QString()); }

// A double click calls this directly, past the action, so the enabled state is checked here too.
// The id is read before the composer opens, which fixes the row that is edited. No composer is
// returned when no identity is open.
void TSMSForm::EditSMSExecute()
{
    if (!EditSMS->isEnabled() || !hasRow())
        return;
    const qint64 id = FDM.SMS.FieldByName(kSmsId).AsInteger();
    if (TSMSEditForm *form = OpenSmsComposer(FHost, QString(), QString(), QString()))
        form->LoadQueued(id);
}

void TSMSForm::DelSMSExecute()
{
    if (!FDM.CanModifyData() || FKeys.Count() == 0)
        return;
    if (zv::ui::question(QStringLiteral("Czy chcesz trwale usunąć zaznaczone SMS'y?"),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    // The selection may hold rows the filter hides: they go by their ids.
    for (int i = 0; i < FKeys.Count(); ++i)
        DeleteSms(FDM.DocDB, FKeys.GetKey(i));
    // The keys are emptied before the refresh, so that the AfterRefresh handler doesn't count ids
    // that were just deleted.
    FKeys.Clear();
    FDM.SMS.Refresh();
    RefreshView();
}

void TSMSForm::SelectAllExecute()
{
    FDM.SelectAllKeys(QStringLiteral("SMS"), kSmsId, nullptr, nullptr, QString(), FKeys);
    FDM.SMS.Refresh();
    RefreshView();
}

void TSMSForm::UnselectAllExecute()
{
    FKeys.Clear();
    FDM.SMS.Refresh();
    RefreshView();
}

void TSMSForm::CheckStatusTimerTimer() { FHost.StartSMSThread(int(TSmsRunMode::RefreshStatuses), 0); }

// Looks for the message under the current filter first and falls back to showing all rows only
// when it isn't there. If the second search fails too, the view stays on all rows with nothing
// ticked.
void TSMSForm::GotoMessage(qint64 smsId)
{
    FKeys.Clear();
    TZvTable &sms = FDM.SMS;
    bool found = sms.Active() && sms.Locate(kSmsId, smsId);
    if (!found) {
        ApplyFilter(kAllFilter);
        found = sms.Active() && sms.Locate(kSmsId, smsId);
    }
    // The key is added last because ApplyFilter clears the keys.
    if (found)
        FKeys.AddKey(qint32(smsId));
    RefreshView();
}

bool TSMSForm::GotoRecord(qint64 id, int kind)
{
    if (kind != rkMain)
        return false;
    GotoMessage(id);
    // GotoMessage returns nothing, but it empties the keys at its start, so the id is among them
    // only if the row was found.
    return FKeys.ContainsKey(qint32(id));
}

// Runs before the grid's own handling. Plain Delete is consumed even when deletion is disabled,
// while Space toggles the current row's tick and is passed on. A double click is consumed whether
// or not the row can be edited.
bool TSMSForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SMSGrid && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            if (DelSMS->isEnabled())
                DelSMSExecute();
            return true;
        }
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            SMSGrid->ToggleCurrentKey();
            RefreshView();
        }
    }
    if (watched == SMSGrid->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            if (hasRow())
                EditSMSExecute();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease)
            RefreshView();
    }
    return TZvSectionForm::eventFilter(watched, event);
}
