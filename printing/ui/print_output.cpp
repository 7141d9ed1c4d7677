/*
 * Prints a laid-out report on the default printer, or writes it to a PDF file when PrinterNames()
 * returns an empty list. Both ways share one failure message, while a cancelled file choice
 * returns false without any.
 */
#include "printing/ui/print_output.h"

#include "platform/ui/user_interface.h"
#include "printing/logging.h"
#include "printing/report.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace zv::print {

bool PrintReport(TReport &report, QWidget *parent)
{
    if (report.PageCount() == 0)
        return true; // nothing to print, nothing asked
    bool done = false;
    if (PrinterNames().isEmpty()) {
        const QString file = ChoosePdfFile(parent);
        if (file.isEmpty())
            return false;
        // Set only after the choice, so the busy cursor does not cover the file chooser.
        zv::ui::BusyCursor busy;
        done = report.WritePdf(file);
    } else {
        zv::ui::BusyCursor busy;
        QPrinter printer(QPrinterInfo::defaultPrinter().isNull() ? QPrinterInfo()
                                                                 : QPrinterInfo::defaultPrinter(),
                         QPrinter::HighResolution);
        // Puts the origin at the paper's corner instead of the printable area's.
        printer.setFullPage(true);
        printer.setDocName(QStringLiteral("Zarvo Tessarium"));
        done = report.Print(printer);
    }
    if (!done) {
        qCWarning(zvLogPrinting) << "the printout could not be sent";
        zv::ui::messageBox(QStringLiteral("Nie udało się wydrukować."), zv::ui::Icon::Error);
    }
    return done;
}

} // namespace zv::print
