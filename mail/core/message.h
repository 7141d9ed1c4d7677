#pragma once

#include "mail/core/header_list.h"
#include "services/mime/email_address.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QIODevice;
class TIdMessage;
class TIdMessageParts;
class TIdMessageEncoderInfo;

// The in-memory internet mail message: typed header fields, address lists, the
// raw header lines, the main body and the MIME parts.
//
// Texts are Unicode. Header texts are decoded from their encoded words when a
// message is read; text bodies keep the bytes as read (transfer encoding
// undone, in the part's charset) and turn into lines only when asked.
//
// Reading and writing whole messages (the POP3/SMTP clients, .eml files):
//   TIdMessage::LoadFromFile / ReadFromStream(QIODevice &) read the message
//   text; SaveToFile / WriteToStream(QIODevice &) write it. The stream form is
//   the one a client sends after DATA: header block, empty line, body with
//   every line beginning with "." given one more ".", and a last line ".".
//   Streams without that last line (any other program's .eml file) are read
//   as they are, without removing dots. The network side drives the same code
//   through TIdMessageClient (message_client.h) on its socket
//   (TIdMessageLineReader::skConnection: whole lines only, up to the "." line,
//   nothing after it is consumed); lines already freed of dot transparency
//   (a POP3 reply collected by the transport) are read with ReadFromStream on
//   a QBuffer holding them with CR LF line ends.

enum TIdMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };
enum TIdMessageEncoding { meDefault, meMIME, mePlainText };

// Lines of a text body. Kept as the bytes read (CR LF line ends, in Charset)
// until the lines are asked for, so parsing costs no string per line.
class TIdBodyText
{
public:
    QStringList Lines() const;
    void SetLines(const QStringList &lines);
    // The lines joined with CR LF (no line end after the last).
    QString Text() const;
    void SetText(const QString &text);
    void Append(const QString &line);
    int Count() const { return static_cast<int>(Lines().size()); }
    bool IsEmpty() const;
    void Clear();
    // Only blanks, tabs, CR and LF.
    bool IsBlank() const;
    bool HasEightBitText() const;
    // Text() in UTF-8 when that is the bytes as read but a last CR LF, shared
    // with them and not copied: they are UTF-8 or ASCII, every line break is
    // CR LF and some text is there. Else nothing.
    std::optional<QByteArray> TextAsReadUtf8() const;
    // A body of what splitting Text() into lines again gives: these lines
    // but the last when it is empty. It shares the bytes as read.
    TIdBodyText LinesOfText() const;

    // Calls `line` with every line Lines() gives, one at a time and without
    // making the list: as text, or, when the bytes as read are all ASCII in
    // a charset that keeps ASCII as it is, as those bytes (`text` null).
    void ForEachLine(const std::function<void(QStringView text, QByteArrayView ascii)> &line) const;

    // The decoded bytes as read, and their charset; empty after SetLines.
    const QByteArray &Bytes() const { return FBytes; }
    void SetBytes(const QByteArray &bytes, const QString &charset);
    QByteArray &BytesForAppend()
    {
        FLines.reset();
        FText.reset();
        return FBytes;
    }
    const QString &Charset() const { return FCharset; }
    void SetCharset(const QString &charset);

private:
    QByteArray FBytes;
    QString FCharset;
    mutable std::optional<QStringList> FLines;
    // Text() is asked for several times while a message is stored.
    mutable std::optional<QString> FText;
    bool FFromLines = false;
};

// Whether a charset's bytes below 0x80 are always ASCII, so that ASCII
// text is the same bytes in it (UTF-8, the ISO-8859 and windows sets, ...;
// not UTF-7, UTF-16 or the ISO-2022 sets). No charset counts as ASCII.
bool CharsetKeepsAscii(const QString &charset);

// The multipart boundaries in use, with the index of the part that opened
// each level (-1 for the message). Entry 0 is the top.
class TIdMIMEBoundary
{
public:
    void PushBoundary(const QString &boundary, int parentPart = -1);
    void PopBoundary();
    QString TopBoundary() const;
    int TopParentPart() const;
    // Entry at a position (0 = top): empty and -1 beyond the end.
    QString GetEntry(int index, int *parentPart = nullptr) const;
    int Depth() const { return static_cast<int>(FEntries.size()); }
    void ClearAll() { FEntries.clear(); }

private:
    std::vector<std::pair<QString, int>> FEntries; // back() is the top
};

