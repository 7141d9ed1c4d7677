/*
 * Converts header text to and from RFC 2047 encoded words and writes address lists with them.
 * Encoding runs from the address functions through EncodeHeaderText to EncodeWithHeaderCoder,
 * which asks a shared, mutex-guarded registry for a coder that handles the charset. Decoding does
 * not use the registry: DecodeHeaderText collects the bytes of neighbouring words and hands them
 * to DecodeMailCharset. The encoder also runs the decoder on its input, to notice plain text that
 * a reader would mistake for an encoded word.
 */
#include "mail/core/header_coder.h"

#include "foundation/charset.h"
#include "mail/core/message.h"
#include "services/mime/email_address.h"
#include "services/mime/transfer_codecs.h"

#include <QMutex>
#include <QStringDecoder>

#include <vector>

namespace {

// Holds the coders without owning them. The three standard ones are members and live as long as
// the registry; a coder added from outside must be unregistered before it is destroyed.
struct CoderRegistry
{
    QMutex lock;
    std::vector<const TIdHeaderCoder *> coders;
    TIdHeaderCoderPlain plain;
    TIdHeaderCoder2022JP jp;
    TIdHeaderCoderUTF8 utf8;
    CoderRegistry() { coders = {&plain, &jp, &utf8}; }
};

// Built on the first call, so coders can be registered from static initialisers whatever their
// order.
CoderRegistry &registry()
{
    static CoderRegistry r;
    return r;
}

// Takes both spellings, while TIdHeaderCoderUTF8::HandlesCharset accepts only the one with the
// hyphen.
bool isUtf8Name(const QString &charset)
{
    return charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0 ||
           charset.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0;
}

// Undoes the Q encoding into raw bytes, still in the word's charset: a_b=E9 gives 'a', a space,
// 'b' and the byte 0xE9. An '=' with fewer than two characters after it stays as it is.
QByteArray decodeQ(QStringView s)
{
    QByteArray out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == '_') {
            out.append(' ');
        } else if (c == '=' && i + 2 < s.size()) {
            const int h = HexDigitValue(s[i + 1].unicode()), l = HexDigitValue(s[i + 2].unicode());
            // A pair that is not hexadecimal becomes a single space, and both its characters are
            // consumed.
            out.append(h >= 0 && l >= 0 ? static_cast<char>(h * 16 + l) : ' ');
            i += 2;
        } else if (c < 0x100) {
            out.append(static_cast<char>(c));
        } else {
            out.append(QString(QChar(c)).toUtf8());
        }
    }
    return out;
}

QByteArray decodeB(QStringView s)
{
    TIdDecoderMIMELineByLine decoder;
    QByteArray out;
    // The decoder writes into out from here on, so out is complete only after FinishDecoding.
    decoder.StartDecoding(&out);
    decoder.DecodePiece(s.toLatin1());
    decoder.FinishDecoding();
    return out;
}

const char kHex[] = "0123456789ABCDEF";

} // namespace

// ---------------------------------------------------------------------------

QString TIdHeaderCoder::DecodeText(const QString &charset, const QByteArray &bytes) const
{
    return DecodeMailCharset(charset, bytes);
}

QByteArray TIdHeaderCoder::EncodeText(const QString &charset, const QString &text, bool *ok) const
{
    return zv::encodeCharset(charset, text, ok);
}

bool TIdHeaderCoderPlain::HandlesCharset(const QString &charset) const
{
    const QString c = charset.toUpper();
    // Matching is by prefix, so iso-8859-2, windows-1251 and koi8-r all land here. ISO-2022-JP is
    // left to its own coder, but only under that exact name: ISO-2022-JP-2 still matches the ISO
    // prefix.
    return (c.startsWith(QLatin1String("ISO")) && c != QLatin1String("ISO-2022-JP")) ||
           c.startsWith(QLatin1String("WINDOWS")) || c.startsWith(QLatin1String("KOI8")) ||
           c.startsWith(QLatin1String("GB2312")) || c == QLatin1String("US-ASCII");
}

