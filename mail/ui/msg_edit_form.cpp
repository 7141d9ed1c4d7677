/*
 * Runs one mail composer window: sender, recipients, subject, a plain or HTML body, attachments
 * and sending options. CreateMessageEditor makes the window and opens its own database connection;
 * the caller then fills it through the Add and Set methods and LoadContent, and the first show
 * restores stored settings and starts change tracking. ContentHTML's check state is the body mode,
 * and the body commands branch on it through IsHtml. Edits raise FModified, which closeEvent reads
 * to ask about saving. The address book is read in the background, so code that needs its rows
 * calls ensureAddressBook first.
 */
#include "mail/ui/msg_edit_form.h"

#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "mail/core/composer_queries.h"
#include "mail/core/mail_merge.h"
#include "mail/core/pgp_bridge.h"
#include "mail/ui/composer_address_model.h"
#include "mail/ui/composer_attachments.h"
#include "mail/ui/composer_decorations.h"
#include "mail/ui/composer_spell.h"
#include "mail/ui/composer_text.h"
#include "mail/ui/logging.h"
#include "platform/db/engine_error.h"
#include "platform/db/table.h"
#include "platform/os/session_end.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/boolean_store.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/progress_dialogs.h"
#include "platform/ui/widgets/tool_bar_pictures.h"
#include "services/html/html_edit.h"
#include "services/html/ie_viewer.h"
#include "services/mime/mail_strings.h"
#include "services/mime/msg_body.h"
#include "ui_msg_edit_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The composer's help topic, also behind F1 anywhere in the window.
constexpr int kComposerHelpTopic = 15;

// Ends with a backslash because key names are appended directly: "AutoWrap.Checked" becomes
// "MsgEditForm\AutoWrap.Checked". Changing it loses the users' stored window settings.
const QString kEditorPath = QStringLiteral("MsgEditForm\\");
const QString kBodyFilter = QStringLiteral("Pliki tekstowe (*.txt);;Pliki HTML (*.html *.htm)");

// Gives the form "name" <address>. The quotation marks are written even when the name is empty.
// The JoinSender handler parses this text back into name and address, so the form has to stay
// readable for TIdEMailAddressItem.
QString quotedCalc(const QString &name, const QString &address)
{
    return u'"' + name + QStringLiteral("\" <") + address + u'>';
}

// Turns a text into a JavaScript string literal, quotation marks and escapes included, ready to be
// put into a script as it stands.
QString jsString(const QString &text)
{
    // QJsonDocument takes only an array or an object at the top, so the text travels in an array
    // of one. The compact form adds no white space, which leaves exactly one bracket at each end
    // to cut off: ["kot"] becomes "kot".
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

} // namespace

// One set of hooks shared by every composer. Each hook may be unset, and calling an empty
// std::function throws, so callers test a hook before they use it.
TMsgEditHooks &ComposerHooks()
{
    static TMsgEditHooks hooks;
    return hooks;
}

// ---------------------------------------------------------------------------
// Creation

TMsgEditForm::TMsgEditForm(TDocDM &docDM, QWidget *parent)
    : QMainWindow(parent), FDocDM(docDM), FMessage(std::make_unique<TIdDBMessage>()),
      FUi(std::make_unique<Ui::TMsgEditForm>())
{
    zv::ui::SetHelpTopic(this, kComposerHelpTopic);
    // The window frees itself once a close is accepted. Code that may run later, such as queued
    // calls and script answers, has to hold it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("MsgEditForm"));
    FMessage->AttachmentFolder = FDocDM.AttachmentsFolder();
    // Only the charset is set; the first argument is left as it came.
    FMessage->OnInitializeISO = [](QString &, QString &charset) { charset = QStringLiteral("iso-8859-2"); };
    // The actions come before the widgets because buildWindow puts them on the grids and
    // buildMenus into the menus. The handlers connected here may use FUi all the same, since they
    // run only when an action is triggered, long after setupUi.
    buildActions();
    FUi->setupUi(this);
    // The HTML editor is made when first needed, perhaps with the window shown.
    TZvIEViewer::PrepareWindow(this);
    // Both helpers take widgets that setupUi has just made, and both own actions that buildMenus
    // puts into the menus and the tool bar, so they belong between the two.
    FAttachments = new TComposerAttachments(*this, FDocDM, FUi->AttachmentsList);
    FDecorations = new TComposerDecorations(*this, FDocDM, FUi->EmoticonCoolBar, FUi->EmoticonPanel);
    buildWindow();
    buildMenus();
    // Has to follow buildMenus: it looks up the Format menu there to add its actions to it.
    buildFormatBar();
    zv::ui::GiveToolBarPictures(*this);
    UpdateFormatControls();
    // The answer is shared by all who listen, so it is only ever lowered to false here. Setting it
    // to true would wipe out another window's refusal.
    connect(&zv::os::SessionEnd::instance(), &zv::os::SessionEnd::saveRequested, this, [this](bool &saved) {
        if (!QueryEndSession())
            saved = false;
    });
    // Info is the message, Prompt the check box's caption.
    SavePromptDlg = new TZvInfoDialog(QStringLiteral("SavePromptDlg"), this);
    SavePromptDlg->SetInfo(QStringLiteral("Wiadomość zostanie zapisana w folderze \"Kopie robocze\"."));
    SendLaterPromptDlg = new TZvInfoDialog(QStringLiteral("SendLaterPromptDlg"), this);
    SendLaterPromptDlg->SetInfo(
        QStringLiteral("Wiadomość zostanie umieszczona w folderze \"Skrzynka nadawcza\" i "
                       "będzie wysłana po wybraniu polecenia Wyślij i odbierz."));
    HTML2PlainTextDlg = new TZvInfoDialog(QStringLiteral("HTML2PlainTextDlg"), this);
    HTML2PlainTextDlg->SetInfo(QStringLiteral(
        "Podczas zamiany formatu wiadomości z HTML na zwykły tekst, utracone zostaną wszystkie elementy "
        "formatujące wiadomości. Czy chcesz zmienić format wiadomości?"));
    HTML2PlainTextDlg->SetHelpContext(104);
    // Without settings or storage FPromptStore stays null, and the dialogs below are handed a null
    // store.
    if (TZvAppStorage *storage = FDocDM.Settings ? FDocDM.Settings->Storage : nullptr)
        FPromptStore = std::make_unique<zv::ui::BooleanStoreOf<TZvAppStorage>>(*storage);
    for (TZvInfoDialog *d : {SavePromptDlg, SendLaterPromptDlg, HTML2PlainTextDlg}) {
        d->SetTitle(QStringLiteral("Zarvo Tessarium"));
        d->SetDialogType(TZvMsgDlgType::Confirmation);
        d->SetAppStorage(FPromptStore.get());
        d->SetAppStoragePath(QStringLiteral("GUI\\"));
        d->SetParentHandle(this);
    }
    HTML2PlainTextDlg->SetPrompt(QStringLiteral("&Nie pytaj się następnym razem"));
    SavePromptDlg->SetPrompt(QStringLiteral("Nie wyświetlaj tego komunikatu następnym razem"));
    SendLaterPromptDlg->SetPrompt(QStringLiteral("Nie wyświetlaj tego komunikatu następnym razem"));
}

// Temporary pictures are removed here as well as in closeEvent, because a window can be deleted
// without being closed. The test on FHTMLBody avoids starting the HTML engine just to clean up
// after it. UnregisterWindow is the counterpart of RegisterWindow in CreateMessageEditor.
TMsgEditForm::~TMsgEditForm()
{
    if (FHTMLBody)
        FHTMLBody->DeleteTempImages();
    if (ComposerHooks().UnregisterWindow)
        ComposerHooks().UnregisterWindow(this);
    FDatabase.Close();
}

// Returns a window that is not yet shown or filled. The message type and record are set first
// because later steps depend on them: AddToAddresses treats a reply differently, and
// applyLoadedState looks up the record of an edited message. The form has no parent and deletes
// itself on close, so the caller must not delete it after that.
TMsgEditForm *TMsgEditForm::CreateMessageEditor(TDocDM &docDM, TMailMsgType msgType, int recordId,
                                                int priority)
{
    auto *form = new TMsgEditForm(docDM);
    form->FMessage->MsgType = msgType;
    form->FMessage->RecordId = recordId;
    form->setPriority(priority);
    if (docDM.Settings)
        form->RequestReceipt->setChecked(docDM.Settings->RequestReceipt);
    form->OpenDatabase();
    if (ComposerHooks().RegisterWindow)
        ComposerHooks().RegisterWindow(form);
    return form;
}

// Finds the lowest free number in the session: with MsgEditDB_1 and MsgEditDB_2 present the answer
// is MsgEditDB_3, and once the first is gone MsgEditDB_1 is given out again. Nothing is reserved
// here, so the name has to be put to use before the next one is asked for.
QString TMsgEditForm::NewDatabaseName(TDocDM &docDM)
{
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("MsgEditDB_") + QString::number(n);
        if (!docDM.Session.FindDatabase(name))
            return name;
    }
}

