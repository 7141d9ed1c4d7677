/*
 * Loads the browser engine from a separate module and holds what the program shares with it: the
 * table of page policies, the environment switches and the choice between OpenGL and software
 * drawing. PrepareEngine runs during static initialisation, ahead of the application object, while
 * the module loads at the first TheEngine call. The module calls back through Host, which finds a
 * page's policy by the host part of its addresses. ToPageUrls puts that host into a document's
 * file addresses on the way in, and FromPageUrls takes it out again.
 */
#include "services/html/browser_engine.h"

#include "platform/ui/user_interface.h"
#include "services/html/engine_view.h"
#include "services/html/logging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>

#include <algorithm>
#include <map>

#include <cstdlib>

#include <unistd.h>

namespace zv::browser {

namespace {

// Guards gPolicies and gNextId together.
QMutex gPoliciesMutex;
// Weak pointers: the table finds a policy but does not keep it alive, so an entry whose policy has
// gone yields null even before ReleasePagePolicy erases it.
std::map<int, std::weak_ptr<PagePolicy>> gPolicies;
int gNextId = 0;

// Reads "p12" as id 12 and looks that up. A web host fails at the first letter or, like
// "pictures", at the number, and gives null, as does an id that is no longer registered. The
// shared pointer returned keeps the policy alive while a request uses it, even if the page
// releases it meanwhile.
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

// The engine's switches are set before the application object exists.
const bool gPrepared = [] {
    PrepareEngine();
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

// Empty flags with noSandbox give "--renderer-process-limit=1 --no-unsandboxed-zygote --no-sandbox
// --no-zygote". Flags of "--no-sandbox" without noSandbox keep that switch first and gain the
// other three after it.
QByteArray EngineFlags(const QByteArray &flags, bool noSandbox)
{
    QByteArray out = flags.trimmed();
    const QList<QByteArray> present = out.split(' ');
    // Looks only at the switches the caller passed, not at those added below, which is why the
    // last test asks for noSandbox as well. A value set by the user wins:
    // "--renderer-process-limit=4" counts as given, so the limit of 1 is not added.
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

class Host final : public EngineHost
{
public:
    std::shared_ptr<PagePolicy> PolicyOfHost(const QString &host) const override
    {
        return policyOfHost(host);
    }
    bool ViewsUseOpenGl() const override { return zv::browser::ViewsUseOpenGl(); }
};

Engine *gEngine = nullptr;

QString moduleFile()
{
    const QString name = QStringLiteral("libzv_browser_engine.so");
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {dir + QStringLiteral("/../lib/") + name, dir + u'/' + name})
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    // With neither file there, the plain path is returned, so that the load fails with an error
    // about it; canonicalFilePath would give an empty string for a missing file.
    return dir + QStringLiteral("/../lib/") + name;
}

} // namespace

bool EngineLoaded() { return gEngine != nullptr; }

// Loads the module at the first call and returns the same engine from then on. It never returns
// without one: a failed load is logged, shown to the user and ends the process.
Engine &TheEngine()
{
    if (gEngine)
        return *gEngine;
    // Static because the module keeps the pointer and asks this object for policies long after
    // this call.
    static const Host host;
    // The QLibrary object goes at the end of the call but the module stays loaded, since only an
    // explicit unload would drop it.
    QLibrary module(moduleFile());
    const auto entry = reinterpret_cast<ZvBrowserEngineEntry>(module.resolve("zv_browser_engine"));
    gEngine = entry ? entry(&host) : nullptr;
    if (!gEngine) {
        // Nothing of the program that shows HTML could go on without it.
        const QString error = module.errorString();
        qCCritical(zvLogHtml) << "cannot load the browser engine:" << error;
        zv::ui::messageBox(QStringLiteral("Nie można załadować przeglądarki wiadomości (%1).").arg(error),
                           zv::ui::Icon::Error);
        std::abort();
    }
    return *gEngine;
}

void StartEngine()
{
    if (QCoreApplication::instance())
        TheEngine().Start();
}

bool WaitForEngine(int timeoutMs)
{
    return QCoreApplication::instance() && TheEngine().WaitUntilUp(timeoutMs);
}

void PrepareEngine()
{
    // Both the static initialiser and direct callers come here; a second pass would only repeat
    // the warning and rewrite the same environment.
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
}

bool ViewsUseOpenGl()
{
    // The first call fixes the answer for the whole process, so it must come after the GUI
    // application object exists: before that the answer is false and would stay so.
    static const bool useOpenGl = [] {
        static const QStringList composing = {QStringLiteral("xcb"), QStringLiteral("wayland"),
                                              QStringLiteral("wayland-egl"), QStringLiteral("eglfs")};
        QOpenGLContext *shared = QOpenGLContext::globalShareContext();
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ||
            !composing.contains(QGuiApplication::platformName()) || !shared || !shared->isValid())
            return false;
        // glGetString answers only while a context is current, and a context needs a surface to be
        // made current on. The surface takes the shared context's format so that the two fit.
        QOffscreenSurface surface;
        surface.setFormat(shared->format());
        surface.create();
        if (!shared->makeCurrent(&surface))
            return false;
        const auto *name = reinterpret_cast<const char *>(shared->functions()->glGetString(GL_RENDERER));
        // Copied before the context is released, and lowercased because the list below is in lower
        // case.
        const QByteArray renderer = QByteArray(name).toLower();
        shared->doneCurrent();
        static const QByteArrayList software = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                "swiftshader"};
        const bool inSoftware = std::any_of(software.begin(), software.end(),
                                            [&](const QByteArray &s) { return renderer.contains(s); });
        qCDebug(zvLogHtml) << "OpenGL renderer" << renderer
                           << (inSoftware ? "(views drawn in software)" : "");
        return !inSoftware;
    }();
    return useOpenGl;
}

// Ids start at 1 and are not reused, so a late request from a closed page cannot reach the policy
// of a newer one. The caller must hold the returned pointer, as the table does not.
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
