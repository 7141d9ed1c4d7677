/*
 * Shows HTML by storing the text in a page policy and sending the engine's view to an address
 * built from that policy's host and document version. Loading raises FLoading and LoadFinished
 * lowers it; the calls that need an answer wait for the load first, then spin a local event loop
 * until the engine calls back. Finding, highlighting and reading the body text are scripts sent
 * through RunScript. Events from the engine come in through the private overrides and go on to the
 * owner's handlers.
 */
#include "services/html/ie_viewer.h"

#include "platform/ui/user_interface.h"
#include "services/html/logging.h"
#include "services/html/search_texts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QOpenGLWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Splits text nodes around each case-insensitive hit and wraps the hit.
const char kHighlightScript[] = R"((function(text, scroll) {
  if (!document.body || !text) return 0;
  var lower = text.toLowerCase(), count = 0, nodes = [];
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, null);
  while (walker.nextNode()) {
    var p = walker.currentNode.parentNode;
    if (p && !/^(SCRIPT|STYLE|TEXTAREA)$/i.test(p.nodeName)) nodes.push(walker.currentNode);
  }
  nodes.forEach(function(node) {
    var i = node.nodeValue.toLowerCase().indexOf(lower);
    while (i >= 0) {
      var hit = node.splitText(i);
      node = hit.splitText(text.length);
      var span = document.createElement('span');
      span.setAttribute('style', 'color:black; background-color: yellow;');
      hit.parentNode.replaceChild(span, hit);
      span.appendChild(hit);
      if (scroll) span.scrollIntoView();
      count++;
      i = node.nodeValue.toLowerCase().indexOf(lower);
    }
  });
  return count;
}))";

} // namespace

TZvIEViewer::TZvIEViewer(QWidget *parent)
    : QWidget(parent), FPolicy(zv::browser::NewPagePolicy()),
      FView(zv::browser::TheEngine().NewView(this, *this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView->Widget());
    // Focus given to this widget goes on to the engine's input widget; LoadFinished sets it again,
    // as that widget may have changed by then.
    setFocusProxy(FView->InputWidget());
    // The engine draws into the window once the page loads, which may be
    // after the window is shown.
    if (QWidget *top = window(); top != this && !top->testAttribute(Qt::WA_WState_Created))
        PrepareWindow(top);
    // Starts the first load here, so a script run right after construction waits for the empty
    // page first.
    LoadFromString(QString());
}

TZvIEViewer::~TZvIEViewer()
{
    // The view goes first, while the policy and the members its events reach still exist.
    FView.reset();
    zv::browser::ReleasePagePolicy(FPolicy->Id);
}

void TZvIEViewer::PrepareWindow(QWidget *window)
{
    // Only where the views draw through OpenGL: elsewhere they are drawn as
    // any widget and the window needs nothing.
    if (!zv::browser::ViewsUseOpenGl())
        return;
    // The name lets a later call find the marker, so a window gets only one however often it is
    // prepared.
    static const QString kMarker = QStringLiteral("HtmlSurface");
    if (window->findChild<QOpenGLWidget *>(kMarker, Qt::FindDirectChildrenOnly))
        return;
    // A child that draws through a texture, never shown, is enough for the
    // window to be made with the engine's kind of surface.
    auto *marker = new QOpenGLWidget(window);
    marker->setObjectName(kMarker);
    marker->hide();
}

void TZvIEViewer::LoadFromString(const QString &html)
{
    // SetDocument raises the version, so it must run before the address is built. With policy id 3
    // the constructor's empty page is p3/1 and the next text p3/2: the address differs even when
    // the same text is shown again.
    FPolicy->SetDocument(zv::browser::ToPageUrls(html, *FPolicy).toUtf8());
    // Raised before SetUrl: if the load ended within that call, raising it afterwards would leave
    // the viewer loading for good.
    FLoading = true;
    FView->SetUrl(QUrl(QStringLiteral("%1://%2/%3")
                           .arg(QLatin1String(zv::browser::kDocScheme), FPolicy->Host())
                           .arg(FPolicy->DocumentVersion())));
}

