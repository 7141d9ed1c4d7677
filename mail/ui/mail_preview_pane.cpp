/*
 * Shows the list's current message as one HTML page, with bars above it and its attachments in a
 * list. PreviewCurrentMessage decides whether there is anything to do, RenderPreview fills FBody
 * from the row and picks the bars, and renderPage loads the result into one of two viewers, made
 * by ensureViewer on first need. FMessageId names the message shown and stops repeated work, so
 * code that wants the same message drawn again sets it to 0 first. A rendered message has its own
 * folder, FPreviewDir, for pictures and attachments. CreateControls has to run before the widgets
 * are used.
 */
#include "mail/ui/mail_preview_pane.h"

#include "datastore/doc_dm.h"
#include "foundation/charset.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "foundation/system_folders.h"
#include "mail/core/doc_mail.h"
#include "mail/core/message_opening.h"
#include "mail/ui/attachment_commands.h"
#include "mail/ui/body_menu.h"
#include "mail/ui/logging.h"
#include "mail/ui/mail_list_filter.h"
#include "mail/ui/mail_preview_ops.h"
#include "mail/ui/mail_view_commands.h"
#include "mail/ui/msg_view_form.h"
#include "mail/ui/view_action.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "services/html/html_viewer.h"
#include "services/html/ie_viewer.h"
#include "services/mime/email_address.h"
#include "services/mime/html_helpers.h"
#include "services/mime/mail_strings.h"
#include "services/mime/msg_body.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <set>

using namespace zv::mail;

namespace {

// The fonts of the page's header ("Tahoma, Arial" at 18 px for the subject,
// 14 px for the names and addresses), the room a table cell takes beside its
// text, and the width of the labels' column ("Od:", "Do:").
QFont headerFont(int pixels)
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Arial")});
    font.setPixelSize(pixels);
    return font;
}
constexpr int kSubjectPixels = 18;
constexpr int kAddressPixels = 14;
constexpr int kHeaderCellRoom = 8;
constexpr int kHeaderLabelColumn = 50;

// The internal viewer breaks a word wider than its page anywhere; the
// header shows it cut with "…" instead.
QString shownSubject(const QString &subject, int lineWidth)
{
    return CutWordsWiderThan(subject, QFontMetrics(headerFont(kSubjectPixels)), lineWidth - kHeaderCellRoom);
}

QString shownAddress(const QString &text, int lineWidth)
{
    // The labels' column and the room of three cells are taken off: a line of 500 pixels leaves
    // 500 - 50 - 24 = 426 for the text.
    return CutWordsWiderThan(text, QFontMetrics(headerFont(kAddressPixels)),
                             lineWidth - kHeaderLabelColumn - 3 * kHeaderCellRoom);
}

// A bar page: the picture and the text whose %1, %2... are the link addresses.
QString barPage(const QString &pictureFile, QString text, const QStringList &links)
{
    const QString picture =
        QFile::exists(pictureFile) ? QUrl::fromLocalFile(pictureFile).toString() : QString();
    // Each call of arg fills the lowest marker still left, so the links must come in the order of
    // %1, %2 and %3. The quotes are added here because the texts write href=%1 without them.
    for (const QString &l : links)
        text = text.arg(QStringLiteral("\"%1\"").arg(l));
    return QStringLiteral(
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
               "\"http://www.w3.org/TR/REC-html40/strict.dtd\">"
               "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
               "<body style=\"margin:4px;background:#ffffff\"><font face=\"Tahoma\" size=\"3\">"
               "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
               "<td width=\"38\">%1</td><td align=\"left\"><p>%2</p></td>"
               "</tr></table></font></body></html>")
        .arg(picture.isEmpty() ? QString()
                               : QStringLiteral("<img src=\"%1\" style=\"margin:5px\">").arg(picture),
             text);
}

// A file name from a message made safe for the private folder: no folder
// parts, no control or path characters, never "." or "..".
QString cleanName(QString name)
{
    // Backslashes become slashes first, so the last section is the bare name for both kinds of
    // path. For example, "dir\.a:b.txt" gives ".a:b.txt", then ".a_b.txt", and "a_b.txt" without
    // the leading dot.
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    QString out;
    for (QChar c : std::as_const(name))
        out += (c.unicode() < 32 || QStringLiteral(":*?\"<>|").contains(c)) ? QChar(u'_') : c;
    out = out.trimmed();
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    // The end of a long name is kept rather than its start, because the extension stands there.
    if (out.size() > 120)
        out = out.right(120);
    // This can be empty, as for a name made of dots alone; listAttachments then gives the part a
    // name of its own.
    return out;
}

} // namespace

TMailPreviewPane::TMailPreviewPane(TDocDM &dm, TDocMail &mail, const TMailListFilter &filter,
                                   const TMailPreviewParts &parts)
    : FDM(dm), FMail(mail), FFilter(filter), P(parts), FBody(std::make_unique<TMsgBody>())
{}

TMailPreviewPane::~TMailPreviewPane() { clearPreviewFiles(); }

void TMailPreviewPane::DeleteViewers()
{
    delete FHTMLViewer;
    delete FIEViewer;
}

