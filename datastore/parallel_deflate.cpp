/*
 * Packs files with one reader thread, a pool of packing threads and a consumer that calls Take.
 * The reader numbers the chunks in file order; the workers finish in any order and leave their
 * results in FDone, from which Take hands them out by number. FLock guards FDone and the counters,
 * and FChanged wakes whoever waits for a result, a free slot or the stop.
 */
#include "datastore/parallel_deflate.h"

#include <QFile>
#include <QThreadPool>

#include <zlib.h>

#include <stdexcept>

namespace {

// Deflate refers back at most 32 KiB, so a longer dictionary would gain nothing.
constexpr qsizetype kWindow = 32 * 1024;

} // namespace

QByteArray DeflateChunk(const QByteArray &input, const QByteArray &dictionary, int level, bool last)
{
    z_stream z{};
    // Negative window bits select raw deflate, without the zlib header and checksum.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    if (!dictionary.isEmpty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(dictionary.constData()),
                             uInt(dictionary.size()));
    QByteArray out(qsizetype(deflateBound(&z, uLong(input.size()))) + 16, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    z.avail_in = uInt(input.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const qsizetype produced = out.size() - qsizetype(z.avail_out);
    deflateEnd(&z);
    // Only a finished stream returns Z_STREAM_END; a flushed one returns Z_OK.
    if (rc != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
        throw std::runtime_error("deflate");
    out.truncate(produced);
    return out;
}

// The limit on chunks in flight follows the thread count: 4 threads give 2 * 4 + 2 = 10.
TParallelDeflate::TParallelDeflate(QStringList files, int level, int threads, qint64 chunkSize)
    : FFiles(std::move(files)), FLevel(level), FChunkSize(chunkSize),
      FMaxInFlight(2 * (threads > 0 ? threads : QThread::idealThreadCount()) + 2),
      FPool(std::make_unique<QThreadPool>())
{
    FPool->setMaxThreadCount(threads > 0 ? threads : QThread::idealThreadCount());
    // Started last, because the thread uses the pool and the other members at once.
    FReader = std::thread([this] { readFiles(); });
}

TParallelDeflate::~TParallelDeflate()
{
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    // The reader goes first, as it adds jobs to the pool; the jobs still running then need FLock
    // and FDone alive.
    FReader.join();
    FPool->waitForDone();
}

void TParallelDeflate::readFiles()
{
    qint64 seq = 0;
    for (const QString &path : FFiles) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            Chunk failed;
            failed.failed = failed.last = true;
            publish(seq++, failed);
            continue;
        }
        QByteArray dictionary;
        QByteArray block = f.read(FChunkSize);
        for (;;) {
            // Reading one block ahead shows whether this one is the last. With 1 MiB chunks a 2
            // MiB file gives two chunks, the second marked last because the read after it is
            // empty; an empty file gives one empty last chunk.
            QByteArray after = block.size() == FChunkSize ? f.read(FChunkSize) : QByteArray();
            if (f.error() != QFileDevice::NoError) {
                Chunk failed;
                failed.failed = failed.last = true;
                publish(seq++, failed);
                break;
            }
            {
                std::unique_lock lock(FLock);
                FChanged.wait(lock, [this] { return FStop || FInFlight < FMaxInFlight; });
                if (FStop)
                    return;
                ++FInFlight;
            }
            const bool last = after.isEmpty();
            // The tail is copied before the block is moved away.
            QByteArray nextDictionary = block.right(kWindow);
            submit(seq++, std::move(block), std::move(dictionary), last);
            if (last)
                break;
            dictionary = std::move(nextDictionary);
            block = std::move(after);
        }
    }
}

void TParallelDeflate::submit(qint64 seq, QByteArray input, QByteArray dictionary, bool last)
{
    FPool->start([this, seq, input = std::move(input), dictionary = std::move(dictionary), last] {
        Chunk c;
        c.last = last;
        c.size = input.size();
        const auto *bytes = reinterpret_cast<const Bytef *>(input.constData());
        c.crc = quint32(crc32(0, bytes, uInt(input.size())));
        c.adler = quint32(adler32(1, bytes, uInt(input.size())));
        // Take waits for this number, so a failure must still deliver a chunk. Its `last` flag
        // stays as it was, and the file's remaining chunks follow.
        try {
            c.data = DeflateChunk(input, dictionary, FLevel, last);
        } catch (const std::exception &) {
            c.failed = true;
        }
        {
            std::lock_guard lock(FLock);
            FDone.emplace(seq, std::move(c));
        }
        FChanged.notify_all();
    });
}

// Does not wait for a free slot, but counts the chunk because Take lowers the count for each one.
void TParallelDeflate::publish(qint64 seq, Chunk chunk)
{
    {
        std::lock_guard lock(FLock);
        ++FInFlight;
        FDone.emplace(seq, std::move(chunk));
    }
    FChanged.notify_all();
}

TParallelDeflate::Chunk TParallelDeflate::Take()
{
    std::unique_lock lock(FLock);
    // A call after the last file's last chunk would wait forever.
    FChanged.wait(lock, [this] { return FDone.count(FNext) != 0; });
    auto node = FDone.extract(FNext++);
    --FInFlight;
    lock.unlock();
    FChanged.notify_all();
    return std::move(node.mapped());
}
