/*
 * Places the folder tree, message list and preview in two nested splitters for one of four
 * layouts, and keeps each layout's pane sizes in the application storage under a path of its own.
 * ApplyLayout drives the work: an Arrange method moves the panes and sets default sizes,
 * RestoreLayoutSizes puts stored sizes over them, and then the panes' visibility follows the
 * checked actions. SaveLayout accepts only the layout applied last, since the splitters hold that
 * one's sizes. The attachments list is sized from its contents each time it is shown.
 */
#include "mail/ui/mail_layouts.h"

#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "mail/ui/mail_preview_pane.h"
#include "platform/ui/widgets/zarvo_db_grid.h"

#include <QAction>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// Sizes for the leading panes; the last pane takes the rest of the splitter.
void setLeading(QSplitter *splitter, const QList<int> &leading)
{
    const int handles = (splitter->count() - 1) * splitter->handleWidth();
    int total =
        (splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height()) - handles;
    const QList<int> current = splitter->sizes();
    int sum = 0;
    for (int v : current)
        sum += v;
    // The panes' present sizes are the better total; the splitter's own extent serves only while
    // they are all 0. With 1000 to share, two panes and {208} leading, the result is 208 and 792.
    if (sum > 0)
        total = sum;
    QList<int> sizes = leading;
    int used = 0;
    for (int v : leading)
        used += v;
    // A leading pane the caller gave no size for keeps its present one.
    while (sizes.size() < splitter->count() - 1)
        sizes << current.value(sizes.size());
    // The last pane gets at least 50 even if the leading ones use up the total; QSplitter then
    // scales the sizes to fit.
    sizes << std::max(50, total - used);
    splitter->setSizes(sizes);
}

} // namespace

quint8 TMailLayouts::GetLayout() const
{
    if (P.CompactLayout->isChecked())
        return 1;
    if (P.WideLayout->isChecked())
        return 2;
    if (P.VerticalLayout->isChecked())
        return 3;
    return 0;
}

// The layout indexes the names unchecked, so callers must first rule out numbers above 3. The
// names are part of the stored keys: changing or reordering them would lose or mix up saved sizes.
QString TMailLayouts::storagePath(quint8 layout) const
{
    static const char *const names[4] = {"Normal", "Compact", "Wide", "Vertical"};
    return P.StoragePath + QStringLiteral("Layout\\%1\\").arg(QLatin1String(names[layout]));
}

TMailPreviewControls TMailLayouts::preview() const { return P.Preview->Controls(); }

// Wide enough for the widest folder, those under collapsed parents included, but at least 208. A
// name 120 wide at depth 2, with indentation 20 and no icon, needs 40 + 120 + 8 = 168 plus the
// frame and scroll bar.
int TMailLayouts::foldersWidth() const
{
    const int frame =
        2 * P.FoldersTree->frameWidth() + P.Host->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int names = 0;
    for (QTreeWidgetItemIterator it(P.FoldersTree); *it; ++it) {
        int depth = P.FoldersTree->rootIsDecorated() ? 1 : 0;
        for (const QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
            ++depth;
        const int icon = (*it)->icon(0).isNull() ? 0 : P.FoldersTree->iconSize().width() + 4;
        // A name shown without unread messages gets room for their number
        // too (it is then shown in bold, with the number after it).
        QFont shown = (*it)->font(0);
        QString text = (*it)->text(0);
        if (!shown.bold()) {
            shown.setBold(true);
            text += QStringLiteral(" (999)");
        }
        names = std::max(names, depth * P.FoldersTree->indentation() + icon +
                                    QFontMetrics(shown).horizontalAdvance(text) + 8);
    }
    return std::max(208, names + frame);
}

int TMailLayouts::messagesWidth() const
{
    int width = 2 * P.MessagesGrid->frameWidth() + P.MessagesGrid->verticalHeader()->width() +
                P.Host->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int c = 0; c < P.MessagesGrid->model()->columnCount(); ++c)
        if (!P.MessagesGrid->isColumnHidden(c))
            width += P.MessagesGrid->columnWidth(c);
    return width;
}

