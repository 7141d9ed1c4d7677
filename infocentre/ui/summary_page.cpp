/*
 * Writes the HTML of the summary page from a filled TSummaryPageInput, and takes exchange rates
 * out of a downloaded page. SummaryPageLines collects the page in one string list: the head, the
 * date, the optional sun times and rates, then the table whose cells are filled by the part
 * functions. SummaryFirstScreen later finds the cells in that list by their tags, so a cell tag
 * has to be a list element of its own. Channel Html and Rates are inserted as they are and must be
 * HTML already; names and subjects are escaped here.
 */
#include "infocentre/ui/summary_page.h"

#include "foundation/text_utils.h"
#include "infocentre/feed_html.h"
#include "services/mime/html_helpers.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Every list is in a size 2 font already, and bare text costs the viewer
// less than an element of its own per line.
const QString &kBullet = zv::infocentre::kListBullet;

// The page has a line per task and appointment: its pieces are joined
// directly rather than through arg(), which parses its pattern every time.
QString colouredBullet(const QString &colour)
{
    // The page's text is black by default, so the usual bullet needs no FONT element.
    if (colour == QLatin1String("black"))
        return kBullet;
    return QStringLiteral("<FONT color=\"") + colour + QStringLiteral("\">") + kBullet +
           QStringLiteral("</FONT>");
}

// Only `href` is escaped. `text` is taken as HTML, because callers pass pictures and <B> elements,
// so plain text has to be escaped before it gets here.
QString link(const QString &href, const QString &text)
{
    return QStringLiteral("<A href=\"") + HtmlEscape(href) + QStringLiteral("\">") + text +
           QStringLiteral("</A>");
}

// Links are black unless a class of the page's style sheet says otherwise:
// a rule is matched cheaper than a style attribute is parsed on every line.
QString styledLink(const QString &href, const QString &colour, const QString &text)
{
    // Any other colour is used as a class name and needs an "A." rule in head(), which has them
    // for red and gray. A name without a rule would show black, from the general A rule.
    if (colour == QLatin1String("black"))
        return link(href, text);
    return QStringLiteral("<A class=") + colour + QStringLiteral(" href=\"") + HtmlEscape(href) +
           QStringLiteral("\">") + text + QStringLiteral("</A>");
}

// The folder and the file name are joined directly, so the folder must end in "/". With `linked`,
// border=0 keeps the link's frame off the picture.
QString image(const QString &folder, const QString &file, bool linked = false)
{
    return QStringLiteral("<IMG src=\"") + folder + file +
           (linked ? QStringLiteral("\" align=middle border=0>") : QStringLiteral("\">"));
}

// One line of a list: a block of its own rather than text ended by <BR>.
// The viewer lays out a block as a whole, so a thousand lines in one block
// would take it a second to show.
QString listLine(const QString &text) { return QStringLiteral("<DIV>") + text + QStringLiteral("</DIV>"); }

// `value` in `width` digits, zeros in front; returns the end.
char16_t *putDigits(char16_t *out, int value, int width)
{
    // Filled from the right: 7 in width 2 writes '7', then '0' before it. Digits that do not fit
    // are dropped (123 in width 2 gives "23"), so callers pass values that fit and are not
    // negative.
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = char16_t(u'0' + value % 10);
    return out + width;
}

QString hhnn(const QTime &time)
{
    if (!time.isValid())
        return QString();
    // For 9:05 the hour fills places 0 and 1, the returned end is place 2 and takes the colon, and
    // the minutes fill 3 and 4. The array has no closing zero, hence the explicit length below.
    char16_t text[5];
    *putDigits(text, time.hour(), 2) = u':';
    putDigits(text + 3, time.minute(), 2);
    return QStringView(text, 5).toString();
}

