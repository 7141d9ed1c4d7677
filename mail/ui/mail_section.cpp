/*
 * Connects the mail section to the main window. InstallMailSection fills the hook tables through
 * which the mail windows and the mail core reach dialogs and the window, remembers the section
 * host, and registers the mail service, the services called by name, the settings pages and the
 * section view. The hooks are shared by the process and capture no host: they look it up when
 * called, so a later installation redirects them to its own window. Once the bound window is
 * destroyed the lookup yields null, and requests that need the host are dropped.
 */
#include "mail/ui/mail_section.h"

#include "datastore/doc_contacts_services.h"
#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "mail/core/doc_mail.h"
#include "mail/core/identity_upgrade_services.h"
#include "mail/core/mail_store_services.h"
#include "mail/core/message_opening.h"
#include "mail/core/pgp_bridge.h"
#include "mail/ui/account_rows_link.h"
#include "mail/ui/account_wizard_dialog.h"
#include "mail/ui/anti_spam_wizard_dialog.h"
#include "mail/ui/logging.h"
#include "mail/ui/mail_cleanup_dialog.h"
#include "mail/ui/mail_folder_dialog.h"
#include "mail/ui/mail_form.h"
#include "mail/ui/mail_list_filter.h"
#include "mail/ui/mail_options_pages.h"
#include "mail/ui/mail_preview_pane.h"
#include "mail/ui/mail_run_host.h"
#include "mail/ui/mail_section_view.h"
#include "mail/ui/mail_view_commands.h"
#include "mail/ui/message_source_dialog.h"
#include "mail/ui/message_windows.h"
#include "mail/ui/msg_edit_form.h"
#include "mail/ui/msg_view_form.h"
#include "mail/ui/new_message.h"
#include "mail/ui/rules_new_from_message_dialog.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/boolean_store.h"
#include "platform/ui/widgets/form_list.h"
#include "platform/ui/widgets/info_dialogs.h"
#include "platform/ui/widgets/program_images.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

// The host last installed, while its window lives.
struct TBoundHost
{
    // Not owned, and valid only as long as Window is set. The QPointer clears itself when the
    // window is destroyed, which is why host() tests Window before it hands out this pointer.
    TZvSectionHost *Host = nullptr;
    QPointer<QWidget> Window;
};

TBoundHost &boundHost()
{
    static TBoundHost bound;
    return bound;
}

TZvSectionHost *host()
{
    const TBoundHost &b = boundHost();
    return b.Window ? b.Host : nullptr;
}

QWidget *mainWindow() { return host() ? host()->MainWindow() : nullptr; }

// Owner of a dialog opened for `candidate` (none while the window is hidden).
QWidget *ownerFor(QWidget *candidate) { return zv::ui::VisibleOwner(candidate ? candidate : mainWindow()); }

// A service another section offers, through the main window.
void requestService(const QString &name, const QStringList &arguments = {})
{
    if (TZvSectionHost *h = host())
        h->RequestService(name, arguments);
}

// The composer as the message operations fill it. The window owns itself
// (it is deleted when closed); the seam only refers to it.
class TComposerSeam : public TMessageEditorSeam
{
public:
    explicit TComposerSeam(TMsgEditForm *form) : F(form) {}
    void AddToAddresses(TIdEMailAddressList &list) override
    {
        // Closing the composer deletes it, possibly while an operation still holds this seam. F is
        // null from then on, and this call, like the other setters below, does nothing.
        if (F)
            F->AddToAddresses(list);
    }
    void AddCcAddresses(TIdEMailAddressList &list) override
    {
        if (F)
            F->AddCcAddresses(list);
    }
    void AddBccAddresses(TIdEMailAddressList &list) override
    {
        if (F)
            F->AddBccAddresses(list);
    }
    void SetReplyReferences(const QString &inReplyTo, const QString &references,
                            const QString &messageId) override
    {
        if (F)
            F->SetReplyReferences(inReplyTo, references, messageId);
    }
    void SetThreadHeaders(const QString &inReplyTo, const QString &references) override
    {
        if (F)
            F->SetThreadHeaders(inReplyTo, references);
    }
    void SetSubjectText(const QString &subject) override
    {
        if (F)
            F->SetSubjectText(subject);
    }
    // Empty once the window is gone, so callers have to be ready for having no folder.
    QString WorkFolder() const override { return F ? F->Message().WorkFolder() : QString(); }
    void AddAttachmentFile(const QString &fileName, const QString &contentType) override
    {
        if (F)
            F->AddAttachmentFile(fileName, contentType);
    }
    void AddRelatedPart(const QString &fileName, const QString &contentType,
                        const QString &contentId) override
    {
        if (F)
            F->AddRelatedPart(fileName, contentType, contentId);
    }
    void LoadContent(const QString &fromAddress, const QStringList &body, int format,
                     const QString &charset) override
    {
        if (F)
            F->LoadContent(fromAddress, body, format, charset);
    }
    void Show() override
    {
        if (!F)
            return;
        // For a window that is already visible, show() changes nothing: raise() brings it above
        // the others and activateWindow() asks for the keyboard focus.
        F->show();
        F->raise();
        F->activateWindow();
    }

private:
    QPointer<TMsgEditForm> F;
};