// Folders at full height on the left, messages above the preview on the right. Adding a widget a
// splitter already holds moves it to the end, so the order of these calls sets the order of the
// panes whatever layout came before. Sizes come last because setLeading counts the panes.
void TMailLayouts::ArrangeNormal()
{
    P.OuterSplitter->setOrientation(Qt::Horizontal);
    P.InnerSplitter->setOrientation(Qt::Vertical);
    P.OuterSplitter->addWidget(P.FoldersPanel);
    P.OuterSplitter->addWidget(P.InnerSplitter);
    P.InnerSplitter->addWidget(P.MessagesPanel);
    P.InnerSplitter->addWidget(preview().PreviewPanel);
    // The vertical layout hides this splitter explicitly, so it must be shown again.
    P.InnerSplitter->show();
    setLeading(P.OuterSplitter, {foldersWidth()});
    setLeading(P.InnerSplitter, {183});
}

// Folders above messages on the left, the preview at full height on the right.
void TMailLayouts::ArrangeCompact()
{
    P.OuterSplitter->setOrientation(Qt::Horizontal);
    P.InnerSplitter->setOrientation(Qt::Vertical);
    P.OuterSplitter->addWidget(P.InnerSplitter);
    P.OuterSplitter->addWidget(preview().PreviewPanel);
    P.InnerSplitter->addWidget(P.FoldersPanel);
    P.InnerSplitter->addWidget(P.MessagesPanel);
    P.InnerSplitter->show();
    setLeading(P.OuterSplitter, {600});
    setLeading(P.InnerSplitter, {200});
}

// Folders and messages side by side on top, the preview across the full width below.
void TMailLayouts::ArrangeWide()
{
    P.OuterSplitter->setOrientation(Qt::Vertical);
    P.InnerSplitter->setOrientation(Qt::Horizontal);
    P.OuterSplitter->addWidget(P.InnerSplitter);
    P.OuterSplitter->addWidget(preview().PreviewPanel);
    P.InnerSplitter->addWidget(P.FoldersPanel);
    P.InnerSplitter->addWidget(P.MessagesPanel);
    P.InnerSplitter->show();
    setLeading(P.OuterSplitter, {185});
    setLeading(P.InnerSplitter, {foldersWidth()});
}

void TMailLayouts::ArrangeVertical()
{
    P.OuterSplitter->setOrientation(Qt::Horizontal);
    P.InnerSplitter->setOrientation(Qt::Horizontal);
    P.OuterSplitter->addWidget(P.FoldersPanel);
    P.OuterSplitter->addWidget(P.MessagesPanel);
    P.OuterSplitter->addWidget(preview().PreviewPanel);
    // All three panes sit directly in the outer splitter here. The inner one, now without panes,
    // must leave it or it would count as a fourth; the host keeps it for the other layouts.
    P.InnerSplitter->setParent(nullptr);
    P.InnerSplitter->setParent(P.Host);
    P.InnerSplitter->hide();
    setLeading(P.OuterSplitter, {foldersWidth(), std::max(600, messagesWidth())});
}

// Runs after an Arrange method: the sizes that set are the defaults for keys not stored, and the
// indexing below relies on its panes being in place.
void TMailLayouts::RestoreLayoutSizes(quint8 layout)
{
    TZvAppStorage *storage = FDM.Settings ? FDM.Settings->Storage : nullptr;
    if (!storage || layout > 3)
        return;
    const QString path = storagePath(layout);
    QList<int> outer = P.OuterSplitter->sizes();
    QList<int> inner = P.InnerSplitter->sizes();
    auto read = [&](const char *key, int current) {
        return storage->ReadInteger(path + QLatin1String(key), current);
    };
    switch (layout) {
    case 0:
        outer[0] = read("LeftPanel_Width", outer[0]);
        inner[0] = read("TopPanel_Height", inner[0]);
        break;
    case 1:
        outer[0] = read("LeftPanel_Width", outer[0]);
        inner[0] = read("TopPanel_Height", inner[0]);
        break;
    case 2:
        // Here the left pane is in the inner splitter and the top one is the inner splitter
        // itself, so the two keys swap sides.
        inner[0] = read("LeftPanel_Width", inner[0]);
        outer[0] = read("TopPanel_Height", outer[0]);
        break;
    case 3:
        outer[0] = read("LeftPanel_Width", outer[0]);
        outer[1] = read("MidPanel_Width", outer[1]);
        break;
    }
    if (layout == 3) {
        setLeading(P.OuterSplitter, {outer[0], outer[1]});
    } else {
        setLeading(P.OuterSplitter, {outer[0]});
        setLeading(P.InnerSplitter, {inner[0]});
    }
}

