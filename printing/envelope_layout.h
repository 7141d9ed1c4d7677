#pragma once

#include "printing/print_dm.h"
#include "printing/report.h"

#include <QFont>
#include <QPageSize>

#include <memory>

// One envelope per person: the return address at the top left, the
// receiver's name and postal address from the middle of the envelope down.
class TEnvelopeLayout
{
public:
    // The envelope sizes of the dialog's list, in its order.
    static const std::vector<std::pair<QString, QPageSize::PageSizeId>> &Sizes();

    QPageSize::PageSizeId PaperSize = QPageSize::Envelope10;
    QFont ReceiverFont = zv::print::ReportFont(QStringLiteral("Arial"), 10);
    QFont ReturnFont = zv::print::ReportFont(QStringLiteral("Arial"), 8);
    QStringList ReturnAddress;
    int Copies = 1;
    std::function<bool(qint32 id)> Selected;

    std::unique_ptr<zv::print::TReport> Build(const std::vector<TAddressRow> &rows) const;
};

// One picture, centred and scaled to fit an A4 page within its margins.
class TPictureLayout
{
public:
    static std::unique_ptr<zv::print::TReport> Build(const QImage &picture);
};
