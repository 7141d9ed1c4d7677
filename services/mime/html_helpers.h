#pragma once

#include <QString>
#include <QStringList>

// Plain-text scanning helpers for the program's HTML message bodies: entities,
// colours, tags and attributes, documents and picture tags. Nothing here parses
// HTML into a tree; tag searches look for "<" + name on an upper-cased copy and
// walk to the next ">". These are pure text routines, so the mail core (body
// composer, stored message, spam scorer) and the mail windows share them.

// A colour value with red in the low byte, green and blue above it.
using TZvColor = int;
constexpr TZvColor clNone = 0x1FFFFFFF;

// The program's entity table applied to a plain text (every blank becomes
// "&#160;", "&" "&amp;", "<" "&lt;", ...).
QString EncodeHtmlEntities(const QString &text);
// Named entities of the program's table (case-sensitive) and "&#n;" numeric
// references turned back into characters; a text that is exactly "&nbsp"
// gives one blank; decoding stops at an "&" with no ";" after it.
QString DecodeHtmlEntities(const QString &text);
// The minimal escape for outside text placed into HTML or into a quoted
// attribute value: & < > and the double quote.
QString HtmlEscape(const QString &text);

// "#RRGGBB" (upper-case hexadecimal) of a colour value.
QString ColorToHtmlColor(TZvColor color);
// The colour of "#rrggbb", a colour name of HTML 4.01, "transparent" (clNone)
// or "" (black). Raises EZarvoError for a text that makes no colour.
TZvColor HtmlColorToColor(const QString &text);
// Each of red, green and blue differs by less than percent x 255 / 100.
bool ColorsAreSimilar(TZvColor a, TZvColor b, int percent);

// Text of lists.
void FixEmptyFontDivs(QStringList &lines);
void TrimAllLines(QStringList &lines);

// Documents.
bool IsHtmlDocument(const QString &text);
QString InsertIntoHtmlHead(const QString &html, const QString &text);
// The BODY content of `second` put right before the "</BODY>" of `first`.
QString MergeHtmlBodies(const QString &first, const QString &second);
bool HasRemoteImages(const QStringList &lines);

// Tags and attributes.
// 0-based position of "<" + name (-1 when none) and the text up to the next ">".
int FindTag(const QString &name, const QString &text, QString *inside = nullptr);
QString FindTagText(const QString &name, const QString &text);
void SplitTagAttributes(const QString &text, const QString &separator, QStringList &list);
void SplitHtmlAttribute(const QString &text, QString &name, QString &value);
void SplitStyleProperty(const QString &text, QString &name, QString &value);
QString JoinTagParts(const QString &name, const QStringList &list);
// Removes the first "<" + name tag up to its ">"; false when there is none.
bool RemoveHtmlTag(const QString &name, QString &html);
// The first item that begins with `name` (ignoring case) becomes
// name="value"; without one, that text is appended.
void SetAttributeInList(QStringList &list, const QString &name, const QString &value);
// Replaces the inside of the first "<" + name tag by name + " " + attributes;
// a missing tag is inserted right after the BODY tag (nothing without one).
void SetTagAttributes(const QString &name, const QString &attributes, QString &html);
// Drops every target attribute of the A tags, so that no link opens in a
// named frame or window; other tags and the text between them stay as written.
void RemoveLinkTargets(QStringList &lines);

// Pictures.
// 0 unknown, 1 BMP, 2 GIF, 3 PNG, 4 JPEG, 5 ICO, 6 TIFF.
int DetectImageFormat(const QByteArray &buffer);
// The 16-bit big-endian value at `at`; 0 past the end.
quint16 ReadBigEndianWord(const QByteArray &buffer, qsizetype at);
// Size readers of one format each: false, with 0 x 0, for a file that is
// missing, of another format, truncated or malformed. They read headers only
// and stop at any length that points outside the file, so a crafted picture
// never makes them loop or read past its end.
[[nodiscard]] bool ReadBmpSize(const QString &fileName, int &width, int &height);
[[nodiscard]] bool ReadJpegSize(const QString &fileName, int &width, int &height);
[[nodiscard]] bool ReadPngSize(const QString &fileName, int &width, int &height);
[[nodiscard]] bool ReadGifSize(const QString &fileName, int &width, int &height);
[[nodiscard]] bool ReadIconSize(const QString &fileName, int &width, int &height);
// The reader of a DetectImageFormat code (1 to 5) over bytes in memory.
[[nodiscard]] bool ReadImageSizeFromBytes(int format, const QByteArray &bytes, int &width, int &height);
// The reader chosen by the file's extension (.bmp, .gif, .ico, .jpg, .png).
[[nodiscard]] bool ReadImageSize(const QString &fileName, int &width, int &height);
QString BuildImageStyle(const QString &fileName, const QString &width, const QString &height);
QString BuildImageTag(const QString &fileName, const QString &link, int align, const QString &width,
                      const QString &height);

// Conversions through a temporary body composer (msg_body.h).
QString HtmlToPlainText(const QString &html);
QString PlainTextToHtml(const QString &text);
