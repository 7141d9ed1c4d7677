#pragma once

#include <QByteArray>
#include <QStringList>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class QThreadPool;

// Compresses a list of files into raw deflate streams on all cores. Each file
// is cut into chunks that are packed independently (each primed with the 32 KiB
// before it, so the ratio stays close to a single stream) and joined in order:
// the result of a file is one ordinary deflate stream. Only a few chunks are in
// flight at a time, so memory stays bounded whatever the sizes of the files.
class TParallelDeflate
{
public:
    struct Chunk
    {
        QByteArray data;     // deflate bytes to append to the file's stream
        quint32 crc = 0;     // CRC-32 of this chunk's input
        quint32 adler = 1;   // Adler-32 of this chunk's input (for zlib framing)
        qint64 size = 0;     // input bytes of this chunk
        bool last = false;   // the file's stream ends with this chunk
        bool failed = false; // the file could not be read
    };

    TParallelDeflate(QStringList files, int level, int threads = 0, qint64 chunkSize = 1 << 20);
    ~TParallelDeflate();
    TParallelDeflate(const TParallelDeflate &) = delete;
    TParallelDeflate &operator=(const TParallelDeflate &) = delete;

    // The next chunk, files in the order given; blocks until it is packed.
    Chunk Take();

private:
    void readFiles();
    void submit(qint64 seq, QByteArray input, QByteArray dictionary, bool last);
    void publish(qint64 seq, Chunk chunk);

    const QStringList FFiles;
    const int FLevel;
    const qint64 FChunkSize;
    const int FMaxInFlight;
    std::unique_ptr<QThreadPool> FPool;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::map<qint64, Chunk> FDone;
    qint64 FInFlight = 0;
    qint64 FNext = 0;
    bool FStop = false;
    std::thread FReader;
};

// Raw deflate of one chunk: Z_FINISH when it ends the stream, else a sync
// flush so the next chunk's bytes can follow it.
QByteArray DeflateChunk(const QByteArray &input, const QByteArray &dictionary, int level, bool last);
