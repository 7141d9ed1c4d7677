/*
 * Shows one mail message in its own window, either from a database row or from a file, and runs
 * the commands that act on it. Both ways in fill FMessage and end in DisplayMessage, which calls
 * BuildBody to turn the message into HTML for the embedded viewer. Links, bars, encoding choices
 * and decryption change a flag or setting and call BuildBody again. FMessageId is zero for a
 * message that has no database row, and commands that need a row test it. The stored datasets are
 * shared with other code, so their cursor may stand on another message and must be checked or
 * located first.
 */
#include "mail/ui/msg_view_form.h"

#include "datastore/doc_dm.h"
#include "foundation/file_utils.h"
#include "foundation/settings.h"
#include "mail/core/db_message.h"
#include "mail/core/doc_mail.h"
#include "mail/core/message_link_policy.h"
#include "mail/core/message_opening.h"
#include "mail/ui/body_menu.h"
#include "mail/ui/logging.h"
#include "mail/ui/mail_view_commands.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/info_dialogs.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/tool_bar_pictures.h"
#include "services/html/ie_viewer.h"
#include "services/mime/html_helpers.h"
#include "services/mime/mail_strings.h"
#include "services/mime/msg_body.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// One shared set of callbacks, created on first use, through which the rest of the program plugs
// into this window. Each callback is tested before it is called here, so leaving one unset drops
// that feature instead of failing.
TMsgViewHooks &MsgViewHooks()
{
    static TMsgViewHooks hooks;
    return hooks;
}

