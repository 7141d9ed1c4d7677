#pragma once

#include "mail/core/tls_client.h"

#include <QByteArray>
#include <QList>

// Receives the lines of a message as they come off the connection, already
// without the dot transparency and without their CR LF. The message model
// plugs in here; the plain sinks below serve raw downloads.
class TIdMessageSink
{
public:
    virtual ~TIdMessageSink() = default;
    virtual void BeginMessage() {}
    virtual void AddLine(const QByteArray &line) = 0;
    virtual void EndMessage() {}
};

// The message as bytes, every line ended by CR LF.
class TIdByteArraySink : public TIdMessageSink
{
public:
    void BeginMessage() override { Data.clear(); }
    void AddLine(const QByteArray &line) override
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
    void AddLine(const QByteArray &line) override { Lines.append(line); }
    QList<QByteArray> Lines;
};

// The message layer of the POP3 and SMTP clients: whole messages in
// internet message format on the connection, with the dot transparency of
// POP3 and SMTP data. (TIdMessageClient turns a TIdMessage into such text
// and back; this class moves the text.)
class TIdMessageTransport : public TIdExplicitTLSClient
{
public:
    using TIdExplicitTLSClient::TIdExplicitTLSClient;

    // Writes message text with its lines ended by CR LF (bare CR or LF become
    // CR LF), a "." in front of every line that begins with "." and a final
    // line break; the end line "." is not written here.
    void WriteRawMessage(const QByteArray &message);

    // Reads data lines up to the end line ".", each without its first dot
    // when it begins with "..". Every line goes to the sink.
    void ReadDataLines(TIdMessageSink &sink);

protected:
    // One data line; false for the end line ".".
    bool ReadDataLine(QByteArray &line);
};
