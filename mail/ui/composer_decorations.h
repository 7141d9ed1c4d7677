#pragma once

#include "mail/core/emoticons.h"
#include "mail/core/outgoing_message.h"

#include <QObject>
#include <QStringList>

#include <vector>

class QAction;
class QColor;
class QMenu;
class QWidget;
class TDocDM;
class TComposerWindow;
class TZvDatabase;

// The decorations of the composer's body: background picture, colour and
// sound, stationery, the emoticon bar, special characters and signatures.
// The actions and the menus belong to the window.
class TComposerDecorations : public QObject
{
    Q_OBJECT

public:
    // `emoticonBar` is the window's bar beside the body, `emoticonPanel` the
    // panel it scrolls, which holds one cell per picture of the set.
    TComposerDecorations(TComposerWindow &form, TDocDM &docDM, QWidget *emoticonBar, QWidget *emoticonPanel);

    // BACKGROUND of the BODY tag: a file URL of an existing file, else empty.
    void SetBodyBackground(const QString &fileName);
    void SetBackgroundColor(const QColor &color);
    void SetBackgroundSound(const QString &fileName);
    void FillStationeryMenu();
    void FillEmoticonSetsMenu();
    void ShowEmoticonPanel();
    // The folder of the checked set with a trailing "/"; empty when none.
    QString EmoticonSetFolder() const;
    // A click on a panel picture with this hint.
    void EmoticonClick(const QString &hint);
    // The character pasted at the caret in HTML mode.
    void InsertCharacterText(const QString &character);
    // The emoticons' texts of an HTML body replaced by their pictures, each
    // copied into the work folder and added to `relatedParts`.
    void ReplaceEmoticons(QString &html, const QString &fromAddress,
                          std::vector<TOutgoingPart> &relatedParts);
    // The body's decorations are offered only while the body is HTML.
    void UpdateForMode(bool html);
    const TEmoticonList &Emoticons() const { return FEmoticons; }
    QWidget *EmoticonPanel() const { return FEmoticonPanel; }

    // ---- signatures ----
    void LoadSignatures(TZvDatabase &database);
    void FillSignaturesMenu();
    void InsertSignatureText(const QString &text);

    QAction *BackgroundImage = nullptr, *BackgroundColor = nullptr, *BackgroundSound = nullptr,
            *StationeryAction = nullptr, *EmoticonsAction = nullptr, *InsertCharacter = nullptr,
            *InsertSignature = nullptr;
    QMenu *pmStationery = nullptr, *pmEmoticons = nullptr, *SignatureMenu = nullptr;

private:
    void buildActions();
    void setBodyTagAttribute(const QString &tag, const QString &name, const QString &value);
    QString programSubfolder(const QString &name) const;

    TComposerWindow &FForm;
    TDocDM &FDocDM;
    QWidget *FEmoticonBar;
    QWidget *FEmoticonPanel;
    TEmoticonList FEmoticons;
    TZvDatabase *FDatabase = nullptr;
    struct SignatureRow
    {
        QString Name, Text;
        bool Default = false;
    };
    std::vector<SignatureRow> FSignatures;
};
