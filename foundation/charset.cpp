/*
 * Converts byte texts between named character sets, QString and windows-1250. A label is first
 * reduced to a checked iconv name, by which decode and encode choose a route: Qt for UTF-8, lookup
 * tables for windows-1250, a direct copy for some ASCII and ISO-8859-1 input, iconv for the rest.
 * The iconv route borrows a descriptor from the calling thread's cache and runs the text through
 * convert. The resulting Status becomes a flag, an exception, the unchanged bytes or a second
 * reading as windows-1250, depending on the public function. The ISO-8859-2 functions stand apart
 * and swap single bytes by table.
 */
#include "foundation/charset.h"

#include "foundation/logging.h"
#include "foundation/zv_types.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <iconv.h>
#include <string>
#include <unordered_map>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Unknown means nothing was converted and the result is empty; Lossy means a result exists but is
// not faithful. CharsetToWide depends on the difference: it raises for Lossy and returns an empty
// string for Unknown.
enum class Status { Ok, Lossy, Unknown };

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Naming the byte order matters: under plain "UTF-16" iconv may write a byte order mark, and the
// output could no longer be taken as bare QString code units.
constexpr const char *kUtf16Host = "UTF-16LE";
#else
constexpr const char *kUtf16Host = "UTF-16BE";
#endif

// Labels seen in mail that iconv does not know under that name.
const QHash<QByteArray, QByteArray> &extraAliases()
{
    // Keys must be lower case, because iconvName looks up the lowered label; a key with a capital
    // would never match.
    static const QHash<QByteArray, QByteArray> aliases = {
        {"x-sjis", "SHIFT_JIS"},
        {"ks_c_5601-1987", "CP949"},
        {"ks_c_5601", "CP949"},
        {"unicode-1-1-utf-7", "UTF-7"},
        {"x-mac-ce", "MAC-CENTRALEUROPE"},
        {"x-mac-roman", "MACINTOSH"},
        {"x-euc-jp", "EUC-JP"},
        {"x-gbk", "GBK"},
        {"x-cp1250", "CP1250"},
        {"x-cp1251", "CP1251"},
        {"x-cp1252", "CP1252"},
        {"utf8", "UTF-8"},
    };
    return aliases;
}

// The iconv name for a charset label, or empty when the label cannot be one.
// Only plain name characters pass: iconv reads suffixes such as "//IGNORE"
// as options, and a label from a message must not choose those.
QByteArray iconvName(const QString &charset)
{
    const QString label = charset.trimmed();
    if (label.isEmpty() || label.size() > 64)
        return {};
    for (QChar c : label) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                           u == '-' || u == '_' || u == '.' || u == ':' || u == '+' || u == '(' || u == ')';
        if (!plain)
            return {};
    }
    // The result is in capitals with or without an alias, which the name comparisons in decode and
    // encode rely on: " X-SJIS " gives "SHIFT_JIS" and "iso-8859-2" gives "ISO-8859-2".
    const QByteArray lower = label.toLatin1().toLower();
    const auto it = extraAliases().constFind(lower);
    if (it != extraAliases().constEnd())
        return it.value();
    return lower.toUpper();
}

// iconv descriptors cached per thread; a descriptor is never shared between
// threads, so no locking is needed. Failed opens are remembered too.
class IconvCache
{
public:
    ~IconvCache()
    {
        for (auto &entry : FMap)
            if (entry.second != invalid())
                iconv_close(entry.second);
    }

    // The descriptor stays owned by the cache. Finish with it before the next call to get on this
    // thread, since a miss on a full cache closes every descriptor.
    iconv_t get(const char *to, const char *from)
    {
        std::string key(to);
        key += '\n';
        key += from;
        auto it = FMap.find(key);
        if (it != FMap.end()) {
            // A call with null buffers puts the descriptor back in its initial state; without it a
            // shift state left by the previous text would leak into this one.
            if (it->second != invalid())
                iconv(it->second, nullptr, nullptr, nullptr, nullptr);
            return it->second;
        }
        if (FMap.size() >= 128) {
            // Garbage labels from outside must not grow the cache without end.
            for (auto &entry : FMap)
                if (entry.second != invalid())
                    iconv_close(entry.second);
            FMap.clear();
        }
        iconv_t cd = iconv_open(to, from);
        FMap.emplace(std::move(key), cd);
        return cd;
    }

    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    std::unordered_map<std::string, iconv_t> FMap;
};

