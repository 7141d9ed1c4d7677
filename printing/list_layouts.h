#pragma once

#include "printing/print_dm.h"
#include "printing/print_options.h"
#include "printing/report.h"

#include <functional>
#include <memory>

// The five list printouts. Each builds its report from the rows it is
// given and the dialog's options; positions are screen pixels from the
// column's left edge.

// The title band shared by the lists: the header text in the header font,
// aligned as the dialog says; `lines` title heights of round(1.5 x h).
void ApplyReportTitle(zv::print::TReport &report, const TPrintOptions &options, int lines);
// The body line height L = round(1.3 x b).
qreal BodyLineHeight(const QFont &body);

class TCalendarLayout
{
public:
    static std::unique_ptr<zv::print::TReport> Build(const TPrintOptions &options,
                                                     const std::vector<TAppointmentRow> &rows);
};

class TTasksLayout
{
public:
    static std::unique_ptr<zv::print::TReport> Build(const TPrintOptions &options,
                                                     const std::vector<TTaskRow> &rows);
};

class TAnniversLayout
{
public:
    static std::unique_ptr<zv::print::TReport> Build(const TPrintOptions &options,
                                                     const std::vector<TAnniversaryRow> &rows);
};

class TNotesLayout
{
public:
    static std::unique_ptr<zv::print::TReport> Build(const TPrintOptions &options,
                                                     const std::vector<TNoteRow> &rows);
};

class TSafeLayout
{
public:
    // `password` gives the text printed for a stored password (deciphered,
    // or asterisks when the user did not confirm).
    static std::unique_ptr<zv::print::TReport> Build(const TPrintOptions &options,
                                                     const std::vector<TSafeRow> &rows,
                                                     const std::function<QString(const QString &)> &password);
};
