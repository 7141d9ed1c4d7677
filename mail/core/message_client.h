#pragma once

#include "mail/core/mime_coder.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;
class TIdMessage;

// Writes a TIdMessage as internet message text onto a connection and reads
// such text back. The POP3 and SMTP clients drive it on their socket; the
// message's own file and stream load and save drive it on a file.
//
// Writing produces the SMTP DATA form: the header block, then the body with
// dot-stuffing (a line beginning with "." gets one more); the final "." line
// is not written here. Reading takes lines up to the "." line of a
// dot-terminated source (or the end of a plain stream), undoing dot-stuffing
// for dot-terminated sources only.
class TIdMessageClient
{
public:
    explicit TIdMessageClient(QIODevice *connection = nullptr,
                              TIdMessageLineReader::TSourceKind kind = TIdMessageLineReader::skConnection);
    ~TIdMessageClient();

    QIODevice *Connection() const { return FConnection; }
    void SetConnection(QIODevice *connection,
                       TIdMessageLineReader::TSourceKind kind = TIdMessageLineReader::skConnection);

    void WriteMessage(TIdMessage &message, bool headersOnly = false);
    void WriteMessageHeader(TIdMessage &message);
    void WriteMessageBody(TIdMessage &message);

    void ReadMessage(TIdMessage &message, bool headersOnly = false);
    // Reads header lines into RawHeaders up to the delimiter line (empty: an
    // empty line or the end) and fills the fields; returns whether the header
    // ended with an empty line (a body follows).
    bool ReadMessageHeader(TIdMessage &message);
    void ReadMessageBody(TIdMessage &message);
    void ReadMessageFromStream(TIdMessage &message, QIODevice &stream, bool headersOnly = false);

    // "Encoding text" / "Encoding attachment" before each piece written.
    std::function<void(const QString &status)> OnStatus;
    // Start (true) and end (false) of a read or write phase.
    std::function<void(bool writing, bool begin)> OnWork;
    int ReadTimeout = 60000;
    // Off for plain message files: lines beginning with "." go out as they are.
    bool DotStuffing = true;
    // Header blocks are cut off beyond these (outside input).
    static constexpr int MaxHeaderLines = 10000;
    static constexpr qsizetype MaxHeaderBytes = 4 * 1024 * 1024;
    // Parts beyond this many are read past and dropped.
    static constexpr int MaxParts = 10000;

private:
    class Writer;
    class BodyWriter;
    void ReadTextPart(TIdMessage &message, std::unique_ptr<TIdMessageDecoder> &decoder, bool single,
                      int previousParent, bool &messageEnd);
    void ReadAttachmentPart(TIdMessage &message, std::unique_ptr<TIdMessageDecoder> &decoder,
                            int previousParent, bool &messageEnd);
    TIdMessageLineReader &Reader();

    QIODevice *FConnection;
    TIdMessageLineReader::TSourceKind FKind;
    std::unique_ptr<TIdMessageLineReader> FReader;
};
