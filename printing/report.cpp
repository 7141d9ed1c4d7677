#include "printing/report.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QTextLayout>

#include <cmath>
#include <cstddef>

#ifdef __GLIBC__
#include <malloc.h>
#include <unistd.h>
#endif

namespace zv::print {

QFont ReportFont(const QString &family, int pointSize, bool bold, bool italic, bool underline)
{
    QFont font(family);
    font.setPixelSize(qMax(1, RoundEven(pointSize * kScreenDpi / 72.0)));
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

qreal FontHeight(const QFont &font) { return QFontMetricsF(font).height(); }

int RoundEven(qreal value) { return int(std::nearbyint(value)); }

// Values kept per font for the texts met more than once. A text met once
// leaves only its hash, so that names and numbers printed once are not held
// (a text met again in another font, or one of the same hash, is kept too).
template <typename T> class TRepeatedTexts
{
public:
    // The text's value, made by `make` when the text is met again; null the
    // first time.
    template <typename Make> const T *Find(const QFont &font, const QString &text, Make make)
    {
        QHash<QString, T> &values = of(font);
        auto it = values.constFind(text);
        if (it == values.constEnd()) {
            const size_t hash = qHash(text);
            if (!FSeen.contains(hash)) {
                FSeen.insert(hash);
                return nullptr;
            }
            it = values.insert(text, make());
        }
        return &*it;
    }

private:
    QHash<QString, T> &of(const QFont &font)
    {
        for (auto &[known, values] : FFonts)
            if (known == font)
                return values;
        FFonts.emplace_back(font, QHash<QString, T>());
        return FFonts.back().second;
    }

    std::vector<std::pair<QFont, QHash<QString, T>>> FFonts;
    QSet<size_t> FSeen;
};

class TTextWidths
{
public:
    qreal Advance(const QFont &font, const QFontMetricsF &metrics, const QString &text)
    {
        auto measure = [&] { return metrics.horizontalAdvance(text); };
        const qreal *kept = FWidths.Find(font, text, measure);
        return kept ? *kept : measure();
    }

private:
    TRepeatedTexts<qreal> FWidths;
};

namespace {

std::vector<QString> wrapText(const QFont &font, const QString &text, qreal width, TTextWidths *widths)
{
    std::vector<QString> lines;
    const QFontMetricsF metrics(font);
    auto fits = [&](const QString &paragraph) {
        return (widths ? widths->Advance(font, metrics, paragraph) : metrics.horizontalAdvance(paragraph)) <=
               width;
    };
    QStringList paragraphs;
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        QString plain = text;
        plain.remove(QLatin1Char('\r'));
        paragraphs = plain.split(QLatin1Char('\n'));
    } else {
        paragraphs.append(text);
    }
    for (const QString &paragraph : paragraphs) {
        if (paragraph.isEmpty() || fits(paragraph)) {
            lines.push_back(paragraph);
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(qMax<qreal>(width, 1));
            QString part = paragraph.mid(line.textStart(), line.textLength());
            while (part.endsWith(QLatin1Char(' ')))
                part.chop(1);
            lines.push_back(part);
        }
        layout.endLayout();
    }
    return lines;
}

} // namespace

std::vector<QString> WrapText(const QFont &font, const QString &text, qreal width)
{
    return wrapText(font, text, width, nullptr);
}

namespace {

// Adds the text's lines to the band; lines starting at or below `limit`
// (when limit >= 0) are left out.
qreal addLines(TReportBand &band, qreal x, qreal y, qreal width, qreal limit, const QFont &font,
               const QString &text, qreal lineHeight, Qt::Alignment align)
{
    const QFontMetricsF metrics(font);
    const qreal step = lineHeight > 0 ? lineHeight : metrics.height();
    const std::vector<QString> lines = wrapText(font, text, width, band.Widths.get());
    qreal top = y;
    for (const QString &line : lines) {
        if (limit >= 0 && top + metrics.height() > y + limit)
            break;
        if (!line.isEmpty()) {
            TReportItem item;
            qreal left = x;
            if (align & (Qt::AlignRight | Qt::AlignHCenter)) {
                const qreal used = metrics.horizontalAdvance(line);
                left = align & Qt::AlignRight ? x + width - used : x + (width - used) / 2;
            }
            item.rect = QRectF(left, top, width - (left - x), metrics.height());
            item.text = line;
            item.font = font;
            item.ascent = metrics.ascent();
            band.Items.push_back(std::move(item));
        }
        top += step;
    }
    const qreal used = qMax(top - y, step);
    band.GrowTo(y + used);
    return used;
}

} // namespace

qreal TReportBand::AddText(qreal x, qreal y, qreal width, const QFont &font, const QString &text,
                           qreal lineHeight, Qt::Alignment align)
{
    return addLines(*this, x, y, width, -1, font, text, lineHeight, align);
}

qreal TReportBand::AddClippedText(qreal x, qreal y, qreal width, qreal maxHeight, const QFont &font,
                                  const QString &text)
{
    return addLines(*this, x, y, width, qMax<qreal>(0, maxHeight), font, text, 0, Qt::AlignLeft);
}

void TReportBand::AddLine(qreal x1, qreal y1, qreal x2, qreal y2)
{
    TReportItem item;
    item.kind = TReportItem::Kind::Line;
    item.rect = QRectF(QPointF(x1, y1), QPointF(x2, y2));
    Items.push_back(std::move(item));
}

void TReportBand::AddImage(const QRectF &rect, const QImage &image)
{
    TReportItem item;
    item.kind = TReportItem::Kind::Image;
    item.rect = rect;
    item.image = image;
    Items.push_back(std::move(item));
    GrowTo(rect.bottom());
}

TReport::TReport(const QPageSize &size, QPageLayout::Orientation orientation, qreal margin)
    : PageSize(size), Orientation(orientation), Margin(margin), FWidths(std::make_shared<TTextWidths>())
{}

qreal TReport::PageWidth() const
{
    const QSizeF s = PageSize.size(QPageSize::Inch) * kScreenDpi;
    return Orientation == QPageLayout::Portrait ? s.width() : s.height();
}

qreal TReport::PageHeight() const
{
    const QSizeF s = PageSize.size(QPageSize::Inch) * kScreenDpi;
    return Orientation == QPageLayout::Portrait ? s.height() : s.width();
}

qreal TReport::ColumnWidth() const
{
    const int n = qMax(1, Columns);
    return (BodyWidth() - (n - 1) * ColumnGap) / n;
}

QPageLayout TReport::PageLayout() const { return QPageLayout(PageSize, Orientation, QMarginsF(0, 0, 0, 0)); }

TReportBand TReport::NewBand() const
{
    TReportBand band;
    band.Widths = FWidths;
    return band;
}

void TReport::AddBand(TReportBand band)
{
    FBands.push_back(std::move(band));
    FLaidOut = false;
}

const std::vector<TReportPage> &TReport::Pages()
{
    if (!FLaidOut)
        layout();
    return FPages;
}

namespace {

void place(std::vector<TReportItem> &out, const TReportItem &item, qreal dx, qreal dy)
{
    TReportItem moved = item;
    moved.rect.translate(dx, dy);
    out.push_back(std::move(moved));
}

} // namespace

void TReport::layout()
{
    FPages.clear();
    FLaidOut = true;
    if (FBands.empty() && !PageWhenEmpty)
        return;
    const int columns = qMax(1, Columns);
    const qreal columnWidth = ColumnWidth();
    const qreal footerHeight = PageFooter ? FontHeight(FooterFont) + 4 : 0;
    const qreal bottom = PageHeight() - Margin - footerHeight;
    int column = 0;
    qreal columnTop = Margin;
    qreal y = Margin;
    qreal emptyY = Margin; // y of a column with nothing but its header

    auto columnX = [&] { return Margin + column * (columnWidth + ColumnGap); };
    auto startColumn = [&] {
        y = columnTop;
        if (ColumnHeader) {
            for (const TReportItem &item : ColumnHeader->Items)
                place(FPages.back().Items, item, columnX(), y);
            y += ColumnHeader->Height;
        }
        emptyY = y;
    };
    auto newPage = [&] {
        FPages.emplace_back();
        column = 0;
        columnTop = Margin;
        if (FPages.size() == 1 && Title) {
            for (const TReportItem &item : Title->Items)
                place(FPages.back().Items, item, Margin, Margin);
            columnTop += Title->Height;
        }
        startColumn();
    };
    auto nextColumn = [&] {
        if (++column >= columns)
            newPage();
        else
            startColumn();
    };

    newPage();
    for (const TReportBand &band : FBands) {
        if (band.NewPage && (y > emptyY || column > 0))
            newPage();
        qreal offset = 0;
        for (;;) {
            const qreal room = bottom - y;
            if (band.Height - offset <= room) {
                for (const TReportItem &item : band.Items)
                    if (item.rect.top() >= offset)
                        place(FPages.back().Items, item, columnX(), y - offset);
                y += band.Height - offset;
                break;
            }
            // Split between lines: the first item crossing the cut moves on.
            qreal cut = offset + room;
            for (const TReportItem &item : band.Items)
                if (item.kind != TReportItem::Kind::Line && item.rect.top() >= offset &&
                    item.rect.top() < cut && item.rect.bottom() > cut)
                    cut = qMin(cut, item.rect.top());
            if (cut <= offset) {
                if (y > emptyY) {
                    nextColumn();
                    continue;
                }
                // One item taller than a whole column: it goes alone.
                qreal tallest = offset + room;
                for (const TReportItem &item : band.Items)
                    if (item.rect.top() >= offset && item.rect.top() < offset + room)
                        tallest = qMax(tallest, item.rect.bottom());
                cut = tallest;
            }
            for (const TReportItem &item : band.Items)
                if (item.rect.top() >= offset && item.rect.top() < cut)
                    place(FPages.back().Items, item, columnX(), y - offset);
            offset = cut;
            nextColumn();
        }
    }
    if (PageFooter) {
        const QFontMetricsF metrics(FooterFont);
        for (size_t i = 0; i < FPages.size(); ++i) {
            TReportItem item;
            item.text = QStringLiteral("str. %1").arg(i + 1);
            item.font = FooterFont;
            item.ascent = metrics.ascent();
            const qreal width = metrics.horizontalAdvance(item.text);
            item.rect = QRectF(PageWidth() - Margin - width, PageHeight() - Margin - metrics.height(), width,
                               metrics.height());
            FPages[i].Items.push_back(std::move(item));
        }
    }
}

// The glyphs of the texts drawn into a PDF, shaped once per font and text:
// an address book repeats its labels, cities and firms on every page, and
// the PDF engine would shape each of them again. A text is kept from its
// second time on, as most names and numbers come only once. The glyphs sit
// where QPainter::drawText puts them, so the file comes out the same.
class TReport::TGlyphCache
{
public:
    // The text's glyphs relative to its baseline, or null when drawText is
    // to draw it (the first time, decorated fonts, more than one font or
    // direction).
    const QGlyphRun *Find(const QFont &font, const QString &text)
    {
        const QGlyphRun *run = FRuns.Find(font, text, [&] { return shape(font, text); });
        return run && !run->isEmpty() ? run : nullptr;
    }

private:
    static QGlyphRun shape(const QFont &font, const QString &text)
    {
        if (font.underline() || font.strikeOut() || font.overline())
            return {};
        for (const QChar c : text)
            if (c.unicode() < 0x20 || c.unicode() >= 0x590) // tabs, other scripts and directions
                return {};
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1)
            return {};
        QGlyphRun run = runs.front();
        QList<QPointF> positions = run.positions();
        for (QPointF &position : positions)
            position.ry() -= line.ascent();
        run.setPositions(positions);
        return run;
    }

