/*
 * Decides where an address may go and carries that out. DecideOpenUrl only classifies the text and
 * tidies it; DesktopUrlPolicy::OpenURL then acts on the route by calling a callback, asking the
 * user, showing a refusal or launching. Views reach the current policy through urlPolicy(), which
 * reads a plain global pointer without a lock. An installed policy is not owned, so it must stay
 * alive until another replaces it.
 */
#include "platform/ui/url_policy.h"

#include "platform/os/process_launcher.h"
#include "platform/ui/logging.h"
#include "platform/ui/user_interface.h"

#include <QRegularExpression>
#include <QUrl>

namespace zv::ui {

namespace {

class LoggingPolicy : public UrlPolicy
{
public:
    void OpenURL(const QString &url) override { qCInfo(zvLogUi) << "no URL policy installed to open" << url; }
    void NewMessageTo(const QString &address) override
    {
        qCInfo(zvLogUi) << "no URL policy installed to write to" << address;
    }
};

LoggingPolicy gDefault;
UrlPolicy *gPolicy = &gDefault;

// Schemes other programs of the desktop serve; opened only when the user
// says so.
const char *const kConfirmSchemes[] = {"ftp", "gopher", "news", "telnet", "wais", "gg", "skype", "tel"};

bool isLoopbackOrEmpty(const QString &host)
{
    const QString h = host.toLower();
    return h.isEmpty() || h == QLatin1String("localhost") || h.startsWith(QLatin1String("127.")) ||
           h == QLatin1String("::1") || h == QLatin1String("0.0.0.0");
}

} // namespace

UrlPolicy &urlPolicy() { return *gPolicy; }

UrlPolicy *setUrlPolicy(UrlPolicy *policy)
{
    // The built-in default is reported as null, so the result can be handed back to setUrlPolicy()
    // to restore the earlier state.
    UrlPolicy *previous = gPolicy == &gDefault ? nullptr : gPolicy;
    gPolicy = policy ? policy : &gDefault;
    return previous;
}

UrlDecision DecideOpenUrl(const QString &rawUrl)
{
    UrlDecision d;
    d.url = rawUrl.trimmed();
    if (d.url.isEmpty() || d.url.startsWith(u'\\') || d.url.startsWith(u'/'))
        return d;
    // "scheme:" as RFC 3986 writes it; "host:8080" is a host with a port.
    static const QRegularExpression schemeRx(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(.?)"));
    const QRegularExpressionMatch m = schemeRx.match(d.url);
    const bool hasScheme = m.hasMatch() && !(m.captured(2).size() == 1 && m.captured(2).at(0).isDigit());
    if (!hasScheme)
        d.url.prepend(QStringLiteral("http://"));
    const QString scheme = hasScheme ? m.captured(1).toLower() : QStringLiteral("http");

    if (scheme == QLatin1String("zarvo")) {
        d.route = UrlRoute::Internal;
    } else if (scheme == QLatin1String("mailto")) {
        d.route = UrlRoute::Desktop;
    } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // Strict parsing makes a malformed address invalid, which leaves it refused.
        const QUrl url(d.url, QUrl::StrictMode);
        // Loopback addresses would reach services of this machine.
        if (url.isValid() && !isLoopbackOrEmpty(url.host()))
            d.route = UrlRoute::Desktop;
    } else {
        // A scheme missing from the list, such as file or javascript, keeps the initial Refuse.
        for (const char *s : kConfirmSchemes)
            if (scheme == QLatin1String(s))
                d.route = UrlRoute::Confirm;
    }
    return d;
}

QString ConfirmUrlQuestion(const QString &url)
{
    return QStringLiteral("Adres \"%1\" zostanie otwarty przez inny program. Czy chcesz kontynuować?")
        .arg(url);
}

QString RefusedUrlMessage(const QString &url)
{
    return QStringLiteral("Ze względów bezpieczeństwa adres \"%1\" nie zostanie otwarty.").arg(url);
}

QString UnopenedUrlMessage(const QString &url)
{
    return QStringLiteral("Nie można otworzyć adresu \"%1\". Sprawdź, czy w systemie jest ustawiona "
                          "domyślna przeglądarka.")
        .arg(url);
}

namespace {

// Shared by a Launch that returns false and by the opener's later callback.
void reportUnopened(const QString &url)
{
    qCWarning(zvLogUi) << "the desktop could not open" << url;
    messageBox(UnopenedUrlMessage(url), Icon::Warning);
}

} // namespace

// The opener's late "no" is told as its immediate one.
DesktopUrlPolicy::DesktopUrlPolicy()
    : Launch([](const QString &url) {
          // The inner lambda keeps its own copy of the address, since it may run after this call
          // has returned.
          return zv::os::shellOpen(url, {}, [url](int) { reportUnopened(url); }) > 32;
      })
{}

void DesktopUrlPolicy::OpenURL(const QString &url)
{
    const UrlDecision d = DecideOpenUrl(url);
    switch (d.route) {
    case UrlRoute::Internal:
        if (Internal)
            Internal(d.url);
        return;
    case UrlRoute::Confirm:
        // Anything but Yes, including a closed window, stops here; Yes goes on to the launch
        // below.
        if (question(ConfirmUrlQuestion(d.url), Buttons(Button::Yes) | Button::No, Button::No,
                     Icon::Question) != Button::Yes)
            return;
        break;
    case UrlRoute::Refuse:
        qCWarning(zvLogUi) << "address refused:" << d.url;
        messageBox(RefusedUrlMessage(d.url), Icon::Warning);
        return;
    case UrlRoute::Desktop:
        break;
    }
    // Passes on the tidied address, not the caller's text. With no Launch set, nothing happens.
    if (Launch && !Launch(d.url))
        reportUnopened(d.url);
}

void DesktopUrlPolicy::NewMessageTo(const QString &address)
{
    if (WriteTo)
        WriteTo(address);
}

} // namespace zv::ui