void TZvIEViewer::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(zvLogHtml) << "cannot read the document" << fileName << file.errorString();
        // An unreadable file gives an empty page, so the previous document does not stay on show
        // under the new name.
        LoadFromString(QString());
        return;
    }
    // Allowed before the load starts, so the page's requests for files beside it find the folder
    // already listed. Folders added earlier stay allowed.
    AddAllowedFolder(QFileInfo(fileName).absolutePath());
    LoadFromString(QString::fromUtf8(file.readAll()));
}

// True means that the load has ended, not that it succeeded: LoadFinished lowers FLoading for a
// failed load too. It does so before emitting documentComplete, so the flag is current when the
// loop quits.
bool TZvIEViewer::WaitForLoad(int timeoutMs)
{
    if (!FLoading)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &TZvIEViewer::documentComplete, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (FLoading)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (FLoading)
        qCWarning(zvLogHtml) << "the document did not finish loading in" << timeoutMs << "ms";
    return !FLoading;
}

void TZvIEViewer::SetRemoteImagesAllowed(bool allowed)
{
    // exchange returns the old value, so setting the same value again costs no reload. Withdrawing
    // the permission reloads as well.
    if (FPolicy->RemoteAllowed.exchange(allowed) == allowed)
        return;
    // Pictures refused before are fetched now: the document loads again.
    FLoading = true;
    FView->Trigger(zv::browser::PageAction::Reload);
}

QVariant TZvIEViewer::RunScript(const QString &script, int timeoutMs)
{
    // The script is sent even if this wait runs out. Each of the two waits may take timeoutMs, so
    // the default 10000 can block for about 20 seconds.
    WaitForLoad(timeoutMs);
    struct State
    {
        bool done = false;
        QVariant value;
    };
    // Shared with the callback, which may come after a time-out, when this function and its loop
    // are gone; loopRef is null by then.
    auto state = std::make_shared<State>();
    QEventLoop loop;
    QPointer<QEventLoop> loopRef(&loop);
    FView->RunScript(script, [state, loopRef](const QVariant &v) {
        state->done = true;
        state->value = v;
        if (loopRef)
            loopRef->quit();
    });
    // The answer may have come within the call above. Its quit had no running loop to stop, so
    // exec would then sit until the time-out.
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!state->done)
        qCWarning(zvLogHtml) << "no answer from the document in" << timeoutMs << "ms";
    return state->value;
}

void TZvIEViewer::PostScript(const QString &script)
{
    // In a document-complete handler FLoading is already false, so this returns at once; during a
    // load it can block for up to WaitMs.
    WaitForLoad();
    FView->RunScript(script, nullptr);
}

void TZvIEViewer::RunScriptNow(const QString &script, std::function<void(const QVariant &)> done)
{
    FView->RunScript(script, std::move(done));
}

QString TZvIEViewer::BodyText()
{
    return RunScript(QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

QString TZvIEViewer::SelectedText() const { return FView->SelectedText(); }

void TZvIEViewer::SelectAll() { FView->Trigger(zv::browser::PageAction::SelectAll); }

void TZvIEViewer::ShowFindDialog()
{
    // Built once and then only hidden by closing, so the last search text is still there when it
    // is shown again.
    if (!FFindDialog) {
        auto *dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("FindDialog"));
        dialog->setWindowTitle(QStringLiteral("Znajdowanie"));
        auto *layout = new QHBoxLayout(dialog);
        auto *label = new QLabel(QStringLiteral("Znaj&dź:"), dialog);
        FFindText = new QLineEdit(dialog);
        FFindText->setObjectName(QStringLiteral("FindText"));
        FFindText->setMinimumWidth(200);
        label->setBuddy(FFindText);
        auto *buttons = new QDialogButtonBox(Qt::Vertical, dialog);
        QPushButton *find =
            buttons->addButton(QStringLiteral("&Znajdź następny"), QDialogButtonBox::AcceptRole);
        find->setObjectName(QStringLiteral("FindNext"));
        find->setDefault(true);
        buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
        layout->addWidget(label);
        layout->addWidget(FFindText, 1);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &TZvIEViewer::FindDialogFind);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
        FFindDialog = dialog;
    }
    FFindDialog->show();
    FFindDialog->raise();
    FFindText->setFocus();
}

