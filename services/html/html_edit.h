#pragma once

#include "services/html/ie_viewer.h"
#include "services/mime/html_helpers.h"

#include <QStringList>

// The WYSIWYG HTML editor of the composer, the notes, the calendar entries
// and the signatures: the document is editable in place and changed through
// the engine's editing commands, run from the program's own script world.
// The STYLE and comment blocks of the first loaded document's HEAD, which the
// body alone would lose, are kept and put back by GetHtml.
class TZvHTMLEdit : public TZvIEViewer
{
    Q_OBJECT

public:
    explicit TZvHTMLEdit(QWidget *parent = nullptr);
    ~TZvHTMLEdit() override;

    // ---- documents ----
    QString GetHtml();
    // Raises EZarvoError when the document cannot be written to the
    // editor's file (tried twice, 100 ms apart).
    void SetHtml(const QString &html);
    void LoadFromFile(const QString &fileName) override;
    // The body's inner HTML as UTF-8 text; false when the file cannot be written.
    bool SaveToFile(const QString &fileName);
    // The HEAD's STYLE and comment blocks of a document, in order; a block
    // without its end ends the extraction.
    static QString ExtractHeadStyles(const QString &html);
    const QString &HeadStyles() const { return FHeadStyles; }
    const QString &TempFile() const { return FTempFile; }

    // ---- state queries ----
    QString GetFontName();
    int GetFontSize();
    bool GetBold();
    bool GetItalic();
    bool GetUnderline();
    // 0 left, 1 right, 2 centre, 3 justified.
    int GetAlignment();
    TZvColor GetFontColor();
    bool GetOrderedList();
    bool GetUnorderedList();
    bool CanCut();
    bool CanCopy();
    bool CanPaste();
    bool CanUndo();
    bool CanRedo();

    // ---- commands ----
    void SetEditable(bool editable);
    void SetFontName(const QString &name);
    void SetFontSize(int size);
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetUnderline(bool on);
    // Codes other than 0 to 3 do nothing; a refused command raises EZarvoError.
    void SetAlignment(int code);
    void SetFontColor(TZvColor color);
    void InsertOrderedList();
    void InsertUnorderedList();
    void Cut();
    void Copy();
    void Paste();
    void Undo();
    void Redo();
    void Outdent();
    void Indent();
    void InsertHorizontalRule();
    // An empty address asks for one.
    void CreateLink(const QString &url);
    // A copy of the file, or of the clipboard's picture, under a temporary
    // name, inserted at the caret; without either, the user picks a file.
    void InsertImage(const QString &fileName, bool fromClipboard);
    void DeleteTempImages();
    const QStringList &TempImages() const { return FTempImages; }
    // Pastes HTML at the caret.
    void PasteHtml(const QString &html);

    // The editing state may have changed (selection moved, command run).
    std::function<void(TZvHTMLEdit &Sender)> OnCommandStateChange;

protected:
    void DocumentLoaded(bool ok) override;
    void SelectionChanged() override { commandStateChanged(); }

private:
    bool execCommand(const QString &command, const QString &value = QString());
    bool queryState(const QString &command);
    QVariant queryValue(const QString &command);
    void commandStateChanged();

    QString FHeadStyles;
    QString FTempFile;
    QStringList FTempImages;
};
