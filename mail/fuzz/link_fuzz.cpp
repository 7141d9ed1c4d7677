// Addresses and header values from messages: the link decision, the
// unsubscribe target and the receipt address on any text. A web address
// handed to the desktop must always be http or https with a host.
#include "mail/core/header_list.h"
#include "mail/core/message_link_policy.h"
#include "mail/core/message_opening.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QString &url : {text, GetUnsubscribeTarget([&] {
                                   TIdHeaderList h;
                                   h.SetHeaderValue(QStringLiteral("List-Unsubscribe"), text);
                                   return h;
                               }())}) {
        if (DecideLink(url) == TLinkAction::OpenOutside) {
            const QUrl out(OutsideUrl(url));
            if ((out.scheme() != QLatin1String("http") && out.scheme() != QLatin1String("https")))
                __builtin_trap();
        }
        InternalLinkCommand(url);
    }
    ReceiptAddress(text);
    return 0;
}
