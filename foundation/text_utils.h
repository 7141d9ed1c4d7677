#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <initializer_list>

// Text helpers shared by the whole program. Texts are QString; "blank" and
// "trimmed" mean without the characters up to and including the space (blanks
// and control characters), as the program has always trimmed.

// Trims characters <= ' ' from both ends.
QString TrimBlanks(const QString &text);

// Part alone when Prefix is empty; Prefix when Part is blank; otherwise
// Prefix + Separator + Part (Part untrimmed, in parentheses when asked).
QString JoinNameParts(const QString &prefix, const QString &part, const QString &separator,
                      bool parenthesize);
// The text before its first space; the whole text when it has none.
QString FirstWord(const QString &text);
// One of the 32 letters "ABCĆDEFGHIJKLŁMNOÓPQRSŚTUVWXYZŹŻ" in either case.
bool IsAlphabetLetter(QChar c);
// Decodes one group of four Base64 characters into `out`: three bytes, or
// for the `last` group of a value one or two where it ends in "==" or "=".
// Every character outside the first 62 of the alphabet reads as 63, "/" and
// "=" included. Returns the number of bytes written.
int DecodeBase64Group(const QChar *group, bool last, char *out);
// No character above 127; true for an empty text.
bool IsAsciiText(const QString &text);
bool IsDigitChar(QChar c);
// Every character a decimal digit; false for an empty text.
bool IsDigitsOnly(const QString &text);
// Not empty and decodes as well-formed UTF-8 to a non-empty text.
bool IsValidUtf8(const QByteArray &text);
// The digits in order, each '+' as "00"; everything else dropped.
QString NormalizePhoneNumber(const QString &text);
// Upper-cases the first letter and every letter after a blank, ',', '-', '.'
// or '_'; lower-cases the rest ("jan-maria kowalski" -> "Jan-Maria Kowalski").
QString CapitalizeWords(const QString &text);
// Every character below 32 replaced by '_'.
QString ReplaceControlChars(const QString &text);
// Adds the trimmed pieces between occurrences of Separator (case-sensitive)
// to List; an empty leading piece adds nothing, a piece of blanks adds "".
void SplitText(const QString &text, const QString &separator, QStringList &list);
// Adds every piece ended by Separator (untrimmed, possibly empty); the text
// after the last separator is not added. A null list raises EZarvoError
// "Lista nie została zdefiniowana".
void SplitByChar(const QString &text, QStringList *list, QChar separator);
bool IsBlank(const QString &text);

// Whether text equals one of the names, ignoring case.
bool IsOneOfIgnoringCase(const QString &text, std::initializer_list<const char *> names);
// The window title without a browser's name at its end.
QString StripBrowserSuffix(const QString &title);

// Polish identity number: blank, or 11 digits with a matching check digit.
bool IsValidPesel(const QString &text);
// Polish tax number: en dashes dropped, then blank, or 10 digits with a
// matching check digit (a remainder of 10 never matches). ASCII hyphens stay.
bool IsValidNip(const QString &text);
// "999 Bajtów", "1 KB", "1 MB", "0.98 GB".
QString FormatByteSize(qint64 count);
