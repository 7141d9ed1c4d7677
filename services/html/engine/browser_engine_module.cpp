/*
 * Implements Engine and EngineView on Qt WebEngine behind the one exported function at the end,
 * which stores the host, picks the drawing backend and registers the URL schemes before any
 * profile or view exists. All pages share one profile: its interceptor filters requests, its
 * scheme handler serves documents, files and message parts, and both ask the host for the page's
 * policy. Events travel the other way, from page and view to ViewEvents, until the view's
 * destructor cuts that link. A hidden page keeps the engine up once Start has run.
 */
#include "services/html/browser_engine.h"
#include "services/html/engine_view.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QMimeDatabase>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <memory>

namespace zv::browser {

namespace {

// Set once by zv_browser_engine before anything here can ask for a policy; not owned, so the host
// object has to outlive the engine.
const EngineHost *gHost = nullptr;

std::shared_ptr<PagePolicy> policyOfHost(const QString &host) { return gHost->PolicyOfHost(host); }

// Runs on the engine's IO thread for every request of every page.
class RequestInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme().toLower();
        // These schemes pass without a policy check here. The first three end up in SchemeHandler,
        // which does its own checks, and "data" and "about" carry or need no outside content.
        if (scheme == QLatin1String(kDocScheme) || scheme == QLatin1String(kFileScheme) ||
            scheme == QLatin1String(kCidScheme) || scheme == QLatin1String("data") ||
            scheme == QLatin1String("about"))
            return;
        const auto policy = policyOfHost(info.firstPartyUrl().host());
        const bool remote = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        bool allow = false;
        // Four kinds of resource may be fetched from the web, and only with the page's consent.
        // Anything else keeps allow at false: scripts, frames, other schemes, and requests whose
        // page has no policy.
        if (remote && policy && policy->RemoteAllowed.load()) {
            switch (info.resourceType()) {
            case QWebEngineUrlRequestInfo::ResourceTypeImage:
            case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
            case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
            case QWebEngineUrlRequestInfo::ResourceTypeMedia:
                allow = true;
                break;
            default:
                break;
            }
        }
        if (!allow) {
            info.block(true);
            // The count lives in the policy, so the page's owner can learn that something was held
            // back.
            if (policy)
                ++policy->BlockedRequests;
        }
    }
};

// Serves the program's own schemes from memory or disk. One instance handles all three, so it
// keeps no state of its own and works out the page anew for each job.
class SchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String(kCidScheme)) {
            // A cid address has no host part, so the page is known only from the initiator, the
            // document that asked for the part.
            const auto policy = policyOfHost(job->initiator().host());
            QByteArray data, type;
            if (!policy || !policy->ResolveCid(url.path(), data, type))
                return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return reply(job, type, data);
        }
        const auto policy = policyOfHost(url.host());
        if (!policy)
            return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        if (scheme == QLatin1String(kDocScheme))
            return reply(job, QByteArrayLiteral("text/html; charset=utf-8"), policy->Document());
        // What is left is the file scheme. The folder check comes before the file is opened, so a
        // refused path gives the same RequestDenied whether or not the file exists.
        const QString path = url.path();
        if (!policy->FileAllowed(path))
            return job->fail(QWebEngineUrlRequestJob::RequestDenied);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        const QByteArray type = QMimeDatabase().mimeTypeForFile(path).name().toLatin1();
        reply(job, type, file.readAll());
    }

private:
    static void reply(QWebEngineUrlRequestJob *job, const QByteArray &type, const QByteArray &data)
    {
        // The engine reads the buffer after this function has returned, so it cannot be a local;
        // as a child of the job it is freed together with it.
        auto *buffer = new QBuffer(job);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type, buffer);
    }
};

