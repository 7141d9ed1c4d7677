#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zv::print {
class TReport;

// The machine's printers; tests replace it.
extern std::function<QStringList()> PrinterNames;
// Asks for the PDF file a machine without a printer prints to; an empty
// name cancels. Tests replace it.
extern std::function<QString(QWidget *parent)> ChoosePdfFile;

// Sends the report to the default printer, or to a PDF file the user
// chooses when there is no printer. False when cancelled or failed (the
// failure is shown).
bool PrintReport(TReport &report, QWidget *parent);

} // namespace zv::print