    TRepeatedTexts<QGlyphRun> FRuns;
};

namespace {

// The painter's engine keeps positions in 1/64 pixel, cutting off the rest;
// the origin cut first keeps the glyphs' offsets exact.
qreal fixedPixel(qreal value) { return std::trunc(value * 64) / 64; }

} // namespace

void TReport::RenderPage(QPainter &painter, int index) { renderPage(painter, index, nullptr); }

void TReport::renderPage(QPainter &painter, int index, TGlyphCache *glyphs)
{
    const std::vector<TReportPage> &pages = Pages();
    if (index < 0 || index >= int(pages.size()))
        return;
    painter.save();
    painter.setPen(QPen(Qt::black, 1));
    for (const TReportItem &item : pages[size_t(index)].Items) {
        switch (item.kind) {
        case TReportItem::Kind::Text: {
            const QPointF origin(item.rect.left(), item.rect.top() + item.ascent);
            if (const QGlyphRun *run = glyphs ? glyphs->Find(item.font, item.text) : nullptr) {
                painter.drawGlyphRun(QPointF(fixedPixel(origin.x()), fixedPixel(origin.y())), *run);
                break;
            }
            painter.setFont(item.font);
            painter.drawText(origin, item.text);
            break;
        }
        case TReportItem::Kind::Line:
            painter.drawLine(item.rect.topLeft(), item.rect.bottomRight());
            break;
        case TReportItem::Kind::Image:
            painter.drawImage(item.rect, item.image);
            break;
        }
    }
    painter.restore();
}

