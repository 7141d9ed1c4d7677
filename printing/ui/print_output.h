#pragma once

#include "services/sections/print_target.h"

#include <QString>

#include <functional>

class QWidget;

namespace zv::print {
class TReport;

// Sends the report to the default printer, or to a PDF file the user
// chooses when there is no printer. False when cancelled or failed (the
// failure is shown).
bool PrintReport(TReport &report, QWidget *parent);

} // namespace zv::print
