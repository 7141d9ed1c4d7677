// The discovery reply parser on untrusted bytes: whatever comes back, every
// server it reports has a host without a port and a port in range.
#include "mail/core/auto_discovery.h"

#include <cstddef>
#include <cstdint>

namespace {

bool sound(const TAutoDiscoverProtocol &p)
{
    if (!p.Found)
        return true;
    return !p.Host.isEmpty() && !p.Host.contains(QLatin1Char(':')) && p.Port > 0 && p.Port <= 65535 &&
           p.UseSSL == (p.Encryption != TAutoDiscoverProtocol::encNone);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(TAutoDiscover::MaxReplyBytes))
        return 0; // longer replies are never read
    TAutoDiscover d;
    d.Email = QStringLiteral("jan@example.org");
    d.Domain = QStringLiteral("example.org");
    d.XML = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    d.ParseReply();
    if (!sound(d.IMAP) || !sound(d.POP3) || !sound(d.SMTP))
        __builtin_trap();
    return 0;
}
