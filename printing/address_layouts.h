#pragma once

#include "printing/print_dm.h"
#include "printing/print_options.h"
#include "printing/report.h"

#include <memory>

// The address book printed in detail, one block per person
// ("wydruk szczegółowy").
class TAddressLayout
{
public:
    static std::unique_ptr<zv::print::TReport> Build(const TPrintOptions &options,
                                                     const std::vector<TAddressRow> &rows);
};

// One line per person with the default phone ("lista telefonów").
class TPhoneListLayout
{
public:
    static std::unique_ptr<zv::print::TReport> Build(const TPrintOptions &options,
                                                     const std::vector<TAddressRow> &rows);
};
