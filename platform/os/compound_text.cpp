#include "platform/os/compound_text.h"

#include <cerrno>
#include <iconv.h>

namespace zv::os {

namespace {

constexpr char kEsc = 0x1b;
constexpr uchar kCsi = 0x9b;
const QByteArray kReplacement = QByteArrayLiteral("\xef\xbf\xbd");

// A designated character set: its iconv name (empty: ASCII in GL, Latin-1 in
// GR, read directly; "?": unknown) and bytes per character. A set in GL is
// read with the high bit set, as its iconv encoding (EUC for the 94^2 sets).
struct Charset
{
    QByteArray name;
    int width = 1;
};

QString viaIconv(const QByteArray &charset, const QByteArray &in)
{
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == iconv_t(-1))
        return QString(in.size(), QChar::ReplacementCharacter);
    QByteArray out(in.size() * 4 + 4, Qt::Uninitialized);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            continue;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A byte the set does not define: one replacement, then go on.
        ++src;
        --srcLeft;
        if (dstLeft < size_t(kReplacement.size()))
            break;
        for (const char c : kReplacement)
            *dst++ = c;
        dstLeft -= size_t(kReplacement.size());
    }
    iconv_close(cd);
    return QString::fromUtf8(out.constData(), dst - out.constData());
}

// ESC - F: the right half of an ISO 8859 part.
QByteArray latinOf(char final)
{
    switch (final) {
    case 'A':
        return {}; // ISO 8859-1
    case 'B':
        return "ISO-8859-2";
    case 'C':
        return "ISO-8859-3";
    case 'D':
        return "ISO-8859-4";
    case 'F':
        return "ISO-8859-7";
    case 'G':
        return "ISO-8859-6";
    case 'H':
        return "ISO-8859-8";
    case 'L':
        return "ISO-8859-5";
    case 'M':
        return "ISO-8859-9";
    case 'V':
        return "ISO-8859-10";
    case 'Y':
        return "ISO-8859-13";
    case '_':
        return "ISO-8859-14";
    case 'b':
        return "ISO-8859-15";
    case 'f':
        return "ISO-8859-16";
    default:
        return "?";
    }
}

// ESC $ ( F and ESC $ ) F: the two-byte sets, read in their EUC form.
QByteArray doubleByteOf(char final)
{
    switch (final) {
    case 'A':
        return "EUC-CN";
    case 'B':
        return "EUC-JP";
    case 'C':
        return "EUC-KR";
    default:
        return "?";
    }
}

class Decoder
{
public:
    explicit Decoder(const QByteArray &bytes) : FIn(bytes) {}

    QString run()
    {
        while (FPos < FIn.size()) {
            const uchar c = uchar(FIn.at(FPos));
            if (c == uchar(kEsc)) {
                flush();
                escape();
            } else if (c == kCsi) {
                flush();
                skipDirection();
            } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
                flush();
                if (c == '\t' || c == '\n')
                    FOut += QChar(c);
                ++FPos;
            } else {
                const bool right = c >= 0xa0;
                if (!FRun.isEmpty() && right != FRunRight)
                    flush();
                FRunRight = right;
                FRun += char(c);
                ++FPos;
            }
        }
        flush();
        return FOut;
    }

private:
    void flush()
    {
        if (FRun.isEmpty())
            return;
        const Charset &set = FRunRight ? FGR : FGL;
        if (set.name.isEmpty()) {
            FOut += QString::fromLatin1(FRun);
        } else if (set.name == "?") {
            FOut += QString(FRun.size() / set.width, QChar::ReplacementCharacter);
        } else {
            QByteArray bytes = FRun;
            if (!FRunRight) // GL forms of a set read through its high-bit encoding
                for (char &b : bytes)
                    b = char(uchar(b) | 0x80);
            FOut += viaIconv(set.name, bytes);
        }
        FRun.clear();
    }

    char at(qsizetype i) const { return i < FIn.size() ? FIn.at(i) : '\0'; }

    void escape()
    {
        const char a = at(FPos + 1), b = at(FPos + 2), d = at(FPos + 3);
        if (a == '(' && b) {                                   // 94 set into GL
            FGL = b == 'I' ? Charset{"JIS_X0201"} : Charset{}; // 'B' ASCII, 'J' JIS Roman
            FPos += 3;
        } else if (a == ')' && b) { // 94 set into GR
            FGR = b == 'I' ? Charset{"JIS_X0201"} : Charset{"?"};
            FPos += 3;
        } else if (a == '-' && b) { // 96 set into GR
            FGR = Charset{latinOf(b)};
            FPos += 3;
        } else if (a == '$' && (b == '(' || b == ')') && d) {
            (b == '(' ? FGL : FGR) = Charset{doubleByteOf(d), 2};
            FPos += 4;
        } else if (a == '%' && b == 'G') {
            utf8Segment();
        } else if (a == '%' && b == '/' && d) {
            namedSegment();
        } else {
            // Unknown: ESC, intermediates, final.
            ++FPos;
            while (FPos < FIn.size() && uchar(FIn.at(FPos)) >= 0x20 && uchar(FIn.at(FPos)) <= 0x2f)
                ++FPos;
            if (FPos < FIn.size())
                ++FPos;
        }
    }

    // ESC % G ... ESC % @: UTF-8 text.
    void utf8Segment()
    {
        FPos += 3;
        const qsizetype end = FIn.indexOf(QByteArrayLiteral("\x1b%@"), FPos);
        const qsizetype stop = end < 0 ? FIn.size() : end;
        FOut += QString::fromUtf8(FIn.constData() + FPos, stop - FPos);
        FPos = end < 0 ? FIn.size() : end + 3;
    }

    // ESC % / F M L name STX text: (M-128)*128 + (L-128) bytes of name, STX
    // and text in the encoding the name gives.
    void namedSegment()
    {
        const uchar m = uchar(at(FPos + 4)), l = uchar(at(FPos + 5));
        FPos += 6;
        if (m < 0x80 || l < 0x80) {
            FPos = FIn.size();
            return;
        }
        const qsizetype length = (qsizetype(m) - 0x80) * 0x80 + (qsizetype(l) - 0x80);
        const QByteArray segment = FIn.mid(FPos, length);
        FPos += segment.size();
        const qsizetype stx = segment.indexOf('\x02');
        if (stx < 0)
            return;
        QByteArray name = segment.left(stx).toUpper();
        const QByteArray text = segment.mid(stx + 1);
        // X names a registry and its encoding ("big5-0", "koi8-r").
        if (name.endsWith("-0"))
            name.chop(2);
        FOut += viaIconv(name, text);
    }

    // CSI 1 ], CSI 2 ], CSI ]: the direction of the text, not text.
    void skipDirection()
    {
        ++FPos;
        while (FPos < FIn.size() && !(uchar(FIn.at(FPos)) >= 0x40 && uchar(FIn.at(FPos)) <= 0x7e))
            ++FPos;
        if (FPos < FIn.size())
            ++FPos;
    }

    const QByteArray &FIn;
    qsizetype FPos = 0;
    Charset FGL, FGR;
    QByteArray FRun;
    bool FRunRight = false;
    QString FOut;
};

} // namespace

QString decodeCompoundText(const QByteArray &bytes) { return Decoder(bytes).run(); }

} // namespace zv::os
