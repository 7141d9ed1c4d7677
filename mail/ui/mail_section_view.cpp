/*
 * Builds the mail section's widget: a form with folders, message list and preview, and around it
 * the commands, menus and tool bar entries that act on them. Named actions sit in one map; menus,
 * shortcuts and tool bar lookups share the same objects, so one change of state shows everywhere.
 * A triggered action calls the command object inside a common error handler and then refreshes the
 * state of the actions from the data module and the selection. The same refresh runs on a timer
 * while the view is visible. Construction order matters: form and command object first, then
 * actions, then the menus that look them up.
 */
#include "mail/ui/mail_section_view.h"

#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"
#include "mail/core/message_opening.h"
#include "mail/ui/logging.h"
#include "mail/ui/mail_form.h"
#include "mail/ui/mail_list_filter.h"
#include "mail/ui/mail_preview_pane.h"
#include "mail/ui/mail_section_host.h"
#include "platform/core/error.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/sections/section_host.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <tuple>

// The order of the steps is a dependency chain. The menus take actions from both the form and
// FActions, and UpdateActions asks FCommands and looks up actions by name, so it can run only once
// all of these exist.
TMailSectionView::TMailSectionView(TDocDM &dm, QWidget *parent) : QWidget(parent), FDM(dm)
{
    setObjectName(QStringLiteral("MailSectionView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FForm = new TMailForm(dm, this);
    layout->addWidget(FForm);
    // Focus given to the section as a whole lands on the form, so a caller need not know the
    // widgets inside.
    setFocusProxy(FForm);
    FCommands = std::make_unique<TMailViewCommands>(dm, *this);
    createActions();
    setToolImages();
    createMenus();
    FForm->Preview().SetCreateFilterAction(FActions.at(QStringLiteral("CreateFilter")));
    // The view's own keys and buttons that name a command of these menus.
    FForm->RunCommand = [this](const QString &name) { runCommand(name); };
    connectPreview();

    FForm->MessageList()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, as Qt does for scroll areas, so it is mapped
    // through the viewport; mapping through the grid itself would shift the menu by the frame and
    // header.
    connect(FForm->MessageList(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        UpdateActions();
        pmMessages->popup(FForm->MessageList()->viewport()->mapToGlobal(at));
    });
    FForm->Folders().Tree()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FForm->Folders().Tree(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        UpdateActions();
        pmFolders->popup(FForm->Folders().Tree()->viewport()->mapToGlobal(at));
    });

    // The timer is only prepared here; showEvent starts it and hideEvent stops it. At 250 ms a
    // change made elsewhere, such as a new selection, reaches the actions about a quarter of a
    // second later at most while the event loop is free.
    FUpdateTimer.setInterval(250);
    connect(&FUpdateTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
    UpdateActions();
}

// The members go before the QWidget base deletes the child widgets and actions, so for a short
// time the form and the actions outlive FCommands. Nothing that runs in the children's destructors
// may rely on it.
TMailSectionView::~TMailSectionView() { FUpdateTimer.stop(); }

// Forwards what the preview asks for to services outside the view. Each connection has the view as
// its context object, so Qt drops it when the view is destroyed.
void TMailSectionView::connectPreview()
{
    TMailPreviewPane *preview = &FForm->Preview();
    connect(preview, &TMailPreviewPane::linkOpened, this,
            [](const QString &url) { zv::ui::urlPolicy().OpenURL(url); });
    connect(preview, &TMailPreviewPane::statusTextChanged, this, [](const QString &text) {
        // The host is looked up on each signal rather than stored, because there may be none; the
        // status text is then dropped.
        if (TZvSectionHost *host = MailSectionHost())
            host->SetStatusText(0, text);
    });
    connect(preview, &TMailPreviewPane::readReceiptRequested, this, [this](qint64 messageId) {
        try {
            // Message id 0 stands for no message, and a closed table cannot supply the record, so
            // both cases end without a receipt.
            if (messageId != 0 && FDM.MailMessages.Active())
                SendReadReceiptOrTell(FDM, messageId, FDM.MailMessages);
        } catch (const zv::Error &e) {
            // A failed receipt is logged without a message box, unlike a failed command from
            // makeAction, since the signal comes from the preview and not from a menu command.
            qCWarning(zvLogMailUi) << "the read receipt was not sent:" << e.text();
        }
    });
    connect(preview, &TMailPreviewPane::optionsRequested, this, [this](int page) {
        // The hook is an optional function installed from outside; while it is empty the request
        // does nothing.
        if (MailViewDialogs().ShowOptions)
            MailViewDialogs().ShowOptions(this, page);
    });
}

// Creates an action, registers it under its name and wraps its handler. A zv::Error thrown by the
// handler is logged and shown to the user instead of escaping into Qt's event dispatch. The name
// must be unique, as a second action with the same name would replace the first in FActions.
QAction *TMailSectionView::makeAction(const char *name, const QString &text, const QKeySequence &key,
                                      const std::function<void()> &run)
{
    auto *a = new QAction(text, this);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty())
        a->setShortcut(key);
    connect(a, &QAction::triggered, this, [this, run] {
        try {
            run();
        } catch (const zv::Error &e) {
            qCWarning(zvLogMailUi) << "a mail command failed:" << e.text();
            zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
        }
        // Runs after failure as well as success. Qt flips a checkable action before it emits
        // triggered, so this refresh brings the check mark back in line with the current record
        // when the command changed nothing.
        UpdateActions();
    });
    // Active while the view is on screen.
    addAction(a);
    FActions[QLatin1String(name)] = a;
    return a;
}

// Looks among the view's own actions first and then searches the form's children by object name,
// so a name present in both yields the view's action. Returns null when neither has it.
QAction *TMailSectionView::Action(const QString &name) const
{
    const auto it = FActions.find(name);
    if (it != FActions.end())
        return it->second;
    return FForm->findChild<QAction *>(name);
}

void TMailSectionView::createActions()
{
    // Splits a text at its first bar into tool tip and status tip. For "Wyślij plik|Dołącza
    // plik..." the bar is at index 11, so the tool tip is the first 11 characters and the status
    // tip starts at index 12. Without a bar the index is -1, and both tips get the whole text.
    const auto hint = [](QAction *a, const QString &text) {
        const qsizetype bar = text.indexOf(u'|');
        a->setToolTip(text.left(bar));
        a->setStatusTip(text.mid(bar + 1));
    };
    hint(makeAction("NewMsg", QStringLiteral("&Nowa wiadomość"), QKeySequence(Qt::CTRL | Qt::Key_N),
                    [this] { FCommands->NewMsg(); }),
         QStringLiteral("Nowa wiadomość|Tworzy nową wiadomość pocztową"));
    hint(makeAction("AttachFile", QStringLiteral("Wyślij plik"), {}, [this] { FCommands->AttachFile(); }),
         QStringLiteral("Wyślij plik|Dołącza plik jako załącznik do nowej wiadomości"));
    makeAction("OpenMsg", QStringLiteral("Otwórz"), QKeySequence(Qt::CTRL | Qt::Key_O),
               [this] { FCommands->OpenMsg(); });
    makeAction("SaveMsg", QStringLiteral("Zapisz jako..."), QKeySequence(Qt::CTRL | Qt::Key_S),
               [this] { FCommands->SaveMsg(); });
    hint(makeAction("ReplyMsg", QStringLiteral("Odpowiedz"), QKeySequence(Qt::CTRL | Qt::Key_R),
                    [this] { FCommands->ReplyMsg(false); }),
         QStringLiteral("Odpowiedz nadawcy|Tworzy odpowiedź dla nadawcy wiadomości"));
    hint(makeAction("ReplyMsgAll", QStringLiteral("Odpowiedz wszystkim"),
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), [this] { FCommands->ReplyMsg(true); }),
         QStringLiteral("Odpowiedz wszystkim|Tworzy odpowiedź dla wszystkich odbiorców"));
    hint(makeAction("ForwardMsg", QStringLiteral("Prześlij dalej"),
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [this] { FCommands->ForwardMsg(); }),
         QStringLiteral("Prześlij dalej|Tworzy wiadomość do przesłania dalej"));
    makeAction("ForwardAsAttachment", QStringLiteral("Prześlij dalej jako załącznik"), {},
               [this] { FCommands->ForwardAsAttachment(); });
    makeAction("MarkMsgAsRead", QStringLiteral("Oznacz jako &przeczytane"),
               QKeySequence(Qt::CTRL | Qt::Key_F2), [this] { FCommands->MarkMsgRead(true); });
    makeAction("MarkMsgAsUnread", QStringLiteral("Oznacz jako &nie przeczytane"),
               QKeySequence(Qt::CTRL | Qt::Key_F3), [this] { FCommands->MarkMsgRead(false); });
    // The exclusive group keeps exactly one of the priority actions checked: checking
    // "HighPriority" clears "NormalPriority" without further code. UpdateActions relies on this
    // and only ever checks one of them.
    FPriorityGroup = new QActionGroup(this);
    FPriorityGroup->setExclusive(true);
    for (const auto &[name, text, letter] :
         {std::tuple{"HighPriority", "Wysoki", "H"}, std::tuple{"NormalPriority", "Normalny", "N"},
          std::tuple{"LowPriority", "Niski", "L"}}) {
        // The letter becomes a QString that the handler captures by value, because the handler
        // runs long after the loop variables are gone. The same letters are compared with the
        // priority field in UpdateActions.
        const QString code = QLatin1String(letter);
        QAction *a =
            makeAction(name, QString::fromUtf8(text), {}, [this, code] { FCommands->SetPriority(code); });
        a->setCheckable(true);
        FPriorityGroup->addAction(a);
    }
    FActions[QStringLiteral("NormalPriority")]->setChecked(true);
    for (const auto &[name, text, field] :
         {std::tuple{"ParkMsg", "Parkuj", "parked"}, std::tuple{"FlagMsg", "Oflaguj", "flagged"}}) {
        const QString key = QLatin1String(name), f = QLatin1String(field);
        // The action shows the value written to the selection.
        makeAction(name, QString::fromUtf8(text), {}, [this, key, f] {
            // Qt has already flipped the mark on its own when this runs; the returned value
            // overrides that guess. The action is looked up by name because its pointer is not yet
            // known while the lambda is being built.
            FActions.at(key)->setChecked(FCommands->ToggleFlag(f));
        })->setCheckable(true);
    }
    // The handler sets no check mark itself; the mark follows the spam field of the current record
    // in the refresh after the command.
    QAction *spam = makeAction("SpamMsg", QStringLiteral("Spam"), {}, [this] { FCommands->SpamMsg(); });
    spam->setCheckable(true);
    spam->setToolTip(QStringLiteral("Oznacz jako spam"));
    makeAction("MoveToFolder", QStringLiteral("Przenieś do folderu..."),
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), [this] { FCommands->MoveOrCopy(true); });
    makeAction("CopyToFolder", QStringLiteral("Kopiuj do folderu..."),
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] { FCommands->MoveOrCopy(false); });
    makeAction("DeleteMsg", QStringLiteral("&Usuń"), QKeySequence(Qt::CTRL | Qt::Key_D), [this] {
        FCommands->DeleteMsg();
    })->setToolTip(QStringLiteral("Usuń wiadomość"));
    makeAction("UndeleteMsg", QStringLiteral("Przywróć"), {}, [this] { FCommands->UndeleteMsg(); });
    makeAction("AddSender", QStringLiteral("Dodaj adres..."), {}, [this] { FCommands->AddSender(); });
    makeAction("CreateFilter", QStringLiteral("Utwórz regułę..."), {}, [this] { FCommands->CreateFilter(); });
    // On the menus, hidden, without a handler.
    makeAction("ApplyFilter", QStringLiteral("Zastosuj regułę..."), {}, [] {})->setVisible(false);
    makeAction("MsgSource", QStringLiteral("Źródło wiadomości..."), {}, [this] { FCommands->MsgSource(); });
    makeAction("FindFromSender", QStringLiteral("Znajdź inne wiadomości..."), {},
               [this] { FCommands->FindFromSender(); });
    // This action and the next share one command; the argument false makes a meeting and true
    // makes a task.
    makeAction("CreateMeetingFromMessage", QStringLiteral("Utwórz spotkanie na podstawie wiadomości"), {},
               [this] { FCommands->CreateEntryFromMessage(false); });
    makeAction("CreateTaskFromMessage", QStringLiteral("Utwórz zadanie na podstawie wiadomości"), {},
               [this] { FCommands->CreateEntryFromMessage(true); });
    makeAction("RetrieveMsg", QStringLiteral("Pobierz ponownie przy następnym sprawdzeniu poczty"), {},
               [this] { FCommands->RetrieveMsg(); })
        ->setCheckable(true);

    // Goes straight to the dialog hook and not through FCommands; with no hook installed the
    // command does nothing.
    makeAction("FindInFolder", QStringLiteral("Znajdź..."), {}, [] {
        if (MailViewDialogs().FindInSections)
            MailViewDialogs().FindInSections(-1, QString());
    });
    makeAction("NewFolder", QStringLiteral("Nowy folder"), {}, [this] { FCommands->NewFolder(); });
    makeAction("DeleteFolder", QStringLiteral("Usuń folder..."), {}, [this] { FCommands->DeleteFolder(); });
    makeAction("UndeleteFolder", QStringLiteral("Przywróć folder"), {},
               [this] { FCommands->UndeleteFolder(); });
    makeAction("EmptyFolder", QStringLiteral("Opróżnij folder"), {}, [this] { FCommands->EmptyFolder(); });
    makeAction("MarkFolderAsRead", QStringLiteral("Oznacz jako &przeczytany"), {},
               [this] { FCommands->MarkFolderAsRead(); });
    makeAction("ConfigureAntiSpam", QStringLiteral("Konfiguruj Anty-Spam..."), {},
               [this] { FCommands->ConfigureAntiSpam(); });
    makeAction("FolderProperties", QStringLiteral("Właściwości..."), {}, [this] { FCommands->FolderInfo(); });
}

