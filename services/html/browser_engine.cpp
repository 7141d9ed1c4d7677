#include "services/html/browser_engine.h"

#include "services/html/logging.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMimeDatabase>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <map>

#include <unistd.h>

namespace zv::browser {

namespace {

QMutex gPoliciesMutex;
std::map<int, std::weak_ptr<PagePolicy>> gPolicies;
int gNextId = 0;

std::shared_ptr<PagePolicy> policyOfHost(const QString &host)
{
    if (!host.startsWith(u'p'))
        return nullptr;
    bool ok = false;
    const int id = host.mid(1).toInt(&ok);
    if (!ok)
        return nullptr;
    QMutexLocker lock(&gPoliciesMutex);
    const auto it = gPolicies.find(id);
    return it == gPolicies.end() ? nullptr : it->second.lock();
}

// Runs on the engine's IO thread for every request of every page.
class RequestInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String(kDocScheme) || scheme == QLatin1String(kFileScheme) ||
            scheme == QLatin1String(kCidScheme) || scheme == QLatin1String("data") ||
            scheme == QLatin1String("about"))
            return;
        const auto policy = policyOfHost(info.firstPartyUrl().host());
        const bool remote = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        bool allow = false;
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
            if (policy)
                ++policy->BlockedRequests;
        }
    }
};

class SchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String(kCidScheme)) {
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
        auto *buffer = new QBuffer(job);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type, buffer);
    }
};

// The schemes are known to the engine before the application object exists.
const bool gRegistered = [] {
    RegisterSchemes();
    return true;
}();

} // namespace

QString jsString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c.unicode() < 0x20 || c == QChar(0x2028) || c == QChar(0x2029))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

QByteArray EngineFlags(const QByteArray &flags, bool noSandbox)
{
    QByteArray out = flags.trimmed();
    const QList<QByteArray> present = out.split(' ');
    const auto given = [&](const QByteArray &name) {
        for (const QByteArray &f : present)
            if (f == name || f.startsWith(name + '='))
                return true;
        return false;
    };
    const auto add = [&](const QByteArray &flag, const QByteArray &name) {
        if (!given(name))
            out += (out.isEmpty() ? "" : " ") + flag;
    };
    add(QByteArrayLiteral("--renderer-process-limit=1"), QByteArrayLiteral("--renderer-process-limit"));
    // The second zygote only serves helpers that run without a sandbox:
    // started directly when needed they lose nothing, and the engine's start
    // no longer loads one more process of the engine's size.
    add(QByteArrayLiteral("--no-unsandboxed-zygote"), QByteArrayLiteral("--no-unsandboxed-zygote"));
    if (noSandbox)
        add(QByteArrayLiteral("--no-sandbox"), QByteArrayLiteral("--no-sandbox"));
    // The zygote is there to hand out sandboxed processes. Without a sandbox
    // it isolates nothing, yet the engine's start waits until it has loaded;
    // the renderer then starts on its own, still a separate process.
    if (noSandbox || given(QByteArrayLiteral("--no-sandbox")))
        add(QByteArrayLiteral("--no-zygote"), QByteArrayLiteral("--no-zygote"));
    return out;
}

QString SandboxNotice(bool root, bool sandboxTurnedOff)
{
    if (!root || sandboxTurnedOff)
        return QString();
    return QStringLiteral("Przeglądarka wiadomości działa bez piaskownicy (program uruchomiony jako root).");
}

QString SandboxNotice()
{
    return SandboxNotice(geteuid() == 0, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
}

namespace {

QPointer<QWebEnginePage> gEnginePage;
bool gEngineUp = false;

} // namespace

void StartEngine()
{
    QPointer<QWebEnginePage> &keeper = gEnginePage;
    if (keeper || !QCoreApplication::instance())
        return;
    keeper = new QWebEnginePage(Profile(), Profile());
    keeper->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    QObject::connect(keeper, &QWebEnginePage::loadFinished, keeper, [] { gEngineUp = true; });
    // A page still there when its profile goes is reported as a fault: it
    // goes when the event loop ends, or else first thing as the application
    // object goes.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, keeper,
                     [] { delete gEnginePage; });
    qAddPostRoutine([] { delete gEnginePage; });
    keeper->setHtml(QStringLiteral("<html></html>"));
}

