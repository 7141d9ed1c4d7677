/*
 * Handles short mail texts: reply and forward prefixes of subjects, encryption list indexes, and
 * checks or clean-up of addresses, phone numbers, file names and URLs. The routines work on their
 * arguments and keep no state between calls. An account's encryption is settled in two steps,
 * first from the stored value and then, when that yields -1, from the SSL flag and the port. The
 * address and URL checks reuse the link decorator's expressions, so a change there also changes
 * what counts as valid here.
 */
#include "services/mime/mail_strings.h"

#include "foundation/text_utils.h"
#include "services/mime/email_address.h"
#include "services/mime/link_decorator.h"

#include <QUrl>

namespace {} // namespace

QString ReplySubject(const QString &subject)
{
    const QString u = subject.toUpper();
    qsizetype p = 0;
    // Starts at 1 for the reply being made. "Re: Re[2]: x" adds 1 and 2, which gives "Re[4]: x".
    qint64 n = 1;
    // The last character is never the start of a prefix.
    while (p < u.size() - 1) {
        const QChar c = u.at(p);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            ++p;
        } else if (u.mid(p, 3) == QLatin1String("RE:")) {
            p += 3;
            ++n;
        } else if (u.mid(p, 4) == QLatin1String("ODP:")) {
            p += 4;
            ++n;
        } else if (u.mid(p, 3) == QLatin1String("RE[")) {
            const qsizetype close = u.indexOf(QLatin1String("]:"), p);
            if (close < 0)
                break;
            bool ok = false;
            const int k = u.mid(p + 3, close - p - 3).toInt(&ok);
            // Brackets without a number end the scan, and everything from p on stays in the
            // subject.
            if (!ok)
                break;
            n += k;
            p = close + 2;
        } else {
            break;
        }
    }
    if (n == 1)
        return QStringLiteral("Re: ") + subject;
    return QStringLiteral("Re[%1]: ").arg(n) + subject.mid(p);
}

QString ForwardSubject(const QString &subject)
{
    // The blank after the colon counts: "FW:x" gets a second prefix.
    if (subject.left(4).toUpper() == QLatin1String("FW: "))
        return subject;
    return QStringLiteral("Fw: ") + subject;
}

bool IsReplySubject(const QString &subject)
{
    const QString u = TrimBlanks(subject).toUpper();
    return u.startsWith(QLatin1String("RE:")) || u.startsWith(QLatin1String("ODP:")) ||
           u.startsWith(QLatin1String("RE["));
}

QString StripSubjectPrefixes(const QString &subject)
{
    static const QLatin1String prefixes[] = {QLatin1String("RE:"), QLatin1String("FW:"),
                                             QLatin1String("FWD:"), QLatin1String("ODP:"),
                                             QLatin1String("PD:")};
    // Walks an index instead of recursing and copying, so a subject of
    // endless prefixes costs linear time and no stack.
    const QString s = TrimBlanks(subject);
    const QStringView v(s);
    qsizetype p = 0;
    auto skipBlanks = [&]() {
        while (p < v.size() && v.at(p).unicode() <= ' ')
            ++p;
    };
    auto startsWith = [&](QLatin1String prefix) { return v.mid(p).startsWith(prefix, Qt::CaseInsensitive); };
    qsizetype close = -1; // the first "]:" at or after p, once looked up
    for (;;) {
        if (p >= v.size())
            return {};
        bool stripped = false;
        for (const QLatin1String &prefix : prefixes) {
            if (startsWith(prefix)) {
                p += prefix.size();
                stripped = true;
                break;
            }
        }
        if (!stripped && (startsWith(QLatin1String("RE[")) || startsWith(QLatin1String("RE [")))) {
            // The search is repeated only once p has passed the earlier find, which keeps the
            // total cost linear. The text between the brackets is not checked, so "Re[abc]: x"
            // gives "x".
            if (close < p)
                close = s.indexOf(QLatin1String("]:"), p);
            if (close >= 0) {
                p = close + 2;
                stripped = true;
            }
        }
        if (!stripped)
            return s.mid(p);
        skipBlanks();
    }
}

int IncomingEncryptionIndex(bool ssl, int port) { return !ssl ? 0 : port == 995 ? 2 : 1; }

int OutgoingEncryptionIndex(bool ssl, int port) { return !ssl ? 0 : port == 465 ? 2 : 1; }

int StoredEncryptionIndex(const QVariant &stored)
{
    // Stays false for NULL, so both NULL and a text that is no number end as -1.
    bool ok = false;
    const int index = stored.isNull() ? -1 : stored.toInt(&ok);
    return ok && index >= 0 && index <= 2 ? index : -1;
}

int AccountEncryptionIndex(const QVariant &stored, bool ssl, int port, bool outgoing)
{
    const int chosen = StoredEncryptionIndex(stored);
    // 0 is a real stored choice, so it wins even when ssl is set.
    if (chosen >= 0)
        return chosen;
    return outgoing ? OutgoingEncryptionIndex(ssl, port) : IncomingEncryptionIndex(ssl, port);
}

QString ExtractEMailAddress(const QString &text)
{
    TIdEMailAddressItem item;
    item.SetText(text);
    return item.Address();
}

bool IsReservedFileNameChar(QChar c)
{
    switch (c.unicode()) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        return false;
    }
}

QString SanitizeFileName(const QString &text)
{
    QString out = text;
    // The replacement is one for one, and blanks are trimmed only afterwards.
    for (QChar &c : out)
        if (IsReservedFileNameChar(c))
            c = QLatin1Char('_');
    return TrimBlanks(out);
}

bool IsValidEMailAddress(const QString &text)
{
    const QString t = TrimBlanks(text);
    // The expression would match the part before a closing dot, so the dot is refused beforehand.
    if (t.isEmpty() || t.endsWith(QLatin1Char('.')))
        return false;
    return MailAddressExpression().match(t).hasMatch();
}

bool IsValidPhoneNumber(const QString &text)
{
    int digits = 0;
    for (QChar c : text) {
        // Digits of a country code count towards the nine as well.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else if (c != QLatin1Char(' ') && c != QLatin1Char('+'))
            return false;
    }
    return digits >= 9;
}

bool IsValidUrl(const QString &text) { return WebAddressExpression().match(text).hasMatch(); }

QString FileUrlToPath(const QString &url)
{
    const QUrl u(url);
    if (u.isLocalFile())
        return u.toLocalFile();
    // Drops a fixed eight characters and decodes nothing; a shorter text gives an empty path.
    return url.mid(8);
}

void HangUpDialUp() {}
