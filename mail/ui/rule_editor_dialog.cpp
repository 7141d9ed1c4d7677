/*
 * Edits one mail rule, the current row of the MailFilters table. LoadRule copies the row into
 * FDescr and the controls, the handlers change the clauses in FDescr directly, and SaveRule writes
 * the result back; OK only checks the input and closes, so SaveRule is a separate call. Grid row i
 * shows clause i, and one editor at a time lies over the current cell. FLoading mutes the handlers
 * while the code itself sets the controls.
 */
#include "mail/ui/rule_editor_dialog.h"

#include "datastore/doc_dm.h"
#include "mail/ui/account_rows_link.h"
#include "mail/ui/logging.h"
#include "mail/ui/menu_glyphs.h"
#include "mail/ui/rule_editor_common.h"
#include "platform/ui/user_interface.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>

using namespace zv::mail::ui;

namespace {

QComboBox *listBox(QWidget *parent, const char *name, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    return c;
}

// Only these two fields can use the group operator, so they get the longer operator list.
bool isAddressField(int field) { return field == ffSender || field == ffRecipient; }

} // namespace

TMailFilterEditDlg::TMailFilterEditDlg(TDocDM &dm, QWidget *parent) : QDialog(parent), FDM(dm)
{
    setupUi(this);
    FilterKind->addItems(RuleKindItems());
    GroupCondition->addItems(RuleModeItems());
    FilterAction->addItems(RuleActionItems());
    SetMenuGlyph(AddClause, 19);
    SetMenuGlyph(DelClause, 17);
    SetMenuGlyph(ActionParamBtn, 20);
    Expression->verticalHeader()->hide();
    Expression->horizontalHeader()->setStretchLastSection(true);
    Expression->setColumnWidth(0, 100);
    Expression->setColumnWidth(1, 120);

    // The in-cell editors are laid over the grid's current cell.
    QWidget *cells = Expression->viewport();
    // The boxes are filled before their signals are connected, so filling them runs no handler.
    FilterField = listBox(cells, "FilterField", RuleFieldItems());
    // Both operator boxes start with the same six entries, so the index is the operator minus one
    // in either. Only the address box has the seventh, the group operator.
    FilterCondition = listBox(cells, "FilterCondition", RuleOperatorItems().mid(0, 6));
    AddressCondition = listBox(cells, "AddressCondition", RuleOperatorItems());
    FilterStr = new QLineEdit(cells);
    FilterStr->setObjectName(QStringLiteral("FilterStr"));
    FilterAccount = listBox(cells, "FilterAccount", AccountNames(dm));
    FilterGroup = listBox(cells, "FilterGroup", GroupNames(dm));
    hideEditors();

    QWidget *previous = ActionParamBtn;
    // Each call links just one pair, so `previous` must move on with every step. The chain puts
    // the editors between the parameter button and OK.
    for (QWidget *w : std::initializer_list<QWidget *>{FilterField, FilterCondition, AddressCondition,
                                                       FilterStr, FilterAccount, FilterGroup, OKBtn}) {
        setTabOrder(previous, w);
        previous = w;
    }

    connect(Expression, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { ExpressionSelectCell(row, column); });
    // After a scroll the current cell is selected again, which lays its editor on the cell's new
    // place.
    connect(Expression->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { ExpressionSelectCell(Expression->currentRow(), Expression->currentColumn()); });
    connect(Expression->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { ExpressionSelectCell(Expression->currentRow(), Expression->currentColumn()); });
    connect(FilterField, &QComboBox::currentIndexChanged, this, &TMailFilterEditDlg::FilterFieldChange);
    // The flag tells the shared handler which of the two operator boxes has changed.
    connect(FilterCondition, &QComboBox::currentIndexChanged, this,
            [this](int i) { FilterConditionChange(i, false); });
    connect(AddressCondition, &QComboBox::currentIndexChanged, this,
            [this](int i) { FilterConditionChange(i, true); });
    connect(FilterStr, &QLineEdit::textEdited, this, &TMailFilterEditDlg::FilterStrChange);
    connect(FilterAccount, &QComboBox::currentTextChanged, this, &TMailFilterEditDlg::FilterAccountChange);
    connect(FilterGroup, &QComboBox::currentTextChanged, this, &TMailFilterEditDlg::FilterGroupChange);
    connect(AddClause, &QPushButton::clicked, this, &TMailFilterEditDlg::AddClauseExecute);
    connect(DelClause, &QPushButton::clicked, this, &TMailFilterEditDlg::DelClauseExecute);
    connect(FilterAction, &QComboBox::currentIndexChanged, this, &TMailFilterEditDlg::FilterActionChange);
    connect(ActionParamBtn, &QToolButton::clicked, this, &TMailFilterEditDlg::ActionParamBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TMailFilterEditDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TMailFilterEditDlg::reject);
}

