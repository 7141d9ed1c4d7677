/*
 * Shows the progress of a send/receive run: a task list with a progress bar column, and an
 * optional list of detail lines for the selected task. BeginRun builds one item per task and
 * starts a half-second timer; the timer copies the dispatcher's tables into the lists until EndRun
 * stops it and refreshes one last time. Those tables are read under MailTaskLock. Items carry
 * their task id, which ties them to the table rows. Closing the window saves its options and hides
 * it, so the same object serves the next run.
 */
#include "mail/ui/dispatcher_window.h"

#include "foundation/app_storage.h"
#include "foundation/text_utils.h"
#include "mail/core/mail_dm.h"
#include "mail/ui/logging.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMutexLocker>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

TSendRecvDlg *SendRecvDlg = nullptr;

namespace {

constexpr int kStepColumn = 2;
constexpr int kProgressColumn = 3;
// Qt::UserRole itself is taken on column 0 by the icon index, so the task id and the progress
// value use the roles after it.
constexpr int kTaskIdRole = Qt::UserRole + 1;
constexpr int kProgressRole = Qt::UserRole + 2;

// The progress column: a bar with "%d%%", nothing while no value is known.
class ProgressDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // RefreshTasks stores an invalid QVariant while the progress is unknown; such a cell is
        // drawn as an ordinary empty one instead of a bar at 0%.
        const QVariant value = index.data(kProgressRole);
        if (!value.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(1, 1, -1, -1);
        bar.minimum = 0;
        bar.maximum = 100;
        // Values outside the range are pulled in, so 120 is drawn as a full bar reading "100%".
        bar.progress = std::clamp(value.toInt(), 0, 100);
        bar.text = QStringLiteral("%1%").arg(bar.progress);
        bar.textVisible = true;
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
};

QString timeText(const std::optional<QTime> &t)
{
    return t ? t->toString(QStringLiteral("HH:mm:ss")) : QString();
}

// Called for most columns on every timer tick; skipping equal texts spares the item change and
// repaint that setText would cause.
void setTextIfChanged(QTreeWidgetItem *item, int column, const QString &text)
{
    if (item->text(column) != text)
        item->setText(column, text);
}

} // namespace

TSendRecvDlg::TSendRecvDlg(TZvAppStorage *storage, QWidget *parent) : QDialog(parent), FStorage(storage)
{
    setupUi(this);
    SendRecvDlg = this;
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(500);
    // Only set up here. BeginRun starts the timer and EndRun stops it, so an idle window does no
    // polling.
    connect(Timer, &QTimer::timeout, this, [this] {
        RefreshTasks();
        if (FShowMailDetails)
            RefreshDetails();
    });
    TaskList->setItemDelegateForColumn(kProgressColumn, new ProgressDelegate(TaskList));
    sizeTaskColumns();
    for (int column : {4, 5, 6})
        TaskList->headerItem()->setTextAlignment(column, Qt::AlignCenter);
    // The check box is hidden, yet its option is still loaded and saved with the others.
    cbAutoDisconnect->setVisible(false);
    CloseBtn->setVisible(false);
    SkipBtn->setEnabled(false);
    StopBtn->setVisible(false);

    connect(StopBtn, &QPushButton::clicked, this, [this] {
        if (FDispatcher)
            FDispatcher->StopAll();
    });
    connect(SkipBtn, &QPushButton::clicked, this, [this] {
        // The selected row's own task id, whatever its place in the list.
        const int taskId = SelectedTaskId();
        if (taskId > 0 && FDispatcher)
            FDispatcher->SkipTask(taskId);
    });
    connect(HideBtn, &QPushButton::clicked, this, &QWidget::hide);
    connect(CloseBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(DetailsBtn, &QPushButton::clicked, this, &TSendRecvDlg::DetailsBtnClick);
    connect(cbAutoDisconnect, &QCheckBox::toggled, this, [this](bool on) { FAutoDisconnect = on; });
    connect(cbCloseMailStatus, &QCheckBox::toggled, this, [this](bool on) { FCloseMailStatus = on; });
    // The list must be emptied before the refresh: RefreshDetails only adds lines beyond those
    // already present, so the previous task's lines would otherwise stay in place.
    connect(TaskList, &QTreeWidget::currentItemChanged, this, [this] {
        if (!FShowMailDetails)
            return;
        DetailList->clear();
        RefreshDetails();
    });

    // Options are loaded before the boxes are set, because the toggled handlers copy the box state
    // back into the same fields.
    LoadOptions();
    cbAutoDisconnect->setChecked(FAutoDisconnect);
    cbCloseMailStatus->setChecked(FCloseMailStatus);
    ApplyDetailsVisibility();
}

void TSendRecvDlg::sizeTaskColumns()
{
    // Each column is as wide as its caption and the longest text it usually
    // shows; the task's step, the longest text, takes the rest. The list is
    // as wide as that asks, so no column starts out of sight.
    struct Column
    {
        int least;
        QString sample;
    };
    // The widest size text is the bytes' one ("999 Bajtów").
    const QString size = FormatByteSize(999);
    // One entry per task list column, in column order; a column added to the form needs an entry
    // here too, or it gets no width and is left out of the total.
    const Column columns[] = {{22, QString()},
                              {130, QString()},
                              {0, QStringLiteral("Pobieranie wiadomości...")},
                              {90, QString()},
                              {0, QStringLiteral("999/999")},
                              {0, QStringLiteral("00:00:00")},
                              {0, QStringLiteral("00:00:00")},
                              {0, size + u'/' + size},
                              {0, QStringLiteral("999999")}};
    QHeaderView *header = TaskList->header();
    const QFontMetrics captions(header->font()), texts(TaskList->font());
    const int margin = 16;
    int total = 0;
    for (int i = 0; i < int(std::size(columns)); ++i) {
        // The widest of three wins. With no least width, a caption of 40 pixels and a sample of 60
        // give max(0, 56, 76) = 76.
        const int width =
            std::max({columns[i].least, captions.horizontalAdvance(TaskList->headerItem()->text(i)) + margin,
                      texts.horizontalAdvance(columns[i].sample) + margin});
        TaskList->setColumnWidth(i, width);
        total += width;
    }
    // The last section would otherwise compete with the step column for the spare width.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kStepColumn, QHeaderView::Stretch);
    header->setMinimumSectionSize(22);
    // Room for the frame on both sides and for a vertical scroll bar is added, so that the bar
    // doesn't cover part of the columns when it appears.
    TaskList->setMinimumWidth(total + 2 * TaskList->frameWidth() +
                              TaskList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, TaskList));
}