void TZvIEViewer::FindDialogFind()
{
    const QString text = FFindText ? FFindText->text() : QString();
    if (FFindDialog)
        FFindDialog->close();
    HighlightText(text, true);
}

// Hits do not overlap and must lie within one text node: "ana" in "banana" counts once, since the
// search goes on in the remaining "na", and a word partly in bold is not found. Empty text gives
// 0, and so does a time-out, whose invalid value toInt turns into 0.
int TZvIEViewer::HighlightText(const QString &text, bool report)
{
    // Both arguments go into one arg call, so a "%1" or "%2" inside the searched text is not taken
    // for a placeholder.
    const int hits =
        RunScript(
            QStringLiteral("%1(%2, true)").arg(QLatin1String(kHighlightScript), zv::browser::jsString(text)))
            .toInt();
    if (report && hits == 0)
        zv::ui::messageBox(kEndOfSearch, zv::ui::Icon::Warning);
    return hits;
}

int HighlightAllText(TZvIEViewer &control, const QString &text)
{
    return control
        .RunScript(
            QStringLiteral("%1(%2, false)").arg(QLatin1String(kHighlightScript), zv::browser::jsString(text)))
        .toInt();
}

void TZvIEViewer::SetTextSize(int size)
{
    static const qreal factors[] = {0.7, 0.85, 1.0, 1.2, 1.45};
    // Keeps the index inside the table and makes TextSize report the size in use: 7 becomes 4 and
    // zooms by 1.45, -1 becomes 0 and zooms by 0.7.
    FTextSize = std::clamp(size, 0, 4);
    FView->SetZoomFactor(factors[FTextSize]);
}

bool TZvIEViewer::PrintToPdf(const QString &fileName, int timeoutMs)
{
    // This wait has its own limit, WaitMs, on top of timeoutMs for the printing itself.
    WaitForLoad();
    struct State
    {
        bool done = false, ok = false;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    QPointer<QEventLoop> loopRef(&loop);
    FView->PrintToPdf(fileName, [state, loopRef](bool ok) {
        state->done = true;
        state->ok = ok;
        if (loopRef)
            loopRef->quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!state->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return state->done && state->ok;
}

void TZvIEViewer::Print(std::shared_ptr<QPrinter> printer)
{
    QPrinter *target = printer.get();
    // The lambda holds the shared pointer, so the printer lives as long as the engine keeps the
    // callback, even if the caller lets go of it at once.
    FView->Print(target, [printer](bool) {});
}

bool TZvIEViewer::ContextMenu(const QPoint &globalPos, const QUrl &link, const QString &selected)
{
    if (!OnContextMenu)
        return false;
    OnContextMenu(*this, globalPos, link, selected);
    return true;
}

void TZvIEViewer::LoadFinished(bool ok)
{
    // The engine makes its input surface with the first document.
    setFocusProxy(FView->InputWidget());
    // Lowered before the handlers run, so one that calls RunScript or PostScript does not wait for
    // the load that has just ended.
    FLoading = false;
    DocumentLoaded(ok);
    if (OnDocumentComplete)
        OnDocumentComplete(*this);
    emit documentComplete(ok);
}

void TZvIEViewer::LinkHovered(const QString &url)
{
    FHoveredLink = QUrl(url);
    emit linkHovered(url);
}

void TZvIEViewer::DocumentLoaded(bool) {}

bool TZvIEViewer::NavigationRequested(const QUrl &url)
{
    // The viewer's own loads and reloads pass without asking the owner. The host must match too:
    // policy 3 accepts p3, while another viewer's p4 is treated like an outside link.
    if (url.scheme() == QLatin1String(zv::browser::kDocScheme) && url.host() == FPolicy->Host())
        return true;
    // Without a handler this starts as true and refuses; with one it starts as false, so a handler
    // that leaves it alone lets the navigation happen.
    bool cancel = !OnBeforeNavigate;
    if (OnBeforeNavigate)
        OnBeforeNavigate(*this, url, cancel);
    return !cancel;
}
