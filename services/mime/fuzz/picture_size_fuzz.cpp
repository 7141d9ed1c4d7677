// The picture size readers on crafted headers: the first byte picks the
// reader (BMP, GIF, PNG, JPEG, ICO), the rest is the file.
#include "services/mime/html_helpers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int format = 1 + data[0] % 5;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    int width = 0, height = 0;
    ReadImageSizeFromBytes(format, bytes, width, height);
    DetectImageFormat(bytes);
    return 0;
}
