#pragma once

#include <QString>

// What the viewers say when a search reaches the end of the document.
inline const QString kEndOfSearch = QStringLiteral("Zakończono przeszukiwanie dokumentu.");
