/*
 * Builds a mail rule out of the current message. Prepare fills the controls of each condition from
 * `MailMessages`, the user ticks the conditions wanted, and OKBtnClick writes them to
 * `MailFilters`, either as a new row or as further clauses of the rule that already has the name.
 * Kind, operator and action codes count from 1 while list indexes count from 0, hence the many
 * steps of one. FFolderId, FFolderName and FProgram remember the action's parameter while the user
 * switches between actions. FPrepared keeps name changes from looking up rules until the lists are
 * filled.
 */
#include "mail/ui/rules_new_from_message_dialog.h"

#include "datastore/doc_dm.h"
#include "foundation/dataset_helpers.h"
#include "mail/core/rule_queries.h"
#include "mail/ui/account_rows_link.h"
#include "mail/ui/logging.h"
#include "mail/ui/rule_editor_common.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "services/mime/email_address.h"
#include "services/mime/html_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

using namespace zv::mail::ui;

namespace {

constexpr int kNewRuleHelpTopic = 88;

QStringList lines(const QString &text)
{
    // The two-character break comes first in the pattern, so "a\r\nb\r\n" splits into a, b and one
    // empty end, which the loop below drops. Empty lines in the middle stay.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList out = text.split(lineBreak);
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

TNewMailFilterDlg::TNewMailFilterDlg(TDocDM &dm, QWidget *parent) : QDialog(parent), FDM(dm)
{
    setupUi(this);
    // The limit also cuts the name that Prepare proposes, which in turn becomes the proposed
    // folder name.
    FilterName->lineEdit()->setMaxLength(25);
    // The fourth kind is left out here; showKindItem adds it when a rule of that kind is named.
    FilterKind->addItems(RuleKindItems().mid(0, 3));
    const QStringList ops = RuleOperatorItems();
    SenderCondition->addItems(ops);
    RecipientCondition->addItems(ops);
    // A list cut from the start of the operators keeps index + 1 as the operator code. The account
    // list starts at the fifth operator, so OKBtnClick translates its index separately.
    SubjectCondition->addItems(ops.mid(0, 6));
    TextCondition->addItems(ops.mid(0, 6));
    HeaderCondition->addItems(ops.mid(0, 4));
    AccountCondition->addItems(ops.mid(4, 2));
    FilterAction->addItems(RuleActionItems());
    // The group lists stand in for the addresses while "is in group" is chosen.
    SenderGroup->hide();
    RecipientGroup->hide();
    for (QCheckBox *c : {SenderCheck, RecipientCheck, SubjectCheck, TextCheck, HeaderCheck, AccountCheck})
        connect(c, &QCheckBox::toggled, this, &TNewMailFilterDlg::ExpressionChanged);

    // Swaps the text field and the group list when the operator changes. The signal comes only on
    // a change, so the starting state is the hiding done above.
    auto groupSwitch = [](QComboBox *op, QLineEdit *text, QComboBox *group) {
        QObject::connect(op, &QComboBox::currentIndexChanged, text, [op, text, group] {
            const bool inGroup = op->currentIndex() == foInGroup - 1;
            text->setVisible(!inGroup);
            group->setVisible(inGroup);
        });
    };
    groupSwitch(SenderCondition, MsgSender, SenderGroup);
    groupSwitch(RecipientCondition, MsgRecipient, RecipientGroup);
    connect(FilterName, &QComboBox::editTextChanged, this, &TNewMailFilterDlg::FilterNameChange);
    connect(FilterAction, &QComboBox::currentIndexChanged, this, &TNewMailFilterDlg::FilterActionChange);
    connect(ActionParamBtn, &QToolButton::clicked, this, &TNewMailFilterDlg::ActionParamBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TNewMailFilterDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(kNewRuleHelpTopic); });
    ExpressionChanged();
}

TNewMailFilterDlg::~TNewMailFilterDlg() = default;

void TNewMailFilterDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog that is shown again, or was prepared by the caller, keeps what it holds.
    if (!FPrepared)
        Prepare();
}

