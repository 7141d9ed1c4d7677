/*
 * Builds two kinds of report: landscape envelopes, one band per selected person on a page of its
 * own, and a single picture. Both take the page height less two margins as the space to fill. The
 * envelope settings are public fields read while Build runs, so they must be set before the call.
 */
#include "printing/envelope_layout.h"

using zv::print::RoundEven;
using zv::print::TReport;
using zv::print::TReportBand;

const std::vector<std::pair<QString, QPageSize::PageSizeId>> &TEnvelopeLayout::Sizes()
{
    static const std::vector<std::pair<QString, QPageSize::PageSizeId>> sizes{
        {QStringLiteral("Koperta #9"), QPageSize::Envelope9},
        {QStringLiteral("Koperta #10"), QPageSize::Envelope10},
        {QStringLiteral("Koperta #11"), QPageSize::Envelope11},
        {QStringLiteral("Koperta #12"), QPageSize::Envelope12},
        {QStringLiteral("Koperta #14"), QPageSize::Envelope14},
    };
    return sizes;
}

std::unique_ptr<TReport> TEnvelopeLayout::Build(const std::vector<TAddressRow> &rows) const
{
    auto report = std::make_unique<TReport>(QPageSize(PaperSize), QPageLayout::Landscape, 30);
    report->Copies = qMax(1, Copies);
    const qreal width = report->BodyWidth();
    const qreal height = report->PageHeight() - 2 * report->Margin;
    // On a printable area of 800 by 300 the receiver starts at 360 across and 150 down, and the
    // return address ends at 352, 8 pixels short of it.
    const qreal nameTop = RoundEven(height / 2);
    const qreal left = RoundEven(width * 0.45);
    for (const TAddressRow &row : rows) {
        if (Selected && !Selected(row.Id))
            continue;
        TReportBand band;
        band.NewPage = true;
        // The return address stays in the corner: what does not fit is cut.
        band.AddClippedText(0, 0, left - 8, height, ReturnFont, ReturnAddress.join(QLatin1Char('\n')));
        const qreal name = band.AddText(left, nameTop, width - left, ReceiverFont, row.DisplayName);
        // The address gets what the name leaves of the lower half, so a wrapped name moves it down
        // and shortens its clip.
        band.AddClippedText(left, nameTop + name, width - left, height - nameTop - name, ReceiverFont,
                            row.PostalAddress());
        band.Height = height;
        report->AddBand(std::move(band));
    }
    return report;
}

std::unique_ptr<TReport> TPictureLayout::Build(const QImage &picture)
{
    auto report = std::make_unique<TReport>();
    if (picture.isNull())
        return report;
    const QSizeF box(report->BodyWidth(), report->PageHeight() - 2 * report->Margin);
    QSizeF size = picture.size();
    // Pictures are only ever shrunk: 2000 x 1000 in a box of 700 x 1000 becomes 700 x 350, while a
    // smaller one keeps its size.
    if (size.width() > box.width() || size.height() > box.height())
        size.scale(box, Qt::KeepAspectRatio);
    TReportBand band;
    band.AddImage(QRectF(QPointF((box.width() - size.width()) / 2, 0), size), picture);
    report->AddBand(std::move(band));
    return report;
}
