#pragma once

#include "mail/core/message_client.h"
#include "mail/core/tls_client.h"

#include <QByteArray>
#include <QList>

#include <exception>
#include <functional>
#include <memory>

class TIdMessage;
class TIdConnectionStream;

// Receives the lines of a message as they come off the connection, already
// without the dot transparency and without their CR LF. The message model
// plugs in here; the plain sinks below serve raw downloads.
class TIdMessageSink
{
public:
    virtual ~TIdMessageSink() = default;
    virtual void BeginMessage() {}
    // The line is only valid during the call.
    virtual void AddLine(QByteArrayView line) = 0;
    virtual void EndMessage() {}
};

// The message as bytes, every line ended by CR LF.
class TIdByteArraySink : public TIdMessageSink
{
public:
    void BeginMessage() override { Data.clear(); }
    void AddLine(QByteArrayView line) override
    {
        Data.append(line);
        Data.append("\r\n", 2);
    }
    QByteArray Data;
};

class TIdLineListSink : public TIdMessageSink
{
public:
    void BeginMessage() override { Lines.clear(); }
    void AddLine(QByteArrayView line) override { Lines.append(line.toByteArray()); }
    QList<QByteArray> Lines;
};

enum TWorkMode { wmRead, wmWrite };

// The message layer of the POP3 and SMTP clients: whole messages in
// internet message format on the connection, with the dot transparency of
// POP3 and SMTP data. Raw text moves through the sinks below; a TIdMessage
// is written and read by the message client (TIdMessageClient) working
// directly on the connection, so no whole message is held in memory.
class TIdMessageTransport : public TIdExplicitTLSClient
{
public:
    TIdMessageTransport(quint16 regularPort, quint16 implicitTLSPort);
    ~TIdMessageTransport() override;

    // Progress of one message transfer: begin (countMax 0: the size is not
    // announced, so every count that follows is progress), the running byte
    // count of the message text, end. Reading counts the text without the
    // dot transparency, writing the bytes sent.
    std::function<void(TWorkMode mode, qint64 countMax)> OnWorkBegin;
    std::function<void(TWorkMode mode, qint64 count)> OnWork;
    std::function<void(TWorkMode mode)> OnWorkEnd;

    // The message client on this connection (for its status texts).
    TIdMessageClient &MessageClient() { return FMessageClient; }

    // Writes the message as internet message text: the header block and,
    // unless headers only, the body, with dot-stuffing. The end line "." is
    // not written here. Errors of the connection are raised as they are.
    void WriteMessage(TIdMessage &message, bool headersOnly = false);
    // Reads the data lines up to the end line "." into the message (which
    // the caller has cleared). The whole data is always consumed, so the
    // protocol stays in step even when the message text cannot be parsed.
    void ReadMessage(TIdMessage &message, bool headersOnly = false);

    // Writes message text with its lines ended by CR LF (bare CR or LF become
    // CR LF), a "." in front of every line that begins with "." and a final
    // line break; the end line "." is not written here.
    void WriteRawMessage(const QByteArray &message);

    // Reads data lines up to the end line ".", each without its first dot
    // when it begins with "..". Every line goes to the sink. A message (not
    // a capability or id list) reports its progress.
    void ReadDataLines(TIdMessageSink &sink, bool reportWork = false);

protected:
    // One data line; false for the end line ".".
    bool ReadDataLine(QByteArrayView &line);

private:
    friend class TIdConnectionStream;
    void workBegin(TWorkMode mode, qint64 countMax);
    void work(TWorkMode mode, qint64 count);
    void workEnd(TWorkMode mode);

    std::unique_ptr<TIdConnectionStream> FStream;
    TIdMessageClient FMessageClient;
};