bool TIdHeaderCoder2022JP::HandlesCharset(const QString &charset) const
{
    return charset.compare(QLatin1String("ISO-2022-JP"), Qt::CaseInsensitive) == 0;
}

QString TIdHeaderCoderUTF8::DecodeText(const QString &, const QByteArray &bytes) const
{
    return QString::fromUtf8(bytes);
}

QByteArray TIdHeaderCoderUTF8::EncodeText(const QString &, const QString &text, bool *ok) const
{
    if (ok)
        *ok = true;
    return text.toUtf8();
}

bool TIdHeaderCoderUTF8::HandlesCharset(const QString &charset) const
{
    return charset.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
}

void RegisterHeaderCoder(const TIdHeaderCoder *coder)
{
    CoderRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    // Registering a coder twice keeps one entry at its old place and does not raise its priority.
    if (std::find(r.coders.begin(), r.coders.end(), coder) == r.coders.end())
        r.coders.push_back(coder);
}

void UnregisterHeaderCoder(const TIdHeaderCoder *coder)
{
    CoderRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    // A pointer that was not registered changes nothing.
    r.coders.erase(std::remove(r.coders.begin(), r.coders.end(), coder), r.coders.end());
}

const TIdHeaderCoder *FindHeaderCoder(const QString &charset)
{
    CoderRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    // Searched from the back, so the coder registered last wins and can override a standard one.
    // The lock covers only the search; the caller uses the coder after it is released, so the
    // coder has to outlive that use.
    for (auto it = r.coders.rbegin(); it != r.coders.rend(); ++it)
        if ((*it)->HandlesCharset(charset))
            return *it;
    return nullptr;
}

// Converts text with the registered coder, or directly when none handles the charset. On failure
// ok is false, and the bytes may not be in the charset asked for: without a coder they are UTF-8.
QByteArray EncodeWithHeaderCoder(const QString &charset, const QString &text,
                                 const TIdHeaderCoderFallback &fallback, bool *ok)
{
    bool good = true;
    QByteArray result;
    if (const TIdHeaderCoder *coder = FindHeaderCoder(charset)) {
        result = coder->EncodeText(charset, text, &good);
    } else {
        if (zv::isKnownCharset(charset))
            result = zv::encodeCharset(charset, text, &good);
        else
            good = false;
        if (!good)
            result = text.toUtf8();
        // Called after a successful direct conversion as well as a failed one. The value for ok is
        // already settled and reports that conversion, not what the fallback does.
        if (fallback)
            fallback(charset, text, result);
    }
    if (ok)
        *ok = good;
    return result;
}