TMailFilterEditDlg::~TMailFilterEditDlg() = default;

void TMailFilterEditDlg::hideEditors()
{
    for (QWidget *w : std::initializer_list<QWidget *>{FilterField, FilterCondition, AddressCondition,
                                                       FilterStr, FilterAccount, FilterGroup})
        w->hide();
}

void TMailFilterEditDlg::LoadRule()
{
    // Stays set until the clauses and the action are in place; otherwise the handlers would react
    // to half-loaded data.
    FLoading = true;
    TZvTable &t = FDM.MailFilters;
    FilterName->setText(t.FieldByName(QStringLiteral("name")).AsString());
    // Stored codes start at 1 and box indexes at 0: kind 1 selects index 0, and a stored 0 gives
    // -1, no selection.
    FilterKind->setCurrentIndex(t.FieldByName(QStringLiteral("kind")).AsInteger() - 1);
    TFilterExpression &e = FDescr.Expression();
    e.SetExpressionText(t.FieldByName(QStringLiteral("expression")).AsString());
    GroupCondition->setCurrentIndex(e.Mode - 1);
    Expression->setRowCount(e.ClauseCount());
    for (int i = 0; i < e.ClauseCount(); ++i)
        ShowClause(i);
    // An action that cannot be parsed is logged and replaced by faNone, so the rest of the rule
    // still opens for editing.
    try {
        FDescr.SetActionText(t.FieldByName(QStringLiteral("action")).AsString());
    } catch (const std::exception &ex) {
        qCWarning(zvLogMailUi) << "the rule's action cannot be read:" << ex.what();
        FDescr.ActionCode = faNone;
    }
    FilterAction->setCurrentIndex(FDescr.ActionCode - 1);
    FLoading = false;
    // Called by hand because the handler ignored the change made while loading. It must run before
    // the parameter is filled in below, since it overwrites the parameter text.
    FilterActionChange(FilterAction->currentIndex());
    if (ActionTakesFolder(FDescr.ActionCode))
        SetFolder(FDescr.TargetFolderId);
    else if (ActionTakesText(FDescr.ActionCode) || ActionTakesProgram(FDescr.ActionCode)) {
        ActionParam->setText(FDescr.ActionArgument);
        if (ActionTakesProgram(FDescr.ActionCode))
            FProgram = FDescr.ActionArgument;
    }
    // Making the first cell current also brings up its editor, which works only now that loading
    // has ended.
    if (Expression->rowCount() > 0)
        Expression->setCurrentCell(0, 0);
    DelClauseUpdate();
}

// Redraws one grid row from its clause. The grid is only a view, so it must be called after a
// clause's field or operator changes.
void TMailFilterEditDlg::ShowClause(int index)
{
    const TFilterClause *c = FDescr.Expression().GetClause(index);
    auto set = [this, index](int column, const QString &text) {
        // A row just added to the grid has no items yet, so they are made on first use.
        QTableWidgetItem *item = Expression->item(index, column);
        if (!item)
            Expression->setItem(index, column, item = new QTableWidgetItem);
        item->setText(text);
    };
    set(0, RuleFieldItems().value(c->Field - 1));
    // A code outside the list shows as empty text, because value() returns an empty string for a
    // bad index.
    const QStringList ops = RuleOperatorItems().mid(0, isAddressField(c->Field) ? 7 : 6);
    set(1, ops.value(c->Operator - 1));
    QString value = c->Value;
    // The clause stores an id for a group or an account and the cell shows the name. The group
    // test comes first because there the operator, not the field, decides what the value means.
    if (c->Operator == foInGroup)
        value = GroupNameOf(FDM, c->Value);
    else if (c->Field == ffAccount)
        value = AccountNameOf(FDM, c->Value);
    set(2, value);
    // The editor over the current row is set up again, or it would still show the clause as it was
    // before the change.
    if (index == Expression->currentRow())
        ExpressionSelectCell(index, Expression->currentColumn());
}

