// Feeds arbitrary bytes to the readers of the SMS gateway's replies.

#include "foundation/charset.h"
#include "sms/gsm_service.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = zv::fromWin1250(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    TZvGSMService gate;
    (void)TZvGSMService::ReplyPieces(reply);
    (void)gate.ParseSendReply(reply);
    (void)gate.ReadStatusReply(reply);
    (void)gate.ReadBalanceReply(reply);
    return 0;
}
