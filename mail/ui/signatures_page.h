#pragma once

#include "ui_signatures_page.h"

#include "platform/db/dataset.h"

#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QFontComboBox;
class TZvHTMLEdit;
class TZvTable;

// The settings page of the mail signatures: the signatures table edited in
// place (inside the dialog's transaction, so Cancel undoes it) and the
// current signature in the HTML editor.
class TSignaturesPage : public QWidget, public Ui::TSignaturesPage
{
public:
    explicit TSignaturesPage(QWidget *parent = nullptr);
    ~TSignaturesPage() override;

    // The identity's signatures; none outside an identity (the page then
    // edits nothing).
    void SetTable(TZvTable *table);
    // Every time the page is shown: follows the table's current row and
    // shows its signature.
    void Enter();
    // Writes the editor's text into the current row when it was changed.
    void StoreSignatureEdit();
    // Stops following the table (the dialog closes).
    void Detach();

    int CurrentSignatureId() const { return FCurrentSignatureId; }
    // Created on the first visit.
    TZvHTMLEdit *SignatureEdit = nullptr;
    QAction *FontBold = nullptr, *FontItalic = nullptr, *FontUnderline = nullptr;
    QAction *LeftJustify = nullptr, *Center = nullptr, *RightJustify = nullptr;
    QAction *InsertHR = nullptr, *InsertHyperLink = nullptr, *InsertImage = nullptr, *InsertSkype = nullptr;
    QFontComboBox *FontNameList = nullptr;
    QComboBox *FontSizeList = nullptr, *TextColorList = nullptr;

    // The folder of the call buttons' pictures.
    QString PictureFolder;
    // The text of a new signature.
    static QString EmptySignature();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateEditor();
    void CreateToolBar();
    void ShowCurrentSignature();
    void LoadSignature(const QString &text);
    void EditorLoaded();
    void AddSignatureExecute();
    void DeleteSignatureExecute();
    void DefaultSignatureExecute();
    void UpdateButtons();
    void CommandStateChange();
    void InsertSkypeExecute();
    bool EditorReady() const;
    int CurrentRowId() const;

    TZvTable *FTable = nullptr;
    TZvDataSource FSource;
    int FScrollHook = -1;
    int FCurrentSignatureId = 0;
    // What the editor gave back right after loading; a different text is an edit.
    QString FLoadedHtml;
    bool FLoading = false;
    bool FAdding = false;
    bool FStoring = false;
};