void TNewMailFilterDlg::Prepare()
{
    // Clearing and refilling the name list changes its text, and FilterNameChange must ignore
    // that.
    FPrepared = false;
    FilterKind->setCurrentIndex(0);
    for (QComboBox *op : {SenderCondition, RecipientCondition, SubjectCondition, TextCondition,
                          HeaderCondition, AccountCondition})
        op->setCurrentIndex(0);
    FilterName->clear();
    FilterName->addItems(RuleNames(FDM));
    for (QComboBox *g : {SenderGroup, RecipientGroup}) {
        g->clear();
        g->addItems(GroupNames(FDM));
    }
    AccountList->clear();
    AccountList->addItems(AccountNames(FDM));

    TZvTable &m = FDM.MailMessages;
    if (m.Active() && !m.IsEmpty()) {
        auto text = [&m](const char *f) { return m.FieldByName(QLatin1String(f)).AsString(); };
        // Texts are stored as Unicode: the charset needs no conversion here.
        TIdEMailAddressItem from;
        from.SetText(text("from"));
        MsgSender->setText(from.Address());
        FPrepared = true; // the name shows a rule of that name
        // The sender's display name becomes the rule name; a sender without one gives the address.
        FilterName->setEditText(from.Name().isEmpty() ? from.Address() : from.Name());
        MsgRecipient->setText(text("recipients"));
        MsgSubject->setText(text("subject"));
        QString body = text("body");
        // Any format other than "P" is read as HTML and reduced to plain text, since the lines are
        // offered as texts to search for.
        if (text("body_format") != QLatin1String("P"))
            body = HtmlToPlainText(body);
        MsgText->clear();
        MsgText->addItems(lines(body));
        // The message's lines are there to pick from; the field itself starts empty so that no
        // line is chosen in advance.
        MsgText->setEditText(QString());
        MsgHeader->clear();
        MsgHeader->addItems(lines(text("headers")));
        MsgHeader->setEditText(QString());
        const QString account =
            AccountNameOf(FDM, QString::number(m.FieldByName(QStringLiteral("account_id")).AsInteger()));
        // An account that is not in the list gives index -1, which selects nothing.
        AccountList->setCurrentIndex(AccountList->findText(account));
    }
    FPrepared = true;
    // The proposed folder is named after the rule. Id 0 means that no folder has been picked yet,
    // so ResolveFolder will look the name up or create it when OK is pressed.
    FFolderName = FilterName->currentText();
    FFolderId = 0;
    FilterAction->setCurrentIndex(faMoveTo - 1);
    // Setting an index that is already current sends no signal, so the parameter field is brought
    // up to date by hand.
    FilterActionChange(FilterAction->currentIndex());
    ActionParam->setText(FFolderName);
    ExpressionChanged();
}

// Each check box enables its own row. The hidden one of a text and group pair is switched too, so
// it is in the right state when the operator brings it forward.
void TNewMailFilterDlg::ExpressionChanged()
{
    const struct
    {
        QCheckBox *check;
        std::initializer_list<QWidget *> controls;
    } rows[] = {{SenderCheck, {SenderCondition, MsgSender, SenderGroup}},
                {RecipientCheck, {RecipientCondition, MsgRecipient, RecipientGroup}},
                {SubjectCheck, {SubjectCondition, MsgSubject}},
                {TextCheck, {TextCondition, MsgText}},
                {HeaderCheck, {HeaderCondition, MsgHeader}},
                {AccountCheck, {AccountCondition, AccountList}}};
    for (const auto &row : rows)
        for (QWidget *w : row.controls)
            w->setEnabled(row.check->isChecked());
}

// A rule run only on demand keeps that kind: the list shows it while such a
// rule is named.
void TNewMailFilterDlg::showKindItem(bool onDemand)
{
    // The number of items tells whether the fourth kind is shown, so no separate flag is needed.
    const bool shown = FilterKind->count() == 4;
    if (onDemand && !shown)
        FilterKind->addItem(RuleKindItems().at(3));
    else if (!onDemand && shown) {
        // The selection moves to the first kind before the item it stands on is removed.
        if (FilterKind->currentIndex() == 3)
            FilterKind->setCurrentIndex(0);
        FilterKind->removeItem(3);
    }
}