namespace {

// The PDF engine sets up a fresh deflate stream for every page; glibc would
// hand that memory back to the system after each page and fault it in again
// for the next (three times slower on a 6,000-page address book). Memory is
// kept while printing and released afterwards, when the printout grew the
// heap: walking a large heap to release nothing took longer than a short
// printout itself.
class TKeepHeapWhilePrinting
{
public:
    TKeepHeapWhilePrinting()
    {
#ifdef __GLIBC__
        FHeapEnd = static_cast<const char *>(sbrk(0));
        mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
    }
    ~TKeepHeapWhilePrinting()
    {
#ifdef __GLIBC__
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        if (static_cast<const char *>(sbrk(0)) - FHeapEnd > kGrowthToRelease)
            malloc_trim(0);
#endif
    }
    TKeepHeapWhilePrinting(const TKeepHeapWhilePrinting &) = delete;
    TKeepHeapWhilePrinting &operator=(const TKeepHeapWhilePrinting &) = delete;

#ifdef __GLIBC__
private:
    static constexpr std::ptrdiff_t kGrowthToRelease = 8 * 1024 * 1024;
    const char *FHeapEnd = nullptr;
#endif
};

} // namespace

bool TReport::Print(QPagedPaintDevice &device)
{
    const int count = PageCount();
    if (count == 0)
        return true;
    const TKeepHeapWhilePrinting keepHeap;
    device.setPageLayout(PageLayout());
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const qreal scale = device.logicalDpiX() / kScreenDpi;
    painter.scale(scale, scale);
    TGlyphCache glyphs;
    TGlyphCache *cache = painter.paintEngine()->type() == QPaintEngine::Pdf ? &glyphs : nullptr;
    bool first = true;
    for (int copy = 0; copy < qMax(1, Copies); ++copy)
        for (int i = 0; i < count; ++i) {
            if (!first && !device.newPage())
                return false;
            first = false;
            renderPage(painter, i, cache);
        }
    return painter.end();
}

bool TReport::WritePdf(const QString &fileName)
{
    QPdfWriter writer(fileName);
    writer.setResolution(int(kScreenDpi));
    writer.setCreator(QStringLiteral("Zarvo Tessarium"));
    return Print(writer);
}

} // namespace zv::print