// True when the wizard ended with a new account.
bool runAccountWizard(TDocDM &dm, QWidget *owner)
{
    TAccountWizardDlg dialog(dm, ownerFor(owner));
    // The answer is kept in a variable because the send and receive menu is rebuilt in either
    // case, also after a cancelled wizard.
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (TZvSectionHost *h = host())
        h->BuildSendReceiveMenu();
    return ok;
}

std::unique_ptr<TMessageEditorSeam> createMessageEditor(TDocDM &dm, TMailMsgType type, int recordId,
                                                        int priority)
{
    // The document is opened on demand when the descriptor is active but the identity is not open
    // yet. Without a main window this step is left out.
    if (mainWindow() && dm.Descriptor().Active() && !dm.IdentityOpen())
        dm.OpenDocument();
    TMsgEditForm *editor = CreateMessageEditor(dm, type, recordId, priority);
    // A null editor is passed on as a null seam, so the caller must check the result before
    // filling the message.
    return editor ? std::make_unique<TComposerSeam>(editor) : nullptr;
}

void registerWindow(QWidget *window)
{
    if (TZvSectionHost *h = host())
        h->RegisterWindow(window);
}

void unregisterWindow(QWidget *window)
{
    if (TZvSectionHost *h = host())
        h->UnregisterWindow(window);
}

void showOptions(int page)
{
    if (TZvSectionHost *h = host())
        h->ShowOptions(page);
}

// The unread counts and the mail view's lists after a message was stored
// elsewhere (a composer's save).
void messageStored(TDocDM &dm)
{
    // The counters are rebuilt even when no mail view exists. Errors end here with a log entry:
    // the message is already stored, and an exception would otherwise travel back into the
    // composer that reported the save.
    try {
        DocMail(dm).RecountUnread(0, 0);
        if (TMailForm *view = TMailForm::Instance()) {
            if (dm.MailMessages.Active())
                dm.MailMessages.Refresh();
            view->RefreshFolderNodes();
            view->CurrentMessageChanged();
        }
    } catch (const zv::Error &e) {
        qCWarning(zvLogMailUi) << "the mail view was not refreshed after a save:" << e.text();
    }
}

// Answers -1 when there is no data module or the dialog was cancelled. `name` may be null and is
// written only after an accepted choice, so the caller's text survives a cancel.
int selectFolder(QWidget *owner, int mode, int selected, QString *name)
{
    TDocDM *dm = DocDM();
    if (!dm)
        return -1;
    TMailForm *view = TMailForm::Instance();
    // The dialog is told the mail view's current folder, or 0 without a view. The folder marked at
    // the start is a separate matter and is set by the SelectFolder call that follows.
    TMailFolderDlg dialog(*dm, mode, view ? view->Folders().CurrentFolderId() : 0, ownerFor(owner));
    dialog.SelectFolder(selected);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    if (name)
        *name = dialog.FolderName->text();
    return dialog.FolderId();
}

void showMessageSource(QWidget *owner, const QStringList &lines)
{
    TMsgSourceDlg dialog(ownerFor(owner));
    dialog.Body->setPlainText(lines.join(u'\n'));
    dialog.exec();
}

QString folderInfo(QWidget *owner, const QString &name, bool nameEditable, int unread, int total,
                   const QString &size)
{
    TFolderInfoDlg dialog(ownerFor(owner));
    dialog.FolderName->setText(name);
    dialog.FolderName->setReadOnly(!nameEditable);
    dialog.UnreadMsgCount->setText(QString::number(unread));
    dialog.AllMsgCount->setText(QString::number(total));
    dialog.FolderSize->setText(size);
    // An empty answer stands for no new name. It is given after a cancel and also when the name
    // was read-only, so a caller needs no separate test for either case.
    if (dialog.exec() != QDialog::Accepted || !nameEditable)
        return QString();
    return dialog.FolderName->text();
}

