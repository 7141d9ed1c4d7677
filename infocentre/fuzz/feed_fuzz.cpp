// libFuzzer entry: one input is one feed reply (or any bytes); the same bytes
// also go through the description sanitiser as text.
#include "infocentre/feed_html.h"
#include "infocentre/feed_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TRDF rdf;
    rdf.SetXML(bytes);
    rdf.Parse();
    const QString clean = zv::infocentre::SanitizeFeedHtml(QString::fromUtf8(bytes));
    // Whatever goes in, no script can come out.
    if (clean.contains(QLatin1String("<script"), Qt::CaseInsensitive))
        std::abort();
    return 0;
}
