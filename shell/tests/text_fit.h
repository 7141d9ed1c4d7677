#pragma once

#include "platform/db/dataset_model.h"
#include "platform/ui/widgets/window_title_fit.h"
#include "platform/ui/widgets/zarvo_db_grid.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <QtMath>

// Texts that their widgets cut at the widgets' present size, measured by
// the fonts' metrics as the widgets draw them: labels, buttons, check
// boxes, tabs, group titles, column captions and the window's title; and
// tool-bar buttons without a picture or hidden behind the tool bar's "»". One line per fault, naming the
// window, the widget and the text.
namespace zv::test {

namespace fit {

inline QString plain(QString text)
{
    // "&&" is a literal ampersand, a single "&" marks the shortcut letter.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

inline int widest(const QFontMetrics &fm, const QString &text)
{
    int w = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        w = qMax(w, fm.horizontalAdvance(line));
    return w;
}

inline bool shown(const QWidget *w, const QWidget &window)
{
    return w->isVisibleTo(&window) && w->width() > 0 && w->height() > 0;
}

// A shown column of a list: the width its caption and widest text ask (of
// the first rows) and the width it has.
struct Column
{
    QString caption, widestText;
    int need = 0, have = 0, textNeed = 0;
    bool text = true; // its cells are measured as texts
};

inline QList<Column> columns(QAbstractItemView &view, const QHeaderView &header)
{
    QList<Column> out;
    const QAbstractItemModel &model = *view.model();
    const int rows = qMin(model.rowCount(view.rootIndex()), 50);
    // The item's text margins and the caption's.
    const int margin = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
    const int captionMargin = 2 * view.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    const auto *tree = qobject_cast<const QTreeView *>(&view);
    auto *grid = qobject_cast<TZarvoDBGrid *>(&view);
    for (int c = 0; c < header.count(); ++c) {
        if (header.isSectionHidden(c) || header.sectionSize(c) <= 0)
            continue;
        // The program's grids draw numbers, dates and flags their own way
        // (pictures, colours): their texts are measured where they are text.
        const TZvField *field = grid ? grid->Model().FieldOfColumn(c) : nullptr;
        const bool text =
            !field || field->DataType() == TZvFieldKind::String || field->DataType() == TZvFieldKind::Memo;
        Column col;
        col.text = text;
        col.caption = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        col.have = header.sectionSize(c);
        col.need = col.caption.isEmpty() ? 0 : widest(header.fontMetrics(), col.caption) + captionMargin;
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = model.index(r, c, view.rootIndex());
            const QString shown = index.data(Qt::DisplayRole).toString();
            if (shown.isEmpty())
                continue;
            int need = widest(view.fontMetrics(), shown) + margin;
            if (!index.data(Qt::DecorationRole).isNull())
                need += view.iconSize().isValid() ? view.iconSize().width() + 4 : 20;
            if (tree && c == 0)
                need += tree->indentation() * (tree->rootIsDecorated() ? 1 : 0);
            if (need > col.textNeed && text) {
                col.textNeed = need;
                col.widestText = shown;
            }
        }
        col.need = qMax(col.need, col.textNeed);
        out << col;
    }
    return out;
}

// What one window's checks share: the window, its name in reports, and
// the report lines.
struct Check
{
    QWidget &window;
    QString where;
    QStringList out;

    void report(const QWidget *w, const QString &text, int need, int have)
    {
        out << QStringLiteral("%1 %2 %3: \"%4\" needs %5 px, has %6")
                   .arg(where, QString::fromLatin1(w->metaObject()->className()), w->objectName(), text)
                   .arg(need)
                   .arg(have);
    }
};

// Labels show their whole text on one line.
inline void labelsFit(Check &check)
{
    for (QLabel *l : check.window.findChildren<QLabel *>()) {
        if (!shown(l, check.window) || l->text().isEmpty() || l->wordWrap() || !l->pixmap().isNull())
            continue;
        if (l->textFormat() == Qt::RichText ||
            (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
            continue; // rich text wraps at its own breaks
        const int need = widest(l->fontMetrics(), plain(l->text())) + 2 * l->margin() +
                         (l->indent() > 0 ? l->indent() : 0);
        const int have = l->contentsRect().width();
        if (need > have)
            check.report(l, l->text(), need, have);
    }
}

// Buttons, check boxes and text tool buttons show their whole text.
inline void buttonsFit(Check &check)
{
    for (QAbstractButton *b : check.window.findChildren<QAbstractButton *>()) {
        if (!shown(b, check.window) || b->text().isEmpty())
            continue;
        const QString text = plain(b->text());
        const int textWidth = widest(b->fontMetrics(), text);
        const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        QStyle *style = b->style();
        int need = 0;
        if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
            const bool checkBox = qobject_cast<QCheckBox *>(b) != nullptr;
            need =
                style->pixelMetric(checkBox ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth,
                                   nullptr, b) +
                style->pixelMetric(checkBox ? QStyle::PM_CheckBoxLabelSpacing
                                            : QStyle::PM_RadioButtonLabelSpacing,
                                   nullptr, b) +
                icon + textWidth;
        } else if (auto *tool = qobject_cast<QToolButton *>(b)) {
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly ||
                (tool->toolButtonStyle() == Qt::ToolButtonFollowStyle && !tool->icon().isNull()))
                continue;
            need = textWidth + (tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon ? icon : 0) + 4;
            if (tool->menu() && tool->popupMode() == QToolButton::MenuButtonPopup)
                need += style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, b);
        } else if (qobject_cast<QPushButton *>(b)) {
            need = textWidth + icon + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
            if (static_cast<QPushButton *>(b)->menu())
                need += style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, b);
            // The style's own measure, where it asks less.
            need = qMin(need, b->sizeHint().width());
        } else {
            continue;
        }
        if (need > b->width())
            check.report(b, b->text(), need, b->width());
    }
}