// The answers of the mail windows' notices live with the program's other
// notices.
zv::ui::BooleanStore *noticeStorage()
{
    static std::unique_ptr<zv::ui::BooleanStore> store;
    static QPointer<QWidget> storeOf;
    TZvSectionHost *h = host();
    if (!h)
        return nullptr;
    // The store is built over the storage of one host, so a different main window needs a new one.
    // Because storeOf is a QPointer, a destroyed window is forgotten, and a new one that happens
    // to get the same address is not taken for it. The store remains owned here and a rebuild
    // destroys the old one, so callers should ask again instead of keeping the pointer.
    if (storeOf != h->MainWindow()) {
        store = std::make_unique<zv::ui::BooleanStoreOf<TZvAppStorage>>(h->AppStorage());
        storeOf = h->MainWindow();
    }
    return store.get();
}

// The hooks of the mail windows, shared by the process.
void installHooks()
{
    // Runs at each InstallMailSection. The hooks assigned below are simply replaced by equal ones;
    // the PGP module is the exception and is guarded by its own flag.
    InstallIdentityUpgradeServices();
    InstallMailStoreServices();
    InstallMailDialogs();
    InstallMessageWindows();

    // The optional PGP plug-in, once per run; without it its actions stay
    // hidden.
    static bool pgpLoaded = false;
    if (const QString pgp = PGPLibraryPath(); !pgpLoaded && !pgp.isEmpty()) {
        // Set before loading, so a module that fails to load is not tried again in this run. With
        // an empty path the flag stays clear and the next installation looks for the plug-in
        // again.
        pgpLoaded = true;
        LoadPGPModule(pgp);
    }

    MessageOpeningHooks().CreateMessageEditor = createMessageEditor;
    // Sending everything is asked for by triggering the window's own action, so it takes the same
    // path as the user's command. Without a host or such an action nothing happens.
    MessageOpeningHooks().SendAllMessages = [] {
        if (TZvSectionHost *h = host())
            if (QAction *sendAll = h->MainAction(QStringLiteral("SendAllMsg")))
                sendAll->trigger();
    };
    InstallMessageViewer();

    TMsgEditHooks &composer = ComposerHooks();
    composer.LoadDefaultSignature = [](TDocDM &dm, QStringList &lines) {
        DocMail(dm).LoadDefaultSignature(lines);
    };
    composer.StartMailTransfer = [](int mode, bool headersOnly, bool allMessages, bool manual,
                                    int accountId) {
        if (TZvSectionHost *h = host())
            h->StartMailTransfer(mode, headersOnly, allMessages, manual, accountId);
    };
    composer.AddEMailToAddressBook = [](TDocDM &dm, const TIdEMailAddressItem &item) {
        dm.ContactsServices->AddEMailToAddressBook(dm, item.Address(), item.Name());
    };
    composer.MessageStored = messageStored;
    // The signatures' page of the settings.
    composer.EditSignatures = [](QWidget *) { showOptions(11); };
    composer.RegisterWindow = registerWindow;
    composer.UnregisterWindow = unregisterWindow;

    TMsgViewHooks &viewer = MsgViewHooks();
    viewer.ShowOptions = [](QWidget *, int page) { showOptions(page); };
    viewer.ShowMessageSource = showMessageSource;
    viewer.PGPAvailable = [] { return ::PGPAvailable(); };
    viewer.DecodePGPText = [](QStringList &lines) { ::DecodePGPText(lines); };
    viewer.RegisterWindow = registerWindow;
    viewer.UnregisterWindow = unregisterWindow;
    viewer.InfoStorage = noticeStorage;

    TMailViewDialogs &dialogs = MailViewDialogs();
    dialogs.SelectFolder = selectFolder;
    dialogs.ShowMessageSource = showMessageSource;
    dialogs.FindInSections = [](int criterion, const QString &text) {
        if (TZvSectionHost *h = host())
            h->FindInSections(criterion, text);
    };
    dialogs.NewMailFilter = [](QWidget *owner) {
        if (TDocDM *dm = DocDM()) {
            TNewMailFilterDlg dialog(*dm, ownerFor(owner));
            dialog.exec();
        }
    };
    dialogs.ShowOptions = [](QWidget *, int page) { showOptions(page); };
    dialogs.NewCalendarEntry = [](TDocDM &, bool task, const QString &subject, const QDateTime &start,
                                  int minutes, const QString &description) {
        // The entry crosses to the other section as strings, and their order is what the handler
        // relies on: kind, subject, start as ISO text, length, description. A 30-minute
        // appointment thus has "appointment" first and "30" fourth.
        requestService(zv::service::NewCalendarEntry,
                       {task ? QStringLiteral("task") : QStringLiteral("appointment"), subject,
                        start.toString(Qt::ISODate), QString::number(minutes), description});
    };
    dialogs.FolderInfo = folderInfo;
    dialogs.ConfirmSpam = [](QWidget *owner) {
        const auto dialog =
            CreateInfoDialog(QStringLiteral("SpamPromptDlg"), noticeStorage(), ownerFor(owner));
        // True lets the caller go on. That is the answer without any question when the dialog
        // could not be made or the user asked not to see it again; otherwise Execute decides. The
        // null test has to stay first, as the other two use the dialog.
        return !dialog || !dialog->GetShowNextTime() || dialog->Execute();
    };

    TDocMailHooks &mail = DocMailHooks();
    mail.StopMailTimer = [] {
        if (TZvSectionHost *h = host())
            h->StopMailTimer();
    };
    mail.StartMailTimer = [] {
        if (TZvSectionHost *h = host())
            h->StartMailTimer();
    };
    mail.StopAllTransfers = [] {
        // The dispatcher exists only from the first transfer until FreeDispatcher, so both the
        // service and MailDM() are tested. Without a dispatcher there is no transfer to stop.
        if (TMailSectionService *service = TMailSectionService::Bound(); service && service->Run().MailDM())
            service->Run().MailDM()->StopAll();
    };
    mail.ForgetCachedPasswords = [] {
        // Reaches only the passwords held by a living dispatcher; when none exists the call has
        // nothing to do.
        if (TMailSectionService *service = TMailSectionService::Bound(); service && service->Run().MailDM())
            service->Run().MailDM()->ForgetPasswords();
    };
    mail.EnableMainWindow = [](bool enabled) {
        if (QWidget *window = mainWindow())
            window->setEnabled(enabled);
    };

    AccountRowsLink().RunAccountWizard = [](TDocDM &dm, QWidget *owner) { runAccountWizard(dm, owner); };
    AccountRowsLink().ChooseFolder = [](TDocDM &dm, QWidget *owner, int selected) {
        TMailFolderDlg dialog(dm, TMailFolderDlg::ChooseFolder, 0, ownerFor(owner));
        dialog.SelectFolder(selected);
        // Here 0 stands for no folder chosen, unlike selectFolder, which answers -1.
        return dialog.exec() == QDialog::Accepted ? dialog.FolderId() : 0;
    };
}

} // namespace