// Stores the picture number as a dynamic property on the action. The lookup uses at(), which
// throws for an unknown name, so createActions must have run and the names here must match the
// ones used there.
void TMailSectionView::setToolImages()
{
    // Pictures of the main window's tool bar list; the window applies them.
    static const std::pair<const char *, int> pictures[] = {{"NewMsg", 0},     {"AttachFile", 20},
                                                            {"ReplyMsg", 2},   {"ReplyMsgAll", 3},
                                                            {"ForwardMsg", 4}, {"DeleteMsg", 5}};
    for (const auto &[name, picture] : pictures)
        FActions.at(QLatin1String(name))->setProperty("toolImage", picture);
}

// Fills the menus with shared actions, so a command in both the menu bar and a context menu has
// one enabled state and one check mark. The helper lambdas live only during this call; the
// handlers connected to signals therefore capture the view and pointers by value, never the
// helpers.
void TMailSectionView::createMenus()
{
    const auto a = [this](const char *name) { return FActions.at(QLatin1String(name)); };
    const auto menu = [this](const QString &title, const char *name) {
        auto *m = new QMenu(title, this);
        m->setObjectName(QLatin1String(name));
        // Refreshes just before the menu opens, so the rows do not show a state up to 250 ms old.
        // The "RetrieveMsg" row is set only here: UpdateActions leaves it alone, so its state is
        // not kept current between openings.
        connect(m, &QMenu::aboutToShow, this, [this] {
            UpdateActions();
            // Both start as false, so if the state cannot be read and the call throws before
            // setting them, the row appears disabled and unchecked.
            bool enabled = false, checked = false;
            try {
                FCommands->RetrieveMsgState(enabled, checked);
            } catch (const zv::Error &e) {
                qCWarning(zvLogMailUi) << "the synchronisation row could not be read:" << e.text();
            }
            QAction *retrieve = FActions.at(QStringLiteral("RetrieveMsg"));
            retrieve->setEnabled(enabled);
            retrieve->setChecked(checked);
        });
        return m;
    };

    // Made without the helper above, so opening it triggers no refresh; its two actions rely on
    // the timer and on the refresh after each command.
    pmForward = new QMenu(this);
    pmForward->setObjectName(QStringLiteral("pmForward"));
    pmForward->addActions({a("ForwardMsg"), a("ForwardAsAttachment")});

    EditMenu = menu(QStringLiteral("&Edycja"), "EditMenu");
    EditMenu->addActions(
        {FForm->FormAction(QStringLiteral("SelectAll")), FForm->FormAction(QStringLiteral("UnselectAll"))});
    EditMenu->addSeparator();
    EditMenu->addAction(a("FindInFolder"));

    // Called once for the menu bar and once for the context menu. The actions are shared, but the
    // submenus are created anew each time, so the attachments submenu gets a separate object name
    // per call to tell the two apart.
    const auto fillMessages = [&](QMenu *m, const char *attachmentsName) {
        m->addAction(a("OpenMsg"));
        m->addSeparator();
        m->addActions({a("ReplyMsg"), a("ReplyMsgAll"), a("ForwardMsg"), a("ForwardAsAttachment")});
        m->addSeparator();
        m->addActions({a("MarkMsgAsRead"), a("MarkMsgAsUnread")});
        QMenu *priority = m->addMenu(QStringLiteral("Priorytet"));
        priority->addActions(FPriorityGroup->actions());
        QMenu *flags = m->addMenu(QStringLiteral("Flagi"));
        flags->addActions({a("ParkMsg"), a("FlagMsg"), a("SpamMsg")});
        // The preview's attachment commands, without "Wyślij...".
        QMenu *attachments = m->addMenu(QStringLiteral("Załączniki"));
        attachments->menuAction()->setObjectName(QLatin1String(attachmentsName));
        const auto f = [this](const char *name) { return FForm->FormAction(QLatin1String(name)); };
        attachments->addActions(
            {f("OpenAttachment"), f("OpenAttachmentWith"), f("SaveAttachment"), f("SaveAllAttachments")});
        attachments->addSeparator();
        attachments->addAction(f("DeleteAttachment"));
        attachments->addSeparator();
        attachments->addAction(f("AttachmentProperties"));
        // Hiding a submenu's menuAction hides its row in the parent menu. Both calls add theirs
        // here, and UpdateActions shows or hides them together.
        FAttachmentMenus << attachments->menuAction();
        m->addSeparator();
        m->addActions({a("SaveMsg"), FForm->FormAction(QStringLiteral("PrintMsg"))});
        m->addSeparator();
        m->addActions({a("MoveToFolder"), a("CopyToFolder"), a("DeleteMsg"), a("UndeleteMsg")});
        m->addSeparator();
        m->addActions({a("CreateMeetingFromMessage"), a("CreateTaskFromMessage")});
        m->addSeparator();
        m->addAction(a("RetrieveMsg"));
        m->addSeparator();
        m->addActions(
            {a("AddSender"), a("FindFromSender"), a("CreateFilter"), a("ApplyFilter"), a("MsgSource")});
    };
    MessageMenu = menu(QStringLiteral("Wia&domość"), "MessageMenu");
    MessageMenu->addActions({a("NewMsg"), a("AttachFile")});
    MessageMenu->addSeparator();
    fillMessages(MessageMenu, "miAttachments");
    pmMessages = menu(QString(), "pmMessages");
    fillMessages(pmMessages, "piAttachments");

    const auto fillFolders = [&](QMenu *m) {
        m->addAction(a("FindInFolder"));
        m->addSeparator();
        m->addActions({a("NewFolder"), a("DeleteFolder"), a("UndeleteFolder")});
        m->addSeparator();
        m->addActions(
            {a("EmptyFolder"), a("MarkFolderAsRead"), FForm->FormAction(QStringLiteral("UnreadMsgCount"))});
        // The separator above the anti-spam item follows its visibility.
        QAction *separator = m->addSeparator();
        separator->setObjectName(QStringLiteral("AntiSpamSeparator"));
        m->addAction(a("ConfigureAntiSpam"));
        m->addSeparator();
        m->addAction(a("FolderProperties"));
        // Connected after the handler from the menu helper, and Qt calls slots in the order they
        // were connected. So UpdateActions has already set the visibility of the anti-spam item
        // when it is copied to the separator; connecting this one first would copy the previous
        // state.
        connect(m, &QMenu::aboutToShow, separator, [separator, this] {
            separator->setVisible(FActions.at(QStringLiteral("ConfigureAntiSpam"))->isVisible());
        });
    };
    FolderMenu = menu(QStringLiteral("&Folder"), "FolderMenu");
    fillFolders(FolderMenu);
    pmFolders = menu(QString(), "pmFolders");
    fillFolders(pmFolders);
}

