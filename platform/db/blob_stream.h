#pragma once

#include <QByteArray>
#include <QIODevice>

class TZvField;

// Reads or writes a BLOB or memo field as a stream. Writing needs the
// dataset in edit or insert state; the field gets the bytes when the stream
// is closed (or destroyed). Opening for writing alone starts empty.
class TZvBlobStream : public QIODevice
{
public:
    TZvBlobStream(TZvField &field, QIODevice::OpenMode mode);
    ~TZvBlobStream() override;

    bool isSequential() const override { return false; }
    qint64 size() const override { return FData.size(); }
    bool seek(qint64 pos) override;
    void close() override;
    // Empties the field's contents.
    void Truncate();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void flushToField();
    TZvField &FField;
    QByteArray FData;
    bool FDirty = false;
};