void TNewMailFilterDlg::FilterNameChange(const QString &name)
{
    if (!FPrepared)
        return;
    FDM.MailFilters.Refresh();
    const qint64 id = RuleIdByName(FDM.DocDB, name);
    // An unknown name means a new rule: the choices made so far stay, except that the fourth kind
    // is withdrawn.
    if (id == 0) {
        showKindItem(false);
        return;
    }
    const TRuleKindAction stored = ReadRuleKindAction(FDM.DocDB, id);
    const int kind = stored.Kind;
    const QString &actionText = stored.Action;
    // The item has to exist before it is selected: kind 4 needs index 3.
    showKindItem(kind == 4);
    FilterKind->setCurrentIndex(kind - 1);
    TMailFilterDescr rule;
    try {
        rule.SetActionText(actionText);
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "the rule's action cannot be read:" << e.what();
        // The kind has been shown by now; the action controls stay as they were.
        return;
    }
    // Changing the action runs FilterActionChange, which fills in the remembered folder or
    // program. The rule's own parameter is therefore set afterwards.
    FilterAction->setCurrentIndex(rule.ActionCode - 1);
    if (ActionTakesFolder(rule.ActionCode))
        SetFolder(rule.TargetFolderId);
    else if (ActionTakesText(rule.ActionCode) || ActionTakesProgram(rule.ActionCode))
        ActionParam->setText(rule.ActionArgument);
    else
        ActionParam->clear();
}

void TNewMailFilterDlg::FilterActionChange(int index)
{
    const int action = index + 1;
    const bool folder = ActionTakesFolder(action);
    const bool program = ActionTakesProgram(action);
    ActionParam->setEnabled(folder || program || ActionTakesText(action));
    ActionParamBtn->setEnabled(folder || program);
    // Coming back to a folder or program action restores the last one picked. Free text is not
    // remembered and starts empty.
    ActionParam->setText(folder ? FFolderName : program ? FProgram : QString());
}

void TNewMailFilterDlg::ActionParamBtnClick()
{
    if (ActionTakesProgram(FilterAction->currentIndex() + 1)) {
        const QString program =
            QFileDialog::getOpenFileName(this, QStringLiteral("Przeglądanie"), QString(),
                                         QStringLiteral("Programy (*.bat *.exe *.sh);;Wszystkie pliki (*)"));
        if (!program.isEmpty()) {
            FProgram = program;
            ActionParam->setText(program);
        }
        return;
    }
    // The folder chooser is a hook that may be unset, in which case the button does nothing.
    if (!AccountRowsLink().ChooseFolder)
        return;
    // A result of zero or less keeps the present folder.
    if (const int id = AccountRowsLink().ChooseFolder(FDM, this, FFolderId); id > 0)
        SetFolder(id);
}

void TNewMailFilterDlg::SetFolder(int folderId)
{
    // Name and id are set together, because ResolveFolder compares them to see whether the text
    // was edited afterwards.
    FFolderName = FolderName(FDM, folderId);
    FFolderId = folderId;
    ActionParam->setText(FFolderName);
}

// Finds the folder for the text in the parameter field. With folder 7, "Praca", picked and the
// text untouched, the answer is 7. If the text was changed to "Dom", a folder of that name is
// used, and a local one is created when there is none. Because it can create a folder, it is
// called on OK and not while typing.
int TNewMailFilterDlg::ResolveFolder()
{
    const QString name = ActionParam->text();
    if (FFolderId > 0 && FolderName(FDM, FFolderId) == name && !name.isEmpty())
        return FFolderId;
    if (const int id = FolderIdByName(FDM, name); id > 0)
        return FFolderId = id;
    FFolderId = CreateLocalFolder(FDM, name);
    FFolderName = name;
    return FFolderId;
}