// Runs a command by name for the form. "SpamSwitch" is mapped to the spam command directly, and
// since it bypasses makeAction it needs its own error box and refresh.
void TMailSectionView::runCommand(const QString &name)
{
    if (name == QLatin1String("SpamSwitch")) {
        try {
            FCommands->SpamMsg();
        } catch (const zv::Error &e) {
            zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
        }
        UpdateActions();
        return;
    }
    // An unknown name gives null and a disabled action is skipped, so a key pressed when the
    // command does not apply has no effect. The enabled state tested is the one left by the last
    // UpdateActions.
    if (QAction *a = Action(name); a && a->isEnabled())
        a->trigger();
}

// Brings enabled, visible and checked states in line with the tables and the selection. It runs
// several times a second while the view is visible, so it must not show dialogs or change data.
// Checking an action with setChecked does not emit triggered, so nothing here runs a command.
void TMailSectionView::UpdateActions()
{
    const auto set = [this](std::initializer_list<const char *> names, bool enabled) {
        for (const char *n : names)
            FActions.at(QLatin1String(n))->setEnabled(enabled);
    };
    try {
        // The later tests all begin with this flag and short-circuit, so neither FCommands nor a
        // field is asked about messages while the table is closed. In that case both groups below
        // are disabled.
        const bool open = FDM.MailMessages.Active();
        // Two conditions are kept apart: commands that work on the one shown message depend on
        // this, and commands that work on a set of messages depend on the selection. "ReplyMsg"
        // follows the first, "DeleteMsg" the second.
        const bool shown = open && FCommands->HasShownMessage();
        const bool selection = open && FCommands->HasSelection();
        set({"OpenMsg", "ReplyMsg", "ReplyMsgAll", "ForwardMsg", "ForwardAsAttachment", "AddSender",
             "CreateFilter", "MsgSource", "FindFromSender"},
            shown);
        set({"SaveMsg", "MarkMsgAsRead", "MarkMsgAsUnread", "HighPriority", "NormalPriority", "LowPriority",
             "MoveToFolder", "CopyToFolder", "DeleteMsg", "ParkMsg", "FlagMsg", "SpamMsg"},
            selection);
        FForm->FormAction(QStringLiteral("SpamSwitch"))->setEnabled(selection);
        FActions.at(QStringLiteral("UndeleteMsg"))->setVisible(open && FCommands->UndeleteVisible());
        const bool folders = FDM.MailFolders.Active();
        set({"DeleteFolder"}, folders && FCommands->DeleteFolderEnabled());
        set({"UndeleteFolder"}, folders && FCommands->UndeleteFolderEnabled());
        FActions.at(QStringLiteral("ConfigureAntiSpam"))
            ->setVisible(folders && FCommands->ConfigureAntiSpamVisible());
        // The emptiness test must come before the field is read, since an empty table has no
        // current record to read from.
        const bool attachments = open && !FDM.MailMessages.IsEmpty() &&
                                 FDM.MailMessages.FieldByName(QStringLiteral("attachments")).AsBoolean();
        for (QAction *menu : std::as_const(FAttachmentMenus))
            menu->setVisible(attachments);
        // With a closed or empty table the check marks keep their last values; only the enabled
        // states change.
        if (open && !FDM.MailMessages.IsEmpty()) {
            TZvTable &m = FDM.MailMessages;
            FActions.at(QStringLiteral("ParkMsg"))
                ->setChecked(m.FieldByName(QStringLiteral("parked")).AsBoolean());
            FActions.at(QStringLiteral("FlagMsg"))
                ->setChecked(m.FieldByName(QStringLiteral("flagged")).AsBoolean());
            FActions.at(QStringLiteral("SpamMsg"))
                ->setChecked(m.FieldByName(QStringLiteral("spam")).AsBoolean());
            const QString p = m.FieldByName(QStringLiteral("priority")).AsString();
            // Any value other than "H" or "L", an empty one included, counts as normal priority.
            // The exclusive group then clears the other two marks.
            FActions
                .at(p == QLatin1String("H")   ? QStringLiteral("HighPriority")
                    : p == QLatin1String("L") ? QStringLiteral("LowPriority")
                                              : QStringLiteral("NormalPriority"))
                ->setChecked(true);
        }
    } catch (const zv::Error &e) {
        // An error ends the refresh midway: actions already handled keep their new state and the
        // rest their old one until the next run. It is logged at debug level only, because the
        // timer could repeat it four times a second.
        qCDebug(zvLogMailUi) << "the mail actions keep their state:" << e.text();
    }
}