// "yyyy-MM-dd" without parsing the format for every task.
QString dayText(const QDate &date)
{
    // Only the years 1 to 9999 fit the four digits written below; others, and invalid dates, are
    // left to Qt's own formatting.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    // For 7 March 2026: "2026" in places 0 to 3, a dash in 4, "03" in 5 and 6, a dash in 7, "07"
    // in 8 and 9. A change of width moves all offsets after it.
    char16_t text[10];
    *putDigits(text, date.year(), 4) = u'-';
    *putDigits(text + 5, date.month(), 2) = u'-';
    putDigits(text + 8, date.day(), 2);
    return QStringView(text, 10).toString();
}

// " hh:mm:ss".
QString spacedTimeText(const QTime &time)
{
    if (!time.isValid())
        return QString();
    // The leading blank is part of the result, so taskLine can append it straight after the date;
    // an invalid time adds nothing at all.
    char16_t text[9];
    text[0] = u' ';
    *putDigits(text + 1, time.hour(), 2) = u':';
    *putDigits(text + 4, time.minute(), 2) = u':';
    putDigits(text + 7, time.second(), 2);
    return QStringView(text, 9).toString();
}

// Leaves BODY and HTML open; SummaryPageLines closes them after the table.
void head(QStringList &out)
{
    out << QStringLiteral("<HTML>") << QStringLiteral("<HEAD>")
        << QStringLiteral("<TITLE>Podsumowanie</TITLE>")
        << QStringLiteral("<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">")
        << QStringLiteral("<STYLE TYPE=\"text/css\">")
        << QStringLiteral("A {TEXT-DECORATION:NONE; COLOR:BLACK}")
        << QStringLiteral("A:HOVER {TEXT-DECORATION:UNDERLINE}") << QStringLiteral("A.red {COLOR:RED}")
        << QStringLiteral("A.gray {COLOR:GRAY}") << QStringLiteral("</STYLE>") << QStringLiteral("</HEAD>")
        << QStringLiteral(
               "<BODY bgcolor=white text=\"#000000\" link=\"#314E6C\" alink=\"black\" vlink=\"#314E6C\">");
}

void infoPart(const TSummaryPageInput &in, QStringList &out)
{
    const QString info = QStringLiteral("zarvo:info");
    out << link(info, image(in.ImagesFolder, QStringLiteral("info.bmp"), true))
        << link(info, QStringLiteral("<B>Informacje</B>")) << QStringLiteral("<FONT face=\"Tahoma\" size=1>")
        << QStringLiteral("&lt; ") + link(info, QStringLiteral("Konfiguruj")) << QStringLiteral("</FONT>")
        << QStringLiteral("<BR>") << QStringLiteral("<FONT face=\"Tahoma\" size=2>");
    // While the feeds load, the channels are left out altogether, even those that already have
    // content.
    if (in.FeedsBusy)
        out << QStringLiteral("Łączenie...<BR>");
    else
        for (const TSummaryChannel &c : in.Channels) {
            // A channel's fragment is one list element however many lines it holds, so
            // SummaryFirstScreen keeps or drops it as a whole. The name is plain text and is
            // escaped.
            if (c.Valid)
                out << c.Html;
            else
                out << kBullet + QStringLiteral("<B>") + HtmlEscape(c.Name) +
                           QStringLiteral("</B> - Brak połączenia.<BR>");
            out << QStringLiteral("<BR>");
        }
    out << QStringLiteral("</FONT>") << QStringLiteral("<BR>");
}

void mailPart(const TSummaryPageInput &in, QStringList &out)
{
    const QString mail = QStringLiteral("zarvo:mail");
    const QString newMsg = QStringLiteral("zarvo:newmsg");
    out << link(mail, image(in.ImagesFolder, QStringLiteral("mail.bmp"), true))
        << link(mail, QStringLiteral("<B>Poczta</B>")) << QStringLiteral("<FONT face=\"Tahoma\" size=2>")
        << listLine(link(newMsg, image(in.ImagesFolder, QStringLiteral("new_msg.bmp"), true)) + u' ' +
                    link(newMsg, QStringLiteral("Nowa wiadomość")));
    // Tells whether a folder was printed, not whether there are folders: a list in which every
    // count is 0 still gets the line about no new messages.
    bool any = false;
    for (const TSummaryFolder &f : in.Folders) {
        if (f.Unread <= 0)
            continue;
        any = true;
        out << listLine(kBullet +
                        styledLink(QStringLiteral("zarvo:mail:%1").arg(f.Id), QStringLiteral("black"),
                                   HtmlEscape(f.Name)) +
                        QStringLiteral(" (%1)").arg(f.Unread));
    }
    if (!any)
        out << listLine(QStringLiteral("Brak nowych wiadomości."));
    out << QStringLiteral("</FONT>") << QStringLiteral("<BR>");
}

void appointments(const TSummaryPageInput &in, QStringList &out)
{
    out << QStringLiteral("<FONT face=\"Tahoma\" size=2>") << listLine(QStringLiteral("<B>Spotkania</B>"));
    bool nextMarked = false;
    for (const TSummaryAppointment &a : in.Appointments) {
        // With Now at 10:00, appointments at 9:00, 10:00 and 11:00 get a gray, a maroon and a
        // black bullet: one starting this very moment is not past. The maroon one is the first not
        // past in the order given, so it is the next one only if the list is sorted by start.
        const bool past = a.Start < in.Now;
        QString colour = QStringLiteral("black");
        if (past)
            colour = QStringLiteral("gray");
        else if (!nextMarked) {
            colour = QStringLiteral("maroon");
            nextMarked = true;
        }
        QString line = colouredBullet(colour);
        if (a.IconIndex >= 0)
            line += image(in.TempFolder, QStringLiteral("calendar_") + QString::number(a.IconIndex) +
                                             QStringLiteral(".bmp"));
        const QString text = hhnn(a.Start.time()) + u' ' + HtmlEscape(a.Subject);
        // The next appointment stands out by its bullet alone; its link stays black, as the style
        // sheet has no maroon class.
        line += styledLink(QStringLiteral("zarvo:appointments:") + QString::number(a.Id),
                           past ? QStringLiteral("gray") : QStringLiteral("black"), text);
        out << listLine(line);
    }
    if (in.Appointments.empty())
        out << listLine(QStringLiteral("Brak spotkań."));
    out << QStringLiteral("</FONT>");
}

// `overdue` outranks Completed for the link: it is red, without strike-through or percentage. The
// bullet looks at Completed only.
QString taskLine(const TSummaryPageInput &in, const TSummaryTask &t, bool overdue)
{
    QString line = colouredBullet(t.Completed ? QStringLiteral("gray") : QStringLiteral("black"));
    // Makes room for a whole line at once, so the appends below seldom need to reallocate; a
    // longer line still grows as usual.
    line.reserve(400);
    if (t.PictureId >= 0)
        line += image(in.TempFolder,
                      QStringLiteral("calendar_") + QString::number(t.PictureId) + QStringLiteral(".bmp"));
    // Priorities other than 1 and 3 get a blank in place of the picture.
    if (t.Priority == 1)
        line += image(in.ImagesFolder, QStringLiteral("high_priority.bmp"));
    else if (t.Priority == 3)
        line += image(in.ImagesFolder, QStringLiteral("low_priority.bmp"));
    else
        line += QStringLiteral("&nbsp;");
    // The link carries its own colour.
    QString colour = QStringLiteral("black");
    if (overdue)
        colour = QStringLiteral("red");
    else if (t.Completed)
        colour = QStringLiteral("gray");
    QString text = HtmlEscape(t.Subject);
    if (t.BeginDate.isValid()) {
        text += QStringLiteral(" (") + dayText(t.EndDate.date());
        // An end at midnight counts as a date without a time: 7 March 2026 00:00 gives "
        // (2026-03-07)", while 08:30 gives " (2026-03-07 08:30:00)".
        if (t.EndDate.time() != QTime(0, 0))
            text += spacedTimeText(t.EndDate.time());
        text += u')';
    }
    // Inside the link, whose own style takes every decoration off its text; the
    // viewer knows <S> but not <STRIKE>.
    if (!overdue && t.Completed)
        text = QStringLiteral("<S>") + text + QStringLiteral("</S>");
    line += styledLink(QStringLiteral("zarvo:tasks:") + QString::number(t.Id), colour, text);
    // Added after the link is closed, so the percentage is not part of it. A task at level 0 shows
    // none, one at 40 shows "(40%)".
    if (!overdue && !t.Completed && t.CompleteLevel > 0)
        line += u'(' + QString::number(t.CompleteLevel) + QStringLiteral("%)");
    return listLine(line);
}

void tasks(const TSummaryPageInput &in, QStringList &out)
{
    out << QStringLiteral("<FONT face=\"Tahoma\" size=2>") << listLine(QStringLiteral("<B>Zadania</B>"));
    // Overdue tasks come first, and the "no tasks" line appears only when both lists are empty.
    for (const TSummaryTask &t : in.OverdueTasks)
        out << taskLine(in, t, true);
    for (const TSummaryTask &t : in.Tasks)
        out << taskLine(in, t, false);
    if (in.OverdueTasks.empty() && in.Tasks.empty())
        out << listLine(QStringLiteral("Brak zadań."));
    out << QStringLiteral("</FONT>");
}

void anniversaries(const TSummaryPageInput &in, QStringList &out)
{
    out << QStringLiteral("<FONT face=\"Tahoma\" size=2>") << listLine(QStringLiteral("<B>Rocznice</B>"));
    for (const TSummaryAnniversary &a : in.Anniversaries) {
        // The text is put together raw and escaped once as a whole when the link is made; escaping
        // a piece here would escape it twice. Annivers 5, Type "A" and DisplayName "B" give "5 A -
        // B", or "A - B" when CountAnnivers is off.
        QString text = a.CountAnnivers ? QString::number(a.Annivers) + u' ' : QString();
        text += a.Type;
        if (!a.DisplayName.isEmpty())
            text += QStringLiteral(" - ") + a.DisplayName;
        QString line = kBullet;
        if (a.IconIndex >= 0)
            line += image(in.TempFolder, QStringLiteral("anniversary_%1.bmp").arg(a.IconIndex));
        line += styledLink(QStringLiteral("zarvo:anniversaries:%1").arg(a.Id), QStringLiteral("black"),
                           HtmlEscape(text));
        out << listLine(line);
    }
    if (in.Anniversaries.empty())
        out << listLine(QStringLiteral("Brak rocznic."));
    out << QStringLiteral("</FONT>");
}

void calendarPart(const TSummaryPageInput &in, QStringList &out)
{
    const QString cal = QStringLiteral("zarvo:calendar");
    out << link(cal, image(in.ImagesFolder, QStringLiteral("calendar.bmp"), true))
        << link(cal, QStringLiteral("<B>Kalendarz</B>"));
    // Each of the three lists opens and closes its own FONT, so their order can change without
    // upsetting the tags.
    appointments(in, out);
    tasks(in, out);
    anniversaries(in, out);
    out << QStringLiteral("<BR>");
}

void columns(const TSummaryPageInput &in, QStringList &out)
{
    // Counts the sections that are switched on; a single one is still laid out by the two-column
    // widths. WeatherSummary is not counted, it only affects how the cells are shared out below.
    int n = int(in.InfoSummary) + int(in.MailSummary) + int(in.CalendarSummary);
    if (n == 1)
        n = 2;
    // The widths add up to 100% in both layouts: 70 + 30 for two columns, 39 + 39 + 22 for three.
    const QString cellA =
        n == 2 ? QStringLiteral("<TD valign=top width=70%>") : QStringLiteral("<TD valign=top width=39%>");
    const QString cellB =
        n == 2 ? QStringLiteral("<TD valign=top width=30%>") : QStringLiteral("<TD valign=top width=39%>");
    const QString cellC = QStringLiteral("<TD valign=top width=22%>");
    const QString end = QStringLiteral("</TD>");
    // Only "%1" is a place for arg(); the percent signs of "100%" are not followed by a digit and
    // stay as they are.
    out << QStringLiteral("<TABLE cols=%1 width=100% height=100%>").arg(n) << QStringLiteral("<TR>");
    if (in.InfoSummary) {
        // Next to another section the news takes the first, wide cell and leaves cellB to what
        // follows.
        out << (in.MailSummary || in.CalendarSummary ? cellA : cellB);
        infoPart(in, out);
        out << end;
    }
    if (in.MailSummary || in.CalendarSummary) {
        if (in.WeatherSummary || in.InfoSummary) {
            out << cellB;
            if (in.CalendarSummary)
                calendarPart(in, out);
            // With all three sections on, the calendar's cell ends here and mail goes into the
            // narrow third one. With fewer, whatever is written here shares one cell. The two tags
            // are separate list elements because SummaryFirstScreen compares whole lines with
            // "</TD>".
            if (n == 3)
                out << end << cellC;
            if (in.MailSummary)
                mailPart(in, out);
            out << end;
        } else {
            // Without news and weather the calendar has the 70% cell and mail the 30% one, each
            // only if switched on.
            if (in.CalendarSummary) {
                out << cellA;
                calendarPart(in, out);
                out << end;
            }
            if (in.MailSummary) {
                out << cellB;
                mailPart(in, out);
                out << end;
            }
        }
    }
    out << QStringLiteral("</TR>") << QStringLiteral("</TABLE>");
}

} // namespace

