#pragma once

#include "foundation/zv_types.h"
#include "mail/core/message.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class TZvDataSet;

// A mail message that stores itself in the identity database and loads itself
// back: one `mail_messages` row, "A" (attachment) and "R" (related inline
// part) rows of `message_parts`, and one file per part in the identity's
// attachments folder named by the part row's `attachment_id` + ".dat".
//
// Texts are Unicode in memory and in the tables, so "localising" texts (the
// ISO-8859-2 / windows-1250 byte mapping) keeps every character as it is;
// the charset of the message is still stored in `char_set`.
//
// Part file names come from the message; they are always reduced to a bare
// file name before any file is written in the work folder.
class TIdDBMessage : public TIdMessage
{
public:
    TIdDBMessage();
    ~TIdDBMessage() override;

    int AccountId = 0;
    bool EncryptPGP = false;
    int FolderId = 0;
    bool Localize = true;
    qint64 MsgSize = 0;
    TMailMsgType MsgType = mmtNew;
    int RecordId = 0;
    bool SignPGP = false;
    TZvDataSet *Messages = nullptr;
    TZvDataSet *Attachments = nullptr;
    TZvDataSet *RelatedParts = nullptr;

    // With a trailing '/'. When the folder exists, part contents go into its
    // ".dat" files, else into the `attachment` BLOB of the part row.
    QString AttachmentFolder;
    // The object's own folder for part files of a loaded message, made on
    // first use: most received messages never need one.
    const QString &WorkFolder() const;
    bool Recognized = false;
    bool HasAlternative = false;
    int BodyFormat = 0; // 0 plain, 1 HTML, 2 both
    // The lines of the body AnalyzeContent found, and those lines joined with
    // CR LF, made anew when asked: a body read as one text part is held once,
    // as its bytes as read.
    QStringList BodyLines() const { return TIdBodyText(FBodyText).Lines(); }
    QString JoinedBodyText() const { return TIdBodyText(FBodyText).Text(); }
    QStringList PartFileNames;
    int AlternativeIndex = -1;
    int RelatedIndex = -1;

    void Clear() override;
    void SaveToDatabase();
    void LoadFromDatabase();
    // Loading re-reads the part datasets first; a caller that has just
    // opened them on this message's parts turns that off.
    bool RefreshPartSets = true;
    void AnalyzeContent();
    // Set by a caller that ran AnalyzeContent and changed nothing since:
    // saving then takes the body text and part names from that analysis
    // rather than working them out again. Clear() resets it.
    bool ContentAnalyzed = false;
    QString GetMainContentType();
    QString GetEffectiveCharset();
    qint64 ComputeSize();
    void SetCharsetIso88592();
    QString FindInlineReference(TIdMessagePart *part, const QString &bodyText) const;
    // Delete the part rows (and their files) of the kind of the stored
    // message `RecordId`, and of no other message.
    void DeleteAttachmentRows();
    void DeleteRelatedPartRows();
    // With this set, a save inside the caller's transaction keeps the files
    // of replaced part rows until FinishPartFiles: the caller commits or
    // rolls back, and only then are the old files or the new ones removed.
    bool DeferPartFileChanges = false;
    void FinishPartFiles(bool committed);

    // The `attachment_id` of a part loaded from a part row; 0 for others.
    qint64 PartRowId(const TIdMessagePart *part) const { return FPartRowIds.value(part, 0); }

    QString LocalizeText(const QString &charset, const QString &text) const;
    QString DelocalizeText(const QString &charset, const QString &text) const;
    // Stored format letter of a BodyFormat value: "P", "H" or "B".
    static QString FormatLetter(int format);

private:
    // The stored body as it is gathered: one text body alone stays that body
    // (its bytes as read), and becomes a text once a second piece joins it.
    struct GatheredBody
    {
        const TIdBodyText *Single = nullptr;
        QString Text;
        void Add(const TIdBodyText &body);
        void Set(const QString &text);
        const QString &Materialize();
    };
    void GetBodyText(int &format, GatheredBody &body);
    void FindTextPart(int &htmlIndex, int &plainIndex);
    void ConvertCalendarParts();
    QStringList MakePartFileNames();
    QString InlinePartFileName(int index);
    QString AttachmentFileName(int index);
    void WriteHeaderColumns();
    void StorePart(TIdAttachment *attachment, TZvDataSet &dataset, const QString &kind, int messageId,
                   const QString &contentType, const QString &contentId, const QString &fileName,
                   bool nullMeta);
    void DeletePartRows(TZvDataSet *dataset, const QString &kind);
    void LoadHeaderFields();
    void LoadBody(int attachmentCount, int relatedCount);
    void LoadParts(TZvDataSet *dataset, const QString &kind);
    TIdText *AddTextPart(const QString &type, const QStringList &lines);
    QString PartFilePath(qint64 attachmentId) const;
    QString SafeWorkName(const QString &fileName, int index) const;
    int CurrentMessageId() const;
    int CountParts(TZvDataSet *dataset, const QString &kind, int messageId);

    void SaveRows();

    mutable QString FWorkFolder;
    // The body of the last AnalyzeContent: its UTF-8 shared with a text
    // part's bytes, or else its text.
    std::optional<QByteArray> FAnalyzedUtf8;
    QString FAnalyzedBody;
    TIdBodyText FBodyText;
    QHash<const TIdMessagePart *, qint64> FPartRowIds;
    QStringList FNewPartFiles;     // part files written by the save in progress
    QStringList FRemovedPartFiles; // files of deleted part rows, kept until FinishPartFiles
};
