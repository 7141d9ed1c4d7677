/*
 * Shows the mail rules in a grid and turns buttons, menus and clicks into changes of the
 * `MailFilters` table. The commands act on the table's current row, which the grid shares through
 * FSource. New, edit and copy first put the table into insert or edit state and then hand over to
 * editCurrent, which opens the editor and saves or cancels. Moving exchanges `order` values
 * between neighbours and reloads the table. UpdateActions derives the buttons' state from the row
 * position, and the move commands use that state as their bounds check, so it is refreshed before
 * each move.
 */
#include "mail/ui/rules_list_dialog.h"

#include "datastore/doc_dm.h"
#include "foundation/dataset_helpers.h"
#include "mail/core/folder_queries.h"
#include "mail/core/rule_queries.h"
#include "mail/ui/list_dialog_grid.h"
#include "mail/ui/logging.h"
#include "mail/ui/menu_glyphs.h"
#include "mail/ui/rule_editor_dialog.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/zv_db_grid.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <tuple>

TMailFiltersDlg *MailFiltersDlg = nullptr;

using namespace zv::mail::ui;

namespace {

constexpr int kRulesListHelpTopic = 87;

const QString kOrder = QStringLiteral("order");

} // namespace

TMailFiltersDlg::TMailFiltersDlg(TDocDM &dm, QWidget *parent)
    : QDialog(parent), FDM(dm), FSource(&dm.MailFilters)
{
    MailFiltersDlg = this;
    setupUi(this);
    SetUpListGrid(
        *DBGrid, FSource,
        {QStringLiteral("name"), QStringLiteral("Nazwa reguły"), 220, QStringLiteral("active"),
         QStringLiteral("Aktywna"), 60},
        [this](int column) { DBGridClickCell(column); },
        [this] {
            if (FDM.MailFilters.Active() && !FDM.MailFilters.IsEmpty())
                EditFilterExecute();
        });
    DBGrid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                      bool selected) { drawCell(p, r, f, row, selected); };

    // Wraps a command so that the buttons are recomputed after it, also when it returned early or
    // was cancelled.
    auto action = [this](QAction *a, void (TMailFiltersDlg::*slot)()) {
        connect(a, &QAction::triggered, this, [this, slot] {
            (this->*slot)();
            UpdateActions();
        });
    };
    action(NewFilter, &TMailFiltersDlg::NewFilterExecute);
    action(EditFilter, &TMailFiltersDlg::EditFilterExecute);
    action(DelFilter, &TMailFiltersDlg::DelFilterExecute);
    action(CopyFilter, &TMailFiltersDlg::CopyFilterExecute);
    action(MoveUp, &TMailFiltersDlg::MoveUpExecute);
    action(MoveDown, &TMailFiltersDlg::MoveDownExecute);
    action(MoveFirst, &TMailFiltersDlg::MoveFirstExecute);
    action(MoveLast, &TMailFiltersDlg::MoveLastExecute);

    MirrorActions({{NewBtn, NewFilter}, {EditBtn, EditFilter}, {DelBtn, DelFilter}, {CopyBtn, CopyFilter}});
    // Add, edit, delete and copy as in the other lists; the arrows' pictures
    // sit on their actions, which the tool buttons show.
    zv::mail::ui::SetMenuGlyph(NewBtn, 19);
    zv::mail::ui::SetMenuGlyph(EditBtn, 18);
    zv::mail::ui::SetMenuGlyph(DelBtn, 17);
    zv::mail::ui::SetMenuGlyph(CopyBtn, 1);
    zv::mail::ui::SetMenuGlyph(MoveUp, 89);
    zv::mail::ui::SetMenuGlyph(MoveDown, 90);
    // The arrows move by one; their menus also move to either end.
    for (auto [b, main, extreme] :
         {std::tuple{MoveUpBtn, MoveUp, MoveFirst}, std::tuple{MoveDownBtn, MoveDown, MoveLast}}) {
        auto *menu = new QMenu(b);
        menu->addAction(main);
        menu->addAction(extreme);
        b->setMenu(menu);
        // A tool button shows the icon text, which drops the accelerator
        // unless it is given as is.
        main->setIconText(main->text());
        // Pressing the button itself runs the one-step move, and the button is enabled and
        // disabled together with that action.
        b->setDefaultAction(main);
    }
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(kRulesListHelpTopic); });

    // The arrows depend on the current row, so they also follow changes that come through the data
    // source and not from a command here.
    FSource.OnDataChange = [this](TZvDataSource &, TZvField *) { UpdateActions(); };
    UpdateActions();
}