// Session, name and directory must be set before Open. The accounts and signatures are then read
// at once through the open connection, while the address book is only started, so a large one does
// not hold up the window.
void TMsgEditForm::OpenDatabase()
{
    FDatabase.SetSession(&FDocDM.Session);
    FDatabase.SetDatabaseName(NewDatabaseName(FDocDM));
    FDatabase.SetDirectory(FDocDM.DocDB.Directory());
    FDatabase.Open();
    loadAccounts();
    FDecorations->LoadSignatures(FDatabase);
    startAddressBook();
}

// Fills FAccounts and the From box in step, so that an index in one is the index in the other.
// LoadContent and applyLoadedState choose the sender by that shared index; sorting or filtering
// just one of them would pick the wrong account.
void TMsgEditForm::loadAccounts()
{
    FAccounts.clear();
    FUi->From->clear();
    for (const TSenderAccountRow &account : ReadSenderAccounts(FDatabase)) {
        AccountRow row;
        row.AccountId = account.AccountId;
        row.Default = account.Default;
        row.FromAddress = account.FromAddress;
        row.FromCalc = quotedCalc(account.FromName, row.FromAddress);
        // ReplyToCalc stays empty when the account has no reply address, even if a reply name is
        // present.
        if (!account.ReplyToAddress.isEmpty())
            row.ReplyToCalc = quotedCalc(account.ReplyToName, account.ReplyToAddress);
        FAccounts.push_back(row);
        FUi->From->addItem(row.FromCalc);
    }
    // Adding the first entry to an empty combo box selects it. Without this reset the first
    // account would look chosen, and applyLoadedState would not go on to the default one.
    FUi->From->setCurrentIndex(-1); // chosen by LoadContent, else the default account
}

// The stamp is only compared for equality with the one kept from the last load; any difference
// leads to a full reload.
QString TMsgEditForm::addressBookStamp() { return ReadComposerAddressBookStamp(FDatabase); }

// Looks for address-book changes each time the window becomes active. Deactivation, and activation
// before the database is open, are passed over.
void TMsgEditForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !FDatabase.Connected())
        return;
    // Address-book changes made meanwhile show on every later activation.
    if (!FActivatedOnce) {
        // The first activation belongs to opening the window, when the background read has only
        // just been started, so there is nothing to compare yet.
        FActivatedOnce = true;
        return;
    }
    // The pending read has to be taken over before the comparison. FAddressBookStamp is set only
    // by applyAddressBook, so it would otherwise still be empty, and the book would be read a
    // second time for nothing.
    ensureAddressBook();
    if (addressBookStamp() != FAddressBookStamp) {
        loadAddressBook();
        refreshAddressPanel();
    }
}

// Reads on the window's own connection and waits for the result, unlike startAddressBook.
void TMsgEditForm::loadAddressBook() { applyAddressBook(ReadComposerAddressBook(FDatabase)); }

// Starts the read with the directory and the session's passwords instead of FDatabase, so the
// window's own connection is not involved. The result stays in FPendingBook until
// ensureAddressBook fetches it, either from the queued call below or earlier, when something needs
// the rows.
void TMsgEditForm::startAddressBook()
{
    QPointer<TMsgEditForm> self(this);
    FPendingBook = ReadComposerAddressBookAsync(FDocDM.DocDB.Directory(), FDocDM.Session.Passwords(), [self] {
        // The call is queued to the application object, which outlives the window, so the book is
        // applied from the GUI thread's event loop, where widgets may be touched.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                // Tested only here, in the GUI thread: the window may have been closed while the
                // book was being read.
                if (self)
                    self->ensureAddressBook();
            },
            Qt::QueuedConnection);
    });
}

// Takes over the background read if it has not been fetched yet. get() waits when the read is
// still running, and it leaves the future invalid, so later calls cost nothing. Anything that uses
// the address-book rows or the completion list has to call this first.
void TMsgEditForm::ensureAddressBook()
{
    if (FPendingBook.valid())
        applyAddressBook(FPendingBook.get());
}

// Replaces the whole address book in one go. The rows, the maps between contacts and e-mails, the
// group members and the completion data describe the same reading and must not be mixed with those
// of an older one.
void TMsgEditForm::applyAddressBook(TComposerAddressBook book)
{
    FAddressBookStamp = std::move(book.Stamp);
    // The model works on a pointer to FAddressBook, so it is detached before the rows are replaced
    // and attached again when everything is in place. Otherwise the grid could ask for rows that
    // are already gone.
    FAddressModel->SetRows(nullptr, &FChosenAddresses);
    FAddressBook = std::move(book.Rows);
    FEMailsOfAddress = std::move(book.EMailsOfAddress);
    FAddressesOfEMail = std::move(book.AddressesOfEMail);
    FNumberOfContact = std::move(book.NumberOfContact);
    FGroupMembers = std::move(book.GroupMembers);
    FCompletionRows = std::move(book.CompletionRows);
    FCompletionModel->setStringList(book.CompletionKeys);
    FAddressModel->SetRows(&FAddressBook, &FChosenAddresses);
    refreshAddressPanel();
}

// ---------------------------------------------------------------------------
// The window

