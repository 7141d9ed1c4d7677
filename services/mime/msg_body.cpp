/*
 * Composes a mail body as plain text or as an HTML document from source lines, header texts, a
 * signature and images. The fields are filled first; then BuildPlainText or BuildHtml clears
 * ResultLines and fills it from the top. Options decides which blocks appear and whether the
 * original is quoted. An HTML source is split into its head and BodyParts, and LinkInlineParts
 * finally points references to inline parts at their files. HtmlToPlainText and PlainTextToHtml
 * run the same builders on a temporary object, and the plain form of the signature relies on the
 * former.
 */
#include "services/mime/msg_body.h"

#include "foundation/text_utils.h"
#include "platform/core/clock.h"
#include "services/mime/email_address.h"
#include "services/mime/link_decorator.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>

namespace {

// The places are face, size, colour and text, in this order. The text goes in as it is, so it must
// already be escaped.
const QString kDivLine = QStringLiteral("<DIV><FONT face=\"%1\" size=%2 color=\"%3\">%4</FONT></DIV>");
const QString kCharsetMeta =
    QStringLiteral("<META http-equiv=Content-Type content=\"text/html; charset=%1\">");
const QString kCompatMeta = QStringLiteral("<META http-equiv=X-UA-Compatible content=\"IE=edge\"/>");
// The value spans two columns to line up with the date row, which has a third cell for the size.
const QString kTwoColumnRow = QStringLiteral(
    "<TR><TD align=left valign=top width=50 style=\"font-family: Tahoma, Arial; font-size: 14px; color: "
    "black\">%1:</TD><TD align=left valign=top colspan=2 style=\"font-family: Tahoma, Arial; font-size: "
    "14px; "
    "color: black\">%2</TD></TR>");
const QString kThreeColumnRow = QStringLiteral(
    "<TR><TD align=left valign=top width=50 style=\"font-family: Tahoma, Arial; font-size: 14px; color: "
    "black\">%1:</TD><TD align=left valign=top style=\"font-family: Tahoma, Arial; font-size: 14px; color: "
    "black\">%2</TD><TD align=right valign=top style=\"font-family: Tahoma, Arial; font-size: 11px; color: "
    "black\">%3</TD></TR>");
const QString kSubjectRow = QStringLiteral(
    "<TR><TD align=left valign=top width=50 style=\"font-family: Tahoma, Arial; font-size: 18px; color: "
    "black\">%1</TD></TR>");
const QString kBlockquote = QStringLiteral(
    "<BLOCKQUOTE dir=ltr style=\"PADDING-RIGHT: 0px; PADDING-LEFT: 5px; MARGIN-LEFT: 5px; BORDER-LEFT: "
    "#000000 2px solid; MARGIN-RIGHT: 0px\">");
const QString kNbsp8 = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");

bool isWordBreak(QChar c) { return c == u' ' || c == u'.' || c == u'@'; }

// Arguments filled in one pass, so a '%' in a value is never read as a place.
QString fill(const QString &pattern, const QStringList &args)
{
    QString r;
    r.reserve(pattern.size() + 64);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // One digit makes a place, so a pattern can have at most nine. A number beyond the
        // arguments stays in the text as written.
        if (c == u'%' && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            const int n = pattern.at(i + 1).digitValue();
            if (n >= 1 && n <= args.size()) {
                r += args.at(n - 1);
                ++i;
                continue;
            }
        }
        r += c;
    }
    return r;
}

} // namespace