QString DecodeMailCharset(const QString &charset, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    const bool unnamed =
        charset.isEmpty() || charset.compare(QLatin1String("us-ascii"), Qt::CaseInsensitive) == 0;
    if (isUtf8Name(charset))
        return QString::fromUtf8(bytes);
    if (unnamed) {
        // Unlabelled bytes are tried as UTF-8 first: C3 A9 gives é, while a lone E9 is an error
        // there and is read as Latin-1, also é. Stateless makes a sequence cut off at the end
        // count as an error instead of being kept for a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Conversion happens on assignment to the QString, so hasError means something only after
        // this line.
        QString text = decoder(bytes);
        return decoder.hasError() ? QString::fromLatin1(bytes) : text;
    }
    if (charset.compare(QLatin1String("iso-8859-1"), Qt::CaseInsensitive) == 0 ||
        charset.compare(QLatin1String("latin1"), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(bytes);
    bool ok = false;
    QString text = zv::decodeCharset(charset, bytes, &ok);
    // A failed conversion that still gave some text keeps it. Otherwise the bytes are treated as
    // unlabelled, a branch that always returns, so this recurses only once.
    if (!ok && text.isEmpty())
        return DecodeMailCharset(QString(), bytes);
    return text;
}

// RFC 2047 section 6: encoded words separated only by white space are joined
// without it. Adjacent words of one charset are joined before conversion, so a
// character split across two words survives.
QString DecodeHeaderText(const QString &text, TIdMessage *message)
{
    if (!text.contains(QLatin1String("=?")))
        return text.contains(QChar(0)) ? QString(text).remove(QChar(0)) : text;
    QString out;
    QByteArray pendingBytes;
    QString pendingCharset;
    // Converts the collected bytes in one go. For =?utf-8?Q?=C3?= =?utf-8?Q?=A9?= nothing is
    // flushed between the words, so C3 A9 arrives together and gives é.
    auto flush = [&]() {
        if (!pendingBytes.isEmpty() || !pendingCharset.isEmpty())
            out += DecodeMailCharset(pendingCharset, pendingBytes);
        pendingBytes.clear();
        pendingCharset.clear();
    };
    const qsizetype n = text.size();
    // pos is where scanning goes on, copied is the end of the source already dealt with. Ordinary
    // words move only pos; they are written as one stretch when the next encoded word or the end
    // is reached.
    qsizetype pos = 0, copied = 0;
    bool lastWasEncoded = false;
    while (pos < n) {
        qsizetype start = pos;
        while (start < n && (text.at(start) == u' ' || text.at(start) == u'\t'))
            ++start;
        if (start >= n)
            break;
        qsizetype tok = start;
        // A word inside quotes or a comment is recognised; the marks stay.
        while (tok < n && (text.at(tok) == u'"' || text.at(tok) == u'('))
            ++tok;
        // Only a tab bounds the search for the word's end, so an encoded word with spaces in its
        // payload is still recognised.
        qsizetype reach = text.indexOf(u'\t', tok);
        if (reach < 0)
            reach = n;
        bool encoded = false;
        qsizetype q1 = -1, q2 = -1, endWord = -1;
        if (text.mid(tok, 2) == QLatin1String("=?")) {
            q1 = text.indexOf(u'?', tok + 2);
            if (q1 >= 0 && q1 < reach) {
                q2 = text.indexOf(u'?', q1 + 1);
                if (q2 >= 0 && q2 < reach) {
                    // The search starts behind the second mark; otherwise, in ?Q?=E9, that mark
                    // and the '=' of the first escape would pass for the end.
                    endWord = text.indexOf(QLatin1String("?="), q2 + 1);
                    encoded = endWord >= 0 && endWord + 2 <= reach;
                }
            }
        }
        if (!encoded) {
            qsizetype next = tok;
            while (next < n && text.at(next) != u' ' && text.at(next) != u'\t')
                ++next;
            pos = next;
            lastWasEncoded = false;
            continue;
        }
        QString charset = text.mid(tok + 2, q1 - tok - 2);
        if (const qsizetype star = charset.indexOf(u'*'); star >= 0)
            charset.truncate(star); // RFC 2231 language suffix
        const QStringView encoding = QStringView(text).sliced(q1 + 1, q2 - q1 - 1);
        const QStringView payload = QStringView(text).sliced(q2 + 1, endWord - q2 - 1);
        QByteArray bytes;
        bool known = true;
        if (encoding.compare(QLatin1String("Q"), Qt::CaseInsensitive) == 0)
            bytes = decodeQ(payload);
        else if (encoding.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0)
            bytes = decodeB(payload);
        else if (encoding == QLatin1String("8"))
            bytes = payload.toUtf8();
        else
            known = false;
        // The first encoded word names the message's charset if it has none yet. The message may
        // be null.
        if (message && message->CharSet().isEmpty())
            message->SetCharSet(charset);
        const QStringView between = QStringView(text).sliced(copied, tok - copied);
        // False when a quote or parenthesis stands before the word; the blanks are then real text
        // and are kept with it.
        const bool onlyBlanks = start == tok;
        if (lastWasEncoded && onlyBlanks) {
            // the white space between two encoded words goes
        } else {
            flush();
            out += between;
        }
        if (known) {
            // Bytes of different charsets cannot be converted together, so a change of charset
            // ends the collection.
            if (!pendingCharset.isEmpty() && pendingCharset.compare(charset, Qt::CaseInsensitive) != 0)
                flush();
            pendingCharset = charset.isEmpty() ? QStringLiteral("us-ascii") : charset;
            pendingBytes += bytes;
        }
        copied = pos = endWord + 2;
        lastWasEncoded = true;
    }
    // Collected text has to go out before the tail that follows it.
    flush();
    out += QStringView(text).sliced(copied);
    // Decoded payloads can bring in new NUL characters, so they are removed from the result as
    // well.
    out.remove(QChar(0));
    return out;
}

QString EncodeHeaderText(const QString &text, const QString &specials, const QString &headerEncoding,
                         const QString &charset, const TIdHeaderCoderFallback &fallback)
{
    QString clean = text;
    // CR LF is replaced as a pair first, so it leaves one space and not two. Without line breaks
    // the text cannot run on into a new header line.
    clean.replace(QLatin1String("\r\n"), QLatin1String(" "));
    clean.replace(u'\r', u' ').replace(u'\n', u' ').remove(QChar(0));
    if (headerEncoding == QLatin1String("8"))
        return clean;
    bool ok = true;
    QString cs = charset;
    QByteArray s = EncodeWithHeaderCoder(charset, clean, fallback, &ok);
    if (!ok || cs.isEmpty()) {
        // The chosen charset cannot hold the text: the words say UTF-8 instead.
        cs = QStringLiteral("UTF-8");
        s = clean.toUtf8();
    }
    const bool b = headerEncoding.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0;
    const QByteArray letter = b ? "B" : "Q";
    const bool utf8 = isUtf8Name(cs);

    // Marks the bytes that make a word need encoding: control characters, everything from 127 up
    // and the caller's specials. Blanks do not trigger it, as words are split at them.
    bool force[256] = {};
    for (int c = 0; c < 32; ++c)
        force[c] = true;
    for (int c = 127; c < 256; ++c)
        force[c] = true;
    for (const QChar c : specials)
        if (c.unicode() < 256)
            force[c.unicode()] = true;
    // Text that literally contains =?utf-8?Q?a?= would reach the reader as "a". Forcing '=' gets
    // such a word encoded, so it is shown as typed.
    if (DecodeHeaderText(clean) != clean)
        force[static_cast<unsigned char>('=')] = true;

    const QByteArray prefix = "=?" + cs.toLatin1() + "?" + letter + "?";
    // Length of a word without its payload, the closing ?= included. For =?UTF-8?Q? that is 10 + 2
    // = 12, which leaves 63 of the 75 characters RFC 2047 allows.
    const int base = static_cast<int>(prefix.size()) + 2;
    QByteArray out;

    // Bytes that must stay in one encoded word, since each word has to be decodable alone. In
    // UTF-8 the continuation bytes go with their lead byte, so é counts 2; in other charsets each
    // byte stands for itself.
    auto charLength = [&](const QByteArray &bytes, qsizetype i) -> qsizetype {
        if (!utf8)
            return 1;
        qsizetype k = i + 1;
        while (k < bytes.size() && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80)
            ++k;
        return k - i;
    };

    auto writeRun = [&](const QByteArray &run) {
        out += prefix;
        int counter = base;
        if (b) {
            QByteArray chunk;
            auto emitChunk = [&]() {
                out += EncodeBase64(chunk);
                chunk.clear();
            };
            for (qsizetype i = 0; i < run.size();) {
                const qsizetype len = charLength(run, i);
                // Base64 length if this character joined the chunk. With base 12, 45 bytes make 60
                // characters and a word of 72; a 46th would make 64 and 76, so a new word is
                // started.
                const qsizetype grown = (chunk.size() + len + 2) / 3 * 4;
                if (!chunk.isEmpty() && counter + grown > 75) {
                    emitChunk();
                    // CR LF and a space fold the header, and readers drop white space between
                    // encoded words, so the break adds nothing to the text.
                    out += "?=\r\n " + prefix;
                }
                chunk += run.mid(i, len);
                i += len;
            }
            emitChunk();
        } else {
            for (qsizetype i = 0; i < run.size();) {
                const qsizetype len = charLength(run, i);
                // The whole character is escaped before its length is checked, so é as =C3=A9 is
                // never split between two words.
                QByteArray piece;
                for (qsizetype k = i; k < i + len; ++k) {
                    const unsigned char c = static_cast<unsigned char>(run[k]);
                    if (c == ' ')
                        piece += '_';
                    else if (force[c] || c == '?' || c == '=' || c == '_' || c == '\t')
                        piece += '=', piece += kHex[c >> 4], piece += kHex[c & 15];
                    else
                        piece += static_cast<char>(c);
                }
                // The first test keeps a word from being closed while still empty, even if the
                // prefix or piece is very long.
                if (counter > base && counter + piece.size() > 75) {
                    out += "?=\r\n " + prefix;
                    counter = base;
                }
                out += piece;
                counter += static_cast<int>(piece.size());
                i += len;
            }
        }
        out += "?=";
    };

    QByteArray run;
    bool runOpen = false;
    qsizetype i = 0;
    const qsizetype n = s.size();
    // Each pass takes the blanks at i and the word behind them. Neighbouring words that need
    // encoding share a run: "é ü x" becomes one run "é ü" followed by a plain " x".
    while (i < n) {
        qsizetype wsEnd = i;
        while (wsEnd < n && (s[wsEnd] == ' ' || s[wsEnd] == '\t'))
            ++wsEnd;
        qsizetype wordEnd = wsEnd;
        bool needs = false;
        while (wordEnd < n && s[wordEnd] != ' ' && s[wordEnd] != '\t') {
            needs = needs || force[static_cast<unsigned char>(s[wordEnd])];
            ++wordEnd;
        }
        const QByteArray ws = s.mid(i, wsEnd - i);
        const QByteArray word = s.mid(wsEnd, wordEnd - wsEnd);
        // Happens only for blanks at the end of the text, which are written as they are after the
        // open run.
        if (word.isEmpty()) {
            if (runOpen) {
                writeRun(run);
                runOpen = false;
            }
            out += ws;
        } else if (needs) {
            if (!runOpen) {
                out += ws;
                run = word;
                runOpen = true;
            } else {
                // The blanks between two encoded words would be lost on decoding, so they are
                // encoded inside the run.
                run += ws + word;
            }
        } else {
            if (runOpen) {
                writeRun(run);
                runOpen = false;
            }
            out += ws + word;
        }
        i = wordEnd;
    }
    if (runOpen)
        writeRun(run);
    return QString::fromLatin1(out);
}

QString EncodeAddressItem(TIdEMailAddressItem &item, const QString &headerEncoding, const QString &charset,
                          bool fillName, const TIdHeaderCoderFallback &fallback)
{
    // Changes the caller's item: the address stays as its name after the call.
    if (fillName && item.Name().isEmpty())
        item.SetName(item.Address());
    if (item.Name().isEmpty())
        return item.Address();
    const QString &name = item.Name();
    bool plain = true;
    // Only names wholly within space to '~' can be written as a quoted string; one character
    // outside sends the whole name through EncodeHeaderText.
    for (const QChar c : name)
        if (c.unicode() < ' ' || c.unicode() > '~') {
            plain = false;
            break;
        }
    QString shown;
    if (!plain) {
        // Words with address punctuation are encoded too: in Zoë (home) the parentheses would
        // otherwise read as a comment.
        shown = EncodeHeaderText(name, QStringLiteral("()[]<>:;.,@\\\""), headerEncoding, charset, fallback);
    } else {
        shown = QStringLiteral("\"");
        for (const QChar c : name) {
            // Backslash and quote would end or alter the quoted string, so A "B" is written as "A
            // \"B\"".
            if (c == u'\\' || c == u'"')
                shown += u'\\';
            shown += c;
        }
        shown += u'"';
    }
    return shown + QStringLiteral(" <") + item.Address() + u'>';
}

// Keeps the list's order and gives an empty string for an empty list. With fillName set, the
// items' empty names are filled in along the way.
QString EncodeAddressList(TIdEMailAddressList &list, const QString &headerEncoding, const QString &charset,
                          bool fillName, const TIdHeaderCoderFallback &fallback)
{
    QStringList parts;
    for (int i = 0; i < list.Count(); ++i)
        parts << EncodeAddressItem(*list.GetItem(i), headerEncoding, charset, fillName, fallback);
    return parts.join(QStringLiteral(", "));
}
