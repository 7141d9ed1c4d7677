// mime_parse_bench [--each] [--gmime] [--write] FILE...
//
// Parses each file (one message, or an mbox of messages when it begins with
// "From ") into the message model, decodes every leaf part's content as the
// decoder stores it, and decodes the subject and the From list. Prints
//   messages=N bytes=N parts=N decoded=N
// and with --each first "PATH parts=N decoded=N" for every file. With --gmime
// the same work is done by GMime 3 instead, for comparison. With --write
// every message is also written back to a file after it is parsed, and a
// line "written=N write_s=S" gives the bytes and the seconds of that.
// The last line, `baseline_s=S`, is a plain file read, timed in the same run.

#ifdef ZV_HAVE_GMIME
// before Qt, whose "signals" keyword glib's headers use as a name
#include <fcntl.h>
#include <gmime/gmime.h>
#endif

#include "bench/bench_baseline.h"
#include "mail/core/message.h"
#include "services/mime/id_exception.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

struct Counts
{
    qint64 messages = 0;
    qint64 bytes = 0;
    qint64 parts = 0;
    qint64 decoded = 0;
};

// Where --write writes each message (empty: nothing written), and its totals.
QString gWriteTo;
qint64 gWritten = 0;
qint64 gWriteNs = 0;

void parseOne(QIODevice &device, Counts &counts)
{
    TIdMessage message;
    message.OnCreateAttachment = [](TIdMessage &msg, const QStringList &, TIdAttachment *&attachment) {
        attachment = msg.MessageParts().Add<TIdAttachmentMemory>();
    };
    try {
        message.ReadFromStream(device);
    } catch (const EIdException &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
    }
    ++counts.messages;
    TIdMessageParts &parts = message.MessageParts();
    if (parts.Count() == 0) {
        ++counts.parts;
        counts.decoded += message.Body().Bytes().size();
    }
    for (int i = 0; i < parts.Count(); ++i) {
        TIdMessagePart *part = parts[i];
        if (part->ContentType().startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive))
            continue;
        ++counts.parts;
        if (auto *a = dynamic_cast<TIdAttachmentMemory *>(part))
            counts.decoded += a->DataBytes().size();
        else if (auto *t = dynamic_cast<TIdText *>(part))
            counts.decoded += t->Body().Bytes().size();
    }
    counts.decoded += message.Subject().size() + message.FromList().GetAddressText().size();
    if (gWriteTo.isEmpty())
        return;
    QElapsedTimer t;
    t.start();
    try {
        message.SaveToPlainFile(gWriteTo);
    } catch (const EIdException &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
    }
    gWriteNs += t.nsecsElapsed();
    gWritten += QFile(gWriteTo).size();
}

// An mbox is cut into messages at "From " lines; one message is in memory at a time.
void parseFile(const QString &path, Counts &counts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return;
    }
    counts.bytes += file.size();
    if (file.peek(5) != "From ") {
        parseOne(file, counts);
        return;
    }
    // Read in blocks; each message is handed over without copying it.
    QByteArray data;
    qsizetype start = 0; // beginning of the current message's "From " line
    auto parseRange = [&](qsizetype from, qsizetype to) {
        const qsizetype body = data.indexOf('\n', from);
        if (body < 0 || body + 1 >= to)
            return;
        const QByteArray message = QByteArray::fromRawData(data.constData() + body + 1, to - body - 1);
        QBuffer buffer;
        buffer.setData(message);
        buffer.open(QIODevice::ReadOnly);
        parseOne(buffer, counts);
    };
    bool eof = false;
    while (!eof) {
        const QByteArray block = file.read(4 * 1024 * 1024);
        eof = block.isEmpty();
        const qsizetype rest = data.size() - start;
        if (start > 0) {
            std::memmove(data.data(), data.constData() + start, static_cast<size_t>(rest));
            data.truncate(rest);
            start = 0;
        }
        if (data.capacity() < rest + block.size())
            data.reserve(2 * (rest + block.size()));
        data.append(block);
        qsizetype search = start + 1;
        for (;;) {
            const qsizetype next = data.indexOf("\nFrom ", search);
            if (next < 0)
                break;
            parseRange(start, next + 1);
            start = next + 1;
            search = start + 1;
        }
        if (eof)
            parseRange(start, data.size());
    }
}