QStringList TextToLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // Room for about a line in forty characters at once, instead of growing
    // the list line by line.
    lines.reserve(n / 40 + 1);
    while (start < n) {
        qsizetype end = start;
        while (end < n && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        lines << text.mid(start, end - start);
        // A CR and LF pair counts as one break. "a\r\n\r\nb" gives "a", "" and "b", while a break
        // at the very end adds no empty line.
        if (end < n && text.at(end) == u'\r' && end + 1 < n && text.at(end + 1) == u'\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

TMsgBody::TMsgBody() : CitedDate(zv::now()) {}

bool TMsgBody::IsUtf8() const
{
    return OutputCharset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0;
}

// Texts are Unicode here, so the conversions of the default texts to UTF-8
// fall away.
void TMsgBody::SetSender(const QString &text)
{
    FromText = text.isEmpty() ? QStringLiteral("(Nadawca nieokreślony)") : text;
}

void TMsgBody::SetRecipients(const QString &text)
{
    ToText = text.isEmpty() ? QStringLiteral("(Odbiorca nieokreślony)") : text;
}

void TMsgBody::SetSubject(const QString &text)
{
    SubjectText = text.isEmpty() ? QStringLiteral("(Bez tematu)") : text;
}

void TMsgBody::AddInlinePart(const QString &fileName, const QString &contentId)
{
    // Both lists grow together, because LinkInlineParts pairs an id with its file by index.
    InlineIds << contentId;
    InlineFiles << fileName;
}

QString TMsgBody::EscapeOutside(const QString &text, bool useEntityTable) const
{
    return useEntityTable ? EncodeHtmlEntities(text) : HtmlEscape(text);
}

QString TMsgBody::ShortDateTime(const QDateTime &dt) const
{
    return QLocale(QLocale::Polish, QLocale::Poland).toString(dt, QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Builds the mark from the sender's name, or from the address when there is no name. For "Ala Kot"
// and '>' as QuoteChar, styles 0 to 6 give ">", "AK>", "A>", "K>", "Ala Kot>", "Ala>" and "Kot>".
// Style 2 writes '>' whatever QuoteChar is. The builders store the result in QuotePrefix before
// any line is quoted.
QString TMsgBody::MakeQuotePrefix() const
{
    TIdEMailAddressItem item;
    item.SetText(FromText);
    const QString name = item.Name().isEmpty() ? item.Address() : item.Name();
    if (name.isEmpty())
        return QStringLiteral(">");
    // The last word: after the last break that is not the final character.
    auto lastWord = [&name]() {
        // Starting at the last but one character keeps a closing dot in the word: "Ala K." gives
        // "K.".
        for (qsizetype i = name.size() - 2; i >= 0; --i)
            if (isWordBreak(name.at(i)))
                return name.mid(i + 1);
        return name;
    };
    switch (QuoteStyle) {
    case 0:
        return QString(QuoteChar);
    case 1: {
        QString r(name.at(0));
        for (qsizetype i = 1; i < name.size(); ++i)
            if (isWordBreak(name.at(i - 1)))
                r += name.at(i);
        return r + QuoteChar;
    }
    case 2:
        return QString(name.at(0)) + u'>';
    case 3: {
        const QString w = lastWord();
        return (w.isEmpty() ? QString() : QString(w.at(0))) + QuoteChar;
    }
    case 4:
        return name + QuoteChar;
    case 5: {
        qsizetype i = 0;
        while (i < name.size() && !isWordBreak(name.at(i)))
            ++i;
        return name.left(i) + QuoteChar;
    }
    case 6:
        return lastWord() + QuoteChar;
    default:
        return QString(QuoteChar);
    }
}

// Deepens a quote that is already there and puts QuotePrefix before other lines. With the prefix
// "AK>", the line "yes" becomes "AK> yes", and "AK> yes" becomes "AK>> yes". Empty lines stay
// empty.
QString TMsgBody::QuotePlainLine(const QString &line) const
{
    if (line.isEmpty())
        return line;
    qsizetype q = line.indexOf(QuoteChar);
    // A '<' before the '>' is read as a tag or a bracketed address, not as a quote, so such a line
    // gets the prefix.
    const qsizetype lt = QuoteChar == u'>' ? line.indexOf(u'<') : -1;
    // A mark straight after a colon, as in ":>", is read as text.
    if (q > 0 && line.at(q - 1) == u':')
        q = -1;
    if (q >= 0 && (lt < 0 || lt > q)) {
        QString r = line;
        r.insert(q, QuoteChar);
        return r;
    }
    return QuotePrefix + u' ' + line;
}

// Accepts raw and encoded marks, and looks for '>' whatever QuoteChar is. "&gt;&gt; x" is level 2
// and takes EvenQuoteColor; only marks that touch are added up, so "&gt; &gt; x" is level 1. A
// line without a mark, or with a '<' in front of it, takes TextColor.
TZvColor TMsgBody::QuoteLevelColor(const QString &line) const
{
    qsizetype q = line.indexOf(u'>');
    if (q < 0)
        q = line.indexOf(QLatin1String("&gt;"));
    qsizetype lt = q > 0 ? line.left(q).indexOf(u'<') : -1;
    if (lt < 0)
        lt = line.indexOf(QLatin1String("&lt;"));
    int level = 0;
    if (q >= 0 && (lt < 0 || lt > q)) {
        if (q > 0 && line.at(q - 1) == u':') {
            level = 0;
        } else {
            // Plain lines arrive entity-encoded, so "&gt;&gt;" counts as two.
            level = 1;
            const bool entity = line.at(q) == u'&';
            const QString mark = entity ? QStringLiteral("&gt;") : QStringLiteral(">");
            for (qsizetype i = q + mark.size(); QStringView(line).mid(i).startsWith(mark); i += mark.size())
                ++level;
        }
    }
    if (level == 0)
        return TextColor;
    return level % 2 ? OddQuoteColor : EvenQuoteColor;
}

QString TMsgBody::AddressLinks(const QString &addressText) const { return AddressLinks(addressText, {}); }

QString TMsgBody::AddressLinks(const QString &addressText,
                               const std::function<QString(const QString &)> &shown) const
{
    // The caller's function changes only what the reader sees; the mailto target keeps the address
    // itself. Its result is escaped afterwards, so it must return plain text, not HTML.
    const auto show = [&shown](const QString &text) { return HtmlEscape(shown ? shown(text) : text); };
    if (!addressText.contains(u'@'))
        return show(addressText);
    TIdEMailAddressList list;
    list.SetAddressText(addressText);
    QString r;
    for (int i = 0; i < list.Count(); ++i) {
        const TIdEMailAddressItem *item = list.GetItem(i);
        if (i > 0)
            r += u' ';
        if (item->Address().isEmpty())
            r += show(item->Name());
        else
            r += QStringLiteral("<A href=\"mailto:%1\">%2</A>")
                     .arg(HtmlEscape(item->Address()),
                          show(item->Name().isEmpty() ? item->Address() : item->Name()));
        r += QStringLiteral("\n\r");
    }
    return r;
}

// Wraps one line in a DIV with font, size and colour. The line must already be escaped, since it
// goes into the HTML as it is. A marker or an empty line becomes a non-breaking space, because an
// empty DIV would have no height.
void TMsgBody::AddHtmlLine(const QString &line, bool marker)
{
    if (marker || line.isEmpty()) {
        ResultLines << fill(kDivLine,
                            {FontName, QString::number(FontSize), QString(), QStringLiteral("&nbsp;")});
        return;
    }
    // Colour and size are read from the line before links are added, because the tags of a link
    // would bring '<' and '>' into the search.
    const QString color = ColorToHtmlColor((Options & moColorQuotes) ? QuoteLevelColor(line) : TextColor);
    int size = FontSize;
    if (Options & moSmallerQuotes) {
        qsizetype q = line.indexOf(u'>');
        if (q < 0)
            q = line.indexOf(QLatin1String("&gt;"));
        if (q >= 0) {
            const QString before = line.left(q);
            if (!before.contains(u'<') && !before.contains(QLatin1String("&lt;")))
                size = FontSize - 1;
        }
    }
    QString text = line;
    const QString withUrls = DecorateUrls(line, kComposerUrlFlags);
    if (withUrls != line) {
        text = withUrls;
    } else {
        // Mail addresses are linked only in a line without web links; a second pass over finished
        // links could put a link inside an href.
        const QString withMail = DecorateMailAddresses(line);
        if (withMail != line)
            text = withMail;
    }
    text.replace(u'\t', kNbsp8);
    ResultLines << fill(kDivLine, {FontName, QString::number(size), color, text});
}

void TMsgBody::AddPlainSourceLines()
{
    for (const QString &line : Source) {
        if (line.isEmpty()) {
            AddEmptyLine();
            continue;
        }
        // Plain text never reaches the HTML unescaped, whatever the charset.
        AddHtmlLine(EscapeOutside(line, !IsHtmlSource() && !IsUtf8()));
    }
}

void TMsgBody::AddSignature(bool html)
{
    if (html) {
        ResultLines << Signature;
        return;
    }
    // The signature is kept as HTML, so it goes through a temporary composer, which leaves this
    // object's own state alone.
    ResultLines << TextToLines(HtmlToPlainText(Signature.join(QStringLiteral("\r\n"))));
}

void TMsgBody::AddHeaderTable()
{
    const bool entityTable = !IsHtmlSource() && !IsUtf8();
    ResultLines << QStringLiteral("<TABLE cols=1 width=100%>");
    ResultLines << fill(kSubjectRow, {EscapeOutside(SubjectText, entityTable)});
    ResultLines << QStringLiteral("</TABLE>");
    ResultLines << QStringLiteral("<TABLE cols=3 width=100%>");
    ResultLines << fill(kTwoColumnRow, {QStringLiteral("Od"), AddressLinks(FromText, ShownHeaderText)});
    ResultLines << fill(kTwoColumnRow, {QStringLiteral("Do"), AddressLinks(ToText, ShownHeaderText)});
    if (!CcText.isEmpty())
        ResultLines << fill(kTwoColumnRow, {QStringLiteral("DW"), AddressLinks(CcText, ShownHeaderText)});
    if (!BccText.isEmpty())
        ResultLines << fill(kTwoColumnRow, {QStringLiteral("UDW"), AddressLinks(BccText, ShownHeaderText)});
    // Without a valid date the whole row is left out, and the size with it. A size of 0 or less
    // leaves its cell empty.
    if (HeaderDate.isValid()) {
        const QString size = HeaderSize > 0 ? FormatByteSize(HeaderSize) : QString();
        ResultLines << fill(kThreeColumnRow, {QStringLiteral("Data"), HtmlEscape(ShortDateTime(HeaderDate)),
                                              HtmlEscape(size)});
    }
    ResultLines << QStringLiteral("</TABLE>");
    AddEmptyLine();
}

void TMsgBody::AddCitedBlockHtml()
{
    const QString size = QString::number(FontSize);
    const QString date = HtmlEscape(ShortDateTime(CitedDate));
    const QString subject = HtmlEscape(SubjectText);
    // Two patterns are needed because the copy row shifts the numbers of the subject and date
    // places.
    if (CcText.isEmpty())
        ResultLines << fill(
            QStringLiteral("<DIV><FONT face=\"%1\" size=%2>Tekst oryginalnej wiadomości:<BR><B>Od:</B> "
                           "%3<BR><B>Do:</B> %4<BR><B>Temat:</B> %5<BR><B>Data:</B> %6<BR></FONT></DIV>"),
            {FontName, size, AddressLinks(FromText), AddressLinks(ToText), subject, date});
    else
        ResultLines << fill(
            QStringLiteral("<DIV><FONT face=\"%1\" size=%2>Tekst oryginalnej wiadomości:<BR><B>Od:</B> "
                           "%3<BR><B>Do:</B> %4<BR><B>DW:</B> %5<BR><B>Temat:</B> %6<BR><B>Data:</B> "
                           "%7<BR></FONT></DIV>"),
            {FontName, size, AddressLinks(FromText), AddressLinks(ToText), AddressLinks(CcText), subject,
             date});
}

namespace {

// The lines of an HTML body as text. BR, /DIV, /P and /TR always end a line;
// any other block element (a paragraph or division that opens, a list item,
// a heading, a table, a rule, a quote) ends the line when it holds text, so
// list items and paragraphs never run together. Text inside BLOCKQUOTE gets
// one ">" per level, as quoted plain text has; styles and scripts are no
// text.
QStringList HtmlBodyLines(const QString &text)
{
    static const QSet<QString> blocks = {
        QStringLiteral("p"),         QStringLiteral("div"),    QStringLiteral("tr"),
        QStringLiteral("li"),        QStringLiteral("ul"),     QStringLiteral("ol"),
        QStringLiteral("dl"),        QStringLiteral("dt"),     QStringLiteral("dd"),
        QStringLiteral("h1"),        QStringLiteral("h2"),     QStringLiteral("h3"),
        QStringLiteral("h4"),        QStringLiteral("h5"),     QStringLiteral("h6"),
        QStringLiteral("table"),     QStringLiteral("hr"),     QStringLiteral("pre"),
        QStringLiteral("address"),   QStringLiteral("center"), QStringLiteral("section"),
        QStringLiteral("article"),   QStringLiteral("header"), QStringLiteral("footer"),
        QStringLiteral("blockquote")};
    QStringList lines;
    QString line, collected;
    int depth = 0;
    bool hidden = false; // inside STYLE or SCRIPT
    auto flushText = [&] {
        // Text is decoded piece by piece, after the tags were told apart, so "&lt;b&gt;" becomes
        // visible text and is not taken for a tag.
        if (!hidden)
            line += DecodeHtmlEntities(collected);
        collected.clear();
    };
    auto endLine = [&](bool always) {
        // A line of a non-breaking space only shows an empty line.
        if (line.trimmed().isEmpty())
            line.clear();
        if (!always && line.isEmpty())
            return;
        // An empty line inside a quote still shows its marks: at depth 2 it comes out as ">>".
        const QString prefix = depth > 0 ? QString(depth, u'>') : QString();
        lines << (prefix.isEmpty() ? line : line.isEmpty() ? prefix : prefix + u' ' + line);
        line.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'<') {
            if (c != u'\r' && c != u'\n')
                collected += c;
            continue;
        }
        const qsizetype close = text.indexOf(u'>', i);
        if (close < 0)
            break; // an unfinished tag is no text
        // The text before the tag belongs to the state before it, so it is flushed before the tag
        // can change hidden or depth.
        flushText();
        const QStringView tag = QStringView(text).mid(i + 1, close - i - 1);
        const bool closing = tag.startsWith(u'/');
        qsizetype nameEnd = closing ? 1 : 0;
        while (nameEnd < tag.size() && (tag.at(nameEnd).isLetterOrNumber()))
            ++nameEnd;
        const QString name = tag.mid(closing ? 1 : 0, nameEnd - (closing ? 1 : 0)).toString().toLower();
        i = close;
        if (name == QLatin1String("style") || name == QLatin1String("script")) {
            hidden = !closing;
            continue;
        }
        if (name == QLatin1String("br")) {
            endLine(true);
        } else if (blocks.contains(name)) {
            const bool always = closing && (name == QLatin1String("div") || name == QLatin1String("p") ||
                                            name == QLatin1String("tr"));
            // The line ends before depth changes, so text in front of an opening BLOCKQUOTE keeps
            // the outer level and text in front of a closing one the inner level.
            endLine(always);
            if (name == QLatin1String("blockquote"))
                depth = closing ? std::max(0, depth - 1) : depth + 1;
        }
    }
    // Text after the last tag (a signature's last line) is kept too.
    flushText();
    endLine(false);
    return lines;
}

} // namespace

// Writes the body as text into ResultLines. When the original is cited, the signature comes first,
// then the original's header data, then the source, so the signature is not quoted along with it.
// Otherwise the signature goes last, after an empty line.
void TMsgBody::BuildPlainText()
{
    ResultLines.clear();
    const bool cited = Options & moIncludeCited;
    const bool quote = cited && (Options & moQuote);
    if (cited) {
        if (Options & moQuote)
            QuotePrefix = MakeQuotePrefix();
        if (Options & moSignature) {
            ResultLines << QString();
            AddSignature(false);
        }
        ResultLines << QString() << QStringLiteral("Tekst oryginalnej wiadomości:")
                    << QStringLiteral("Od: ") + FromText << QStringLiteral("Do: ") + ToText;
        if (!CcText.isEmpty())
            ResultLines << QStringLiteral("DW: ") + CcText;
        ResultLines << QStringLiteral("Temat: ") + SubjectText
                    << QStringLiteral("Data: ") + ShortDateTime(CitedDate) << QString();
    }
    if (IsHtmlSource()) {
        const QString source = Source.join(QStringLiteral("\r\n"));
        // Starting at the BODY tag keeps the title and other head text out; a fragment without one
        // is used whole.
        const qsizetype bodyAt = source.indexOf(QLatin1String("<BODY"), 0, Qt::CaseInsensitive);
        const QString text = bodyAt < 0 ? source : source.mid(bodyAt);
        QStringList lines = HtmlBodyLines(text);
        // An empty line of HTML holds a non-breaking space only to show; as
        // text it is an empty line.
        for (QString &line : lines) {
            if (!line.isEmpty() && line.trimmed().isEmpty())
                line.clear();
            // BLOCKQUOTE levels are already '>' marks here, so with '>' as QuoteChar "> x" becomes
            // ">> x".
            ResultLines << (quote ? QuotePlainLine(line) : line);
        }
    } else if (quote) {
        for (const QString &line : Source)
            ResultLines << QuotePlainLine(line);
    } else {
        ResultLines << Source;
    }
    // An empty source still gives one line, so the result is never an empty list.
    if (ResultLines.isEmpty())
        ResultLines << QString();
    if (!cited && (Options & moSignature)) {
        ResultLines << QString();
        AddSignature(false);
    }
}

// Moves text standing before the HTML tag to just after the BODY tag, since TakeHead would
// otherwise count it as head. "Hi<HTML><BODY>x" becomes "<HTML><BODY>Hix". Nothing moves when
// either tag is missing or when that text holds a META tag.
void TMsgBody::MoveLeadingText(QString &text) const
{
    const QString u = text.toUpper();
    const qsizetype html = u.indexOf(QLatin1String("<HTML"));
    const qsizetype body = u.indexOf(QLatin1String("<BODY"));
    if (html < 0 || body < 0)
        return;
    const QString lead = text.left(html);
    if (lead.isEmpty() || lead.contains(QLatin1String("<META"), Qt::CaseInsensitive))
        return;
    QString rest = text.mid(html);
    const qsizetype bodyInRest = rest.toUpper().indexOf(QLatin1String("<BODY"));
    const qsizetype close = rest.indexOf(u'>', bodyInRest);
    const qsizetype at = close < 0 ? rest.size() : close + 1;
    rest.insert(at, lead);
    text = rest;
}

// Cuts everything up to the end of the BODY tag out of text and returns it as the new head; text
// keeps the remainder. Without a BODY tag the cut is made after the closing HEAD tag, and a BODY
// tag is added. Without either, a whole head is created and text stays untouched.
QString TMsgBody::TakeHead(QString &text) const
{
    const QString u = text.toUpper();
    qsizetype at = u.indexOf(QLatin1String("<BODY"));
    if (at < 0)
        at = u.indexOf(QLatin1String("</HEAD"));
    if (at < 0) {
        return QStringList{QStringLiteral("<HEAD>"),
                           QStringLiteral("<TITLE>") + HtmlEscape(SubjectText) + QStringLiteral("</TITLE>"),
                           kCharsetMeta.arg(OutputCharset),
                           kCompatMeta,
                           QStringLiteral("<STYLE></STYLE>"),
                           QStringLiteral("</HEAD>"),
                           QStringLiteral("<BODY>")}
            .join(QStringLiteral("\r\n"));
    }
    const qsizetype close = text.indexOf(u'>', at);
    const qsizetype end = close < 0 ? text.size() : close + 1;
    QString head = text.left(end);
    text.remove(0, end);
    // The source's own META tags could name a charset other than OutputCharset, so they are
    // removed before the two new ones are put in.
    while (RemoveHtmlTag(QStringLiteral("META"), head)) {
    }
    head = InsertIntoHtmlHead(head, kCompatMeta);
    head = InsertIntoHtmlHead(head, kCharsetMeta.arg(OutputCharset));
    if (!head.contains(QLatin1String("<BODY"), Qt::CaseInsensitive))
        head += QStringLiteral("\r\n<BODY>");
    return head;
}

// Splits what follows the first BODY tag into pieces, so that several documents joined in one
// source become one body. "a</BODY><BODY>b</BODY>" gives "a", "", "<HR>" and "b": the inner BODY
// tags disappear and a rule parts the bodies. Text after the last closing tag is kept. Every round
// cuts text shorter, which ends the loop.
void TMsgBody::SplitBodies(QString text)
{
    BodyParts.clear();
    while (true) {
        const QString u = text.toUpper();
        qsizetype at = u.indexOf(QLatin1String("</BODY"));
        if (at < 0)
            at = u.indexOf(QLatin1String("<BODY"));
        if (at < 0) {
            if (!text.isEmpty())
                BodyParts << text;
            return;
        }
        BodyParts << text.left(at);
        qsizetype close = text.indexOf(u'>', at);
        text = close < 0 ? QString() : text.mid(close + 1);
        const qsizetype next = text.toUpper().indexOf(QLatin1String("<BODY"));
        if (next < 0) {
            if (!text.isEmpty())
                BodyParts << text;
            return;
        }
        BodyParts << text.left(next);
        close = text.indexOf(u'>', next);
        text = close < 0 ? QString() : text.mid(close + 1);
        BodyParts << QStringLiteral("<HR>");
    }
}

void TMsgBody::StripFrames()
{
    for (QString &part : BodyParts) {
        while (true) {
            const qsizetype start = part.indexOf(QLatin1String("<IFRAME"), 0, Qt::CaseInsensitive);
            if (start < 0)
                break;
            const qsizetype end = part.indexOf(QLatin1String("</IFRAME>"), start, Qt::CaseInsensitive);
            if (end < 0)
                break;
            part.remove(start, end + 9 - start);
        }
    }
}

// Has to run last, because it joins ResultLines and writes them anew. In the head, "cid:"
// references are replaced wherever they stand; in the body only attribute values inside tags are.
// InlineFolder must end with a separator, as file names are simply appended: with folder
// "/tmp/m/", id "p1" and file "a.png", src="cid:p1" becomes src="/tmp/m/a.png".
void TMsgBody::LinkInlineParts()
{
    if (InlineIds.isEmpty())
        return;
    const QString text = ResultLines.join(QStringLiteral("\r\n"));
    const qsizetype bodyAt = text.indexOf(QLatin1String("<BODY"), 0, Qt::CaseInsensitive);
    QString body;
    auto fileUrl = [this](int i) {
        QString path = InlineFolder + InlineFiles.value(i);
        path.replace(u'\\', u'/');
        // A path with a leading slash brings the third slash itself; "C:/m/a.png" needs all three.
        return (path.startsWith(u'/') ? QStringLiteral("file://") : QStringLiteral("file:///")) + path;
    };
    if (bodyAt < 0) {
        ResultLines.clear();
        body = text;
    } else {
        QString head = text.left(bodyAt);
        for (int i = 0; i < InlineIds.size(); ++i)
            head.replace(QStringLiteral("cid:") + InlineIds.at(i), u'"' + HtmlEscape(fileUrl(i)) + u'"',
                         Qt::CaseInsensitive);
        ResultLines = TextToLines(head);
        body = text.mid(bodyAt);
    }

    auto rewriteTag = [this](const QString &tag) {
        QStringList items;
        SplitTagAttributes(tag, QStringLiteral(" "), items);
        if (items.isEmpty())
            return tag;
        const QString name = items.takeFirst();
        for (QString &item : items) {
            QString attrName, value;
            SplitHtmlAttribute(item, attrName, value);
            if (!item.contains(u'='))
                continue;
            for (int i = 0; i < InlineIds.size(); ++i) {
                const QString id = InlineIds.at(i), file = InlineFiles.value(i);
                const QString cid = QStringLiteral("cid:") + id;
                // The value may still carry its quotes, so both forms are compared. The file name,
                // alone or after a slash, counts as a reference too. An empty name is left out,
                // because it would match every value with a slash.
                if (value == cid || value == u'"' + cid + u'"' || value == id || value == u'"' + id + u'"' ||
                    (!file.isEmpty() && (value == file || value == u'"' + file + u'"' ||
                                         value.contains(u'\\' + file) || value.contains(u'/' + file)))) {
                    item = attrName + QStringLiteral("=\"") + HtmlEscape(InlineFolder + file) + u'"';
                    // The first matching part wins; a later one would overwrite the item.
                    break;
                }
            }
        }
        return JoinTagParts(name, items);
    };

    QString line, tag;
    bool inTag = false;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (inTag) {
            if (c == u'>') {
                line += u'<' + rewriteTag(tag) + u'>';
                inTag = false;
            } else {
                // Line breaks inside a tag stay in it, so a tag written over several lines is
                // handled as a whole.
                tag += c;
            }
        } else if (c == u'<') {
            inTag = true;
            tag.clear();
        } else if (c == u'\r' || c == u'\n') {
            ResultLines << line;
            line.clear();
            if (c == u'\r' && i + 1 < body.size() && body.at(i + 1) == u'\n')
                ++i;
        } else {
            line += c;
        }
    }
    // A tag that is never closed is put back as it was read.
    if (inTag)
        line += u'<' + tag;
    if (!line.isEmpty())
        ResultLines << line;
}

// Puts the document together from top to bottom: head and opening BODY tag, header table, cited
// block, source, signature and images. The signature stands above the citation when the original
// is cited and below the source otherwise.
void TMsgBody::BuildHtml()
{
    ResultLines.clear();
    const bool cited = Options & moIncludeCited;
    const bool quote = cited && (Options & moQuote);
    if (IsHtmlSource()) {
        QString text = Source.join(QStringLiteral("\r\n"));
        MoveLeadingText(text);
        // Comes after the move, which may have carried a doctype behind the BODY tag; the search
        // covers the whole text and finds it there too.
        RemoveHtmlTag(QStringLiteral("!DOCTYPE HTML"), text);
        while (RemoveHtmlTag(QStringLiteral("HTML"), text)) {
        }
        while (RemoveHtmlTag(QStringLiteral("/HTML"), text)) {
        }
        ResultLines << QStringLiteral("<HTML>");
        ResultLines << TextToLines(TakeHead(text));
        SplitBodies(text);
    } else {
        ResultLines << QStringLiteral("<HTML>") << QStringLiteral("<HEAD>")
                    << QStringLiteral("<TITLE>") + HtmlEscape(SubjectText) + QStringLiteral("</TITLE>")
                    << kCharsetMeta.arg(OutputCharset) << kCompatMeta << QStringLiteral("<STYLE>")
                    << QStringLiteral("</STYLE>") << QStringLiteral("</HEAD>") << QStringLiteral("<BODY>");
    }
    if (Options & moHeaderTable)
        AddHeaderTable();
    if (cited) {
        if (Options & moQuote)
            QuotePrefix = MakeQuotePrefix();
        AddEmptyLine();
        if (Options & moSignature) {
            AddSignature(true);
            AddEmptyLine();
        }
        // Opened under the same conditions as the closing tag after the source, so the two stay
        // paired.
        if (Options & moQuote)
            ResultLines << kBlockquote;
        AddCitedBlockHtml();
        AddEmptyLine();
    }
    if (IsHtmlSource()) {
        FixEmptyFontDivs(BodyParts);
        if (Options & moStripFrames)
            StripFrames();
        // A part can hold many lines with their breaks, so one entry of ResultLines is not always
        // one line.
        ResultLines << BodyParts;
    } else if (Source.isEmpty()) {
        AddEmptyLine();
    } else {
        AddPlainSourceLines();
    }
    if (quote)
        ResultLines << QStringLiteral("</BLOCKQUOTE>");
    if (!cited && (Options & moSignature)) {
        AddEmptyLine();
        AddSignature(true);
        AddEmptyLine();
    }
    for (const QString &image : Images) {
        ResultLines << QStringLiteral("<BR>") << QStringLiteral("<HR>");
        AddHtmlLine(HtmlEscape(QFileInfo(image).fileName()));
        AddEmptyLine();
        QString tag = BuildImageTag(image, QString(), 0, QStringLiteral("100%"), QString());
        // Finds the src by the raw path and puts the escaped one in, so this relies on
        // BuildImageTag writing the path unchanged.
        tag.replace(QStringLiteral("src=\"") + image + u'"',
                    QStringLiteral("src=\"") + HtmlEscape(image) + u'"');
        ResultLines << tag;
    }
    if (Options & moTrimLines)
        TrimAllLines(ResultLines);
    ResultLines << QStringLiteral("</BODY>") << QStringLiteral("</HTML>");
    ResultLines.prepend(QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">"));
    LinkInlineParts();
}

// ---- conversions through a temporary composer (declared in html_helpers.h) ----

QString HtmlToPlainText(const QString &html)
{
    TMsgBody body;
    body.Source = TextToLines(html);
    body.HtmlSource = 1;
    body.BuildPlainText();
    return body.ResultLines.join(QStringLiteral("\r\n"));
}

// The result is a complete document with doctype, head and body, not a fragment to be placed into
// other HTML.
QString PlainTextToHtml(const QString &text)
{
    TMsgBody body;
    body.Source = TextToLines(text);
    body.HtmlSource = 0;
    body.BuildHtml();
    return body.ResultLines.join(QStringLiteral("\r\n"));
}
