#pragma once

#include "mail/core/outgoing_message.h"

#include <QObject>
#include <QStringList>

#include <vector>

class QAction;
class QListWidget;
class QMenu;
class TDocDM;
class TComposerWindow;

// The composer's attachments: the list under the subject, files added by the
// dialog and by dropping, and the own contact card. The files live in the
// message's work folder; the actions and the menu belong to the window.
class TComposerAttachments : public QObject
{
    Q_OBJECT

public:
    // `list` is the window's attachment list, hidden while it is empty.
    TComposerAttachments(TComposerWindow &form, TDocDM &docDM, QListWidget *list);

    // A file of the work folder (already copied there) as an attachment.
    void AddFile(const QString &fileName, const QString &contentType = QString());
    // Files copied into the work folder as they are named (a file of that
    // name there is replaced) and added to the list.
    void InsertFiles(const QStringList &paths);
    // Dropped files: existing files only, each under a free name.
    void AddDroppedFiles(const QStringList &paths);
    void DeleteSelected();
    // The selected (or all) attachments copied into `folder`.
    void SaveTo(const QString &folder, bool all);
    // The own card of the setting VCardName as "<display name>.vcf".
    void InsertVCard();

    const std::vector<TOutgoingPart> &Rows() const { return FRows; }
    QListWidget *List() const { return FList; }

    QAction *InsertAttachments = nullptr, *OpenAttachment = nullptr, *OpenAttachmentWith = nullptr,
            *SaveAttachment = nullptr, *SaveAllAttachments = nullptr, *DelAttachment = nullptr,
            *AttachmentProperties = nullptr, *InsertVCardAction = nullptr;
    QMenu *pmAttachments = nullptr;

private:
    void buildActions();
    void setUpList();
    void addItem(const QString &fileName);
    void changed();
    void updateActions();
    QString rememberedSaveFolder() const;
    void setRememberedSaveFolder(const QString &folder);

    TComposerWindow &FForm;
    TDocDM &FDocDM;
    QListWidget *FList;
    std::vector<TOutgoingPart> FRows;
};
