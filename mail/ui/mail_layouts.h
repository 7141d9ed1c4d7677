#pragma once

#include <QString>

class TMailForm;

// The four arrangements of the mail section's panes (normal, compact, wide,
// vertical) and the sizes each keeps in the settings.
class TMailLayouts
{
public:
    explicit TMailLayouts(TMailForm &form) : F(form) {}

    quint8 GetLayout() const;
    void ApplyLayout(quint8 layout, bool recreate);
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
    int foldersWidth() const;
    int messagesWidth() const;

    TMailForm &F;
};