// Builds the widgets around the page: the raw headers and the three bars in BodyPanel, and the
// attachments' list next to it in AttachSplitter. The viewer is left to ensureViewer. PreviewPanel
// is made without a parent, so it belongs to nobody until a layout places it.
void TMailPreviewPane::CreateControls()
{
    // Preview.
    PreviewPanel = new QWidget;
    PreviewPanel->setObjectName(QStringLiteral("PreviewPanel"));
    PreviewPanel->setMinimumSize(100, 100);
    auto *pl = new QVBoxLayout(PreviewPanel);
    pl->setContentsMargins(0, 0, 0, 0);
    AttachSplitter = new QSplitter(PreviewPanel);
    AttachSplitter->setObjectName(QStringLiteral("AttachSplitter"));
    AttachSplitter->setHandleWidth(7);
    pl->addWidget(AttachSplitter);
    BodyPanel = new QWidget;
    BodyPanel->setObjectName(QStringLiteral("BodyPanel"));
    BodyPanel->setMinimumSize(100, 100);
    auto *bl = new QVBoxLayout(BodyPanel);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);
    Headers = new QPlainTextEdit(BodyPanel);
    Headers->setObjectName(QStringLiteral("Headers"));
    Headers->setReadOnly(true);
    Headers->setLineWrapMode(QPlainTextEdit::NoWrap);
    Headers->setFixedHeight(85);
    Headers->hide();
    bl->addWidget(Headers);
    auto makeBar = [&](const char *name) {
        auto *bar = new TZvHTMLViewer(BodyPanel);
        bar->setObjectName(QLatin1String(name));
        bar->setFixedHeight(45);
        bar->setFrameShape(QFrame::NoFrame);
        bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        bar->setFocusPolicy(Qt::NoFocus);
        // As tall as its text, which wraps in a narrow pane.
        QObject::connect(bar->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                         bar,
                         [bar](const QSizeF &size) { bar->setFixedHeight(qMax(45, qCeil(size.height()))); });
        // The bars' links are commands and not pages: cancel keeps the bar from loading the
        // address, and BarLinkClicked compares it as text.
        bar->OnHotSpotClick = [this](TZvHTMLViewer &, const QUrl &url, bool &cancel) {
            cancel = true;
            BarLinkClicked(url.toString());
        };
        bar->hide();
        bl->addWidget(bar);
        return bar;
    };
    UnsubscribeFrame = makeBar("UnsubscribeFrame");
    ReadReceiptFrame = makeBar("ReadReceiptFrame");
    BlockImagesFrame = makeBar("BlockImagesFrame");
    AttachSplitter->addWidget(BodyPanel);
    AttachmentsList = new QListWidget;
    AttachmentsList->setObjectName(QStringLiteral("AttachmentsList"));
    AttachmentsList->hide();
    AttachSplitter->addWidget(AttachmentsList);
    AttachmentCommands = new TAttachmentListCommands(*AttachmentsList, *P.Host);
    AttachmentCommands->FileOf = [this](int row) { return AttachmentFile(row); };
    // A reference is returned, so a folder the commands assign goes straight into the settings.
    // Without settings it goes to a static string, which outlives the call as a reference needs.
    AttachmentCommands->LastFolder = [this]() -> QString & {
        static QString unset;
        return FDM.Settings ? FDM.Settings->AttachmentFolder : unset;
    };
    // Opening an attachment counts as reading its message.
    AttachmentCommands->BeforeOpen = [this] { FMail.MarkCurrentRead(); };
    AttachmentCommands->SendFiles = [this](const QStringList &files) { NewMessageWithFiles(FDM, files); };
    AttachmentCommands->CanDelete = [this] { return FMessageId != 0; };
    AttachmentCommands->DeleteItems = [this](const QList<TAttachmentItem> &items) {
        // With an empty answer the page is left alone. Otherwise the message is drawn again, but
        // just while the preview is switched on.
        if (DeleteAttachments(FDM, FMessageId, items).isEmpty())
            return;
        // Shown again with the parts that are left.
        FMessageId = 0;
        if (P.MsgPreview->isChecked())
            PreviewCurrentMessage();
    };
    createTextSizeActions();
    createBodyActions();
}

QAction *TMailPreviewPane::makeAction(const char *name, const QString &text, const QKeySequence &key)
{
    return zv::mail::ui::MakeViewAction(*P.Host, name, text, nullptr, key);
}

// The actions look for the viewer when they are triggered and not when they are made, because no
// viewer exists yet at this point and ensureViewer later makes one of the two kinds. Until then
// they do nothing.
void TMailPreviewPane::createBodyActions()
{
    CopyBody = makeAction("CopyBody", QStringLiteral("Kopiuj"));
    QObject::connect(CopyBody, &QAction::triggered, this, [this] {
        if (FIEViewer)
            QApplication::clipboard()->setText(FIEViewer->SelectedText());
        else if (FHTMLViewer)
            FHTMLViewer->copy();
    });
    SelectBody = makeAction("SelectBody", QStringLiteral("Zaznacz wszystko"));
    QObject::connect(SelectBody, &QAction::triggered, this, [this] {
        if (FIEViewer)
            FIEViewer->SelectAll();
        else if (FHTMLViewer)
            FHTMLViewer->selectAll();
    });
    FindInBody = makeAction("FindInBody", QStringLiteral("Szukaj..."));
    QObject::connect(FindInBody, &QAction::triggered, this, [this] {
        if (FHTMLViewer)
            FHTMLViewer->ShowFindDialog();
        else if (FIEViewer)
            FIEViewer->ShowFindDialog();
    });
}

// Links from both viewers and from the body menu end up here. FollowMessageLink gets the folder of
// the message shown and a callback that passes an outside address on as the linkOpened signal.
void TMailPreviewPane::followLink(const QString &url, const QString &linkText, bool &cancel)
{
    TLinkTargets targets;
    targets.OpenOutside = [this](const QString &outside) { emit linkOpened(outside); };
    targets.MessageFolder = FPreviewDir;
    FollowMessageLink(FDM, url, linkText, cancel, targets);
}

