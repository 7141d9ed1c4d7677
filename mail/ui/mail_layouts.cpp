#include "mail/ui/mail_layouts.h"

#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "mail/ui/mail_folder_tree.h"
#include "mail/ui/mail_form.h"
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
    if (sum > 0)
        total = sum;
    QList<int> sizes = leading;
    int used = 0;
    for (int v : leading)
        used += v;
    while (sizes.size() < splitter->count() - 1)
        sizes << current.value(sizes.size());
    sizes << std::max(50, total - used);
    splitter->setSizes(sizes);
}

} // namespace

quint8 TMailLayouts::GetLayout() const
{
    if (F.CompactLayout->isChecked())
        return 1;
    if (F.WideLayout->isChecked())
        return 2;
    if (F.VerticalLayout->isChecked())
        return 3;
    return 0;
}

QString TMailLayouts::storagePath(quint8 layout) const
{
    static const char *const names[4] = {"Normal", "Compact", "Wide", "Vertical"};
    return TMailForm::StoragePath() + QStringLiteral("Layout\\%1\\").arg(QLatin1String(names[layout]));
}

int TMailLayouts::foldersWidth() const
{
    const int frame = 2 * F.FoldersTree->frameWidth() + F.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int names = 0;
    for (QTreeWidgetItemIterator it(F.FoldersTree); *it; ++it) {
        int depth = F.FoldersTree->rootIsDecorated() ? 1 : 0;
        for (const QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
            ++depth;
        const int icon = (*it)->icon(0).isNull() ? 0 : F.FoldersTree->iconSize().width() + 4;
        // A name shown without unread messages gets room for their number
        // too (it is then shown in bold, with the number after it).
        QFont shown = (*it)->font(0);
        QString text = (*it)->text(0);
        if (!shown.bold()) {
            shown.setBold(true);
            text += QStringLiteral(" (999)");
        }
        names = std::max(names, depth * F.FoldersTree->indentation() + icon +
                                    QFontMetrics(shown).horizontalAdvance(text) + 8);
    }
    return std::max(208, names + frame);
}

int TMailLayouts::messagesWidth() const
{
    int width = 2 * F.MessagesGrid->frameWidth() + F.MessagesGrid->verticalHeader()->width() +
                F.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int c = 0; c < F.MessagesGrid->model()->columnCount(); ++c)
        if (!F.MessagesGrid->isColumnHidden(c))
            width += F.MessagesGrid->columnWidth(c);
    return width;
}

void TMailLayouts::ArrangeNormal()
{
    F.OuterSplitter->setOrientation(Qt::Horizontal);
    F.InnerSplitter->setOrientation(Qt::Vertical);
    F.OuterSplitter->addWidget(F.FoldersPanel);
    F.OuterSplitter->addWidget(F.InnerSplitter);
    F.InnerSplitter->addWidget(F.MessagesPanel);
    F.InnerSplitter->addWidget(F.PreviewPanel);
    F.InnerSplitter->show();
    setLeading(F.OuterSplitter, {foldersWidth()});
    setLeading(F.InnerSplitter, {183});
}

void TMailLayouts::ArrangeCompact()
{
    F.OuterSplitter->setOrientation(Qt::Horizontal);
    F.InnerSplitter->setOrientation(Qt::Vertical);
    F.OuterSplitter->addWidget(F.InnerSplitter);
    F.OuterSplitter->addWidget(F.PreviewPanel);
    F.InnerSplitter->addWidget(F.FoldersPanel);
    F.InnerSplitter->addWidget(F.MessagesPanel);
    F.InnerSplitter->show();
    setLeading(F.OuterSplitter, {600});
    setLeading(F.InnerSplitter, {200});
}

