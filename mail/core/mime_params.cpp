/*
 * Splits the text after the first ";" of a MIME header value into name and value pairs, then looks
 * a name up among them. Lookup tries three spellings in turn: the plain name, the name with "*",
 * and numbered sections that are put together again. Escaped values are gathered as bytes first
 * and become text only at the end, through DecodeMailCharset. QuotedMimeParam goes the other way
 * and writes a value in the form the parser reads back.
 */
#include "mail/core/mime_params.h"

#include "foundation/text_utils.h"
#include "mail/core/header_coder.h"
#include "services/mime/transfer_codecs.h"

namespace {

// RFC 2231 4: %XX escapes of an extended value; anything else as it is.
QByteArray percentDecode(const QString &s)
{
    QByteArray out;
    const QByteArray in = s.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        // An escape needs two hex digits after the "%": "%C5" gives 12 * 16 + 5 = 197, while a
        // cut-off "%4" at the end stays as plain text.
        if (in[i] == '%' && i + 2 < in.size()) {
            const int h = HexDigitValue(static_cast<unsigned char>(in[i + 1]));
            const int l = HexDigitValue(static_cast<unsigned char>(in[i + 2]));
            if (h >= 0 && l >= 0) {
                out.append(static_cast<char>(h * 16 + l));
                i += 2;
                continue;
            }
        }
        out.append(in[i]);
    }
    return out;
}

// charset'language'value: the charset goes to `charset`, the escaped value
// comes back as bytes. Without both apostrophes the whole is the value.
QByteArray decodeExtended(const QString &v, QString &charset)
{
    const qsizetype a = v.indexOf(u'\'');
    const qsizetype b = a >= 0 ? v.indexOf(u'\'', a + 1) : -1;
    // "utf-8'pl'a%20b" sets the charset to "utf-8", skips the language "pl" and returns the bytes
    // "a b".
    if (a >= 0 && b >= 0) {
        charset = v.left(a);
        return percentDecode(v.mid(b + 1));
    }
    return percentDecode(v);
}

// Of several parameters with the same name the first wins. The result points into params, so it
// must not outlive that vector.
const TMimeParam *findParam(const std::vector<TMimeParam> &params, const QString &name)
{
    for (const TMimeParam &p : params)
        if (p.name == name)
            return &p;
    return nullptr;
}

} // namespace

std::vector<TMimeParam> ParseMimeParams(const QString &value)
{
    std::vector<TMimeParam> params;
    qsizetype i = value.indexOf(u';');
    if (i < 0)
        return params;
    const qsizetype n = value.size();
    ++i;
    while (i < n) {
        while (i < n && (value.at(i).unicode() <= ' ' || value.at(i) == u';'))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && value.at(i) != u'=' && value.at(i) != u';')
            ++i;
        TMimeParam p;
        p.name = TrimBlanks(value.mid(nameStart, i - nameStart)).toLower();
        if (i < n && value.at(i) == u'=') {
            ++i;
            while (i < n && (value.at(i) == u' ' || value.at(i) == u'\t'))
                ++i;
            if (i < n && value.at(i) == u'"') {
                ++i;
                while (i < n && value.at(i) != u'"') {
                    if (value.at(i) == u'\\' && i + 1 < n)
                        ++i;
                    p.value += value.at(i++);
                }
                // Steps over the closing quote. When the quote is missing, i becomes n + 1, which
                // the i < n tests still stop. Anything between the quote and the next ";" is
                // dropped.
                ++i;
                while (i < n && value.at(i) != u';')
                    ++i;
            } else {
                const qsizetype vs = i;
                while (i < n && value.at(i) != u';')
                    ++i;
                p.value = TrimBlanks(value.mid(vs, i - vs));
            }
        }
        if (!p.name.isEmpty())
            params.push_back(p);
    }
    return params;
}

QString MimeParamValue(const std::vector<TMimeParam> &params, const QString &name, bool *found)
{
    if (found)
        *found = true;
    if (const TMimeParam *p = findParam(params, name))
        return p->value;
    if (const TMimeParam *p = findParam(params, name + u'*')) {
        QString charset;
        const QByteArray bytes = decodeExtended(p->value, charset);
        return DecodeMailCharset(charset, bytes);
    }
    // RFC 2231 3: sections from 0 up to the first gap; only the first names
    // the charset, and only sections marked "*" are escaped.
    QByteArray collected;
    QString charset;
    bool any = false;
    for (int k = 0; k < 1000; ++k) {
        const QString section = name + u'*' + QString::number(k);
        const TMimeParam *piece = findParam(params, section);
        const bool extended = !piece && (piece = findParam(params, section + u'*'));
        if (!piece)
            break;
        any = true;
        if (extended)
            collected += k == 0 ? decodeExtended(piece->value, charset) : percentDecode(piece->value);
        else
            collected += piece->value.toUtf8();
    }
    if (found)
        *found = any;
    // The sections are joined as bytes before decoding because one character may be split between
    // them: "%C5" ending section 0 and "%82" starting section 1 are a single letter in UTF-8.
    return any ? DecodeMailCharset(charset.isEmpty() ? QStringLiteral("utf-8") : charset, collected)
               : QString();
}

QString MimeParamValue(const QString &headerValue, const QString &name, bool *found)
{
    return MimeParamValue(ParseMimeParams(headerValue), name, found);
}

QString QuotedMimeParam(const QString &value)
{
    QString out = value;
    // Backslashes must be doubled first; in the other order the backslash put before each quote
    // would be doubled too.
    out.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    return u'"' + out + u'"';
}
