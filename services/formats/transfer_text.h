#pragma once

#include <QString>

// Quoted-printable and Base64 values of card and address-book files turned
// into their text where they stand: each piece of characters is decoded to
// bytes and those to text in the room the piece leaves (a character gives at
// most one byte, a byte at most one UTF-16 unit), so that a huge value is
// never held as characters, bytes and text at once. The text is what
// decoding a copy gives.

// The characters of `text` from `from` on, quoted-printable (RFC 2045 6.7:
// blanks at the end dropped, a stray "=" dropped, a last "=" a soft line
// break), become the text their bytes give in `charset`: UTF-8 or
// windows-1250; none = UTF-8 when the bytes are valid UTF-8, else
// windows-1250. What stands before `from` goes. False, and `text`
// untouched, for characters outside ASCII or another charset: then the
// caller decodes a copy.
bool DecodeQuotedPrintableInPlace(QString &text, qsizetype from, const QString &charset);

// The same for the Base64 characters of `text` from `from` on (blanks at both
// ends dropped; Base64DecodeText's rules), whose bytes are UTF-8 text, else
// windows-1250. Raises EZarvoError, `text` untouched, when their count is
// not a multiple of four.
void DecodeBase64InPlace(QString &text, qsizetype from);