void TMailPreviewPane::saveImage(const QString &source)
{
    const QString file = MessagePictureFile(source, FPreviewDir);
    // The dialog suggests the picture's own file name, taken from the path part of its address,
    // without any query behind it.
    const QString target = ChooseImageFile()(P.Host, QFileInfo(QUrl(source).path()).fileName());
    // A picture with no file of this message (a remote one) is not saved.
    if (!target.isEmpty() && !file.isEmpty())
        CopyOutFile(file, target);
}

void TMailPreviewPane::showBodyMenu(const QPoint &globalPos, const TBodyClick &click)
{
    TBodyMenuCommands commands;
    commands.OpenURL = [this](const QString &url) {
        // A menu command has no page load to stop, so the flag is a local one and its final value
        // is dropped.
        bool cancel = true;
        followLink(url, QString(), cancel);
    };
    commands.NewMessageTo = [this](const QString &name, const QString &url) { WriteToLink(FDM, name, url); };
    commands.AddToAddressBook = [this](const QString &addressText) {
        // The hook is optional; while it is not set, the command does nothing.
        if (MsgViewHooks().AddToAddressBook)
            MsgViewHooks().AddToAddressBook(P.Host, addressText);
    };
    commands.SaveImage = [this](const QString &image) { saveImage(image); };
    commands.Tail = {CopyBody, SelectBody, nullptr, FindInBody};
    if (CreateFilter)
        commands.Tail << CreateFilter;
    commands.Tail << P.ShowSource << nullptr;
    commands.Encoding = P.EncodingMenu;
    QMenu menu(P.Host);
    FillBodyMenu(menu, click, commands);
    // exec returns when the menu is closed, so the menu, the commands and the click can live on
    // the stack until then.
    menu.exec(globalPos);
}