namespace {

// Runs `act` on the mail view when it exists.
void withMailForm(const std::function<void(TMailForm &)> &act)
{
    if (TMailForm *form = TMailForm::Instance())
        act(*form);
}

// The mail operations other parts of the program ask for by name.
void registerMailServices(TZvSectionHost &host)
{
    using Args = const QStringList &;
    // Arguments are strings taken by position. QStringList::value gives an empty string past the
    // end, and the number conversions turn that, or text that is no number, into 0. Handlers can
    // therefore skip counting their arguments: a folder request without any reads id 0 and is
    // stopped by the test for a positive id.
    const std::pair<QLatin1String, TZvSectionHost::TServiceHandler> services[] = {
        {zv::service::MailCleanup,
         [](Args) {
             if (TDocDM *dm = DocDM(); dm && dm->IdentityOpen())
                 RunMailCleanupDialog(*dm, ownerFor(nullptr));
         }},
        {zv::service::OpenStoredMessage,
         [](Args a) {
             // The message by its id among the contact's mail, so the
             // viewer's next and previous stay in that list and its parts
             // follow it.
             TDocDM *dm = DocDM();
             if (!dm || !dm->IdentityOpen())
                 return;
             TZvTable &list = dm->AddressMail;
             const qint64 id = a.value(0).toLongLong();
             // Evaluated from left to right, so Locate runs only for a positive id on an active
             // table. When it succeeds it has moved the table's cursor to the message, and that is
             // the row the viewer is then given.
             if (id <= 0 || !list.Active() || !list.Locate(QStringLiteral("mail_msg_id"), id)) {
                 qCInfo(zvLogMailUi) << "stored message" << a.value(0) << "is not in the contact's mail";
                 return;
             }
             if (const auto &view = MessageOpeningHooks().ViewStoredMessage)
                 view(*dm, list, dm->Attachments, dm->RelatedParts);
         }},
        {zv::service::NewMessageTo,
         [&host](Args a) {
             // The mail service is asked for at each call and may be null. Capturing the host by
             // reference relies on the handler being registered with that same host.
             if (TZvMailService *mail = host.MailService())
                 mail->NewMessageTo(a.value(0), a.value(1), {}, {}, {});
         }},
        {zv::service::NewMessageWithFiles,
         [&host](Args a) {
             if (TZvMailService *mail = host.MailService())
                 mail->NewMessageWithFiles(a);
         }},
        {zv::service::SelectFolder,
         [](Args a) {
             const int id = a.value(0).toInt();
             if (id > 0)
                 withMailForm([id](TMailForm &f) { f.Folders().SelectFolder(id); });
         }},
        {zv::service::FillAccountFilter,
         [](Args) { withMailForm([](TMailForm &f) { f.ListFilter().FillAccountFilter(); }); }},
        {zv::service::ShowAllMessages,
         [](Args) {
             withMailForm([](TMailForm &f) { f.FormAction(QStringLiteral("DisplayAll"))->trigger(); });
         }},
        {zv::service::ShowMailResults,
         [](Args a) {
             // The arguments are the texts searched for.
             withMailForm([a](TMailForm &f) {
                 // The texts have to be set before the action is triggered, since the action
                 // brings up the results whose previews mark them. In the opposite order the first
                 // preview could still be drawn with the texts of the search before.
                 f.Preview().SetSearchTexts(a);
                 f.FormAction(QStringLiteral("DisplayCustom"))->trigger();
             });
         }},
        {zv::service::PrintMessage,
         [](Args) { withMailForm([](TMailForm &f) { f.Preview().PrintMessage(QString()); }); }},
        {zv::service::ShowUnreadMail,
         [](Args) {
             withMailForm([](TMailForm &f) { f.FormAction(QStringLiteral("DisplayUnread"))->trigger(); });
         }},
        {zv::service::RefreshMailViews,
         [](Args) {
             TDocDM *dm = DocDM();
             if (!dm || !dm->IdentityOpen())
                 return;
             // Works on the data module and not on the form, so the counters and lists are brought
             // up to date even while no mail view exists.
             TDocMail &mail = DocMail(*dm);
             mail.RecountUnread(0, 0);
             mail.RefreshMailLists();
         }},
    };
    // Registers each handler under its name with the given host, which is how other sections reach
    // mail without including its headers.
    for (const auto &[name, handler] : services)
        host.RegisterService(name, handler);
}

} // namespace

