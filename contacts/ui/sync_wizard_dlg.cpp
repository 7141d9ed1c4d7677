#include "contacts/ui/sync_wizard_dlg.h"

#include "contacts/logging.h"
#include "contacts/ui/phone_job.h"
#include "datastore/doc_dm.h"
#include "platform/core/error.h"
#include "platform/db/query.h"
#include "platform/db/savepoint.h"
#include "platform/ui/user_interface.h"
#include "services/phone/phone_number.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

QLabel *title(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// A moving bar in place of the pages' animation.
QProgressBar *busyBar(QWidget *parent, const char *name)
{
    auto *bar = named(new QProgressBar(parent), name);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    return bar;
}

QVariant sqlNow() { return QDateTime::currentDateTime().toString(Qt::ISODate); }

} // namespace

QString TSyncWizardDlg::ErrorPageText()
{
    return QStringLiteral("Połączenie z urządzenie zostało przerwane!");
}

TSyncWizardDlg::TSyncWizardDlg(TDocDM &dm, QWidget *owner) : QDialog(owner), FDM(dm)
{
    setObjectName(QStringLiteral("TSyncWizardDlg"));
    setWindowTitle(QStringLiteral("Synchronizacja"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *column = new QVBoxLayout(this);
    Wizard = named(new QStackedWidget(this), "Wizard");
    column->addWidget(Wizard);
    buildInitPage();
    buildSyncPage();
    buildProgressPages();
    auto *buttons = new QWidget(this);
    buildButtons(buttons);
    column->addWidget(buttons);
    resize(520, 400);

    DeviceStatus->setText(QStringLiteral("Nie połączony"));
    DeviceBox->addItems(SerialDevices());
    if (DeviceBox->count() > 0)
        DeviceBox->setCurrentIndex(0);
    showPage(InitPage);
}

TSyncWizardDlg::~TSyncWizardDlg()
{
    *FStopping = true;
    WaitForPhoneJob(FJob);
}

void TSyncWizardDlg::buildInitPage()
{
    InitPage = named(new QWidget(Wizard), "InitPage");
    auto *column = new QVBoxLayout(InitPage);
    auto *device = new QGroupBox(InitPage);
    auto *form = new QFormLayout(device);
    DeviceBox = named(new QComboBox(device), "DeviceBox");
    // A device the machine does not list (a Bluetooth link) can be typed.
    DeviceBox->setEditable(true);
    DeviceBox->setMinimumWidth(220);
    ConnectBtn = named(new QPushButton(QStringLiteral("Połącz"), device), "ConnectBtn");
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(DeviceBox, 1);
    portRow->addWidget(ConnectBtn);
    form->addRow(QStringLiteral("Port :"), portRow);
    DeviceName = named(new QLabel(device), "DeviceName");
    DeviceIMEI = named(new QLabel(device), "DeviceIMEI");
    DeviceStatus = named(new QLabel(device), "DeviceStatus");
    form->addRow(QStringLiteral("Urządzenie :"), DeviceName);
    form->addRow(QStringLiteral("IMEI :"), DeviceIMEI);
    form->addRow(QStringLiteral("Status :"), DeviceStatus);
    WaitBar = busyBar(device, "WaitBar");
    WaitBar->hide();
    form->addRow(WaitBar);
    PhoneListType = named(new QComboBox(device), "PhoneListType");
    PhoneListType->addItems({QStringLiteral("Pamięć telefonu"), QStringLiteral("Karta SIM")});
    form->addRow(QStringLiteral("Książka :"), PhoneListType);
    column->addWidget(device);

    auto *kind = new QGroupBox(QStringLiteral("Rodzaj synchronizacji"), InitPage);
    auto *kinds = new QVBoxLayout(kind);
    rbSync = named(new QRadioButton(QStringLiteral("Pełna synchronizacja"), kind), "rbSync");
    rbSync->setEnabled(false);
    rbSync->hide();
    rbExport = named(new QRadioButton(QStringLiteral("Eksport do telefonu"), kind), "rbExport");
    rbImport = named(new QRadioButton(QStringLiteral("Import z telefonu"), kind), "rbImport");
    rbImport->setChecked(true);
    for (QRadioButton *r : {rbSync, rbExport, rbImport}) {
        r->setEnabled(false);
        kinds->addWidget(r);
    }
    column->addWidget(kind);
    auto *warning = new QLabel(
        QStringLiteral("Uwaga! Opcja synchronizacji jest dopiero w fazie testowej. Zalecamy ostrożność!"),
        InitPage);
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #b00000"));
    column->addWidget(warning);
    column->addStretch();
    Wizard->addWidget(InitPage);
    connect(ConnectBtn, &QPushButton::clicked, this, [this] {
        Disconnect();
        Connect();
    });
}

void TSyncWizardDlg::buildSyncPage()
{
    SyncPage = named(new QWidget(Wizard), "SyncPage");
    auto *column = new QVBoxLayout(SyncPage);
    auto *options = new QGroupBox(QStringLiteral("Opcje synchronizacji"), SyncPage);
    ClearContacts = named(new QCheckBox(QStringLiteral("Wyczyść listę kontaktów"), options), "ClearContacts");
    (new QVBoxLayout(options))->addWidget(ClearContacts);
    column->addWidget(options);
    auto *conflicts = new QGroupBox(QStringLiteral("Rozwiązywanie konfliktów"), SyncPage);
    auto *c = new QVBoxLayout(conflicts);
    ReplaceDuplicate =
        named(new QRadioButton(QStringLiteral("Zastąp duplikaty"), conflicts), "ReplaceDuplicate");
    AllowDuplicate = named(new QRadioButton(QStringLiteral("Zezwól na tworzenie duplikatów"), conflicts),
                           "AllowDuplicate");
    IgnoreDuplicate =
        named(new QRadioButton(QStringLiteral("Pomiń duplikaty"), conflicts), "IgnoreDuplicate");
    ReplaceDuplicate->setChecked(true);
    for (QRadioButton *r : {ReplaceDuplicate, AllowDuplicate, IgnoreDuplicate})
        c->addWidget(r);
    column->addWidget(conflicts);
    ExportOptions = named(new QGroupBox(QStringLiteral("Eksportuj"), SyncPage), "ExportOptions");
    auto *e = new QVBoxLayout(ExportOptions);
    rbDefaultNumbers =
        named(new QRadioButton(QStringLiteral("Tylko domyślne telefony"), ExportOptions), "rbDefaultNumbers");
    rbAllNumbers =
        named(new QRadioButton(QStringLiteral("Wszystkie telefony"), ExportOptions), "rbAllNumbers");
    rbDefaultNumbers->setChecked(true);
    rbAllNumbers->setEnabled(false);
    e->addWidget(rbDefaultNumbers);
    e->addWidget(rbAllNumbers);
    column->addWidget(ExportOptions);
    column->addStretch();
    Wizard->addWidget(SyncPage);
    connect(ClearContacts, &QCheckBox::toggled, this, [this](bool on) {
        for (QRadioButton *r : {ReplaceDuplicate, AllowDuplicate, IgnoreDuplicate})
            r->setEnabled(!on);
    });
}

void TSyncWizardDlg::buildListPage(QWidget *&page, QTreeWidget *&list, const QString &name,
                                   const QString &caption)
{
    page = new QWidget(Wizard);
    page->setObjectName(name + QStringLiteral("Page"));
    auto *column = new QVBoxLayout(page);
    column->addWidget(new QLabel(caption, page));
    list = new QTreeWidget(page);
    list->setObjectName(name + QStringLiteral("List"));
    list->setHeaderLabels({QStringLiteral("Nazwa"), QStringLiteral("Numer")});
    list->setColumnWidth(0, 150);
    list->setColumnWidth(1, 125);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    column->addWidget(list);
    Wizard->addWidget(page);
}

void TSyncWizardDlg::buildProgressPages()
{
    ReadPage = named(new QWidget(Wizard), "ReadPage");
    auto *read = new QVBoxLayout(ReadPage);
    read->addWidget(title(QStringLiteral("Pobieranie danych..."), ReadPage));
    read->addWidget(busyBar(ReadPage, "ReadAnimation"));
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Liczba kontaktów : "), ReadPage));
    ReadCount = named(new QLabel(QStringLiteral("?"), ReadPage), "ReadCount");
    countRow->addWidget(ReadCount, 1);
    read->addLayout(countRow);
    read->addStretch();
    Wizard->addWidget(ReadPage);

    buildListPage(ImportPage, ImportList, QStringLiteral("Import"),
                  QStringLiteral("Zaznacz kontakty które chcesz zaimportować :"));
    buildListPage(ExportPage, ExportList, QStringLiteral("Export"),
                  QStringLiteral("Zaznacz kontakty które chcesz wyeksportować :"));

    WritePage = named(new QWidget(Wizard), "WritePage");
    auto *write = new QVBoxLayout(WritePage);
    write->addWidget(title(QStringLiteral("Zapis danych..."), WritePage));
    write->addWidget(busyBar(WritePage, "WriteAnimation"));
    WriteProgress = named(new QProgressBar(WritePage), "WriteProgress");
    write->addWidget(WriteProgress);
    write->addStretch();
    Wizard->addWidget(WritePage);

    FinishPage = named(new QWidget(Wizard), "FinishPage");
    auto *finish = new QVBoxLayout(FinishPage);
    finish->addWidget(title(QStringLiteral("Synchronizacja została zakończona pomyślnie!"), FinishPage));
    finish->addStretch();
    Wizard->addWidget(FinishPage);

    ErrorPage = named(new QWidget(Wizard), "ErrorPage");
    auto *error = new QVBoxLayout(ErrorPage);
    error->addWidget(title(ErrorPageText(), ErrorPage));
    ErrorText = named(new QLabel(ErrorPage), "ErrorText");
    ErrorText->setWordWrap(true);
    error->addWidget(ErrorText);
    error->addStretch();
    Wizard->addWidget(ErrorPage);
}

void TSyncWizardDlg::buildButtons(QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    BackBtn = named(new QPushButton(QStringLiteral("< Wstecz"), row), "BackBtn");
    NextBtn = named(new QPushButton(QStringLiteral("Dalej >"), row), "NextBtn");
    FinishBtn = named(new QPushButton(QStringLiteral("Zakończ"), row), "FinishBtn");
    CancelBtn = named(new QPushButton(QStringLiteral("Anuluj"), row), "CancelBtn");
    for (QPushButton *b : {BackBtn, NextBtn, FinishBtn, CancelBtn}) {
        b->setAutoDefault(false);
        layout->addWidget(b);
    }
    NextBtn->setDefault(true);
    connect(NextBtn, &QPushButton::clicked, this, [this] { nextPage(); });
    connect(BackBtn, &QPushButton::clicked, this, [this] { priorPage(); });
    connect(FinishBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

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

void TSyncWizardDlg::runJob(std::function<void(TGsmPhone &)> work, std::function<void()> done)
{
    WaitForPhoneJob(FJob);
    *FStopping = false;
    const int generation = FGeneration;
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
    ++FGeneration;
    *FStopping = true;
    WaitForPhoneJob(FJob);
    FConnected = false;
    DeviceStatus->setText(QStringLiteral("Nie połączony"));
    DeviceName->clear();
    DeviceIMEI->clear();
    WaitBar->hide();
    ConnectBtn->setEnabled(true);
    if (Wizard->currentWidget() == InitPage)
        showPage(InitPage);
}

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
            return;
        }
        showPage(FinishPage);
    } else if (page == ExportPage) {
        startWrite();
    }
}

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
    const TPhoneMemory memory = PhoneListType->currentIndex() == 1 ? TPhoneMemory::Sim : TPhoneMemory::Phone;
    auto entries = std::make_shared<QList<TPhoneBookEntry>>();
    auto stopping = FStopping;
    QPointer<QLabel> counter = ReadCount;
    runJob(
        [memory, entries, stopping, counter, this](TGsmPhone &phone) {
            phone.SelectMemory(memory);
            *entries = phone.ReadPhoneBook([&](const QList<TPhoneBookEntry> &read) {
                const bool goOn = !*stopping;
                const QString text =
                    goOn ? QStringLiteral("%1/?").arg(read.size()) : QString::number(read.size());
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
    TZvQuery q(&FDM.DocDB, QStringLiteral("SELECT a.display_name, c.number FROM address_book a "
                                          "JOIN contacts c ON c.contact_id = a.default_phone_id"));
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        const QString number = NormalizeSyncNumber(q.Fields(1).AsString());
        if (!number.isEmpty())
            new QTreeWidgetItem(ExportList, {q.Fields(0).AsString(), number});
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
    work.Release();
}

void TSyncWizardDlg::ImportContact(const QString &name, const QString &number)
{
    TZvDatabase &db = FDM.DocDB;
    TZvQuery found(&db, QStringLiteral("SELECT address_id FROM address_book WHERE display_name = :name "
                                       "ORDER BY address_id"));
    found.ParamByName(QStringLiteral("name")).SetAsString(name);
    found.Open();
    const TDuplicatePolicy policy = duplicatePolicy();
    qint64 addressId = 0;
    if (!found.IsEmpty() && policy != TDuplicatePolicy::Allow) {
        if (policy == TDuplicatePolicy::Ignore)
            return;
        addressId = found.Fields(0).AsInteger();
        db.Execute(
            QStringLiteral("UPDATE address_book SET search_name = ?, display_name = ?, last_modify = ? "
                           "WHERE address_id = ?"),
            {name, name, sqlNow(), addressId});
    } else {
        db.Execute(
            QStringLiteral("INSERT INTO address_book (created_on, last_modify, search_name, display_name) "
                           "VALUES (?, ?, ?, ?)"),
            {sqlNow(), sqlNow(), name, name});
        addressId = db.LastIdentity();
    }
    TZvQuery contact(
        &db, QStringLiteral("SELECT contact_id FROM contacts WHERE address_id = :id AND number = :number "
                            "ORDER BY contact_id"));
    contact.ParamByName(QStringLiteral("id")).SetAsInteger(int(addressId));
    contact.ParamByName(QStringLiteral("number")).SetAsString(number);
    contact.Open();
    qint64 contactId = 0;
    if (contact.IsEmpty()) {
        db.Execute(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) "
                                  "VALUES (?, 'P', 1, ?)"),
                   {addressId, number});
        contactId = db.LastIdentity();
    } else {
        contactId = contact.Fields(0).AsInteger();
    }
    db.Execute(QStringLiteral("UPDATE address_book SET default_phone_id = ? WHERE address_id = ?"),
               {contactId, addressId});
}

void TSyncWizardDlg::startWrite()
{
    const QList<TPhoneBookEntry> rows = chosenRows(ExportList);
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
                if (*stopping)
                    return;
                if (step.Op == TPhoneBookWrite::Delete)
                    phone.DeleteEntry(step.Location);
                else if (step.Op == TPhoneBookWrite::Write)
                    phone.WriteEntry(step.Location, step.Number, step.Name);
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

void TSyncWizardDlg::done(int result)
{
    *FStopping = true;
    ++FGeneration;
    WaitForPhoneJob(FJob);
    QDialog::done(result);
}