bool WaitForEngine(int timeoutMs)
{
    StartEngine();
    if (gEngineUp || !gEnginePage)
        return gEngineUp;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(gEnginePage, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return gEngineUp;
}

void RegisterSchemes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const bool root = geteuid() == 0;
    const QByteArray flags = EngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
                                         root || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    if (!SandboxNotice().isEmpty())
        qCWarning(zvLogHtml) << "running as root: the browser engine runs without its sandbox";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    for (const QByteArray &name : {kDocScheme, kFileScheme}) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    QWebEngineUrlScheme cid(kCidScheme);
    cid.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    cid.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(cid);
}

void PagePolicy::SetDocument(const QByteArray &html)
{
    QMutexLocker lock(&FMutex);
    FDocument = html;
    ++FVersion;
}

QByteArray PagePolicy::Document() const
{
    QMutexLocker lock(&FMutex);
    return FDocument;
}

int PagePolicy::DocumentVersion() const
{
    QMutexLocker lock(&FMutex);
    return FVersion;
}

void PagePolicy::SetAllowedFolders(const QStringList &folders)
{
    QMutexLocker lock(&FMutex);
    FFolders.clear();
    for (const QString &f : folders)
        if (!f.isEmpty())
            FFolders << QDir::cleanPath(QFileInfo(f).absoluteFilePath()) + u'/';
}

void PagePolicy::AddAllowedFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;
    QMutexLocker lock(&FMutex);
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + u'/';
    if (!FFolders.contains(clean))
        FFolders << clean;
}

bool PagePolicy::FileAllowed(const QString &path) const
{
    if (!QDir::isAbsolutePath(path) || path.contains(QLatin1String("/../")) ||
        path.endsWith(QLatin1String("/..")))
        return false;
    // Links are followed before the check, so none leads out of the folder.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return false;
    QMutexLocker lock(&FMutex);
    for (const QString &folder : FFolders) {
        const QString realFolder = QFileInfo(folder).canonicalFilePath() + u'/';
        if (realFolder.size() > 1 && real.startsWith(realFolder))
            return true;
    }
    return false;
}

void PagePolicy::SetCidResolver(CidResolver resolver)
{
    QMutexLocker lock(&FMutex);
    FCid = std::move(resolver);
}

bool PagePolicy::ResolveCid(const QString &id, QByteArray &data, QByteArray &mimeType) const
{
    CidResolver resolver;
    {
        QMutexLocker lock(&FMutex);
        resolver = FCid;
    }
    return resolver && resolver(id, data, mimeType);
}

QWebEngineProfile *Profile()
{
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

std::shared_ptr<PagePolicy> NewPagePolicy()
{
    QMutexLocker lock(&gPoliciesMutex);
    auto policy = std::make_shared<PagePolicy>(++gNextId);
    gPolicies[policy->Id] = policy;
    return policy;
}

void ReleasePagePolicy(int id)
{
    QMutexLocker lock(&gPoliciesMutex);
    gPolicies.erase(id);
}

QString ToPageUrls(const QString &html, const PagePolicy &policy)
{
    static const QRegularExpression fileUrl(QStringLiteral("file://"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    return out.replace(fileUrl, QLatin1String(kFileScheme) + QStringLiteral("://") + policy.Host());
}

QString FromPageUrls(const QString &html, const PagePolicy &policy)
{
    QString out = html;
    return out.replace(QLatin1String(kFileScheme) + QStringLiteral("://") + policy.Host(),
                       QStringLiteral("file://"), Qt::CaseInsensitive);
}

} // namespace zv::browser
