/*
 * Supplies the default printer list and PDF file prompt, both held in replaceable function
 * objects.
 */
#include "services/sections/print_target.h"

#include <QDir>
#include <QFileDialog>
#include <QPrinterInfo>

namespace zv::print {

std::function<QStringList()> PrinterNames = [] { return QPrinterInfo::availablePrinterNames(); };

std::function<QString(QWidget *)> ChoosePdfFile = [](QWidget *parent) {
    QString name = QFileDialog::getSaveFileName(parent, QStringLiteral("Drukuj do pliku PDF"),
                                                QDir::home().filePath(QStringLiteral("wydruk.pdf")),
                                                QStringLiteral("Dokument PDF (*.pdf)"));
    // A name without the extension gets it: "raport" becomes "raport.pdf", while "RAPORT.PDF"
    // stays as it is. An empty name is left empty, so a cancelled dialog still reads as cancelled.
    if (!name.isEmpty() && !name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        name += QLatin1String(".pdf");
    return name;
};

} // namespace zv::print
