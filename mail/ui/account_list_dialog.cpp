#include "mail/ui/account_list_dialog.h"

#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"
#include "mail/ui/account_editor_dialog.h"
#include "mail/ui/account_rows_link.h"
#include "mail/ui/account_wizard_dialog.h"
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

namespace {

constexpr int kHelpTopic = 82;
enum { NameColumn, SkipColumn };

} // namespace

TAccountsDlg::TAccountsDlg(TDocDM &dm, QWidget *parent) : QDialog(parent), FDM(dm), FSource(&dm.Accounts)
{
    AccountsDlg = this;
    setupUi(this);
    DBGrid->SetReadOnly(true);
    DBGrid->AutoLayout = false;
    DBGrid->SetDataSource(&FSource);
    DBGrid->SetColumns({QStringLiteral("account_name"), QStringLiteral("skip")});
    DBGrid->OnDrawTitle = [](TZarvoDBGrid &, TZvField &field, QString &title, int &) {
        title = field.FieldName().compare(QLatin1String("skip"), Qt::CaseInsensitive) == 0
                    ? QStringLiteral("Pomiń")
                    : QStringLiteral("Konto");
    };
    DBGrid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &p, const QRect &r, TZvField &f, int row,
                                      bool selected) { drawCell(p, r, f, row, selected); };
    DBGrid->setColumnWidth(NameColumn, 176);
    DBGrid->setColumnWidth(SkipColumn, 48);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(DBGrid, &QTableView::clicked, this,
            [this](const QModelIndex &i) { DBGridClickCell(i.column()); });
    connect(DBGrid, &QTableView::doubleClicked, this, [this] { DBGridDblClick(); });

    // Each button mirrors its action's state.
    const std::pair<QPushButton *, QAction *> pairs[] = {{AddBtn, AddAccount},
                                                         {DeleteBtn, DeleteAccount},
                                                         {PropertiesBtn, AccountProperties},
                                                         {DefaultAccountBtn, DefaultAccount},
                                                         {RepairBtn, RepairAccount}};
    for (const auto &pair : pairs) {
        QPushButton *button = pair.first;
        QAction *action = pair.second;
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, button,
                [action, button] { button->setEnabled(action->isEnabled()); });
    }
    connect(AddAccount, &QAction::triggered, this, &TAccountsDlg::AddAccountExecute);
    connect(DeleteAccount, &QAction::triggered, this, &TAccountsDlg::DeleteAccountExecute);
    connect(AccountProperties, &QAction::triggered, this, &TAccountsDlg::AccountPropertiesExecute);
    connect(DefaultAccount, &QAction::triggered, this, &TAccountsDlg::DefaultAccountExecute);
    connect(RepairAccount, &QAction::triggered, this, &TAccountsDlg::RepairAccountExecute);
    zv::mail::ui::SetMenuGlyph(AddBtn, 19);
    zv::mail::ui::SetMenuGlyph(DeleteBtn, 17);
    zv::mail::ui::SetMenuGlyph(PropertiesBtn, 18);
    connect(AnulujBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(PomocBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(kHelpTopic); });

    AccountPropertiesUpdate();
}

TAccountsDlg::~TAccountsDlg()
{
    DBGrid->SetDataSource(nullptr);
    if (AccountsDlg == this)
        AccountsDlg = nullptr;
}

bool TAccountsDlg::empty() { return !FDM.Accounts.Active() || FDM.Accounts.IsEmpty(); }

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
    const QString name = FDM.Accounts.FieldByName(QStringLiteral("account_name")).AsString();
    if (zv::ui::question(QStringLiteral("Czy na pewno chcesz usunąć konto %1?").arg(name),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    if (!DocMail(FDM).DeleteAccount())
        qCWarning(zvLogMailUi) << "the account was not deleted";
    FDM.Accounts.Refresh();
    AccountPropertiesUpdate();
}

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
    DBGrid->viewport()->update();
}

void TAccountsDlg::RepairAccountExecute()
{
    if (empty())
        return;
    TAccountWizardDlg dlg(FDM, this);
    dlg.FRepairAccountId = FDM.Accounts.FieldByName(QStringLiteral("account_id")).AsInteger();
    dlg.exec();
    FDM.Accounts.Refresh();
}

void TAccountsDlg::DBGridDblClick()
{
    if (!empty())
        AccountProperties->trigger();
}

void TAccountsDlg::DBGridClickCell(int column)
{
    if (column != SkipColumn || empty() || FDM.Accounts.State() != dsBrowse)
        return;
    TZvTable &a = FDM.Accounts;
    a.Refresh();
    a.Edit();
    TZvField &skip = a.FieldByName(QStringLiteral("skip"));
    skip.SetAsBoolean(!skip.AsBoolean());
    a.Post();
}

// The default account's name in bold.
void TAccountsDlg::drawCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected)
{
    if (field.FieldName().compare(QLatin1String("account_name"), Qt::CaseInsensitive) != 0)
        return;
    try {
        TZvTable &a = FDM.Accounts;
        const int flag = a.FieldByName(QStringLiteral("default_account")).Index();
        if (!a.ValueAt(row, flag).toBool())
            return;
        const QPalette &colours = DBGrid->palette();
        painter.fillRect(rect, colours.color(selected ? QPalette::Highlight : QPalette::Base));
        QFont bold = painter.font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect area = rect.adjusted(2, 0, -2, 0);
        painter.drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                         painter.fontMetrics().elidedText(a.DisplayTextAt(row, field.Index()), Qt::ElideRight,
                                                          area.width()));
    } catch (...) {
        qCDebug(zvLogMailUi) << "drawing an account name failed:" << zv::currentExceptionText();
    }
}