TMailFiltersDlg::~TMailFiltersDlg()
{
    // FSource is destroyed before the base class deletes the child widgets, so the grid must let
    // go of it here. The hook goes first, so that detaching does not run UpdateActions.
    FSource.OnDataChange = nullptr;
    DBGrid->SetDataSource(nullptr);
    // Another dialog may have taken over the global pointer since; it then stays with that one.
    if (MailFiltersDlg == this)
        MailFiltersDlg = nullptr;
}

void TMailFiltersDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FDM.MailFilters.Active())
        FDM.MailFilters.First();
    UpdateActions();
}

void TMailFiltersDlg::UpdateActions()
{
    TZvTable &t = FDM.MailFilters;
    const bool any = t.Active() && !t.IsEmpty();
    // Editing an empty list would do nothing.
    EditFilter->setEnabled(any);
    DelFilter->setEnabled(any);
    CopyFilter->setEnabled(any);
    // RecNo counts from 1, and 0 stands for no row. With three rules, row 1 can only move down and
    // row 3 only up; a single rule can do neither.
    const int recNo = any ? t.RecNo() : 0;
    MoveUp->setEnabled(any && recNo > 1);
    MoveDown->setEnabled(any && recNo < t.RecordCount());
    MoveFirst->setEnabled(MoveUp->isEnabled());
    MoveLast->setEnabled(MoveDown->isEnabled());
}

bool TMailFiltersDlg::hasValidTarget(const QString &action)
{
    if (!action.startsWith(QLatin1String("MOVE-TO")))
        return true;
    try {
        bool ok = false;
        // The folder number follows the seven characters of the keyword: "MOVE-TO 12" gives 12.
        // Text that is not a number counts as a missing folder.
        const int folder = action.mid(7).trimmed().toInt(&ok);
        return ok && MailFolderExists(FDM.DocDB, folder);
    } catch (...) {
        // A failed lookup is logged and gives the same answer as a missing folder.
        qCDebug(zvLogMailUi) << "checking a rule's folder failed:" << zv::currentExceptionText();
        return false;
    }
}

bool TMailFiltersDlg::HasValidTarget()
{
    TZvTable &t = FDM.MailFilters;
    if (!t.Active() || t.IsEmpty())
        return true;
    return hasValidTarget(t.FieldByName(QStringLiteral("action")).AsString());
}

// The caller must have put the table into insert or edit state already. A refused editor cancels
// that state, which drops an appended row as a whole, so callers have nothing to clean up.
// RunEditor, when set, answers in place of the modal dialog.
bool TMailFiltersDlg::editCurrent()
{
    TMailFilterEditDlg editor(FDM, this);
    editor.LoadRule();
    const bool ok = RunEditor ? RunEditor(editor) : editor.exec() == QDialog::Accepted;
    if (ok)
        editor.SaveRule();
    else
        FDM.MailFilters.Cancel();
    return ok;
}

void TMailFiltersDlg::NewFilterExecute()
{
    TZvTable &t = FDM.MailFilters;
    t.Append();
    if (!editCurrent())
        return;
    // The new rule goes last: with orders 1, 2 and 5 in the table it gets 6. It is written in a
    // second edit, after the editor has saved the row, and relies on that row still being current.
    const qint64 order = MaxFieldValue(t, kOrder) + 1;
    t.Edit();
    t.FieldByName(kOrder).SetAsLargeInt(order);
    t.Post();
}

void TMailFiltersDlg::EditFilterExecute()
{
    TZvTable &t = FDM.MailFilters;
    if (!t.Active() || t.IsEmpty())
        return;
    t.Edit();
    editCurrent();
}

void TMailFiltersDlg::CopyFilterExecute()
{
    TZvTable &t = FDM.MailFilters;
    if (!t.Active() || t.IsEmpty())
        return;
    // Everything is read before Append, which leaves the source row for a blank one. The name is
    // not copied, and the copy starts active whatever the source was.
    const qint64 order = MaxFieldValue(t, kOrder) + 1;
    const QVariant kind = t.FieldByName(QStringLiteral("kind")).Value();
    const QString expression = t.FieldByName(QStringLiteral("expression")).AsString();
    const QString action = t.FieldByName(QStringLiteral("action")).AsString();
    t.Append();
    t.FieldByName(QStringLiteral("active")).SetAsBoolean(true);
    t.FieldByName(QStringLiteral("kind")).SetValue(kind);
    t.FieldByName(QStringLiteral("expression")).SetAsString(expression);
    t.FieldByName(QStringLiteral("action")).SetAsString(action);
    t.FieldByName(kOrder).SetAsLargeInt(order);
    editCurrent();
}