// The gate for the editors' handlers: it returns null while loading, when no row with a clause is
// current, or when another column is current. The last test keeps a signal from an editor of one
// column from changing a clause while the user is in another.
TFilterClause *TMailFilterEditDlg::currentClause(int column)
{
    const int row = Expression->currentRow();
    if (FLoading || row < 0 || row >= FDescr.Expression().ClauseCount() ||
        Expression->currentColumn() != column)
        return nullptr;
    return FDescr.Expression().GetClause(row);
}

void TMailFilterEditDlg::ExpressionSelectCell(int row, int column)
{
    hideEditors();
    // While a clause is being deleted the grid briefly has one row more than there are clauses;
    // such a row gets no editor.
    if (row < 0 || column < 0 || row >= FDescr.Expression().ClauseCount())
        return;
    const TFilterClause *c = FDescr.Expression().GetClause(row);
    QWidget *editor = nullptr;
    // The old value is put back instead of false, because ShowClause can lead here while LoadRule
    // is still loading.
    const bool wasLoading = FLoading;
    FLoading = true; // positioning an editor changes nothing
    const QString cellText =
        Expression->item(row, column) ? Expression->item(row, column)->text() : QString();
    if (column == 0) {
        FilterField->setCurrentIndex(c->Field - 1);
        editor = FilterField;
    } else if (column == 1) {
        QComboBox *box = isAddressField(c->Field) ? AddressCondition : FilterCondition;
        box->setCurrentIndex(c->Operator - 1);
        editor = box;
    } else if (c->Operator == foInGroup || c->Field == ffAccount) {
        QComboBox *box = c->Operator == foInGroup ? FilterGroup : FilterAccount;
        // A name that is not in the list gives -1 and leaves the box blank; the clause keeps its
        // stored id.
        box->setCurrentIndex(box->findText(cellText));
        editor = box;
    } else {
        FilterStr->setText(c->Value);
        editor = FilterStr;
    }
    FLoading = wasLoading;
    // The rectangle is in the coordinates of the viewport, which is the editors' parent.
    editor->setGeometry(Expression->visualRect(Expression->model()->index(row, column)));
    editor->show();
    editor->setFocus();
}

void TMailFilterEditDlg::FilterFieldChange(int index)
{
    TFilterClause *c = currentClause(0);
    if (!c)
        return;
    const int field = index + 1;
    // Operator and value must fit the new field. Changing "subject" to "account" sets "equal" and
    // the id of the account shown in the box; changing back sets "contains" and an empty text, as
    // an id means nothing there. A group clause moved to a field without groups is reset likewise,
    // while sender to recipient keeps both.
    if (field == ffAccount && c->Field != ffAccount) {
        c->Operator = foEqual;
        c->Value = AccountIdText(FDM, FilterAccount->currentText());
    } else if (field != ffAccount && c->Field == ffAccount) {
        c->Operator = foContains;
        c->Value.clear();
    } else if (!isAddressField(field) && c->Operator == foInGroup) {
        c->Operator = foContains;
        c->Value.clear();
    }
    // Set last, because the tests above compare the new field with the old one.
    c->Field = field;
    ShowClause(Expression->currentRow());
}