void TMailLayouts::ArrangeWide()
{
    F.OuterSplitter->setOrientation(Qt::Vertical);
    F.InnerSplitter->setOrientation(Qt::Horizontal);
    F.OuterSplitter->addWidget(F.InnerSplitter);
    F.OuterSplitter->addWidget(F.PreviewPanel);
    F.InnerSplitter->addWidget(F.FoldersPanel);
    F.InnerSplitter->addWidget(F.MessagesPanel);
    F.InnerSplitter->show();
    setLeading(F.OuterSplitter, {185});
    setLeading(F.InnerSplitter, {foldersWidth()});
}

void TMailLayouts::ArrangeVertical()
{
    F.OuterSplitter->setOrientation(Qt::Horizontal);
    F.InnerSplitter->setOrientation(Qt::Horizontal);
    F.OuterSplitter->addWidget(F.FoldersPanel);
    F.OuterSplitter->addWidget(F.MessagesPanel);
    F.OuterSplitter->addWidget(F.PreviewPanel);
    F.InnerSplitter->setParent(nullptr);
    F.InnerSplitter->setParent(&F);
    F.InnerSplitter->hide();
    setLeading(F.OuterSplitter, {foldersWidth(), std::max(600, messagesWidth())});
}

void TMailLayouts::RestoreLayoutSizes(quint8 layout)
{
    TZvAppStorage *storage = F.FDM.Settings ? F.FDM.Settings->Storage : nullptr;
    if (!storage || layout > 3)
        return;
    const QString path = storagePath(layout);
    QList<int> outer = F.OuterSplitter->sizes();
    QList<int> inner = F.InnerSplitter->sizes();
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
        inner[0] = read("LeftPanel_Width", inner[0]);
        outer[0] = read("TopPanel_Height", outer[0]);
        break;
    case 3:
        outer[0] = read("LeftPanel_Width", outer[0]);
        outer[1] = read("MidPanel_Width", outer[1]);
        break;
    }
    if (layout == 3) {
        setLeading(F.OuterSplitter, {outer[0], outer[1]});
    } else {
        setLeading(F.OuterSplitter, {outer[0]});
        setLeading(F.InnerSplitter, {inner[0]});
    }
}

void TMailLayouts::SaveLayout(quint8 layout)
{
    TZvAppStorage *storage = F.FDM.Settings ? F.FDM.Settings->Storage : nullptr;
    if (!storage || layout > 3 || layout != FAppliedLayout)
        return;
    const QString path = storagePath(layout);
    const QList<int> outer = F.OuterSplitter->sizes();
    const QList<int> inner = F.InnerSplitter->sizes();
    auto write = [&](const char *key, int value) {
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

void TMailLayouts::ApplyLayout(quint8 layout, bool recreate)
{
    F.FTree->SetAttached(false);
    if (recreate) {
        F.FPreview->DeleteViewers();
    }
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
    F.AttachSplitter->setOrientation(layout == 1 || layout == 3 ? Qt::Vertical : Qt::Horizontal);
    RestoreLayoutSizes(layout);
    F.FoldersPanel->setVisible(F.ShowFoldersTree->isChecked());
    if (F.MsgPreview->isChecked())
        ShowPreviewPanel();
    else
        HidePreviewPanel();
    F.Headers->setVisible(F.MsgHeader->isChecked());
    F.MsgHeader->setEnabled(F.MsgPreview->isChecked());
    F.FPreview->createPreviewViewer();
    F.FTree->SetAttached(true);
    if (recreate) {
        F.FPreview->FMessageId = 0;
        F.CurrentMessageChanged();
    }
}

void TMailLayouts::ShowPreviewPanel() { F.PreviewPanel->show(); }

void TMailLayouts::HidePreviewPanel() { F.PreviewPanel->hide(); }

void TMailLayouts::ShowAttachmentsPanel()
{
    F.AttachmentsList->show();
    const bool below = F.AttachSplitter->orientation() == Qt::Vertical;
    const int total = below ? F.AttachSplitter->height() : F.AttachSplitter->width();
    const int size = below ? 80 : 100;
    F.AttachSplitter->setSizes({std::max(100, total - size - 7), size});
}

void TMailLayouts::HideAttachmentsPanel() { F.AttachmentsList->hide(); }
