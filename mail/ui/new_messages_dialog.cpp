#include "mail/ui/new_messages_dialog.h"

#include "foundation/dataset_helpers.h"
#include "foundation/text_utils.h"
#include "mail/ui/logging.h"
#include "mail/ui/login_host_dialog.h"
#include "platform/core/error.h"
#include "platform/db/dataset.h"
#include "platform/db/dataset_model.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/window_placement.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

TNewMessagesDlg *NewMessagesDlg = nullptr;
QPointer<QWidget> NewMessagesOwner;

namespace {

// Grid columns in order, with the widths that are fixed.
struct GridColumn
{
    const char *field;
    int width; // 0: as wide as the header and contents need
};
constexpr GridColumn kColumns[] = {{"Msg_number", 0}, {"Read", 40},       {"Receive", 40}, {"Delete", 40},
                                   {"Priority", 18},  {"Size", 0},        {"From", 132},   {"Subject", 152},
                                   {"Sent_date", 0},  {"Message_id", 128}};
enum { ReadColumn = 1, ReceiveColumn = 2, DeleteColumn = 3, PriorityColumn = 4, SentDateColumn = 8 };

bool isFlagColumn(int column)
{
    return column == ReadColumn || column == ReceiveColumn || column == DeleteColumn;
}

QString fieldOfColumn(int column) { return QString::fromLatin1(kColumns[column].field); }

// Flags as check boxes, the priority as a picture, other texts on one line
// with an ellipsis. Drawing never lets an error out: a cell it cannot read
// stays empty.
class NewMessagesDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        try {
            const QVariant value = index.data(Qt::EditRole);
            opt.text.clear();
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            if (isFlagColumn(index.column()))
                return drawCheck(painter, option, value.toBool(), style, widget);
            if (index.column() == PriorityColumn)
                return drawPriority(painter, option, value.toString());
            drawText(painter, option, index);
        } catch (...) {
            qCDebug(zvLogMailUi) << "drawing a cell of the new messages failed:"
                                 << zv::currentExceptionText();
        }
    }

    // Cell hints: the whole text of a cell too narrow to show it.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || isFlagColumn(index.column()) ||
            index.column() == PriorityColumn)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (option.fontMetrics.horizontalAdvance(text) > textArea(option.rect).width())
            QToolTip::showText(event->globalPos(), text, view, option.rect);
        else
            QToolTip::hideText();
        return true;
    }

private:
    static QRect textArea(const QRect &cell) { return cell.adjusted(2, 2, -2, 0); }

    static void drawCheck(QPainter *painter, const QStyleOptionViewItem &option, bool checked, QStyle *style,
                          const QWidget *widget)
    {
        QStyleOptionButton box;
        box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
        const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, widget);
        box.rect = QRect(QPoint(), indicator.size());
        box.rect.moveCenter(option.rect.center());
        style->drawControl(QStyle::CE_CheckBox, &box, painter, widget);
    }

    static void drawPriority(QPainter *painter, const QStyleOptionViewItem &option, const QString &priority)
    {
        int picture = -1;
        if (priority == QLatin1String("H"))
            picture = 88;
        else if (priority == QLatin1String("L"))
            picture = 87;
        if (picture < 0)
            return;
        const QPixmap pixmap = zv::ui::skinImage(QStringLiteral("Menu"), picture);
        if (!pixmap.isNull())
            painter->drawPixmap(option.rect.topLeft() + QPoint(1, 1), pixmap);
    }

    static void drawText(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
    {
        const QRect area = textArea(option.rect);
        Qt::Alignment align = Qt::AlignLeft;
        const QVariant modelAlign = index.data(Qt::TextAlignmentRole);
        if (index.column() == SentDateColumn)
            align = Qt::AlignRight;
        else if (modelAlign.isValid())
            align = Qt::Alignment(modelAlign.toInt()) & Qt::AlignHorizontal_Mask;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QString shown = option.fontMetrics.elidedText(text, Qt::ElideRight, area.width());
        painter->save();
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
        painter->drawText(area, int(align | Qt::AlignTop | Qt::TextSingleLine), shown);
        painter->restore();
    }
};

QString totalText(int marked, int rows, qint64 markedSize, qint64 allSizes)
{
    return QStringLiteral("%1/%2 (%3/%4)")
        .arg(marked)
        .arg(rows)
        .arg(FormatByteSize(markedSize).trimmed(), FormatByteSize(allSizes).trimmed());
}

} // namespace

TNewMessagesDlg::TNewMessagesDlg() : QDialog(NewMessagesOwner.data())
{
    NewMessagesDlg = this;
    setupUi(this);
    if (!parentWidget())
        zv::ui::makeOwnTaskbarWindow(this);
    NewMessagesGrid->setItemDelegate(new NewMessagesDelegate(NewMessagesGrid));
    NewMessagesGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    NewMessagesGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    createActions();
    connect(NewMessagesGrid, &QTableView::clicked, this, [this](const QModelIndex &i) { GridCellClick(i); });
    connect(NewMessagesGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu->popup(NewMessagesGrid->viewport()->mapToGlobal(at)); });
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
}