// `date` must be valid: month() of an invalid date is 0, which is no index of the table. The month
// names are in the genitive, as a Polish date needs them.
QString SummaryDateText(const QDate &date)
{
    static const char *const months[] = {"stycznia", "lutego",       "marca",     "kwietnia",
                                         "maja",     "czerwca",      "lipca",     "sierpnia",
                                         "września", "października", "listopada", "grudnia"};
    const QString day =
        CapitalizeWords(QLocale(QLocale::Polish).dayName(date.dayOfWeek(), QLocale::LongFormat));
    return QStringLiteral("%1, %2 %3 %4")
        .arg(day, date.toString(QStringLiteral("dd")), QString::fromUtf8(months[date.month() - 1]),
             date.toString(QStringLiteral("yyyy")));
}

QStringList SummaryPageLines(const TSummaryPageInput &in)
{
    QStringList out;
    head(out);
    out << QStringLiteral("<B><FONT face=\"Tahoma\" size=2>")
        << QStringLiteral("&nbsp;") + SummaryDateText(in.Now.date()) << QStringLiteral("</FONT></B>");
    if (in.ShowSunTime) {
        const QString sun = image(in.ImagesFolder, QStringLiteral("weather-sun.bmp"));
        out << QStringLiteral("<FONT face=\"Tahoma\" size=2>")
            << QStringLiteral("Wschód ") + sun + u' ' + hhnn(in.Sunrise)
            << QStringLiteral("Zachód ") + sun + u' ' + hhnn(in.Sunset) << QStringLiteral("</FONT>");
    }
    // Rates that are present win over RatesBusy, so known rates stay on the page during a new
    // download. The loading text and the "no connection" text appear only when Rates is empty.
    if (in.ExchangeRate)
        out << QStringLiteral("<BR>") << QStringLiteral("<FONT face=\"Tahoma\" size=2>")
            << link(in.RatesUrl, QStringLiteral("&nbsp;Kursy NBP"))
            << (!in.Rates.isEmpty() ? in.Rates
                : in.RatesBusy      ? QStringLiteral(" - Łączenie...")
                                    : QStringLiteral(" - Brak połączenia."))
            << QStringLiteral("</FONT>");
    out << QStringLiteral("<BR>") << QStringLiteral("<FONT face=\"Tahoma\" size=1><BR></FONT>")
        << QStringLiteral("<FONT face=\"Tahoma\" size=3>");
    columns(in, out);
    out << QStringLiteral("</FONT>") << QStringLiteral("</BODY>") << QStringLiteral("</HTML>");
    return out;
}

