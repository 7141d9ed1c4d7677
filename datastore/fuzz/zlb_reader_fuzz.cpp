// libFuzzer entry: one input is one archive file of the program's own format.
#include "datastore/fuzz/zlb_reader_input.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Qt's warnings about the names a damaged directory holds only slow the
    // run down; a fault shows as a crash, not as a message.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir work;
    zv::fuzz::ReadZlbArchive(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)),
                             work.path());
    return 0;
}