namespace TIdMIMEBoundaryStrings {
// 34 random letters and digits with "=_" at a random place.
QString NewBoundary();
} // namespace TIdMIMEBoundaryStrings

class TIdMessagePart
{
public:
    virtual ~TIdMessagePart() = default;
    TIdMessagePart(const TIdMessagePart &) = delete;
    TIdMessagePart &operator=(const TIdMessagePart &) = delete;

    QString ContentTransfer() const { return GetPartTransferEncoding(); }
    void SetContentTransfer(const QString &value) { SetPartTransferEncoding(value); }
    QString ContentType() const { return GetPartContentType(); }
    void SetContentType(const QString &value) { SetPartContentType(value); }
    const QString &CharSet() const { return FCharSet; }
    void SetCharSet(const QString &value) { FCharSet = value; }
    TIdHeaderList &ExtraHeaders() { return FExtraHeaders; }
    const TIdHeaderList &ExtraHeaders() const { return FExtraHeaders; }
    void SetExtraHeaders(const TIdHeaderList &value) { FExtraHeaders.Assign(value); }
    QString ContentID() const { return GetPartContentId(); }
    void SetContentID(const QString &value) { SetPartContentId(value); }
    QString ContentDescription() const { return GetPartDescription(); }
    void SetContentDescription(const QString &value) { SetPartDescription(value); }
    QString ContentLocation() const { return GetPartLocation(); }
    void SetContentLocation(const QString &value) { SetPartLocation(value); }
    int ParentPart() const { return FParentPart; }
    void SetParentPart(int value) { FParentPart = value; }
    TIdHeaderList &PartHeaders() { return FPartHeaders; }
    const TIdHeaderList &PartHeaders() const { return FPartHeaders; }

    virtual QString GetPartContentType() const;
    virtual QString GetPartTransferEncoding() const;
    virtual QString GetPartContentId() const;
    virtual QString GetPartLocation() const;
    virtual QString GetPartDescription() const;
    virtual void SetPartContentType(const QString &value);
    virtual void SetPartTransferEncoding(const QString &value);
    virtual void SetPartContentId(const QString &value);
    virtual void SetPartDescription(const QString &value);
    virtual void SetPartLocation(const QString &value);
    // 1 for attachments, 0 for text parts.
    virtual int IsAttachmentPart() const = 0;

    virtual void Assign(const TIdMessagePart &other);
    // The media type of a Content-Type value (the default when it is empty).
    QString ResolveContentType(const QString &headerValue) const;
    TIdMessageParts *Collection() const { return FCollection; }
    TIdMessage *OwnerMessage() const;

protected:
    explicit TIdMessagePart(TIdMessageParts *collection) : FCollection(collection) {}

private:
    TIdMessageParts *FCollection;
    QString FCharSet;
    TIdHeaderList FExtraHeaders;
    TIdHeaderList FPartHeaders;
    int FParentPart = -1;
};

class TIdText : public TIdMessagePart
{
public:
    explicit TIdText(TIdMessageParts *collection, const QStringList *body = nullptr);
    TIdBodyText &Body() { return FBody; }
    const TIdBodyText &Body() const { return FBody; }
    virtual void SetBodyLines(const QStringList &lines) { FBody.SetLines(lines); }
    virtual void SetTextCharset(const QString &charset);
    bool HasEightBitText() const { return FBody.HasEightBitText(); }

    QString GetPartContentType() const override;
    void SetPartContentType(const QString &value) override;
    int IsAttachmentPart() const override { return 0; }
    void Assign(const TIdMessagePart &other) override;

private:
    TIdBodyText FBody;
};

class TIdAttachment : public TIdMessagePart
{
public:
    const QString &AttachName() const { return FAttachName; }
    void SetAttachName(const QString &value) { FAttachName = value; }
    // Former name kept for callers that use it.
    const QString &FileName() const { return FAttachName; }

    QString GetPartContentType() const override;
    int IsAttachmentPart() const override { return 1; }
    void Assign(const TIdMessagePart &other) override;

