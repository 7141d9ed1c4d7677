#pragma once

#include "services/mime/html_helpers.h"

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// Flags of TMsgBody::Options.
enum TMsgBodyOption : int {
    moSignature = 1,      // add the signature
    moHeaderTable = 2,    // HTML: start with the header table
    moIncludeCited = 4,   // the block that introduces the cited message
    moQuote = 8,          // with moIncludeCited: quote the cited text
    moColorQuotes = 32,   // HTML from plain: colour lines by quote level
    moSmallerQuotes = 64, // HTML from plain: quoted lines one size smaller
    moStripFrames = 128,  // HTML source: drop IFRAME elements
    moTrimLines = 256,    // HTML: trim every result line
};

// Builds the body of a message (plain text or an HTML document) from a plain
// or HTML source, with what a reply, forward, printout or new message needs
// around it. Callers fill the fields, build, and read ResultLines.
//
// Every text that comes from a message (names, addresses, subject, dates,
// plain body lines, picture and inline file names) is HTML-escaped before it
// goes into an HTML build; only Signature and an HTML Source are taken as HTML.
class TMsgBody
{
public:
    TMsgBody();

    QStringList Source;
    // 0 plain, 1 HTML, 2 HTML with a plain alternative (stored format "B").
    int HtmlSource = 0;
    QString OutputCharset = QStringLiteral("windows-1250");
    QString FromText;
    QString ToText;
    QString CcText;
    QString BccText;
    QString SubjectText;
    QDateTime CitedDate;  // now after creation
    QDateTime HeaderDate; // invalid: not shown
    qint64 HeaderSize = 0;
    QString FontName = QStringLiteral("Arial CE");
    int FontSize = 2;
    int QuoteStyle = 1;
    QChar QuoteChar = u'>';
    QString QuotePrefix = QStringLiteral(">");
    TZvColor TextColor = 0;
    TZvColor OddQuoteColor = 128;
    TZvColor EvenQuoteColor = 8388736;
    QStringList Signature; // HTML lines
    QStringList Images;    // picture files shown under the body
    QString InlineFolder;  // with a trailing '/'
    QStringList InlineIds;
    QStringList InlineFiles;
    int Options = moTrimLines;
    // How the header table shows a name or an address (a narrow viewer cuts
    // a word too wide for it); unset, as it stands.
    std::function<QString(const QString &)> ShownHeaderText;
    QStringList ResultLines;
    QStringList BodyParts;

    void SetSender(const QString &text);
    void SetRecipients(const QString &text);
    void SetSubject(const QString &text);
    void AddInlinePart(const QString &fileName, const QString &contentId);

    void BuildPlainText();
    void BuildHtml();

    // Building blocks, public for the callers that quote single lines.
    QString MakeQuotePrefix() const;
    QString QuotePlainLine(const QString &line) const;
    TZvColor QuoteLevelColor(const QString &line) const;
    QString AddressLinks(const QString &addressText) const;
    // With the text each link shows passed through `shown`.
    QString AddressLinks(const QString &addressText,
                         const std::function<QString(const QString &)> &shown) const;

private:
    bool IsUtf8() const;
    bool IsHtmlSource() const { return HtmlSource != 0; }
    // Outside text for HTML: named entities for a plain, non-UTF-8 source
    // (its 8-bit letters survive any charset), else the minimal escape.
    QString EscapeOutside(const QString &text, bool useEntityTable) const;
    QString ShortDateTime(const QDateTime &dt) const;
    void AddHtmlLine(const QString &line, bool marker = false);
    void AddEmptyLine() { AddHtmlLine(QString(), true); }
    void AddPlainSourceLines();
    void AddSignature(bool html);
    void AddHeaderTable();
    void AddCitedBlockHtml();
    void MoveLeadingText(QString &text) const;
    QString TakeHead(QString &text) const;
    void SplitBodies(QString text);
    void StripFrames();
    void LinkInlineParts();
};

// Lines of a text as a string list reads them: CR LF, CR or LF end a line,
// and a last line end adds no empty line.
QStringList TextToLines(const QString &text);