void TMsgEditForm::buildActions()
{
    // Makes an action, stores it in the member passed by reference and returns it, so that a call
    // can be chained, as with setCheckable. The window is the parent and frees it. A shortcut
    // works only once the action sits on a widget, which buildMenus sees to.
    auto make = [this](QAction *&action, const char *name, const QString &text,
                       const QKeySequence &key = QKeySequence()) {
        action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        if (!key.isEmpty())
            action->setShortcut(key);
        return action;
    };
    make(SendNow, "SendNow", QStringLiteral("Wyślij teraz"), QKeySequence(Qt::CTRL | Qt::Key_Y));
    make(SendLater, "SendLater", QStringLiteral("Wyślij później"));
    make(Save, "Save", QStringLiteral("Zapisz"), QKeySequence(Qt::CTRL | Qt::Key_S));
    make(ContentHTML, "ContentHTML", QStringLiteral("HTML"))->setCheckable(true);
    ContentHTML->setToolTip(QStringLiteral("Tekst sformatowany (HTML)"));
    make(AutoWrap, "AutoWrap", QStringLiteral("Przenoś automatycznie"))->setCheckable(true);
    AutoWrap->setChecked(true);
    make(AutoSpellCheck, "AutoSpellCheck", QStringLiteral("Sprawdź przed wysłaniem"))->setCheckable(true);
    make(SpellCheck, "SpellCheck", QStringLiteral("Sprawdź pisownię..."), QKeySequence(Qt::Key_F7));
    make(EncryptPGP, "EncryptPGP", QStringLiteral("Szyfruj wiadomość (PGP)"))->setCheckable(true);
    make(SignPGP, "SignPGP", QStringLiteral("Podpisz wiadomość (PGP)"))->setCheckable(true);
    // Asked once, when the window is made; the actions stay in the menus either way and are merely
    // hidden.
    EncryptPGP->setVisible(PGPAvailable());
    SignPGP->setVisible(PGPAvailable());
    make(RequestReceipt, "RequestReceipt", QStringLiteral("Żądaj potwierdzenia przeczytania"))
        ->setCheckable(true);
    // An action group is exclusive by default, so checking one priority unchecks the other two.
    auto *priorities = new QActionGroup(this);
    // Loops over the addresses of the members, so one body can both fill each pointer and tell by
    // comparison which of the three it is at.
    for (QAction **a : {&HighPriority, &NormalPriority, &LowPriority}) {
        const char *name = a == &HighPriority     ? "HighPriority"
                           : a == &NormalPriority ? "NormalPriority"
                                                  : "LowPriority";
        const QString text = a == &HighPriority     ? QStringLiteral("Wysoki priorytet")
                             : a == &NormalPriority ? QStringLiteral("Normalny priorytet")
                                                    : QStringLiteral("Niski priorytet");
        make(*a, name, text)->setCheckable(true);
        priorities->addAction(*a);
    }
    NormalPriority->setChecked(true);
    make(JoinSender, "JoinSender", QStringLiteral("Dołącz mnie jako odbiorcę"))->setCheckable(true);
    make(PasteIndent, "PasteIndent", QStringLiteral("Wklej z wcięciem"));
    make(FindText, "FindText", QStringLiteral("Znajdź tekst..."), QKeySequence(Qt::CTRL | Qt::Key_F));
    make(EditSource, "EditSource", QStringLiteral("Edytuj źródło..."));
    make(SortRecipientsAction, "SortRecipients", QStringLiteral("Sortuj listę odbiorców"));
    make(RecipientsFromFile, "RecipientsFromFile", QStringLiteral("Wczytaj adresy odbiorców z pliku..."));
    make(ChangeToRecipient, "ChangeToRecipient", QStringLiteral("Do"));
    make(ChangeToCC, "ChangeToCC", QStringLiteral("DW"));
    make(ChangeToBCC, "ChangeToBCC", QStringLiteral("UDW"));
    make(AddToRecipients, "AddToRecipients", QStringLiteral("Dodaj do pola \"Do\""));
    make(AddToCC, "AddToCC", QStringLiteral("Dodaj do pola \"DW\""));
    make(AddToBCC, "AddToBCC", QStringLiteral("Dodaj do pola \"UDW\""));
    make(DelFromRecipients, "DelFromRecipients", QStringLiteral("Usuń z listy odbiorców"));
    make(NewRecipient, "NewRecipient", QStringLiteral("Dodaj"));
    make(DelRecipient, "DelRecipient", QStringLiteral("Usuń"));
    make(ClearRecipientsAction, "ClearRecipients", QStringLiteral("Wyczyść"));
    make(AddToAddressBook, "AddToAddressBook", QStringLiteral("Dodaj do książki adresowej..."));
    make(Undo, "Undo", QStringLiteral("Cofnij"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    make(Redo, "Redo", QStringLiteral("Wykonaj ponownie"));
    make(MailingAction, "Mailing", QStringLiteral("Korespondencja seryjna"));

    connect(SendNow, &QAction::triggered, this, &TMsgEditForm::sendNowExecute);
    connect(SendLater, &QAction::triggered, this, &TMsgEditForm::sendLaterExecute);
    connect(Save, &QAction::triggered, this, &TMsgEditForm::saveExecute);
    connect(ContentHTML, &QAction::triggered, this, [this](bool on) {
        // Qt has already flipped the check mark when this runs. It is put back because
        // SwitchContentHtml returns at once when the mode asked for equals IsHtml(), and because
        // the old mode has to remain if the user declines to lose the formatting. setChecked does
        // not emit triggered, so this does not call itself.
        ContentHTML->setChecked(!on); // the switch decides
        SwitchContentHtml(on);
    });
    connect(SpellCheck, &QAction::triggered, this, [this] { RunSpellCheck(); });
    connect(HighPriority, &QAction::triggered, this, [this] { setPriority(1); });
    connect(NormalPriority, &QAction::triggered, this, [this] { setPriority(2); });
    connect(LowPriority, &QAction::triggered, this, [this] { setPriority(3); });
    // Connected to triggered, not toggled: only the user's own choice changes the recipients,
    // while a check mark set from code leaves them alone.
    connect(JoinSender, &QAction::triggered, this, [this](bool on) {
        // The From box holds the "name" <address> text made by quotedCalc, which is parsed back
        // here. When there is no address in it, no recipient is touched.
        TIdEMailAddressItem sender;
        sender.SetText(FUi->From->currentText());
        if (sender.Address().isEmpty())
            return;
        if (on) {
            AddRecipient(1, sender.Name(), sender.Address());
        } else {
            // Goes from the end because deleting a row moves the later ones up. If rows 1 and 3
            // match, row 3 goes first and row 1 still has its number. All matching rows go, not
            // just the first.
            for (int i = static_cast<int>(FRecipients.size()) - 1; i >= 0; --i)
                if (SameComposerAddress(FRecipients[i].Address, sender.Address()))
                    DeleteRecipient(i);
        }
        refreshAddressPanel();
        FModified = true;
    });
    connect(PasteIndent, &QAction::triggered, this, &TMsgEditForm::pasteIndent);
    // Run once at the start and again on each clipboard change, so the action is enabled only
    // while the clipboard holds text. pasteIndent still checks for itself.
    const auto clipboardText = [this] {
        PasteIndent->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    };
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, clipboardText);
    clipboardText();
    connect(FindText, &QAction::triggered, this, &TMsgEditForm::findText);
    connect(EditSource, &QAction::triggered, this, &TMsgEditForm::editSource);
    connect(SortRecipientsAction, &QAction::triggered, this, &TMsgEditForm::SortRecipients);
    connect(RecipientsFromFile, &QAction::triggered, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QStringLiteral("Pliki tekstowe (*.txt)"));
        if (!file.isEmpty())
            AddRecipientsFromFile(file);
    });
    // The recipient kinds used all through the composer: 1 is "Do", 2 is "DW", 3 is "UDW".
    connect(ChangeToRecipient, &QAction::triggered, this, [this] { ChangeAllKinds(1); });
    connect(ChangeToCC, &QAction::triggered, this, [this] { ChangeAllKinds(2); });
    connect(ChangeToBCC, &QAction::triggered, this, [this] { ChangeAllKinds(3); });
    connect(AddToRecipients, &QAction::triggered, this, [this] { AddFromAddressBook(1); });
    connect(AddToCC, &QAction::triggered, this, [this] { AddFromAddressBook(2); });
    connect(AddToBCC, &QAction::triggered, this, [this] { AddFromAddressBook(3); });
    connect(DelFromRecipients, &QAction::triggered, this, &TMsgEditForm::RemoveAddressBookRow);
    connect(NewRecipient, &QAction::triggered, this, [this] {
        // A new row starts as kind 1 with no name or address. The grid is filled again before the
        // cell is chosen, since the row does not exist there until then; column 1 is the address.
        FRecipients.push_back({1, QString(), QString()});
        RefreshRecipientsGrid();
        FUi->RecipientsGrid->setCurrentCell(static_cast<int>(FRecipients.size()) - 1, 1);
    });
    connect(DelRecipient, &QAction::triggered, this, [this] {
        const int row = FUi->RecipientsGrid->currentRow();
        // currentRow is -1 when no cell is current.
        if (row >= 0)
            DeleteRecipient(row);
    });
    connect(ClearRecipientsAction, &QAction::triggered, this, &TMsgEditForm::ClearRecipients);
    connect(AddToAddressBook, &QAction::triggered, this, [this] {
        const int row = FUi->RecipientsGrid->currentRow();
        // The grid's row number is used as an index into FRecipients, so it is checked against
        // both ends first.
        if (row >= 0 && row < static_cast<int>(FRecipients.size()) && ComposerHooks().AddToAddressBook)
            ComposerHooks().AddToAddressBook(this, recipientText(FRecipients[row]));
    });
    connect(Undo, &QAction::triggered, this, [this] {
        if (IsHtml())
            HtmlEditor()->Undo();
        else
            FUi->PlainTextBody->undo();
    });
    // Acts on the HTML body only; UpdateFormatControls keeps the action disabled in plain text.
    connect(Redo, &QAction::triggered, this, [this] {
        if (IsHtml())
            HtmlEditor()->Redo();
    });
    connect(MailingAction, &QAction::triggered, this, &TMsgEditForm::Mailing);
}

