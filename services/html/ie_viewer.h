#pragma once

#include "services/html/browser_engine.h"
#include "services/html/engine_view.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;
class QLineEdit;
class QPrinter;

// The browser-control viewer of HTML message bodies. Documents are given as
// text (or a file) and shown through the program's own URL schemes; page
// scripts are off, and nothing is fetched from the network unless the owner
// allows remote pictures for the document shown (see browser_engine.h).
//
// The engine (engine_view.h) answers asynchronously; the calls the program
// makes as if they were immediate (GetHtml, the state queries, the commands)
// all go through RunScript, which waits in a bounded local event loop for the
// document to finish loading and for the answer.
class TZvIEViewer : public QWidget, private zv::browser::ViewEvents
{
    Q_OBJECT

public:
    static constexpr int WaitMs = 10000;

    explicit TZvIEViewer(QWidget *parent = nullptr);
    ~TZvIEViewer() override;

    // A window that is shown before the views it will hold are made (a page
    // made when first chosen) gets the drawing surface they need before it is
    // shown: otherwise the first view makes the window anew, and it loses its
    // place, size and focus.
    static void PrepareWindow(QWidget *window);

    // ---- content ----
    // Shows an HTML text. "file://" pictures load only from the allowed folders.
    void LoadFromString(const QString &html);
    // Shows a file; its folder becomes an allowed folder.
    virtual void LoadFromFile(const QString &fileName);
    bool Loading() const { return FLoading; }
    // Waits (bounded) until the document being loaded is complete.
    bool WaitForLoad(int timeoutMs = WaitMs);

    // ---- what the document may load ----
    void SetRemoteImagesAllowed(bool allowed);
    bool RemoteImagesAllowed() const { return FPolicy->RemoteAllowed.load(); }
    void SetAllowedFolders(const QStringList &folders) { FPolicy->SetAllowedFolders(folders); }
    void AddAllowedFolder(const QString &folder) { FPolicy->AddAllowedFolder(folder); }
    void SetCidResolver(zv::browser::CidResolver resolver) { FPolicy->SetCidResolver(std::move(resolver)); }
    // Requests refused since the control was made.
    int BlockedRequests() const { return FPolicy->BlockedRequests.load(); }

    // ---- the synchronous facade ----
    // Runs a script in the program's own script world on the current document
    // and returns its value (invalid after a time-out).
    QVariant RunScript(const QString &script, int timeoutMs = WaitMs);
    // Runs a script whose answer nobody needs, without waiting for it. Scripts
    // run in the order given, so a later RunScript sees its effect. Safe in a
    // document-complete handler, where a waiting script may get no answer
    // until the handler returns.
    void PostScript(const QString &script);
    // Runs a script on the document as it is now, without waiting for a load;
    // `done` gets its value when it comes.
    void RunScriptNow(const QString &script, std::function<void(const QVariant &)> done);
    QString BodyText();
    QString SelectedText() const;
    void SelectAll();

    // ---- find ----
    void ShowFindDialog();
    void FindDialogFind();
    // Marks every hit black on yellow and scrolls to each in turn; with
    // `report`, tells the user when there is none. Returns the number of hits.
    int HighlightText(const QString &text, bool report);

    // ---- view ----
    // Text size 0 (smallest) to 4 (largest), 2 is normal.
    void SetTextSize(int size);
    int TextSize() const { return FTextSize; }
    qreal zoomFactor() const { return FView->ZoomFactor(); }
    // Writes the document as PDF; false on failure or time-out.
    bool PrintToPdf(const QString &fileName, int timeoutMs = 60000);
    // Prints the document; the printer is kept until the engine is done with it.
    void Print(std::shared_ptr<QPrinter> printer);

    // ---- what is under the mouse ----
    QUrl LinkUnderMouse() const { return FHoveredLink; }
    // The picture the last context menu was asked for over (empty when none).
    QUrl ContextMenuPicture() const { return FView->ContextMenuPicture(); }

    // ---- events ----
    // Every navigation away from the document shown (link clicks, links that
    // ask for a new window): set Cancel to keep the document. Without a
    // handler nothing is navigated to.
    std::function<void(TZvIEViewer &Sender, const QUrl &Url, bool &Cancel)> OnBeforeNavigate;
    std::function<void(TZvIEViewer &Sender)> OnDocumentComplete;
    // A context menu asked for: the position, the link and its text there
    // (without a link, the selected text).
    std::function<void(TZvIEViewer &Sender, const QPoint &Pos, const QUrl &Link, const QString &Selected)>
        OnContextMenu;

signals:
    void documentComplete(bool ok);
    // The address under the mouse changed (empty when it left a link).
    void linkHovered(const QString &url);

protected:
    // Called when a document finished loading, before OnDocumentComplete.
    virtual void DocumentLoaded(bool ok);
    // The editing state may have changed.
    void SelectionChanged() override {}
    zv::browser::PagePolicy &Policy() const { return *FPolicy; }
    zv::browser::EngineView &View() const { return *FView; }

private:
    bool NavigationRequested(const QUrl &url) override;
    void LoadFinished(bool ok) override;
    void LinkHovered(const QString &url) override;
    bool ContextMenu(const QPoint &globalPos, const QUrl &link, const QString &selected) override;

    std::shared_ptr<zv::browser::PagePolicy> FPolicy;
    std::unique_ptr<zv::browser::EngineView> FView;
    bool FLoading = false;
    int FTextSize = 2;
    QUrl FHoveredLink;
    QPointer<QDialog> FFindDialog;
    QLineEdit *FFindText = nullptr;
};

// Marks every occurrence of the text in any browser control, without
// scrolling and without a message (the mail view marks its search terms so).
int HighlightAllText(TZvIEViewer &control, const QString &text);
