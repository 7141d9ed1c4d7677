/*
 * Ties the mail code to the main window by filling tables of callbacks, so that the mail windows
 * can reach the window, its timers and its dialogs without knowing its class. InstallMailBinding
 * fills the shared tables with functions that hold no window themselves; BindMailToMainWindow
 * records the window which they look up through mainWindow() at the time of the call. Because that
 * record is a QPointer, it turns null when the window is deleted, and the hooks that work on the
 * window test for that. Dialogs are run modally here, and their results go back as return values.
 */
#include "shell/mail_binding.h"
#include "shell/message_windows.h"

#include "contacts/doc_address_book.h"
#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"
#include "mail/core/message_opening.h"
#include "mail/core/pgp_bridge.h"
#include "mail/ui/account_rows_link.h"
#include "mail/ui/account_wizard_dialog.h"
#include "mail/ui/mail_folder_dialog.h"
#include "mail/ui/mail_form.h"
#include "mail/ui/mail_view_commands.h"
#include "mail/ui/message_source_dialog.h"
#include "mail/ui/msg_edit_form.h"
#include "mail/ui/msg_view_form.h"
#include "mail/ui/rules_new_from_message_dialog.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/boolean_store.h"
#include "platform/ui/widgets/form_list.h"
#include "platform/ui/widgets/info_dialogs.h"
#include "platform/ui/widgets/program_images.h"
#include "services/mime/html_helpers.h"
#include "services/mime/msg_body.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/main_form_hosts.h"
#include "shell/main_timers.h"
#include "shell/search_in_sections.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

