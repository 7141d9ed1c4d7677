/*
 * Connects the import and export code to the main window's menus and to the section host's
 * services. The constructor sets up the dialogs, registers the export services and then adds the
 * menu actions. A menu export asks for a target and sends a service request, whose handler builds
 * a TImpExpDM on the current document and shows a box on failure. An import runs without a
 * service: ImportExecute shows the wizard, RunImport carries out the chosen kind, report shows the
 * outcome in most cases, and the document is refreshed afterwards.
 */
#include "exchange/ui/exchange_section.h"

#include "datastore/doc_dm.h"
#include "datastore/doc_mail_services.h"
#include "exchange/express_registry.h"
#include "exchange/imp_exp_dm.h"
#include "exchange/logging.h"
#include "exchange/ui/import_wizard_dlg.h"
#include "exchange/unavailable.h"
#include "foundation/identity_list.h"
#include "foundation/zv_types.h"
#include "platform/ui/user_interface.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace {

const QString kImportFailed = QStringLiteral("W trakcie importu wystąpił błąd.");
const QString kExportFailed = QStringLiteral("W trakcie eksportu wystąpił błąd.");

// Name and folder of every identity but the open one.
QList<QPair<QString, QString>> otherIdentities(const QString &openName)
{
    TZvIdentityList list;
    list.LoadFromFile(IdentityListFileName(IsPortableInstallation()));
    QList<QPair<QString, QString>> out;
    for (int i = 0; i < list.Count(); ++i) {
        const TZvIdentity *id = list.GetItem(i);
        if (id->Name != openName)
            out << qMakePair(id->Name, id->Folder);
    }
    return out;
}

// Id of the folder on the current record, or 0 when the table is closed or empty;
// ExportMailExecute takes 0 as nothing to export.
int currentMailFolder(TDocDM &dm)
{
    if (!dm.MailFolders.Active() || dm.MailFolders.IsEmpty())
        return 0;
    return dm.MailFolders.FieldByName(QStringLiteral("folder_id")).AsInteger();
}

QString currentMailFolderName(TDocDM &dm)
{
    if (!dm.MailFolders.Active() || dm.MailFolders.IsEmpty())
        return {};
    return dm.MailFolders.FieldByName(QStringLiteral("folder_name")).AsString();
}

} // namespace