void TMailPreviewPane::createTextSizeActions()
{
    IncTextSize =
        makeAction("IncTextSize", QStringLiteral("Większy"), QKeySequence(Qt::CTRL | Qt::Key_Insert));
    DecTextSize =
        makeAction("DecTextSize", QStringLiteral("Mniejszy"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    NormalTextSize =
        makeAction("NormalTextSize", QStringLiteral("Normalny"), QKeySequence(Qt::CTRL | Qt::Key_0));
    NormalTextSize->setCheckable(true);
    NormalTextSize->setChecked(true);
    QObject::connect(IncTextSize, &QAction::triggered, this, [this] { changeTextSize(1); });
    QObject::connect(DecTextSize, &QAction::triggered, this, [this] { changeTextSize(-1); });
    QObject::connect(NormalTextSize, &QAction::triggered, this, [this] { changeTextSize(0); });
    if (P.ViewMenu) {
        auto *menu = new QMenu(QStringLiteral("Rozmiar tekstu"), P.ViewMenu);
        menu->setObjectName(QStringLiteral("miTextSize"));
        menu->addActions({IncTextSize, DecTextSize});
        menu->addSeparator();
        menu->addAction(NormalTextSize);
        // The submenu goes just before the encoding menu. Without one the null action makes
        // insertMenu put it at the end.
        P.ViewMenu->insertMenu(P.EncodingMenu ? P.EncodingMenu->menuAction() : nullptr, menu);
    }
}

void TMailPreviewPane::changeTextSize(int step)
{
    // Only the browser preview has text sizes.
    if (FIEViewer)
        FTextSize = ChangeTextSize(*FIEViewer, step);
    // A click toggles a checkable action by itself, so the mark is set again from the size in
    // force. Size 2 is the normal one: clicking the entry while it is checked would otherwise
    // clear the mark although the size is still 2.
    NormalTextSize->setChecked(FTextSize == 2);
}

// Watches the internal viewer's viewport and lets its events go on. The place of the last press is
// kept because OnHotSpotClick brings just the address, while followLink also wants the link's
// text, which BodyClickAt finds from that place.
bool TMailPreviewPane::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the viewport gets events while the viewer is destroyed
    // down to its QWidget part, when FHTMLViewer must not be looked into.
    if (event->type() == QEvent::MouseButtonPress && FHTMLViewer && watched == FHTMLViewer->viewport())
        FPressPos = static_cast<QMouseEvent *>(event)->pos();
    // A filter sees the event before the viewer has handled it, so the fitting waits for the next
    // turn of the event loop, when LineWidth can answer for the new size.
    if (event->type() == QEvent::Resize && FHTMLViewer && watched == FHTMLViewer->viewport())
        QTimer::singleShot(0, this, [this] { fitHeaderToWidth(); });
    return QObject::eventFilter(watched, event);
}

// The header's texts as they are shown at a width, for telling whether
// another width shows them otherwise.
QString TMailPreviewPane::shownHeader(int lineWidth) const
{
    TZvTable &m = FDM.MailMessages;
    QString shown = shownSubject(m.FieldByName(QStringLiteral("subject")).AsString(), lineWidth);
    for (const char *field : {"from", "recipients", "cc_list", "bcc_list"})
        shown += u'\n' + shownAddress(m.FieldByName(QLatin1String(field)).AsString(), lineWidth);
    return shown;
}

void TMailPreviewPane::fitHeaderToWidth()
{
    // A header cut for another width is shown again for this one.
    TZvTable &m = FDM.MailMessages;
    // The header's texts are read from the current row, so that row has to be the message on the
    // page. If the list has moved on while the page has not, the texts would belong to another
    // message.
    if (!FHTMLViewer || FMessageId == 0 || !m.Active() || m.IsEmpty() ||
        m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt() != FMessageId)
        return;
    const int width = FHTMLViewer->LineWidth();
    // The page is built again only when the cut texts differ. Going from 800 to 780 pixels does
    // nothing as long as the long words still fit; FHeaderWidth then keeps 800, the width the page
    // was made for.
    if (width == FHeaderWidth || shownHeader(width) == shownHeader(FHeaderWidth))
        return;
    // Only the page is built again: the attachments' list and what is
    // selected in it stay.
    cutHeaderFor(width);
    FBody->BuildHtml();
    RemoveLinkTargets(FBody->ResultLines);
    // The last choice about images is passed on, so a change of width neither shows nor hides
    // them.
    renderPage(FLastShowImages);
}

// The subject is cut at once, while the names and addresses are cut through ShownHeaderText, which
// carries its own copy of the width. FHeaderWidth records that width for the comparison in
// fitHeaderToWidth. BuildHtml has to run afterwards for the change to reach the page.
void TMailPreviewPane::cutHeaderFor(int lineWidth)
{
    FHeaderWidth = lineWidth;
    FBody->SetSubject(
        shownSubject(FDM.MailMessages.FieldByName(QStringLiteral("subject")).AsString(), lineWidth));
    FBody->ShownHeaderText = [lineWidth](const QString &text) { return shownAddress(text, lineWidth); };
}

void TMailPreviewPane::createPreviewViewer()
{
    // A new viewer starts blank. If the old text stayed here, renderPage would take an unchanged
    // page for one already loaded and skip it.
    FLastHtml.clear();
    delete FHTMLViewer;
    delete FIEViewer;
}

TZvHTMLViewer *TMailPreviewPane::HTMLViewer()
{
    ensureViewer();
    return FHTMLViewer;
}

TZvIEViewer *TMailPreviewPane::IEViewer()
{
    ensureViewer();
    return FIEViewer;
}

// Draws nothing by itself. The two resets let the next PreviewCurrentMessage pass its own check
// and the one in renderPage, and the loading then marks the new texts.
void TMailPreviewPane::SetSearchTexts(const QStringList &texts)
{
    FSearchTexts = texts;
    // The message shown may be the first result: drawn again with its marks.
    FMessageId = 0;
    FLastHtml.clear();
}

void TMailPreviewPane::ensureViewer()
{
    // Made when the first page is shown, not when the section opens: the
    // browser control is expensive to set up and the body panel is blank
    // until then either way.
    if (FHTMLViewer || FIEViewer)
        return;
    // The cast relies on CreateControls having given BodyPanel a QVBoxLayout. The viewer is added
    // after the headers and bars with a stretch of 1, so it takes the height they leave.
    auto *layout = static_cast<QVBoxLayout *>(BodyPanel->layout());
    if (FDM.Settings && FDM.Settings->UseInternalViewer) {
        FHTMLViewer = new TZvHTMLViewer(BodyPanel);
        FHTMLViewer->setObjectName(QStringLiteral("HTMLViewer"));
        FHTMLViewer->setFont(QFont(QStringLiteral("Arial"), 10));
        FHTMLViewer->OnHotSpotClick = [this](TZvHTMLViewer &viewer, const QUrl &url, bool &cancel) {
            followLink(url.toString(), BodyClickAt(viewer, FPressPos).Text, cancel);
        };
        FHTMLViewer->viewport()->installEventFilter(this);
        connect(
            FHTMLViewer, qOverload<const QUrl &>(&QTextBrowser::highlighted), this,
            [this](const QUrl &url) { emit statusTextChanged(LinkStatusText(QString(), url.toString())); });
        FHTMLViewer->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(FHTMLViewer, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
            showBodyMenu(FHTMLViewer->viewport()->mapToGlobal(pos), BodyClickAt(*FHTMLViewer, pos));
        });
        layout->addWidget(FHTMLViewer, 1);
    } else {
        FIEViewer = new TZvIEViewer(BodyPanel);
        FIEViewer->setObjectName(QStringLiteral("IEViewer"));
        // The size is kept in the pane and not in the viewer, so one made later starts with the
        // size chosen before.
        FIEViewer->SetTextSize(FTextSize);
        FIEViewer->OnBeforeNavigate = [this](TZvIEViewer &viewer, const QUrl &url, bool &cancel) {
            // The guarded pointer covers an answer that arrives after the pane is gone: the
            // callback then does nothing.
            FollowBrowserLink(
                viewer, url.toString(), cancel,
                [self = QPointer<TMailPreviewPane>(this)](const QString &u, const QString &text, bool &c) {
                    if (self)
                        self->followLink(u, text, c);
                });
        };
        connect(FIEViewer, &TZvIEViewer::documentComplete, this, [this] {
            // After the handler: the marking waits for the document's answer.
            QTimer::singleShot(0, this, [this] { highlightSearchTexts(); });
        });
        // The browser's status text is the address under the mouse.
        connect(FIEViewer, &TZvIEViewer::linkHovered, this, &TMailPreviewPane::statusTextChanged);
        FIEViewer->OnContextMenu = [this](TZvIEViewer &viewer, const QPoint &pos, const QUrl &link,
                                          const QString &text) {
            showBodyMenu(pos, TBodyClick{link.toString(), text, viewer.ContextMenuPicture().toString()});
        };
        layout->addWidget(FIEViewer, 1);
    }
}

// The bars' pages do not depend on the message, so they are loaded here and RenderPreview just
// shows or hides the bars. Their link addresses have to match, letter for letter, those that
// BarLinkClicked compares with.
void TMailPreviewPane::writeBars()
{
    const QString images = GetProgramFolder() + QStringLiteral("Images/");
    for (TZvHTMLViewer *bar : {ReadReceiptFrame, UnsubscribeFrame, BlockImagesFrame})
        bar->AddLocalFolder(images);
    ReadReceiptFrame->LoadFromString(barPage(
        images + QStringLiteral("information.png"),
        QStringLiteral(
            "Nadawca prosi o przesłanie potwierdzenia odczytu wiadomości. <A href=%1>Wyślij potwierdzenie "
            "odczytu</A> lub <A href=%2>nie wyświetlaj ponownie</A>."),
        {QStringLiteral("http://127.0.0.1/SendReadReceipt"),
         QStringLiteral("http://127.0.0.1/IgnoreReadReceipt")}));
    UnsubscribeFrame->LoadFromString(
        barPage(images + QStringLiteral("information.png"),
                QStringLiteral("<A href=%1>Zrezygnuj</A> z otrzymywania tych wiadomości."),
                {QStringLiteral("http://127.0.0.1/Unsubscribe")}));
    ShowBlockedImagesBar();
}