// The last line gets its line break too. The full page and the first screen both go through here,
// so they are joined alike.
QString JoinSummaryLines(const QStringList &lines) { return lines.join(u'\n') + u'\n'; }

QString BuildSummaryPage(const TSummaryPageInput &in) { return JoinSummaryLines(SummaryPageLines(in)); }

// Copies the lines while tracking whether it is inside a cell. Lines outside cells and the cell
// tags themselves are kept whatever the budget, so the table stays complete. With `cellLines` 2, a
// cell of three list lines keeps two; the third finds `left` at 0, is skipped and marks the cell
// as cut.
QString SummaryFirstScreen(const QStringList &lines, int cellLines, std::vector<bool> &cutCells)
{
    // The common beginning of the three cell tags in columns(), which differ only in width. A
    // change to those tags has to be made here as well, or no cell is found and nothing is
    // shortened.
    const QString cellStart = QStringLiteral("<TD valign=top width=");
    const QString cellEnd = QStringLiteral("</TD>");
    QStringList first;
    first.reserve(lines.size());
    cutCells.clear();
    bool inCell = false;
    bool cut = false;
    int left = 0;
    for (const QString &line : lines) {
        if (line.startsWith(cellStart)) {
            inCell = true;
            cut = false;
            left = cellLines;
        } else if (inCell && line == cellEnd) {
            inCell = false;
            cutCells.push_back(cut);
        } else if (inCell) {
            // Tested before the line is counted, so the line that uses up the budget is still kept
            // whole: a channel with 20 breaks met at `left` 1 leaves it at -19. After that
            // everything up to the cell's end is dropped, lines without a block or break too.
            if (left <= 0) {
                cut = true;
                continue;
            }
            // A list line is a block; a channel's lines end in breaks.
            left -= int(line.count(QLatin1String("<DIV"), Qt::CaseInsensitive) +
                        line.count(QLatin1String("<BR"), Qt::CaseInsensitive));
        }
        first << line;
    }
    return JoinSummaryLines(first);
}

