/*
 * Implements three dialogs: a message's source, the choice and order of list columns, and a
 * folder's properties. The column dialog keeps two parallel lists, the visible items and
 * FFieldNames, where row i of one belongs to entry i of the other. AddColumn and swap change both
 * together, and the item delegate looks up a row's field name to decide whether to draw a picture.
 * Moves go through the two actions, whose enabled state updateActions derives from the current row
 * and the buttons copy.
 */
#include "mail/ui/message_source_dialog.h"

#include "mail/ui/menu_glyphs.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/skin_images.h"

#include <QStyledItemDelegate>

TMsgSourceDlg::TMsgSourceDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TMsgSourceDlg::EnableEditing()
{
    Body->setReadOnly(false);
    OKBtn->setEnabled(true);
    CancelBtn->setEnabled(true);
}

namespace {

constexpr int kItemHeight = 18;

// Items of the column list: the icon columns show their picture in place of
// the caption when the skin has it.
class ColumnItemDelegate : public QStyledItemDelegate
{
public:
    ColumnItemDelegate(const QStringList &fieldNames, QObject *parent)
        : QStyledItemDelegate(parent), FFieldNames(fieldNames)
    {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A fixed height keeps rows with a picture and rows with a caption equal.
        return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
        // value() gives an empty name for a row without an entry, and so -1. This matters in
        // AddColumn, where the item joins the list before its name does.
        const int picture = TMsgColumnsDlg::ColumnPicture(FFieldNames.value(index.row()));
        if (picture < 0)
            return;
        const QPixmap pixmap = zv::ui::skinImage(QStringLiteral("MsgStatus"), picture);
        if (pixmap.isNull())
            return;
        option->text.clear();
        // Drawn alike whether selected or not.
        option->icon = QIcon(pixmap);
        option->icon.addPixmap(pixmap, QIcon::Selected);
        // Without the pixmap's own size the style would fit it to the default icon size, and
        // without the flag below it would not draw the icon at all.
        option->decorationSize = pixmap.size();
        option->features |= QStyleOptionViewItem::HasDecoration;
    }

private:
    // A reference to the dialog's list, so added and swapped names are seen at the next paint.
    const QStringList &FFieldNames;
};

} // namespace

TMsgColumnsDlg::TMsgColumnsDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    ColumnList->setItemDelegate(new ColumnItemDelegate(FFieldNames, ColumnList));
    // The glyphs are set before the loop below, which copies each action's icon to its button
    // once.
    zv::mail::ui::SetMenuGlyph(ColumnUp, 89);
    zv::mail::ui::SetMenuGlyph(ColumnDown, 90);
    // The arrow buttons mirror their actions.
    for (auto [button, action] : {std::pair{UpBtn, ColumnUp}, std::pair{DownBtn, ColumnDown}}) {
        button->setIcon(action->icon());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, button,
                [a = action, b = button] { b->setEnabled(a->isEnabled()); });
    }
    connect(ColumnUp, &QAction::triggered, this, &TMsgColumnsDlg::ColumnUpExecute);
    connect(ColumnDown, &QAction::triggered, this, &TMsgColumnsDlg::ColumnDownExecute);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(PomocBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
    connect(ColumnList, &QListWidget::currentRowChanged, this, &TMsgColumnsDlg::updateActions);
    // Runs after the connections, so that disabling the actions while no row is current reaches
    // the buttons through the changed signal.
    updateActions();
}

int TMsgColumnsDlg::ColumnPicture(const QString &fieldName)
{
    static const std::pair<const char *, int> pictures[] = {
        {"icon_index", 4}, {"flagged", 16}, {"parked", 18}, {"spam", 20}, {"attachments", 15}};
    for (const auto &[field, picture] : pictures)
        if (fieldName.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
            return picture;
    return -1;
}

void TMsgColumnsDlg::AddColumn(const QString &caption, const QString &fieldName, bool shown)
{
    // Giving the list as parent appends the item at once; the name appended below gets the same
    // index.
    auto *item = new QListWidgetItem(caption.isEmpty() ? fieldName : caption, ColumnList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    FFieldNames << fieldName;
    updateActions();
}

bool TMsgColumnsDlg::Checked(int index) const
{
    const QListWidgetItem *item = ColumnList->item(index);
    // item() returns null for an index outside the list, which counts as not checked.
    return item && item->checkState() == Qt::Checked;
}

// Moves the current row a to b, which must be its neighbour: taking the lower item out and
// inserting it above exchanges two adjacent rows, but would shift the rows between distant ones.
// From row 2 up to 1, the item at 2 is inserted at 1 and the old row 1 becomes 2. Moving the item
// itself keeps its check mark.
void TMsgColumnsDlg::swap(int a, int b)
{
    // Also covers no current row: -1 makes both up (-1, -2) and down (-1, 0) return here.
    if (a < 0 || b < 0 || a >= ColumnList->count() || b >= ColumnList->count())
        return;
    const int lo = std::min(a, b), hi = std::max(a, b);
    // The names first: the list repaints from them as soon as the item moves.
    FFieldNames.swapItemsAt(lo, hi);
    QListWidgetItem *item = ColumnList->takeItem(hi);
    ColumnList->insertItem(lo, item);
    ColumnList->setCurrentRow(b);
    // Needed even after setCurrentRow, which emits no signal if b is already the current row.
    updateActions();
}

void TMsgColumnsDlg::ColumnUpExecute() { swap(ColumnList->currentRow(), ColumnList->currentRow() - 1); }
void TMsgColumnsDlg::ColumnDownExecute() { swap(ColumnList->currentRow(), ColumnList->currentRow() + 1); }

void TMsgColumnsDlg::updateActions()
{
    const int row = ColumnList->currentRow();
    ColumnUp->setEnabled(row > 0);
    // The last row cannot go down. AddColumn calls this too, because a new item may give the
    // current row a neighbour below.
    ColumnDown->setEnabled(row >= 0 && row < ColumnList->count() - 1);
}

TFolderInfoDlg::TFolderInfoDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(PomocBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
    // OK follows the name only when the text changes; until then it keeps the state set by the
    // form.
    connect(FolderName, &QLineEdit::textChanged, this,
            [this](const QString &text) { OkBtn->setEnabled(!text.isEmpty()); });
}
