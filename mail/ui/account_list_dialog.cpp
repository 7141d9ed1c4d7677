#include "mail/ui/account_list_dialog.h"

#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"
#include "mail/ui/account_editor_dialog.h"
#include "mail/ui/account_rows_link.h"
#include "mail/ui/account_wizard_dialog.h"
#include "mail/ui/logging.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/zv_db_grid.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

TAccountsDlg *AccountsDlg = nullptr;

namespace {

constexpr int kHelpTopic = 82;
enum { NameColumn, SkipColumn };

} // namespace

TAccountsDlg::TAccountsDlg(TDocDM &dm, QWidget *parent) : QDialog(parent), FDM(dm), FSource(&dm.Accounts)
{
    AccountsDlg = this;
    setWindowTitle(QStringLiteral("Konta pocztowe"));
    DBGrid = new TZvDBGrid(this);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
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

    auto action = [this](const char *name, const QString &text, void (TAccountsDlg::*slot)()) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    AddAccount = action("AddAccount", QStringLiteral("&Dodaj"), &TAccountsDlg::AddAccountExecute);
    DeleteAccount = action("DeleteAccount", QStringLiteral("&Usuń"), &TAccountsDlg::DeleteAccountExecute);
    AccountProperties =
        action("AccountProperties", QStringLiteral("&Właściwości"), &TAccountsDlg::AccountPropertiesExecute);
    DefaultAccount =
        action("DefaultAccount", QStringLiteral("D&omyślne"), &TAccountsDlg::DefaultAccountExecute);
    RepairAccount = action("RepairAccount", QStringLiteral("&Napraw"), &TAccountsDlg::RepairAccountExecute);

    auto button = [this](const char *name, QAction *a, const QString &text = QString()) {
        auto *b = new QPushButton(a ? a->text() : text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        if (a) {
            connect(b, &QPushButton::clicked, a, &QAction::trigger);
            connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
        }
        return b;
    };
    AddBtn = button("AddBtn", AddAccount);
    DeleteBtn = button("DeleteBtn", DeleteAccount);
    PropertiesBtn = button("PropertiesBtn", AccountProperties);
    DefaultAccountBtn = button("DefaultAccountBtn", DefaultAccount);
    RepairBtn = button("RepairBtn", RepairAccount);
    AnulujBtn = button("AnulujBtn", nullptr, QStringLiteral("Zamknij"));
    AnulujBtn->setDefault(true);
    PomocBtn = button("PomocBtn", nullptr, QStringLiteral("Pomoc"));
    connect(AnulujBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(PomocBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(kHelpTopic); });

    auto *side = new QVBoxLayout;
    for (QPushButton *b : {AddBtn, DeleteBtn, PropertiesBtn, DefaultAccountBtn, RepairBtn})
        side->addWidget(b);
    side->addStretch(1);
    side->addWidget(AnulujBtn);
    side->addWidget(PomocBtn);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(DBGrid, 1);
    layout->addLayout(side);
    resize(360, 260);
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
