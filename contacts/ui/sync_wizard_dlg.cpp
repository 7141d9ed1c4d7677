/*
 * Drives a phone-book transfer between the address book and a phone, one dialog page per stage.
 * Connecting detects the phone, startRead fetches its entries for both directions, and then
 * ImportSelected writes the chosen rows to the database or startWrite sends planned steps to the
 * phone. Phone access goes through runJob, one worker thread at a time. The shared FStopping flag
 * tells a running job to end early, while FGeneration makes callbacks that are already queued
 * stale.
 */
#include "contacts/ui/sync_wizard_dlg.h"

#include "contacts/address_queries.h"
#include "contacts/logging.h"
#include "contacts/ui/phone_job.h"
#include "datastore/doc_dm.h"
#include "platform/core/error.h"
#include "platform/db/savepoint.h"
#include "platform/ui/user_interface.h"
#include "services/phone/phone_number.h"

#include <QCheckBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

using namespace zv::contacts;

TSyncWizardDlg::TSyncWizardDlg(TDocDM &dm, QWidget *owner) : QDialog(owner), FDM(dm)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    rbSync->hide();
    WaitBar->hide();
    for (QTreeWidget *list : {ImportList, ExportList}) {
        list->setColumnWidth(0, 150);
        list->setColumnWidth(1, 125);
        list->sortByColumn(0, Qt::AscendingOrder);
    }
    connectControls();

    DeviceStatus->setText(QStringLiteral("Nie połączony"));
    DeviceBox->addItems(SerialDevices());
    if (DeviceBox->count() > 0)
        DeviceBox->setCurrentIndex(0);
    showPage(InitPage);
}

TSyncWizardDlg::~TSyncWizardDlg()
{
    *FStopping = true;
    // The worker uses this dialog as the target of its queued calls, so it has to end before the
    // object goes.
    WaitForPhoneJob(FJob);
}

