#pragma once

#include "foundation/settings.h"
#include "printing/report.h"

#include <QDate>
#include <QFont>

#include <functional>

// What the print dialog hands a layout: the range, the parts, copies,
// columns, the header and the fonts.
struct TPrintOptions
{
    int Copies = 1;
    int Columns = 1;
    bool PrintHeader = true;
    QString HeaderText;
    Qt::Alignment HeaderAlign = Qt::AlignHCenter;
    QFont HeaderFont = zv::print::ReportFont(QStringLiteral("Times New Roman"), 20, true, true);
    QFont BodyFont = zv::print::ReportFont(QStringLiteral("Arial"), 8);
    bool Count = true;          // "Zliczaj"
    bool LetterNewPage = false; // "Każda litera alfabetu od nowej strony"
    bool Lines = true;          // "Drukuj linie oddzielające"
    TAddressPrintOptions Parts = TAddressPrintOptions::FromBits(0xFF);
    bool WorkAddress = true; // "Adres do pracy", for this printout only
    QDate Begin, End;
    // When set, only the records it accepts print ("Wybrane", "Zaznaczone").
    std::function<bool(qint32 id)> Selected;
};