    virtual QString GetDisposition() const;
    virtual QString GetNameParameter() const;
    virtual void SetDisposition(const QString &value);
    // Content access. Open/Close bracket reading; Create/Finish bracket writing
    // decoded content.
    virtual QIODevice *OpenContentRead() = 0;
    virtual void CloseContentRead() = 0;
    virtual QIODevice *CreateContentWrite() = 0;
    virtual void FinishContentWrite() = 0;
    virtual void LoadContentFromFile(const QString &fileName);
    virtual void LoadContentFromStream(QIODevice &stream);
    virtual void SaveContentToFile(const QString &fileName);
    virtual void SaveContentToStream(QIODevice &stream);

protected:
    using TIdMessagePart::TIdMessagePart;

private:
    QString FAttachName;
};

// Content kept in a file; decoded content goes into a new temporary file that
// is deleted with the part.
class TIdAttachmentFile : public TIdAttachment
{
public:
    TIdAttachmentFile(TIdMessageParts *collection, const QString &path = QString());
    ~TIdAttachmentFile() override;
    const QString &ContentPath() const { return FContentPath; }
    void SetContentPath(const QString &path) { FContentPath = path; }
    bool IsTempContent() const { return FIsTempContent; }
    void SetIsTempContent(bool value) { FIsTempContent = value; }
    bool IsBlocked() const { return FIsBlocked; }

    QIODevice *OpenContentRead() override;
    void CloseContentRead() override;
    QIODevice *CreateContentWrite() override;
    void FinishContentWrite() override;
    void SaveContentToFile(const QString &fileName) override;

private:
    QString FContentPath;
    bool FIsTempContent = false;
    bool FIsBlocked = false;
    std::unique_ptr<QFile> FStream;
};

// Content kept in memory.
class TIdAttachmentMemory : public TIdAttachment
{
public:
    explicit TIdAttachmentMemory(TIdMessageParts *collection, const QByteArray &data = QByteArray());
    ~TIdAttachmentMemory() override;
    const QByteArray &DataBytes() const { return FData; }
    void SetDataBytes(const QByteArray &data) { FData = data; }

    QIODevice *OpenContentRead() override;
    void CloseContentRead() override;
    QIODevice *CreateContentWrite() override;
    void FinishContentWrite() override;

private:
    QByteArray FData;
    std::unique_ptr<QIODevice> FStream;
};

class TIdMessageParts
{
public:
    explicit TIdMessageParts(TIdMessage *owner = nullptr);
    ~TIdMessageParts();
    TIdMessageParts(const TIdMessageParts &) = delete;
    TIdMessageParts &operator=(const TIdMessageParts &) = delete;

    int Count() const { return static_cast<int>(FParts.size()); }
    TIdMessagePart *GetPart(int index) const { return FParts.at(static_cast<size_t>(index)).get(); }
    TIdMessagePart *operator[](int index) const { return GetPart(index); }
    template <typename T, typename... Args> T *Add(Args &&...args)
    {
        auto part = std::unique_ptr<T>(new T(this, std::forward<Args>(args)...));
        T *raw = part.get();
        FParts.push_back(std::move(part));
        return raw;
    }
    void Delete(int index);
    void Remove(TIdMessagePart *part);
    void Clear() { FParts.clear(); }
    int IndexOf(const TIdMessagePart *part) const;

    const QString &AttachmentEncoding() const { return FAttachmentEncoding; }
    // Raises EIdException when no message encoder has that name.
    void SetAttachmentEncoding(const QString &value);
    const TIdMessageEncoderInfo *EncoderInfo() const { return FEncoderInfo; }
    void CountParts();
    int AttachmentTotal() const { return FAttachmentTotal; }
    int TextPartTotal() const { return FTextPartTotal; }
    int RelatedPartTotal() const { return FRelatedPartTotal; }
    TIdMessage *GetOwnerMessage() const { return FOwner; }

private:
    TIdMessage *FOwner;
    std::vector<std::unique_ptr<TIdMessagePart>> FParts;
    QString FAttachmentEncoding;
    const TIdMessageEncoderInfo *FEncoderInfo = nullptr;
    int FAttachmentTotal = 0;
    int FTextPartTotal = 0;
    int FRelatedPartTotal = 0;
};

class TIdMessage
{
public:
    using TIdInitializeIsoEvent = std::function<void(QString &headerEncoding, QString &charSet)>;
    using TIdCreateAttachmentEvent =
        std::function<void(TIdMessage &msg, const QStringList &headers, TIdAttachment *&attachment)>;

