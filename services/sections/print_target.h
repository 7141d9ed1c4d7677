#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace zv::print {

// The machine's printers; tests replace it.
extern std::function<QStringList()> PrinterNames;
// Asks for the PDF file a machine without a printer prints to; an empty
// name cancels. Tests replace it.
extern std::function<QString(QWidget *parent)> ChoosePdfFile;

} // namespace zv::print