// The menus and the tool bar share the same QAction objects, so a check mark or a disabled state
// set once shows in both places.
void TMsgEditForm::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&Plik"));
    file->addAction(Save);
    file->addSeparator();
    QAction *closeItem = file->addAction(QStringLiteral("&Zamknij"), this, &QWidget::close);
    closeItem->setObjectName(QStringLiteral("miClose"));
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edycja"));
    edit->addActions({Undo, Redo});
    edit->addSeparator();
    edit->addAction(PasteIndent);
    edit->addSeparator();
    edit->addAction(FindText);
    edit->addSeparator();
    edit->addAction(EditSource);
    QMenu *insert = menuBar()->addMenu(QStringLiteral("W&staw"));
    insert->addActions({FAttachments->InsertAttachments, FAttachments->InsertVCardAction});
    insert->addSeparator();
    insert->addMenu(FDecorations->SignatureMenu);
    insert->addAction(FDecorations->InsertCharacter);
    QMenu *format = menuBar()->addMenu(QStringLiteral("&Format"));
    format->addAction(ContentHTML);
    format->addSeparator();
    QMenu *background = format->addMenu(QStringLiteral("Tło"));
    background->setObjectName(QStringLiteral("BackgroundMenu"));
    background->addActions(
        {FDecorations->BackgroundImage, FDecorations->BackgroundColor, FDecorations->BackgroundSound});
    format->addActions({FDecorations->StationeryAction, FDecorations->EmoticonsAction});
    // buildFormatBar appends the formatting commands below this separator. It finds the menu by
    // its caption, so the text "&Format" must stay the same in both methods.
    format->addSeparator();
    QMenu *message = menuBar()->addMenu(QStringLiteral("Wia&domość"));
    message->addActions({SendNow, SendLater});
    message->addSeparator();
    QMenu *priority = message->addMenu(QStringLiteral("Prior&ytet"));
    priority->addActions({HighPriority, NormalPriority, LowPriority});
    message->addAction(RequestReceipt);
    message->addSeparator();
    message->addActions({EncryptPGP, SignPGP});
    message->addSeparator();
    message->addActions({JoinSender, SortRecipientsAction, RecipientsFromFile});
    message->addSeparator();
    message->addAction(MailingAction);
    QMenu *change = message->addMenu(QStringLiteral("Zmień wszystkie adresy na"));
    change->addActions({ChangeToRecipient, ChangeToCC, ChangeToBCC});
    QMenu *spelling = menuBar()->addMenu(QStringLiteral("P&isownia"));
    spelling->addActions({SpellCheck, AutoSpellCheck});
    QMenu *tools = menuBar()->addMenu(QStringLiteral("&Narzędzia"));
    tools->addAction(AutoWrap);

    QMenu *help = menuBar()->addMenu(QStringLiteral("Po&moc"));
    QAction *contents = help->addAction(QStringLiteral("&Spis treści"), this,
                                        [] { zv::ui::ShowHelpTopic(kComposerHelpTopic); });
    contents->setObjectName(QStringLiteral("miHelp"));
    contents->setShortcut(QKeySequence(Qt::Key_F1));

    QToolBar *bar = addToolBar(QStringLiteral("Wiadomość"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->addActions({SendNow, Save});
    bar->addSeparator();
    bar->addActions({FAttachments->InsertAttachments, FDecorations->InsertSignature, ContentHTML});
    // The priority button steps Normal, High, Low; its menu offers the three.
    auto *priorityButton = new QAction(QStringLiteral("Priorytet"), this);
    priorityButton->setObjectName(QStringLiteral("ChangePriority"));
    auto *priorityMenu = new QMenu(this);
    priorityMenu->addActions({HighPriority, NormalPriority, LowPriority});
    priorityButton->setMenu(priorityMenu);
    // Steps 2 to 1, 1 to 3 and 3 to 2, which are the numbers setPriority uses.
    connect(priorityButton, &QAction::triggered, this, [this] {
        setPriority(FPriority == 2 ? 1 : FPriority == 1 ? 3 : 2);
    });
    bar->addAction(priorityButton);
    bar->addSeparator();
    bar->addActions({SpellCheck, EncryptPGP, SignPGP});
    bar->addSeparator();
    bar->addActions({FDecorations->StationeryAction, FDecorations->EmoticonsAction});
}

// Sets up the address-book grid and the search field above it. Called from buildWindow, so
// FAddressModel exists before OpenDatabase can lead to applyAddressBook, which uses it without a
// test.
void TMsgEditForm::buildAddressPanel()
{
    FAddressModel = new TComposerAddressModel(FUi->AddressGrid);
    FAddressModel->IsChosen = [this](int row) { return IsAddressBookRowChosen(row); };
    FUi->AddressGrid->setModel(FAddressModel);
    FUi->AddressGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    FUi->AddressGrid->setColumnWidth(0, 36);
    FUi->AddressGrid->addActions({AddToRecipients, AddToCC, AddToBCC, DelFromRecipients});

    connect(FUi->RecipientEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Setting the cleaned text fires textChanged again, and that nested call does the rest,
        // hence the return. This ends only because cleaning a text that is already clean changes
        // nothing; CleanSearchText has to keep that property.
        const QString clean = CleanSearchText(text);
        if (clean != text) {
            FUi->RecipientEdit->setText(clean);
            return;
        }
        FUi->CreateNewAddressBtn->setEnabled(IsValidEMailAddress(clean));
        // The search below needs the rows, so the first typed letter may wait for the background
        // read.
        ensureAddressBook();
        // Incremental search by the search name.
        for (int i = 0; i < static_cast<int>(FAddressBook.size()); ++i)
            if (!clean.isEmpty() && FAddressBook[i].SearchName.startsWith(clean, Qt::CaseInsensitive)) {
                // The first row whose search name begins with the text wins. With an empty text or
                // no match the selection stays where it was.
                FUi->AddressGrid->selectRow(i);
                break;
            }
    });
    connect(FUi->RecipientEdit, &QLineEdit::returnPressed, this, [this] { addSearchTextOrRow(false); });
    connect(FUi->AddRecipientBtn, &QPushButton::clicked, this, [this] { addSearchTextOrRow(true); });
    connect(FUi->CreateNewAddressBtn, &QToolButton::clicked, this, [this] {
        if (ComposerHooks().AddToAddressBook)
            ComposerHooks().AddToAddressBook(this, FUi->RecipientEdit->text());
    });
    connect(FUi->AddressGrid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (!index.isValid())
            return;
        // A double click works as a switch: a row already among the recipients is taken out, any
        // other is added with the kind chosen in the list. The list counts from 0 and the kinds
        // from 1, hence the + 1.
        if (IsAddressBookRowChosen(index.row()))
            RemoveAddressBookRow();
        else
            AddFromAddressBook(FUi->RecipientKindList->currentIndex() + 1);
    });
}

// The layout comes from the form file; here the parts it cannot hold: sizes
// from the font, the actions on the grids, the completion and the wiring.
void TMsgEditForm::buildWindow()
{
    // The check box and the action mirror each other without a loop: a click triggers the action,
    // and the action's toggled signal sets the box through setChecked, which does not emit
    // clicked.
    connect(FUi->cbJoinSender, &QCheckBox::clicked, JoinSender, &QAction::trigger);
    connect(JoinSender, &QAction::toggled, FUi->cbJoinSender, &QCheckBox::setChecked);
    // Another sender may or may not be among the recipients already, so the check mark is worked
    // out again.
    connect(FUi->From, &QComboBox::currentIndexChanged, this, [this] { UpdateJoinSender(); });

    FUi->RecipientsGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    FUi->RecipientsGrid->setColumnWidth(0, 70);
    FUi->RecipientsGrid->addActions({NewRecipient, DelRecipient, ClearRecipientsAction, AddToAddressBook,
                                     SortRecipientsAction, RecipientsFromFile});
    FCompletionModel = new QStringListModel(this);
    FCompleter = new QCompleter(FCompletionModel, this);
    FCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    // This promises the completer a list sorted without regard to case, which lets it search by
    // halves. The completion keys must therefore arrive in that order, or matching entries would
    // be missed.
    FCompleter->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    FCompleter->setMaxVisibleItems(12);
    // itemChanged is also sent when code fills the grid. FUpdatingGrid keeps such refills from
    // being taken for the user's typing.
    connect(FUi->RecipientsGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!FUpdatingGrid && item->column() == 1)
            RecipientTextEdited(item->row(), item->text());
    });
    // The address cell edits in a line edit that completes from the address book.
    class CompletingDelegate : public QStyledItemDelegate
    {
    public:
        // The preparing step is passed in as a function, since this local class has no access to
        // the window; it runs each time a cell is opened for editing.
        CompletingDelegate(QCompleter *completer, std::function<void()> prepare, QObject *parent)
            : QStyledItemDelegate(parent), FCompleter(completer), FPrepare(std::move(prepare))
        {}
        QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
        {
            // The completion list is whole before the first letter is typed.
            FPrepare();
            QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
            if (auto *edit = qobject_cast<QLineEdit *>(w)) {
                edit->setObjectName(QStringLiteral("RecipAddrEdit"));
                // The completer belongs to the window, so it outlives the short-lived cell editors
                // and serves each of them in turn.
                edit->setCompleter(FCompleter);
            }
            return w;
        }

    private:
        QCompleter *FCompleter;
        std::function<void()> FPrepare;
    };
    FUi->RecipientsGrid->setItemDelegateForColumn(
        1, new CompletingDelegate(
               FCompleter, [this] { ensureAddressBook(); }, FUi->RecipientsGrid));

    // eventFilter gets the keys of the plain body from here, for wrapping and for the caret
    // position.
    FUi->PlainTextBody->installEventFilter(this);
    connect(FUi->PlainTextBody, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // createStandardContextMenu hands the menu over to the caller, so it is held here and
        // freed when exec returns. Qt sends the surrounding signal only under the widget's
        // CustomContextMenu policy.
        std::unique_ptr<QMenu> menu(FUi->PlainTextBody->createStandardContextMenu());
        menu->addSeparator();
        menu->addAction(QStringLiteral("Otwórz..."), this, [this] {
            const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Wczytaj tekst z pliku"),
                                                              QString(), kBodyFilter);
            if (!file.isEmpty())
                LoadBodyFile(file);
        });
        menu->addAction(QStringLiteral("Zapisz..."), this, [this] {
            const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Zapisz tekst do pliku"),
                                                              QString(), kBodyFilter);
            if (!file.isEmpty())
                SaveBodyFile(file);
        });
        menu->exec(FUi->PlainTextBody->mapToGlobal(pos));
    });
    FUi->BodySplitter->setStretchFactor(0, 1);
    FUi->BodySplitter->setCollapsible(0, false);
    connect(FUi->PlainTextBody, &QPlainTextEdit::cursorPositionChanged, this,
            &TMsgEditForm::UpdateCaretStatus);

    buildAddressPanel();
    FUi->WindowSplitter->setStretchFactor(0, 3);
    FUi->WindowSplitter->setStretchFactor(1, 1);
    FUi->WindowSplitter->setSizes({560, 220});

    // The panels by number: 0 takes the spare width, 1 shows the caret position, 2 the number of
    // recipients, 3 the priority and 4 the charset. Methods that write to them, such as
    // setPriority, can be called only after this.
    for (int i = 0; i < 5; ++i) {
        FStatus[i] = new QLabel(this);
        FStatus[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusBar()->addPermanentWidget(FStatus[i], i == 0 ? 1 : 0);
    }
    FStatus[4]->setText(FCharset.toUpper());
}

QPlainTextEdit *TMsgEditForm::PlainTextBody() const { return FUi->PlainTextBody; }