#ifdef ZV_HAVE_GMIME
void gmimeCount(GMimeMessage *message, Counts &counts)
{
    ++counts.messages;
    GMimePartIter *iter = g_mime_part_iter_new(reinterpret_cast<GMimeObject *>(message));
    do {
        GMimeObject *object = g_mime_part_iter_get_current(iter);
        if (object && GMIME_IS_PART(object)) {
            ++counts.parts;
            GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(object));
            if (content) {
                GMimeStream *null = g_mime_stream_null_new();
                counts.decoded += g_mime_data_wrapper_write_to_stream(content, null);
                g_object_unref(null);
            }
        }
    } while (g_mime_part_iter_next(iter));
    g_mime_part_iter_free(iter);
    if (const char *subject = g_mime_message_get_subject(message))
        counts.decoded += QString::fromUtf8(subject).size();
    char *from = internet_address_list_to_string(g_mime_message_get_from(message), nullptr, FALSE);
    if (from) {
        counts.decoded += QString::fromUtf8(from).size();
        g_free(from);
    }
}

void gmimeFile(const QString &path, Counts &counts)
{
    GMimeStream *stream = g_mime_stream_fs_open(QFile::encodeName(path).constData(), O_RDONLY, 0, nullptr);
    if (!stream) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return;
    }
    counts.bytes += g_mime_stream_length(stream);
    char head[5] = {};
    const bool mbox = g_mime_stream_read(stream, head, 5) == 5 && memcmp(head, "From ", 5) == 0;
    g_mime_stream_reset(stream);
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    while (!g_mime_parser_eos(parser)) {
        GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
        if (!message)
            break;
        gmimeCount(message, counts);
        g_object_unref(message);
        if (!mbox)
            break;
    }
    g_object_unref(parser);
    g_object_unref(stream);
}
#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool each = false, gmime = false, write = false;
    QStringList files;
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg == QLatin1String("--each"))
            each = true;
        else if (arg == QLatin1String("--gmime"))
            gmime = true;
        else if (arg == QLatin1String("--write"))
            write = true;
        else
            files << arg;
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: mime_parse_bench [--each] [--gmime] [--write] FILE...\n");
        return 2;
    }
#ifdef ZV_HAVE_GMIME
    if (gmime)
        g_mime_init();
#else
    if (gmime) {
        std::fprintf(stderr, "built without GMime\n");
        return 2;
    }
#endif
    QTemporaryDir writeFolder;
    if (write)
        gWriteTo = writeFolder.filePath(QStringLiteral("written.eml"));
    Counts total;
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : files) {
        Counts one;
#ifdef ZV_HAVE_GMIME
        if (gmime)
            gmimeFile(path, one);
        else
#endif
            parseFile(path, one);
        if (each)
            std::printf("%s parts=%lld decoded=%lld\n", qPrintable(path), one.parts, one.decoded);
        total.messages += one.messages;
        total.bytes += one.bytes;
        total.parts += one.parts;
        total.decoded += one.decoded;
    }
    std::printf("messages=%lld bytes=%lld parts=%lld decoded=%lld\n", total.messages, total.bytes,
                total.parts, total.decoded);
    if (write)
        std::printf("written=%lld write_s=%.3f\n", gWritten, gWriteNs / 1e9);
    std::fprintf(stderr, "%.3f s\n", timer.nsecsElapsed() / 1e9);
    bench::printBaselineS(bench::baselineFileReadMs());
#ifdef ZV_HAVE_GMIME
    if (gmime)
        g_mime_shutdown();
#endif
    return 0;
}
