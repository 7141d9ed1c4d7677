/*
 * Turns address rows into reports, one band for each person that passes the optional filter. Both
 * layouts start from the same report setup and pass each printed person's search name through a
 * letter tracker of their own, so a heading appears where the initial differs from the previous
 * printed person's. Rows should therefore arrive sorted by search name, or the same heading comes
 * up more than once. The detailed layout carries a running y from part to part, while the phone
 * list places its texts at set columns.
 */
#include "printing/address_layouts.h"

#include "printing/list_layouts.h"

using zv::print::FontHeight;
using zv::print::RoundEven;
using zv::print::TReport;
using zv::print::TReportBand;

namespace {

QFont styled(QFont font, bool bold, bool italic)
{
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// The letter headings of both address layouts: a heading whenever the
// first character of the search name changes ('#' before the first).
class TLetterHeadings
{
public:
    // The heading's character, or none; `newPage` when it starts a page.
    std::optional<QChar> Next(const QString &searchName, bool letterNewPage, bool &newPage)
    {
        newPage = false;
        if (searchName.isEmpty()) {
            // A blank, unlike '#', counts as a letter already seen: the next named person gets a
            // heading even if its initial was the last one printed, and that heading may start a
            // page.
            FLetter = QLatin1Char(' ');
            return std::nullopt;
        }
        const QChar first = searchName.at(0);
        if (first == FLetter)
            return std::nullopt;
        // The starting '#' holds back the page break of the first heading. With the option on,
        // Adam, Anna and Bob give A without a break, nothing for Anna, then B on a new page. The
        // comparison is by exact character, so 'a' after 'A' counts as a change.
        newPage = letterNewPage && FLetter != QLatin1Char('#');
        FLetter = first;
        return first;
    }

private:
    QChar FLetter = QLatin1Char('#');
};

QString headingText(QChar letter) { return QStringLiteral("-") + letter + QStringLiteral("-"); }

std::unique_ptr<TReport> newAddressReport(const TPrintOptions &options)
{
    auto report = std::make_unique<TReport>();
    // Options out of range are pulled in, not refused: 0 columns become 1, 5 become 3, and 0
    // copies still give 1.
    report->Columns = qBound(1, options.Columns, 3);
    report->Copies = qMax(1, options.Copies);
    report->PageFooter = true;
    report->FooterFont = options.BodyFont;
    ApplyReportTitle(*report, options, 1);
    return report;
}

} // namespace

std::unique_ptr<TReport> TAddressLayout::Build(const TPrintOptions &options,
                                               const std::vector<TAddressRow> &rows)
{
    auto report = newAddressReport(options);
    const QFont &b = options.BodyFont;
    const QFont heading = styled(b, true, false);
    const QFont label = styled(b, true, true);
    const qreal width = report->ColumnWidth();
    const qreal L = BodyLineHeight(b);
    const qreal l = RoundEven(1.2 * FontHeight(heading));
    const qreal e = RoundEven(1.3 * FontHeight(b));
    const TAddressPrintOptions parts = options.Parts;
    TLetterHeadings headings;
    int number = 0;
    for (const TAddressRow &row : rows) {
        // Skipped before the heading and the number are worked out, so a person left out neither
        // leaves a gap in the numbering nor sets off a heading. An unset filter prints everyone.
        if (options.Selected && !options.Selected(row.Id))
            continue;
        TReportBand band = report->NewBand();
        bool newPage = false;
        const std::optional<QChar> letter = headings.Next(row.SearchName, options.LetterNewPage, newPage);
        band.NewPage = newPage;
        if (options.Lines)
            band.AddLine(0, 0, width, 0);
        // `top` is where the name goes and `y` the earliest start of the parts below it. With both
        // font heights at 10, l is 12: y starts at 16, or with a heading at 28, the name then at
        // 16 under the heading's rule.
        qreal top = 2;
        qreal y = RoundEven(1.3 * l);
        if (letter) {
            band.AddText(0, 2, width, heading, headingText(*letter));
            band.AddLine(0, l + 2, width, l + 2);
            top = l + 4;
            y = RoundEven(2.3 * l);
        }
        ++number;
        if (options.Count)
            band.AddText(0, top, 32, heading, QString::number(number) + QLatin1Char('.'));
        // A name that wraps pushes the parts down; a short one leaves the minimum y in force.
        y = qMax(y, top + band.AddText(32, top, width - 32, heading, row.DisplayName));
        if (parts.Contains(apoHomeAddress)) {
            band.AddText(32, y, width - 32, label, QStringLiteral("Dom"));
            // The address begins one step below its label and reserves at least three lines, for
            // street, city and country. With e = 13 the part takes 13 + 39 = 52, or more when the
            // address wraps.
            const qreal used = band.AddText(80, y + e, width - 80, b, row.HomeAddress(), e);
            y += e + qMax(3 * e, used);
        }
        // One label serves two switches, the job fields and the work address, so either of them
        // brings it out, even when the fields turn out empty.
        if (parts.Contains(apoWork) || options.WorkAddress) {
            band.AddText(32, y, width - 32, label, QStringLiteral("Praca"));
            y += e;
        }
        if (parts.Contains(apoWork))
            for (const QString &text : {row.JobTitle, row.Firm, row.Department})
                if (!text.isEmpty())
                    y += band.AddText(80, y, width - 80, b, text, e);
        if (options.WorkAddress)
            y += qMax(3 * e, band.AddText(80, y, width - 80, b, row.WorkAddress(), e));
        band.Height = y;

        // The table points into the row's own lists to save copying them; the pointers are good
        // only while `row` is, which covers this pass of the loop.
        const std::pair<TAddressPrintOption, std::pair<QString, const QStringList *>> groups[] = {
            {apoPrivContacts, {QStringLiteral("Kontakty prywatne"), &row.PrivContacts}},
            {apoHomeContacts, {QStringLiteral("Kontakty do domu"), &row.HomeContacts}},
            {apoWorkContacts, {QStringLiteral("Kontakty do pracy"), &row.WorkContacts}},
            {apoAnnivers, {QStringLiteral("Rocznice"), &row.Annivers}},
            {apoConnections, {QStringLiteral("Koneksje"), &row.Connections}},
        };
        // A part that was asked for but has no entries is passed over whole, so no label stands
        // without text under it.
        for (const auto &[part, group] : groups) {
            if (!parts.Contains(part) || group.second->isEmpty())
                continue;
            y += band.AddText(32, y, width - 32, label, group.first, L);
            for (const QString &text : *group.second)
                y += band.AddText(80, y, width - 80, b, text, L);
        }
        if (parts.Contains(apoAdditions) && !row.Additions.isEmpty()) {
            y += band.AddText(32, y, width - 32, label, QStringLiteral("Notatki"), L);
            for (const TAdditionRow &addition : row.Additions) {
                y += band.AddText(80, y, width - 80, b, QLatin1Char('[') + addition.Name + QLatin1Char(']'),
                                  L);
                y += band.AddText(80, y, width - 80, b, addition.Entry, L);
            }
        }
        // The final height has to be set before the next line, which moves the band into the
        // report.
        band.Height = y;
        report->AddBand(std::move(band));
    }
    return report;
}

std::unique_ptr<TReport> TPhoneListLayout::Build(const TPrintOptions &options,
                                                 const std::vector<TAddressRow> &rows)
{
    auto report = newAddressReport(options);
    report->PageWhenEmpty = true;
    const QFont &b = options.BodyFont;
    const QFont heading = styled(b, true, false);
    const qreal width = report->ColumnWidth();
    {
        TReportBand header;
        const qreal h = RoundEven(1.5 * FontHeight(b));
        header.AddLine(0, 0, width, 0);
        header.AddText(32, 1, 152, b, QStringLiteral("imię, nazwisko"), h);
        header.AddText(184, 1, width - 184, b, QStringLiteral("telefon"), h);
        // The header is at least one line high; the lower rule goes at that height, and the 2
        // pixels added after it keep the first row clear of the rule.
        header.Height = qMax(header.Height, h);
        header.AddLine(0, header.Height, width, header.Height);
        header.Height += 2;
        report->ColumnHeader = std::move(header);
    }
    const qreal l = RoundEven(1.3 * FontHeight(heading));
    TLetterHeadings headings;
    int number = 0;
    for (const TAddressRow &row : rows) {
        if (options.Selected && !options.Selected(row.Id))
            continue;
        TReportBand band = report->NewBand();
        bool newPage = false;
        const std::optional<QChar> letter = headings.Next(row.SearchName, options.LetterNewPage, newPage);
        band.NewPage = newPage;
        qreal top = 2;
        // With a heading font height of 11, l is 14: a plain row starts out 18 high, and one with
        // a letter heading 35, its name and phone at 18.
        band.Height = RoundEven(1.3 * l);
        if (letter) {
            band.AddText(0, 2, width, heading, headingText(*letter));
            band.AddLine(0, l + 2, width, l + 2);
            top = l + 4;
            band.Height = RoundEven(2.5 * l);
        }
        ++number;
        if (options.Count)
            band.AddText(0, top, 32, heading, QString::number(number));
        band.AddText(32, top, 150, b, row.DisplayName);
        band.AddText(184, top, width - 184, b, row.DefaultPhone);
        if (options.Lines)
            band.AddLine(0, band.Height, width, band.Height);
        report->AddBand(std::move(band));
    }
    return report;
}