void TMailFiltersDlg::DelFilterExecute()
{
    TZvTable &t = FDM.MailFilters;
    if (!t.Active() || t.IsEmpty())
        return;
    const QString name = t.FieldByName(QStringLiteral("name")).AsString();
    if (zv::ui::question(QStringLiteral("Czy na pewno chcesz usunąć regułę %1?").arg(name),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) == zv::ui::Button::Yes)
        t.Delete();
}

void TMailFiltersDlg::DBGridClickCell(int column)
{
    if (column == ListCheckColumn)
        ToggleListFlag(FDM.MailFilters, QStringLiteral("active"));
}

// Swaps the Order values of the current rule and its neighbour; moving
// down past an equal value takes that value + 1.
void TMailFiltersDlg::swapOrder(bool up)
{
    TZvTable &t = FDM.MailFilters;
    // The key is kept because posting a new `order` and refreshing can change the row's position.
    const qint64 id = t.FieldByName(QStringLiteral("filter_id")).AsLargeInt();
    const qint64 a = t.FieldByName(kOrder).AsLargeInt();
    if (up)
        t.Prior();
    else
        t.Next();
    qint64 b = t.FieldByName(kOrder).AsLargeInt();
    // With both values at 4, the neighbour keeps 4 and this rule takes 5. Otherwise the two are
    // exchanged: 3 moving down past 7 leaves the neighbour with 3 and this rule with 7.
    if (!up && b == a)
        b = b + 1;
    t.Edit();
    t.FieldByName(kOrder).SetAsLargeInt(a);
    t.Post();
    // The cursor still stands on the neighbour, so the moved rule is looked up again before it
    // gets its value.
    t.Locate(QStringLiteral("filter_id"), id);
    t.Edit();
    t.FieldByName(kOrder).SetAsLargeInt(b);
    t.Post();
    // Reloading shows the rows in their new order. Going back to the moved rule lets repeated
    // moves carry on with it.
    t.Refresh();
    t.Locate(QStringLiteral("filter_id"), id);
}

void TMailFiltersDlg::MoveUpExecute()
{
    // Callers may come here without the button, so the state is recomputed first. It guarantees
    // that swapOrder has a neighbour to step to.
    UpdateActions();
    if (MoveUp->isEnabled())
        swapOrder(true);
}

void TMailFiltersDlg::MoveDownExecute()
{
    UpdateActions();
    if (MoveDown->isEnabled())
        swapOrder(false);
}

// Order values 1..n in the current order, so every swap changes the order
// (equal values would make moving to the top repeat for ever).
void TMailFiltersDlg::renumber()
{
    TZvTable &t = FDM.MailFilters;
    const qint64 id = t.FieldByName(QStringLiteral("filter_id")).AsLargeInt();
    // The ids are collected by row number, in the order the table shows them, without moving the
    // cursor.
    QList<qint64> ids;
    for (int row = 0; row < t.RecordCount(); ++row)
        ids << t.ValueAt(row, t.FieldByName(QStringLiteral("filter_id")).Index()).toLongLong();
    WriteRuleOrder(FDM.DocDB, ids);
    t.Refresh();
    t.Locate(QStringLiteral("filter_id"), id);
}

void TMailFiltersDlg::MoveFirstExecute()
{
    // The button state is the loop condition and must be recomputed after each swap. From row 4,
    // three swaps bring the rule to the top.
    renumber();
    for (UpdateActions(); MoveUp->isEnabled(); UpdateActions())
        swapOrder(true);
}

void TMailFiltersDlg::MoveLastExecute()
{
    renumber();
    for (UpdateActions(); MoveDown->isEnabled(); UpdateActions())
        swapOrder(false);
}

// A move rule whose folder is gone: its name bold and red.
void TMailFiltersDlg::drawCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected)
{
    if (field.FieldName().compare(QLatin1String("name"), Qt::CaseInsensitive) != 0)
        return;
    // The row is read by its number, as the painted row need not be the current one. Errors stop
    // here and do not leave the paint code.
    try {
        TZvTable &t = FDM.MailFilters;
        const QString action = t.ValueAt(row, t.FieldByName(QStringLiteral("action")).Index()).toString();
        if (hasValidTarget(action))
            return;
        DrawBoldName(*DBGrid, painter, rect, t, field, row, selected, QColor(0xFF, 0, 0));
    } catch (...) {
        qCDebug(zvLogMailUi) << "drawing a rule name failed:" << zv::currentExceptionText();
    }
}