    TIdMessage();
    virtual ~TIdMessage();
    TIdMessage(const TIdMessage &) = delete;
    TIdMessage &operator=(const TIdMessage &) = delete;

    // Fields.
    QString AttachmentEncoding() const { return FParts.AttachmentEncoding(); }
    void SetAttachmentEncoding(const QString &value) { FParts.SetAttachmentEncoding(value); }
    TIdBodyText &Body() { return FBody; }
    const TIdBodyText &Body() const { return FBody; }
    TIdEMailAddressList &BccList() { return FBccList; }
    const QString &CharSet() const { return FCharSet; }
    void SetCharSet(const QString &value) { FCharSet = value; }
    TIdEMailAddressList &CCList() { return FCCList; }
    const QString &ContentType() const { return FContentType; }
    void SetContentType(const QString &value) { FContentType = value; }
    const QString &ContentTransferEncoding() const { return FContentTransferEncoding; }
    void SetContentTransferEncoding(const QString &value) { FContentTransferEncoding = value; }
    const QString &ContentDisposition() const { return FContentDisposition; }
    void SetContentDisposition(const QString &value) { FContentDisposition = value; }
    // Local time; invalid means "the time the headers are built".
    const QDateTime &Date() const { return FDate; }
    void SetDate(const QDateTime &value) { FDate = value; }
    TIdMessageEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TIdMessageEncoding value);
    TIdHeaderList &ExtraHeaders() { return FExtraHeaders; }
    TIdEMailAddressList &FromList() { return FFromList; }
    // The first item of FromList (added when the list is empty).
    TIdEMailAddressItem &From();
    void SetFrom(const TIdEMailAddressItem &value) { From().Assign(value); }
    QStringList &NewsGroups() { return FNewsGroups; }
    bool NoEncode() const { return FNoEncode; }
    void SetNoEncode(bool value) { FNoEncode = value; }
    bool NoDecode() const { return FNoDecode; }
    void SetNoDecode(bool value) { FNoDecode = value; }
    const QString &Organization() const { return FOrganization; }
    void SetOrganization(const QString &value) { FOrganization = value; }
    TIdMessagePriority Priority() const { return FPriority; }
    void SetPriority(TIdMessagePriority value) { FPriority = value; }
    TIdEMailAddressItem &ReceiptRecipient() { return FReceiptRecipient; }
    TIdEMailAddressList &Recipients() { return FRecipients; }
    const QString &References() const { return FReferences; }
    void SetReferences(const QString &value) { FReferences = value; }
    QString InReplyTo() const { return FInReplyTo; }
    void SetInReplyTo(const QString &value);
    TIdEMailAddressList &ReplyTo() { return FReplyTo; }
    const QString &Subject() const { return FSubject; }
    void SetSubject(const QString &value) { FSubject = value; }
    TIdEMailAddressItem &Sender() { return FSender; }
    bool UseNowForDate() const { return !FDate.isValid(); }
    void SetUseNowForDate(bool value);
    const TIdHeaderList &LastGeneratedHeaders() const { return FLastGeneratedHeaders; }
    bool ConvertPreamble() const { return FConvertPreamble; }
    void SetConvertPreamble(bool value) { FConvertPreamble = value; }
    bool ExceptionOnBlockedAttachments() const { return FExceptionOnBlockedAttachments; }
    void SetExceptionOnBlockedAttachments(bool value) { FExceptionOnBlockedAttachments = value; }
    const QString &AttachmentTempDirectory() const { return FAttachmentTempDirectory; }
    void SetAttachmentTempDirectory(const QString &value);
    TIdInitializeIsoEvent OnInitializeISO;
    TIdCreateAttachmentEvent OnCreateAttachment;

    TIdHeaderList &RawHeaders() { return FRawHeaders; }
    TIdMessageParts &MessageParts() { return FParts; }
    TIdMessageParts &PartList() { return FParts; }
    TIdMIMEBoundary &BoundaryStack() { return FBoundaryStack; }
    const QString &MessageId() const { return FMessageId; }
    void SetMessageId(const QString &value);
    bool SinglePartMime() const { return FSinglePartMime; }
    void SetSinglePartMime(bool value) { FSinglePartMime = value; }
    bool SavingToFile() const { return FSavingToFile; }
    const QString &ServerUid() const { return FServerUid; }
    void SetServerUid(const QString &value) { FServerUid = value; }
    bool Encoded() const { return FEncoded; }
    void SetEncoded(bool value) { FEncoded = value; }
    // Whether the way out takes 8-bit text as it is (a file, an SMTP server
    // that announced 8BITMIME). Otherwise a body with 8-bit text and no
    // transfer encoding of its own goes out quoted-printable.
    bool EightBitAllowed() const { return FEightBitAllowed; }
    void SetEightBitAllowed(bool value) { FEightBitAllowed = value; }
    // The transfer encoding the body is written with: the message's own, else
    // the one BuildHeaders chose for its text.
    QString BodyTransferEncoding() const
    {
        return FBodyTransferEncoding.isEmpty() ? FContentTransferEncoding : FBodyTransferEncoding;
    }
    // Whether the text written holds 8-bit octets when 8-bit text is allowed
    // (what an SMTP envelope declares as BODY=8BITMIME).
    bool HasEightBitText() const;

    // Operations.
    virtual void InitializeIso(QString &headerEncoding, QString &charSet);
    virtual void Clear();
    virtual void CreateAttachment(const QStringList &headers, TIdAttachment *&attachment);
    void ClearHeaderFields();
    void ClearBodyAndParts();
    void BuildHeaders();
    void ReadHeaderFields();
    bool BodyIsBlank() const { return FBody.IsBlank(); }
    void ChooseHeaderCharset(QString &headerEncoding, QString &charSet);

    // Raises EIdMessageCannotLoad when the file does not exist.
    void LoadFromFile(const QString &fileName, bool headersOnly = false);
    // Clears the message and reads it from the stream's current position.
    void ReadFromStream(QIODevice &stream, bool headersOnly = false);
    void SaveToFile(const QString &fileName, bool headersOnly = false);
    // The message as a plain RFC 5322 file (.eml): no dot-stuffing and no
    // closing "." line.
    void SaveToPlainFile(const QString &fileName);
    // Writes the message text; unless headers only, a last line ".".
    void WriteToStream(QIODevice &stream, bool headersOnly = false, bool plain = false);