void TMailLayouts::SaveLayout(quint8 layout)
{
    TZvAppStorage *storage = FDM.Settings ? FDM.Settings->Storage : nullptr;
    if (!storage || layout > 3 || layout != FAppliedLayout)
        return;
    const QString path = storagePath(layout);
    const QList<int> outer = P.OuterSplitter->sizes();
    const QList<int> inner = P.InnerSplitter->sizes();
    auto write = [&](const char *key, int value) {
        // A collapsed pane reports 0; skipping it keeps the last usable size in the storage.
        if (value > 0)
            storage->WriteInteger(path + QLatin1String(key), value);
    };
    switch (layout) {
    case 0:
    case 1:
        write("LeftPanel_Width", outer.value(0));
        write("TopPanel_Height", inner.value(0));
        break;
    case 2:
        write("LeftPanel_Width", inner.value(0));
        write("TopPanel_Height", outer.value(0));
        break;
    case 3:
        write("LeftPanel_Width", outer.value(0));
        write("MidPanel_Width", outer.value(1));
        break;
    }
}

void TMailLayouts::ApplyLayout(quint8 layout)
{
    switch (layout) {
    case 0:
        ArrangeNormal();
        break;
    case 1:
        ArrangeCompact();
        break;
    case 2:
        ArrangeWide();
        break;
    case 3:
        ArrangeVertical();
        break;
    default:
        break;
    }
    if (layout <= 3)
        FAppliedLayout = layout;
    // The attachments go below the message where the preview is a column at the right, and beside
    // it elsewhere.
    preview().AttachSplitter->setOrientation(layout == 1 || layout == 3 ? Qt::Vertical : Qt::Horizontal);
    RestoreLayoutSizes(layout);
    P.FoldersPanel->setVisible(P.ShowFoldersTree->isChecked());
    if (P.MsgPreview->isChecked())
        ShowPreviewPanel();
    else
        HidePreviewPanel();
    preview().Headers->setVisible(P.MsgHeader->isChecked());
    P.MsgHeader->setEnabled(P.MsgPreview->isChecked());
}

void TMailLayouts::ShowPreviewPanel() { preview().PreviewPanel->show(); }

void TMailLayouts::HidePreviewPanel() { preview().PreviewPanel->hide(); }

void TMailLayouts::ShowAttachmentsPanel()
{
    const TMailPreviewControls pane = preview();
    QListWidget &list = *pane.AttachmentsList;
    QSplitter &splitter = *pane.AttachSplitter;
    list.show();
    const bool below = splitter.orientation() == Qt::Vertical;
    const int total = below ? splitter.height() : splitter.width();
    // Beside the message, the names whole, up to half the pane; below it,
    // every name's row, up to a third.
    const int frame = 2 * list.frameWidth() + list.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int need =
        below ? list.count() * list.sizeHintForRow(0) + frame : list.sizeHintForColumn(0) + frame + 8;
    const int least = below ? 80 : 100;
    // The upper limit is raised to the least size so that qBound gets a valid range in a small
    // pane. Beside the message, 700 wide and needing 180, the list gets 180 and the message 513;
    // below it, 600 high and needing 400, the list gets 200. An empty list gets the least size.
    const int size = qBound(least, need, std::max(least, below ? total / 3 : total / 2));
    splitter.setSizes({std::max(100, total - size - 7), size});
}

void TMailLayouts::HideAttachmentsPanel() { preview().AttachmentsList->hide(); }