void TMailPreviewPane::ShowBlockedImagesBar()
{
    const QString picture =
        QUrl::fromLocalFile(GetProgramFolder() + QStringLiteral("Images/block_image.png")).toString();
    // With BlockExtImages at 1 the bar has a third link, which allows images from this sender for
    // good. The link to the options then moves from %2 to %3, so the text and the list of links
    // have to change together.
    if (FDM.Settings && FDM.Settings->BlockExtImages == 1)
        BlockImagesFrame->LoadFromString(barPage(
            picture,
            QStringLiteral("Wyświetlanie obrazów zostało zablokowane. <A href=%1>Pokaż obrazy</A> | <A "
                           "href=%2>Zawsze pokazuj od tego nadawcy</A> | <A href=%3>Konfiguruj</A>"),
            {QStringLiteral("http://127.0.0.1/ShowImages"), QStringLiteral("http://127.0.0.1/AlwaysShowImg"),
             QStringLiteral("http://127.0.0.1/Configure")}));
    else
        BlockImagesFrame->LoadFromString(barPage(
            picture,
            QStringLiteral("Wyświetlanie obrazów zostało zablokowane. <A href=%1>Pokaż obrazy</A> | <A "
                           "href=%2>Konfiguruj</A>"),
            {QStringLiteral("http://127.0.0.1/ShowImages"), QStringLiteral("http://127.0.0.1/Configure")}));
}

QString TMailPreviewPane::PreviewFolder() const { return FPreviewDir; }

void TMailPreviewPane::clearPreviewFiles()
{
    // The test is essential: QDir takes an empty path for the working directory, and
    // removeRecursively would then delete that.
    if (!FPreviewDir.isEmpty())
        QDir(FPreviewDir).removeRecursively();
    FPreviewDir.clear();
    FAttachmentIds.clear();
}

// Shows the current row unless it is on the page already. The attachments' panel is asked for
// before that check, so it follows the row even when the page itself needs no work.
void TMailPreviewPane::PreviewCurrentMessage()
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active())
        return;
    const bool empty = m.IsEmpty();
    const qint64 id = empty ? 0 : m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
    if (!empty && m.FieldByName(QStringLiteral("attachments")).AsBoolean())
        emit attachmentsPanelWanted(true);
    else
        emit attachmentsPanelWanted(false);
    // Id 0 stands for an empty list. The second half of the test lets the first blank page
    // through, while FLastHtml is still empty, and stops the later ones.
    if (id == FMessageId && (id != 0 || !FLastHtml.isEmpty()))
        return;
    // Timers started for the previous message must not run out on this one, because ReadTimerTimer
    // marks the message that FMessageId holds when it fires.
    P.ReadTimer->stop();
    P.ReturnReceiptTimer->stop();
    try {
        // Goes back to the message's own character set, so a set picked in EncodingItemClick does
        // not carry over to the next message. RenderPreview reads the value, so it has to be set
        // first.
        FDisplayCharset = empty ? QString() : m.FieldByName(QStringLiteral("char_set")).AsString();
        RenderPreview(false);
        if (!empty) {
            const TZvSettings *s = FDM.Settings;
            if (s && s->MarkPreviewAsRead && FFilter.GetViewCode() != 3) {
                // The setting is in seconds: 5 starts the timer with 5000 milliseconds, while a
                // value below 1 marks the message at once. In the view with code 3 neither
                // happens.
                if (s->MarkPreviewAsReadAfter < 1) {
                    FMail.MarkMessageRead(id);
                    emit messageRead();
                } else {
                    P.ReadTimer->start(s->MarkPreviewAsReadAfter * 1000);
                }
            }
            // At 2 the request goes through the timer, whereas at 1 RenderPreview offers it in a
            // bar. This is just a first look at the recipient; ReceiptRequested makes the full
            // check, with folder and state, when the timer fires.
            if (s && s->SendReadReceipt == 2 && !m.FieldByName(QStringLiteral("receipt_recipient")).IsNull())
                P.ReturnReceiptTimer->start();
        }
    } catch (const zv::Error &e) {
        qCWarning(zvLogMailUi) << "showing the message in the preview failed:" << e.what();
    }
}

void TMailPreviewPane::ReadTimerTimer()
{
    P.ReadTimer->stop();
    if (!FDM.MailMessages.Active() || FDM.MailMessages.IsEmpty())
        return;
    // With the preview on, the message meant is the one on the page. With it off, FMessageId may
    // be from earlier, so the list's current row counts.
    if (P.MsgPreview->isChecked())
        FMail.MarkMessageRead(FMessageId);
    else
        FMail.MarkCurrentRead();
    emit messageRead();
}

void TMailPreviewPane::ReturnReceiptTimerTimer()
{
    P.ReturnReceiptTimer->stop();
    if (ReceiptRequested(FDM, FDM.MailMessages))
        emit readReceiptRequested(FMessageId);
}

