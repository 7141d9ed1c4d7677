#pragma once

#include <QString>

#include <functional>

// Who shows a business-card file (".vcf") the user opens: the address
// book's windows install it; the mail windows and the shell's file opening
// call it. Without one nothing is shown (never the desktop: it may hand the
// card straight back to this program).
std::function<void(const QString &fileName)> &BusinessCardViewer();
