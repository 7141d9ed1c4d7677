// libFuzzer entry: one input is one card file (or any bytes), read and
// written out again.
#include "services/formats/vcard.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TIdVCard card;
    card.LoadFromLines(QString::fromUtf8(bytes).split(QLatin1Char('\n')));
    TIdVCard again;
    again.LoadFromLines(card.WriteLines().join(QLatin1String("\r\n")).split(QLatin1String("\r\n")));
    (void)VCardDate(QString::fromLatin1(bytes.left(64)));
    return 0;
}