IconvCache &cache()
{
    thread_local IconvCache c;
    return c;
}

// Runs one whole conversion. `skip` tells how many input bytes an
// unconvertible sequence at `in` spans; `replace` writes its stand-in.
template <typename Skip, typename Replace>
bool convert(iconv_t cd, const QByteArray &input, QByteArray &out, Skip skip, Replace replace)
{
    bool clean = true;
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = size_t(input.size());
    // Only a first guess: 10 input bytes give 52 bytes of room. The 32 keeps the size above zero
    // for empty input, so doubling in grow always gains space.
    out.resize(qsizetype(inLeft * 2 + 32));
    size_t used = 0;
    auto grow = [&]() { out.resize(out.size() * 2); };
    for (;;) {
        char *outPtr = out.data() + used;
        size_t outLeft = size_t(out.size()) - used;
        const size_t r = inLeft ? iconv(cd, &in, &inLeft, &outPtr, &outLeft)
                                : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        const int err = errno;
        // iconv moves in, inLeft and outPtr past what it managed to convert even when it reports
        // an error, so the finished part is kept and the next turn goes on from there.
        used = size_t(outPtr - out.data());
        if (r != size_t(-1)) {
            if (inLeft == 0) {
                // Flush: stateful encodings close their shift sequence.
                outPtr = out.data() + used;
                outLeft = size_t(out.size()) - used;
                if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == size_t(-1) && errno == E2BIG) {
                    grow();
                    continue;
                }
                used = size_t(outPtr - out.data());
                break;
            }
            continue;
        }
        if (err == E2BIG) {
            grow();
            continue;
        }
        if (err == EILSEQ || err == EINVAL) {
            clean = false;
            // EILSEQ is an unconvertible sequence, EINVAL one cut off by the end of input. At
            // least one byte is passed over, so the loop moves forward, and never more than are
            // left, so inLeft cannot wrap.
            const size_t n = std::min(inLeft, std::max<size_t>(1, skip(in, inLeft)));
            in += n;
            inLeft -= n;
            // Cut to the finished bytes, since replace appends at the end of the array and unused
            // room would otherwise stand in between. Room is made again below from the input that
            // remains.
            out.resize(used);
            replace(cd, out);
            used = size_t(out.size());
            if (size_t(out.size()) < used + 32)
                out.resize(qsizetype(used + inLeft * 2 + 32));
            continue;
        }
        clean = false;
        break;
    }
    out.resize(qsizetype(used));
    return clean;
}

// Asks for UTF-16 in host order, so the output can be read straight as QChar. One bad byte costs
// one U+FFFD and decoding resumes at the next byte, which may already start a valid character.
Status decodeWithIconv(const QByteArray &name, const QByteArray &bytes, QString &result)
{
    iconv_t cd = cache().get(kUtf16Host, name.constData());
    if (cd == IconvCache::invalid())
        return Status::Unknown;
    QByteArray out;
    const bool clean = convert(
        cd, bytes, out, [](const char *, size_t) { return size_t(1); },
        [](iconv_t, QByteArray &o) {
            const char16_t r = kReplacement;
            o.append(reinterpret_cast<const char *>(&r), 2);
        });
    result = QString(reinterpret_cast<const QChar *>(out.constData()), out.size() / 2);
    return clean ? Status::Ok : Status::Lossy;
}