// Calling this creates the editor and starts its engine. Code that must not cause that, such as
// the destructor, closeEvent and eventFilter, tests FHTMLBody instead.
TZvHTMLEdit *TMsgEditForm::HtmlEditor()
{
    // Made on first use: the engine's start costs more than the whole window.
    if (!FHTMLBody) {
        FHTMLBody = new TZvHTMLEdit(FUi->BodyStack);
        FHTMLBody->setObjectName(QStringLiteral("HTMLBody"));
        // LoadContent points inline pictures at files in the work folder, so the editor has to be
        // allowed to read from there.
        FHTMLBody->AddAllowedFolder(FMessage->WorkFolder());
        FUi->BodyStack->addWidget(FHTMLBody);
        // Ctrl+V with a picture on the clipboard inserts the picture; text
        // is pasted by the engine as before.
        auto *paste =
            new QShortcut(QKeySequence::Paste, FHTMLBody, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        // The shortcut's context covers only the HTML body and its children, so Ctrl+V in the
        // other fields is unaffected. FModified is set here because eventFilter leaves out keys
        // pressed with Ctrl.
        connect(paste, &QShortcut::activated, this, [this] {
            FHTMLBody->Paste();
            FModified = true;
        });
        // Runs for each document that finishes loading. The body as loaded becomes the baseline in
        // FBodyHtml that checkHtmlBodyChanged compares with.
        FHTMLBody->OnDocumentComplete = [this](TZvIEViewer &) {
            FHTMLBody->SetEditable(true);
            FBodyHtml = FHTMLBody->RunScript(QStringLiteral("document.body ? document.body.innerHTML : ''"))
                            .toString();
            // Set only after a document has completed, so state changes during the first load do
            // not mark the message as modified.
            FHTMLBody->OnCommandStateChange = [this](TZvHTMLEdit &) { FModified = true; };
            // Keys reach the engine's own child widget, made with the first document.
            if (QWidget *surface = FHTMLBody->focusProxy())
                surface->installEventFilter(this);
        };
    }
    return FHTMLBody;
}

QString TMsgEditForm::WorkFolder() { return FMessage->WorkFolder(); }

// The action's check mark is itself the body mode; there is no separate flag. Whoever sets it also
// has to bring the matching page of BodyStack to the front and call UpdateFormatControls.
bool TMsgEditForm::IsHtml() const { return ContentHTML->isChecked(); }

// Builds the formatting bar and adds the same commands to the Format menu. The commands go into
// FormatActions, which UpdateFormatControls enables for HTML only.
void TMsgEditForm::buildFormatBar()
{
    QToolBar *bar = new QToolBar(QStringLiteral("Format"), this);
    bar->setObjectName(QStringLiteral("FormatBar"));
    addToolBarBreak();
    addToolBar(bar);
    FontNameList = new QFontComboBox(bar);
    FontNameList->setObjectName(QStringLiteral("FontNameList"));
    FontSizeList = new QComboBox(bar);
    FontSizeList->setObjectName(QStringLiteral("FontSizeList"));
    FontSizeList->addItems({QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("12"),
                            QStringLiteral("14"), QStringLiteral("18"), QStringLiteral("24"),
                            QStringLiteral("36")});
    // Index 1 is the entry "10".
    FontSizeList->setCurrentIndex(1);
    bar->addWidget(FontNameList);
    bar->addWidget(FontSizeList);
    // activated comes only from the user's choice, not from setCurrentIndex. The focus goes back
    // to the body so that typing carries on there.
    connect(FontNameList, &QComboBox::activated, this, [this] {
        HtmlEditor()->SetFontName(FontNameList->currentText());
        HtmlEditor()->setFocus();
        FModified = true;
    });
    connect(FontSizeList, &QComboBox::activated, this, [this](int index) {
        // HTML font sizes run from 1 to 7 and match the seven entries by position: "8" gives 1,
        // "10" gives 2, "36" gives 7. Adding or moving an entry would shift the sizes.
        HtmlEditor()->SetFontSize(index + 1);
        HtmlEditor()->setFocus();
        FModified = true;
    });
    struct Entry
    {
        const char *name;
        QString text;
        std::function<void(TZvHTMLEdit &)> run;
    };
    // Short tool-bar faces; the captions are the menu texts and hints.
    const QHash<QString, QString> faces{
        {QStringLiteral("FontBold"), QStringLiteral("B")},
        {QStringLiteral("FontItalic"), QStringLiteral("I")},
        {QStringLiteral("FontUnderline"), QStringLiteral("U")},
        {QStringLiteral("LeftJustify"), QStringLiteral("⇤")},
        {QStringLiteral("Center"), QStringLiteral("↔")},
        {QStringLiteral("RightJustify"), QStringLiteral("⇥")},
        {QStringLiteral("Justify"), QStringLiteral("☰")},
        {QStringLiteral("NumList"), QStringLiteral("1.")},
        {QStringLiteral("Bullets"), QStringLiteral("•")},
        {QStringLiteral("DecreaseIndent"), QStringLiteral("«")},
        {QStringLiteral("IncreaseIndent"), QStringLiteral("»")},
        {QStringLiteral("InsertHR"), QStringLiteral("―")},
        {QStringLiteral("InsertHyperLink"), QStringLiteral("@")},
        {QStringLiteral("InsertImage"), QStringLiteral("▣")},
        {QStringLiteral("RemoveFormatting"), QStringLiteral("⌫")},
    };
    // Stays null when no menu carries that caption; the commands then appear on the bar alone.
    QMenu *formatMenu = nullptr;
    for (QAction *m : menuBar()->actions())
        if (m->text() == QLatin1String("&Format"))
            formatMenu = m->menu();
    // The alignment numbers passed below are 0 for left, 1 for right, 2 for centre and 3 for
    // justified, which is not the order of the buttons. The names serve both as object names and
    // as keys into the faces above.
    const Entry entries[] = {
        {"FontBold", QStringLiteral("Pogrubiona"), [](TZvHTMLEdit &e) { e.SetBold(!e.GetBold()); }},
        {"FontItalic", QStringLiteral("Kursywa"), [](TZvHTMLEdit &e) { e.SetItalic(!e.GetItalic()); }},
        {"FontUnderline", QStringLiteral("Podkreślenie"),
         [](TZvHTMLEdit &e) { e.SetUnderline(!e.GetUnderline()); }},
        {"LeftJustify", QStringLiteral("Wyrównaj do lewej"), [](TZvHTMLEdit &e) { e.SetAlignment(0); }},
        {"Center", QStringLiteral("Wyśrodkuj"), [](TZvHTMLEdit &e) { e.SetAlignment(2); }},
        {"RightJustify", QStringLiteral("Wyrównaj do prawej"), [](TZvHTMLEdit &e) { e.SetAlignment(1); }},
        {"Justify", QStringLiteral("Justowanie"), [](TZvHTMLEdit &e) { e.SetAlignment(3); }},
        {"NumList", QStringLiteral("Numerowanie"), [](TZvHTMLEdit &e) { e.InsertOrderedList(); }},
        {"Bullets", QStringLiteral("Wypunktowanie"), [](TZvHTMLEdit &e) { e.InsertUnorderedList(); }},
        {"DecreaseIndent", QStringLiteral("Zmniejsz wcięcie"), [](TZvHTMLEdit &e) { e.Outdent(); }},
        {"IncreaseIndent", QStringLiteral("Zwiększ wcięcie"), [](TZvHTMLEdit &e) { e.Indent(); }},
        {"InsertHR", QStringLiteral("Linia pozioma"), [](TZvHTMLEdit &e) { e.InsertHorizontalRule(); }},
        {"InsertHyperLink", QStringLiteral("Hiperłącze..."), [](TZvHTMLEdit &e) { e.CreateLink(QString()); }},
        {"InsertImage", QStringLiteral("Obraz..."), [](TZvHTMLEdit &e) { e.InsertImage(QString(), false); }},
        {"RemoveFormatting", QStringLiteral("Usuń formatowanie"),
         [](TZvHTMLEdit &e) {
             // Two passes: with i = 0 bold, italic and underline are all switched on, with i = 1
             // all off. A selection of mixed styles is thus made uniform first and ends without
             // any of the three.
             for (int i = 0; i < 2; ++i) {
                 e.SetBold(i == 0);
                 e.SetItalic(i == 0);
                 e.SetUnderline(i == 0);
             }
             e.SetFontColor(0);
         }},
    };
    for (const Entry &entry : entries) {
        auto *a = new QAction(entry.text, this);
        a->setObjectName(QLatin1String(entry.name));
        a->setToolTip(entry.text);
        a->setIconText(faces.value(QLatin1String(entry.name), entry.text));
        if (a->iconText() == QLatin1String("B") || a->iconText() == QLatin1String("I") ||
            a->iconText() == QLatin1String("U")) {
            QFont font = a->font();
            font.setBold(a->iconText() == QLatin1String("B"));
            font.setItalic(a->iconText() == QLatin1String("I"));
            font.setUnderline(a->iconText() == QLatin1String("U"));
            a->setFont(font);
        }
        if (formatMenu)
            formatMenu->addAction(a);
        // Copied into the handler, because the entries array is gone when this method returns.
        const auto run = entry.run;
        connect(a, &QAction::triggered, this, [this, run] {
            // An exception must not travel through Qt's signal delivery, so a refused command is
            // caught here and only logged.
            try {
                run(*HtmlEditor());
            } catch (const EZarvoError &e) {
                qCWarning(zvLogMailUi) << "Formatting command refused:" << e.Message();
            }
            FModified = true;
        });
        bar->addAction(a);
        FormatActions << a;
    }
}

// Brings the controls in line with the mode that ContentHTML already shows, so it has to be called
// after the check mark changes, as LoadContent and SwitchContentHtml do.
void TMsgEditForm::UpdateFormatControls()
{
    const bool html = IsHtml();
    for (QAction *a : std::as_const(FormatActions))
        a->setEnabled(html);
    FontNameList->setEnabled(html);
    FontSizeList->setEnabled(html);
    Redo->setEnabled(html);
    FDecorations->UpdateForMode(html);
}

// Saves with the same arguments as the "Yes" answer in closeEvent, but without asking and without
// looking at FModified. FEndingSession is up only while SaveMessage runs. A false result reaches
// the session's end through the handler set in the constructor.
bool TMsgEditForm::QueryEndSession()
{
    FEndingSession = true;
    const bool saved = SaveMessage(4, true);
    FEndingSession = false;
    return saved;
}

// ---------------------------------------------------------------------------
// Filling

void TMsgEditForm::AddToAddresses(TIdEMailAddressList &list)
{
    for (int i = 0; i < list.Count(); ++i) {
        // Entries without an address are skipped. The others become recipients of kind 1.
        const TIdEMailAddressItem *item = list.GetItem(i);
        if (item->Address().isEmpty())
            continue;
        AddRecipient(1, item->Name(), item->Address());
        // Only a reply passes its addressees on to the address book, and only with the setting on.
        // This reads the message type, so the type must be set before the addresses are added.
        if (FMessage->MsgType == mmtReply && FDocDM.Settings && FDocDM.Settings->UpdateAddressBook &&
            ComposerHooks().AddEMailToAddressBook)
            ComposerHooks().AddEMailToAddressBook(FDocDM, *item);
    }
}

// Adds kind 2. Unlike AddToAddresses, this does not pass anything to the address book, even for a
// reply.
void TMsgEditForm::AddCcAddresses(TIdEMailAddressList &list)
{
    for (int i = 0; i < list.Count(); ++i)
        if (!list.GetItem(i)->Address().isEmpty())
            AddRecipient(2, list.GetItem(i)->Name(), list.GetItem(i)->Address());
}

// The same for kind 3.
void TMsgEditForm::AddBccAddresses(TIdEMailAddressList &list)
{
    for (int i = 0; i < list.Count(); ++i)
        if (!list.GetItem(i)->Address().isEmpty())
            AddRecipient(3, list.GetItem(i)->Name(), list.GetItem(i)->Address());
}

// For an answer: the new message replies to messageId itself. The inReplyTo of the answered
// message only helps to build the chain of references.
void TMsgEditForm::SetReplyReferences(const QString &inReplyTo, const QString &references,
                                      const QString &messageId)
{
    FInReplyTo = messageId;
    FReferences = MakeReplyReferences(inReplyTo, references, messageId);
}

// Takes both values over unchanged, where SetReplyReferences derives them from the message being
// answered.
void TMsgEditForm::SetThreadHeaders(const QString &inReplyTo, const QString &references)
{
    FInReplyTo = inReplyTo;
    FReferences = references;
}

void TMsgEditForm::SetSubjectText(const QString &subject) { FUi->Subject->setText(subject); }

void TMsgEditForm::AddAttachmentFile(const QString &fileName, const QString &contentType)
{
    FAttachments->AddFile(fileName, contentType);
}

// The braces follow the order of TOutgoingPart's members, type, id, file, which differs from the
// order of the parameters. The file name is relative to the work folder. LoadContent uses and then
// empties this list, so parts have to be added before it is called.
void TMsgEditForm::AddRelatedPart(const QString &fileName, const QString &contentType,
                                  const QString &contentId)
{
    FRelatedParts.push_back({contentType, contentId, fileName});
}

// The closing step of filling: shows recipients, sender and body and clears FModified. Addresses
// and related parts must be in place by then. Any isHtml other than 0 means an HTML body. With no
// recipients yet, one empty row is added to type into.
void TMsgEditForm::LoadContent(const QString &fromAddress, const QStringList &body, int isHtml,
                               const QString &)
{
    // Texts are Unicode already, whatever charset they came in.
    if (FRecipients.empty())
        FRecipients.push_back({1, QString(), QString()});
    // When no account matches, the box keeps index -1 and applyLoadedState chooses the default
    // account at the first show.
    for (int i = 0; i < static_cast<int>(FAccounts.size()); ++i)
        if (SameComposerAddress(FAccounts[i].FromAddress, fromAddress))
            FUi->From->setCurrentIndex(i);
    FDecorations->FillSignaturesMenu();
    RefreshRecipientsGrid();
    QStringList lines = body;
    // Inline parts show from the work folder while the message is edited.
    for (const TOutgoingPart &p : FRelatedParts) {
        // The header form of an id has angle brackets while the body refers to it without them:
        // <img1> is cut to img1, and "cid:img1" in the body becomes the file's URL.
        QString id = p.ContentId;
        if (id.startsWith(u'<') && id.endsWith(u'>'))
            id = id.mid(1, id.size() - 2);
        // The folder and the file name are joined as they are, so WorkFolder() has to end with a
        // separator.
        const QString url = QUrl::fromLocalFile(FMessage->WorkFolder() + p.FileName).toString();
        for (QString &l : lines)
            l.replace(QStringLiteral("cid:") + id.trimmed(), url);
    }
    FRelatedParts.clear();
    if (isHtml != 0) {
        FixEmptyFontDivs(lines);
        ContentHTML->setChecked(true);
        // HtmlEditor() creates FHTMLBody on first use, so this has to come before the line that
        // shows FHTMLBody.
        HtmlEditor()->SetHtml(lines.join(QStringLiteral("\r\n")));
        FUi->BodyStack->setCurrentWidget(FHTMLBody);
    } else {
        ContentHTML->setChecked(false);
        FUi->PlainTextBody->setPlainText(lines.join(u'\n'));
        FUi->BodyStack->setCurrentWidget(FUi->PlainTextBody);
    }
    UpdateFormatControls();
    refreshAddressPanel();
    FStatus[4]->setText(FCharset.toUpper());
    // Stays last, since filling the fields above may already have raised the flag.
    FModified = false;
}

void TMsgEditForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window gets a show event each time it is shown again, but stored settings, menus and the
    // business card may be applied only once; a second pass would undo the user's choices and add
    // the card again.
    if (!FLoaded) {
        FLoaded = true;
        applyLoadedState();
        // Filled once: later changes of the program folder need a new window.
        FDecorations->FillEmoticonSetsMenu();
        FDecorations->FillStationeryMenu();
        if (FDocDM.Settings && FDocDM.Settings->AddVCard)
            FAttachments->InsertVCard();
    }
}

