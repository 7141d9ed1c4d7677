#pragma once

#include <QString>

class QPrinter;
class QWidget;
class TDaysView;

// The days view's days on paper as the view shows them: the title on top,
// every day column on one page, 48 time rows a page in the view's
// granularity, black grid lines; all pages `copies` times.
void PaintDaysPrintout(QPrinter &printer, const TDaysView &view, const QString &title, int copies);

// Sends the printout to the default printer, or to a PDF file the user
// chooses when there is no printer. False when cancelled or failed (the
// failure is shown).
bool PrintDaysView(const TDaysView &view, const QString &title, int copies, QWidget *parent);