namespace zv::shell {

namespace {

// Returned by reference so that BindMailToMainWindow can assign it. As a static inside the
// function it is created on first use and does not depend on the start-up order of other static
// objects.
QPointer<TZvMainForm> &boundWindow()
{
    static QPointer<TZvMainForm> window;
    return window;
}

// Null before the binding and after the window is gone, so the result has to be tested before it
// is used.
TZvMainForm *mainWindow() { return boundWindow().data(); }

// Owner of a dialog opened for `candidate` (none while the window is hidden).
QWidget *ownerFor(QWidget *candidate) { return zv::ui::VisibleOwner(candidate ? candidate : mainWindow()); }

// A service of a part not built into this program yet: the window logs and
// announces it.
void requestService(const QString &name, const QStringList &arguments = {})
{
    if (TZvMainForm *form = mainWindow())
        form->RequestService(name, arguments);
}

// The composer as the message operations fill it. The window owns itself
// (it is deleted when closed); the seam only refers to it.
class TComposerSeam : public TMessageEditorSeam
{
public:
    explicit TComposerSeam(TMsgEditForm *form) : F(form) {}
    void AddToAddresses(TIdEMailAddressList &list) override
    {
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
    // An empty name means that the composer is already closed.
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
        // show() alone would not bring a window that is already visible to the front.
        F->show();
        F->raise();
        F->activateWindow();
    }

private:
    // Closing the composer deletes the form while the seam may still be in use. The pointer then
    // becomes null, and the methods above do nothing instead of reaching a deleted window.
    QPointer<TMsgEditForm> F;
};

// True when the wizard ended with a new account.
bool runAccountWizard(TDocDM &dm, QWidget *owner)
{
    TAccountWizardDlg dialog(dm, ownerFor(owner));
    const bool ok = dialog.exec() == QDialog::Accepted;
    // Looked up only after exec(), because the dialog runs its own event loop in which the window
    // could go away. The menu is rebuilt after a cancelled wizard as well.
    if (TZvMainForm *form = mainWindow())
        form->BuildSendReceiveMenu();
    return ok;
}

std::unique_ptr<TMessageEditorSeam> createMessageEditor(TDocDM &dm, TMailMsgType type, int recordId,
                                                        int priority)
{
    // The descriptor can be active while the identity's document is still closed; the document is
    // then opened before the composer is created.
    if (mainWindow() && dm.Descriptor().Active() && !dm.IdentityOpen())
        dm.OpenDocument();
    TMsgEditForm *editor = CreateMessageEditor(dm, type, recordId, priority);
    // The caller owns only the seam: destroying it leaves the composer on screen. Null tells that
    // no composer was created.
    return editor ? std::make_unique<TComposerSeam>(editor) : nullptr;
}

void registerWindow(QWidget *window)
{
    // IndexOf is negative for a window not yet in the list, so registering the same window twice
    // adds it once.
    if (TZvMainForm *form = mainWindow(); form && form->FOpenForms->IndexOf(window) < 0)
        form->FOpenForms->Add(window);
}

void unregisterWindow(QWidget *window)
{
    if (TZvMainForm *form = mainWindow())
        form->FOpenForms->Remove(window);
}

void showOptions(int page)
{
    if (TZvMainForm *form = mainWindow())
        form->Hosts().ShowOptions(page);
}

// The unread counts and the mail view's lists after a message was stored
// elsewhere (a composer's save).
void messageStored(TDocDM &dm)
{
    // The message is already stored at this point, so an error while refreshing is logged and does
    // not reach the composer as if the save had failed.
    try {
        DocMail(dm).RecountUnread(0, 0);
        // Without a mail view only the counts are redone. With one, the message table is refreshed
        // before the view rebuilds its folders and current message from it.
        if (TMailForm *view = TMailForm::Instance()) {
            if (dm.MailMessages.Active())
                dm.MailMessages.Refresh();
            view->RefreshFolderNodes();
            view->CurrentMessageChanged();
        }
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the mail view was not refreshed after a save:" << e.text();
    }
}

// Gives -1 both when no data module exists and when the dialog is cancelled. The name is written
// only after a choice was accepted, and its pointer may be null.
int selectFolder(QWidget *owner, int mode, int selected, QString *name)
{
    TDocDM *dm = DocDM();
    if (!dm)
        return -1;
    TMailForm *view = TMailForm::Instance();
    TMailFolderDlg dialog(*dm, mode, view ? view->CurrentFolderId() : 0, ownerFor(owner));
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
    // An empty result means that there is no new name: the dialog was cancelled or the name was
    // only shown. A name the user cleared looks the same to the caller.
    if (dialog.exec() != QDialog::Accepted || !nameEditable)
        return QString();
    return dialog.FolderName->text();
}

// The answers of the mail windows' notices live with the program's other
// notices.
zv::ui::BooleanStore *noticeStorage()
{
    // The store is built from one window's AppStorage, so the window it belongs to is remembered
    // beside it. The static keeps ownership; callers get a plain pointer that stays valid until a
    // different window causes a new store to be made.
    static std::unique_ptr<zv::ui::BooleanStore> store;
    static QPointer<TZvMainForm> storeOf;
    TZvMainForm *form = mainWindow();
    if (!form)
        return nullptr;
    // storeOf becomes null when its window is deleted, so a later window gets a fresh store even
    // if it happens to lie at the same address.
    if (storeOf != form) {
        store = std::make_unique<zv::ui::BooleanStoreOf<TZvAppStorage>>(form->AppStorage);
        storeOf = form;
    }
    return store.get();
}

} // namespace

void InstallMailBinding()
{
    // The optional PGP plug-in, once per run; without it its actions stay
    // hidden.
    if (const QString pgp = PGPLibraryPath(); !pgp.isEmpty())
        LoadPGPModule(pgp);

    MessageOpeningHooks().CreateMessageEditor = createMessageEditor;
    // Going through the action keeps its state in force: when it has been disabled, trigger() has
    // no effect.
    MessageOpeningHooks().SendAllMessages = [] {
        if (TZvMainForm *form = mainWindow())
            form->SendAllMsg->trigger();
    };
    InstallMessageViewer();

    TMsgEditHooks &composer = ComposerHooks();
    composer.LoadDefaultSignature = [](TDocDM &dm, QStringList &lines) {
        DocMail(dm).LoadDefaultSignature(lines);
    };
    // Only emits the window's signal. The transfer is up to whatever is connected to it, and no
    // result comes back to the composer.
    composer.StartMailTransfer = [](int mode, bool headersOnly, bool allMessages, bool manual,
                                    int accountId) {
        if (TZvMainForm *form = mainWindow())
            emit form->mailTransferRequested(mode, headersOnly, allMessages, manual, accountId);
    };
    composer.AddEMailToAddressBook = [](TDocDM &dm, const TIdEMailAddressItem &item) {
        DocAddressBook(dm).AddEMailToAddressBook(item.Address(), item.Name());
    };
    composer.MessageStored = messageStored;
    // The signatures' page of the settings.
    composer.EditSignatures = [](QWidget *) { showOptions(11); };
    // Composers and, further down, message viewers enter the same list, FOpenForms, and each
    // leaves it through the matching unregister function.
    composer.RegisterWindow = registerWindow;
    composer.UnregisterWindow = unregisterWindow;

    TMsgViewHooks &viewer = MsgViewHooks();
    viewer.ShowOptions = [](QWidget *, int page) { showOptions(page); };
    viewer.ShowMessageSource = showMessageSource;
    viewer.PGPAvailable = [] { return ::PGPAvailable(); };
    viewer.DecodePGPText = [](QStringList &lines) { ::DecodePGPText(lines); };
    viewer.RegisterWindow = registerWindow;
    viewer.UnregisterWindow = unregisterWindow;
    // The function itself is handed over, not its result: the store depends on the window, which
    // may not be bound yet when the hooks are installed.
    viewer.InfoStorage = noticeStorage;

    TMailViewDialogs &dialogs = MailViewDialogs();
    dialogs.SelectFolder = selectFolder;
    dialogs.ShowMessageSource = showMessageSource;
    dialogs.FindInSections = [](int criterion, const QString &text) {
        if (TZvMainForm *form = mainWindow())
            FindInSections(*form, criterion, text);
    };
    dialogs.NewMailFilter = [](QWidget *owner) {
        if (TDocDM *dm = DocDM()) {
            TNewMailFilterDlg dialog(*dm, ownerFor(owner));
            dialog.exec();
        }
    };
    dialogs.ShowOptions = [](QWidget *, int page) { showOptions(page); };
    // The service takes a list of strings, so all values travel as text: a task of 30 minutes is
    // sent as "task", the subject, the start in ISO form without milliseconds, and "30". The data
    // module and the last string are not passed on.
    dialogs.NewCalendarEntry = [](TDocDM &, bool task, const QString &subject, const QDateTime &start,
                                  int minutes, const QString &) {
        requestService(QStringLiteral("NewCalendarEntry"),
                       {task ? QStringLiteral("task") : QStringLiteral("appointment"), subject,
                        start.toString(Qt::ISODate), QString::number(minutes)});
    };
    dialogs.FolderInfo = folderInfo;
    dialogs.ConfirmSpam = [](QWidget *owner) {
        const auto dialog =
            CreateInfoDialog(QStringLiteral("SpamPromptDlg"), noticeStorage(), ownerFor(owner));
        // True lets the spam command go on. That is the answer when no dialog could be created,
        // when the user has switched the notice off, and when the dialog is confirmed. The order
        // matters, since the null test must come before the dialog is used.
        return !dialog || !dialog->GetShowNextTime() || dialog->Execute();
    };

    TDocMailHooks &mail = DocMailHooks();
    mail.StopMailTimer = [] {
        if (TZvMainForm *form = mainWindow())
            form->Timers()->MailTimer.Stop();
    };
    mail.StartMailTimer = [] {
        if (TZvMainForm *form = mainWindow())
            form->Timers()->StartMailTimer();
    };
    mail.StopAllTransfers = [] {
        // There may be a window but no mail module yet, and then nothing is running that would
        // need stopping.
        if (TZvMainForm *form = mainWindow(); form && form->MailRun()->MailDM())
            form->MailRun()->MailDM()->StopAll();
    };
    mail.ForgetCachedPasswords = [] {
        if (TZvMainForm *form = mainWindow(); form && form->MailRun()->MailDM())
            form->MailRun()->MailDM()->ForgetPasswords();
    };
    mail.EnableMainWindow = [](bool enabled) {
        if (TZvMainForm *form = mainWindow())
            form->setEnabled(enabled);
    };

    AccountRowsLink().RunAccountWizard = [](TDocDM &dm, QWidget *owner) { runAccountWizard(dm, owner); };
    // Cancelling gives 0 here, whereas selectFolder above gives -1, so the two hooks need
    // different tests in their callers.
    AccountRowsLink().ChooseFolder = [](TDocDM &dm, QWidget *owner, int selected) {
        TMailFolderDlg dialog(dm, TMailFolderDlg::ChooseFolder, 0, ownerFor(owner));
        dialog.SelectFolder(selected);
        return dialog.exec() == QDialog::Accepted ? dialog.FolderId() : 0;
    };
}

// To be called once for each window: a second call would connect the action again, and one click
// would then open two messages.
void BindMailToMainWindow(TZvMainForm &mainForm)
{
    boundWindow() = &mainForm;
    // The window is also the context object of the connection, so the connection ends with it.
    // Without an open identity the click is ignored.
    QObject::connect(mainForm.Mail, &QAction::triggered, &mainForm, [] {
        if (TDocDM *dm = DocDM(); dm && dm->IdentityOpen())
            NewMessage(*dm);
    });
    // Requests of other programs and the command line that open mail windows.
    MessageWindowHooks().RunAccountWizard = [] {
        TDocDM *dm = DocDM();
        // Without a data module the wizard is not shown and the answer is false, the same as for a
        // cancelled wizard.
        return dm && runAccountWizard(*dm, mainWindow());
    };
    // Unlike the shared tables above, this handler is stored with the given window's own hosts.
    TMainFormHosts &hosts = mainForm.Hosts();
    hosts.NewMessageWithFilesHandler = [](const QStringList &files) {
        if (TDocDM *dm = DocDM())
            NewMessageWithFiles(*dm, files);
    };
}

} // namespace zv::shell