TSendRecvDlg::~TSendRecvDlg()
{
    if (SendRecvDlg == this)
        SendRecvDlg = nullptr;
}

void TSendRecvDlg::LoadOptions()
{
    if (!FStorage)
        return;
    // The storage object's current path is shared state, so it is put back after reading; other
    // users of the storage would otherwise read from this window's path.
    const QString saved = FStorage->Path();
    FStorage->SetPath(FOptionsPath);
    FAutoDisconnect = FStorage->ReadBoolean(QStringLiteral("AutoDisconnect"), false);
    FCloseMailStatus = FStorage->ReadBoolean(QStringLiteral("CloseMailStatus"), false);
    FShowMailDetails = FStorage->ReadBoolean(QStringLiteral("ShowMailDetails"), false);
    FStorage->SetPath(saved);
}

void TSendRecvDlg::SaveOptions()
{
    // The counterpart of LoadOptions, with the same keys; a key renamed in one must be renamed in
    // the other, or the option falls back to false at the next load.
    if (!FStorage)
        return;
    const QString saved = FStorage->Path();
    FStorage->SetPath(FOptionsPath);
    FStorage->WriteBoolean(QStringLiteral("AutoDisconnect"), FAutoDisconnect);
    FStorage->WriteBoolean(QStringLiteral("CloseMailStatus"), FCloseMailStatus);
    FStorage->WriteBoolean(QStringLiteral("ShowMailDetails"), FShowMailDetails);
    FStorage->SetPath(saved);
}

void TSendRecvDlg::ApplyDetailsVisibility()
{
    DetailList->setVisible(FShowMailDetails);
    Label2->setVisible(FShowMailDetails);
    DetailsBtn->setText(FShowMailDetails ? QStringLiteral("<< Szczegóły") : QStringLiteral("Szczegóły >>"));
    // adjustSize fits the window to what is now visible, so hiding the details shrinks it. With
    // details shown, the height is then raised to at least 370.
    adjustSize();
    if (FShowMailDetails)
        resize(width(), std::max(height(), 370));
}

void TSendRecvDlg::DetailsBtnClick()
{
    FShowMailDetails = !FShowMailDetails;
    ApplyDetailsVisibility();
    if (FShowMailDetails) {
        DetailList->clear();
        RefreshDetails();
    }
}

int TSendRecvDlg::SelectedTaskId() const
{
    const QTreeWidgetItem *item = TaskList->currentItem();
    // 0 stands for "no task selected"; callers treat only ids above 0 as real.
    return item ? item->data(0, kTaskIdRole).toInt() : 0;
}

// Rebuilds the list from the dispatcher's current tasks and puts the buttons into their running
// state. It may be called again when the tasks change, since it keeps the selection and simply
// restarts the timer.
void TSendRecvDlg::BeginRun()
{
    QFont bold = StatusLabel->font();
    bold.setBold(true);
    StatusLabel->setFont(bold);
    StatusLabel->setStyleSheet(QString());
    StatusLabel->setText(QStringLiteral("Wykonywanie zadań..."));
    SkipBtn->setEnabled(true);
    StopBtn->setVisible(true);
    StopBtn->setEnabled(true);
    CloseBtn->setVisible(false);
    // Must be read before clear(), which deletes the items holding the ids.
    const int selected = SelectedTaskId();
    TaskList->clear();
    if (FDispatcher) {
        QMutexLocker lock(&MailTaskLock());
        for (const TTaskStatusRow &row : FDispatcher->Tables().TaskStatus) {
            auto *item = new QTreeWidgetItem(TaskList);
            item->setData(0, kTaskIdRole, row.TaskId);
            if (row.TaskId == selected)
                TaskList->setCurrentItem(item);
        }
    }
    // When the earlier selection is gone, the first task takes its place, so that Skip and the
    // details have a task to work on.
    if (!TaskList->currentItem() && TaskList->topLevelItemCount() > 0)
        TaskList->setCurrentItem(TaskList->topLevelItem(0));
    RefreshTasks();
    if (FShowMailDetails) {
        DetailList->clear();
        RefreshDetails();
    }
    Timer->start();
}