// Clears what the last message left, that is its files, list, body and bars, and then builds the
// page for the current row. With showImages true the sender is not checked; with false
// CanShowImages decides. A closed or empty table goes through the same steps and ends in a blank
// page.
void TMailPreviewPane::RenderPreview(bool showImages)
{
    TZvTable &m = FDM.MailMessages;
    const bool empty = !m.Active() || m.IsEmpty();
    const qint64 id = empty ? 0 : m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
    if (id == FMessageId && id != 0)
        return;
    FMessageId = id;
    zv::ui::BusyCursor busy;
    clearPreviewFiles();
    AttachmentsList->clear();
    TMsgBody &b = *FBody;
    b = TMsgBody();
    const TZvSettings *s = FDM.Settings;
    b.FontName = s && !s->MsgViewFontName.isEmpty() ? s->MsgViewFontName : QStringLiteral("Arial");
    b.OutputCharset = QStringLiteral("utf-8");
    for (TZvHTMLViewer *bar : {UnsubscribeFrame, ReadReceiptFrame, BlockImagesFrame})
        bar->hide();
    Headers->setPlainText(empty ? QString() : m.FieldByName(QStringLiteral("headers")).AsString());
    if (empty) {
        b.Options = 0;
        b.Source.clear();
        b.HtmlSource = 0;
    } else {
        // One temporary root serves the whole run and is removed with its contents at the end. The
        // counter gives each rendering its own folder: message 42 drawn as the first page and
        // again as the second gets m42-1 and m42-2.
        static QTemporaryDir root(GetTempFolder() + QStringLiteral("zv-preview-XXXXXX"));
        static int counter = 0;
        FPreviewDir = root.path() + QStringLiteral("/m%1-%2/").arg(id).arg(++counter);
        QDir().mkpath(FPreviewDir);
        QFile::setPermissions(FPreviewDir,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        b.Options = moHeaderTable | 0x10;
        if (s && s->BlockIFrames)
            b.Options |= moStripFrames;
        const QString subject = m.FieldByName(QStringLiteral("subject")).AsString();
        // Quotes are made smaller or coloured just in messages whose subject marks them as
        // replies.
        if (IsReplySubject(subject)) {
            if (s && s->DecQuotedText)
                b.Options |= moSmallerQuotes;
            if (s && s->ColorConversation)
                b.Options |= moColorQuotes;
            if (s) {
                b.OddQuoteColor = s->OddQuotedTextColor;
                b.EvenQuoteColor = s->EvenQuotedTextColor;
            }
        }
        const TZvField *recognized = m.FindField(QStringLiteral("recognized"));
        QString body = m.FieldByName(QStringLiteral("body")).AsString();
        const QString own = m.FieldByName(QStringLiteral("char_set")).AsString();
        if (!FDisplayCharset.isEmpty() && FDisplayCharset.compare(own, Qt::CaseInsensitive) != 0) {
            // Shown in another character set: the stored text read again.
            QString from = own.isEmpty() ? QStringLiteral("windows-1250") : own;
            // Text labelled iso-8859-2 is encoded as windows-1250 here, the same set that is
            // assumed for a message naming none.
            if (from.compare(QLatin1String("iso-8859-2"), Qt::CaseInsensitive) == 0)
                from = QStringLiteral("windows-1250");
            bool ok = false;
            // The stored text is turned back into bytes, and these are decoded with the chosen
            // set. If the text does not fit the set it is encoded with, it is shown as stored.
            const QByteArray bytes = zv::encodeCharset(from, body, &ok);
            if (ok)
                body = CharsetToWideSafe(FDisplayCharset, bytes);
        }
        // The notice needs a stored false: a table without this field, or a row where it is null,
        // counts as recognised. The notice is HTML whatever the message was, so body_format is not
        // asked.
        if (recognized && !recognized->IsNull() && !recognized->AsBoolean()) {
            body = QStringLiteral(
                "<HTML><BODY>Zarvo Tessarium nie potrafi poprawnie zinterpretować i wyświetlić tej "
                "wiadomości lub "
                "wiadomość ma nieprawidłowy format. Możesz obejrzeć źródło wiadomości wybierając polecenie "
                "<B>Źródło wiadomości</B> w menu <B>Wiadomość</B> bądź zapisać wiadomość do pliku .msg i "
                "spróbować "
                "obejrzeć wiadomość przy użyciu innego klienta poczty.</BODY></HTML>");
            b.HtmlSource = 1;
        } else {
            const QString format = m.FieldByName(QStringLiteral("body_format")).AsString();
            // Format P or an empty one gives 0, B gives 2, and other values give 1.
            b.HtmlSource =
                format == QLatin1String("P") || format.isEmpty() ? 0 : (format == QLatin1String("B") ? 2 : 1);
        }
        b.Source = body.split(QRegularExpression(QStringLiteral("\r?\n")));
        b.HeaderDate = m.FieldByName(QStringLiteral("sent_date")).AsDateTime();
        b.HeaderSize = m.FieldByName(QStringLiteral("size")).AsLargeInt();
        b.SetSender(m.FieldByName(QStringLiteral("from")).AsString());
        b.SetRecipients(m.FieldByName(QStringLiteral("recipients")).AsString());
        b.CcText = m.FieldByName(QStringLiteral("cc_list")).AsString();
        b.BccText = m.FieldByName(QStringLiteral("bcc_list")).AsString();
        // The viewer has to exist before the header is cut, because the cut depends on its line
        // width. The browser viewer gets the subject uncut.
        ensureViewer();
        if (FHTMLViewer)
            cutHeaderFor(FHTMLViewer->LineWidth());
        else
            b.SetSubject(subject);
        // This has to come before BuildHtml, since it adds the inline parts and pictures that the
        // page is built with.
        listAttachments();
    }
    b.BuildHtml();
    RemoveLinkTargets(b.ResultLines);
    if (!empty) {
        if (!GetCurrentUnsubscribeTarget(FDM).isEmpty())
            UnsubscribeFrame->show();
        if (!showImages) {
            TIdEMailAddressItem sender;
            sender.SetText(m.FieldByName(QStringLiteral("from")).AsString());
            showImages = FMail.CanShowImages(sender.Address());
            // The bar is shown if the sender's images are not allowed and the message has
            // pictures, either attached ones collected in Images or remote ones in the page.
            // Otherwise there would be nothing for its links to show.
            if (!showImages && (!b.Images.isEmpty() || HasRemoteImages(b.ResultLines)))
                BlockImagesFrame->show();
        }
        if (s && s->SendReadReceipt == 1 && ReceiptRequested(FDM, m))
            ReadReceiptFrame->show();
    }
    AttachmentCommands->UpdateActions();
    renderPage(showImages);
}

// Sorts the message's parts into two groups. Those of kind R belong to the page itself: they are
// copied into the folder now and left out of the list. The others are listed, and their files are
// made by AttachmentFile when somebody needs them.
void TMailPreviewPane::listAttachments()
{
    TZvTable &m = FDM.MailMessages;
    const QString charset = m.FieldByName(QStringLiteral("char_set")).AsString();
    auto decodeName = [&](const QString &name) {
        return charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0 ? name : name;
    };
    std::set<QString> used;
    auto uniqueName = [&](const QString &raw, int index) {
        QString name = cleanName(decodeName(raw));
        // The number counts the inline parts too, so a nameless part that comes second is called
        // Załącznik2 even if it is the first one listed.
        if (name.isEmpty())
            name = QStringLiteral("Załącznik%1").arg(index);
        const QFileInfo info(name);
        const QString base = info.completeBaseName(), ext = info.suffix();
        QString candidate = name;
        // Names are compared in lower case, because some file systems do not tell the cases apart.
        // After Raport.pdf, a part named raport.pdf becomes raport (1).pdf, and the next one
        // raport (2).pdf.
        for (int n = 1; used.count(candidate.toLower()); ++n)
            candidate = ext.isEmpty() ? QStringLiteral("%1 (%2)").arg(base).arg(n)
                                      : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(ext);
        used.insert(candidate.toLower());
        return candidate;
    };
    int index = 0;
    QStringList pictures;
    if (FDM.Settings && FDM.Settings->ShowGraphics)
        pictures = {".bmp", ".gif", ".jpg", ".jpeg", ".png", ".ico"};
    const std::vector<TMessagePartRow> parts =
        FMail.MessagePartRows(m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt());
    for (const TMessagePartRow &part : parts) {
        const qint64 partId = part.AttachmentId;
        const QString &kind = part.Kind;
        const QString name = uniqueName(part.FileName, ++index);
        if (kind == QLatin1String("R")) {
            QString cid = part.ContentId;
            // The part's header writes the id in angle brackets, while the page refers to it
            // without them.
            if (cid.startsWith(u'<') && cid.endsWith(u'>'))
                cid = cid.mid(1, cid.size() - 2);
            FBody->InlineFolder = FPreviewDir;
            FBody->AddInlinePart(name, cid.trimmed());
            QFile::copy(FMail.PartFilePath(partId), FPreviewDir + name);
            continue;
        }
        FAttachmentIds.push_back(partId);
        auto *item = new QListWidgetItem(name, AttachmentsList);
        // AttachmentFile finds the stored part by this id, as the name shown may have been altered
        // or made up above.
        item->setData(Qt::UserRole, partId);
        // With ShowGraphics off the list of extensions is empty, so no attachment is shown under
        // the text.
        if (pictures.contains(QLatin1Char('.') + QFileInfo(name).suffix().toLower())) {
            // Pictures shown under the text need their files now.
            if (!AttachmentFile(AttachmentsList->count() - 1).isEmpty())
                FBody->Images << FPreviewDir + name;
        }
    }
    // Sized again for these names.
    if (AttachmentsList->count() > 0)
        emit attachmentsPanelWanted(true);
}

// Makes the file in the message's folder at the first call and finds it there at later ones. A
// part whose stored file is missing gets an empty file. The answer is empty for a row that does
// not exist, when no message is shown, or when the file cannot be made.
QString TMailPreviewPane::AttachmentFile(int item)
{
    QListWidgetItem *it = AttachmentsList->item(item);
    if (!it || FPreviewDir.isEmpty())
        return {};
    const QString path = FPreviewDir + it->text();
    if (QFile::exists(path))
        return path;
    const QString source = FMail.PartFilePath(it->data(Qt::UserRole).toLongLong());
    if (QFile::exists(source)) {
        if (!QFile::copy(source, path))
            return {};
    } else {
        QFile empty(path);
        if (!empty.open(QIODevice::WriteOnly))
            return {};
    }
    return path;
}

void TMailPreviewPane::renderPage(bool showImages)
{
    const QString html = FBody->ResultLines.join(u'\n');
    // The same page under the same permission for images is not loaded twice. Both are compared,
    // because the text can be equal while the permission has changed, as after the link that shows
    // the images.
    if (html == FLastHtml && showImages == FLastShowImages)
        return;
    FLastHtml = html;
    FLastShowImages = showImages;
    try {
        ensureViewer();
        if (FHTMLViewer) {
            emit statusTextChanged(QStringLiteral("Wczytywanie wiadomości..."));
            // The guard clears the status text on each way out of this block, including an
            // exception from the loading.
            const auto loaded = qScopeGuard([this] { emit statusTextChanged(QString()); });
            if (!FPreviewDir.isEmpty())
                FHTMLViewer->AddLocalFolder(FPreviewDir);
            // A page with pictures is written into the folder where they lie and loaded from
            // there; one without is loaded from memory. The file is written as UTF-8 to agree with
            // the OutputCharset set in RenderPreview.
            if (FPreviewDir.isEmpty() || (FBody->InlineFiles.isEmpty() && FBody->Images.isEmpty())) {
                FHTMLViewer->LoadFromString(html);
            } else {
                QFile f(FPreviewDir + QStringLiteral("body.html"));
                if (f.open(QIODevice::WriteOnly))
                    f.write(html.toUtf8());
                f.close();
                FHTMLViewer->LoadFromFile(f.fileName());
            }
            // This viewer's page is marked directly after the load. The browser viewer is marked
            // from its documentComplete signal instead.
            highlightSearchTexts();
        } else if (FIEViewer) {
            // The permissions are set before the load, since the page asks for its pictures while
            // it is loading.
            FIEViewer->SetRemoteImagesAllowed(showImages);
            if (!FPreviewDir.isEmpty())
                FIEViewer->SetAllowedFolders({FPreviewDir});
            FIEViewer->LoadFromString(html);
        }
    } catch (const zv::Error &e) {
        qCWarning(zvLogMailUi) << "loading the preview page failed:" << e.what();
    }
}

void TMailPreviewPane::highlightSearchTexts()
{
    // Only the search results' view marks what was searched for.
    const bool results = FFilter.GetViewCode() == 11 && FMessageId != 0;
    if (FIEViewer) {
        if (results)
            for (const QString &text : std::as_const(FSearchTexts))
                HighlightAllText(*FIEViewer, text);
    } else if (FHTMLViewer) {
        QList<QTextEdit::ExtraSelection> marks;
        QTextCharFormat format;
        format.setForeground(Qt::black);
        format.setBackground(Qt::yellow);
        // Outside the search results the loop runs over an empty list, and setExtraSelections then
        // removes the marks of an earlier page. Each search continues from the last hit, so it
        // moves through the document until find gives a null cursor. The marks are laid over the
        // text and do not change the document.
        for (const QString &text : results ? FSearchTexts : QStringList()) {
            for (QTextCursor c = FHTMLViewer->document()->find(text); !c.isNull();
                 c = FHTMLViewer->document()->find(text, c))
                marks << QTextEdit::ExtraSelection{c, format};
        }
        FHTMLViewer->setExtraSelections(marks);
    }
}

void TMailPreviewPane::BarLinkClicked(const QString &url)
{
    TZvTable &m = FDM.MailMessages;
    if (url == QLatin1String("http://127.0.0.1/ShowImages")) {
        FMessageId = 0;
        // The permission holds for this rendering and is not stored, unlike in the next branch,
        // which puts the sender on the white list before drawing the message again.
        RenderPreview(true);
    } else if (url == QLatin1String("http://127.0.0.1/AlwaysShowImg")) {
        if (zv::ui::question(
                QStringLiteral("Obrazy w wiadomościach wysłanych przez tego nadawcę będą zawsze widoczne. "
                               "Dodatkowo adres nadawcy tej wiadomości zostanie dodany do białej listy."),
                zv::ui::Buttons(zv::ui::Button::Ok) | zv::ui::Button::Cancel, zv::ui::Button::Ok,
                zv::ui::Icon::Warning) != zv::ui::Button::Ok)
            return;
        TIdEMailAddressItem sender;
        sender.SetText(m.FieldByName(QStringLiteral("from")).AsString());
        FMail.AddToWhiteList(sender.Address());
        FMessageId = 0;
        RenderPreview(true);
    } else if (url == QLatin1String("http://127.0.0.1/Configure")) {
        emit optionsRequested(14);
    } else if (url == QLatin1String("http://127.0.0.1/SendReadReceipt")) {
        emit readReceiptRequested(FMessageId);
        ReadReceiptFrame->hide();
    } else if (url == QLatin1String("http://127.0.0.1/IgnoreReadReceipt")) {
        IgnoreReceiptRequest(FDM, FMessageId, m);
        ReadReceiptFrame->hide();
    } else if (url == QLatin1String("http://127.0.0.1/Unsubscribe")) {
        // The target is worked out again from the current row, and UnsubscribePrompt words the
        // question by its kind: for a web address it names the page that will open. The bar stays
        // unless the answer is Yes.
        const QString target = GetCurrentUnsubscribeTarget(FDM);
        if (zv::ui::question(UnsubscribePrompt(target)) == zv::ui::Button::Yes) {
            emit linkOpened(target);
            UnsubscribeFrame->hide();
        }
    }
}

// The character set is the part of the caption in brackets: "Europa (windows-1250)" gives
// "windows-1250)" after the first cut and "windows-1250" after the second. A caption without
// brackets is taken whole. The set is stored before RenderPreview, which decodes the text with it.
void TMailPreviewPane::EncodingItemClick(const QString &caption)
{
    QString name = caption;
    if (name.contains(u'('))
        name = name.section(u'(', 1);
    if (name.contains(u')'))
        name = name.section(u')', 0, 0);
    FDisplayCharset = name;
    FMessageId = 0;
    RenderPreview(false);
}

void TMailPreviewPane::PrintMessage(const QString &pdfFile)
{
    // With the preview off, the page may be blank or belong to an earlier message, so the current
    // one is rendered before printing. With it on, the page is printed as it stands, with its
    // images and character set.
    if (!P.MsgPreview->isChecked()) {
        FMessageId = 0;
        RenderPreview(false);
    }
    ensureViewer();
    if (FHTMLViewer) {
        if (pdfFile.isEmpty()) {
            FHTMLViewer->Print();
        } else {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdfFile);
            FHTMLViewer->PrintPages(printer, 0, 0);
        }
    } else if (FIEViewer && !pdfFile.isEmpty()) {
        FIEViewer->PrintToPdf(pdfFile);
    }
}