// Works on the text without an HTML parser. In "<td>1 EUR</td><td class=x>4,2837</td>" it finds "1
// EUR</td>", skips to the ">" of the next tag and takes what precedes the following "</td>",
// giving "1 EUR = 4,2837". The search is case-sensitive, so "</TD>" does not match.
QString ParseRate(const QString &html, const QString &key)
{
    const QString cellEnd = QStringLiteral("</td>");
    // The end tag belongs to the search text, so a cell in which more text follows the key is
    // passed over.
    const qsizetype at = html.indexOf(key + cellEnd);
    if (at < 0)
        return QString();
    QString rest = html.mid(at + key.size() + cellEnd.size());
    const qsizetype tagEnd = rest.indexOf(u'>');
    if (tagEnd >= 0)
        rest = rest.mid(tagEnd + 1);
    const qsizetype end = rest.indexOf(cellEnd);
    if (end < 0)
        return QString();
    // The page is outside text: only the cell's text goes in, escaped.
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    // Tags go before entities are decoded, so an encoded "&lt;" cannot turn into a tag and be
    // removed with its text. simplified() folds line breaks and runs of blanks into single blanks.
    const QString value = DecodeHtmlEntities(rest.left(end).remove(tags)).simplified();
    return HtmlEscape(key + QStringLiteral(" = ") + value);
}

// The result is HTML, bullets included, and must not be escaped again. A currency that the page
// lacks still adds its bullet, with nothing after it.
QString BuildRates(const QString &html)
{
    QString rates;
    for (const char *key : {"1 EUR", "1 USD", "1 CHF", "1 GBP"})
        rates += kBullet + ParseRate(html, QString::fromLatin1(key));
    return rates;
}