Status encodeWithIconv(const QByteArray &name, const QString &text, QByteArray &result)
{
    iconv_t cd = cache().get(name.constData(), kUtf16Host);
    if (cd == IconvCache::invalid())
        return Status::Unknown;
    const QByteArray input(reinterpret_cast<const char *>(text.constData()), text.size() * 2);
    const bool clean = convert(
        cd, input, result,
        [](const char *p, size_t left) {
            char16_t hi, lo;
            memcpy(&hi, p, 2);
            // A surrogate pair is one character, so all 4 bytes are skipped and a single '?'
            // stands for it; a lone surrogate skips 2.
            if (QChar::isHighSurrogate(hi) && left >= 4) {
                memcpy(&lo, p + 2, 2);
                if (QChar::isLowSurrogate(lo))
                    return size_t(4);
            }
            return size_t(2);
        },
        [](iconv_t c, QByteArray &o) {
            // The '?' goes through the same descriptor, so a stateful
            // charset shifts back first.
            char16_t q = u'?';
            char *in = reinterpret_cast<char *>(&q);
            size_t inLeft = 2;
            // Room for a shift sequence as well as the character: in ISO-2022-JP, leaving the
            // Japanese set takes ESC ( B before the '?'. Should '?' itself fail to convert,
            // nothing is written.
            char buf[16];
            char *outPtr = buf;
            size_t outLeft = sizeof buf;
            if (iconv(c, &in, &inLeft, &outPtr, &outLeft) != size_t(-1))
                o.append(buf, outPtr - buf);
        });
    return clean ? Status::Ok : Status::Lossy;
}

// windows-1250 is the program's own byte charset; tables make it cheap.
struct Win1250Tables
{
    std::array<char16_t, 256> decode{};
    std::array<bool, 256> defined{};
    QHash<char16_t, char> encode;

    // Asks iconv about each byte from 0x80 up. 0xB9 decodes to U+0105, so encode maps U+0105 back
    // to 0xB9. A byte iconv rejects stays undefined, reads as U+FFFD and gets no entry in encode.
    Win1250Tables()
    {
        for (int b = 0; b < 256; ++b) {
            QString s;
            const QByteArray one(1, char(b));
            const bool ok = b < 0x80 || decodeWithIconv("CP1250", one, s) == Status::Ok;
            if (b < 0x80)
                s = QChar(char16_t(b));
            defined[b] = ok && s.size() == 1;
            decode[b] = defined[b] ? s.at(0).unicode() : kReplacement;
            if (defined[b] && b >= 0x80)
                encode.insert(decode[b], char(b));
        }
    }
};

const Win1250Tables &win1250()
{
    static const Win1250Tables tables;
    return tables;
}

bool isCp1250(const QByteArray &name)
{
    return name == "WINDOWS-1250" || name == "CP1250" || name == "X-CP1250";
}

bool isUtf8(const QByteArray &name) { return name == "UTF-8" || name == "UTF8"; }

QString decodeWin1250(const QByteArray &bytes, bool &clean)
{
    const Win1250Tables &t = win1250();
    QString s(bytes.size(), Qt::Uninitialized);
    QChar *d = s.data();
    clean = true;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        d[i] = QChar(t.decode[b]);
        clean = clean && t.defined[b];
    }
    return s;
}

// A code unit yields at most one byte, so text.size() bytes are enough and the end is trimmed.
// U+0061 U+0105 U+D83D U+DE00 is 4 units and gives 0x61 0xB9 '?', 3 bytes, with clean false: the
// surrogate pair counts as one character.
QByteArray encodeWin1250(const QString &text, bool &clean)
{
    const Win1250Tables &t = win1250();
    QByteArray out(text.size(), Qt::Uninitialized);
    clean = true;
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            out[n++] = char(c);
            continue;
        }
        const auto it = t.encode.constFind(c);
        if (it != t.encode.constEnd()) {
            out[n++] = it.value();
            continue;
        }
        clean = false;
        out[n++] = '?';
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    out.resize(n);
    return out;
}

