// libFuzzer entry: one input is one archive file of the program's own format.
#include "datastore/fuzz/zlb_reader_input.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("zv.*.debug=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir work;
    zv::fuzz::ReadZlbArchive(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)),
                             work.path());
    return 0;
}