// Completes the window at its first show, after the caller has filled it: stored view settings,
// default sender, change tracking and focus.
void TMsgEditForm::applyLoadedState()
{
    if (TZvAppStorage *storage = FDocDM.Settings ? FDocDM.Settings->Storage : nullptr) {
        FUi->AddressPanel->setVisible(
            storage->ReadBoolean(kEditorPath + QStringLiteral("AddressPanel.Visible"), true));
        AutoSpellCheck->setChecked(
            storage->ReadBoolean(kEditorPath + QStringLiteral("AutoSpellCheck.Checked"), false));
        AutoWrap->setChecked(storage->ReadBoolean(kEditorPath + QStringLiteral("AutoWrap.Checked"), true));
        // 0 means no width is stored and leaves the sizes from buildWindow. Otherwise the panel
        // gets its old width and the rest goes to the message: a splitter 900 wide with a stored
        // 220 is divided into 680 and 220. The message part is given no less than 200.
        const int width = storage->ReadInteger(kEditorPath + QStringLiteral("AddressPanel.Width"), 0);
        if (auto *splitter = qobject_cast<QSplitter *>(FUi->AddressPanel->parentWidget());
            splitter && width > 0)
            splitter->setSizes({qMax(200, splitter->width() - width), width});
    }
    // Applies only when LoadContent found no account for the sender's address. If several accounts
    // are marked as default, the last one is taken.
    if (FUi->From->currentIndex() < 0 || FUi->From->currentText().isEmpty())
        for (int i = 0; i < static_cast<int>(FAccounts.size()); ++i)
            if (FAccounts[i].Default)
                FUi->From->setCurrentIndex(i);
    // Only an edited message has a stored record of its own in which a receipt may already have
    // been requested.
    if (FMessage->MsgType == mmtEdit) {
        if (!ReadReceiptRecipient(FDatabase, FMessage->RecordId).isEmpty())
            RequestReceipt->setChecked(true);
    }
    // A reply, a forward or a draft shows its subject from the start.
    updateCaption();
    // Connected only now, so subject and body texts set before the first show do not count as the
    // user's changes.
    connect(FUi->Subject, &QLineEdit::textChanged, this, &TMsgEditForm::messageChange, Qt::UniqueConnection);
    connect(FUi->PlainTextBody, &QPlainTextEdit::textChanged, this, &TMsgEditForm::messageChange,
            Qt::UniqueConnection);
    FStatus[2]->setText(QStringLiteral("Odbiorców: %1").arg(RecipientCount()));
    UpdateJoinSender();
    // A reply already has its recipients, so typing starts in the body; otherwise the address
    // search comes first. isVisibleTo asks whether the field would show together with the window,
    // so a hidden address panel leads on to the subject.
    if (FMessage->MsgType == mmtReply) {
        if (IsHtml())
            HtmlEditor()->setFocus();
        else
            FUi->PlainTextBody->setFocus();
    } else if (FUi->RecipientEdit->isVisibleTo(this) && FUi->RecipientEdit->isEnabled()) {
        FUi->RecipientEdit->setFocus();
        FUi->RecipientEdit->selectAll();
    } else {
        // Without the address panel the focus would fall to the next control
        // that takes it, the tool bar's font box.
        FUi->Subject->setFocus();
    }
    // Puts the caret at the top, in front of any text that was loaded.
    FUi->PlainTextBody->moveCursor(QTextCursor::Start);
}