TZvDataSource *TMailSectionView::MainDataSource() { return FDM.DataSource(QStringLiteral("MailMessages")); }

// Handles folders only; another kind of record, or an id that is not positive, returns false and
// leaves the selection alone. True means that the request was passed to the folder tree, as the
// outcome of SelectFolder is not examined.
bool TMailSectionView::GotoRecord(qint64 id, int kind)
{
    if (kind != rkFolder || id <= 0)
        return false;
    FForm->Folders().SelectFolder(int(id));
    return true;
}

// Translates the tool bar's button names into this section's actions: "Action3" gives "ReplyMsg"
// and "Del" gives "DeleteMsg". "SpamSwitch" belongs to the form and is fetched from there. A name
// without an entry returns null.
QAction *TMailSectionView::ToolbarAction(const QString &name)
{
    static const std::map<QString, QString> buttons = {
        {QStringLiteral("Action1"), QStringLiteral("NewMsg")},
        {QStringLiteral("Action2"), QStringLiteral("AttachFile")},
        {QStringLiteral("Action3"), QStringLiteral("ReplyMsg")},
        {QStringLiteral("Action4"), QStringLiteral("ReplyMsgAll")},
        {QStringLiteral("Action5"), QStringLiteral("ForwardMsg")},
        {QStringLiteral("Del"), QStringLiteral("DeleteMsg")},
    };
    if (name == QLatin1String("SpamSwitch"))
        return FForm->FormAction(QStringLiteral("SpamSwitch"));
    const auto it = buttons.find(name);
    return it == buttons.end() ? nullptr : FActions.at(it->second);
}

