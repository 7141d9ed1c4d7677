#pragma once

#include <QString>

class QAction;
class QSplitter;
class QTreeWidget;
class QWidget;
class TDocDM;
class TMailPreviewPane;
class TZarvoDBGrid;
struct TMailPreviewControls;

// The panes, splitters and view actions of the window that the layouts arrange.
struct TMailLayoutParts
{
    // The window: it keeps the inner splitter while the vertical layout leaves it out.
    QWidget *Host = nullptr;
    // Where the window keeps its settings in the application storage.
    QString StoragePath;
    QSplitter *OuterSplitter = nullptr, *InnerSplitter = nullptr;
    QWidget *FoldersPanel = nullptr, *MessagesPanel = nullptr;
    QTreeWidget *FoldersTree = nullptr;
    TZarvoDBGrid *MessagesGrid = nullptr;
    // The preview, whose panel, headers and attachments the layouts place.
    const TMailPreviewPane *Preview = nullptr;
    QAction *CompactLayout = nullptr, *WideLayout = nullptr, *VerticalLayout = nullptr,
            *ShowFoldersTree = nullptr, *MsgPreview = nullptr, *MsgHeader = nullptr;
};

// The four arrangements of the mail section's panes (normal, compact, wide,
// vertical) and the sizes each keeps in the settings.
class TMailLayouts
{
public:
    TMailLayouts(TDocDM &dm, const TMailLayoutParts &parts) : FDM(dm), P(parts) {}

    quint8 GetLayout() const;
    // Arranges the panes, restores the layout's sizes and shows the panes
    // the view actions ask for.
    void ApplyLayout(quint8 layout);
    void SaveLayout(quint8 layout);
    void RestoreLayoutSizes(quint8 layout);
    void ArrangeNormal();
    void ArrangeCompact();
    void ArrangeWide();
    void ArrangeVertical();
    void ShowPreviewPanel();
    void HidePreviewPanel();
    void ShowAttachmentsPanel();
    void HideAttachmentsPanel();
    // The layout last applied; 0xFF before the first.
    quint8 FAppliedLayout = 0xFF;

private:
    QString storagePath(quint8 layout) const;
    TMailPreviewControls preview() const;
    int foldersWidth() const;
    int messagesWidth() const;

    TDocDM &FDM;
    TMailLayoutParts P;
};