// Group boxes show their whole title.
inline void groupTitlesFit(Check &check)
{
    for (QGroupBox *g : check.window.findChildren<QGroupBox *>()) {
        if (!shown(g, check.window) || g->title().isEmpty())
            continue;
        QFont titleFont = g->font();
        const int indicator =
            g->isCheckable() ? g->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, g) + 6 : 0;
        const int need = QFontMetrics(titleFont).horizontalAdvance(plain(g->title())) + indicator + 16;
        if (need > g->width())
            check.report(g, g->title(), need, g->width());
    }
}

// Tabs show their whole text.
inline void tabsFit(Check &check)
{
    for (QTabBar *bar : check.window.findChildren<QTabBar *>()) {
        if (!shown(bar, check.window))
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const int need = widest(bar->fontMetrics(), plain(bar->tabText(i))) +
                             (bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4) + 8;
            const int have = bar->tabRect(i).width();
            if (need > have)
                check.report(bar, bar->tabText(i), need, have);
        }
    }
}

// Column titles fit their columns.
inline void headersFit(Check &check)
{
    for (QHeaderView *header : check.window.findChildren<QHeaderView *>()) {
        if (!shown(header, check.window) || header->orientation() != Qt::Horizontal || !header->model())
            continue;
        // The program's data grids draw their titles themselves: another
        // text or a picture, flat with a small margin unless raised.
        auto *grid = qobject_cast<TZarvoDBGrid *>(header->parentWidget());
        // The message list's header draws its narrow columns' titles as
        // pictures.
        const bool pictureTitles = grid && grid->objectName() == QLatin1String("MessagesGrid");
        const bool flat = grid && !grid->Cells3D();
        const int margin = flat ? 3 : header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i) || header->sectionSize(i) <= 0)
                continue;
            QString caption = header->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
            if (TZvField *field = grid && grid->OnDrawTitle ? grid->Model().FieldOfColumn(i) : nullptr) {
                int image = -1;
                grid->OnDrawTitle(*grid, *field, caption, image);
                if (image >= 0 && grid->ImageList)
                    continue;
            }
            if (caption.isEmpty() || (pictureTitles && header->sectionSize(i) <= 32))
                continue;
            const bool sorted = header->isSortIndicatorShown() && header->sortIndicatorSection() == i;
            const int need =
                widest(header->fontMetrics(), caption) + 2 * margin +
                (sorted ? header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) : 0);
            const int have = header->sectionSize(i);
            if (need > have)
                check.report(header, caption, need, have);
        }
    }
}

inline void columnsShareWell(Check &check)
{
    // A column whose texts are cut while the other columns have room to
    // spare for them: the view shares its width badly.
    for (QAbstractItemView *view : check.window.findChildren<QAbstractItemView *>()) {
        QHeaderView *header = nullptr;
        if (auto *table = qobject_cast<QTableView *>(view))
            header = table->horizontalHeader();
        else if (auto *tree = qobject_cast<QTreeView *>(view))
            header = tree->header();
        if (!header || !shown(view, check.window) || !view->model() || header->model() != view->model())
            continue;
        const QList<Column> cols = columns(*view, *header);
        // A few pixels beside a text are its padding, not room to give.
        int spare = 0;
        for (const Column &c : cols)
            if (c.text && c.have - c.need >= 24)
                spare += c.have - c.need;
        for (const Column &c : cols)
            if (c.textNeed > c.have && spare >= c.textNeed - c.have)
                check.out << QStringLiteral(
                                 "%1 %2 %3: column \"%4\" cuts \"%5\" (needs %6 px, has %7) while the "
                                 "others have %8 px to spare")
                                 .arg(check.where, QString::fromLatin1(view->metaObject()->className()),
                                      view->objectName(), c.caption, c.widestText)
                                 .arg(c.need)
                                 .arg(c.have)
                                 .arg(spare);
    }
}