private:
    TIdBodyText FBody;
    TIdEMailAddressList FBccList{this};
    QString FCharSet;
    TIdEMailAddressList FCCList{this};
    QString FContentType;
    QString FContentTransferEncoding;
    QString FContentDisposition;
    QDateTime FDate;
    TIdMessageEncoding FEncoding = meDefault;
    TIdHeaderList FExtraHeaders;
    TIdEMailAddressList FFromList{this};
    QStringList FNewsGroups;
    bool FNoEncode = false;
    bool FNoDecode = false;
    QString FOrganization;
    TIdMessagePriority FPriority = mpNormal;
    TIdEMailAddressItem FReceiptRecipient;
    TIdEMailAddressList FRecipients{this};
    QString FReferences;
    QString FInReplyTo;
    TIdEMailAddressList FReplyTo{this};
    QString FSubject;
    TIdEMailAddressItem FSender;
    TIdHeaderList FLastGeneratedHeaders;
    bool FConvertPreamble = true;
    bool FExceptionOnBlockedAttachments = false;
    QString FAttachmentTempDirectory;
    TIdHeaderList FRawHeaders;
    TIdMessageParts FParts{this};
    TIdMIMEBoundary FBoundaryStack;
    QString FMessageId;
    bool FSinglePartMime = false;
    bool FSavingToFile = false;
    QString FServerUid;
    bool FEncoded = false;
    bool FEightBitAllowed = true;
    QString FBodyTransferEncoding;
};

// Helpers shared with the coders.
QString ExtractBoundaryParam(const QString &contentType);
QString CharsetFromContentType(const QString &contentType);
// The Content-Type a copy of `part` carries (its stored row, a forward, the
// Outbox): the media type (`fallbackType` when it has none) with every
// parameter but the file name, which a writer adds under the copy's own
// name, and the part's charset in place of any written one.
QString CarriedContentType(const TIdMessagePart &part, const QString &fallbackType = QString());
// Gives a part a carried Content-Type and the charset it names.
void SetCarriedContentType(TIdMessagePart &part, const QString &contentType);
TIdMessagePriority PriorityFromText(const QString &text);
// RFC 5322 date-time text of a local date-time (with its UTC offset), and back
// to local time (invalid when unreadable).
QString DateTimeToRfc5322(const QDateTime &dateTime);
QDateTime Rfc5322ToDateTime(const QString &text);
