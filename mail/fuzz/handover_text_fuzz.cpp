// libFuzzer entry: one input is the data of a "MAPISendMail" request, and as
// text a forwarded mailto argument.
#include "mail/core/mail_handover.h"
#include "services/mime/email_address.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const TMAPIMessage m = ParseMAPISendMail(bytes);
    TIdEMailAddressList to;
    to.SetAddressText(m.To);
    (void)DecodePercentEscapes(QString::fromUtf8(bytes));
    return 0;
}
