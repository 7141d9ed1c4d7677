#pragma once

#include <QString>
#include <QStringList>

// Text helpers of the composer's plain-text body, apart from the widgets.

// Automatic wrapping of the caret's line at 70 characters. `line` and
// `column` (0-based) give the caret; the lines and the caret are changed in
// place so that the caret stays on the character it was on. Returns true
// when the text changed.
bool WrapLineAt70(QStringList &lines, int &line, int &column);

// Every line of the text with "> " in front.
QString IndentAsQuotation(const QString &text);

// The text of the address panel's search box: without a leading "mailto:",
// cut before the first line end.
QString CleanSearchText(const QString &text);

// Recipient addresses from the lines of a text file: trimmed, blank and
// invalid lines left out, in file order (duplicates kept).
QStringList AddressesFromLines(const QStringList &lines);