inline void columnsInsideTheirList(Check &check)
{
    // At the default size no column runs past the list's right edge, cut
    // there or out of sight behind the horizontal scroll bar. The main
    // window's size is the screen's, not a default of its own.
    if (check.window.objectName() == QLatin1String("TZvMainForm"))
        return;
    for (QHeaderView *header : check.window.findChildren<QHeaderView *>()) {
        if (!shown(header, check.window) || header->orientation() != Qt::Horizontal || !header->model())
            continue;
        const int edge = header->viewport()->width();
        if (header->length() <= edge)
            continue;
        for (int v = 0; v < header->count(); ++v) {
            const int i = header->logicalIndex(v);
            if (header->isSectionHidden(i) || header->sectionSize(i) <= 0)
                continue;
            const int end = header->sectionPosition(i) + header->sectionSize(i);
            if (end <= edge)
                continue;
            check.out << QStringLiteral(
                             "%1 %2 %3: column \"%4\" ends at %5 px, past the list's edge at %6 px")
                             .arg(check.where,
                                  QString::fromLatin1(header->parentWidget()->metaObject()->className()),
                                  header->parentWidget()->objectName(),
                                  header->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString())
                             .arg(end)
                             .arg(edge);
        }
    }
}

inline void listItemsFit(Check &check)
{
    // A plain list (no columns, no wrapping) shows its items' texts whole.
    // The main window's size is the screen's, not a default of its own.
    if (check.window.objectName() == QLatin1String("TZvMainForm"))
        return;
    for (QListView *list : check.window.findChildren<QListView *>()) {
        if (!shown(list, check.window) || !list->model() || list->viewMode() != QListView::ListMode ||
            list->isWrapping() || list->wordWrap())
            continue;
        const int have = list->viewport()->width();
        const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        const QAbstractItemModel &model = *list->model();
        for (int r = 0; r < qMin(model.rowCount(list->rootIndex()), 50); ++r) {
            const QModelIndex index = model.index(r, list->modelColumn(), list->rootIndex());
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            int need = widest(list->fontMetrics(), text) + margin;
            if (!index.data(Qt::DecorationRole).isNull())
                need += list->iconSize().isValid() ? list->iconSize().width() + 4 : 20;
            if (need > have)
                check.report(list, text, need, have);
        }
    }
}

inline void textViewsFit(Check &check)
{
    // A text view without a vertical scroll bar shows its whole text.
    for (QTextEdit *text : check.window.findChildren<QTextEdit *>()) {
        if (!shown(text, check.window) || text->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ||
            text->document()->isEmpty())
            continue;
        const int need = qCeil(text->document()->size().height());
        const int have = text->viewport()->height();
        if (need > have)
            check.report(text, text->toPlainText().simplified().left(40), need, have);
    }
}

inline void toolBarsHavePictures(Check &check)
{
    // A tool bar that shows pictures has one on every button.
    for (QToolBar *bar : check.window.findChildren<QToolBar *>()) {
        if (!shown(bar, check.window) || bar->toolButtonStyle() == Qt::ToolButtonTextOnly)
            continue;
        for (QToolButton *b : bar->findChildren<QToolButton *>()) {
            if (!shown(b, check.window) || b->parentWidget() != bar ||
                b->toolButtonStyle() == Qt::ToolButtonTextOnly)
                continue;
            if (b->objectName() == QLatin1String("qt_toolbar_ext_button"))
                continue;
            if (b->icon().isNull())
                check.out << QStringLiteral("%1 %2 %3: \"%4\" has no picture")
                                 .arg(check.where, QString::fromLatin1(b->metaObject()->className()),
                                      b->objectName(), b->text());
        }
    }
}

inline void toolBarsShowEveryButton(Check &check)
{
    // A tool bar whose buttons do not all fit hides the rest behind "»".
    // The main window's size is the screen's, not a default of its own.
    if (check.window.objectName() == QLatin1String("TZvMainForm"))
        return;
    for (QToolBar *bar : check.window.findChildren<QToolBar *>()) {
        if (!shown(bar, check.window))
            continue;
        for (QToolButton *b : bar->findChildren<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
            if (b->isVisibleTo(&check.window))
                check.out << QStringLiteral("%1 QToolBar %2: buttons hidden behind \"»\" at %3 px")
                                 .arg(check.where, bar->objectName())
                                 .arg(bar->width());
    }
}

} // namespace fit

inline QStringList clippedTexts(QWidget &window)
{
    // Qt's own dialogs are Qt's to lay out.
    if (window.metaObject()->className()[0] == 'Q')
        return {};
    fit::Check check{window,
                     window.objectName().isEmpty() ? QString::fromLatin1(window.metaObject()->className())
                                                   : window.objectName(),
                     {}};
    if (window.isWindow() && !window.windowTitle().isEmpty()) {
        const int need = zv::ui::TitleBarWidth(window);
        if (need > window.width())
            check.report(&window, window.windowTitle(), need, window.width());
    }
    for (auto rule : {fit::labelsFit, fit::buttonsFit, fit::groupTitlesFit, fit::tabsFit, fit::headersFit,
                      fit::columnsShareWell, fit::columnsInsideTheirList, fit::listItemsFit,
                      fit::textViewsFit, fit::toolBarsHavePictures, fit::toolBarsShowEveryButton})
        rule(check);
    return check.out;
}

} // namespace zv::test
