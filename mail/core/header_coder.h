#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class TIdMessage;
class TIdEMailAddressItem;
class TIdEMailAddressList;

// RFC 2047 encoded words in header texts, and the charset coders used for
// header texts and text bodies.
//
// Texts in the message model are Unicode. Decoding converts each run of encoded
// words from its own charset, so a header that mixes charsets reads right;
// encoding converts the text into the chosen charset first (and labels the
// words UTF-8 when that charset cannot hold the text).

// A charset coder: Unicode text to the charset's bytes and back.
class TIdHeaderCoder
{
public:
    virtual ~TIdHeaderCoder() = default;
    virtual QString DecodeText(const QString &charset, const QByteArray &bytes) const;
    // Sets *ok to false when the charset cannot hold the whole text.
    virtual QByteArray EncodeText(const QString &charset, const QString &text, bool *ok = nullptr) const;
    virtual bool HandlesCharset(const QString &charset) const = 0;
};

// ISO-8859-*, windows-*, KOI8-*, GB2312 and US-ASCII.
class TIdHeaderCoderPlain : public TIdHeaderCoder
{
public:
    bool HandlesCharset(const QString &charset) const override;
};

// ISO-2022-JP (RFC 1468).
class TIdHeaderCoder2022JP : public TIdHeaderCoder
{
public:
    bool HandlesCharset(const QString &charset) const override;
};

class TIdHeaderCoderUTF8 : public TIdHeaderCoder
{
public:
    QString DecodeText(const QString &charset, const QByteArray &bytes) const override;
    QByteArray EncodeText(const QString &charset, const QString &text, bool *ok = nullptr) const override;
    bool HandlesCharset(const QString &charset) const override;
};

// The process-wide registry (plain, ISO-2022-JP, UTF-8 registered at start).
// Registering the same coder twice has no effect; lookups go from the last
// registered to the first. The registry does not own the coders.
void RegisterHeaderCoder(const TIdHeaderCoder *coder);
void UnregisterHeaderCoder(const TIdHeaderCoder *coder);
const TIdHeaderCoder *FindHeaderCoder(const QString &charset);

// Called when no coder handles the charset: (charset, text, result so far).
using TIdHeaderCoderFallback = std::function<void(const QString &, const QString &, QByteArray &)>;

// The text in the charset. Without a coder: the charset's own conversion when
// it is known, else UTF-8 (then *ok is false); the fallback may replace it.
QByteArray EncodeWithHeaderCoder(const QString &charset, const QString &text,
                                 const TIdHeaderCoderFallback &fallback = {}, bool *ok = nullptr);

// Bytes in a charset to Unicode for mail: fast paths for UTF-8, ASCII and
// Latin-1; an unknown or empty charset reads UTF-8 when the bytes are valid
// UTF-8, else Latin-1 (no byte is lost).
QString DecodeMailCharset(const QString &charset, const QByteArray &bytes);

// Replaces encoded words by their decoded text. With a message whose CharSet
// is empty, the first encoded word's charset becomes it.
QString DecodeHeaderText(const QString &text, TIdMessage *message = nullptr);

// Encodes the words that need it as encoded words of the header encoding
// ("Q" or "B"; "8" leaves the text as it is) in the charset; continuation
// lines are separated by CR LF and a blank. Line breaks in the text become
// blanks and NUL is dropped: the result is always one header value.
QString EncodeHeaderText(const QString &text, const QString &specials, const QString &headerEncoding,
                         const QString &charset, const TIdHeaderCoderFallback &fallback = {});

QString EncodeAddressItem(TIdEMailAddressItem &item, const QString &headerEncoding, const QString &charset,
                          bool fillName, const TIdHeaderCoderFallback &fallback = {});
QString EncodeAddressList(TIdEMailAddressList &list, const QString &headerEncoding, const QString &charset,
                          bool fillName, const TIdHeaderCoderFallback &fallback = {});
