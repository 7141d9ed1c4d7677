#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QIODevice;
class TIdMessage;
class TIdEncoder;

// Reads the lines of a message text from a device without copying them.
//
// Dot-terminated sources (a POP3 reply, our own message files) end at the line
// "." and give back lines beginning with ".." with one dot less; other sources
// (another program's .eml file) end at the end of the device and keep every
// line as it is. A line longer than MaxPiece comes in pieces (Partial set),
// so no line of any length makes memory grow.
class TIdMessageLineReader
{
public:
    enum TSourceKind {
        skConnection, // a socket: "." ends, waits for data up to ReadTimeout
        skStream,     // a file or buffer: dot-terminated when it ends with a "." line
        skStreamDotted,
        skStreamPlain
    };
    explicit TIdMessageLineReader(QIODevice &device, TSourceKind kind = skStream);

    // The next line without its line end (LF, or CR LF; with crlfOnly only CR
    // LF ends a line). False at the end of the message. The view is valid
    // until the next call.
    bool ReadLine(QByteArrayView &line, bool crlfOnly = false);
    bool Partial() const { return FPartial; }
    bool AtEnd() const { return FEnded; }
    bool DotTerminated() const { return FDotted; }
    // A line handed back is returned by the next ReadLine.
    void UnreadLine(const QByteArray &line);

    int ReadTimeout = 60000;
    static constexpr qsizetype MaxPiece = 256 * 1024;

private:
    bool Fill();
    QIODevice &FDevice;
    bool FConnection;
    bool FDotted;
    QByteArray FBuffer;
    qsizetype FPos = 0;
    bool FEof = false;
    bool FEnded = false;
    bool FPartial = false;
    bool FPrevPartial = false;
    bool FHasUnread = false;
    QByteArray FUnread;
    QByteArray FLineCopy;
};

// Decoder of one part; owned by the caller, lives for one part.
class TIdMessageDecoder
{
public:
    enum { pkEnd = 0, pkText = 1, pkAttachment = 2, pkSkip = 3 };
    TIdMessageDecoder(TIdMessage *owner, TIdMessageLineReader *source) : FOwner(owner), FSource(source) {}
    virtual ~TIdMessageDecoder() = default;

    // Reads the body into the destination (a device, or bytes when device is
    // null); returns the decoder for the next part, or nothing.
    virtual std::unique_ptr<TIdMessageDecoder> ReadPartBody(QIODevice *device, QByteArray *bytes,
                                                            bool &messageEnd) = 0;
    virtual void ReadPartHeader() {}

    QStringList HeaderValues; // name=value
    QString PartFileName;
    int PartKind = pkText;
    TIdMessageLineReader *LineSource() const { return FSource; }
    void SetLineSource(TIdMessageLineReader *source) { FSource = source; }
    TIdMessage *Owner() const { return FOwner; }
    // Decoded bytes of the last part body.
    qint64 DecodedSize = 0;

protected:
    TIdMessage *FOwner;
    TIdMessageLineReader *FSource;
};

class TIdMessageDecoderInfo
{
public:
    virtual ~TIdMessageDecoderInfo() = default;
    virtual std::unique_ptr<TIdMessageDecoder> StartsPart(TIdMessage &message, QByteArrayView line,
                                                          TIdMessageLineReader *source) const = 0;
};

class TIdMessageDecoderMIME : public TIdMessageDecoder
{
public:
    TIdMessageDecoderMIME(TIdMessage *owner, TIdMessageLineReader *source);
    void ReadPartHeader() override;
    std::unique_ptr<TIdMessageDecoder> ReadPartBody(QIODevice *device, QByteArray *bytes,
                                                    bool &messageEnd) override;
    void ClassifyPart(const QString &contentType, const QString &disposition);
    static QString FileNameFromParams(const QString &contentType, const QString &dispositionParams);

    QString PartBoundary;
    QByteArray FirstLine;
    bool HasFirstLine = false;
    bool BodyEncoded = false;
    // Limits for outside input.
    static constexpr int MaxHeaderLines = 1000;
    static constexpr int MaxHeaderBytes = 256 * 1024;
    static constexpr int MaxDepth = 64;
};

class TIdMessageDecoderInfoMIME : public TIdMessageDecoderInfo
{
public:
    std::unique_ptr<TIdMessageDecoder> StartsPart(TIdMessage &message, QByteArrayView line,
                                                  TIdMessageLineReader *source) const override;
};

class TIdMessageDecoderUUE : public TIdMessageDecoder
{
public:
    using TIdMessageDecoder::TIdMessageDecoder;
    std::unique_ptr<TIdMessageDecoder> ReadPartBody(QIODevice *device, QByteArray *bytes,
                                                    bool &messageEnd) override;
    QString CodingType; // "UUE" or "XXE"
};

class TIdMessageDecoderInfoUUE : public TIdMessageDecoderInfo
{
public:
    std::unique_ptr<TIdMessageDecoder> StartsPart(TIdMessage &message, QByteArrayView line,
                                                  TIdMessageLineReader *source) const override;
};

// The decoder registry ("MIME", then "UUE").
namespace TIdMessageDecoderList {
std::unique_ptr<TIdMessageDecoder> FindStart(TIdMessage &message, QByteArrayView line,
                                             TIdMessageLineReader *source);
}
void RegisterMessageDecoder(const QString &name, std::unique_ptr<TIdMessageDecoderInfo> info);

// Encoders of part contents.
class TIdMessageEncoder
{
public:
    virtual ~TIdMessageEncoder() = default;
    virtual void EncodeContent(QIODevice &source, QIODevice &destination) = 0;
    QString PartFileName;
    int PermissionCode = 660;
};

class TIdMessageEncoderMIME : public TIdMessageEncoder
{
public:
    // 57-byte blocks as 76-character base64 lines with CR LF.
    void EncodeContent(QIODevice &source, QIODevice &destination) override;
};

class TIdMessageEncoderQuotedPrintable : public TIdMessageEncoder
{
public:
    void EncodeContent(QIODevice &source, QIODevice &destination) override;
};

class TIdMessageEncoderUUEBase : public TIdMessageEncoder
{
public:
    void EncodeContent(QIODevice &source, QIODevice &destination) override;

protected:
    virtual std::unique_ptr<TIdEncoder> MakeEncoder() const = 0;
    virtual char FillChar() const = 0;
};

class TIdMessageEncoderUUE : public TIdMessageEncoderUUEBase
{
protected:
    std::unique_ptr<TIdEncoder> MakeEncoder() const override;
    char FillChar() const override { return '`'; }
};

class TIdMessageEncoderXXE : public TIdMessageEncoderUUEBase
{
protected:
    std::unique_ptr<TIdEncoder> MakeEncoder() const override;
    char FillChar() const override { return '+'; }
};

class TIdMessageEncoderInfo
{
public:
    virtual ~TIdMessageEncoderInfo() = default;
    virtual std::unique_ptr<TIdMessageEncoder> CreateEncoder() const = 0;
    virtual void PrepareHeaders(TIdMessage &) const {}
};

class TIdMessageEncoderInfoMIME : public TIdMessageEncoderInfo
{
public:
    std::unique_ptr<TIdMessageEncoder> CreateEncoder() const override;
    void PrepareHeaders(TIdMessage &message) const override;
};

// Registry names: "MIME", "QP", "UUE", "XXE".
// Raises EIdException "Message encoder not found: <name>" for other names.
const TIdMessageEncoderInfo *FindMessageEncoder(const QString &name);
void RegisterMessageEncoder(const QString &name, std::unique_ptr<TIdMessageEncoderInfo> info);
