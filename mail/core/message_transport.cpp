#include "mail/core/message_transport.h"

void TIdMessageTransport::WriteRawMessage(const QByteArray &message)
{
    const bool wasBuffering = FConnection->WriteBuffering();
    if (!wasBuffering)
        FConnection->OpenWriteBuffer();
    try {
        const char *p = message.constData();
        const qsizetype n = message.size();
        qsizetype start = 0;
        while (start < n) {
            qsizetype end = start;
            while (end < n && p[end] != '\r' && p[end] != '\n')
                ++end;
            // RFC 5321 4.5.2: a line that begins with "." gets one more.
            if (p[start] == '.' && end > start)
                FConnection->Write(QByteArray("."));
            FConnection->Write(QByteArray::fromRawData(p + start, end - start) + "\r\n");
            if (end < n && p[end] == '\r' && end + 1 < n && p[end + 1] == '\n')
                ++end;
            start = end + 1;
        }
        if (!wasBuffering)
            FConnection->CloseWriteBuffer();
    } catch (...) {
        if (!wasBuffering)
            FConnection->ClearWriteBuffer();
        throw;
    }
}

bool TIdMessageTransport::ReadDataLine(QByteArray &line)
{
    line = FConnection->ReadLine();
    if (!line.isEmpty() && line.at(0) == '.') {
        if (line.size() == 1)
            return false;
        line.remove(0, 1);
    }
    return true;
}

void TIdMessageTransport::ReadDataLines(TIdMessageSink &sink)
{
    sink.BeginMessage();
    QByteArray line;
    while (ReadDataLine(line))
        sink.AddLine(line);
    sink.EndMessage();
}
