#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

// Character-set conversions. Charsets are found by IANA name or alias without
// regard to case (through iconv). Byte strings are QByteArray, "Unicode" texts
// are QString; windows-1250 byte strings appear only where bytes are needed.
// Every function here is safe to call from any thread at the same time.

namespace zv {

// True when the charset name (or alias) is one we can convert.
bool isKnownCharset(const QString &charset);

// Decodes bytes in the charset. Undecodable bytes become U+FFFD and clear *ok;
// an unknown charset gives an empty string and clears *ok.
QString decodeCharset(const QString &charset, const QByteArray &bytes, bool *ok = nullptr);

// Encodes text in the charset. Characters the charset cannot hold become '?'
// and clear *ok; an unknown charset gives an empty result and clears *ok.
QByteArray encodeCharset(const QString &charset, const QString &text, bool *ok = nullptr);

// windows-1250 <-> QString (the program's own byte texts).
QString fromWin1250(const QByteArray &bytes);
QByteArray toWin1250(const QString &text);

// A text file's bytes as other programs write them: UTF-8 (a leading byte
// order mark dropped) when they are valid UTF-8, else windows-1250.
QString decodeTextFileBytes(QByteArray bytes);

} // namespace zv

// The two 256-byte tables between ISO-8859-2 and windows-1250: only the six
// letters ą Ą ś Ś ź Ź move; every other byte maps to itself.
QByteArray IsoToWin1250Bytes(const QByteArray &text);
QByteArray Win1250ToIsoBytes(const QByteArray &text);

// When the charset is "iso-8859-2" (lower-cased, compared exactly): the bytes
// through the table above; otherwise the text unchanged.
QByteArray DecodeIso88592(const QString &charset, const QByteArray &text);
QByteArray EncodeIso88592(const QString &charset, const QByteArray &text);

// UTF-8 bytes re-encoded in the charset. Malformed UTF-8 raises EZarvoError;
// an unknown charset gives an empty result; characters the charset cannot hold
// become '?'.
QByteArray Utf8ToCharset(const QString &charset, const QByteArray &text);
// Utf8ToCharset on every line in place; a line that fails keeps its bytes.
void Utf8LinesToCharset(const QString &charset, QByteArrayList &lines);
// When the charset is "utf-8": the text in windows-1250 (unchanged when it is
// not valid UTF-8); otherwise unchanged.
QByteArray DecodeUtf8Text(const QString &charset, const QByteArray &text);
void DecodeUtf8Lines(const QString &charset, QByteArrayList &lines);
// The text decoded from the charset and encoded as UTF-8; unchanged on any
// failure (an unknown charset included).
QByteArray CharsetToUtf8(const QString &charset, const QByteArray &text);
// The text decoded from the charset. Undecodable bytes raise EZarvoError; an
// unknown charset gives an empty string.
QString CharsetToWide(const QString &charset, const QByteArray &text);
// As CharsetToWide; on any failure (an unknown charset included) the bytes read
// as windows-1250, the program's ANSI code page.
QString CharsetToWideSafe(const QString &charset, const QByteArray &text);
