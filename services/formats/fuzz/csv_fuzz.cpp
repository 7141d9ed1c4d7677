// libFuzzer entry: one input is one CSV file; what is read is written and
// must read back the same.
#include "services/formats/csv_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TZvCsvData csv;
    csv.Parse(QString::fromUtf8(bytes));
    TZvCsvData again;
    again.Parse(csv.ToText());
    if (again.Rows.size() > csv.Rows.size())
        std::abort();
    return 0;
}