TExchangeSection::TExchangeSection(TZvSectionHost &host, QObject *parent) : QObject(parent), FHost(host)
{
    setObjectName(QStringLiteral("ExchangeSection"));
    QWidget *owner = host.MainWindow();
    // The import and export methods call these function members and not the dialogs themselves, so
    // a dialog can be exchanged without touching the code that uses it.
    ExecWizard = [](TImportWizardDlg &wizard) { return wizard.exec(); };
    OpenFiles = [owner](const QString &title, const QString &filter, bool many) {
        if (many)
            return QFileDialog::getOpenFileNames(owner, title, {}, filter);
        const QString f = QFileDialog::getOpenFileName(owner, title, {}, filter);
        // A cancelled dialog gives an empty string. It must become an empty list, because a list
        // holding one empty name would pass the isEmpty() checks in RunImport.
        return f.isEmpty() ? QStringList() : QStringList{f};
    };
    ChooseFolder = [owner](const QString &title) { return QFileDialog::getExistingDirectory(owner, title); };
    SaveFile = [owner](const QString &title, const QString &filter, const QString &name) {
        QFileDialog dlg(owner, title, QString(), filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.selectFile(name);
        // Cancelling gives an empty string, on which ExportICalExecute stops.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return QString();
        return dlg.selectedFiles().constFirst();
    };
    registerServices();
    installActions();
}

// The handlers capture nothing and ask DocDM() at each call, so they work on the document that is
// current then and do not depend on this object's lifetime. A missing document or too few
// arguments ends a handler without a message.
void TExchangeSection::registerServices()
{
    FHost.RegisterService(zv::service::ExportVCard, [](const QStringList &args) {
        TDocDM *doc = DocDM();
        if (!doc || args.size() < 2)
            return;
        // The persons' ids, separated by commas, then the file.
        QList<qint64> ids;
        // Empty parts are dropped, so "12,,15" gives the ids 12 and 15. A part that is not a
        // number becomes 0.
        for (const QString &id : args.at(0).split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << id.toLongLong();
        TImpExpDM dm(*doc);
        if (!dm.ExportVCards(ids, args.at(1)))
            zv::ui::messageBox(kExportFailed, zv::ui::Icon::Error);
    });
    FHost.RegisterService(zv::service::ExportCsvFile, [](const QStringList &args) {
        TDocDM *doc = DocDM();
        if (!doc || args.size() < 2)
            return;
        TImpExpDM dm(*doc);
        const int section = args.at(1).toInt();
        // Groups export the members of the group in front.
        if (section == sectGroups && doc->Groups.Active() && !doc->Groups.IsEmpty())
            dm.ExportGroupId = doc->Groups.FieldByName(QStringLiteral("group_id")).AsLargeInt();
        // The group id has to be set in dm before this call. For other sections, or with no
        // current group, it keeps its initial value.
        if (!dm.ExportCsvFile(args.at(0), section))
            zv::ui::messageBox(kExportFailed, zv::ui::Icon::Error);
    });
    FHost.RegisterService(zv::service::ExportWabFile, [](const QStringList &args) {
        TDocDM *doc = DocDM();
        if (!doc || args.isEmpty())
            return;
        TImpExpDM dm(*doc);
        if (!dm.ExportWabFile(args.at(0)))
            zv::ui::messageBox(kExportFailed + u'\n' + UnavailableOnThisSystemText(), zv::ui::Icon::Error);
    });
    // {file, section}
    FHost.RegisterService(zv::service::ExportICalendar, [](const QStringList &args) {
        TDocDM *doc = DocDM();
        if (!doc || args.size() < 2)
            return;
        TImpExpDM dm(*doc);
        if (!dm.ExportICalendarFile(args.at(0), args.at(1).toInt()))
            zv::ui::messageBox(kExportFailed, zv::ui::Icon::Error);
    });
    // {folder id, directory, extension}
    FHost.RegisterService(zv::service::ExportMailFolder, [](const QStringList &args) {
        TDocDM *doc = DocDM();
        if (!doc || args.size() < 3)
            return;
        TImpExpDM dm(*doc);
        // Only a negative result counts as failure; zero passes without a message.
        if (dm.ExportFolderToEml(args.at(0).toInt(), args.at(1), args.at(2)) < 0)
            zv::ui::messageBox(kExportFailed, zv::ui::Icon::Error);
    });
}

void TExchangeSection::installActions()
{
    QWidget *main = FHost.MainWindow();
    // The action belongs to the main window, but the connection has this object as its context, so
    // Qt drops the connection when the section is destroyed.
    const auto make = [this, main](const char *name, const QString &caption, auto run) {
        auto *a = new QAction(caption, main);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    Import = make("Import", QStringLiteral("Importuj..."), [this] { ImportExecute(); });
    ExportMailToEML =
        make("ExportMailToEML", QStringLiteral("Wiadomości (eml)..."), [this] { ExportMailExecute(".eml"); });
    ExportMailToMSG =
        make("ExportMailToMSG", QStringLiteral("Wiadomości (msg)..."), [this] { ExportMailExecute(".msg"); });
    ExportICal = make("ExportICal", QStringLiteral("Kalendarz (ics)"), [this] { ExportICalExecute(); });
    // The menus are found by object name and so must exist before the section is created. Without
    // miFile the actions are still made, but they are put in no menu and the method returns before
    // connecting UpdateActions.
    auto *bar = main ? main->findChild<QMenuBar *>() : nullptr;
    QMenu *file = bar ? bar->findChild<QMenu *>(QStringLiteral("miFile")) : nullptr;
    if (!file)
        return;
    QMenu *exports = file->findChild<QMenu *>(QStringLiteral("miExport"));
    if (exports) {
        // The other system's address-book file cannot exist here.
        if (auto *wab = main->findChild<QAction *>(QStringLiteral("ExportWAB"))) {
            wab->setEnabled(false);
            wab->setToolTip(UnavailableOnThisSystemText());
            wab->setStatusTip(UnavailableOnThisSystemText());
            // Qt menus do not show the tooltips of their actions by default, so the reason for the
            // disabled entry would stay hidden without this.
            exports->setToolTipsVisible(true);
        }
        // Import goes directly in front of the export submenu.
        file->insertAction(exports->menuAction(), Import);
        exports->addSeparator();
        exports->addActions({ExportMailToEML, ExportMailToMSG, ExportICal});
        connect(exports, &QMenu::aboutToShow, this, &TExchangeSection::UpdateActions);
    } else {
        file->addAction(Import);
    }
    // The open data and the current section can change at any time, so the states are worked out
    // again whenever the menu opens. The call below sets them for the first time.
    connect(file, &QMenu::aboutToShow, this, &TExchangeSection::UpdateActions);
    UpdateActions();
}

// Import needs only open data. The mail exports also need the mail section and the calendar export
// the calendar section.
void TExchangeSection::UpdateActions()
{
    const bool open = FHost.DataOpen();
    const TZarvoSection section = FHost.CurrentSection();
    Import->setEnabled(open);
    ExportMailToEML->setEnabled(open && section == sectMail);
    ExportMailToMSG->setEnabled(open && section == sectMail);
    ExportICal->setEnabled(open && section == sectCalendar);
}

// On success the failure text and step are ignored; on failure the skipped count and the refused
// fields are. The count of records added before an error is shown only when a step is given.
void TExchangeSection::report(bool ok, const QString &failure, int added, int skipped, const QString &step,
                              const QStringList &refused)
{
    if (ok) {
        QString text = QStringLiteral("Zaimportowano : %1,\npominięto : %2.").arg(added).arg(skipped);
        // fields left out for their length: the first few, and how many more
        constexpr qsizetype kShown = 10;
        if (!refused.isEmpty())
            text += QLatin1String("\n\n") + refused.mid(0, kShown).join(QLatin1Char('\n'));
        // With 13 refused fields, ten are listed and the last line reports 3 more.
        if (refused.size() > kShown)
            text += QStringLiteral("\n(i %1 więcej)").arg(refused.size() - kShown);
        // Refused fields do not make the import a failure, but they turn the box into a warning.
        zv::ui::messageBox(text, refused.isEmpty() ? zv::ui::Icon::Information : zv::ui::Icon::Warning);
        return;
    }
    QString text = failure;
    if (!step.isEmpty())
        text += QStringLiteral("\n\nBłąd: %1\nZaimportowano przed błędem : %2.").arg(step).arg(added);
    zv::ui::messageBox(text, zv::ui::Icon::Error);
}

// Returns false only when an import fails, after report has shown why. A cancelled dialog or an
// empty choice counts as true and shows nothing, and so does a number with no case, such as 8.
bool TExchangeSection::RunImport(int kind, TImportWizardDlg &wizard, TImpExpDM &dm)
{
    switch (kind) {
    case 1: {
        // The boxes are named by plain strings, so the compiler will not notice when one is
        // renamed in the wizard.
        TImpExpDM::TCopyChoice c;
        c.Accounts = wizard.Checked("cbAccounts");
        c.Messages = wizard.Checked("cbMailMsg");
        c.Rules = wizard.Checked("cbMailFilters");
        c.SpamWords = wizard.Checked("cbAntiSpam");
        c.WhiteList = wizard.Checked("cbWhiteList");
        c.BlackList = wizard.Checked("cbBlackList");
        c.Appointments = wizard.Checked("cbAppointm");
        c.Tasks = wizard.Checked("cbTasks");
        c.Anniversaries = wizard.Checked("cbAnnivers");
        c.Addresses = wizard.Checked("cbAddress");
        c.Groups = wizard.Checked("cbGroups");
        c.Notes = wizard.Checked("cbNotes");
        c.Safe = wizard.Checked("cbSafe");
        c.SMS = wizard.Checked("cbSMS");
        dm.CopyIdentity(wizard.ZarvoFolder(), c); // shows its own counts
        return true;
    }
    case 2: {
        const bool ok = dm.ImportGaduGaduFile(wizard.GGFileName());
        report(ok, kImportFailed, dm.Report.Added, dm.Report.Skipped, dm.Report.FailedStep);
        return ok;
    }
    case 3: {
        const QStringList names = wizard.CheckedAccounts();
        if (names.isEmpty())
            return true;
        const int added = dm.ImportOutlookExpressAccounts(names, wizard.AccountsFolder());
        // Whatever was ticked but not added counts as skipped: 5 names with 3 added are shown as 3
        // and 2. This kind is always reported as a success.
        report(true, {}, added, int(names.size()) - added, {});
        return true;
    }
    case 4: {
        const bool ok = dm.ImportWabFile(wizard.WABFileName());
        report(ok, kImportFailed, dm.Report.Added, dm.Report.Skipped, dm.Report.FailedStep);
        return ok;
    }
    case 5:
        // This kind does not call dm at all; the refusal text stands in the place of the failed
        // step.
        report(false, kImportFailed, 0, 0, UnavailableOnThisSystemText());
        return false;
    case 6: {
        QString store = wizard.OEStoreFolder();
        // A folder given in the wizard takes precedence. Otherwise the index is applied to a list
        // loaded again here, so it has to follow the same order as the wizard's choice. An index
        // out of range ends the import without a message.
        if (store.isEmpty()) {
            TWinIdentities identities;
            identities.Load();
            const int index = wizard.OEIdentityIndex();
            if (index < 0 || index >= identities.Count())
                return true;
            store = identities.GetItem(index).GetStoreFolder();
        }
        const bool ok = dm.ImportOutlookExpressMail(store);
        report(ok, kImportFailed, dm.Report.Added, dm.Report.Skipped, dm.Report.FailedStep);
        return ok;
    }
    case 7: {
        const QStringList files =
            OpenFiles(QStringLiteral("Import plików tekstowych"), QStringLiteral("LDIF (*.ldif)"), false);
        if (files.isEmpty())
            return true;
        const bool ok = dm.ImportLdifFile(files.constFirst());
        report(ok, kImportFailed, dm.Report.Added, dm.Report.Skipped, dm.Report.FailedStep,
               dm.Report.Refused);
        return ok;
    }
    case 9: {
        const QString folder = ChooseFolder(QStringLiteral("Import wiadomości pocztowych (eml, msg)..."));
        if (folder.isEmpty())
            return true;
        QStringList files;
        const QDir dir(folder);
        // Takes the files directly in the folder, sorted by name and whatever their extension;
        // subfolders are not entered.
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
            files << dir.filePath(name);
        if (files.isEmpty())
            return true;
        const bool ok = dm.ImportEmlFiles(files, 3);
        report(ok, QStringLiteral("W trakcie importu wiadomości wystąpił błąd."), dm.Report.Added, 0,
               dm.Report.FailedStep);
        return ok;
    }
    case 10: {
        const QStringList files = OpenFiles(QStringLiteral("Import wizytówek"),
                                            QStringLiteral("Pliki wizytówek (vCard) (*.vcf)"), true);
        if (files.isEmpty())
            return true;
        // The counts are summed over all chosen files, which relies on dm.Report describing only
        // the latest ImportVCardFile call.
        int added = 0, skipped = 0;
        QStringList refused;
        for (const QString &f : files) {
            // The first file that fails ends the import, and later files are not tried. If two
            // files added 4 and 2 records and the third fails, the box names the third and gives 6
            // as added before the error.
            if (!dm.ImportVCardFile(f)) {
                report(false, QStringLiteral("W trakcie importu adresu wystąpił błąd."), added, skipped,
                       QFileInfo(f).fileName() + QStringLiteral(": ") + dm.Report.FailedStep);
                return false;
            }
            added += dm.Report.Added;
            skipped += dm.Report.Skipped;
            // The file name is put in front only when several files were chosen, as with one file
            // it would tell nothing new.
            for (const QString &r : std::as_const(dm.Report.Refused))
                refused << (files.size() > 1 ? QFileInfo(f).fileName() + QStringLiteral(", ") + r : r);
        }
        report(true, {}, added, skipped, {}, refused);
        return true;
    }
    case 11: {
        // No file name is passed, so the data must already be in dm, which the wizard was built
        // on. The count shown on success is the number of records in CsvData, or 0 when there is
        // none.
        const bool ok = dm.ImportCsvAddresses();
        report(ok, kImportFailed, ok && dm.CsvData ? dm.CsvData->RecordCount() : 0, 0,
               ok ? QString() : QStringLiteral("plik CSV"), dm.CsvData ? dm.CsvData->Refused : QStringList());
        return ok;
    }
    default:
        return true;
    }
}

void TExchangeSection::ImportExecute()
{
    TDocDM *doc = DocDM();
    if (!doc || !FHost.DataOpen())
        return;
    bool ok = true;
    int kind = 0;
    {
        // The block ends the life of the wizard and dm before the refresh below. The wizard is
        // declared second and so is destroyed first, while the dm it was given still exists.
        TImpExpDM dm(*doc);
        TImportWizardDlg wizard(dm, otherIdentities(doc->IdentityName()), FHost.MainWindow());
        if (ExecWizard(wizard) != QDialog::Accepted)
            return;
        kind = wizard.GetImportKind();
        qCInfo(zvLogExchange) << "import of kind" << kind;
        ok = RunImport(kind, wizard, dm);
    }
    // Runs after a failed import too, since records added before the error may already be in the
    // tables. Cancelling the wizard returns earlier and refreshes nothing.
    doc->Doc.RefreshAll();
    // These are the kinds that can bring in messages: a copied identity, an Outlook Express store
    // and a folder of mail files.
    if (kind == 1 || kind == 6 || kind == 9) {
        FHost.BuildSendReceiveMenu();
        // Mail came in: what the mail section does on opening, the work
        // tables again and the anti-spam set-up offer.
        if (doc->MailSection.Active() && doc->MailServices)
            doc->MailServices->MailSectionAfterOpen(*doc);
    }
    Q_UNUSED(ok);
}

// The extension includes its dot and is passed on unchanged to the service. Without open data, a
// current folder or a chosen directory nothing happens.
void TExchangeSection::ExportMailExecute(const QString &extension)
{
    TDocDM *doc = DocDM();
    if (!doc || !FHost.DataOpen())
        return;
    const int folder = currentMailFolder(*doc);
    if (!folder)
        return;
    const QString directory = ChooseFolder(
        QStringLiteral("Wskaż katalog, w którym mają zostać zapisane wiadomości pocztowe z folderu %1")
            .arg(currentMailFolderName(*doc)));
    if (directory.isEmpty())
        return;
    // Services take only strings, so the id travels as text and the handler turns it back into a
    // number. The order must match what the handler reads: folder 7 is sent as "7", then the
    // directory, then ".eml".
    FHost.RequestService(zv::service::ExportMailFolder, {QString::number(folder), directory, extension});
}

void TExchangeSection::ExportICalExecute()
{
    TDocDM *doc = DocDM();
    if (!doc || !FHost.DataOpen())
        return;
    const TZarvoSection section = FHost.CurrentSection();
    // A file name is suggested only in the calendar section; elsewhere the dialog starts with
    // none.
    const QString file = SaveFile(QStringLiteral("Eksport kalendarza..."), QStringLiteral("ICS (*.ics)"),
                                  section == sectCalendar ? QStringLiteral("spotkania.ics") : QString());
    if (file.isEmpty())
        return;
    // The section goes along as the text of its enum number, which the handler reads back with
    // toInt().
    FHost.RequestService(zv::service::ExportICalendar, {file, QString::number(int(section))});
    doc->Doc.RefreshAll();
}

// The main window becomes the QObject parent and deletes the section with itself, so the pointer
// is not kept.
void InstallExchangeSection(TZvSectionHost &host) { new TExchangeSection(host, host.MainWindow()); }