TNewMessagesDlg::~TNewMessagesDlg()
{
    // The view goes before the model it shows.
    NewMessagesGrid->setModel(nullptr);
    if (NewMessagesDlg == this)
        NewMessagesDlg = nullptr;
}

void TNewMessagesDlg::createActions()
{
    const auto make = [this](const char *name, const QString &text, const QString &field, bool value) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, field, value] { SetAllFlags(field, value); });
        return action;
    };
    SetAllRead = make("SetAllRead", QStringLiteral("Przeczytane"), QStringLiteral("Read"), true);
    ClearAllRead = make("ClearAllRead", QStringLiteral("Przeczytane"), QStringLiteral("Read"), false);
    SetAllReceive = make("SetAllReceive", QStringLiteral("Pobierz"), QStringLiteral("Receive"), true);
    ClearAllReceive = make("ClearAllReceive", QStringLiteral("Pobierz"), QStringLiteral("Receive"), false);
    SetAllDelete = make("SetAllDelete", QStringLiteral("Usuń"), QStringLiteral("Delete"), true);
    ClearAllDelete = make("ClearAllDelete", QStringLiteral("Usuń"), QStringLiteral("Delete"), false);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    QMenu *set = PopupMenu->addMenu(QStringLiteral("Ustaw flagi"));
    set->addActions({SetAllRead, SetAllReceive, SetAllDelete});
    QMenu *clear = PopupMenu->addMenu(QStringLiteral("Wyczyść flagi"));
    clear->addActions({ClearAllRead, ClearAllReceive, ClearAllDelete});
}

void TNewMessagesDlg::SetNewMessages(TZvDataSet *table, TZvDataSource *source)
{
    FTable = table;
    FSource = source;
    NewMessagesGrid->setModel(nullptr);
    FModel = std::make_unique<TZvDataSetModel>(table);
    QStringList fields;
    for (const GridColumn &c : kColumns)
        fields << QString::fromLatin1(c.field);
    FModel->SetColumns(fields);
    NewMessagesGrid->setModel(FModel.get());
    for (int i = 0; i < int(std::size(kColumns)); ++i) {
        if (kColumns[i].width > 0)
            NewMessagesGrid->setColumnWidth(i, kColumns[i].width);
        else
            NewMessagesGrid->resizeColumnToContents(i);
    }
}

void TNewMessagesDlg::UpdateTotals()
{
    int rows = 0, receive = 0, remove = 0;
    qint64 all = 0, receiveSize = 0, removeSize = 0;
    if (FTable && FTable->Active()) {
        try {
            rows = FTable->RecordCount();
            all = SumFieldValues(*FTable, QStringLiteral("Size"));
            receive = CountCheckedRows(*FTable, QStringLiteral("Receive"));
            receiveSize = SumCheckedValues(*FTable, QStringLiteral("Size"), QStringLiteral("Receive"));
            remove = CountCheckedRows(*FTable, QStringLiteral("Delete"));
            removeSize = SumCheckedValues(*FTable, QStringLiteral("Size"), QStringLiteral("Delete"));
        } catch (...) {
            qCWarning(zvLogMailUi) << "the totals of the new messages cannot be counted:"
                                   << zv::currentExceptionText();
        }
    }
    TotalReceiveLabel->setText(totalText(receive, rows, receiveSize, all));
    TotalDeleteLabel->setText(totalText(remove, rows, removeSize, all));
}

void TNewMessagesDlg::showEvent(QShowEvent *event)
{
    UpdateTotals();
    QDialog::showEvent(event);
    zv::ui::centreOnOwner(this);
}

void TNewMessagesDlg::GridCellClick(const QModelIndex &index)
{
    if (!FTable || !FTable->Active() || FTable->RecordCount() == 0 || !isFlagColumn(index.column()))
        return;
    try {
        FTable->SetRecNo(index.row() + 1);
        TZvField &flag = FTable->FieldByName(fieldOfColumn(index.column()));
        FTable->Edit();
        flag.SetAsBoolean(!flag.AsBoolean());
        FTable->Post();
    } catch (...) {
        qCWarning(zvLogMailUi) << "a flag of the new messages cannot be changed:"
                               << zv::currentExceptionText();
        if (FTable->State() == dsEdit)
            FTable->Cancel();
    }
    UpdateTotals();
}

void TNewMessagesDlg::SetAllFlags(const QString &field, bool value)
{
    if (!FTable || !FTable->Active())
        return;
    try {
        SetFieldInAllRows(*FTable, field, value);
    } catch (...) {
        qCWarning(zvLogMailUi) << "the flag" << field
                               << "of every new message cannot be set:" << zv::currentExceptionText();
    }
    UpdateTotals();
}

void CancelMailPrompts()
{
    if (LoginHostDlg)
        LoginHostDlg->reject();
    if (NewMessagesDlg)
        NewMessagesDlg->reject();
}
