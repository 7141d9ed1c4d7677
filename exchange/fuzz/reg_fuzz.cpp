// libFuzzer entry: one input is one registry export file, read and then
// asked for its keys and values.
#include "exchange/registry_export.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TRegistryExport exported;
    exported.Read(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    for (const QString &key : exported.SubKeyNames(QStringLiteral("Software")))
        (void)exported.KeyExists(QStringLiteral("Software\\") + key);
    return 0;
}
