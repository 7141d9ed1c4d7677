/*
 * Builds the five list reports along one path: a report with its columns, copies and optional
 * title, a ruled column header for the lists that have columns, then a band per row. Texts that
 * share a line each return the height they used, and the largest decides where the next line
 * starts, so wrapped text pushes down what follows. The title and line height helpers also serve
 * the address layouts.
 */
#include "printing/list_layouts.h"

#include "foundation/format_settings.h"

using zv::print::FontHeight;
using zv::print::RoundEven;
using zv::print::TReport;
using zv::print::TReportBand;

namespace {

QFont bold(QFont font)
{
    font.setBold(true);
    return font;
}

std::unique_ptr<TReport> newReport(const TPrintOptions &options, int titleLines)
{
    auto report = std::make_unique<TReport>();
    report->Columns = qBound(1, options.Columns, 3);
    report->Copies = qMax(1, options.Copies);
    ApplyReportTitle(*report, options, titleLines);
    return report;
}

// A column header ruled above and below.
void ruledHeader(TReport &report, const QFont &font, qreal height,
                 const std::vector<std::pair<qreal, QString>> &firstLine, const QString &secondLine = {})
{
    TReportBand band;
    const qreal width = report.ColumnWidth();
    band.AddLine(0, 0, width, 0);
    for (size_t i = 0; i < firstLine.size(); ++i) {
        // A column runs to the start of the next one, and the last to the right edge, so the
        // starts must ascend. Starts of 32, 152 and 248 make the first column 120 wide.
        const qreal right = i + 1 < firstLine.size() ? firstLine[i + 1].first : width;
        band.AddText(firstLine[i].first, 1, right - firstLine[i].first, font, firstLine[i].second, height);
    }
    if (!secondLine.isEmpty())
        band.AddText(32, 1 + height, width - 32, font, secondLine, height);
    // One pixel of space under the text, the lower rule, then two more pixels before the rows.
    band.GrowTo(band.Height + 1);
    band.AddLine(0, band.Height, width, band.Height);
    band.Height += 2;
    report.ColumnHeader = std::move(band);
}

void separator(TReportBand &band, const TPrintOptions &options, qreal width)
{
    // Call this after the band's last text, since the line goes at the height reached so far. The
    // extra pixel is added with or without the line, so turning lines off does not shift the rows.
    if (options.Lines)
        band.AddLine(0, band.Height, width, band.Height);
    band.Height += 1;
}

QString dateTimeText(const QDateTime &value)
{
    // In this format "nn" is the minutes and "mm" the month. An invalid value prints as empty
    // text, which lets callers pass missing dates straight in.
    return value.isValid() ? FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), value) : QString();
}

// The text up to its first blank (a date-time's date).
QString firstWord(const QString &text) { return text.section(QLatin1Char(' '), 0, 0); }

} // namespace

qreal BodyLineHeight(const QFont &body) { return RoundEven(1.3 * FontHeight(body)); }

void ApplyReportTitle(TReport &report, const TPrintOptions &options, int lines)
{
    if (!options.PrintHeader)
        return;
    TReportBand band;
    // Reserves the room the caller asked for, whatever the text needs: at a header font height of
    // 16, one line takes 24 and two take 48.
    band.Height = lines * RoundEven(1.5 * FontHeight(options.HeaderFont));
    // Laid out over the body width, not the column width, so the title spans the page in a report
    // of several columns.
    band.AddText(0, 0, report.BodyWidth(), options.HeaderFont, options.HeaderText, 0, options.HeaderAlign);
    report.Title = std::move(band);
}

std::unique_ptr<TReport> TCalendarLayout::Build(const TPrintOptions &options,
                                                const std::vector<TAppointmentRow> &rows)
{
    auto report = newReport(options, 2);
    const QFont &b = options.BodyFont;
    const qreal L = BodyLineHeight(b);
    ruledHeader(*report, b, L,
                {{32, QStringLiteral("Data")},
                 {152, QStringLiteral("Czas trwania")},
                 {248, QStringLiteral("Miejsce")}},
                QStringLiteral("Temat"));
    const qreal width = report->ColumnWidth();
    for (const TAppointmentRow &row : rows) {
        TReportBand band;
        const QString when = row.DayLong ? DateToStr(row.Date.date()) : dateTimeText(row.Date);
        qreal line = band.AddText(32, 0, 120, b, when, L);
        // Date, duration and place stand side by side; after the three calls `line` holds the
        // tallest, and the subject starts below it.
        line =
            qMax(line, band.AddText(152, 0, 96, b, FormatDateTime(QStringLiteral("hh:nn"), row.Duration), L));
        line = qMax(line, band.AddText(248, 0, width - 248, b, row.Place, L));
        const qreal subject = band.AddText(32, line, width - 32, bold(b), row.Subject, L);
        band.AddText(32, line + subject, width - 32, b, row.Description, L);
        // Keeps room for three lines even without a description. With L = 14 the band is at least
        // 42 high, and 43 after the separator.
        band.GrowTo(3 * L);
        separator(band, options, width);
        report->AddBand(std::move(band));
    }
    return report;
}