void InstallMailSection(TZvSectionHost &sectionHost)
{
    // The hooks may be installed before a host is bound because they look it up only when called.
    // The binding follows at once, ahead of the service and the registrations.
    installHooks();
    boundHost() = {&sectionHost, sectionHost.MainWindow()};
    auto service = std::make_unique<TMailSectionService>(sectionHost);
    // Bound before the move: afterwards `service` is empty and get() would give null. The host
    // becomes the owner, and the service's destructor removes this binding again unless another
    // service has taken its place.
    TMailSectionService::Bind(service.get());
    sectionHost.RegisterMailService(std::move(service));
    registerMailServices(sectionHost);
    sectionHost.RegisterOptionsPages(SignatureOptionsPages());
    sectionHost.RegisterOptionsPages(SpamOptionsPages());
    // This only registers a factory. The view is made when the host calls it, and the data module
    // must exist by then, because DocDM() is dereferenced there.
    sectionHost.RegisterSectionView(
        sectMail, [](QWidget *parent) -> QWidget * { return new TMailSectionView(*DocDM(), parent); });
    // The main window is the context object of the connection, so Qt drops the connection together
    // with the window. The document is checked at each click, since it may be opened or closed in
    // between.
    if (QAction *newMessage = sectionHost.MainAction(QStringLiteral("Mail")))
        QObject::connect(newMessage, &QAction::triggered, sectionHost.MainWindow(), [] {
            if (TDocDM *dm = DocDM(); dm && dm->IdentityOpen())
                NewMessage(*dm);
        });
    // Requests of other programs and the command line that open mail windows.
    MessageWindowHooks().RunAccountWizard = [] {
        TDocDM *dm = DocDM();
        // True only when a data module exists and the wizard ended with a new account; the &&
        // keeps the wizard from opening without one.
        return dm && runAccountWizard(*dm, mainWindow());
    };
}
