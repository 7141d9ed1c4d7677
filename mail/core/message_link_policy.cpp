/*
 * Sorts a clicked address into one of the TLinkAction outcomes and judges whether a file could
 * start something. DecideLink tests the special cases first (local files, mail addresses, the
 * program's own commands) and web addresses after them, and refuses what no test accepted. It
 * relies on InternalLinkCommand to recognise a command, and OutsideUrl later completes the
 * addresses it let through without a scheme. IsRiskyAttachment is independent of the links and
 * looks at a file's suffix, permissions and detected type.
 */
#include "mail/core/message_link_policy.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QUrl>

namespace {

const QString kInternalPrefix = QStringLiteral("http://127.0.0.1/");

bool startsWithCi(const QString &s, const char *prefix)
{
    return s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

} // namespace

TLinkAction DecideLink(const QString &rawUrl, const std::function<bool(const QString &path)> &viewerFile)
{
    const QString url = rawUrl.trimmed();
    if (url.startsWith(QLatin1String("file://"))) {
        const QString path = QUrl(url).toLocalFile();
        // The callback comes last, so it is asked only about regular files that exist. Without a
        // callback every file link is refused.
        if (!viewerFile || path.isEmpty() || !QFileInfo(path).isFile() || !viewerFile(path))
            return TLinkAction::Refuse;
        // The local path has already lost its fragment, so the "#" is looked for in the address
        // itself.
        return url.contains(u'#') ? TLinkAction::InPage : TLinkAction::ViewerOwn;
    }
    if (startsWithCi(url, "mailto:"))
        return TLinkAction::NewMessage;
    // This has to precede the loopback test below, which would refuse the program's own host. A
    // link with "a/b" after the prefix yields no command, falls through and is refused there.
    if (url.startsWith(kInternalPrefix) && !InternalLinkCommand(url).isEmpty())
        return TLinkAction::Internal;
    if (startsWithCi(url, "about:blank"))
        return TLinkAction::ViewerOwn;
    if (url.startsWith(u'#'))
        return TLinkAction::InPage;
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // Loopback addresses other than our own commands would reach
        // services of this machine from a message.
        const QString host = parsed.host().toLower();
        if (host.isEmpty() || host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) ||
            host == QLatin1String("::1") || host == QLatin1String("0.0.0.0"))
            return TLinkAction::Refuse;
        return TLinkAction::OpenOutside;
    }
    // A bare "www.example.pl" is a web address without its scheme; a text
    // with any other scheme (or a path) is not.
    if (scheme.isEmpty() && !url.isEmpty() && !url.startsWith(u'/') && !url.contains(u':') &&
        !url.contains(u'\\') && url.contains(u'.'))
        return TLinkAction::OpenOutside;
    // Reached, for example, by an empty text, a word without a dot and a "javascript:" address.
    return TLinkAction::Refuse;
}

// The rest after the prefix must consist of letters and digits alone; a slash, "?" or "#" makes
// the result empty. An address with nothing after the prefix gives an empty result too, so callers
// have one value for "not a command".
QString InternalLinkCommand(const QString &url)
{
    if (!url.startsWith(kInternalPrefix))
        return QString();
    const QString command = url.mid(kInternalPrefix.size());
    for (QChar c : command)
        if (!c.isLetterOrNumber())
            return QString();
    return command;
}

QString OutsideUrl(const QString &url)
{
    const QString t = url.trimmed();
    return QUrl(t).scheme().isEmpty() ? QStringLiteral("http://") + t : t;
}

// One positive test is enough. The suffix is tried first as it needs no file access, and it
// decides even for a file that does not exist.
bool IsRiskyAttachment(const QString &path)
{
    static const QSet<QString> extensions = {
        "desktop", "sh",         "bash",    "zsh",    "csh",      "ksh",   "run", "bin", "out", "elf",
        "so",      "exe",        "com",     "bat",    "cmd",      "scr",   "pif", "msi", "jar", "py",
        "pyc",     "pl",         "rb",      "php",    "appimage", "deb",   "rpm", "vbs", "vbe", "js",
        "jse",     "wsf",        "wsh",     "ps1",    "lnk",      "hta",   "cpl", "reg", "inf", "apk",
        "snap",    "flatpakref", "command", "action", "workflow", "x86_64"};
    const QFileInfo fi(path);
    // Only the text after the last dot counts, in any letter case: "invoice.pdf.EXE" is looked up
    // as "exe".
    if (extensions.contains(fi.suffix().toLower()))
        return true;
    if (fi.exists() && fi.isExecutable())
        return true;
    static const QStringList types = {
        QStringLiteral("application/x-executable"),     QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"),    QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-msdownload"),     QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-pie-executable"), QStringLiteral("text/x-script.python"),
        QStringLiteral("application/x-java-archive")};
    // The type is found from name and content, so a program under a harmless suffix can still be
    // recognised. Using inherits also catches types derived from the listed ones.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    for (const QString &t : types)
        if (mime.inherits(t))
            return true;
    return false;
}

QString RiskyAttachmentQuestion(const QString &fileName)
{
    return QStringLiteral("Plik \"%1\" może być programem lub uruchamiać inne programy. Otwarcie go może "
                          "uszkodzić dane na tym komputerze.\nCzy na pewno chcesz go otworzyć?")
        .arg(fileName);
}
