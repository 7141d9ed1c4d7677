/*
 * Lays out an archive in memory as three parts in a row: the entries' contents, a directory of
 * fixed-size records and a 36-byte trailer. Each record points back into the contents, and the
 * trailer holds the directory's stored length and whether it is packed. Numbers are little-endian
 * in both layouts; version 1 keeps sizes and offsets in 32 bits, version 2 in 64.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <zlib.h>

// Builds archives of the program's own format byte by byte, so tests can
// hold entries the writer never makes (unsafe names, version 1).
namespace rawzlb {

struct Entry
{
    QByteArray name;
    QByteArray path;
    QByteArray data;
    bool deflated = true;
};

inline quint32 crcOf(const QByteArray &b)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size())));
}

inline QByteArray build(const QList<Entry> &entries, int version = 2, bool packedDirectory = true)
{
    const int entrySize = version == 1 ? 532 : 550;
    QByteArray area;
    QByteArray dir(entries.size() * entrySize, '\0');
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &e = entries.at(i);
        QByteArray stored = e.data;
        if (e.deflated) {
            // compressBound gives the worst-case size; compress2 then puts the real size in len,
            // and the second resize cuts the buffer to it.
            uLongf len = compressBound(uLong(e.data.size()));
            stored.resize(qsizetype(len));
            compress2(reinterpret_cast<Bytef *>(stored.data()), &len,
                      reinterpret_cast<const Bytef *>(e.data.constData()), uLong(e.data.size()), 6);
            stored.resize(qsizetype(len));
        }
        auto *u = reinterpret_cast<uchar *>(dir.data() + i * entrySize);
        // A length byte and up to 255 bytes of text: the name takes offsets 0 to 255, the path 256
        // to 511. Longer text would run into the next field.
        u[0] = uchar(e.name.size());
        memcpy(u + 1, e.name.constData(), size_t(e.name.size()));
        u[256] = uchar(e.path.size());
        memcpy(u + 257, e.path.constData(), size_t(e.path.size()));
        if (version == 1) {
            qToLittleEndian<qint32>(qint32(e.data.size()), u + 512);
            qToLittleEndian<qint32>(e.deflated ? qint32(stored.size()) : 0, u + 516);
            qToLittleEndian<qint32>(qint32(area.size()), u + 520);
            qToLittleEndian<quint32>(crcOf(e.data), u + 524);
            u[528] = e.deflated ? 0 : 1;
        } else {
            qToLittleEndian<qint64>(e.data.size(), u + 512);
            qToLittleEndian<qint64>(e.deflated ? stored.size() : 0, u + 520);
            // Taken before the contents are appended: if the first entry is stored in 10 bytes,
            // the second one's offset is 10.
            qToLittleEndian<qint64>(area.size(), u + 536);
            qToLittleEndian<quint32>(crcOf(e.data), u + 544);
            u[548] = e.deflated ? 0 : 1;
        }
        area += stored;
    }
    QByteArray dirStored = dir;
    if (packedDirectory) {
        uLongf len = compressBound(uLong(dir.size()));
        dirStored.resize(qsizetype(len));
        compress2(reinterpret_cast<Bytef *>(dirStored.data()), &len,
                  reinterpret_cast<const Bytef *>(dir.constData()), uLong(dir.size()), 6);
        dirStored.resize(qsizetype(len));
    }
    QByteArray out = area + dirStored;
    QByteArray trailer(36, '\0');
    auto *t = reinterpret_cast<uchar *>(trailer.data());
    // The checksum covers the contents and the stored directory, but not the trailer.
    qToLittleEndian<quint32>(crcOf(out), t);
    qToLittleEndian<quint32>(quint32(entries.size()), t + 4);
    qToLittleEndian<quint32>(quint32(version), t + 8);
    qToLittleEndian<quint32>(quint32(dirStored.size()), t + 12);
    if (version == 1) {
        qToLittleEndian<qint32>(qint32(area.size()), t + 16);
        t[20] = packedDirectory ? 1 : 0;
    } else {
        qToLittleEndian<qint64>(area.size(), t + 16);
        // The opposite sense to an entry's flag: here 1 means packed.
        t[24] = packedDirectory ? 1 : 0;
    }
    return out + trailer;
}

} // namespace rawzlb