void TMailFilterEditDlg::FilterConditionChange(int index, bool address)
{
    TFilterClause *c = currentClause(1);
    // A change in the box that does not belong to this clause's kind of field is ignored.
    if (!c || isAddressField(c->Field) != address)
        return;
    const int op = index + 1;
    // A group clause holds an id and the other operators hold text, so crossing between them drops
    // the value; "0" stands for no group until one is picked. Going from "contains" to "starts
    // with" keeps the text.
    if (address && c->Operator == foInGroup && op != foInGroup)
        c->Value.clear();
    else if (address && op == foInGroup && c->Operator != foInGroup)
        c->Value = QStringLiteral("0");
    c->Operator = op;
    ShowClause(Expression->currentRow());
}

void TMailFilterEditDlg::FilterStrChange(const QString &text)
{
    if (TFilterClause *c = currentClause(2)) {
        c->Value = text;
        // Only the cell is updated here. ShowClause would set the editor's text again and throw
        // the cursor to the end while the user types.
        Expression->item(Expression->currentRow(), 2)->setText(text);
    }
}

void TMailFilterEditDlg::FilterAccountChange(const QString &name)
{
    TFilterClause *c = currentClause(2);
    if (!c || c->Field != ffAccount || c->Operator == foInGroup)
        return;
    // The clause gets the id and the cell the name; a name without an account is stored as "0".
    c->Value = AccountIdText(FDM, name);
    Expression->item(Expression->currentRow(), 2)->setText(name);
}

void TMailFilterEditDlg::FilterGroupChange(const QString &name)
{
    TFilterClause *c = currentClause(2);
    if (!c || c->Operator != foInGroup)
        return;
    c->Value = GroupIdText(FDM, name);
    Expression->item(Expression->currentRow(), 2)->setText(name);
}

// The clause is added first, then its grid row, and only then is the cell made current, since
// ShowClause and the cell editor both need the clause to exist.
void TMailFilterEditDlg::AddClauseExecute()
{
    TFilterClause *c = FDescr.Expression().AddClause();
    c->Field = ffSender;
    c->Operator = foContains;
    c->Value.clear();
    const int row = FDescr.Expression().ClauseCount() - 1;
    Expression->setRowCount(row + 1);
    ShowClause(row);
    Expression->setCurrentCell(row, 0);
    DelClauseUpdate();
}

void TMailFilterEditDlg::DelClauseExecute()
{
    const int row = Expression->currentRow();
    // The last remaining clause cannot be deleted, in step with the state of the button.
    if (row < 0 || FDescr.Expression().ClauseCount() <= 1)
        return;
    hideEditors();
    FDescr.Expression().DeleteClause(row);
    Expression->setRowCount(FDescr.Expression().ClauseCount());
    // All rows are redrawn because the clauses after the deleted one have moved up by one.
    for (int i = 0; i < FDescr.Expression().ClauseCount(); ++i)
        ShowClause(i);
    // The selection stays at the same row, or moves to the new last one: deleting row 2 of three
    // gives min(2, 1) = 1.
    Expression->setCurrentCell(std::min(row, Expression->rowCount() - 1), 0);
    DelClauseUpdate();
}

void TMailFilterEditDlg::DelClauseUpdate() { DelClause->setEnabled(FDescr.Expression().ClauseCount() > 1); }

void TMailFilterEditDlg::FilterActionChange(int index)
{
    if (FLoading)
        return;
    const int action = index + 1;
    const bool folder = ActionTakesFolder(action);
    const bool program = ActionTakesProgram(action);
    ActionParam->setEnabled(folder || program || ActionTakesText(action));
    ActionParamBtn->setEnabled(folder || program);
    // A folder name can only be chosen with the button, a program may be typed or browsed for, and
    // an alarm or SMS text is only typed.
    ActionParam->setReadOnly(!(program || ActionTakesText(action)));
    // The chosen folder and the browsed program are remembered, so switching the action away and
    // back restores them; a typed text is not and starts empty.
    ActionParam->setText(folder ? FFolderName : program ? FProgram : QString());
}

// Id, name and shown text change together, because OK checks the id while ResolveFolder looks at
// the text.
void TMailFilterEditDlg::SetFolder(int folderId)
{
    FFolderName = FolderName(FDM, folderId);
    FFolderId = folderId;
    ActionParam->setText(FFolderName);
}