// The engine locks its scheme list when it starts, which is after the
// module has loaded.
void registerSchemes()
{
    for (const QByteArray &name : {kDocScheme, kFileScheme}) {
        QWebEngineUrlScheme scheme(name);
        // Host syntax gives these addresses a host part, which is where the page's id travels. A
        // cid address below has only a path, hence the other syntax.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    QWebEngineUrlScheme cid(kCidScheme);
    cid.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    cid.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(cid);
}

// The profile of every control, created on first use and owned by the
// application object.
QWebEngineProfile *engineProfile()
{
    // Created once, with the application object as parent, so that object must exist before the
    // first call. The interceptor and the handler are children of the profile and go with it.
    static QWebEngineProfile *profile = [] {
        auto *p = new QWebEngineProfile(QCoreApplication::instance()); // no storage name: nothing on disk
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // Mail names Windows fonts (Arial, Tahoma) that a Linux desktop rarely
        // has; the engine's fallback would be a serif face, ours is the
        // desktop's own.
        p->settings()->setFontFamily(QWebEngineSettings::StandardFont,
                                     QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        p->setUrlRequestInterceptor(new RequestInterceptor(p));
        auto *handler = new SchemeHandler(p);
        for (const QByteArray &name : {kDocScheme, kFileScheme, kCidScheme})
            p->installUrlSchemeHandler(name, handler);
        return p;
    }();
    return profile;
}

// The page of a view: navigation decisions go to the control, and a link
// that asks for a new window is caught by a short-lived page that reports
// its address the same way and loads nothing.
class BrowserPage : public QWebEnginePage
{
public:
    // A catcher is the short-lived kind of page. Both kinds report to the same ViewEvents, which
    // they do not own.
    BrowserPage(QObject *parent, ViewEvents *events, bool catcher)
        : QWebEnginePage(engineProfile(), parent), FEvents(events), FCatcher(catcher)
    {}
    // The view goes before its page's last signals: they reach nobody.
    void Detach()
    {
        FEvents = nullptr;
        // Catchers are direct children of the page that made them and hold their own copy of the
        // pointer, so each one must be cleared too.
        for (BrowserPage *catcher : findChildren<BrowserPage *>(Qt::FindDirectChildrenOnly))
            catcher->FEvents = nullptr;
    }

protected:
    // Returning true lets the page load the address. For a view's page the control decides, in the
    // main frame only; a subframe is refused without asking, and after Detach everything is.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (FCatcher) {
            if (FEvents)
                FEvents->NavigationRequested(url);
            // The engine is still inside this call, so the catcher may not be deleted on the spot.
            // The control's answer is not used, because the catcher loads nothing either way.
            deleteLater();
            return false;
        }
        if (!isMainFrame)
            return false;
        return FEvents && FEvents->NavigationRequested(url);
    }

    // The new page is a child of this one, so a catcher that never gets an address still goes when
    // this page does.
    QWebEnginePage *createWindow(WebWindowType) override { return new BrowserPage(this, FEvents, true); }

private:
    ViewEvents *FEvents;
    bool FCatcher;
};

// One view of the program: the Qt widget and the EngineView interface in one object. It passes on
// the page's signals as ViewEvents calls and the program's commands as page actions.
class View final : public QWebEngineView, public EngineView
{
public:
    View(QWidget *parent, ViewEvents &events) : QWebEngineView(parent), FEvents(&events)
    {
        // The page has to be our own class, since navigation requests and new windows are decided
        // by its overrides.
        FPage = new BrowserPage(this, FEvents, false);
        setPage(FPage);
        QWebEngineSettings *s = FPage->settings();
        // This turns off the document's own scripts only. RunScript still works because it runs in
        // the application world, which this setting does not cover.
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        // FEvents is tested in each of these handlers because the page can still signal while the
        // view is being destroyed.
        connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (FEvents)
                FEvents->LoadFinished(ok);
        });
        connect(FPage, &QWebEnginePage::linkHovered, this, [this](const QString &url) {
            if (FEvents)
                FEvents->LinkHovered(url);
        });
        connect(FPage, &QWebEnginePage::selectionChanged, this, [this] {
            if (FEvents)
                FEvents->SelectionChanged();
        });
    }
    ~View() override
    {
        // All three steps come before the base class takes the page down: the view's handlers, the
        // pending script answers and the page with its catchers each hold their own way back to
        // the control.
        FEvents = nullptr;
        *FAlive = false;
        FPage->Detach();
    }

    QWidget *Widget() override { return this; }
    // Keyboard input goes to a child widget that the engine installs as focus proxy; until there
    // is one, the view itself stands in.
    QWidget *InputWidget() override { return focusProxy() ? focusProxy() : this; }
    void SetUrl(const QUrl &url) override { FPage->setUrl(url); }

    void RunScript(const QString &script, std::function<void(const QVariant &)> done) override
    {
        // The page answers the scripts still pending when it goes, while
        // the window that asked is itself being taken apart: those answers
        // reach nobody.
        if (done)
            FPage->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                 [alive = FAlive, done = std::move(done)](const QVariant &value) {
                                     // The flag is shared rather than a member read through the
                                     // view, because the answer may come when the view is already
                                     // half destroyed.
                                     if (*alive)
                                         done(value);
                                 });
        else
            FPage->runJavaScript(script, QWebEngineScript::ApplicationWorld);
    }

    void Trigger(PageAction action) override
    {
        switch (action) {
        case PageAction::Reload:
            // Bypasses the cache, so that pictures and style sheets are requested again instead of
            // being taken from the profile's memory cache.
            return FPage->triggerAction(QWebEnginePage::ReloadAndBypassCache);
        case PageAction::SelectAll:
            return FPage->triggerAction(QWebEnginePage::SelectAll);
        case PageAction::Cut:
            return FPage->triggerAction(QWebEnginePage::Cut);
        case PageAction::Copy:
            return FPage->triggerAction(QWebEnginePage::Copy);
        case PageAction::Paste:
            return FPage->triggerAction(QWebEnginePage::Paste);
        }
    }

    QString SelectedText() const override { return FPage->selectedText(); }
    bool HasSelection() const override { return FPage->hasSelection(); }
    void SetZoomFactor(qreal factor) override { setZoomFactor(factor); }
    qreal ZoomFactor() const override { return zoomFactor(); }

    void PrintToPdf(const QString &fileName, std::function<void(bool ok)> done) override
    {
        // The handler must disconnect itself, but its connection is known only once connect has
        // returned; the shared pointer lets the lambda read it later.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(FPage, &QWebEnginePage::pdfPrintingFinished, this,
                              [connection, fileName, done](const QString &path, bool ok) {
                                  // The signal belongs to the page, not to one call, so the path
                                  // tells which print has ended. A print to another file leaves
                                  // this handler waiting.
                                  if (path != fileName)
                                      return;
                                  QObject::disconnect(*connection);
                                  if (done)
                                      done(ok);
                              });
        FPage->printToPdf(fileName);
    }

    void Print(QPrinter *printer, std::function<void(bool ok)> done) override
    {
        // The signal carries no document name, so the handler is simply used up by the next print
        // that finishes. It is connected before printing starts, so that the result cannot be
        // missed.
        connect(
            this, &QWebEngineView::printFinished, this,
            [done](bool ok) {
                if (done)
                    done(ok);
            },
            Qt::SingleShotConnection);
        print(printer);
    }

    QUrl ContextMenuPicture() const override
    {
        const QWebEngineContextMenuRequest *r = lastContextMenuRequest();
        // Empty unless the last context menu was opened over a picture.
        return r && r->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage ? r->mediaUrl() : QUrl();
    }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
        // Over a link the text is the link's own (its name for a "mailto:").
        const QString text = !request                       ? QString()
                             : request->linkUrl().isEmpty() ? request->selectedText()
                                                            : request->linkText();
        // When the control does not take the menu, or is already detached, the event is ignored
        // and so passes on to the parent widget. Without a request the control gets an empty
        // address and empty text.
        if (!FEvents ||
            !FEvents->ContextMenu(event->globalPos(), request ? request->linkUrl() : QUrl(), text))
            event->ignore();
    }