std::unique_ptr<TReport> TTasksLayout::Build(const TPrintOptions &options, const std::vector<TTaskRow> &rows)
{
    auto report = newReport(options, 2);
    const QFont &b = options.BodyFont;
    const qreal L = BodyLineHeight(b);
    ruledHeader(*report, b, L,
                {{32, QStringLiteral("Wykonane")},
                 {112, QStringLiteral("Czas trwania")},
                 {248, QStringLiteral("Temat")}});
    const qreal width = report->ColumnWidth();
    for (const TTaskRow &row : rows) {
        TReportBand band;
        // Only the date of completion is shown, the time being cut at the blank. An open task has
        // no valid date here and leaves the cell empty.
        qreal line = band.AddText(32, 0, 80, b, firstWord(dateTimeText(row.CompletedOn)), L);
        // The test keeps a lone " - " from being printed for a task without a begin date; its end
        // date is then not shown either.
        if (row.BeginDate.isValid())
            line = qMax(line, band.AddText(112, 0, 136, b,
                                           dateTimeText(row.BeginDate) + QStringLiteral(" - ") +
                                               dateTimeText(row.EndDate),
                                           L));
        line = qMax(line, band.AddText(248, 0, width - 248, bold(b), row.Subject, L));
        band.AddText(32, line, width - 32, b, row.Description, L);
        band.GrowTo(2 * L);
        separator(band, options, width);
        report->AddBand(std::move(band));
    }
    return report;
}

std::unique_ptr<TReport> TAnniversLayout::Build(const TPrintOptions &options,
                                                const std::vector<TAnniversaryRow> &rows)
{
    auto report = newReport(options, 1);
    // Only the title takes the dialog's fonts.
    const QFont b = zv::print::ReportFont(QStringLiteral("Arial"), 8);
    const qreal L = BodyLineHeight(b);
    ruledHeader(*report, bold(b), L,
                {{32, QStringLiteral("Data")},
                 {112, QStringLiteral("Która")},
                 {152, QStringLiteral("Rocznica")},
                 {240, QStringLiteral("Osoba")}});
    const qreal width = report->ColumnWidth();
    // With no start date in the options, the ordinals are counted from today.
    const QDate from = options.Begin.isValid() ? options.Begin : QDate::currentDate();
    for (const TAnniversaryRow &row : rows) {
        TReportBand band;
        qreal h = band.AddText(32, 0, 80, b, FormatDateTime(QStringLiteral("d mmm yyyy"), row.Date), L);
        // The ordinal of the next occurrence on or after the range's start.
        if (row.Count && row.Date.isValid()) {
            int year = from.year();
            // Counting days on from the 1st copes with 29 February, which becomes 1 March in a
            // common year, where building the date directly would give an invalid one. For a range
            // starting 10 June 2024, an anniversary of 5 May 1990 has already passed, so the year
            // moves to 2025 and 35 is printed.
            if (QDate(year, row.Date.month(), 1).addDays(row.Date.day() - 1) < from)
                ++year;
            // A date in the year being counted to, or later, has no ordinal yet, and the cell
            // stays empty.
            if (year - row.Date.year() > 0)
                h = qMax(h, band.AddText(112, 0, 40, b, QString::number(year - row.Date.year()), L));
        }
        h = qMax(h, band.AddText(152, 0, 88, b, row.Type, L));
        band.AddText(240, 0, width - 240, b, row.DisplayName, L);
        band.GrowTo(h);
        report->AddBand(std::move(band));
    }
    return report;
}

std::unique_ptr<TReport> TNotesLayout::Build(const TPrintOptions &options, const std::vector<TNoteRow> &rows)
{
    auto report = newReport(options, 1);
    const QFont &b = options.BodyFont;
    const qreal width = report->ColumnWidth();
    for (const TNoteRow &row : rows) {
        TReportBand band;
        // AddText returns a height; adding the 2 pixel offset turns it into the bottom edge, from
        // which the note's text can start.
        qreal top = 2 + band.AddText(0, 2, 72, bold(b), firstWord(dateTimeText(row.Date)));
        top = qMax(top, 2 + band.AddText(72, 2, width - 72, bold(b), row.Subject));
        band.AddText(0, top, width, b, row.Text);
        separator(band, options, width);
        report->AddBand(std::move(band));
    }
    return report;
}

std::unique_ptr<TReport> TSafeLayout::Build(const TPrintOptions &options, const std::vector<TSafeRow> &rows,
                                            const std::function<QString(const QString &)> &password)
{
    auto report = newReport(options, 1);
    const QFont &b = options.BodyFont;
    const qreal width = report->ColumnWidth();
    for (const TSafeRow &row : rows) {
        // Entries left out are skipped before `password` is called, so their stored passwords are
        // never turned into text here.
        if (options.Selected && !options.Selected(row.Id))
            continue;
        TReportBand band;
        qreal y = 2 + band.AddText(0, 2, width, bold(b), row.Title);
        // `password` runs once for each printed entry, while this table is built. It must hold a
        // callable: an empty std::function throws when called.
        const std::pair<QString, QString> fields[] = {
            {QStringLiteral("Lokacja :"), row.Location},
            {QStringLiteral("Id :"), row.UserId},
            {QStringLiteral("Hasło :"), password(row.StoredPassword)}};
        for (const auto &[label, value] : fields) {
            band.AddText(0, y, 56, b, label);
            // Only the value moves y on, so a long value wraps without running into the next
            // label, while the labels are counted on to fit beside it.
            y += band.AddText(56, y, width - 56, b, value);
        }
        if (!row.Notes.isEmpty())
            band.AddText(0, y, width, b, row.Notes);
        separator(band, options, width);
        report->AddBand(std::move(band));
    }
    return report;
}
