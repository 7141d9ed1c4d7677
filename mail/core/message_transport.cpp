#include "mail/core/message_transport.h"

#include "mail/core/logging.h"
#include "mail/core/message.h"

#include <QIODevice>

#include <cstring>

// The data of one message on the connection seen as a stream, for the
// message client: reading hands out the data lines as they arrive, up to and
// with the end line ".", and then ends, so nothing after the data is taken
// off the connection; writing goes straight to the connection. Errors of the
// connection are kept and raised again by the transport, not thrown through
// the stream's callers.
class TIdConnectionStream : public QIODevice
{
public:
    explicit TIdConnectionStream(TIdMessageTransport &owner) : FOwner(owner)
    {
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

    void Begin()
    {
        FPending.clear();
        FPendingPos = 0;
        FEnded = false;
        FCount = 0;
        FError = nullptr;
    }
    // Reads and drops the rest of the data up to the end line.
    void Drain()
    {
        if (FError)
            std::rethrow_exception(FError);
        while (!FEnded)
            fetchLine(nullptr, 0);
        FPending.clear();
        FPendingPos = 0;
    }
    bool Ended() const { return FEnded; }
    qint64 Count() const { return FCount; }
    std::exception_ptr Error() const { return FError; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (FError)
            return -1;
        qint64 n = 0;
        try {
            while (n < maxSize) {
                if (FPendingPos < FPending.size()) {
                    const qint64 take = std::min<qint64>(maxSize - n, FPending.size() - FPendingPos);
                    std::memcpy(data + n, FPending.constData() + FPendingPos, size_t(take));
                    n += take;
                    FPendingPos += take;
                    continue;
                }
                if (FEnded)
                    break;
                n += fetchLine(data + n, maxSize - n);
            }
            FOwner.work(wmRead, FCount);
        } catch (...) {
            FError = std::current_exception();
            FEnded = true;
            return n > 0 ? n : -1;
        }
        return n;
    }

    qint64 writeData(const char *data, qint64 size) override
    {
        if (!FError) {
            try {
                FOwner.Connection().Write(QByteArray(data, size));
                FCount += size;
                FOwner.work(wmWrite, FCount);
                return size;
            } catch (...) {
                FError = std::current_exception();
            }
        }
        // While another error is already on its way (a writer flushing as it
        // unwinds), this one is only kept.
        return std::uncaught_exceptions() > 0 ? size : -1;
    }

private:
    // One line off the connection with CR LF, into `out` when it fits there,
    // else into the pending bytes; returns the bytes put into `out`.
    qint64 fetchLine(char *out, qint64 room)
    {
        FPending.clear();
        FPendingPos = 0;
        const QByteArray line = FOwner.Connection().ReadLine();
        if (line.size() == 1 && line.at(0) == '.') {
            FEnded = true;
        } else {
            FCount += line.size() + 2;
            if (!line.isEmpty() && line.at(0) == '.')
                --FCount;
        }
        if (!out)
            return 0;
        if (line.size() + 2 <= room) {
            std::memcpy(out, line.constData(), size_t(line.size()));
            out[line.size()] = '\r';
            out[line.size() + 1] = '\n';
            return line.size() + 2;
        }
        FPending.reserve(line.size() + 2);
        FPending.append(line).append("\r\n", 2);
        return 0;
    }

    TIdMessageTransport &FOwner;
    QByteArray FPending;
    qsizetype FPendingPos = 0;
    bool FEnded = false;
    qint64 FCount = 0;
    std::exception_ptr FError;
};

TIdMessageTransport::TIdMessageTransport(quint16 regularPort, quint16 implicitTLSPort)
    : TIdExplicitTLSClient(regularPort, implicitTLSPort),
      FStream(std::make_unique<TIdConnectionStream>(*this))
{}

TIdMessageTransport::~TIdMessageTransport() = default;

void TIdMessageTransport::workBegin(TWorkMode mode, qint64 countMax)
{
    if (OnWorkBegin)
        OnWorkBegin(mode, countMax);
}

void TIdMessageTransport::work(TWorkMode mode, qint64 count)
{
    if (OnWork)
        OnWork(mode, count);
}

void TIdMessageTransport::workEnd(TWorkMode mode)
{
    if (OnWorkEnd)
        OnWorkEnd(mode);
}

void TIdMessageTransport::WriteRawMessage(const QByteArray &message)
{
    const bool wasBuffering = FConnection->WriteBuffering();
    if (!wasBuffering)
        FConnection->OpenWriteBuffer();
    workBegin(wmWrite, 0);
    try {
        const char *p = message.constData();
        const qsizetype n = message.size();
        qsizetype start = 0;
        qint64 written = 0;
        qint64 reported = 0;
        while (start < n) {
            qsizetype end = start;
            while (end < n && p[end] != '\r' && p[end] != '\n')
                ++end;
            // RFC 5321 4.5.2: a line that begins with "." gets one more.
            if (p[start] == '.' && end > start) {
                FConnection->Write(QByteArray("."));
                ++written;
            }
            FConnection->Write(QByteArray::fromRawData(p + start, end - start) + "\r\n");
            written += end - start + 2;
            if (end < n && p[end] == '\r' && end + 1 < n && p[end + 1] == '\n')
                ++end;
            start = end + 1;
            if (written - reported >= 64 * 1024) {
                reported = written;
                work(wmWrite, written);
            }
        }
        if (!wasBuffering)
            FConnection->CloseWriteBuffer();
        work(wmWrite, written);
    } catch (...) {
        if (!wasBuffering)
            FConnection->ClearWriteBuffer();
        workEnd(wmWrite);
        throw;
    }
    workEnd(wmWrite);
}

bool TIdMessageTransport::ReadDataLine(QByteArrayView &line)
{
    line = FConnection->ReadLineView();
    if (!line.isEmpty() && line.front() == '.') {
        if (line.size() == 1)
            return false;
        line = line.sliced(1);
    }
    return true;
}

void TIdMessageTransport::ReadDataLines(TIdMessageSink &sink, bool reportWork)
{
    if (reportWork)
        workBegin(wmRead, 0);
    try {
        sink.BeginMessage();
        QByteArrayView line;
        qint64 count = 0;
        qint64 reported = 0;
        while (ReadDataLine(line)) {
            sink.AddLine(line);
            count += line.size() + 2;
            if (reportWork && count - reported >= 64 * 1024) {
                reported = count;
                work(wmRead, count);
            }
        }
        sink.EndMessage();
        if (reportWork)
            work(wmRead, count);
    } catch (...) {
        if (reportWork)
            workEnd(wmRead);
        throw;
    }
    if (reportWork)
        workEnd(wmRead);
}

void TIdMessageTransport::WriteMessage(TIdMessage &message, bool headersOnly)
{
    FStream->Begin();
    FMessageClient.SetConnection(FStream.get(), TIdMessageLineReader::skStreamDotted);
    workBegin(wmWrite, 0);
    std::exception_ptr failure;
    try {
        FMessageClient.WriteMessage(message, headersOnly);
    } catch (...) {
        failure = std::current_exception();
    }
    FMessageClient.SetConnection(nullptr);
    workEnd(wmWrite);
    // A broken connection is the cause of any writing error that follows it.
    if (FStream->Error()) {
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (...) {
                qCDebug(zvLogMail) << "writing a message after the connection broke:"
                                   << zv::currentExceptionText();
            }
        }
        std::rethrow_exception(FStream->Error());
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TIdMessageTransport::ReadMessage(TIdMessage &message, bool headersOnly)
{
    FStream->Begin();
    FMessageClient.SetConnection(FStream.get(), TIdMessageLineReader::skStreamDotted);
    workBegin(wmRead, 0);
    std::exception_ptr failure;
    try {
        FMessageClient.ReadMessage(message, headersOnly);
    } catch (...) {
        failure = std::current_exception();
    }
    FMessageClient.SetConnection(nullptr);
    try {
        // Whatever the message client left (headers only, text after the
        // last boundary, a part it gave up on) is still on the connection.
        FStream->Drain();
    } catch (...) {
        workEnd(wmRead);
        throw;
    }
    work(wmRead, FStream->Count());
    workEnd(wmRead);
    if (failure)
        std::rethrow_exception(failure);
}