private:
    ViewEvents *FEvents;
    BrowserPage *FPage;
    // Set to false by the destructor; pending script callbacks hold copies of the pointer, so the
    // flag outlives the view.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The hidden page that Start makes. The pointer turns null by itself when the page is deleted, so
// the two deletions set up in Start cannot clash: the second one deletes null.
QPointer<QWebEnginePage> gEnginePage;
// Set when the hidden page finishes loading, whatever the result, and not reset afterwards.
bool gEngineUp = false;

class TheEngineImpl final : public Engine
{
public:
    std::unique_ptr<EngineView> NewView(QWidget *parent, ViewEvents &events) override
    {
        return std::make_unique<View>(parent, events);
    }

    void Start() override
    {
        QPointer<QWebEnginePage> &keeper = gEnginePage;
        // Does nothing while the hidden page exists, or when there is no application object to own
        // the profile.
        if (keeper || !QCoreApplication::instance())
            return;
        keeper = new QWebEnginePage(engineProfile(), engineProfile());
        keeper->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        // Connected before setHtml below, so that the end of the load cannot be missed.
        QObject::connect(keeper, &QWebEnginePage::loadFinished, keeper, [] { gEngineUp = true; });
        // A page still there when its profile goes is reported as a fault: it
        // goes when the event loop ends, or else first thing as the application
        // object goes.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, keeper,
                         [] { delete gEnginePage; });
        qAddPostRoutine([] { delete gEnginePage; });
        keeper->setHtml(QStringLiteral("<html></html>"));
    }

    bool WaitUntilUp(int timeoutMs) override
    {
        // Starts the engine if nobody has. If the page is already up, or could not be made, the
        // answer is ready and no waiting is needed.
        Start();
        if (gEngineUp || !gEnginePage)
            return gEngineUp;
        // A nested loop lets the engine's events run while the caller waits. It ends at the load
        // or at the timeout, whichever comes first, and the flag then tells which it was: still
        // false means time ran out.
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QObject::connect(gEnginePage, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        // Clicks and keys stay queued during the wait, so the user cannot set off other actions in
        // the middle of the caller's work.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return gEngineUp;
    }
};

} // namespace

} // namespace zv::browser

// The module's one entry point, found by its plain C name. The first call sets everything up with
// the host it is given; later calls return the same engine and ignore their argument.
extern "C" Q_DECL_EXPORT zv::browser::Engine *zv_browser_engine(const zv::browser::EngineHost *host)
{
    static zv::browser::Engine *engine = [host] {
        // Comes first, since policy lookups from then on go through this pointer.
        zv::browser::gHost = host;
        // Before the first view: drawn in software, a view composes into its
        // window as any widget does.
        if (!host->ViewsUseOpenGl())
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        zv::browser::registerSchemes();
        // Kept to the end of the process, as the engine's own objects are.
        return new zv::browser::TheEngineImpl;
    }();
    return engine;
}