void TMailFilterEditDlg::ActionParamBtnClick()
{
    if (ActionTakesProgram(FilterAction->currentIndex() + 1)) {
        const QString program =
            PickProgram
                ? PickProgram(this)
                : QFileDialog::getOpenFileName(this, QStringLiteral("Przeglądanie"), QString(),
                                               QStringLiteral("Programy (*.bat *.exe *.sh);;Wszystkie "
                                                              "pliki (*)"));
        if (!program.isEmpty()) {
            FProgram = program;
            ActionParam->setText(program);
        }
        return;
    }
    // Without a folder chooser installed in the link the button does nothing for folder actions.
    if (!AccountRowsLink().ChooseFolder)
        return;
    // A result of 0 or less leaves the current folder as it was.
    if (const int id = AccountRowsLink().ChooseFolder(FDM, this, FFolderId); id > 0)
        SetFolder(id);
}

int TMailFilterEditDlg::ResolveFolder()
{
    const QString name = ActionParam->text();
    // The look-up only tells whether a folder of that name exists. The id returned is the one
    // chosen, which can differ from the first match when two folders share a name.
    if (FolderIdByName(FDM, name) > 0)
        return FFolderId;
    SetFolder(CreateLocalFolder(FDM, name));
    return FFolderId;
}

void TMailFilterEditDlg::OKBtnClick()
{
    if (FilterName->text().trimmed().isEmpty()) {
        zv::ui::messageBox(QStringLiteral("Nie podano nazwy reguły."), zv::ui::Icon::Error);
        FilterName->setFocus();
        return;
    }
    // A folder that no longer exists counts as none chosen: saving would
    // otherwise make a folder without a name.
    if (ActionTakesFolder(FilterAction->currentIndex() + 1) &&
        (FFolderId == 2 || FolderName(FDM, FFolderId).isEmpty())) {
        zv::ui::messageBox(QStringLiteral("Musisz wybrać folder docelowy."), zv::ui::Icon::Error);
        ActionParam->setFocus();
        return;
    }
    // Lets a later reject close the dialog without asking about lost changes.
    FAccepted = true;
    accept();
}

// Escape and the window's close button also end here, so they ask the same question as the Cancel
// button.
void TMailFilterEditDlg::reject()
{
    if (!FAccepted && zv::ui::question(QStringLiteral("Czy chcesz anulować zmiany?"),
                                       zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                                       zv::ui::Button::Yes, zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    QDialog::reject();
}

void TMailFilterEditDlg::SaveRule()
{
    TZvTable &t = FDM.MailFilters;
    if (!t.Active())
        return;
    // A row already being inserted or edited is filled as it is. In browse state the current row
    // is put into edit first, and an empty table has none to edit.
    if (t.State() == dsBrowse) {
        if (t.IsEmpty())
            return;
        t.Edit();
    }
    t.FieldByName(QStringLiteral("name")).SetAsString(FilterName->text().trimmed());
    t.FieldByName(QStringLiteral("kind")).SetAsInteger(FilterKind->currentIndex() + 1);
    // The mode must be set before the expression text is built, as LoadRule gets it back from that
    // text.
    FDescr.Expression().Mode = GroupCondition->currentIndex() + 1;
    t.FieldByName(QStringLiteral("expression")).SetAsString(FDescr.Expression().ExpressionText());
    FDescr.ActionCode = FilterAction->currentIndex() + 1;
    // Clearing first keeps the argument of the former action from being saved with one that takes
    // none.
    FDescr.ActionArgument.clear();
    // This can add a folder to the folder table, and its id must be known before the action text
    // is built below.
    if (ActionTakesFolder(FDescr.ActionCode))
        FDescr.TargetFolderId = ResolveFolder();
    else if (ActionTakesText(FDescr.ActionCode) || ActionTakesProgram(FDescr.ActionCode))
        FDescr.ActionArgument = ActionParam->text();
    t.FieldByName(QStringLiteral("action")).SetAsString(FDescr.ActionText());
    t.Post();
}