void TSyncWizardDlg::connectControls()
{
    connect(ConnectBtn, &QPushButton::clicked, this, [this] {
        Disconnect();
        Connect();
    });
    connect(ClearContacts, &QCheckBox::toggled, this, [this](bool on) {
        for (QRadioButton *r : {ReplaceDuplicate, AllowDuplicate, IgnoreDuplicate})
            r->setEnabled(!on);
    });
    connect(NextBtn, &QPushButton::clicked, this, [this] { nextPage(); });
    connect(BackBtn, &QPushButton::clicked, this, [this] { priorPage(); });
    connect(FinishBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Next on the first page depends on FConnected, so set that before calling. While reading or
// writing, neither Next nor Finish is enabled, which leaves Back and Cancel as the ways out.
void TSyncWizardDlg::showPage(QWidget *page)
{
    Wizard->setCurrentWidget(page);
    const bool listPage = page == SyncPage || page == ImportPage || page == ExportPage;
    BackBtn->setEnabled(page != InitPage);
    NextBtn->setEnabled(listPage || (page == InitPage && FConnected));
    FinishBtn->setEnabled(page == FinishPage || page == ErrorPage);
    if (page == SyncPage)
        ExportOptions->setVisible(rbExport->isChecked());
}

QString TSyncWizardDlg::portName() const { return DeviceBox->currentText().trimmed(); }

// Each job opens the port and detects the phone anew; no open connection is kept between jobs, and
// FConnected only records that the last attempt worked. An empty `work` makes detection the whole
// job, as Connect does.
void TSyncWizardDlg::runJob(std::function<void(TGsmPhone &)> work, std::function<void()> done)
{
    // Wait before clearing the stop flag: an old job still running would otherwise read false and
    // carry on.
    WaitForPhoneJob(FJob);
    *FStopping = false;
    // Both callbacks compare this number with the current one. A job started at generation 3 whose
    // result is still queued when Disconnect raises it to 4 is dropped without touching the pages.
    const int generation = FGeneration;
    // Widget and member values are read here, on the dialog's thread, and copied into the job.
    const QString port = portName();
    const int timeoutMs = PhoneTimeoutMs;
    auto identity = std::make_shared<TPhoneIdentity>();
    FJob = StartPhoneJob(
        this,
        [port, timeoutMs, identity, work = std::move(work)] {
            TGsmPhone phone(timeoutMs);
            phone.Open(port);
            *identity = phone.Detect();
            if (work)
                work(phone);
        },
        [this, generation, identity, done = std::move(done)] {
            if (generation != FGeneration)
                return;
            FIdentity = *identity;
            done();
        },
        [this, generation](const QString &error) {
            if (generation == FGeneration)
                phoneFailed(error);
        });
}

void TSyncWizardDlg::Connect()
{
    DeviceStatus->setText(QStringLiteral("Łączenie..."));
    DeviceStatus->setToolTip(QString());
    ConnectBtn->setEnabled(false);
    WaitBar->show();
    runJob({}, [this] {
        ConnectBtn->setEnabled(true);
        WaitBar->hide();
        FConnected = true;
        DeviceStatus->setText(QStringLiteral("Połączony"));
        DeviceName->setText(FIdentity.Model);
        DeviceIMEI->setText(FIdentity.Imei);
        rbImport->setEnabled(true);
        rbExport->setEnabled(true);
        showPage(InitPage);
    });
}

void TSyncWizardDlg::Disconnect()
{
    // Raise the generation before waiting, so that whatever the ending job posts is already stale.
    ++FGeneration;
    *FStopping = true;
    WaitForPhoneJob(FJob);
    FConnected = false;
    DeviceStatus->setText(QStringLiteral("Nie połączony"));
    DeviceName->clear();
    DeviceIMEI->clear();
    WaitBar->hide();
    ConnectBtn->setEnabled(true);
    // Shows the same page again only to recompute the Next button from the cleared FConnected.
    if (Wizard->currentWidget() == InitPage)
        showPage(InitPage);
}

// The current page tells which job failed: on the first page it can only be the connection
// attempt, which is reported in place. Later failures go to the error page.
void TSyncWizardDlg::phoneFailed(const QString &error)
{
    if (Wizard->currentWidget() == InitPage) {
        // The phone never answered: nothing was read or written yet.
        FConnected = false;
        DeviceStatus->setText(QStringLiteral("Brak połączenia!"));
        DeviceStatus->setToolTip(error);
        ConnectBtn->setEnabled(true);
        WaitBar->hide();
        showPage(InitPage);
        return;
    }
    ErrorText->setText(error);
    showPage(ErrorPage);
}

void TSyncWizardDlg::nextPage()
{
    QWidget *page = Wizard->currentWidget();
    if (page == InitPage && FConnected) {
        showPage(SyncPage);
    } else if (page == SyncPage) {
        startRead();
    } else if (page == ImportPage) {
        try {
            ImportSelected();
        } catch (const zv::Error &e) {
            qCWarning(zvLogContacts) << "phone-book import failed:" << e.text();
            zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
            // Stays on the import page with the selection intact, so the user can change it and
            // try again.
            return;
        }
        showPage(FinishPage);
    } else if (page == ExportPage) {
        startWrite();
    }
}

// Back leads to the first page from everywhere, not one page back, and the phone must be connected
// again before Next is enabled.
void TSyncWizardDlg::priorPage()
{
    Disconnect();
    showPage(InitPage);
}

void TSyncWizardDlg::startRead()
{
    showPage(ReadPage);
    ReadCount->setText(QStringLiteral("?"));
    FEntries.clear();
    // Any index other than 1, including no selection, means the phone's own memory.
    const TPhoneMemory memory = PhoneListType->currentIndex() == 1 ? TPhoneMemory::Sim : TPhoneMemory::Phone;
    auto entries = std::make_shared<QList<TPhoneBookEntry>>();
    auto stopping = FStopping;
    QPointer<QLabel> counter = ReadCount;
    runJob(
        [memory, entries, stopping, counter, this](TGsmPhone &phone) {
            phone.SelectMemory(memory);
            *entries = phone.ReadPhoneBook([&](const QList<TPhoneBookEntry> &read) {
                // Returning false asks the read to stop. The flag is polled through a copy of the
                // pointer, so it is the same flag that Disconnect and done() set.
                const bool goOn = !*stopping;
                const QString text =
                    goOn ? QStringLiteral("%1/?").arg(read.size()) : QString::number(read.size());
                // Runs on the worker thread, so the label is changed by a queued call, and the
                // QPointer covers a label already destroyed.
                QMetaObject::invokeMethod(
                    this,
                    [counter, text] {
                        if (counter)
                            counter->setText(text);
                    },
                    Qt::QueuedConnection);
                return goOn;
            });
        },
        [this, entries] {
            FEntries = *entries;
            ReadCount->setText(QString::number(FEntries.size()));
            // Export needs the read as well: startWrite plans its steps against FEntries.
            if (rbImport->isChecked()) {
                FillImportList();
                showPage(ImportPage);
            } else {
                FillExportList();
                showPage(ExportPage);
            }
        });
}

void TSyncWizardDlg::FillImportList()
{
    ImportList->clear();
    for (const TPhoneBookEntry &e : std::as_const(FEntries))
        new QTreeWidgetItem(ImportList, {e.Name, e.Number});
    ImportList->selectAll();
}

void TSyncWizardDlg::FillExportList()
{
    ExportList->clear();
    for (const TNamedNumber &row : DefaultPhoneNumbers(FDM.DocDB)) {
        // Rows whose number normalises to nothing are left out of the list.
        const QString number = NormalizeSyncNumber(row.Number);
        if (!number.isEmpty())
            new QTreeWidgetItem(ExportList, {row.Name, number});
    }
    ExportList->selectAll();
}

TDuplicatePolicy TSyncWizardDlg::duplicatePolicy() const
{
    if (AllowDuplicate->isChecked())
        return TDuplicatePolicy::Allow;
    return IgnoreDuplicate->isChecked() ? TDuplicatePolicy::Ignore : TDuplicatePolicy::Replace;
}

namespace {

// The chosen rows of a list, in list order.
QList<TPhoneBookEntry> chosenRows(QTreeWidget *list)
{
    QList<TPhoneBookEntry> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        // The number goes before the name here, although the list has the name in column 0 and the
        // number in column 1.
        if (item->isSelected())
            rows << TPhoneBookEntry{0, item->text(1), item->text(0)};
    }
    return rows;
}

} // namespace

void TSyncWizardDlg::ImportSelected()
{
    // One transaction: a failing row leaves the address book as it was.
    zv::db::TZvSavepoint work(FDM.DocDB);
    for (const TPhoneBookEntry &row : chosenRows(ImportList))
        ImportContact(row.Name, row.Number);
    // Reached only when no row threw; if the third of five fails, the first two are undone as
    // well.
    work.Release();
}

// An id of 0 means the name is new and an address is created. If address 7 has the name, Ignore
// leaves it untouched, Replace keeps it and sets its number, and Allow creates another address
// beside it.
void TSyncWizardDlg::ImportContact(const QString &name, const QString &number)
{
    TZvDatabase &db = FDM.DocDB;
    const TDuplicatePolicy policy = duplicatePolicy();
    qint64 addressId = FirstAddressNamed(db, name);
    if (addressId && policy != TDuplicatePolicy::Allow) {
        if (policy == TDuplicatePolicy::Ignore)
            return;
        RenameAddress(db, addressId, name);
    } else {
        addressId = NewAddressNamed(db, name);
    }
    SetDefaultCellPhone(db, addressId, number);
}

void TSyncWizardDlg::startWrite()
{
    const QList<TPhoneBookEntry> rows = chosenRows(ExportList);
    // Planned before the job starts, so the worker gets a finished list of steps and reads no
    // widgets.
    const QList<TPhoneBookWrite> steps =
        PlanPhoneBookExport(FEntries, rows, ClearContacts->isChecked(), duplicatePolicy());
    showPage(WritePage);
    WriteProgress->setRange(0, int(rows.size()));
    WriteProgress->setValue(0);
    const TPhoneMemory memory = PhoneListType->currentIndex() == 1 ? TPhoneMemory::Sim : TPhoneMemory::Phone;
    auto stopping = FStopping;
    QPointer<QProgressBar> bar = WriteProgress;
    runJob(
        [memory, steps, stopping, bar, this](TGsmPhone &phone) {
            phone.SelectMemory(memory);
            for (const TPhoneBookWrite &step : steps) {
                // Checked between steps, so a stop does not cut an entry short, but entries
                // already written or deleted stay that way.
                if (*stopping)
                    return;
                if (step.Op == TPhoneBookWrite::Delete)
                    phone.DeleteEntry(step.Location);
                else if (step.Op == TPhoneBookWrite::Write)
                    phone.WriteEntry(step.Location, step.Number, step.Name);
                // The bar counts chosen rows, not steps. Row is zero-based, so finishing row 4 of
                // five shows 5; steps with a negative Row leave the bar alone.
                if (step.Row >= 0)
                    QMetaObject::invokeMethod(
                        this,
                        [bar, value = step.Row + 1] {
                            if (bar)
                                bar->setValue(value);
                        },
                        Qt::QueuedConnection);
            }
        },
        [this] { showPage(FinishPage); });
}

// Accept and reject both end here, so a running job is stopped and its callbacks made stale before
// the dialog closes. The wait blocks until the phone call in progress returns.
void TSyncWizardDlg::done(int result)
{
    *FStopping = true;
    ++FGeneration;
    WaitForPhoneJob(FJob);
    QDialog::done(result);
}
