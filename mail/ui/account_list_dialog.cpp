/*
 * Lists the mail accounts in a grid and runs the commands on them. The grid and the commands share
 * one position, the current row of the Accounts table, so a command acts on the selected account
 * without being passed an id. Handlers that need a row check empty() first, and those that may
 * change rows refresh the table afterwards. AccountsDlg points to the newest open dialog and is
 * cleared when that one is destroyed.
 */
#include "mail/ui/account_list_dialog.h"

#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"
#include "mail/ui/account_editor_dialog.h"
#include "mail/ui/account_rows_link.h"
#include "mail/ui/account_wizard_dialog.h"
#include "mail/ui/list_dialog_grid.h"
#include "mail/ui/logging.h"
#include "mail/ui/menu_glyphs.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/zv_db_grid.h"

#include <QAction>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>

TAccountsDlg *AccountsDlg = nullptr;

using namespace zv::mail::ui;

namespace {

constexpr int kAccountListHelpTopic = 82;

} // namespace

TAccountsDlg::TAccountsDlg(TDocDM &dm, QWidget *parent) : QDialog(parent), FDM(dm), FSource(&dm.Accounts)
{
    AccountsDlg = this;
    setupUi(this);
    SetUpListGrid(
        *DBGrid, FSource,
        {QStringLiteral("account_name"), QStringLiteral("Konto"), 176, QStringLiteral("skip"),
         QStringLiteral("Pomiń"), 48},
        [this](int column) { DBGridClickCell(column); }, [this] { DBGridDblClick(); });
    // Custom drawing is hooked in so that drawCell can replace the look of single cells.
    DBGrid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                      bool selected) { drawCell(p, r, f, row, selected); };
    MirrorActions({{AddBtn, AddAccount},
                   {DeleteBtn, DeleteAccount},
                   {PropertiesBtn, AccountProperties},
                   {DefaultAccountBtn, DefaultAccount},
                   {RepairBtn, RepairAccount}});
    connect(AddAccount, &QAction::triggered, this, &TAccountsDlg::AddAccountExecute);
    connect(DeleteAccount, &QAction::triggered, this, &TAccountsDlg::DeleteAccountExecute);
    connect(AccountProperties, &QAction::triggered, this, &TAccountsDlg::AccountPropertiesExecute);
    connect(DefaultAccount, &QAction::triggered, this, &TAccountsDlg::DefaultAccountExecute);
    connect(RepairAccount, &QAction::triggered, this, &TAccountsDlg::RepairAccountExecute);
    zv::mail::ui::SetMenuGlyph(AddBtn, 19);
    zv::mail::ui::SetMenuGlyph(DeleteBtn, 17);
    zv::mail::ui::SetMenuGlyph(PropertiesBtn, 18);
    // The dialog holds no pending edits of its own to discard, so this button closes it with
    // accept.
    connect(AnulujBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(PomocBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(kAccountListHelpTopic); });

    AccountPropertiesUpdate();
}

TAccountsDlg::~TAccountsDlg()
{
    // The grid is a child widget and is destroyed later, by the QDialog base, while FSource is a
    // member and goes first. Detaching keeps the grid from using a source that no longer exists.
    DBGrid->SetDataSource(nullptr);
    // A dialog created later may have taken over the pointer, and it has to keep it.
    if (AccountsDlg == this)
        AccountsDlg = nullptr;
}

// A closed table counts as empty. Active is tested first, so IsEmpty is asked only of an open
// table.
bool TAccountsDlg::empty() { return !FDM.Accounts.Active() || FDM.Accounts.IsEmpty(); }

// Each showing starts at the first account, and the commands are then matched to the table's
// current content.
void TAccountsDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FDM.Accounts.Active())
        FDM.Accounts.First();
    AccountPropertiesUpdate();
}

void TAccountsDlg::AccountPropertiesUpdate()
{
    const bool any = !empty();
    DeleteAccount->setEnabled(any);
    AccountProperties->setEnabled(any);
    DefaultAccount->setEnabled(any);
    RepairAccount->setEnabled(any);
}

// A wizard registered in AccountRowsLink takes precedence over the built-in one. The table is
// refreshed after either, whether or not an account was added.
void TAccountsDlg::AddAccountExecute()
{
    if (AccountRowsLink().RunAccountWizard)
        AccountRowsLink().RunAccountWizard(FDM, this);
    else
        RunAccountWizardDialog(FDM, this);
    FDM.Accounts.Refresh();
    AccountPropertiesUpdate();
}

void TAccountsDlg::DeleteAccountExecute()
{
    if (empty())
        return;
    // The name is read while the row still exists, for the question below. No is the default
    // button, and any answer but Yes keeps the account.
    const QString name = FDM.Accounts.FieldByName(QStringLiteral("account_name")).AsString();
    if (zv::ui::question(QStringLiteral("Czy na pewno chcesz usunąć konto %1?").arg(name),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    // A failed deletion is only logged; the refresh that follows shows the rows as they really
    // are.
    if (!DocMail(FDM).DeleteAccount())
        qCWarning(zvLogMailUi) << "the account was not deleted";
    FDM.Accounts.Refresh();
    AccountPropertiesUpdate();
}

// Loading comes before exec, because the editor connects its port proposals when it is first
// shown.
void TAccountsDlg::AccountPropertiesExecute()
{
    if (empty())
        return;
    TMailAccountDlg dlg(FDM, this);
    dlg.LoadAccount();
    dlg.exec();
    FDM.Accounts.Refresh();
}

void TAccountsDlg::DefaultAccountExecute()
{
    if (empty())
        return;
    DocMail(FDM).SetDefaultAccount();
    // The rows stay the same and only the bold name moves, so a repaint is enough.
    DBGrid->viewport()->update();
}

void TAccountsDlg::RepairAccountExecute()
{
    if (empty())
        return;
    TAccountWizardDlg dlg(FDM, this);
    // The id tells the wizard which account to work on and has to be set before exec.
    dlg.FRepairAccountId = FDM.Accounts.FieldByName(QStringLiteral("account_id")).AsInteger();
    dlg.exec();
    FDM.Accounts.Refresh();
}

void TAccountsDlg::DBGridDblClick()
{
    // Going through the action keeps a double click the same as the button: a disabled action
    // ignores trigger.
    if (!empty())
        AccountProperties->trigger();
}

void TAccountsDlg::DBGridClickCell(int column)
{
    // Only a click in the check column changes the skip flag; clicks elsewhere leave the data
    // alone.
    if (column == ListCheckColumn)
        ToggleListFlag(FDM.Accounts, QStringLiteral("skip"));
}

// The default account's name in bold.
void TAccountsDlg::drawCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected)
{
    // Other columns return at once and get no bold drawing.
    if (field.FieldName().compare(QLatin1String("account_name"), Qt::CaseInsensitive) != 0)
        return;
    try {
        TZvTable &a = FDM.Accounts;
        const int flag = a.FieldByName(QStringLiteral("default_account")).Index();
        // The value is read by the number of the row being painted, not from the current row, so
        // painting does not move the selection.
        if (!a.ValueAt(row, flag).toBool())
            return;
        DrawBoldName(*DBGrid, painter, rect, a, field, row, selected, QColor());
    } catch (...) {
        // Exceptions end here because Qt does not support them passing through its event handling;
        // the cell just goes without the bold name.
        qCDebug(zvLogMailUi) << "drawing an account name failed:" << zv::currentExceptionText();
    }
}