// Only the fifth button has a drop-down menu, which pairs with "Action5" in ToolbarAction: the
// button forwards, and its menu also offers forwarding as an attachment. Other names return null.
QMenu *TMailSectionView::ToolbarMenu(const QString &name)
{
    return name == QLatin1String("pmAction5") ? pmForward : nullptr;
}

// Lists the section's titled menus, with the form's display menu in second place; the context
// menus are left out. The menus remain owned by their parent widgets, so a caller must not delete
// them.
QList<QMenu *> TMailSectionView::SectionMenus()
{
    return {EditMenu, FForm->DisplayMenu(), MessageMenu, FolderMenu};
}

qint64 TMailSectionView::ShownMessageId() const { return FForm->Preview().MessageId(); }

int TMailSectionView::ChosenFolderId() const { return FForm->Folders().CurrentFolderId(); }

int TMailSectionView::AccountFilter() const { return FForm->ListFilter().GetAccountFilterId(); }

void TMailSectionView::CurrentMessageChanged() { FForm->CurrentMessageChanged(); }

void TMailSectionView::StopReadTimer() { FForm->StopReadTimer(); }

void TMailSectionView::PreviewCurrentMessage() { FForm->Preview().PreviewCurrentMessage(); }

// Refreshes at once and then starts the timer, whose first tick comes only after 250 ms; without
// the direct call the view could appear with the states from before it was hidden.
void TMailSectionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    UpdateActions();
    FUpdateTimer.start();
}

// A hidden view stops polling the tables; the next showEvent catches up on what changed meanwhile.
void TMailSectionView::hideEvent(QHideEvent *event)
{
    FUpdateTimer.stop();
    QWidget::hideEvent(event);
}
