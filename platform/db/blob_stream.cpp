/*
 * Gives a BLOB field the interface of a seekable QIODevice by working on a copy in memory. Opening
 * for reading loads the field's bytes, reads and writes touch only the copy, and closing or
 * destruction hands it back if it changed. The field must outlive the stream.
 */
#include "platform/db/blob_stream.h"

#include "platform/db/dataset.h"
#include "platform/db/engine_error.h"
#include "platform/db/logging.h"

#include <cstring>

TZvBlobStream::TZvBlobStream(TZvField &field, QIODevice::OpenMode mode) : FField(field)
{
    if (mode & QIODevice::WriteOnly) {
        const TZvDataSetState s = field.DataSet().State();
        if (s != dsEdit && s != dsInsert)
            throw EZvEngineError(ZV_ERR_NOTEDITING, QStringLiteral("Dataset is not in edit or insert mode"));
    }
    if (mode & QIODevice::ReadOnly)
        FData = field.AsBytes();
    else
        FDirty = true; // written alone: starts empty
    QIODevice::open(mode);
}

TZvBlobStream::~TZvBlobStream()
{
    if (isOpen()) {
        try {
            flushToField();
        } catch (const EZvEngineError &e) {
            // A destructor cannot report; close() does.
            qCWarning(zvLogDb) << "writing a BLOB stream back to its field on destruction failed:"
                               << e.Message();
        } catch (...) {
            qCWarning(zvLogDb) << "writing a BLOB stream back to its field on destruction failed";
        }
        QIODevice::close();
    }
}

bool TZvBlobStream::seek(qint64 pos)
{
    if (pos < 0)
        return false;
    return QIODevice::seek(pos);
}

void TZvBlobStream::close()
{
    flushToField();
    QIODevice::close();
}

void TZvBlobStream::Truncate()
{
    FData.clear();
    FDirty = true;
    QIODevice::seek(0);
}

qint64 TZvBlobStream::readData(char *data, qint64 maxSize)
{
    const qint64 p = pos();
    // At or past the end this is zero or negative, and nothing is read.
    const qint64 n = std::min<qint64>(maxSize, FData.size() - p);
    if (n <= 0)
        return 0;
    std::memcpy(data, FData.constData() + p, size_t(n));
    return n;
}

qint64 TZvBlobStream::writeData(const char *data, qint64 size)
{
    const qint64 p = pos();
    // Writing past the end grows the copy: 4 bytes at position 8 of a 10-byte value make it 12
    // long.
    if (p + size > FData.size())
        FData.resize(p + size);
    std::memcpy(FData.data() + p, data, size_t(size));
    FDirty = true;
    return size;
}

void TZvBlobStream::flushToField()
{
    if (!FDirty || !(openMode() & QIODevice::WriteOnly))
        return;
    // Lowered before the call: if SetAsBytes throws out of close(), the destructor does not try
    // the same write again.
    FDirty = false;
    FField.SetAsBytes(FData);
}
