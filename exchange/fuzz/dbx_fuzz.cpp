// libFuzzer entry: one input is one ".dbx" store file, walked as a folder
// list and as a message index, with the text of every message copied out.
#include "exchange/dbx_store.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const TDbxWalkMode mode : {TDbxWalkMode::Folders, TDbxWalkMode::Messages}) {
        TDbxIndex index;
        qint32 root = 0;
        if (file.size() >= 52)
            std::memcpy(&root, file.constData() + 48, sizeof root);
        WalkDbxTree(file, root, index, mode);
        for (const Toe5_MessageInfo &m : std::as_const(index.Messages)) {
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            CopyDbxMessageText(file, m.BodyOffset, out);
        }
    }
    return 0;
}
