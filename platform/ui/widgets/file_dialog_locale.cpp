#include "platform/ui/widgets/file_dialog_locale.h"

#include "platform/ui/widgets/window_placement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace zv::ui {
namespace {

// The columns of Qt's file model.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

class DefaultLocaleFileModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (files && role == Qt::DisplayRole &&
            (index.column() == kSizeColumn || index.column() == kDateColumn)) {
            const QModelIndex source = mapToSource(index);
            const QLocale locale;
            if (index.column() == kDateColumn)
                return locale.toString(files->lastModified(source), QLocale::ShortFormat);
            // Folders show no size.
            if (!files->isDir(source))
                return locale.formattedDataSize(files->size(source));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

class FileDialogLocale : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QFileDialog *>(watched))
                UseDefaultLocaleFormats(*dialog);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void UseDefaultLocaleFormats(QFileDialog &dialog)
{
    // A native dialog has no model of Qt's to format.
    if (dialog.proxyModel() || !dialog.findChild<QFileSystemModel *>())
        return;
    auto *files = dialog.findChild<QFileSystemModel *>();
    dialog.setProxyModel(new DefaultLocaleFileModel(&dialog));
    // Qt sizes the columns for English texts ("128.88 GB"): once a folder is
    // read, the size, type and date columns take their texts' width and the
    // name the room left.
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view)
        return;
    QObject::connect(files, &QFileSystemModel::directoryLoaded, view, [view, window = &dialog] {
        int others = 0;
        for (const int column : {kSizeColumn, kSizeColumn + 1, kDateColumn}) {
            view->resizeColumnToContents(column);
            others += view->columnWidth(column);
        }
        view->resizeColumnToContents(0);
        const int names = view->columnWidth(0);
        view->setColumnWidth(0, qMax(names, view->viewport()->width() - others));
        // Still too narrow: the dialog grows by what is missing.
        if (const int missing = names + others - view->viewport()->width(); missing > 0) {
            window->resize(window->width() + missing, window->height());
            FitIntoScreen(*window);
        }
    });
}

void KeepFileDialogsInDefaultLocale(QCoreApplication &app)
{
    static FileDialogLocale *filter = nullptr;
    if (!filter) {
        filter = new FileDialogLocale(&app);
        app.installEventFilter(filter);
    }
}

} // namespace zv::ui