void TNewMailFilterDlg::OKBtnClick()
{
    TZvTable &t = FDM.MailFilters;
    const QString name = FilterName->currentText();
    const qint64 existing = RuleIdByName(FDM.DocDB, name);
    TFilterExpression &e = FDescr.Expression();
    if (existing != 0) {
        t.Locate(QStringLiteral("filter_id"), existing);
        const QString stored = t.FieldByName(QStringLiteral("name")).AsString();
        // Refusing leaves the dialog open with nothing written, so the user can choose another
        // name.
        if (zv::ui::question(
                QStringLiteral(
                    "Reguła wiadomości \"%1\" już istnieje. Czy chcesz dodać nowy warunek do tej reguły?")
                    .arg(stored),
                zv::ui::Buttons(zv::ui::Button::Ok) | zv::ui::Button::Cancel, zv::ui::Button::Ok,
                zv::ui::Icon::Warning) != zv::ui::Button::Ok)
            return;
        // The stored clauses are read in first, and the ticked conditions are added after them.
        e.SetExpressionText(t.FieldByName(QStringLiteral("expression")).AsString());
    } else {
        const qint64 order = MaxFieldValue(t, QStringLiteral("order")) + 1;
        t.Append();
        t.FieldByName(QStringLiteral("order")).SetAsLargeInt(order);
        // The blank row is posted at once, so that both branches go on with an ordinary edit of
        // the current row.
        t.Post();
        e.SetExpressionText(QStringLiteral("ALL"));
    }
    t.Edit();
    // An existing rule keeps its name as stored.
    if (existing == 0)
        t.FieldByName(QStringLiteral("name")).SetAsString(name);
    t.FieldByName(QStringLiteral("kind")).SetAsInteger(FilterKind->currentIndex() + 1);

    auto add = [&e](int field, int op, const QString &value) {
        TFilterClause *c = e.AddClause();
        c->Field = field;
        c->Operator = op;
        c->Value = value;
    };
    auto addressValue = [this](QComboBox *op, QLineEdit *text, QComboBox *group) {
        // A group is stored by the text of its id, not by the name shown in the list.
        return op->currentIndex() == foInGroup - 1 ? GroupIdText(FDM, group->currentText()) : text->text();
    };
    if (SenderCheck->isChecked())
        add(ffSender, SenderCondition->currentIndex() + 1,
            addressValue(SenderCondition, MsgSender, SenderGroup));
    if (RecipientCheck->isChecked())
        add(ffRecipient, RecipientCondition->currentIndex() + 1,
            addressValue(RecipientCondition, MsgRecipient, RecipientGroup));
    if (SubjectCheck->isChecked())
        add(ffSubject, SubjectCondition->currentIndex() + 1, MsgSubject->text());
    if (TextCheck->isChecked())
        add(ffText, TextCondition->currentIndex() + 1, MsgText->currentText());
    if (HeaderCheck->isChecked())
        add(ffHeader, HeaderCondition->currentIndex() + 1, MsgHeader->currentText());
    // This list holds two operators only: index 0 is equal, index 1 is not equal. The account,
    // too, is stored by its id.
    if (AccountCheck->isChecked())
        add(ffAccount, AccountCondition->currentIndex() == 0 ? foEqual : foNotEqual,
            AccountIdText(FDM, AccountList->currentText()));
    t.FieldByName(QStringLiteral("expression")).SetAsString(e.ExpressionText());

    // Unlike the conditions, kind and action are not added to: they replace those of an existing
    // rule.
    FDescr.ActionCode = FilterAction->currentIndex() + 1;
    FDescr.ActionArgument.clear();
    if (ActionTakesFolder(FDescr.ActionCode))
        FDescr.TargetFolderId = ResolveFolder();
    else if (ActionTakesText(FDescr.ActionCode) || ActionTakesProgram(FDescr.ActionCode))
        FDescr.ActionArgument = ActionParam->text();
    t.FieldByName(QStringLiteral("action")).SetAsString(FDescr.ActionText());
    t.Post();
    accept();
}
