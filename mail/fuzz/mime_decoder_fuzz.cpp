// libFuzzer entry: one input is one message file (or any bytes).
#include "mail/core/header_coder.h"
#include "mail/core/message.h"
#include "services/mime/id_exception.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

// An EIdException is an accepted result for malformed input. Another type of exception leaves the
// function and ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TIdMessage message;
    // The handler hands the new part back through the reference parameter, already added to the
    // message's own parts.
    message.OnCreateAttachment = [](TIdMessage &msg, const QStringList &, TIdAttachment *&attachment) {
        attachment = msg.MessageParts().Add<TIdAttachmentMemory>();
    };
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        message.ReadFromStream(buffer);
        (void)message.Body().Lines();
        for (int i = 0; i < message.MessageParts().Count(); ++i)
            if (auto *text = dynamic_cast<TIdText *>(message.MessageParts()[i]))
                (void)text->Body().Lines();
        // and the same message written out again
        QBuffer out;
        // Writing follows a successful read only, since an exception from ReadFromStream skips it.
        out.open(QIODevice::WriteOnly);
        message.WriteToStream(out);
    } catch (const EIdException &) {
    }
    (void)DecodeHeaderText(QString::fromLatin1(bytes.left(4096)));
    // The header and address parsers get at most the first 4096 bytes, which bounds their work on
    // large inputs.
    TIdEMailAddressList list;
    list.SetAddressText(QString::fromLatin1(bytes.left(4096)));
    return 0;
}
