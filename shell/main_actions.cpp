/*
 * Creates the main window's commands for the database, printing, export, clipboard, mail and help,
 * and places them in its menus. InstallMainActions makes the action objects and joins them to
 * menus found by name, while a timer keeps running ActionUpdate so that the commands follow the
 * open data, the current section and the focus. Commands reach the program through the host F,
 * asked afresh at each use. Work on a closed identity follows one path: note name and folder,
 * close, do the work, then Reopen even after a reported failure. Printing, exports and the update
 * wizard go out as service requests.
 */
#include "shell/main_actions.h"

#include "datastore/backup_restore.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_alone.h"
#include "datastore/ui/change_password_dialog.h"
#include "datastore/ui/create_backup_dialog.h"
#include "datastore/ui/properties_dialog.h"
#include "foundation/key_list.h"
#include "foundation/program_ini.h"
#include "foundation/program_launch.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/sections/mail_service.h"
#include "services/sections/section_view.h"
#include "services/sections/service_names.h"
#include "shell/about_box.h"
#include "shell/identity_actions.h"
#include "shell/identity_folder.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/settings_wizard.h"
#include "shell/tool_actions_host.h"
#include "shell/update_wizard.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTextEdit>
#include <QTimer>

namespace {

// Gives an empty string when the user cancels or nothing is selected, and the export commands take
// that as a sign to stop without a message.
QString saveDialog(QWidget *owner, const QString &title, const QString &filter, const QString &fileName)
{
    QFileDialog dlg(owner, title, QString(), filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.selectFile(fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().constFirst();
}

bool clipboardHasText()
{
    // The clipboard may have no data object at all, hence the null test. Content without a text
    // form, such as a bare picture, counts as no text, so Paste stays disabled.
    const QMimeData *data = QApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// The editable text controls the clipboard commands serve.
struct TextTarget
{
    // focusedTarget sets at most one of these four, so the order in which the commands test them
    // does not matter. With all four null the clipboard commands do nothing.
    QLineEdit *line = nullptr;
    QTextEdit *text = nullptr;
    QPlainTextEdit *plain = nullptr;
    TZarvoDBGrid *grid = nullptr;
};

// Finds what the clipboard commands act on, from the widget that has the focus at this moment. It
// first looks for a grid around that widget, because the focus may sit in a child of the grid
// rather than in the grid itself. Without a focused widget the result is empty.
TextTarget focusedTarget()
{
    QWidget *w = QApplication::focusWidget();
    TextTarget t;
    for (QWidget *p = w; p && !t.grid; p = p->parentWidget())
        t.grid = qobject_cast<TZarvoDBGrid *>(p);
    // A line edit inside a grid is a cell being edited, so it falls through and is served as a
    // text field. Another child of a grid, even a QTextEdit, stands for the whole grid.
    if (t.grid && w != t.grid && !w->inherits("QLineEdit"))
        return t;
    // Replaces the grid found by the walk upwards: a line edit within a grid must not leave both
    // pointers set. The casts give null for a null or a differently typed widget.
    t.grid = qobject_cast<TZarvoDBGrid *>(w);
    t.line = qobject_cast<QLineEdit *>(w);
    t.text = qobject_cast<QTextEdit *>(w);
    t.plain = qobject_cast<QPlainTextEdit *>(w);
    return t;
}

// The text as displayed in the current cell, not the stored value. Without a current cell it is
// empty, which ActionUpdate reads as nothing to copy.
QString gridCellText(TZarvoDBGrid *grid)
{
    const QModelIndex index = grid->currentIndex();
    return index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
}

} // namespace

// The host's window becomes the parent, so it owns this object and the actions made here. The
// order matters at the end: ActionUpdate touches the actions, so they have to exist before its
// first call and before the timer starts.
TMainActions::TMainActions(TToolActionsHost &Host) : QObject(Host.Window()), F(Host)
{
    setObjectName(QStringLiteral("MainActions"));
    // Parents each action to the window and names it, so that a search of the window by name, as
    // in MainWindowAction, can find it. Passing this as the context of the connection cuts the
    // handler off once this object is gone.
    const auto make = [this](const char *name, const QString &caption, auto run) {
        auto *a = new QAction(caption, F.Window());
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    Properties = make("Properties", QStringLiteral("&Właściwości..."), [this] { PropertiesExecute(); });
    Password = make("Password", QStringLiteral("Zmień &hasło..."), [this] { PasswordExecute(); });
    CreateBackup =
        make("CreateBackup", QStringLiteral("Utwórz kopię &zapasową..."), [this] { CreateBackupExecute(); });
    RestoreBackup = make("RestoreBackup", QStringLiteral("Odzyskaj z &kopii zapasowej..."),
                         [this] { RestoreBackupExecute(); });
    Compact = make("Compact", QStringLiteral("Kom&paktuj"), [this] { CompactExecute(); });
    Categories = make("Categories", QStringLiteral("&Kategorie..."), [this] { F.EditCategories(0); });
    Print = make("Print", QStringLiteral("&Drukuj..."), [this] { PrintExecute(); });
    Print->setShortcut(QKeySequence::Print);
    EnvelopePrint =
        make("EnvelopePrint", QStringLiteral("&Drukuj koperty..."), [this] { EnvelopePrintExecute(); });
    ExportVCard =
        make("ExportVCard", QStringLiteral("Wizytówka (vCard)..."), [this] { ExportVCardExecute(); });
    ExportCSV = make("ExportCSV", QStringLiteral("Plik tekstowy (csv)..."), [this] { ExportCSVExecute(); });
    ExportWAB = make("ExportWAB", QStringLiteral("Książka adresowa..."), [this] { ExportWABExecute(); });
    // The other system's address-book file cannot exist here: never enabled,
    // and the export section says why.
    ExportWAB->setEnabled(false);
    CutText = make("CutText", QStringLiteral("Wyt&nij"), [this] { CutTextExecute(); });
    CopyText = make("CopyText", QStringLiteral("&Kopiuj"), [this] { CopyTextExecute(); });
    PasteText = make("PasteText", QStringLiteral("Wkl&ej"), [this] { PasteTextExecute(); });
    SelectAll = make("SelectAll", QStringLiteral("Zaznacz wszystko"), [this] { SelectAllExecute(); });
    Find = make("Find", QStringLiteral("&Znajdź"), [this] { FindExecute(); });
    Find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    ForgetPasswords =
        make("ForgetPasswords", QStringLiteral("Zapomnij &hasła"), [this] { ForgetPasswordsExecute(); });
    Accounts = make("Accounts", QStringLiteral("Konta &pocztowe..."), [this] {
        // The mail service is asked for when the command runs, not when the action is made, so one
        // that appears later is still found and a missing one makes the command do nothing.
        if (F.MailService())
            F.MailService()->ShowAccounts(F.Window());
    });
    MailFilters = make("MailFilters", QStringLiteral("&Reguły wiadomości..."), [this] {
        if (F.Doc() && F.MailService() && F.CanLeaveSection(true))
            F.MailService()->ShowMailFilters(F.Window());
    });
    CheckUpdate = make("CheckUpdate", QStringLiteral("&Aktualizuj Zarvo Tessarium..."),
                       [this] { CheckUpdateExecute(); });
    BugReport = make("BugReport", QStringLiteral("Raport o &błędach..."), [this] { BugReportExecute(); });
    YourOpinion = make("YourOpinion", QStringLiteral("Twoja &opinia..."), [this] { YourOpinionExecute(); });
    // A service address the installation leaves empty has nothing to open.
    const auto serviceLink = [&make](const char *name, const QString &caption, const QString &key) {
        // Read once, while the action is made: a later change of the program's ini does not reach
        // the link or its enabled state. A value of blanks alone counts as empty. ActionUpdate
        // leaves these links alone, so the state set here stays.
        const QString address = ReadProgramIniString(QStringLiteral("Service"), key);
        QAction *a = make(name, caption, [address] { zv::ui::urlPolicy().OpenURL(address); });
        a->setEnabled(!address.trimmed().isEmpty());
        return a;
    };
    FAQ = serviceLink("FAQ", QStringLiteral("Częste pytania (FAQ)"), QStringLiteral("FAQ"));
    ZarvoWebPage = serviceLink("ZarvoWebPage", QStringLiteral("Serwis Brimlow"), QStringLiteral("Home"));

    // Held as a replaceable function, as are Printers and Online below. The export commands call
    // this one without testing it, so it must stay set; the other two are tested before use.
    ExportFileDialog = [this](const QString &title, const QString &filter, const QString &fileName) {
        return saveDialog(F.Window(), title, filter, fileName);
    };
    // Without a printer the printouts go to a PDF file the user chooses.
    Printers = [] {
        const QStringList names = QPrinterInfo::availablePrinterNames();
        return names.isEmpty() ? QStringList{QStringLiteral("PDF")} : names;
    };
    Online = [this] { return F.Online(); };
    // Both names lead to the wizard, but by different ways. CheckUpdate goes through the
    // connection test and then requests UpdateWizard; a direct request for UpdateWizard opens the
    // window without that test.
    F.RegisterService(zv::service::UpdateWizard, [this](const QStringList &) { ShowUpdateWizard(); });
    F.RegisterService(zv::service::CheckUpdate, [this](const QStringList &) { CheckUpdateExecute(); });

    // The actions' update handlers run while the program idles, as the
    // action lists of the section views do.
    auto *idle = new QTimer(this);
    // Five rounds a second, so a command may lag behind a change of focus or selection by about
    // 200 ms. Whatever ActionUpdate calls has to stay quick, since it runs in the user interface's
    // event loop.
    idle->setInterval(200);
    connect(idle, &QTimer::timeout, this, [this] { ActionUpdate(); });
    idle->start();
    // Sets the right state at once instead of leaving the commands enabled until the first tick.
    ActionUpdate();
}

// Relies on the object name given in the constructor and on the object being a direct child of the
// window. Null means the actions have not been installed there, which InstallMainActions uses as
// its test.
TMainActions *TMainActions::Of(QObject &Window)
{
    return Window.findChild<TMainActions *>(QStringLiteral("MainActions"), Qt::FindDirectChildrenOnly);
}

void TMainActions::ActionUpdate()
{
    const bool open = F.DataOpen();
    // Without open data these commands are disabled, and a disabled action ignores its shortcut
    // too, so Ctrl+F does nothing then. Commands not handled in this method, such as CheckUpdate
    // or BugReport, stay usable with no identity open.
    for (QAction *a : {Properties, Password, CreateBackup, RestoreBackup, Compact, Categories,
                       ForgetPasswords, Accounts, MailFilters, Find, Print})
        a->setEnabled(open);
    // A group's export needs a group.
    TDocDM *dm = F.Doc();
    // Outside the groups section open data is enough. In the groups section the Groups data set
    // must also be active and have a row.
    ExportCSV->setEnabled(
        open && (F.CurrentSection() != sectGroups || (dm && dm->Groups.Active() && !dm->Groups.IsEmpty())));
    EnvelopePrint->setEnabled(open && F.CurrentSection() == sectAddress);
    ExportVCard->setEnabled(open && F.CurrentSection() == sectAddress && dm &&
                            dm->SelectionKeys(TDocDM::selAddress).Count() > 0);

    const TextTarget t = focusedTarget();
    // These start as false, so with no text control or grid in focus the three commands end up
    // disabled. Copy needs a selection, Cut also needs a control that can be edited, and Paste
    // needs an editable control and text on the clipboard.
    bool cut = false, copy = false, paste = false;
    if (t.line) {
        copy = t.line->hasSelectedText();
        cut = copy && !t.line->isReadOnly();
        paste = !t.line->isReadOnly() && clipboardHasText();
    } else if (t.text) {
        copy = t.text->textCursor().hasSelection();
        cut = copy && !t.text->isReadOnly();
        paste = !t.text->isReadOnly() && clipboardHasText();
    } else if (t.plain) {
        copy = t.plain->textCursor().hasSelection();
        cut = copy && !t.plain->isReadOnly();
        paste = !t.plain->isReadOnly() && clipboardHasText();
    } else if (t.grid) {
        // A grid has no text selection to ask about, so a current cell with visible text takes its
        // place. Cut and Paste further depend on whether the current field can be edited.
        const bool text = !gridCellText(t.grid).isEmpty();
        copy = text;
        cut = text && t.grid->CanEditCurrentField();
        paste = t.grid->CanEditCurrentField() && clipboardHasText();
    }
    CutText->setEnabled(cut);
    CopyText->setEnabled(copy);
    PasteText->setEnabled(paste);
    // TIdentityActions has no part in this timer's set-up, so its update is driven from here. The
    // test for null is needed: the constructor's own call comes before InstallMainActions has
    // created that object.
    if (TIdentityActions *identity = TIdentityActions::Of(*F.Window()))
        identity->ActionUpdate();
}

// ---- database tools ----

void TMainActions::Reopen(const QString &Name, const QString &Folder)
{
    // Callers must have checked that Doc() is not null, as it is used here without a test. Errors
    // of the zv::Error kind end here with a log entry and a message, so a caller carries on with
    // its remaining steps even if the identity stays closed.
    TDocDM *dm = F.Doc();
    try {
        if (F.OpenIdentity(Name, Folder, true))
            dm->OpenDocument();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "opening the identity again failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}

void TMainActions::CreateBackupExecute()
{
    TDocDM *dm = F.Doc();
    if (!dm || !F.DataOpen())
        return;
    TCreateBackupDlg dlg(dm->IdentityFolder(), zv::ui::VisibleOwner(F.Window()));
    dlg.FileName->setText(GetAutoBackupFileName(BackupFolderHere(F.Settings().BackupFolder),
                                                dm->IdentityFolder(), zv::today()));
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Copied before closing, because Reopen needs both after the identity is closed.
    const QString name = dm->IdentityName(), folder = dm->IdentityFolder();
    // A refused close ends the command with nothing written and nothing to reopen.
    if (!dm->CloseIdentity(true))
        return;
    const QString file = dlg.FileName->text();
    try {
        // The file name the user settled on decides the format: a name recognised as the program's
        // own goes to the archive writer, any other to the zip writer.
        if (IsOwnFormatBackupName(file))
            dm->BackupToArchive(file, dlg.Compression->isChecked(), 3, dlg.Attachments->isChecked());
        else
            dm->BackupToZip(file, dlg.Compression->isChecked(), 3, dlg.Attachments->isChecked());
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the backup failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
    Reopen(name, folder);
}

void TMainActions::RestoreBackupExecute()
{
    TDocDM *dm = F.Doc();
    if (!dm || !F.DataOpen())
        return;
    const QString name = dm->IdentityName(), folder = dm->IdentityFolder();
    // Asked before the file dialog, and held from before the identity closes.
    if (!IdentityAloneNow(folder))
        return;
    const QString file = F.ChooseBackupFile(BackupFolderHere(F.Settings().BackupFolder));
    if (file.isEmpty())
        return;
    std::optional<TIdentityAlone> alone;
    // The order counts. If the folder cannot be held, the short circuit leaves the identity open;
    // if the close is refused, leaving the method destroys the hold again.
    if (!TakeIdentityAlone(alone, folder) || !dm->CloseIdentity(true))
        return;
    try {
        dm->RestoreBackup(file);
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the restore failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
    // Ends the hold before the identity is opened again. This also runs after a failed restore, so
    // the user gets back to the same name and folder.
    alone.reset();
    Reopen(name, folder);
}

void TMainActions::CompactExecute()
{
    TDocDM *dm = F.Doc();
    if (!dm || !F.DataOpen())
        return;
    const QString name = dm->IdentityName(), folder = dm->IdentityFolder();
    std::optional<TIdentityAlone> alone;
    if (!TakeIdentityAlone(alone, folder) || !dm->CloseIdentity(true))
        return;
    try {
        // Handlers are tried in the order written, so the narrower one stays first: an identity in
        // use is shown in the exception's own words and not logged, while another zv::Error is
        // logged and answered with a general sentence.
        dm->CompactDatabase(*dm, folder);
    } catch (const EIdentityInUse &e) {
        zv::ui::messageBox(e.text(), zv::ui::Icon::Warning);
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "compacting" << folder << "failed:" << e.text();
        zv::ui::messageBox(QStringLiteral("W trakcie kompaktowania bazy danych wystąpił błąd."),
                           zv::ui::Icon::Warning);
    }
    alone.reset();
    Reopen(name, folder);
}

void TMainActions::PasswordExecute()
{
    TDocDM *dm = F.Doc();
    if (!dm || !F.DataOpen())
        return;
    const QString name = dm->IdentityName(), folder = dm->IdentityFolder();
    // Asked before the password questions, and held from before the identity closes.
    if (!IdentityAloneNow(folder))
        return;
    const QString current = dm->Descriptor().DBPassword();
    // An identity without a password skips this question. Otherwise the current password must be
    // confirmed before the dialog for the new one appears.
    if (!current.isEmpty() && !dm->ConfirmPassword(current))
        return;
    QString newPassword;
    bool safeOnly = false;
    {
        TChangePswdDlg dlg(zv::ui::VisibleOwner(F.Window()));
        if (dlg.exec() != QDialog::Accepted)
            return;
        // The answers are copied out because the dialog ends with this block, before the identity
        // is closed and the work begins.
        newPassword = dlg.NewPassword();
        safeOnly = dlg.SafeOnly();
    }
    std::optional<TIdentityAlone> alone;
    if (!TakeIdentityAlone(alone, folder) || !dm->CloseIdentity(false))
        return;
    // Together these two carry the result past Reopen, so the message comes once the identity has
    // been opened again. Changed means success, a refusal text means the identity was in use, and
    // neither means another failure, which has already been logged.
    bool changed = false;
    QString refusal;
    try {
        changed = dm->ChangeIdentityPassword(folder, newPassword, safeOnly);
    } catch (const EIdentityInUse &e) {
        refusal = e.text();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the password change failed:" << e.text();
    }
    alone.reset();
    Reopen(name, folder);
    if (changed)
        zv::ui::messageBox(QStringLiteral("Hasło zostało zmienione."), zv::ui::Icon::Information);
    else if (!refusal.isEmpty())
        zv::ui::messageBox(refusal, zv::ui::Icon::Warning);
    else
        zv::ui::messageBox(QStringLiteral("Hasła nie można zmienić."), zv::ui::Icon::Error);
}

void TMainActions::PropertiesExecute()
{
    TDocDM *dm = F.Doc();
    if (!dm || !F.DataOpen())
        return;
    TZvDBDescr3 &descriptor = dm->Descriptor();
    TPropertiesDlg dlg(zv::ui::VisibleOwner(F.Window()));
    descriptor.ReadHeader();
    dlg.SetIdentity(dm->Identity(), descriptor, &F.IdentityList());
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Written while the identity is still open in its old folder, before any move. A failure is
    // logged and the rest of the command goes on.
    if (!descriptor.WriteHeader())
        qCWarning(zvLogShell) << "the identity's descriptor could not be written";
    const QString oldName = dm->IdentityName();
    // Looked up under the old name and used down to the rename, so nothing in between may reorder
    // the list. If the name is not listed, neither the move nor the rename takes place.
    const int index = F.IdentityList().IndexOfName(oldName);
    if (index < 0)
        return;
    const QString oldFolder = F.IdentityList().GetItem(index)->Folder;
    QString newFolder = dlg.DBFolder->text();
    // Gives the folder its closing slash, so "/data/work" becomes "/data/work/". An empty field is
    // left empty and means no move.
    if (!newFolder.isEmpty() && !newFolder.endsWith(QLatin1Char('/')))
        newFolder += QLatin1Char('/');
    // Comparing absolute paths lets a relative and a full spelling of the same folder count as
    // equal, so no copy is started onto itself.
    if (!newFolder.isEmpty() &&
        QFileInfo(newFolder).absoluteFilePath() != QFileInfo(oldFolder).absoluteFilePath()) {
        std::optional<TIdentityAlone> alone;
        // If the hold or the close is refused, only the move is skipped; the rename and the saving
        // of the list below still run.
        if (TakeIdentityAlone(alone, oldFolder) && dm->CloseIdentity(false)) {
            // The splash shows each file copied; the old folder goes only
            // after the copy was checked whole.
            QString openFolder = oldFolder;
            if (CopyIdentityFolder(oldFolder, newFolder)) {
                RemoveOldIdentityFolder(oldFolder);
                F.IdentityList().GetItem(index)->Folder = newFolder;
                openFolder = newFolder;
            } else {
                zv::ui::messageBox(QStringLiteral("Nie można przenieść bazy danych do wskazanego folderu."),
                                   zv::ui::Icon::Warning);
            }
            alone.reset();
            Reopen(oldName, openFolder);
        }
    }
    const QString newName = dlg.Identity->text();
    if (!newName.isEmpty() && newName != oldName) {
        // The name is kept in three places that have to agree: the data module, the list's default
        // and the list entry. The default changes only if it pointed to this identity.
        dm->SetIdentityName(newName);
        if (F.IdentityList().DefaultIdentity == oldName)
            F.IdentityList().DefaultIdentity = newName;
        F.IdentityList().GetItem(index)->Name = newName;
    }
    if (!F.IdentityList().SaveToFile(F.IdentityList().FileName))
        qCWarning(zvLogShell) << "the identity list cannot be written to" << F.IdentityList().FileName;
    F.BuildIdentitiesMenu();
}

// ---- printing and export ----

void TMainActions::PrintExecute()
{
    QStringList printers;
    {
        // The block ends the busy cursor before a message can appear. With the function set in the
        // constructor the list has at least "PDF", so the message below needs a replaced or unset
        // Printers.
        zv::ui::BusyCursor busy;
        printers = Printers ? Printers() : QStringList();
    }
    if (printers.isEmpty()) {
        zv::ui::messageBox(QStringLiteral("Żadna drukarka nie została zainstalowana."), zv::ui::Icon::Error);
        return;
    }
    if (!F.CanLeaveSection(false))
        return;
    using namespace zv::service;
    // Indexed directly by the section number, so the order must follow the section constants;
    // index 5, for instance, gives PrintAddressBook. A new section in this range needs its entry
    // here.
    static const QLatin1String prints[] = {PrintSummary,      PrintMessage,       PrintCalendar,
                                           PrintTasks,        PrintAnniversaries, PrintAddressBook,
                                           PrintGroupMembers, PrintNotes,         PrintSafe};
    // Keeps the index within the table. From sectSMS onwards nothing is requested and the command
    // ends quietly.
    if (F.CurrentSection() >= sectSummary && F.CurrentSection() < sectSMS)
        F.RequestService(prints[F.CurrentSection()]);
}

void TMainActions::EnvelopePrintExecute()
{
    // Works on the address view whatever the current section is. A missing view, or one that
    // cannot commit its pending edits, stops the printing.
    auto *view = dynamic_cast<TSectionView *>(F.SectionView(sectAddress));
    if (view && view->CommitPendingEdits())
        F.RequestService(zv::service::PrintEnvelopes);
}

QString TMainActions::CsvFileName(int Section)
{
    // Indexed by section number, with an empty first entry so that the others line up: index 5
    // gives "adresy.csv". The range test comes first, so the summary and numbers outside the table
    // give an empty suggestion.
    static const char *const names[] = {
        "",           "wiadomosci.csv", "spotkania.csv", "zadania.csv", "rocznice.csv",
        "adresy.csv", "grupy.csv",      "notatki.csv",   "sejf.csv",    "sms.csv"};
    return Section > sectSummary && Section <= sectSMS ? QLatin1String(names[Section]) : QString();
}

void TMainActions::ExportVCardExecute()
{
    TDocDM *dm = F.Doc();
    if (!dm || !F.CanLeaveSection(false) || !F.SectionView(sectAddress))
        return;
    // Every marked person goes into the file; one alone (or none) is the
    // person shown, and the file is named after them.
    const TKeyList &keys = dm->SelectionKeys(TDocDM::selAddress);
    QStringList ids;
    QString name = QStringLiteral("Wizytówki");
    // Keys 12, 40 and 7 become the argument "12,40,7", with "Wizytówki.vcf" suggested as the file.
    // With one key or none the shown person's address_id and display_name are used; if nobody is
    // shown, the list of ids stays empty.
    if (keys.Count() > 1) {
        for (int i = 0; i < keys.Count(); ++i)
            ids << QString::number(keys.GetKey(i));
    } else if (dm->SelAddress.Active() && !dm->SelAddress.IsEmpty()) {
        ids << dm->SelAddress.FieldByName(QStringLiteral("address_id")).AsString();
        name = dm->SelAddress.FieldByName(QStringLiteral("display_name")).AsString();
    }
    const QString file = ExportFileDialog(QStringLiteral("Eksport wizytówek"),
                                          QStringLiteral("Pliki wizytówek (vCard) (*.vcf)"), name + ".vcf");
    if (file.isEmpty())
        return;
    F.RequestService(zv::service::ExportVCard, {ids.join(QLatin1Char(',')), file});
}

void TMainActions::ExportCSVExecute()
{
    if (!F.DataOpen() || !F.CanLeaveSection(false))
        return;
    const QString file = ExportFileDialog(QStringLiteral("Eksport plików tekstowych"),
                                          QStringLiteral("CSV (*.csv)"), CsvFileName(F.CurrentSection()));
    if (file.isEmpty())
        return;
    // The service receives the section as decimal text after the file name, since service
    // arguments are strings. The data sets are refreshed once the request returns.
    F.RequestService(zv::service::ExportCsvFile, {file, QString::number(int(F.CurrentSection()))});
    if (TDocDM *dm = F.Doc())
        dm->Doc.RefreshAll();
}

void TMainActions::ExportWABExecute()
{
    TDocDM *dm = F.Doc();
    if (!dm || !F.DataOpen() || !F.CanLeaveSection(false))
        return;
    const QString file = ExportFileDialog(QStringLiteral("Eksport książki adresowej"),
                                          QStringLiteral("Książka adresowa (*.wab)"),
                                          dm->GetIdentityFolderName() + QStringLiteral(".wab"));
    if (file.isEmpty())
        return;
    F.RequestService(zv::service::ExportWabFile, {file});
    dm->Doc.RefreshAll();
}

// ---- clipboard ----

void TMainActions::CutTextExecute()
{
    // The target is worked out again here, because the focus may have moved since the last
    // ActionUpdate.
    const TextTarget t = focusedTarget();
    if (t.line)
        t.line->cut();
    else if (t.text)
        t.text->cut();
    else if (t.plain)
        t.plain->cut();
    else if (t.grid)
        t.grid->CutToClipboard();
}

void TMainActions::CopyTextExecute()
{
    const TextTarget t = focusedTarget();
    if (t.line)
        t.line->copy();
    else if (t.text)
        t.text->copy();
    else if (t.plain)
        t.plain->copy();
    else if (t.grid)
        t.grid->CopyToClipboard();
}

void TMainActions::PasteTextExecute()
{
    const TextTarget t = focusedTarget();
    if (t.line) {
        t.line->paste();
    } else if (t.text) {
        t.text->paste();
    } else if (t.plain) {
        t.plain->paste();
    } else if (t.grid) {
        // A link dropped into the recipients: the address without "mailto:";
        // the clipboard gets its text back afterwards.
        QClipboard *clipboard = QApplication::clipboard();
        const QString text = clipboard->text();
        if (t.grid->objectName() == QLatin1String("RecipientsGrid") &&
            text.startsWith(QLatin1String("mailto:"))) {
            // Drops the seven characters of "mailto:", so "mailto:office" is pasted as "office".
            // The test is case-sensitive, so "MAILTO:" is pasted as it stands.
            clipboard->setText(text.mid(7));
            // The guard puts the text back when this block is left, after the paste and even if
            // the paste throws. It holds its own copy of the text.
            const auto restore = qScopeGuard([clipboard, text] { clipboard->setText(text); });
            t.grid->PasteFromClipboard();
        } else {
            t.grid->PasteFromClipboard();
        }
    }
}

void TMainActions::SelectAllExecute()
{
    // A focused grid is left out on purpose of the branches below: the command selects text in
    // text controls and does nothing for a grid.
    const TextTarget t = focusedTarget();
    if (t.line)
        t.line->selectAll();
    else if (t.text)
        t.text->selectAll();
    else if (t.plain)
        t.plain->selectAll();
}

// ---- search, mail, help ----

void TMainActions::FindExecute()
{
    try {
        F.FindInSections(-1, QString());
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the search failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}

void TMainActions::ForgetPasswordsExecute()
{
    TDocDM *dm = F.Doc();
    if (!dm)
        return;
    // Cancel is the default button, so pressing Enter at once does not delete the passwords.
    if (zv::ui::question(
            QStringLiteral("Czy na pewno chcesz usunąć wszystkie zapamiętane hasła do kont pocztowych?"),
            zv::ui::Buttons(zv::ui::Button::Ok) | zv::ui::Button::Cancel, zv::ui::Button::Cancel,
            zv::ui::Icon::Warning) == zv::ui::Button::Ok &&
        F.MailService())
        F.MailService()->ForgetPasswords();
}

void TMainActions::CheckUpdateExecute()
{
    // An unset Online function counts as being connected.
    if (Online && !Online()) {
        zv::ui::messageBox(QStringLiteral("Brak połączenia."), zv::ui::Icon::Warning);
        return;
    }
    // The update wizard, shown without waiting.
    F.RequestService(zv::service::UpdateWizard);
}

void TMainActions::ShowUpdateWizard()
{
    // One wizard at a time; a second request brings it forward.
    if (FUpdateWizard) {
        FUpdateWizard->show();
        FUpdateWizard->raise();
        FUpdateWizard->activateWindow();
        return;
    }
    FUpdateWizard = new TUpdateWizardDlg(zv::ui::VisibleOwner(F.Window()));
    // Taken from the settings when the wizard is created. A request that merely brings the
    // existing wizard forward does not refresh it.
    FUpdateWizard->Proxy = F.Settings().Proxy;
    FUpdateWizard->BackupIdentity = [this] { return BackupBeforeUpdate(); };
    FUpdateWizard->show();
}

// The wizard calls this through BackupIdentity. False means the identity could not be closed. True
// does not promise a backup: it also comes back when no data is open, and after a failed backup
// that the user has been told about.
bool TMainActions::BackupBeforeUpdate()
{
    TDocDM *dm = F.Doc();
    if (!dm || !F.DataOpen())
        return true;
    const QString file = dm->GetAutoBackupFileName();
    // Today's automatic backup already holds the data.
    if (QFile::exists(file))
        return true;
    const QString name = dm->IdentityName(), folder = dm->IdentityFolder();
    if (!dm->CloseIdentity(true))
        return false;
    try {
        dm->BackupToZip(file, true, 3, true);
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the backup before the update failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
    Reopen(name, folder);
    return true;
}

// The texts are numbered templates: %1 program, %2 version, %3 system, %4 browser and, in the
// error report alone, %5 for the anti-spam state.
QString TMainActions::ReportBody(bool Opinion, const QString &OsName, const QString &BrowserVersion,
                                 bool AntiSpam)
{
    const QString head = QStringLiteral("Używam programu %1 %2\ni chciał(a)bym ");
    const QString system = QStringLiteral("\n\nInformacja o systemie:\n%3\nInternet Explorer %4\n\n");
    QString text;
    if (Opinion)
        text =
            head +
            QStringLiteral("zgłosić propozycję nowych funkcji lub zmian w działaniu istniejących funkcji.") +
            system + QStringLiteral("Opis nowej funkcji (zmiany):\n\nUzasadnienie:\n\n");
    else
        text = head + QStringLiteral("poinformować o wystąpieniu błędu.") + system +
               QStringLiteral("Opis błędu:\n\nCzynności jakie należy wykonać aby powtórzyć błąd:\n\nAktualny "
                              "rezultat:\n\nOczekiwany rezultat:\n\nJak często występuje błąd:\n\nDodatkowe "
                              "informacje (antywirus, zapora ogniowa itp.):\n\nAnty-Spam: %5");
    // This form of arg fills four markers in one pass, so a "%2" inside one of the values is not
    // taken for a marker. %5 is left over for the next call, which is skipped for an opinion
    // because that text has no such marker.
    text = text.arg(zv::ui::applicationTitle(), TAboutBox::ProductVersion, OsName, BrowserVersion);
    if (!Opinion)
        text = text.arg(AntiSpam ? QStringLiteral("Włączony") : QStringLiteral("Wyłączony"));
    return text;
}

void TMainActions::BugReportExecute()
{
    QString browser;
    GetInternetExplorerVersion(browser);
    F.NewMessageTo(QString(), ReadProgramIniString(QStringLiteral("Service"), QStringLiteral("BugCenter")),
                   QStringLiteral("Zarvo Tessarium - Raport o błędach"),
                   ReportBody(false, QSysInfo::prettyProductName(), browser, F.Settings().AntiSpamActive),
                   {});
}

void TMainActions::YourOpinionExecute()
{
    QString browser;
    GetInternetExplorerVersion(browser);
    // The last argument of ReportBody has no effect on an opinion, so false is passed instead of
    // the real setting.
    F.NewMessageTo(QString(), ReadProgramIniString(QStringLiteral("Service"), QStringLiteral("BugCenter")),
                   QStringLiteral("Zarvo Tessarium - Opinia"),
                   ReportBody(true, QSysInfo::prettyProductName(), browser, false), {});
}

// ---- menus ----

QAction *MainWindowAction(const TZvMainForm &Form, const QString &Name)
{
    // Searches the window's children at every depth. A missing name gives null after a critical
    // log entry, so callers have to cope with null.
    auto *found = Form.findChild<QAction *>(Name);
    if (!found)
        qCCritical(zvLogShell) << "the main window has no action named" << Name;
    return found;
}

void InstallMainActions(TZvMainForm &Form)
{
    // Makes a repeated call harmless: a second pass would add the menus and their items again.
    if (TMainActions::Of(Form))
        return;
    auto *main = new TMainActions(Form.ToolHost());
    auto *identity = new TIdentityActions(Form.ToolHost());
    // The window's own menus and actions these join, by name: one not found
    // is a fault of the program (a renamed menu), logged as such; its items
    // are left out.
    const auto menu = [&Form](const char *name) {
        auto *found = Form.menuBar()->findChild<QMenu *>(QLatin1String(name));
        if (!found)
            qCCritical(zvLogShell) << "the main window has no menu named" << name;
        return found;
    };
    const auto action = [&Form](const char *name) { return MainWindowAction(Form, QLatin1String(name)); };

    if (QMenu *file = menu("miFile")) {
        // Each insertion lands directly before this action, so the order of the calls is the order
        // on screen. If it is missing, Qt takes the null as a request to append, and the items go
        // to the end of the menu.
        QAction *closeApp = action("CloseApp");
        QMenu *db = new QMenu(QStringLiteral("&Baza danych"), file);
        db->setObjectName(QStringLiteral("miDatabase"));
        db->addActions({main->Properties, main->Password});
        db->addSeparator();
        db->addActions({main->CreateBackup, main->RestoreBackup});
        db->addSeparator();
        db->addActions({main->Compact, identity->RepairIdentity});
        QMenu *exports = new QMenu(QStringLiteral("Eksportuj"), file);
        exports->setObjectName(QStringLiteral("miExport"));
        exports->addActions({main->ExportVCard, main->ExportCSV, main->ExportWAB});
        file->insertMenu(closeApp, db);
        file->insertSeparator(closeApp);
        file->insertMenu(closeApp, exports);
        file->insertSeparator(closeApp);
        file->insertAction(closeApp, main->Print);
        file->insertAction(closeApp, main->EnvelopePrint);
        file->insertSeparator(closeApp);
    }
    QMenu *edit = new QMenu(QStringLiteral("&Edycja"), Form.menuBar());
    edit->setObjectName(QStringLiteral("miEdit"));
    edit->addActions({main->CutText, main->CopyText, main->PasteText});
    edit->addSeparator();
    edit->addAction(main->SelectAll);
    edit->addSeparator();
    edit->addAction(main->Find);
    // The Edit menu is placed before View. Without a View menu it is still created but does not
    // appear on the bar.
    if (QMenu *view = menu("miView"))
        Form.menuBar()->insertMenu(view->menuAction(), edit);
    if (QMenu *tools = menu("miTools")) {
        tools->addSeparator();
        tools->addActions({main->Accounts, main->MailFilters, main->ForgetPasswords});
        tools->addSeparator();
        tools->addActions({identity->MailCleanup, identity->InitAntiSpam, identity->Synchronize});
        tools->addSeparator();
        tools->addActions(
            {main->Categories, identity->SelectSkin, identity->SettingsWizard, identity->Options});
    }
    if (QMenu *help = menu("miHelp")) {
        QAction *about = action("About");
        help->insertActions(about, {main->FAQ, main->BugReport, main->YourOpinion, main->ZarvoWebPage});
        help->insertSeparator(about);
        help->insertAction(about, main->CheckUpdate);
        help->insertSeparator(about);
    }
}
