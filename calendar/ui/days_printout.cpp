/*
 * Prints a days view by painting a second, off-screen view page by page. PrintDaysView picks the
 * printer or the PDF file and hands the printer to PaintDaysPrintout, which copies the view's
 * settings to the twin, sizes it to one page of rows and scrolls it by a page between paintings.
 * The twin works on the same manager as the view on screen.
 */
#include "calendar/ui/days_printout.h"

#include "calendar/logging.h"
#include "calendar/ui/days_view.h"
#include "platform/ui/user_interface.h"
#include "services/sections/print_target.h"

#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr int kRowsPerPage = 48;

} // namespace

void PaintDaysPrintout(QPrinter &printer, const TDaysView &view, const QString &title, int copies)
{
    // A twin of the view, sized for one page of rows, paints each page: the
    // paper looks like the screen.
    TDaysView twin;
    twin.setAttribute(Qt::WA_DontShowOnScreen);
    twin.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    twin.setFrameShape(QFrame::NoFrame);
    twin.PrintLook = true;
    twin.ColumnTitle = view.ColumnTitle;
    twin.WorkColor = view.WorkColor;
    twin.SetStartDate(view.StartDate());
    twin.SetNumberOfDays(view.NumberOfDays());
    twin.SetGranularity(view.Granularity());
    twin.SetWorkingHours(view.WorkBegin(), view.WorkEnd());
    twin.SetWeekendDays(view.WeekendDays());
    twin.SetManager(view.Manager());
    // Fonts in pixels scale with the page as the rest of the view does.
    QFont font = view.font();
    // QFontInfo gives the size in pixels even for a font that was set in points.
    font.setPixelSize(QFontInfo(font).pixelSize());
    twin.setFont(font);
    // Shown off screen: the scroll area lays out its viewport only when shown.
    twin.show();

    const int rows = twin.RowCount();
    const int pageRows = std::min(rows, kRowsPerPage);
    // Rounds up: 96 rows give (96 + 47) / 48 = 2 pages, 24 rows give one.
    const int pages = (rows + kRowsPerPage - 1) / kRowsPerPage;

    QPainter p;
    if (!p.begin(&printer))
        return;
    const QRectF paper = printer.pageLayout().paintRectPixels(printer.resolution());
    QFont titleFont = view.font();
    // The title is painted outside the twin's scaling, so its size stays in points.
    titleFont.setPointSizeF(QFontInfo(titleFont).pointSizeF() * 1.6);
    titleFont.setBold(true);
    p.setFont(titleFont);
    const qreal titleHeight = title.isEmpty() ? 0 : p.fontMetrics().height() * 1.6;
    const QRectF body(0, titleHeight, paper.width(), paper.height() - titleHeight);
    const int twinHeight = twin.TitleHeight() + twin.AllDayHeight() + pageRows * twin.RowHeight();
    // The height sets the scale, and the twin's width is then the body's width in the twin's own
    // pixels, but at least 200.
    const qreal scale = body.height() / twinHeight;
    twin.resize(std::max(200, int(body.width() / scale)), twinHeight);

    bool first = true;
    for (int copy = 0; copy < std::max(1, copies); ++copy) {
        for (int page = 0; page < pages; ++page) {
            // Asked for before each page but the first, so no blank sheet ends the job.
            if (!first)
                printer.newPage();
            first = false;
            if (!title.isEmpty()) {
                p.setFont(titleFont);
                p.setPen(Qt::black);
                p.drawText(QRectF(0, 0, paper.width(), titleHeight), Qt::AlignCenter, title);
            }
            twin.verticalScrollBar()->setValue(page * kRowsPerPage * twin.RowHeight());
            p.save();
            p.translate(body.topLeft());
            p.scale(scale, scale);
            // Set after the scaling, because a clip is read in the painter's current coordinates.
            p.setClipRect(twin.viewport()->rect());
            twin.PaintOn(p);
            p.restore();
        }
    }
    p.end();
}

bool PrintDaysView(const TDaysView &view, const QString &title, int copies, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    // Puts the painter's origin at the corner of the printable area, where PaintDaysPrintout
    // starts its title and body.
    printer.setFullPage(false);
    printer.setDocName(QStringLiteral("Zarvo Tessarium"));
    if (zv::print::PrinterNames().isEmpty()) {
        const QString file = zv::print::ChoosePdfFile(parent);
        if (file.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    } else if (const QPrinterInfo info = QPrinterInfo::defaultPrinter(); !info.isNull()) {
        printer.setPrinterName(info.printerName());
    }
    zv::ui::BusyCursor busy;
    PaintDaysPrintout(printer, view, title, copies);
    if (printer.printerState() == QPrinter::Error) {
        qCWarning(zvLogCalendar) << "the days view could not be printed";
        zv::ui::messageBox(QStringLiteral("Nie udało się wydrukować."), zv::ui::Icon::Error);
        return false;
    }
    return true;
}