Status decode(const QString &charset, const QByteArray &bytes, QString &result)
{
    result.clear();
    const QByteArray name = iconvName(charset);
    if (name.isEmpty())
        return Status::Unknown;
    if (isUtf8(name)) {
        QStringDecoder dec(QStringConverter::Utf8);
        result = dec(bytes);
        return dec.hasError() ? Status::Lossy : Status::Ok;
    }
    if (isCp1250(name)) {
        bool clean = true;
        result = decodeWin1250(bytes, clean);
        return clean ? Status::Ok : Status::Lossy;
    }
    // Pure ASCII input needs no iconv. ISO-8859-1 never does, as each byte is the code point of
    // the same number. Under an ASCII label a byte such as 0xE9 falls through to iconv, which
    // rejects it, so it becomes U+FFFD and the result is Lossy.
    if (name == "US-ASCII" || name == "ISO-8859-1" || name == "ASCII") {
        bool ascii = true;
        for (char c : bytes)
            if (uchar(c) >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii || name == "ISO-8859-1") {
            result = QString::fromLatin1(bytes);
            return Status::Ok;
        }
    }
    return decodeWithIconv(name, bytes, result);
}

Status encode(const QString &charset, const QString &text, QByteArray &result)
{
    result.clear();
    const QByteArray name = iconvName(charset);
    if (name.isEmpty())
        return Status::Unknown;
    if (isUtf8(name)) {
        QStringEncoder enc(QStringConverter::Utf8);
        result = enc(text);
        return enc.hasError() ? Status::Lossy : Status::Ok;
    }
    if (isCp1250(name)) {
        bool clean = true;
        result = encodeWin1250(text, clean);
        return clean ? Status::Ok : Status::Lossy;
    }
    return encodeWithIconv(name, text, result);
}

// Strict UTF-8 decoding for the routines that raise.
QString strictUtf8(const QByteArray &text)
{
    // Stateless tells the decoder that this is the whole text, so a sequence cut off at the end
    // counts as an error instead of waiting for more bytes.
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString s = dec(text);
    if (dec.hasError())
        throw EZarvoError(QStringLiteral("Nieprawidłowy tekst UTF-8"));
    return s;
}

// Aliases and surrounding blanks are not resolved here, unlike in iconvName: "UTF-8" matches
// "utf-8" but "utf8" does not.
bool isLabel(const QString &charset, QLatin1StringView name) { return charset.toLower() == name; }

struct IsoTables
{
    std::array<uchar, 256> isoToWin{};
    std::array<uchar, 256> winToIso{};
    IsoTables()
    {
        // Identity first, then the six exceptions in both directions; the other order would wipe
        // them. The tables are not full inverses: byte 0xB9 passes isoToWin unchanged, and
        // winToIso then makes it 0xB1.
        for (int i = 0; i < 256; ++i)
            isoToWin[i] = winToIso[i] = uchar(i);
        const uchar pairs[6][2] = {{0xB1, 0xB9}, {0xA1, 0xA5}, {0xB6, 0x9C},
                                   {0xA6, 0x8C}, {0xBC, 0x9F}, {0xAC, 0x8F}};
        for (const auto &p : pairs) {
            isoToWin[p[0]] = p[1];
            winToIso[p[1]] = p[0];
        }
    }
};

const IsoTables &isoTables()
{
    static const IsoTables t;
    return t;
}

QByteArray mapBytes(const QByteArray &text, const std::array<uchar, 256> &table)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(table[uchar(text[i])]);
    return out;
}

} // namespace