// Updates existing items only. A task without an item appears after the next BeginRun, and an item
// whose row has left the table keeps its last texts.
void TSendRecvDlg::RefreshTasks()
{
    if (!FDispatcher)
        return;
    // `rows` is a reference into the dispatcher's table, so the lock is held until the loop is
    // done.
    QMutexLocker lock(&MailTaskLock());
    const QList<TTaskStatusRow> &rows = FDispatcher->Tables().TaskStatus;
    for (int i = 0; i < TaskList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = TaskList->topLevelItem(i);
        const int taskId = item->data(0, kTaskIdRole).toInt();
        const auto row = std::find_if(rows.cbegin(), rows.cend(),
                                      [taskId](const TTaskStatusRow &r) { return r.TaskId == taskId; });
        if (row == rows.cend())
            continue;
        // The icon index is kept as text both in the item's data and as the tooltip of column 0.
        const QString icon = QString::number(row->IconIndex);
        if (item->data(0, Qt::UserRole).toString() != icon) {
            item->setData(0, Qt::UserRole, icon);
            item->setToolTip(0, icon);
        }
        setTextIfChanged(item, 1, row->Task);
        setTextIfChanged(item, 2, row->Action);
        item->setData(kProgressColumn, kProgressRole, row->Progress ? QVariant(*row->Progress) : QVariant());
        setTextIfChanged(item, 4, row->Message);
        setTextIfChanged(item, 5, timeText(row->EstimatedTime));
        setTextIfChanged(item, 6, timeText(row->ElapsedTime));
        setTextIfChanged(item, 7, row->Transfer);
        setTextIfChanged(item, 8, row->CPS ? QString::number(*row->CPS) : QString());
        for (int column : {4, 5, 6})
            item->setTextAlignment(column, Qt::AlignCenter);
        item->setToolTip(1, row->Task + u'\n' + row->Action);
    }
}

void TSendRecvDlg::RefreshDetails()
{
    const int taskId = SelectedTaskId();
    if (taskId <= 0 || !FDispatcher)
        return;
    QStringList lines;
    {
        // The lines are copied out under the lock and the items built after its release, which
        // keeps the lock short.
        QMutexLocker lock(&MailTaskLock());
        lines = FDispatcher->Tables().DetailsOf(taskId);
    }
    // Lines are only ever appended.
    for (qsizetype k = DetailList->topLevelItemCount(); k < lines.size(); ++k)
        new QTreeWidgetItem(DetailList, {lines.at(k)});
}

void TSendRecvDlg::EndRun(bool errors)
{
    StatusLabel->setText(errors
                             ? QStringLiteral("Podczas wykonywania zadań wystąpiły błędy. (Kliknij przycisk "
                                              "Szczegóły)")
                             : QStringLiteral("Wykonywanie zadań zostało pomyślnie zakończone."));
    // The colour stays until the next BeginRun, which resets the style sheet to empty.
    StatusLabel->setStyleSheet(errors ? QStringLiteral("color: red; font-weight: bold")
                                      : QStringLiteral("color: green; font-weight: bold"));
    Timer->stop();
    SkipBtn->setEnabled(false);
    StopBtn->setVisible(false);
    CloseBtn->setVisible(true);
    if (isVisible())
        CloseBtn->setFocus();
    // The timer is already stopped, so this last pass picks up whatever changed since its final
    // tick.
    RefreshTasks();
    if (FShowMailDetails)
        RefreshDetails();
}

void TSendRecvDlg::ShowStopping(bool stopping)
{
    // A hidden window is left as it is; BeginRun enables the stop button again for the next run.
    if (!isVisible())
        return;
    // Disabled while stopping, so that StopAll isn't requested again. A call with false enables it
    // but leaves the status text, which EndRun or BeginRun replaces.
    StopBtn->setEnabled(!stopping);
    if (stopping) {
        StatusLabel->setStyleSheet(QStringLiteral("color: blue; font-weight: bold"));
        StatusLabel->setText(QStringLiteral("Kończenie wysylania/odbierania poczty..."));
    }
}

void TSendRecvDlg::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window; the run goes on.
    SaveOptions();
    // An ignored close event keeps Qt from closing the window itself, so close() returns false to
    // its caller although the window disappears. HideBtn calls hide() directly and therefore saves
    // no options.
    event->ignore();
    hide();
}
