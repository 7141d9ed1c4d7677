#pragma once

#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPagedPaintDevice;

// The report engine every printout uses. Layouts build bands in screen
// pixels (96 per inch) with their texts already broken into lines; the
// engine flows the bands down page columns and pages, splitting a band that
// does not fit between its lines, and paints the pages the same way on a
// printer, a PDF file and the preview.
namespace zv::print {

inline constexpr qreal kScreenDpi = 96.0;

struct TReportItem
{
    enum class Kind { Text, Line, Image };
    Kind kind = Kind::Text;
    // Text: the line's box (the baseline at top + ascent); line: from the
    // top-left to the bottom-right corner; image: the target rectangle.
    QRectF rect;
    QString text;
    QFont font;
    qreal ascent = 0;
    QImage image;
};

// A font whose size is fixed in screen pixels, so that it measures and
// prints alike on every device.
QFont ReportFont(const QString &family, int pointSize, bool bold = false, bool italic = false,
                 bool underline = false);
// The font's character height in screen pixels.
qreal FontHeight(const QFont &font);
// Rounds to the nearest integer, a half to the even neighbour.
int RoundEven(qreal value);

// The widths of the texts a report measures, kept per font.
class TTextWidths;

// A band: items placed relative to its top-left corner.
class TReportBand
{
public:
    qreal Height = 0;
    // The band starts a new page (unless the page holds nothing yet).
    bool NewPage = false;
    std::vector<TReportItem> Items;
    // Widths kept between the bands of a report (TReport::NewBand), or none.
    std::shared_ptr<TTextWidths> Widths;

    // The text broken into lines of `width` from (x, y), each `lineHeight`
    // high (the font's own height when 0); the band grows to hold it. Returns
    // the height of the lines (at least one line, also for an empty text).
    qreal AddText(qreal x, qreal y, qreal width, const QFont &font, const QString &text, qreal lineHeight = 0,
                  Qt::Alignment align = Qt::AlignLeft);
    // Like AddText, but the lines below `maxHeight` are left out: a text
    // that must stay in its box (an envelope's return address).
    qreal AddClippedText(qreal x, qreal y, qreal width, qreal maxHeight, const QFont &font,
                         const QString &text);
    void AddLine(qreal x1, qreal y1, qreal x2, qreal y2);
    void AddImage(const QRectF &rect, const QImage &image);
    void GrowTo(qreal bottom)
    {
        if (bottom > Height)
            Height = bottom;
    }
};

// The lines a text breaks into within `width`; line breaks in the text are
// kept, a word longer than the width is broken inside.
std::vector<QString> WrapText(const QFont &font, const QString &text, qreal width);

struct TReportPage
{
    std::vector<TReportItem> Items;
};

class TReport
{
public:
    explicit TReport(const QPageSize &size = QPageSize(QPageSize::A4),
                     QPageLayout::Orientation orientation = QPageLayout::Portrait, qreal margin = 37.8);

    QPageSize PageSize;
    QPageLayout::Orientation Orientation;
    qreal Margin;
    int Columns = 1;
    qreal ColumnGap = 16;
    int Copies = 1;
    // Printed once at the top of the first page across the page's width.
    std::optional<TReportBand> Title;
    // Printed at the top of every column, below the title on the first page.
    std::optional<TReportBand> ColumnHeader;
    // "str. N" at the bottom of every page.
    bool PageFooter = false;
    // Without bands: one page with the title and the column header, or none.
    bool PageWhenEmpty = false;
    QFont FooterFont = ReportFont(QStringLiteral("Arial"), 8);

    qreal PageWidth() const;
    qreal PageHeight() const;
    qreal BodyWidth() const { return PageWidth() - 2 * Margin; }
    qreal ColumnWidth() const;
    QPageLayout PageLayout() const;

    // An empty band that measures its texts with the widths this report
    // keeps of the texts met again: a printout that repeats its labels,
    // places and firms does not measure them for every person.
    TReportBand NewBand() const;
    void AddBand(TReportBand band);
    int BandCount() const { return int(FBands.size()); }

    // The pages, laid out on first use (a report without bands has none).
    const std::vector<TReportPage> &Pages();
    int PageCount() { return int(Pages().size()); }
    // One page onto a painter working in screen pixels.
    void RenderPage(QPainter &painter, int index);
    // Every page, Copies times, onto a device set up with PageLayout().
    bool Print(QPagedPaintDevice &device);
    bool WritePdf(const QString &fileName);

private:
    class TGlyphCache;
    void layout();
    void renderPage(QPainter &painter, int index, TGlyphCache *glyphs);

    std::shared_ptr<TTextWidths> FWidths;
    std::vector<TReportBand> FBands;
    std::vector<TReportPage> FPages;
    bool FLaidOut = false;
};

} // namespace zv::print