namespace zv {

bool isKnownCharset(const QString &charset)
{
    const QByteArray name = iconvName(charset);
    if (name.isEmpty())
        return false;
    if (isUtf8(name) || isCp1250(name))
        return true;
    // Tries the decoding direction only; the descriptor stays cached for a later decode on this
    // thread.
    return cache().get(kUtf16Host, name.constData()) != IconvCache::invalid();
}

QString decodeCharset(const QString &charset, const QByteArray &bytes, bool *ok)
{
    QString result;
    const Status s = decode(charset, bytes, result);
    if (ok)
        *ok = s == Status::Ok;
    return result;
}

QByteArray encodeCharset(const QString &charset, const QString &text, bool *ok)
{
    QByteArray result;
    const Status s = encode(charset, text, result);
    if (ok)
        *ok = s == Status::Ok;
    return result;
}

QString fromWin1250(const QByteArray &bytes)
{
    bool clean = true;
    return decodeWin1250(bytes, clean);
}

QString decodeTextFileBytes(QByteArray bytes)
{
    // Dropped before either reading: if the UTF-8 attempt fails, windows-1250 would show these
    // three bytes as the characters "ď»ż".
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    bool ok = false;
    QString text = decodeCharset(QStringLiteral("utf-8"), bytes, &ok);
    return ok ? text : fromWin1250(bytes);
}

QByteArray toWin1250(const QString &text)
{
    bool clean = true;
    return encodeWin1250(text, clean);
}

} // namespace zv

QByteArray IsoToWin1250Bytes(const QByteArray &text) { return mapBytes(text, isoTables().isoToWin); }

QByteArray Win1250ToIsoBytes(const QByteArray &text) { return mapBytes(text, isoTables().winToIso); }

QByteArray DecodeIso88592(const QString &charset, const QByteArray &text)
{
    return isLabel(charset, QLatin1StringView("iso-8859-2")) ? IsoToWin1250Bytes(text) : text;
}

QByteArray EncodeIso88592(const QString &charset, const QByteArray &text)
{
    return isLabel(charset, QLatin1StringView("iso-8859-2")) ? Win1250ToIsoBytes(text) : text;
}

QByteArray Utf8ToCharset(const QString &charset, const QByteArray &text)
{
    const QString wide = strictUtf8(text);
    QByteArray result;
    encode(charset, wide, result); // unknown charset: empty; unmappable: '?'
    return result;
}

void Utf8LinesToCharset(const QString &charset, QByteArrayList &lines)
{
    for (QByteArray &line : lines) {
        try {
            // The line is assigned only after the conversion returns, so an exception leaves it
            // untouched and the loop goes on with the next one.
            line = Utf8ToCharset(charset, line);
        } catch (const EZarvoError &e) {
            // keeps its bytes
            qCDebug(zvLogFoundation) << "line kept as it is, not converted to" << charset << ":"
                                     << e.Message();
        }
    }
}

QByteArray DecodeUtf8Text(const QString &charset, const QByteArray &text)
{
    if (!isLabel(charset, QLatin1StringView("utf-8")))
        return text;
    try {
        return Utf8ToCharset(QStringLiteral("windows-1250"), text);
    } catch (const EZarvoError &e) {
        qCDebug(zvLogFoundation) << "text kept as it is, not converted from UTF-8:" << e.Message();
        return text;
    }
}

void DecodeUtf8Lines(const QString &charset, QByteArrayList &lines)
{
    if (isLabel(charset, QLatin1StringView("utf-8")))
        Utf8LinesToCharset(QStringLiteral("windows-1250"), lines);
}

QByteArray CharsetToUtf8(const QString &charset, const QByteArray &text)
{
    QString wide;
    // Lossy is refused as well as Unknown: returning the original bytes keeps what a text with
    // U+FFFD in it would have lost.
    if (decode(charset, text, wide) != Status::Ok)
        return text;
    return wide.toUtf8();
}

QString CharsetToWide(const QString &charset, const QByteArray &text)
{
    QString wide;
    const Status s = decode(charset, text, wide);
    if (s == Status::Lossy)
        throw EZarvoError(QStringLiteral("Nie można odczytać tekstu w kodowaniu %1").arg(charset));
    return wide; // empty for an unknown charset
}

QString CharsetToWideSafe(const QString &charset, const QByteArray &text)
{
    QString wide;
    // A lossy decode is thrown away whole and the original bytes are read again, so the two
    // readings are never mixed in one text.
    if (decode(charset, text, wide) != Status::Ok)
        return zv::fromWin1250(text);
    return wide;
}
