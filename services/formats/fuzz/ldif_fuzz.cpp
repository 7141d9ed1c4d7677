// libFuzzer entry: one input is one LDIF file, read, turned into contact
// records and written out again.
#include "platform/core/error.h"
#include "services/formats/ldif.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TZvLDIF ldif;
    try {
        ldif.LoadFromText(QString::fromUtf8(bytes));
    } catch (const zv::Error &) {
        // a broken Base64 value ends the file; what was read stays
    }
    TZvAddressObject address;
    for (int i = 0; i < ldif.Coll().Count(); ++i)
        ldif.ZvItem(i, address);
    (void)ldif.ToText();
    return 0;
}