namespace {

// The viewer's help topic (F1).
constexpr int kViewerHelpTopic = 10;

// The links in the bar texts are never meant to load a page. Their last part is a command word
// that barClicked compares after InternalLinkCommand has extracted it, so a word changed here must
// be changed there too.
const QString kReceiptBar =
    QStringLiteral("Nadawca prosi o przesłanie potwierdzenia odczytu wiadomości. "
                   "<a href=\"http://127.0.0.1/SendReadReceipt\">Wyślij potwierdzenie odczytu</a> lub "
                   "<a href=\"http://127.0.0.1/IgnoreReadReceipt\">nie wyświetlaj ponownie</a>.");
const QString kUnsubscribeBar =
    QStringLiteral("<a href=\"http://127.0.0.1/Unsubscribe\">Zrezygnuj</a> z otrzymywania tych wiadomości.");

// The "always" link is offered only when the caller asks for it, which both callers do when
// BlockExtImages is 1.
QString blockImagesBar(bool withAlways)
{
    QString text = QStringLiteral("Wyświetlanie obrazów zostało zablokowane. "
                                  "<a href=\"http://127.0.0.1/ShowImages\">Pokaż obrazy</a>");
    if (withAlways)
        text += QStringLiteral(
            " | <a href=\"http://127.0.0.1/AlwaysShowImg\">Zawsze pokazuj od tego nadawcy</a>");
    return text + QStringLiteral(" | <a href=\"http://127.0.0.1/Configure\">Konfiguruj</a>");
}

// Makes a hidden bar and keeps its picture's path in the "icon" property, where setBarText finds
// it each time the text is replaced. The link interaction flags are what let linkActivated fire
// for both mouse and keyboard.
QLabel *makeBar(QWidget *parent, const char *name, const QString &icon)
{
    auto *bar = new QLabel(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setTextFormat(Qt::RichText);
    bar->setWordWrap(true);
    bar->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    bar->setStyleSheet(QStringLiteral("QLabel { background: white; border-bottom: 1px solid #c0c0c0; "
                                      "padding: 2px; font-family: Tahoma; }"));
    bar->setProperty("icon", zv::ui::ProgramImage(icon));
    bar->hide();
    return bar;
}

// The bar's text beside its picture.
void setBarText(QLabel *bar, const QString &text)
{
    const QString icon = bar->property("icon").toString();
    // Without the picture file the text is set alone, so no broken image shows. Both values go
    // into one arg call, which fills the places in a single pass; a "%1" inside the text would
    // therefore stay as it is.
    bar->setText(
        QFileInfo::exists(icon)
            ? QStringLiteral("<table cellspacing=0><tr><td width=38 valign=middle><img src=\"%1\"></td>"
                             "<td valign=middle>%2</td></tr></table>")
                  .arg(icon.toHtmlEscaped(), text)
            : text);
}

// The charset name in the last brackets is data, not decoration: EncodingItemClick cuts it out and
// the menu uses it to find the entry to tick. A new caption needs its charset written the same
// way.
const QStringList kEncodings = {
    QStringLiteral("Środkowoeuropejski (ISO-8859-2)"), QStringLiteral("Środkowoeuropejski (Windows-1250)"),
    QStringLiteral("Zachodnioeuropejski (ISO-8859-1)"), QStringLiteral("Zachodnioeuropejski (Windows-1252)"),
    QStringLiteral("Unicode (UTF-8)")};

// Falls back to one static set of defaults when the data module has no settings. The result is a
// writable reference, so a folder remembered through it without real settings lasts only until the
// program ends and is shared by all windows.
TZvSettings &settingsOf(TDocDM &dm)
{
    static TZvSettings defaults;
    return dm.Settings ? *dm.Settings : defaults;
}

} // namespace

// The order matters: buildWindow puts the actions made by buildActions on the tool bar, and
// SetSpamState writes to one of them. The window is registered last, when it is complete.
// WA_DeleteOnClose makes the form delete itself when closed, so it has to be created with new.
TMsgViewForm::TMsgViewForm(TDocDM &docDM, QWidget *parent)
    : QMainWindow(parent), FDocDM(docDM), FMessage(std::make_unique<TIdDBMessage>())
{
    zv::ui::SetHelpTopic(this, kViewerHelpTopic);
    setObjectName(QStringLiteral("MsgViewForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(800, 700);
    FMessage->AttachmentFolder = FDocDM.AttachmentsFolder();
    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("Timer"));
    FTimer->setSingleShot(true);
    FTimer->setInterval(5000);
    const qint64 *idRef = &FMessageId;
    // The id is read through the pointer when the timer fires, not when it is started, so the
    // message marked is the one open at that moment. Zero means there is no row to mark.
    connect(FTimer, &QTimer::timeout, this, [this, idRef] {
        FTimer->stop();
        if (*idRef)
            DocMail(FDocDM).MarkMessageRead(*idRef);
    });
    buildActions();
    buildWindow();
    SetSpamState(false);
    if (MsgViewHooks().RegisterWindow)
        MsgViewHooks().RegisterWindow(this);
}

// The window is unregistered before its message is taken apart, so the registry does not list a
// half-destroyed form. ClearMessage then removes the temporary files.
TMsgViewForm::~TMsgViewForm()
{
    if (MsgViewHooks().UnregisterWindow)
        MsgViewHooks().UnregisterWindow(this);
    ClearMessage();
}

void TMsgViewForm::buildActions()
{
    // Assigns the new action to the member passed by reference and also adds it to the window
    // itself. That second step keeps a shortcut working for actions that are not on the tool bar.
    auto make = [this](QAction *&a, const char *name, const QString &text, const QKeySequence &key = {}) {
        a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        addAction(a);
        return a;
    };
    connect(make(ReplyMsg, "ReplyMsg", QStringLiteral("Odpowiedz"), QKeySequence(QStringLiteral("Ctrl+R"))),
            &QAction::triggered, this, [this] { CreateReply(false); });
    connect(make(ReplyMsgAll, "ReplyMsgAll", QStringLiteral("Odpowiedz wszystkim"),
                 QKeySequence(QStringLiteral("Ctrl+Shift+R"))),
            &QAction::triggered, this, [this] { CreateReply(true); });
    connect(make(ForwardMsg, "ForwardMsg", QStringLiteral("Prześlij dalej"),
                 QKeySequence(QStringLiteral("Ctrl+Shift+F"))),
            &QAction::triggered, this, [this] { Forward(); });
    connect(make(ForwardAsAttachment, "ForwardAsAttachment", QStringLiteral("Prześlij dalej jako załącznik")),
            &QAction::triggered, this, [this] { ForwardAsAttachmentFile(); });
    connect(make(SaveMsg, "SaveMsg", QStringLiteral("Zapisz"), QKeySequence(QStringLiteral("Ctrl+S"))),
            &QAction::triggered, this, [this] { saveMsgExecute(); });
    connect(make(Print, "Print", QStringLiteral("Drukuj")), &QAction::triggered, this, [this] {
        if (QPrinterInfo::availablePrinters().isEmpty()) {
            zv::ui::userInterface().showMessage(QStringLiteral("Żadna drukarka nie została zainstalowana."),
                                                QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Error);
            return;
        }
        // The printer lives until the control has finished with it.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        QPrintDialog dlg(printer.get(), this);
        if (dlg.exec() != QDialog::Accepted || !FIEViewer)
            return;
        FIEViewer->Print(printer);
    });
    connect(make(CopyText, "CopyText", QStringLiteral("Kopiuj"), QKeySequence::Copy), &QAction::triggered,
            this, [this] {
                if (FIEViewer)
                    QApplication::clipboard()->setText(FIEViewer->SelectedText());
            });
    connect(make(PreviousMsg, "PreviousMsg", QStringLiteral("Poprzednia")), &QAction::triggered, this,
            [this] { MoveToMessage(-1); });
    connect(make(NextMsg, "NextMsg", QStringLiteral("Następna")), &QAction::triggered, this,
            [this] { MoveToMessage(1); });
    connect(make(DeleteMsg, "DeleteMsg", QStringLiteral("Usuń"), QKeySequence(QStringLiteral("Ctrl+D"))),
            &QAction::triggered, this, [this] { deleteMessage(); });
    connect(make(SpamSwitch, "SpamSwitch", QStringLiteral("Spam")), &QAction::triggered, this,
            [this] { spamSwitch(); });
    // The flag stays set until ClearMessage, so later rebuilds, such as after a change of encoding
    // or showing images, decode the text again.
    connect(make(DecodePGP, "DecodePGP", QStringLiteral("Deszyfruj")), &QAction::triggered, this, [this] {
        FDecodePGP = true;
        BuildBody();
    });
    connect(make(SelectBody, "SelectBody", QStringLiteral("Zaznacz wszystko")), &QAction::triggered, this,
            [this] {
                if (FIEViewer)
                    FIEViewer->SelectAll();
            });
    connect(make(FindInBody, "FindInBody", QStringLiteral("Szukaj...")), &QAction::triggered, this, [this] {
        if (FIEViewer)
            FIEViewer->ShowFindDialog();
    });
    connect(make(MsgSource, "MsgSource", QStringLiteral("Źródło wiadomości...")), &QAction::triggered, this,
            [this] {
                QStringList lines;
                FMessage->RawHeaders().CopyAsNameValues(lines);
                // The empty string gives the blank line that separates headers from body in a mail
                // message.
                lines << QString() << FMessage->BodyLines();
                if (MsgViewHooks().ShowMessageSource)
                    MsgViewHooks().ShowMessageSource(this, lines);
            });
}

void TMsgViewForm::buildWindow()
{
    auto *toolBar = addToolBar(QStringLiteral("ToolBar"));
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    toolBar->setMovable(false);
    auto *pmForward = new QMenu(this);
    pmForward->setObjectName(QStringLiteral("pmForward"));
    pmForward->addAction(ForwardMsg);
    pmForward->addAction(ForwardAsAttachment);
    toolBar->addAction(ReplyMsg);
    toolBar->addAction(ReplyMsgAll);
    toolBar->addAction(ForwardMsg);
    // The button itself still forwards the message inline; only its arrow opens the menu with the
    // choice of forwarding as an attachment.
    if (auto *b = qobject_cast<QToolButton *>(toolBar->widgetForAction(ForwardMsg))) {
        b->setMenu(pmForward);
        b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    // A null entry stands for a separator. The casts to void give both branches of the conditional
    // the same type, which it needs because the two calls return different things.
    for (QAction *a : {(QAction *)nullptr, SaveMsg, Print, (QAction *)nullptr, CopyText, (QAction *)nullptr,
                       PreviousMsg, NextMsg, (QAction *)nullptr, DeleteMsg, (QAction *)nullptr, SpamSwitch,
                       (QAction *)nullptr, DecodePGP})
        a ? (void)toolBar->addAction(a) : (void)toolBar->addSeparator();
    zv::ui::GiveToolBarPictures(*this);
    toolBar->setToolButtonStyle(settingsOf(FDocDM).ToolBarCaptions ? Qt::ToolButtonTextUnderIcon
                                                                   : Qt::ToolButtonIconOnly);
    // Every button shows at the default size, none behind the tool bar's "»".
    resize(qMax(width(), toolBar->sizeHint().width()), height());

    FSplitter = new QSplitter(this);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    FAttachmentsList = new QListWidget(FSplitter);
    FAttachmentsList->setObjectName(QStringLiteral("AttachmentsList"));
    FAttachmentsList->hide();
    FAttachmentCommands = new TAttachmentListCommands(*FAttachmentsList, *this);
    FAttachmentCommands->LastFolder = [this]() -> QString & { return settingsOf(FDocDM).AttachmentFolder; };
    FAttachmentCommands->SendFiles = [this](const QStringList &files) { NewMessageWithFiles(FDocDM, files); };
    // The list handed over is ignored, because deleteAttachments reads the selection itself.
    // Deleting is offered only with a database row, as a message opened from a file has no stored
    // attachments to remove.
    FAttachmentCommands->DeleteItems = [this](const QList<TAttachmentItem> &) { deleteAttachments(); };
    FAttachmentCommands->CanDelete = [this] { return FMessageId != 0; };
    OpenAttachment = FAttachmentCommands->OpenAttachment;
    OpenAttachmentWith = FAttachmentCommands->OpenAttachmentWith;
    SaveAttachment = FAttachmentCommands->SaveAttachment;
    SaveAllAttachments = FAttachmentCommands->SaveAllAttachments;
    SendAttachment = FAttachmentCommands->SendAttachment;
    DeleteAttachment = FAttachmentCommands->DeleteAttachment;
    AttachmentProperties = FAttachmentCommands->AttachmentProperties;
    connect(FAttachmentsList, &QListWidget::itemSelectionChanged, this, [this] { updateActions(); });

    FPanel = new QWidget(FSplitter);
    FPanel->setObjectName(QStringLiteral("Panel"));
    auto *layout = new QVBoxLayout(FPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FReadReceiptFrame = makeBar(FPanel, "ReadReceiptFrame", QStringLiteral("information.png"));
    setBarText(FReadReceiptFrame, kReceiptBar);
    FBlockImagesFrame = makeBar(FPanel, "BlockImagesFrame", QStringLiteral("block_image.png"));
    setBarText(FBlockImagesFrame, blockImagesBar(settingsOf(FDocDM).BlockExtImages == 1));
    FUnsubscribeFrame = makeBar(FPanel, "UnsubscribeFrame", QStringLiteral("information.png"));
    setBarText(FUnsubscribeFrame, kUnsubscribeBar);
    for (QLabel *bar : {FReadReceiptFrame, FBlockImagesFrame, FUnsubscribeFrame}) {
        layout->addWidget(bar);
        connect(bar, &QLabel::linkActivated, this, [this](const QString &url) { barClicked(url); });
    }
    FIEViewer = new TZvIEViewer(FPanel);
    FIEViewer->setObjectName(QStringLiteral("IEViewer"));
    layout->addWidget(FIEViewer, 1);
    // Every navigation in the viewer is offered to this callback first, and it ends in HandleLink.
    // The QPointer guards the inner callback: if the form has been destroyed by the time it runs,
    // it does nothing instead of using a dead window.
    FIEViewer->OnBeforeNavigate = [this](TZvIEViewer &viewer, const QUrl &url, bool &cancel) {
        FollowBrowserLink(
            viewer, url.toString(), cancel,
            [self = QPointer<TMsgViewForm>(this)](const QString &u, const QString &text, bool &c) {
                if (self)
                    self->HandleLink(u, c, text);
            });
    };
    // The status panel is looked up when a link is hovered, not now, so the panels can be created
    // further down.
    connect(FIEViewer, &TZvIEViewer::linkHovered, this,
            [this](const QString &url) { FStatus[0]->setText(LinkStatusText(QString(), url)); });
    FIEViewer->OnContextMenu = [this](TZvIEViewer &, const QPoint &pos, const QUrl &link,
                                      const QString &selected) { showContextMenu(pos, link, selected); };
    // Index 1 is the message panel, the second child put in the splitter, so it takes the extra
    // width when the window grows while the attachment list keeps its own.
    FSplitter->setStretchFactor(1, 1);
    FSplitter->setSizes({150, 650});
    setCentralWidget(FSplitter);

    static const int widths[3] = {500, 22, 125};
    for (int i = 0; i < 3; ++i) {
        FStatus[i] = new QLabel(this);
        FStatus[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        FStatus[i]->setMinimumWidth(widths[i]);
        if (i == 2)
            FStatus[i]->setAlignment(Qt::AlignCenter);
        statusBar()->addWidget(FStatus[i], i == 0 ? 1 : 0);
    }
    statusBar()->setObjectName(QStringLiteral("StatusBar"));

    FEncodingMenu = new QMenu(QStringLiteral("Kodowanie"), this);
    FEncodingMenu->setObjectName(QStringLiteral("pmEncoding"));
    auto *group = new QActionGroup(FEncodingMenu);
    for (const QString &caption : kEncodings) {
        QAction *a = FEncodingMenu->addAction(caption);
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, caption] { EncodingItemClick(caption); });
    }
    // The tick is worked out each time the menu opens, because FDisplayCharset also changes when
    // another message is shown. The brackets make the whole name match: "iso-8859-2" finds
    // "(ISO-8859-2)". A charset that is not in the list leaves no entry matching.
    connect(FEncodingMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *a : FEncodingMenu->actions())
            a->setChecked(a->text().contains(u'(' + FDisplayCharset + u')', Qt::CaseInsensitive));
    });
    updateActions();
}

// Must run after anything that changes FMessageId or the attachment selection. Moving, deleting
// and spam marking need a database row; decryption is visible only if a hook is set and reports
// that it is available.
void TMsgViewForm::updateActions()
{
    const bool stored = FMessageId != 0;
    for (QAction *a : {PreviousMsg, NextMsg, DeleteMsg, SpamSwitch})
        a->setEnabled(stored);
    FAttachmentCommands->UpdateActions();
    DecodePGP->setVisible(MsgViewHooks().PGPAvailable && MsgViewHooks().PGPAvailable());
}

// ---------------------------------------------------------------------------
// Showing

void TMsgViewForm::OpenStoredMessage()
{
    // Reset first, so that an inactive or empty dataset leaves the form without a row.
    // DisplayMessage still runs then, and updateActions switches off the commands that need one.
    FMessageId = 0;
    if (FMessages && FMessages->Active() && !FMessages->IsEmpty()) {
        FMessageId = FMessages->FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
        SetSpamState(FMessages->FieldByName(QStringLiteral("spam")).AsBoolean());
        FMessage->Localize = false;
        // The part datasets are opened before LoadFromDatabase, which is handed them along with
        // the message row. One that is already open is left alone.
        for (TZvDataSet *parts : {FAttachments, FRelatedParts})
            if (parts && !parts->Active())
                parts->Open();
        FMessage->Messages = FMessages;
        FMessage->Attachments = FAttachments;
        FMessage->RelatedParts = FRelatedParts;
        FMessage->LoadFromDatabase();
        FMessage->AnalyzeContent();
    }
    DisplayMessage();
}

// Shows whatever FMessage holds, so the message has to be loaded and analyzed beforehand. A
// failure while building is logged and does not stop the method: the status panels, the attachment
// list and the actions are still brought up to date for what was loaded.
void TMsgViewForm::DisplayMessage()
{
    show();
    try {
        // The message's own charset wins, and the effective one is used only when it names none.
        // It is set here and not in BuildBody, because a rebuild must keep the charset picked in
        // the encoding menu.
        FDisplayCharset =
            FMessage->CharSet().isEmpty() ? FMessage->GetEffectiveCharset() : FMessage->CharSet();
        setWindowTitle(FMessage->Subject());
        BuildBody();
        if (FMessageId) {
            // Has to follow BuildBody, since showBars sets the receipt bar's visibility and would
            // hide the bar this call may show.
            handleReceiptOnDisplay();
            const int delay = settingsOf(FDocDM).MarkPreviewAsReadAfter;
            // Stops a countdown left from an earlier display before choosing again. A delay of
            // zero or less marks the message at once; a delay of 3 starts a timer of 3000 ms.
            FTimer->stop();
            if (delay <= 0) {
                DocMail(FDocDM).MarkMessageRead(FMessageId);
            } else {
                FTimer->setInterval(delay * 1000);
                FTimer->start();
            }
        }
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "showing message" << FMessageId << "failed:" << e.what();
    }
    const int priority = FMessage->Priority();
    // Lower numbers are more urgent: mpHigh and below show "!", mpLow and above show the arrow,
    // and whatever lies between shows nothing.
    FStatus[1]->setText(priority <= mpHigh  ? QStringLiteral("!")
                        : priority >= mpLow ? QStringLiteral("↓")
                                            : QString());
    FStatus[2]->setText(FDisplayCharset.toUpper());
    const bool list = FAttachmentsList->count() > 0;
    FAttachmentsList->setVisible(list);
    if (list) {
        // The names whole, up to a third of the window.
        const int need = FAttachmentsList->sizeHintForColumn(0) + 2 * FAttachmentsList->frameWidth() +
                         FAttachmentsList->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
        const int total = qMax(FSplitter->width(), width());
        // For example, in a width of 900 a list that needs 180 gets 180 and leaves 720 to the
        // message, while one that needs 400 is held to 300 and leaves 600.
        const int side = qMin(need, total / 3);
        FSplitter->setSizes({side, total - side});
    }
    updateActions();
}

// Handles only the setting value 2, where the receipt is decided as the message opens. Value 1 is
// handled in BuildBody, which just offers the bar. The decision depends on the receipt address,
// the sender and whether the sender is known.
void TMsgViewForm::handleReceiptOnDisplay()
{
    TZvSettings &s = settingsOf(FDocDM);
    if (s.SendReadReceipt != 2 || !FMessages || !ReceiptRequested(FDocDM, *FMessages))
        return;
    const TStoredMessage m = ReadStoredMessage(*FMessages);
    const QString address = ReceiptAddress(m.ReceiptRecipient);
    switch (DecideReadReceipt(2, true, address, m.From, IsKnownSender(FDocDM, m.From))) {
    case TReceiptDecision::SendNow:
        SendReadReceiptOrTell(FDocDM, FMessageId, *FMessages);
        break;
    case TReceiptDecision::Ask: {
        // ConfirmReceipt, when set, replaces the question box. Answering no does not settle the
        // request: the bar is shown instead, so the user can still send the receipt or dismiss the
        // request from there.
        const bool yes =
            ConfirmReceipt
                ? ConfirmReceipt(address)
                : zv::ui::question(QStringLiteral("Nadawca prosi o przesłanie potwierdzenia odczytu "
                                                  "wiadomości na adres %1.\nCzy chcesz je wysłać?")
                                       .arg(address)) == zv::ui::Button::Yes;
        if (yes)
            SendReadReceiptOrTell(FDocDM, FMessageId, *FMessages);
        else
            FReadReceiptFrame->show();
        break;
    }
    default:
        break;
    }
}

// Rebuilds the list, the bars and the page from FMessage and the form's flags, and may be called
// any number of times for one message. It starts from an emptied list and a new TMsgBody, so
// nothing is added twice. The parts must be added and the text prepared before BuildHtml, which
// produces the final page from them.
void TMsgViewForm::BuildBody()
{
    TZvSettings &s = settingsOf(FDocDM);
    FAttachmentsList->clear();
    TMsgBody body;
    body.FontName = s.MsgViewFontName;
    body.FontSize = s.MsgViewFontSize;
    body.Options = moHeaderTable;
    if (s.BlockIFrames)
        body.Options |= moStripFrames;
    // Quote styling applies only to messages whose subject marks them as a reply; others keep
    // their text unstyled even if they contain quoted lines.
    if (IsReplySubject(FMessage->Subject())) {
        if (s.DecQuotedText)
            body.Options |= moSmallerQuotes;
        if (s.ColorConversation) {
            body.Options |= moColorQuotes;
            body.OddQuoteColor = s.OddQuotedTextColor;
            body.EvenQuoteColor = s.EvenQuotedTextColor;
        }
    }
    // Only the output is switched to windows-1250. FDisplayCharset keeps its value, so the status
    // panel and the encoding menu go on showing the name in use.
    body.OutputCharset =
        FDisplayCharset == QLatin1String("iso-8859-2") ? QStringLiteral("windows-1250") : FDisplayCharset;
    body.Source = FMessage->BodyLines();
    // The body needs to know only whether its source is HTML, so format 2 is folded into 1: 0
    // gives 0, 1 gives 1 and 2 gives 1.
    body.HtmlSource = FMessage->BodyFormat == 2 ? 1 : FMessage->BodyFormat;
    body.HeaderDate = FMessage->Date();
    body.HeaderSize = FMessage->MsgSize;
    body.SetSender(FMessage->From().Text());
    body.SetRecipients(FMessage->Recipients().GetAddressText());
    body.CcText = FMessage->CCList().GetAddressText();
    body.BccText = FMessage->BccList().GetAddressText();
    body.SetSubject(FMessage->Subject());
    body.Images.clear();
    body.InlineFiles.clear();
    body.InlineIds.clear();
    if (FDecodePGP) {
        // The decoder works on plain lines, so an HTML body is first reduced to text and the
        // result becomes the new source. HtmlSource is then cleared, or BuildHtml would read that
        // text as markup.
        if (body.HtmlSource) {
            body.BuildPlainText();
            body.Source = body.ResultLines;
            body.HtmlSource = 0;
        }
        if (MsgViewHooks().DecodePGPText)
            MsgViewHooks().DecodePGPText(body.Source);
    }
    // Runs before the image check below, because it fills body.Images, and picture attachments
    // count there just as remote images do.
    addAttachmentItems(body);
    addInlineParts(body);
    RemoveLinkTargets(body.Source);

    TIdHeaderList headers;
    headers.Assign(FMessage->RawHeaders());
    const bool unsubscribe = !GetUnsubscribeTarget(headers).isEmpty();
    // The sender is looked up only while images are not yet allowed, and a yes stays in force
    // until ClearMessage. This lookup is also how the "always show" link takes effect: it adds the
    // sender to the list and rebuilds.
    if (!FImagesAllowed)
        FImagesAllowed = DocMail(FDocDM).CanShowImages(FMessage->From().Text());
    const bool blocked = !FImagesAllowed && (!body.Images.isEmpty() || HasRemoteImages(body.Source));
    bool receipt = false;
    if (FMessageId && s.SendReadReceipt == 1 && FMessages) {
        const TStoredMessage m = ReadStoredMessage(*FMessages);
        // The dataset's cursor may have been moved to another row, so the row's id is compared
        // first. Without that check the bar could reflect another message's receipt request.
        receipt = m.Id == FMessageId && ReceiptRequested(FDocDM, *FMessages) &&
                  DecideReadReceipt(1, true, ReceiptAddress(m.ReceiptRecipient), m.From, false) ==
                      TReceiptDecision::OfferBar;
    }
    showBars(blocked, receipt, unsubscribe);

    body.BuildHtml();
    FBodyHtml = body.ResultLines.join(u'\n');
    try {
        // Image permission and the allowed folder are set before loading, because the page may
        // start asking for its pictures as soon as it is loaded. The work folder is the only one
        // listed, and it is where the paths of attachments and inline parts point.
        FIEViewer->SetRemoteImagesAllowed(FImagesAllowed);
        FIEViewer->SetAllowedFolders({FMessage->WorkFolder()});
        FIEViewer->LoadFromString(FBodyHtml);
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "loading the body into the viewer failed:" << e.what();
    }
}

void TMsgViewForm::showBars(bool images, bool receipt, bool unsubscribe)
{
    // The text is set again on each call because the "always" link depends on a setting that may
    // have changed since the bar was made.
    setBarText(FBlockImagesFrame, blockImagesBar(settingsOf(FDocDM).BlockExtImages == 1));
    FBlockImagesFrame->setVisible(images);
    FReadReceiptFrame->setVisible(receipt);
    FUnsubscribeFrame->setVisible(unsubscribe);
}

// Lists the parts that are attachments, and adds the pictures among them to the body when
// ShowGraphics is on. It writes no files; it only builds their paths, which rely on WorkFolder
// ending in a separator because the name is simply appended.
void TMsgViewForm::addAttachmentItems(TMsgBody &body)
{
    TZvSettings &s = settingsOf(FDocDM);
    QStringList pictures;
    // Turns masks into lower-case suffixes to compare with: " *.JPG" becomes ".jpg", which matches
    // a file named "photo.Jpg". Entries that do not start with "*" are skipped, and an empty
    // setting falls back to the built-in list.
    for (const QString &mask : s.GraphicExtensions.isEmpty()
                                   ? QStringLiteral("*.bmp,*.gif,*.jpg,*.jpeg,*.png,*.ico").split(u',')
                                   : s.GraphicExtensions.split(u','))
        if (mask.trimmed().startsWith(u'*'))
            pictures << mask.trimmed().mid(1).toLower();
    const QString folder = FMessage->WorkFolder();
    auto add = [&](const QString &caption, qint64 id) {
        auto *item = new QListWidgetItem(QIcon::fromTheme(QStringLiteral("mail-attachment")), caption,
                                         FAttachmentsList);
        // The first role holds the part's row id, which deleteAttachments uses to find the items
        // to remove; the second holds the full path of its file.
        item->setData(Qt::UserRole, id);
        item->setData(Qt::UserRole + 1, folder + caption);
        if (s.ShowGraphics && pictures.contains(u'.' + QFileInfo(caption).suffix().toLower()))
            body.Images << folder + caption;
        // Recorded so that ClearMessage can delete the file when the form leaves this message.
        FTempFiles << folder + caption;
    };
    TIdMessageParts &parts = FMessage->MessageParts();
    // A message that is itself just another message has no parts to walk, so it gets one item with
    // id 0. ViewMessageFile writes the file under this same name, and the two must stay equal.
    if (parts.Count() == 0 &&
        FMessage->ContentType().startsWith(QLatin1String("message/rfc822"), Qt::CaseInsensitive)) {
        add(QStringLiteral("message.msg"), 0);
        return;
    }
    const QString text = FMessage->JoinedBodyText();
    for (int i = 0; i < parts.Count(); ++i) {
        TIdMessagePart *part = parts.GetPart(i);
        // A part the body text refers to is left to addInlineParts, so an embedded picture does
        // not also appear as an attachment.
        if (!part->IsAttachmentPart() || !FMessage->FindInlineReference(part, text).isEmpty())
            continue;
        // PartFileNames runs parallel to the parts by index but may be shorter, hence the bounds
        // check. A part without a name is not listed.
        if (i < FMessage->PartFileNames.size() && !FMessage->PartFileNames.at(i).isEmpty())
            add(FMessage->PartFileNames.at(i), FMessage->PartRowId(part));
    }
}

// The counterpart of addAttachmentItems: it takes the parts that the body text refers to and
// passes each file name on with its reference, so the built page can point to the file in the work
// folder.
void TMsgViewForm::addInlineParts(TMsgBody &body)
{
    body.InlineFolder = FMessage->WorkFolder();
    TIdMessageParts &parts = FMessage->MessageParts();
    const QString text = FMessage->JoinedBodyText();
    for (int i = 0; i < parts.Count(); ++i) {
        const QString ref = FMessage->FindInlineReference(parts.GetPart(i), text).trimmed();
        if (ref.isEmpty() || i >= FMessage->PartFileNames.size())
            continue;
        body.AddInlinePart(FMessage->PartFileNames.at(i), ref);
        FTempFiles << FMessage->WorkFolder() + FMessage->PartFileNames.at(i);
    }
}

// Ends the form's hold on one message. Resetting the two flags matters most when moving to another
// message: permission to show images and the request to decrypt belong to the old message and must
// not carry over. The result of each file removal is ignored, so a file that was never written
// does no harm.
void TMsgViewForm::ClearMessage()
{
    FImagesAllowed = false;
    FDecodePGP = false;
    for (const QString &f : std::as_const(FTempFiles))
        QFile::remove(f);
    if (FMessage)
        FMessage->Clear();
}

// Steps to a neighbouring message through the dataset the form was given. When that is the main
// mail list, its grid is detached and its row remembered first, so the list does not follow the
// cursor while this window uses it.
void TMsgViewForm::MoveToMessage(int delta)
{
    if (!FMessageId || !FMessages)
        return;
    const bool mailList = FMessages == &FDocDM.MailMessages;
    if (mailList && MsgViewHooks().AttachMailGrid)
        MsgViewHooks().AttachMailGrid(false);
    const qint64 remembered =
        FMessages->IsEmpty() ? 0 : FMessages->FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
    // MoveBy is relative, so the cursor is put on the open message before stepping; the list may
    // have left it somewhere else. The countdown and the old message's files are dropped while
    // still on the old message.
    if (FMessages->Locate(QStringLiteral("mail_msg_id"), FMessageId)) {
        FTimer->stop();
        ClearMessage();
        FMessages->MoveBy(delta);
    }
    OpenStoredMessage();
    if (mailList) {
        // Puts the list back on its own row before the grid is attached again. The cursor then
        // usually differs from the message shown here, which is why BuildBody compares ids and
        // storedFromMessage locates the row.
        if (remembered)
            FMessages->Locate(QStringLiteral("mail_msg_id"), remembered);
        if (MsgViewHooks().AttachMailGrid)
            MsgViewHooks().AttachMailGrid(true);
    }
}

// The tooltip names what a click will do, so it says the opposite of the current state. It changes
// only the display; spamSwitch does the training.
void TMsgViewForm::SetSpamState(bool spam)
{
    FIsSpam = spam;
    SpamSwitch->setToolTip(spam ? QStringLiteral("Oznacz wiadomość jako pożądaną")
                                : QStringLiteral("Oznacz wiadomość jako spam"));
}

void TMsgViewForm::EncodingItemClick(const QString &caption)
{
    // For "Unicode (UTF-8)" the brackets are at 8 and 14, so five characters from position 9 give
    // "UTF-8". A caption without a proper pair of brackets is used whole.
    const qsizetype open = caption.indexOf(u'('), close = caption.lastIndexOf(u')');
    const QString charset = open >= 0 && close > open ? caption.mid(open + 1, close - open - 1) : caption;
    FDisplayCharset = charset;
    BuildBody();
    FStatus[2]->setText(charset);
}

// ---------------------------------------------------------------------------
// Links and bars

void TMsgViewForm::HandleLink(const QString &url, bool &cancel, const QString &linkText)
{
    TLinkTargets targets;
    // Links that turn out to be internal commands come back to barClicked, so one dispatcher
    // serves both the bars and the page.
    targets.Internal = [this, url](const QString &) { barClicked(url); };
    targets.MessageFolder = FMessage->WorkFolder();
    FollowMessageLink(FDocDM, url, linkText, cancel, targets);
    // A refused link would otherwise look like a click that did nothing, so the status bar says
    // so, with the address cut to 200 characters.
    if (cancel && DecideLink(url) == TLinkAction::Refuse)
        FStatus[0]->setText(QStringLiteral("Odnośnik zablokowany: %1").arg(url.left(200)));
}

// Carries out the command word of an internal link; an unknown word does nothing. Commands that
// affect how the message looks set their state first and then call BuildBody, which works out the
// page and the bars afresh.
void TMsgViewForm::barClicked(const QString &url)
{
    const QString command = InternalLinkCommand(url);
    if (command == QLatin1String("ShowImages")) {
        FImagesAllowed = true;
        BuildBody();
    } else if (command == QLatin1String("AlwaysShowImg")) {
        const auto dlg =
            CreateInfoDialog(QStringLiteral("AlwaysShowImgDlg"),
                             MsgViewHooks().InfoStorage ? MsgViewHooks().InfoStorage() : nullptr, this);
        // The sender is added without asking if there is no dialog or the user has chosen not to
        // see it again. Otherwise Execute has to return true.
        if (!dlg || !dlg->GetShowNextTime() || dlg->Execute()) {
            DocMail(FDocDM).AddToWhiteList(FMessage->From().Text());
            BuildBody();
        }
    } else if (command == QLatin1String("Configure")) {
        if (MsgViewHooks().ShowOptions)
            MsgViewHooks().ShowOptions(this, 14);
    } else if (command == QLatin1String("SendReadReceipt")) {
        if (FMessages)
            SendReadReceiptOrTell(FDocDM, FMessageId, *FMessages);
        FReadReceiptFrame->hide();
    } else if (command == QLatin1String("IgnoreReadReceipt")) {
        if (FMessages)
            IgnoreReceiptRequest(FDocDM, FMessageId, *FMessages);
        FReadReceiptFrame->hide();
    } else if (command == QLatin1String("Unsubscribe")) {
        TIdHeaderList headers;
        headers.Assign(FMessage->RawHeaders());
        const QString target = GetUnsubscribeTarget(headers);
        if (zv::ui::userInterface().ask(UnsubscribePrompt(target), QStringLiteral("Zarvo Tessarium"),
                                        zv::ui::Icon::Question, zv::ui::Button::Yes | zv::ui::Button::No,
                                        zv::ui::Button::Yes) == zv::ui::Button::Yes) {
            // There is no page load to stop here, so cancel simply starts as true. The target goes
            // through HandleLink and is therefore subject to the same link policy as a link
            // clicked in the message.
            bool cancel = true;
            HandleLink(target, cancel);
            FUnsubscribeFrame->hide();
        }
    }
}

void TMsgViewForm::showContextMenu(const QPoint &pos, const QUrl &link, const QString &selected)
{
    // The clicked items are kept in members as well as passed to the menu. The menu lives on the
    // stack, and exec returns only after it has closed, so the callbacks capturing the form run
    // while it is open.
    FClickedText = selected;
    FClickedURL = link.toString();
    FClickedImage.clear();
    FClickedImage = FIEViewer->ContextMenuPicture().toString();
    TBodyMenuCommands commands;
    commands.OpenURL = [this](const QString &url) {
        bool cancel = true;
        HandleLink(url, cancel);
    };
    commands.NewMessageTo = [this](const QString &name, const QString &url) {
        WriteToLink(FDocDM, name, url);
    };
    commands.AddToAddressBook = [this](const QString &addressText) {
        if (MsgViewHooks().AddToAddressBook)
            MsgViewHooks().AddToAddressBook(this, addressText);
    };
    commands.SaveImage = [this](const QString &image) {
        // An empty target means that no file was chosen. The suggested name is the last part of
        // the image address, without any query.
        const QString target = ChooseImageFile()(this, QFileInfo(QUrl(image).path()).fileName());
        if (!target.isEmpty())
            SavePicture(image, target);
    };
    commands.Tail = {CopyText, SelectBody, nullptr, FindInBody, MsgSource, nullptr};
    commands.Encoding = FEncodingMenu;
    QMenu menu(this);
    FillBodyMenu(menu, TBodyClick{FClickedURL, FClickedText, FClickedImage}, commands);
    menu.exec(pos);
}

// Saves a picture of the message by copying a local file; it does not download. It returns false
// if no file can be matched to the source or the matched file does not exist.
bool TMsgViewForm::SavePicture(const QString &source, const QString &target)
{
    QString file;
    const QUrl url(source);
    if (url.scheme() == QLatin1String("cid")) {
        const QString cid = url.path();
        TIdMessageParts &parts = FMessage->MessageParts();
        for (int i = 0; i < parts.Count() && i < FMessage->PartFileNames.size(); ++i) {
            // The Content-ID header has angle brackets and the link does not, so they are removed
            // before comparing: "<logo>" matches "cid:logo". If two parts share an id, the later
            // one is used.
            QString id = parts.GetPart(i)->ContentID();
            id.remove(u'<').remove(u'>');
            if (id == cid)
                file = FMessage->WorkFolder() + FMessage->PartFileNames.at(i);
        }
    } else {
        file = MessagePictureFile(source, FMessage->WorkFolder());
    }
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    return CopyOutFile(file, target);
}

// ---------------------------------------------------------------------------
// Commands

TStoredMessage TMsgViewForm::storedFromMessage() const
{
    TStoredMessage m;
    // A stored message is read from its row, found by id because the cursor may be elsewhere; the
    // search leaves the dataset on that row. If there is no row, the fields are copied from the
    // loaded message and no database id is filled in.
    if (FMessageId && FMessages && FMessages->Locate(QStringLiteral("mail_msg_id"), FMessageId))
        return ReadStoredMessage(*FMessages);
    m.From = FMessage->From().Text();
    m.ReplyTo = FMessage->ReplyTo().GetAddressText();
    m.Recipients = FMessage->Recipients().GetAddressText();
    m.CcList = FMessage->CCList().GetAddressText();
    m.Subject = FMessage->Subject();
    m.MessageId = FMessage->MessageId();
    m.References = FMessage->References();
    m.Headers = FMessage->RawHeaders().Text();
    m.CharSet = FMessage->CharSet();
    m.Body = FMessage->JoinedBodyText();
    m.BodyFormat = FMessage->BodyFormat == 0 ? QStringLiteral("P") : QStringLiteral("H");
    m.SentDate = FMessage->Date();
    return m;
}

QList<TPartFile> TMsgViewForm::partFiles(bool attachments) const
{
    return LoadedPartFiles(*FMessage, attachments);
}

void TMsgViewForm::CreateReply(bool replyAll)
{
    // A reply passes on only the files from partFiles(false), whereas Forward passes both sets.
    ReplyToStored(FDocDM, storedFromMessage(), replyAll, partFiles(false));
}

void TMsgViewForm::Forward()
{
    ForwardStored(FDocDM, storedFromMessage(), partFiles(true), partFiles(false));
}

// Writes the message to a temporary .eml file and starts a new message with it. The file is
// deleted as soon as NewMessageWithFiles returns, so that call must have finished with it by then.
// Errors are caught so that the cleanup always follows, and the file goes first because rmdir
// removes only an empty folder.
void TMsgViewForm::ForwardAsAttachmentFile()
{
    zv::ui::BusyCursor busy;
    const QString folder = CreateTempFolder(QStringLiteral("TMP"));
    const QString file = UniqueFilePath(folder, FMessage->Subject(), QStringLiteral(".eml"));
    try {
        FMessage->SaveToFile(file);
        NewMessageWithFiles(FDocDM, {file});
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "forwarding as an attachment failed:" << e.what();
    }
    QFile::remove(file);
    QDir().rmdir(folder);
}

// Writes the message in the format given by filter, counted from 1: 1 and 2 save the mail itself,
// 3 saves plain text and 4 saves HTML. The filter, not the file's extension, decides the content.
// The returned name includes any extension added here.
QString TMsgViewForm::SaveMessageAs(const QString &chosen, int filter)
{
    static const QStringList extensions = {QStringLiteral(".eml"), QStringLiteral(".msg"),
                                           QStringLiteral(".txt"), QStringLiteral(".html")};
    QString name = chosen;
    bool kept = false;
    for (const QString &e : extensions)
        kept = kept || name.endsWith(e);
    // A name that already has one of the known extensions is kept: "Offer" with filter 3 becomes
    // "Offer.txt", but "Offer.eml" stays as it is. A filter outside 1 to 4 adds nothing.
    if (!kept && filter >= 1 && filter <= 4)
        name += extensions.at(filter - 1);
    zv::ui::BusyCursor busy;
    QFile::remove(name);
    if (filter <= 2) {
        FMessage->SaveToPlainFile(name);
    } else {
        TMsgBody body;
        body.Options = moHeaderTable;
        body.SetSender(FMessage->From().Text());
        body.SetRecipients(FMessage->Recipients().GetAddressText());
        body.CcText = FMessage->CCList().GetAddressText();
        body.BccText = FMessage->BccList().GetAddressText();
        body.SetSubject(FMessage->Subject());
        body.OutputCharset = FMessage->CharSet() == QLatin1String("iso-8859-2")
                                 ? QStringLiteral("windows-1250")
                                 : FMessage->CharSet();
        body.Source = FMessage->BodyLines();
        body.HtmlSource = FMessage->BodyFormat;
        filter == 4 ? body.BuildHtml() : body.BuildPlainText();
        QFile f(name);
        if (f.open(QIODevice::WriteOnly))
            f.write(body.ResultLines.join(QStringLiteral("\r\n")).toUtf8());
    }
    return name;
}

void TMsgViewForm::saveMsgExecute()
{
    QFileDialog dlg(this, QString(), settingsOf(FDocDM).AttachmentFolder);
    dlg.setObjectName(QStringLiteral("SaveMsgDlg"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // The order must match the extensions list in SaveMessageAs, since only the position is passed
    // on: the text filter is at index 2 and is sent as 3. A filter that is not found gives 0,
    // which saves the mail itself.
    const QStringList filters = {QStringLiteral("Poczta (*.eml)"), QStringLiteral("Poczta (*.msg)"),
                                 QStringLiteral("Pliki tekstowe (*.txt)"),
                                 QStringLiteral("Pliki HTML (*.html *.htm)")};
    dlg.setNameFilters(filters);
    dlg.selectFile(SanitizeFileName(FMessage->Subject()));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    SaveMessageAs(dlg.selectedFiles().first(), int(filters.indexOf(dlg.selectedNameFilter())) + 1);
}

void TMsgViewForm::deleteMessage()
{
    if (!FMessageId)
        return;
    TDocMail &mail = DocMail(FDocDM);
    // DeleteSelectedMessages works on the shared selection, so it is emptied first; otherwise
    // messages picked in the list would be deleted along with this one.
    mail.MailSelection().Clear();
    mail.MailSelection().AddKey(qint32(FMessageId));
    mail.DeleteSelectedMessages(true);
    if (FDocDM.MailFolders.Active())
        FDocDM.MailFolders.Refresh();
    if (FDocDM.MailMessages.Active()) {
        FDocDM.MailMessages.Refresh();
        mail.MailMessagesAfterScroll();
    }
    // Comes last because closing also disposes of the form.
    close();
}

void TMsgViewForm::spamSwitch()
{
    if (!FMessageId)
        return;
    // The state is flipped before training, so the trainer receives the new value. The selection
    // is emptied afterwards so that this message does not remain selected for a later command.
    SetSpamState(!FIsSpam);
    TDocMail &mail = DocMail(FDocDM);
    mail.MailSelection().Clear();
    mail.MailSelection().AddKey(qint32(FMessageId));
    mail.RunSpamTrainer(FIsSpam, false);
    mail.MailSelection().Clear();
}

void TMsgViewForm::deleteAttachments()
{
    if (!FMessageId)
        return;
    // Only items whose ids are returned are taken off the list, so an attachment that was not
    // deleted stays visible.
    const QList<qint64> gone = DeleteAttachments(FDocDM, FMessageId, SelectedAttachments());
    // Goes backwards because taking an item out shifts those after it; going forwards would skip
    // the next one. takeItem gives up ownership, so the item must be deleted here.
    for (int i = FAttachmentsList->count() - 1; i >= 0; --i)
        if (gone.contains(FAttachmentsList->item(i)->data(Qt::UserRole).toLongLong()))
            delete FAttachmentsList->takeItem(i);
    if (FAttachments)
        FAttachments->Refresh();
    updateActions();
}

QList<TAttachmentItem> TMsgViewForm::AllAttachments() const { return FAttachmentCommands->AllAttachments(); }

QList<TAttachmentItem> TMsgViewForm::SelectedAttachments() const
{
    return FAttachmentCommands->SelectedAttachments();
}

// ---------------------------------------------------------------------------
// Window events

void TMsgViewForm::closeEvent(QCloseEvent *event)
{
    // A message closed before the delay has run out is not marked as read.
    FTimer->stop();
    QMainWindow::closeEvent(event);
}

void TMsgViewForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TMsgViewForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (isMinimized())
        showNormal();
}

void TMsgViewForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // A narrow panel wraps the receipt text onto more lines, so the bar needs more height: 60 at a
    // panel width of 424 or less, 45 above it. The check covers a resize that comes before the bar
    // exists.
    if (FReadReceiptFrame)
        FReadReceiptFrame->setMinimumHeight(FPanel->width() > 424 ? 45 : 60);
}

// Opens a message from a file in a new window and returns the form, or null after telling the user
// that it failed. The part files must be written before DisplayMessage, because BuildBody only
// refers to them by path. FMessageId is not set, so commands that need a database row stay
// disabled. The form deletes itself on closing, so callers should not delete it or rely on the
// pointer after that.
TMsgViewForm *ViewMessageFile(TDocDM &docDM, const QString &fileName)
{
    auto *form = new TMsgViewForm(docDM);
    try {
        TIdDBMessage &m = form->Message();
        m.Localize = true;
        m.LoadFromFile(fileName);
        m.MsgSize = QFileInfo(fileName).size();
        m.AnalyzeContent();
        const QString folder = m.WorkFolder();
        if (m.MessageParts().Count() == 0 &&
            m.ContentType().startsWith(QLatin1String("message/rfc822"), Qt::CaseInsensitive)) {
            QFile f(folder + QStringLiteral("message.msg"));
            if (f.open(QIODevice::WriteOnly))
                f.write(m.Body().Text().toUtf8());
        } else {
            const QString text = m.JoinedBodyText();
            for (int i = 0; i < m.MessageParts().Count() && i < m.PartFileNames.size(); ++i) {
                TIdMessagePart *part = m.MessageParts().GetPart(i);
                const QString name = m.PartFileNames.at(i);
                // Only attachments and parts the body refers to need a file; the text parts that
                // make up the body itself are skipped, as are parts without a name.
                if (name.isEmpty() ||
                    (m.FindInlineReference(part, text).isEmpty() && !part->IsAttachmentPart()))
                    continue;
                if (auto *a = dynamic_cast<TIdAttachment *>(part)) {
                    a->SaveContentToFile(folder + name);
                } else if (auto *t = dynamic_cast<TIdText *>(part)) {
                    QFile f(folder + name);
                    if (f.open(QIODevice::WriteOnly))
                        f.write(t->Body().Text().toUtf8());
                }
                // Limits the extracted file to its owner, since it holds mail content in a
                // temporary place.
                QFile::setPermissions(folder + name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            }
        }
        form->DisplayMessage();
        return form;
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "opening message file" << fileName << "failed:" << e.what();
        zv::ui::messageBox(QStringLiteral("W trakcie otwierania wiadomości wystąpił błąd."),
                           zv::ui::Icon::Warning);
        delete form;
        return nullptr;
    }
}

// Makes this window the viewer for the program's open-message hooks, so it has to run before the
// first message is opened through them. The datasets are kept as plain pointers and must outlive
// the form. The forms are not stored here because each deletes itself when closed.
void InstallMessageViewer()
{
    MessageOpeningHooks().ViewStoredMessage = [](TDocDM &dm, TZvDataSet &messages, TZvDataSet &attachments,
                                                 TZvDataSet &related) {
        auto *form = new TMsgViewForm(dm);
        form->FMessages = &messages;
        form->FAttachments = &attachments;
        form->FRelatedParts = &related;
        form->OpenStoredMessage();
    };
    MessageOpeningHooks().ViewMessageFile = [](TDocDM &dm, const QString &fileName) {
        ViewMessageFile(dm, fileName);
    };
}