void TMsgEditForm::updateCaption()
{
    setWindowTitle(FUi->Subject->text().isEmpty() ? QStringLiteral("Nowa wiadomość") : FUi->Subject->text());
}

void TMsgEditForm::messageChange()
{
    updateCaption();
    FModified = true;
}

// 1 is high, 2 normal, 3 low; other numbers are brought into the range, so 0 gives 1 and 9 gives
// 3. Checking the action emits toggled but not triggered, so the handlers that call this method
// are not set off again.
void TMsgEditForm::setPriority(int priority)
{
    FPriority = qBound(1, priority, 3);
    (FPriority == 1 ? HighPriority : FPriority == 3 ? LowPriority : NormalPriority)->setChecked(true);
    FStatus[3]->setText(FPriority == 1   ? QStringLiteral("!")
                        : FPriority == 3 ? QStringLiteral("↓")
                                         : QString());
}

// ---------------------------------------------------------------------------
// Body

bool TMsgEditForm::eventFilter(QObject *watched, QEvent *event)
{
    if (FHTMLBody && watched == FHTMLBody->focusProxy()) {
        // By the release the engine may have taken the key, so the body is compared with its last
        // known state. This also catches keys that the test on key press leaves out.
        if (event->type() == QEvent::KeyRelease)
            checkHtmlBodyChanged();
        // Tab in the HTML body indents, as in the plain body; Shift+Tab leaves it.
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
                // Non-breaking spaces are needed because HTML folds a run of ordinary ones into
                // one. Returning true keeps the Tab from the engine as well as from the focus
                // chain.
                HtmlEditor()->PasteHtml(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"));
                FModified = true;
                return true;
            }
            // Typed text changes the document for sure; the engine takes the key
            // on its own time, so reading the body back on release may come too early.
            const bool command =
                key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            // Shift is not among the command keys, so capital letters count as typing.
            // Combinations with Ctrl, Alt or Meta are left to the check on release and to the
            // paste shortcut.
            if (!command &&
                ((!key->text().isEmpty() && key->text().at(0).isPrint()) || key->key() == Qt::Key_Backspace ||
                 key->key() == Qt::Key_Delete || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
                FModified = true;
        }
    }
    if (watched == FUi->PlainTextBody && event->type() == QEvent::KeyRelease) {
        // Done on release, when the typed character is already in the text. The cursor keys are
        // left out so that merely walking through a long line does not wrap it. The event is
        // passed on afterwards, as this only watches.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (AutoWrap->isChecked() && key != Qt::Key_End && key != Qt::Key_Home && key != Qt::Key_Left &&
            key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
            wrapCurrentLine();
        UpdateCaretStatus();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Asks the engine for the body and compares it when the answer arrives, which may be after the
// window is gone, hence the QPointer. FBodyHtml is moved forward with each difference: once
// FModified has been cleared, a key that changes nothing leaves it cleared.
void TMsgEditForm::checkHtmlBodyChanged()
{
    QPointer<TMsgEditForm> self(this);
    FHTMLBody->RunScriptNow(QStringLiteral("document.body ? document.body.innerHTML : ''"),
                            [self](const QVariant &value) {
                                if (!self || value.toString() == self->FBodyHtml)
                                    return;
                                self->FBodyHtml = value.toString();
                                self->FModified = true;
                            });
}

// The HTML body's keyboard focus sits on the engine's child widget, which
// the window's tab chain does not hold: from the subject Tab goes to the
// body shown, and Shift+Tab comes back from the HTML body.
bool TMsgEditForm::focusNextPrevChild(bool next)
{
    QWidget *focus = QApplication::focusWidget();
    if (IsHtml() && FHTMLBody && focus) {
        if (next && focus == FUi->Subject) {
            FHTMLBody->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (!next && (focus == FHTMLBody || FHTMLBody->isAncestorOf(focus))) {
            FUi->Subject->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    return QMainWindow::focusNextPrevChild(next);
}

// Wraps the caret's line after a key press. WrapLineAt70 works on a copy of the text and reports
// whether it changed anything; line and column then say where the caret belongs, while cursor
// still holds the old place.
void TMsgEditForm::wrapCurrentLine()
{
    QTextCursor cursor = FUi->PlainTextBody->textCursor();
    int line = cursor.blockNumber();
    int column = cursor.positionInBlock();
    QStringList lines = FUi->PlainTextBody->toPlainText().split(u'\n');
    if (!WrapLineAt70(lines, line, column))
        return;
    // Only the two lines that changed are rewritten, so undo stays useful.
    QTextBlock block = FUi->PlainTextBody->document()->findBlockByNumber(cursor.blockNumber());
    QTextCursor edit(block);
    // Puts the removal and the insertion into one step, so a single undo takes back the whole
    // wrap.
    edit.beginEditBlock();
    edit.movePosition(QTextCursor::StartOfBlock);
    QTextBlock next = block.next();
    // The number of lines tells what the wrap did. If 5 lines are still 5, the overflow went into
    // the next line, and both old lines have to be replaced. If 5 became 6, a new line was put in,
    // and only the current one is replaced. Either way two lines are written back.
    const bool joined = next.isValid() && lines.size() == FUi->PlainTextBody->document()->blockCount();
    edit.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    if (joined) {
        edit.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        edit.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    }
    const int first = block.blockNumber();
    edit.insertText(lines.at(first) + u'\n' + lines.at(first + 1));
    edit.endEditBlock();
    // Replacing the text has moved the caret, so it is set again from the line and column worked
    // out by the wrap.
    QTextCursor caret(FUi->PlainTextBody->document()->findBlockByNumber(line));
    caret.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
    FUi->PlainTextBody->setTextCursor(caret);
}

// Blocks and positions count from 0 and are shown from 1, so the start of the text reads 1:1. In
// HTML mode there is no such position and the panel is emptied.
void TMsgEditForm::UpdateCaretStatus()
{
    if (IsHtml()) {
        FStatus[1]->clear();
        return;
    }
    const QTextCursor c = FUi->PlainTextBody->textCursor();
    FStatus[1]->setText(QStringLiteral("%1:%2").arg(c.blockNumber() + 1).arg(c.positionInBlock() + 1));
}

void TMsgEditForm::pasteIndent()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // The quotation is made as plain text in both modes; for the HTML body it is converted
    // afterwards, so that characters such as < appear as text and are not read as markup.
    const QString quoted = IndentAsQuotation(text);
    if (IsHtml())
        HtmlEditor()->PasteHtml(PlainTextToHtml(quoted));
    else
        FUi->PlainTextBody->insertPlainText(quoted);
}

void TMsgEditForm::findText()
{
    if (IsHtml()) {
        HtmlEditor()->ShowFindDialog();
        return;
    }
    bool ok = false;
    const QString what =
        QInputDialog::getText(this, QStringLiteral("Znajdź tekst"), QStringLiteral("Znajdź:"),
                              QLineEdit::Normal, FUi->PlainTextBody->textCursor().selectedText(), &ok);
    if (!ok || what.isEmpty())
        return;
    // The search runs from the caret to the end, minding case, and does not start again at the
    // top. A match is selected, so asking again for the proposed text finds the next one. Without
    // a match the caret stays in place.
    if (!FUi->PlainTextBody->find(what, QTextDocument::FindCaseSensitively))
        zv::ui::userInterface().showMessage(QStringLiteral("Zakończono przeszukiwanie dokumentu."),
                                            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning);
}

void TMsgEditForm::editSource()
{
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Źródło wiadomości"));
    auto *layout = new QVBoxLayout(&dlg);
    auto *memo = new QPlainTextEdit(&dlg);
    memo->setObjectName(QStringLiteral("SourceMemo"));
    // The dialog works on a copy, and only OK writes it back, replacing the whole body. In plain
    // text this also empties the undo history.
    memo->setPlainText(IsHtml() ? HtmlEditor()->GetHtml() : FUi->PlainTextBody->toPlainText());
    layout->addWidget(memo);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    dlg.resize(600, 450);
    if (dlg.exec() != QDialog::Accepted)
        return;
    if (IsHtml())
        HtmlEditor()->SetHtml(memo->toPlainText());
    else
        FUi->PlainTextBody->setPlainText(memo->toPlainText());
}

// Converts the body and changes the mode in one go. Declining the question leaves everything as it
// was, the check mark included.
void TMsgEditForm::SwitchContentHtml(bool html)
{
    if (html == IsHtml())
        return;
    // Only the way to plain text loses anything, so only that way asks, and only until the user
    // has ticked the box not to be asked again.
    if (!html && HTML2PlainTextDlg->GetShowNextTime() && !HTML2PlainTextDlg->Execute())
        return;
    const zv::ui::BusyCursor busy;
    const bool modified = FModified;
    TMsgBody body;
    if (html) {
        body.Source = FUi->PlainTextBody->toPlainText().split(u'\n');
        body.HtmlSource = 0;
        if (FDocDM.Settings && !FDocDM.Settings->HTMLFontName.isEmpty())
            body.FontName = FDocDM.Settings->HTMLFontName;
        body.BuildHtml();
        ContentHTML->setChecked(true);
        HtmlEditor()->SetHtml(body.ResultLines.join(QStringLiteral("\r\n")));
        FUi->BodyStack->setCurrentWidget(FHTMLBody);
    } else {
        // The converted text is complete in body before the mode or the plain editor is touched.
        body.Source = TextToLines(HtmlEditor()->GetHtml());
        body.HtmlSource = 1;
        body.BuildPlainText();
        ContentHTML->setChecked(false);
        // Stops textChanged from reaching messageChange. The caret signal is held back as well,
        // which is why UpdateCaretStatus is called at the end.
        const QSignalBlocker block(FUi->PlainTextBody);
        FUi->PlainTextBody->setPlainText(body.ResultLines.join(u'\n'));
        FUi->BodyStack->setCurrentWidget(FUi->PlainTextBody);
    }
    FModified = modified; // the switch alone is no change
    UpdateFormatControls();
    UpdateCaretStatus();
}

// For HTML mode only: in plain text this would start the engine.
QStringList TMsgEditForm::bodyHtml() { return TextToLines(HtmlEditor()->GetHtml()); }

// ---------------------------------------------------------------------------
// Spelling

bool TMsgEditForm::RunSpellCheck()
{
    // The speller is made at the first check and kept for later ones. This method returns false
    // only when the user cancels; without an open dictionary there is nothing to check, and the
    // answer is true.
    if (!FSpeller)
        FSpeller = std::make_unique<TComposerSpeller>();
    if (!FSpeller->IsOpen())
        return true;
    // The HTML body is checked as its text; a replacement goes back through
    // the engine's own text search.
    const bool html = IsHtml();
    QString text = html ? HtmlEditor()->BodyText() : FUi->PlainTextBody->toPlainText();
    // Where the next search begins, always just behind the last word dealt with, so a skipped word
    // is not offered again at the same place.
    qsizetype from = 0;
    while (true) {
        const TComposerSpeller::Word wrong = FSpeller->FindWrong(text, from);
        if (wrong.Start < 0)
            break;
        const QStringList suggestions = FSpeller->Suggest(wrong.Text);
        // Three answers are told apart: no value cancels the check, an empty string skips the
        // word, and any other text replaces it.
        std::optional<QString> answer;
        if (!html) {
            QTextCursor c(FUi->PlainTextBody->document());
            // Positions in the text from toPlainText match those in the document, because each
            // line end counts as one character in both. The selection shows the word and is what a
            // replacement later overwrites.
            c.setPosition(static_cast<int>(wrong.Start));
            c.setPosition(static_cast<int>(wrong.Start + wrong.Text.size()), QTextCursor::KeepAnchor);
            FUi->PlainTextBody->setTextCursor(c);
        }
        // When set, SpellAnswer decides in place of the dialog, under the same three answers.
        if (SpellAnswer) {
            answer = SpellAnswer(wrong.Text, suggestions);
        } else {
            QDialog dlg(this);
            dlg.setWindowTitle(QStringLiteral("Sprawdzanie pisowni"));
            auto *layout = new QVBoxLayout(&dlg);
            layout->addWidget(new QLabel(
                QStringLiteral("Nie ma w słowniku: <b>%1</b>").arg(wrong.Text.toHtmlEscaped()), &dlg));
            auto *change = new QLineEdit(suggestions.value(0, wrong.Text), &dlg);
            auto *list = new QListWidget(&dlg);
            list->addItems(suggestions);
            connect(list, &QListWidget::currentTextChanged, change, &QLineEdit::setText);
            layout->addWidget(change);
            layout->addWidget(list);
            auto *buttons = new QDialogButtonBox(&dlg);
            QPushButton *changeBtn =
                buttons->addButton(QStringLiteral("&Zmień"), QDialogButtonBox::AcceptRole);
            QPushButton *skipBtn = buttons->addButton(QStringLiteral("&Pomiń"), QDialogButtonBox::ActionRole);
            buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
            changeBtn->setDefault(true);
            connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
            connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
            // 2 is free to mean "skip", as Rejected is 0 and Accepted is 1.
            connect(skipBtn, &QPushButton::clicked, &dlg, [&dlg] { dlg.done(2); });
            layout->addWidget(buttons);
            const int result = dlg.exec();
            if (result == QDialog::Accepted)
                answer = change->text();
            else if (result == 2)
                answer = QString();
        }
        if (!answer)
            return false;
        // A field emptied before "Zmień" counts as a skip, and an unchanged word is left alone.
        if (!answer->isEmpty() && *answer != wrong.Text) {
            if (html) {
                // window.find selects the word and insertText replaces the selection. jsString
                // supplies the quotation marks and escapes, so an apostrophe in a word does not
                // end the script's string.
                HtmlEditor()->RunScript(QStringLiteral("window.getSelection().removeAllRanges();"
                                                       "if (window.find(%1, true)) "
                                                       "document.execCommand('insertText', false, %2);")
                                            .arg(jsString(wrong.Text), jsString(*answer)));
            } else {
                FUi->PlainTextBody->textCursor().insertText(*answer);
            }
            // The copy being searched has to follow the body, or later positions would be off. A
            // word of 5 letters at 10 replaced by one of 7 moves the rest by 2, and the search
            // goes on at 17.
            text.replace(wrong.Start, wrong.Text.size(), *answer);
            from = wrong.Start + answer->size();
            FModified = true;
        } else {
            from = wrong.Start + wrong.Text.size();
        }
    }
    // While FSpellChecking is set, the closing message is left out.
    if (!FSpellChecking)
        zv::ui::userInterface().showMessage(QStringLiteral("Sprawdzanie pisowni zostało zakończone."),
                                            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Information);
    return true;
}

// Decides whether the window may go. "Yes" closes it only if the save succeeds, and "No" drops the
// changes. The view settings are written only once closing is certain.
void TMsgEditForm::closeEvent(QCloseEvent *event)
{
    if (FModified) {
        const zv::ui::Button answer = zv::ui::userInterface().ask(
            QStringLiteral("Czy chcesz zapisać zmiany w tej wiadomości?"), QStringLiteral("Zarvo Tessarium"),
            zv::ui::Icon::Warning,
            zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No | zv::ui::Button::Cancel,
            zv::ui::Button::Yes);
        // Ignoring the event keeps the window open with its text and with FModified still set.
        if (answer == zv::ui::Button::Cancel || (answer == zv::ui::Button::Yes && !SaveMessage(4, true))) {
            event->ignore();
            return;
        }
    }
    if (TZvAppStorage *storage = FDocDM.Settings ? FDocDM.Settings->Storage : nullptr) {
        // "Wyślij teraz" hides the window before closing it: the panel's own
        // state counts, not the window's.
        storage->WriteBoolean(kEditorPath + QStringLiteral("AddressPanel.Visible"),
                              !FUi->AddressPanel->isHidden());
        storage->WriteBoolean(kEditorPath + QStringLiteral("AutoSpellCheck.Checked"),
                              AutoSpellCheck->isChecked());
        storage->WriteBoolean(kEditorPath + QStringLiteral("AutoWrap.Checked"), AutoWrap->isChecked());
        storage->WriteInteger(kEditorPath + QStringLiteral("AddressPanel.Width"), FUi->AddressPanel->width());
    }
    if (FHTMLBody)
        FHTMLBody->DeleteTempImages();
    // With WA_DeleteOnClose the window is deleted after this, and the destructor does the rest of
    // the cleaning up.
    event->accept();
}

// Replaces the whole body with a file's contents and keeps the current mode. In plain text an HTML
// file shows up as its source; in HTML mode such a file is loaded by the editor itself, and any
// other file is converted from plain text first. A file that cannot be opened changes nothing.
void TMsgEditForm::LoadBodyFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(f.readAll());
    const bool htmlFile = fileName.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) ||
                          fileName.endsWith(QLatin1String(".html"), Qt::CaseInsensitive);
    if (!IsHtml()) {
        FUi->PlainTextBody->setPlainText(text);
    } else if (htmlFile) {
        HtmlEditor()->LoadFromFile(fileName);
    } else {
        TMsgBody body;
        body.Source = TextToLines(text);
        body.Options = 0;
        body.BuildHtml();
        HtmlEditor()->SetHtml(body.ResultLines.join(QStringLiteral("\r\n")));
    }
    FModified = true;
}

// Saves in the current mode, whatever the file's extension says. Plain text is written as UTF-8,
// the encoding LoadBodyFile reads.
bool TMsgEditForm::SaveBodyFile(const QString &fileName)
{
    if (IsHtml())
        return HtmlEditor()->SaveToFile(fileName);
    QFile f(fileName);
    // An empty body writes 0 bytes and still counts as saved, hence >= 0; a failed write gives -1.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(FUi->PlainTextBody->toPlainText().toUtf8()) >= 0;
}

void TMsgEditForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Files are taken only as a copy. If the source offers no copying, the drop is refused, since
    // a move could make the source delete the user's file.
    if (event->mimeData()->hasUrls() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void TMsgEditForm::dropEvent(QDropEvent *event)
{
    QStringList paths;
    // Links that do not name a local file are left out, as an attachment needs a file to read.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    // Set again for the drop itself, so that the source is told of a copy and keeps its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    FAttachments->AddDroppedFiles(paths);
}
