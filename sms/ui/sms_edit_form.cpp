/*
 * Composes an SMS and stores it as one queued table row per recipient with a number. FRecipients
 * holds the recipient rows and FKeys the ids of address-book persons counted as chosen; both grids
 * are drawn from these, so a change to one usually needs the other updated and a redraw.
 * Recipients come from the address list, the search field, typed cells or a text file. Sending
 * passes through CheckRecipients and StoreMessages, which closes the window on success. Actions
 * must exist before the controls that show them, and controls before any filling.
 */
#include "sms/ui/sms_edit_form.h"

#include "datastore/address_book_reads.h"
#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/tool_bar_pictures.h"
#include "services/mime/mail_strings.h"
#include "services/sections/section_host.h"
#include "sms/logging.h"
#include "sms/sms_engine.h"
#include "sms/sms_message.h"
#include "sms/sms_store.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextStream>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Width in pixels of the icon column in NumbersGrid.
constexpr int kMaxGridWidth = 22;

} // namespace

// A group shows its bare name, a named person "Name <number>", and a recipient without a name just
// the number. SetRecipientText compares typed text with this form to see whether a cell was really
// changed.
QString TSMSEditForm::Recipient::Text() const
{
    if (Group)
        return Name;
    if (!Name.isEmpty())
        return Name + QStringLiteral(" <") + Address + QLatin1Char('>');
    return Address;
}

TSMSEditForm::TSMSEditForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
    : QWidget(parent, Qt::Window), FDM(dm), FHost(host)
{
    setObjectName(QStringLiteral("SMSEditForm"));
    // The window frees itself after closing, so whoever holds the pointer returned by
    // OpenSmsComposer must not use it after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Wyślij SMS"));
    setMinimumWidth(574);
    resize(700, 480);
    // The order matters: the tool bar and the context menu take the actions, fillNumbersGrid needs
    // both FList and the grid, and PrepareForm ends in updateActions, which touches the message
    // field and the send actions.
    createActions();
    createControls();
    loadAddressList();
    fillNumbersGrid();
    PrepareForm();
    Msg->setFocus();
}

TSMSEditForm::~TSMSEditForm() = default;

void TSMSEditForm::createActions()
{
    // Creates an action in the member passed by reference. Adding it to the window as well makes
    // its shortcut work without a menu, and a missing hint falls back to the caption.
    auto make = [this](QAction *&a, const char *name, const QString &text, const QString &hint = {}) {
        a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint.isEmpty() ? text : hint);
        addAction(a);
    };
    make(SendNow, "SendNow", QStringLiteral("Wyślij teraz"));
    SendNow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    make(SendLater, "SendLater", QStringLiteral("Wyślij później"));
    make(RecipientsFromFile, "RecipientsFromFile", QStringLiteral("Wczytaj odbiorców..."),
         QStringLiteral("Wczytaj odbiorców z pliku"));
    make(ClearRecipients, "ClearRecipients", QStringLiteral("Wyczyść"));
    make(AddToRecipients, "AddToRecipients", QStringLiteral("Dodaj do listy odbiorców"));
    make(DelFromRecipients, "DelFromRecipients", QStringLiteral("Usuń z listy odbiorców"));
    SendNow->setIcon(zv::ui::skinImage(QStringLiteral("Menu"), 48));
    // Shared by both send actions, which differ only in the flag. StoreMessages rethrows after
    // rolling back, and the exception has to stop here because Qt does not support exceptions
    // leaving a slot. The window then stays open with its text and recipients.
    const auto send = [this](bool later) {
        try {
            if (CheckRecipients())
                StoreMessages(later);
        } catch (const std::exception &e) {
            qCWarning(zvLogSms) << "the messages could not be stored:" << e.what();
            zv::ui::messageBox(QString::fromUtf8(e.what()), zv::ui::Icon::Error);
        }
    };
    connect(SendNow, &QAction::triggered, this, [send] { send(false); });
    connect(SendLater, &QAction::triggered, this, [send] { send(true); });
    connect(RecipientsFromFile, &QAction::triggered, this, [this] {
        // AskOpenFile, when set, supplies the file name in place of the file dialog. An empty name
        // means nothing was chosen.
        const QString file = AskOpenFile
                                 ? AskOpenFile()
                                 : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                QStringLiteral("Pliki tekstowe (*.txt)"));
        if (!file.isEmpty())
            LoadRecipientsFromFile(file);
    });
    connect(ClearRecipients, &QAction::triggered, this, &TSMSEditForm::ClearRecipientsExecute);
    connect(AddToRecipients, &QAction::triggered, this, &TSMSEditForm::AddSelectedToRecipients);
    connect(DelFromRecipients, &QAction::triggered, this, &TSMSEditForm::RemoveSelectedFromRecipients);
    // A window of its own, not a dialog: Escape is wired here. A cell being
    // edited takes it first (its editor cancels).
    auto *escape = new QAction(this);
    escape->setObjectName(QStringLiteral("CloseWindow"));
    escape->setShortcut(Qt::Key_Escape);
    escape->setShortcutContext(Qt::WindowShortcut);
    connect(escape, &QAction::triggered, this, &QWidget::close);
    addAction(escape);
}

void TSMSEditForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    // The caption setting is read once, when the window is built.
    toolBar->setToolButtonStyle(FHost.Settings().ToolBarCaptions ? Qt::ToolButtonTextBesideIcon
                                                                 : Qt::ToolButtonIconOnly);
    toolBar->addActions({SendNow, SendLater});
    toolBar->addSeparator();
    // The window's own clipboard commands, on its focused text or else the message.
    const struct
    {
        const char *name, *command;
        QString caption;
    } clipboard[] = {{"EditCut", "cut", QStringLiteral("Wytnij")},
                     {"EditCopy", "copy", QStringLiteral("Kopiuj")},
                     {"EditPaste", "paste", QStringLiteral("Wklej")}};
    for (const auto &c : clipboard) {
        QAction *a = toolBar->addAction(c.caption);
        a->setObjectName(QLatin1String(c.name));
        // The command goes by slot name because QLineEdit and QPlainTextEdit both have cut, copy
        // and paste but no common text base class. A recipient cell being edited counts as a line
        // edit too.
        connect(a, &QAction::triggered, this, [this, command = c.command] {
            QWidget *text = focusWidget();
            if (!qobject_cast<QLineEdit *>(text) && !qobject_cast<QPlainTextEdit *>(text))
                text = Msg;
            QMetaObject::invokeMethod(text, command);
        });
    }
    toolBar->addSeparator();
    toolBar->addActions({RecipientsFromFile, ClearRecipients});
    zv::ui::GiveToolBarPictures(*this);
    layout->addWidget(toolBar);
    // Every button shows at the default size, none behind the tool bar's "»".
    resize(qMax(width(), toolBar->sizeHint().width()), height());

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter, 1);

    // Left: the address list.
    auto *left = new QWidget(splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 4, 4);
    auto *searchRow = new QHBoxLayout;
    RecipientEdit = new QLineEdit(left);
    RecipientEdit->setObjectName(QStringLiteral("RecipientEdit"));
    RecipientEdit->setToolTip(QStringLiteral("Naciśnij ENTER aby dodać adresata do listy"));
    // Lets eventFilter catch Enter in this field.
    RecipientEdit->installEventFilter(this);
    // textEdited fires for typing but not for clear(), so emptying the field after an addition
    // leaves the current row alone.
    connect(RecipientEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Type-ahead on the search name, then the display name.
        for (const bool bySearchName : {true, false})
            for (int i = 0; i < FList.size(); ++i) {
                // All search names are tried before any display name, so a search name matching in
                // row 40 wins over a display name matching in row 2. Moving the current row is
                // what lets AddFromSearchEdit add the match.
                const QString &value = bySearchName ? FList[i].SearchName : FList[i].DisplayName;
                if (!text.isEmpty() && value.startsWith(text, Qt::CaseInsensitive)) {
                    SetCurrentListRow(i);
                    return;
                }
            }
    });
    AddRecipientBtn = new QToolButton(left);
    AddRecipientBtn->setObjectName(QStringLiteral("AddRecipientBtn"));
    AddRecipientBtn->setToolTip(QStringLiteral("Dodaj do książki adresowej..."));
    AddRecipientBtn->setIcon(zv::ui::skinImage(QStringLiteral("Menu"), 85));
    // Without the picture the button would be blank, so it gets a text sign.
    if (AddRecipientBtn->icon().isNull())
        AddRecipientBtn->setText(QStringLiteral(">"));
    connect(AddRecipientBtn, &QToolButton::clicked, this, &TSMSEditForm::AddFromSearchEdit);
    searchRow->addWidget(RecipientEdit, 1);
    searchRow->addWidget(AddRecipientBtn);
    leftLayout->addLayout(searchRow);
    NumbersGrid = new QTableWidget(0, 2, left);
    NumbersGrid->setObjectName(QStringLiteral("NumbersGrid"));
    NumbersGrid->setHorizontalHeaderLabels({QString(), QStringLiteral("Nazwisko, Imię")});
    NumbersGrid->horizontalHeaderItem(0)->setIcon(zv::ui::skinImage(QStringLiteral("Menu"), 95));
    NumbersGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    NumbersGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    NumbersGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    NumbersGrid->verticalHeader()->hide();
    NumbersGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    NumbersGrid->horizontalHeader()->setStretchLastSection(true);
    NumbersGrid->setColumnWidth(0, kMaxGridWidth);
    NumbersGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    NumbersGrid->addActions({AddToRecipients, DelFromRecipients});
    // A double click toggles the entry. The row is made current first because both methods act on
    // the current row.
    connect(NumbersGrid, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        SetCurrentListRow(row);
        if (IsSelectedInRecipients(row))
            RemoveSelectedFromRecipients();
        else
            AddSelectedToRecipients();
    });
    // Whether removal is possible depends on the current row, so the actions are checked again
    // when it changes.
    connect(NumbersGrid, &QTableWidget::currentCellChanged, this, [this] { updateActions(); });
    leftLayout->addWidget(NumbersGrid, 1);

    // Right: sender, recipients, type, text, send time.
    auto *right = new QWidget(splitter);
    auto *grid = new QGridLayout(right);
    grid->setContentsMargins(4, 4, 4, 4);
    auto *senderLabel = new QLabel(QStringLiteral("Nada&wca :"), right);
    SenderName = new QLineEdit(right);
    SenderName->setObjectName(QStringLiteral("SenderName"));
    SenderName->setMaxLength(25);
    // Display only: StoreMessages takes the signature from the settings, not from this field.
    SenderName->setEnabled(false);
    senderLabel->setBuddy(SenderName);
    grid->addWidget(senderLabel, 0, 0);
    grid->addWidget(SenderName, 0, 1, 1, 3);

    RecipientsGrid = new QTableWidget(0, 1, right);
    RecipientsGrid->setObjectName(QStringLiteral("RecipientsGrid"));
    RecipientsGrid->setHorizontalHeaderLabels({QStringLiteral("Odbiorca")});
    RecipientsGrid->horizontalHeader()->setStretchLastSection(true);
    RecipientsGrid->verticalHeader()->hide();
    RecipientsGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    RecipientsGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Filling the grid from code raises itemChanged as well; FFilling keeps those changes from
    // being handled as typing.
    connect(RecipientsGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!FFilling)
            SetRecipientText(item->row(), item->text());
    });
    grid->addWidget(RecipientsGrid, 1, 0, 1, 4);

    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(QStringLiteral("Typ :"), right));
    // The buttons share one parent, which makes Qt treat them as one exclusive group.
    auto radio = [right, typeRow](QRadioButton *&b, const char *name, const QString &text) {
        b = new QRadioButton(text, right);
        b->setObjectName(QLatin1String(name));
        typeRow->addWidget(b);
    };
    radio(SMSProItem, "SMSProItem", QStringLiteral("PRO"));
    radio(SMSEcoItem, "SMSEcoItem", QStringLiteral("ECO"));
    radio(SMS2WayItem, "SMS2WayItem", QStringLiteral("2 Way"));
    radio(SMSFlashItem, "SMSFlashItem", QStringLiteral("Flash"));
    SMSProItem->setChecked(true);
    typeRow->addStretch(1);
    grid->addLayout(typeRow, 2, 0, 1, 4);

    auto *msgLabel = new QLabel(QStringLiteral("&Treść wiadomości :"), right);
    Msg = new QPlainTextEdit(right);
    Msg->setObjectName(QStringLiteral("Msg"));
    Msg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    msgLabel->setBuddy(Msg);
    connect(Msg, &QPlainTextEdit::textChanged, this, [this] {
        MsgLength->setText(LengthText(Msg->toPlainText()));
        updateActions();
    });
    grid->addWidget(msgLabel, 3, 0, 1, 4);
    grid->addWidget(Msg, 4, 0, 1, 4);
    auto *lengthRow = new QHBoxLayout;
    lengthRow->addStretch(1);
    lengthRow->addWidget(new QLabel(QStringLiteral("Długość :"), right));
    MsgLength = new QLabel(QStringLiteral("0 znaków"), right);
    MsgLength->setObjectName(QStringLiteral("MsgLength"));
    lengthRow->addWidget(MsgLength);
    grid->addLayout(lengthRow, 5, 0, 1, 4);

    auto *timeRow = new QHBoxLayout;
    cbSendDateTime = new QCheckBox(QStringLiteral("&Data wysłania"), right);
    cbSendDateTime->setObjectName(QStringLiteral("cbSendDateTime"));
    SendDate = new QDateEdit(zv::today(), right);
    SendDate->setObjectName(QStringLiteral("SendDate"));
    SendDate->setCalendarPopup(true);
    SendDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    SendTime = new QTimeEdit(right);
    SendTime->setObjectName(QStringLiteral("SendTime"));
    SendTime->setDisplayFormat(QStringLiteral("HH:mm"));
    SendDate->setEnabled(false);
    SendTime->setEnabled(false);
    // The date and time count only while the box is ticked; StoreMessages ignores them otherwise.
    connect(cbSendDateTime, &QCheckBox::toggled, this, [this](bool on) {
        SendDate->setEnabled(on);
        SendTime->setEnabled(on);
    });
    LinkLabel = new QLabel(QStringLiteral("<a href=\"#\">Konfiguruj</a>"), right);
    LinkLabel->setObjectName(QStringLiteral("LinkLabel"));
    // PrepareForm runs after the options so that a changed sender shows at once. Recipients
    // already entered are kept.
    connect(LinkLabel, &QLabel::linkActivated, this, [this] {
        FHost.ShowOptions(23);
        PrepareForm();
        raise();
        activateWindow();
    });
    timeRow->addWidget(cbSendDateTime);
    timeRow->addWidget(SendDate);
    timeRow->addWidget(SendTime);
    timeRow->addStretch(1);
    timeRow->addWidget(LinkLabel);
    grid->addLayout(timeRow, 6, 0, 1, 4);
    // Spare height goes to the recipients and the message text in the ratio two to three.
    grid->setRowStretch(1, 2);
    grid->setRowStretch(4, 3);
    grid->setColumnStretch(1, 1);

    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    // The two widths add up to the window's initial 700; on resizing, the right side takes the
    // extra width.
    splitter->setSizes({230, 470});

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    RecipientCount = new QLabel(StatusBar);
    RecipientCount->setObjectName(QStringLiteral("RecipientCount"));
    StatusBar->addWidget(new QLabel(StatusBar), 1);
    StatusBar->addPermanentWidget(RecipientCount);
    layout->addWidget(StatusBar);
}

// Can be called repeatedly: it shows the current sender and adds an empty entry row when there are
// no recipients, otherwise it just redraws them.
void TSMSEditForm::PrepareForm()
{
    const QString sender = FHost.Settings().SMSSender;
    SenderName->setText(sender.isEmpty() ? QStringLiteral("Bramka SMS") : sender);
    if (FRecipients.isEmpty())
        AddRecipient(QString(), QString(), true);
    else
        FillRecipientsGrid();
}

void TSMSEditForm::Prepare(const QString &name, const QString &number, const QString &text)
{
    // A given name or number replaces the whole recipient list, and FKeys is emptied with it so
    // that no earlier person stays marked. With both empty the list is left as it is, while the
    // message text is overwritten in either case.
    if (!number.isEmpty() || !name.isEmpty()) {
        FRecipients.clear();
        FKeys.clear();
        AddRecipient(name, number, true);
    }
    Msg->setPlainText(text);
}

bool TSMSEditForm::LoadQueued(qint64 smsId)
{
    // A missing row leaves the form untouched and returns false.
    const std::optional<TQueuedSms> queued = QueuedSms(FDM.DocDB, smsId);
    if (!queued)
        return false;
    switch (queued->Type) {
    case zv::sms::TypeFlash:
        SMSFlashItem->setChecked(true);
        break;
    case zv::sms::TypeEco:
        SMSEcoItem->setChecked(true);
        break;
    case zv::sms::TypeTwoWay:
        SMS2WayItem->setChecked(true);
        break;
    // A type outside the three above is shown as PRO, the same default that messageType uses.
    default:
        SMSProItem->setChecked(true);
    }
    Prepare(queued->Recipient, queued->Number, queued->Message);
    // Remembering the id is what makes StoreMessages remove the old row when the edited message is
    // saved.
    FEditedSmsId = smsId;
    return true;
}

// ---- the address list ----

void TSMSEditForm::loadAddressList()
{
    // The member counts of the groups are fetched in one call instead of one call per group; a
    // group missing from the result counts 0.
    const QHash<int, int> counts = GroupPhoneCounts(FDM.DocDB);
    FList.clear();
    for (const TMobileListEntry &r : MobileAddressesAndGroups(FDM.DocDB)) {
        ListEntry e;
        e.Kind = r.Kind;
        e.Id = r.Id;
        e.SearchName = r.SearchName;
        e.DisplayName = r.DisplayName;
        e.DefaultPhoneId = r.DefaultPhoneId;
        e.GroupCount = e.Kind == QLatin1Char('G') ? counts.value(e.Id) : 0;
        FList << e;
    }
}

void TSMSEditForm::fillNumbersGrid()
{
    // Rebuilds the rows and restores the current one if it still exists. The bold names mirror
    // FKeys, so methods that change the keys call this afterwards. For a group row the bold test
    // reads its members from the database.
    const int current = NumbersGrid->currentRow();
    NumbersGrid->setRowCount(int(FList.size()));
    const QPixmap person = zv::ui::skinImage(QStringLiteral("Menu"), 95),
                  group = zv::ui::skinImage(QStringLiteral("Menu"), 96);
    for (int i = 0; i < FList.size(); ++i) {
        const ListEntry &e = FList[i];
        auto *kind = new QTableWidgetItem(e.Kind == QLatin1Char('G') ? group : person, QString());
        // AddressBookSEARCH_NAMEGetText: a group with its counted members.
        auto *name = new QTableWidgetItem(e.Kind == QLatin1Char('G')
                                              ? QStringLiteral("%1 (%2)").arg(e.SearchName).arg(e.GroupCount)
                                              : e.SearchName);
        QFont font = NumbersGrid->font();
        font.setBold(IsSelectedInRecipients(i));
        name->setFont(font);
        name->setToolTip(name->text());
        NumbersGrid->setItem(i, 0, kind);
        NumbersGrid->setItem(i, 1, name);
    }
    if (current >= 0 && current < FList.size())
        NumbersGrid->setCurrentCell(current, 1);
    updateActions();
}

// Kind is compared as well as id, so an address and a group with the same id are told apart.
// Returns -1 when nothing matches.
int TSMSEditForm::ListRow(QChar kind, int id) const
{
    for (int i = 0; i < FList.size(); ++i)
        if (FList[i].Kind == kind && FList[i].Id == id)
            return i;
    return -1;
}

void TSMSEditForm::SetCurrentListRow(int row) { NumbersGrid->setCurrentCell(row, 1); }

QStringList TSMSEditForm::cellNumbers(int addressId) const { return MobileNumbers(FDM.DocDB, addressId); }

// The default phone is preferred; if there is none, or its number cannot be found, the first
// mobile number is taken. A person without any gives an empty string, which
// AddSelectedToRecipients skips.
QString TSMSEditForm::addressNumber(const ListEntry &entry) const
{
    if (entry.DefaultPhoneId)
        if (const std::optional<QString> number = ContactNumberById(FDM.DocDB, entry.DefaultPhoneId))
            return *number;
    return cellNumbers(entry.Id).value(0);
}

// When ids is given it is filled in step with the result, so ids[i] belongs to members[i]. Callers
// index both lists together and rely on that; they pass a list that starts empty.
QList<TSMSEditForm::Recipient> TSMSEditForm::groupMembers(int groupId, QList<int> *ids) const
{
    QList<Recipient> members;
    for (const TMemberPhone &m : GroupMemberPhones(FDM.DocDB, groupId)) {
        members << Recipient{m.DisplayName, m.Number, false};
        if (ids)
            *ids << m.AddressId;
    }
    return members;
}

bool TSMSEditForm::IsSelectedInRecipients(int listRow) const
{
    if (listRow < 0 || listRow >= FList.size())
        return false;
    const ListEntry &e = FList[listRow];
    // A person is chosen when the id is in FKeys. A group is chosen when no member with a number
    // is missing there: of three members, one without a number, the ids of the other two are
    // enough. A group without members is never chosen.
    if (e.Kind == QLatin1Char('A'))
        return FKeys.contains(e.Id);
    QList<int> ids;
    const QList<Recipient> members = groupMembers(e.Id, &ids);
    if (members.isEmpty())
        return false;
    for (int i = 0; i < members.size(); ++i)
        if (!FKeys.contains(ids[i]) && !members[i].Address.isEmpty())
            return false;
    return true;
}

void TSMSEditForm::AddSelectedToRecipients()
{
    const int row = NumbersGrid->currentRow();
    if (row < 0 || row >= FList.size())
        return;
    // The entry is copied, so it does not depend on FList while recipients are added.
    const ListEntry e = FList[row];
    if (e.Kind == QLatin1Char('A')) {
        const QString number = addressNumber(e);
        // A person without a number or already chosen is not added.
        if (!number.isEmpty() && !FKeys.contains(e.Id))
            AddRecipient(e.DisplayName, number, true);
    } else {
        zv::ui::BusyCursor busy;
        QList<int> ids;
        const QList<Recipient> members = groupMembers(e.Id, &ids);
        // AddRecipient marks the owners of each number it adds, so the FKeys test also catches
        // persons added earlier in this same loop. The grid is not redrawn per member but once
        // after the loop.
        for (int i = 0; i < members.size(); ++i)
            if (!FKeys.contains(ids[i]) && !members[i].Address.isEmpty())
                AddRecipient(members[i].Name, members[i].Address, false);
        FillRecipientsGrid();
    }
    fillNumbersGrid();
}

void TSMSEditForm::RemoveSelectedFromRecipients()
{
    const int row = NumbersGrid->currentRow();
    if (row < 0 || row >= FList.size())
        return;
    zv::ui::BusyCursor busy;
    const ListEntry e = FList[row];
    if (e.Kind == QLatin1Char('G')) {
        // All members of the group are removed, including those who were added one by one and not
        // through the group.
        QList<int> ids;
        groupMembers(e.Id, &ids);
        for (int id : ids)
            RemoveAddressFromRecipients(id);
    } else {
        RemoveAddressFromRecipients(e.Id);
    }
    // Keeps an empty row at the end for typing the next recipient, also when the removal emptied
    // the list.
    if (FRecipients.isEmpty() || !FRecipients.last().Address.isEmpty())
        FRecipients << Recipient{};
    FillRecipientsGrid();
    fillNumbersGrid();
}

void TSMSEditForm::RemoveAddressFromRecipients(int addressId)
{
    // Rows are matched by number, not by name, and all mobile numbers of the person are tried, so
    // a row holding a number other than the default one goes too. The id is dropped even when no
    // row matched.
    for (const QString &number : cellNumbers(addressId))
        FRecipients.removeIf(
            [&number](const Recipient &r) { return r.Address.compare(number, Qt::CaseInsensitive) == 0; });
    FKeys.removeAll(addressId);
}

QList<int> TSMSEditForm::numberOwners(const QString &number) const
{
    // An empty number belongs to nobody; the entry row therefore marks no one and costs no query.
    if (number.isEmpty())
        return {};
    return NumberOwners(FDM.DocDB, number);
}

void TSMSEditForm::MarkNumberOwners(const QString &number)
{
    // The same number may belong to several persons, and all of them become chosen. Checking first
    // keeps each id in FKeys once.
    for (int id : numberOwners(number))
        if (!FKeys.contains(id))
            FKeys << id;
}

// The reverse of MarkNumberOwners; SetRecipientText calls it with the old number before the row is
// overwritten.
void TSMSEditForm::UnmarkNumberOwners(const QString &number)
{
    for (int id : numberOwners(number))
        FKeys.removeAll(id);
}

// ---- the recipients ----

void TSMSEditForm::AddRecipient(const QString &name, const QString &number, bool refresh)
{
    // An empty last row is filled and a new one put after it: Jan, empty becomes Jan, Ewa, empty.
    // Otherwise the recipient is simply appended, which is also how the first empty row gets into
    // an empty list.
    if (!FRecipients.isEmpty() && FRecipients.last().Name.isEmpty() && FRecipients.last().Address.isEmpty()) {
        FRecipients.last() = Recipient{name, number, false};
        FRecipients << Recipient{};
    } else {
        FRecipients << Recipient{name, number, false};
    }
    MarkNumberOwners(number);
    // Callers adding many recipients pass false and call FillRecipientsGrid once at the end.
    if (refresh)
        FillRecipientsGrid();
    updateCount();
}

void TSMSEditForm::FillRecipientsGrid()
{
    FFilling = true;
    // The flag must be cleared on leaving, or later typing in the grid would be ignored.
    const auto done = qScopeGuard([this] { FFilling = false; });
    RecipientsGrid->setRowCount(int(FRecipients.size()));
    for (int i = 0; i < FRecipients.size(); ++i)
        RecipientsGrid->setItem(i, 0, new QTableWidgetItem(FRecipients[i].Text()));
    // The last row becomes current, which brings the newest entries into view.
    if (!FRecipients.isEmpty())
        RecipientsGrid->setCurrentCell(int(FRecipients.size()) - 1, 0);
    updateCount();
    updateActions();
}

void TSMSEditForm::SetRecipientText(int row, const QString &typed)
{
    // Leaving a cell unchanged must not parse it: "Jan <600100200>" would otherwise be looked up
    // as typed text and, found nowhere, be taken as a number.
    if (row < 0 || row >= FRecipients.size() || typed == FRecipients[row].Text())
        return;
    UnmarkNumberOwners(FRecipients[row].Address);
    // A name or number of a person's mobile gives that person; anything else
    // is taken as a number.
    const QString e = typed.trimmed().toLower();
    Recipient r{QString(), typed.trimmed(), false};
    // The first match wins, ignoring case. A name gives the person's default number, or the
    // matched one if there is no default; a typed number keeps exactly that number and gains the
    // person's name. Empty text matches nobody and leaves the row empty.
    for (const TMobileContact &f : MobileContacts(FDM.DocDB)) {
        if (!e.isEmpty() && (e == f.DisplayName.toLower() || e == f.SearchName.toLower())) {
            r = Recipient{f.DisplayName, f.DefaultNumber.value_or(f.Number), false};
            break;
        }
        if (!e.isEmpty() && e == f.Number.toLower()) {
            r = Recipient{f.DisplayName, f.Number, false};
            break;
        }
    }
    FRecipients[row] = r;
    MarkNumberOwners(r.Address);
    // Typing into the last row uses up the entry row, so a new one is added.
    if (!FRecipients.last().Text().isEmpty())
        FRecipients << Recipient{};
    // Just the edited row and rows without an item are written. FillRecipientsGrid would move the
    // current cell to the last row while the user is working further up.
    FFilling = true;
    RecipientsGrid->setRowCount(int(FRecipients.size()));
    RecipientsGrid->setItem(row, 0, new QTableWidgetItem(r.Text()));
    for (int i = row + 1; i < FRecipients.size(); ++i)
        if (!RecipientsGrid->item(i, 0))
            RecipientsGrid->setItem(i, 0, new QTableWidgetItem(FRecipients[i].Text()));
    FFilling = false;
    updateCount();
    fillNumbersGrid();
}

int TSMSEditForm::CountRecipients() const
{
    // Rows without a number are left out, such as the entry row at the end or a name alone, just
    // as StoreMessages skips them.
    return int(std::count_if(FRecipients.cbegin(), FRecipients.cend(),
                             [](const Recipient &r) { return !r.Address.isEmpty(); }));
}

void TSMSEditForm::updateCount()
{
    RecipientCount->setText(QStringLiteral("Odbiorców: %1").arg(CountRecipients()));
}

bool TSMSEditForm::CheckRecipients()
{
    // This test is needed although updateActions enables sending, because that looks only for
    // rows, and the empty entry row is one.
    if (CountRecipients() > 0)
        return true;
    zv::ui::userInterface().showMessage(QStringLiteral("Odbiorca wiadomości nie został określony!"),
                                        QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Error);
    // After the message the first cell is opened for editing, so the user can type a recipient
    // straight away.
    if (RecipientsGrid->rowCount() > 0) {
        RecipientsGrid->setCurrentCell(0, 0);
        RecipientsGrid->setFocus();
        RecipientsGrid->editItem(RecipientsGrid->item(0, 0));
    }
    return false;
}

// Reduces a number to the form stored in the table: "+48 600-100-200" becomes "48600100200".
// Digits of other scripts are dropped, since the test covers 0 to 9 only.
QString TSMSEditForm::DigitsOnly(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

QString TSMSEditForm::LengthText(const QString &message)
{
    // A line break counts as two characters, so "a", a break and "b" make 4.
    const qsizetype n = message.size() + message.count(QLatin1Char('\n'));
    return QStringLiteral("%1 znaków. (%2 SMS)").arg(n).arg((n + 79) / 80);
}

void TSMSEditForm::AddFromSearchEdit()
{
    const QString t = RecipientEdit->text();
    const int row = NumbersGrid->currentRow();
    const bool listed = row >= 0 && row < FList.size();
    // An empty field, or text that exactly equals the current row's name, means the list entry,
    // which may be a group. Anything else has to be a phone number, so a name typed only in part
    // ends in the warning.
    if (t.isEmpty() || (listed && (t == FList[row].SearchName || t == FList[row].DisplayName))) {
        AddSelectedToRecipients();
    } else if (!IsValidPhoneNumber(t)) {
        zv::ui::messageBox(
            QStringLiteral(
                "Nieprawidłowy numer. Upewnij się czy wpisałeś prawidłowy numer kierunkowy (np. +48)"),
            zv::ui::Icon::Warning);
        // The rejected text stays and is selected for correction; the early return skips the
        // clearing below.
        RecipientEdit->setFocus();
        RecipientEdit->selectAll();
        return;
    } else {
        AddRecipient(QString(), t.toLower(), true);
        fillNumbersGrid();
    }
    RecipientEdit->clear();
    RecipientEdit->setFocus();
}

void TSMSEditForm::LoadRecipientsFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        zv::ui::messageBox(QStringLiteral("Nie można otworzyć pliku %1").arg(fileName), zv::ui::Icon::Error);
        return;
    }
    // All lines are read before any is handled because the progress display needs their number.
    // Blank lines are dropped here.
    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    auto progress = zv::ui::userInterface().beginProgress(QStringLiteral("Wczytywanie odbiorców..."),
                                                          windowTitle(), 0, lines.size(), true);
    // The window takes no input while recipients are being added. The guard enables it again on
    // every way out, including cancelling, and draws both grids once for all the lines.
    setEnabled(false);
    const auto enable = qScopeGuard([this] {
        setEnabled(true);
        FillRecipientsGrid();
        fillNumbersGrid();
    });
    qint64 position = 0;
    for (const QString &line : lines) {
        // Lines that are not valid phone numbers are passed over without a message.
        if (!IsValidPhoneNumber(line))
            continue;
        AddRecipient(QString(), line, false);
        // Asked after the addition, so cancelling keeps the current number and those before it.
        if (progress->cancelled())
            break;
        progress->setPosition(++position);
    }
}

void TSMSEditForm::ClearRecipientsExecute()
{
    FRecipients.clear();
    // Puts back the empty entry row, since the list was just emptied. Its empty number marks
    // nobody.
    AddRecipient(QString(), QString(), true);
    FKeys.clear();
    // Takes the bold off names that were chosen.
    fillNumbersGrid();
}

// The counterpart of the switch in LoadQueued; a type added to one needs the other as well.
int TSMSEditForm::messageType() const
{
    if (SMSEcoItem->isChecked())
        return zv::sms::TypeEco;
    if (SMS2WayItem->isChecked())
        return zv::sms::TypeTwoWay;
    if (SMSFlashItem->isChecked())
        return zv::sms::TypeFlash;
    return zv::sms::TypePro;
}

// The flag only decides whether the sending thread is started; the stored rows are the same either
// way. Returns true on success and reports failure by throwing, after undoing its changes.
bool TSMSEditForm::StoreMessages(bool later)
{
    TZvDatabase &db = FDM.DocDB;
    // Runs on success and on an exception, so the shared SMS list shows what is really in the
    // table. The guard still finds a live object after close(), because Qt deletes a window with
    // WA_DeleteOnClose later, from the event loop.
    const auto refresh = qScopeGuard([this] {
        if (FDM.SMS.Active())
            FDM.SMS.Refresh();
    });
    const QString signature = FHost.Settings().SMSSender;
    // Seconds are cut off: 14:30:45 becomes 14:30:00. With the box unticked the value stays
    // invalid and sent_date is not written below.
    const QDateTime sendAt =
        cbSendDateTime->isChecked()
            ? QDateTime(SendDate->date(), QTime(SendTime->time().hour(), SendTime->time().minute()))
            : QDateTime();
    const QDateTime now = zv::now();
    // The edited queued row is replaced, not updated: its removal and the new
    // rows are one transaction, so a failing insert never loses it.
    TZvTable table(&db, QStringLiteral("sms"));
    table.Open();
    db.StartTransaction();
    try {
        // If the edited row has gone in the meantime, Locate fails and the message is stored as
        // new.
        if (FEditedSmsId && table.Locate(QStringLiteral("sms_id"), FEditedSmsId))
            table.Delete();
        // Three recipients with numbers give three separate rows with the same text and the same
        // creation time.
        for (const Recipient &r : std::as_const(FRecipients)) {
            if (r.Address.isEmpty())
                continue;
            table.Append();
            table.FieldByName(QStringLiteral("created_on")).SetAsDateTime(now);
            table.FieldByName(QStringLiteral("last_modify")).SetAsDateTime(now);
            table.FieldByName(QStringLiteral("sms_type")).SetAsInteger(messageType());
            table.FieldByName(QStringLiteral("state")).SetAsString(zv::sms::StateQueued);
            table.FieldByName(QStringLiteral("number")).SetAsString(DigitsOnly(r.Address));
            table.FieldByName(QStringLiteral("recipient")).SetAsString(r.Name);
            table.FieldByName(QStringLiteral("message")).SetAsString(Msg->toPlainText());
            if (!signature.isEmpty())
                table.FieldByName(QStringLiteral("signature")).SetAsString(signature);
            if (sendAt.isValid())
                table.FieldByName(QStringLiteral("sent_date")).SetAsDateTime(sendAt);
            table.FieldByName(QStringLiteral("status")).SetAsInteger(zv::sms::StatusQueued);
            table.Post();
        }
        db.Commit(true);
    } catch (...) {
        // An exception between Append and Post leaves an unfinished row in the table object, which
        // is dropped before the transaction is undone.
        if (table.State() == dsInsert || table.State() == dsEdit)
            table.Cancel();
        if (db.InTransaction())
            db.Rollback();
        throw;
    }
    // Started after the commit, so the new rows are already in the database when the queue is
    // processed.
    if (!later)
        FHost.StartSMSThread(int(TSmsRunMode::SendQueue), 0);
    close();
    return true;
}

void TSMSEditForm::updateActions()
{
    const bool canSend = !FRecipients.isEmpty() && !Msg->toPlainText().isEmpty();
    SendNow->setEnabled(canSend);
    SendLater->setEnabled(canSend);
    AddToRecipients->setEnabled(!FList.isEmpty());
    // Removal is offered only when the current entry is chosen; for a group this reads the
    // database, as in the bold test.
    DelFromRecipients->setEnabled(IsSelectedInRecipients(NumbersGrid->currentRow()));
}

bool TSMSEditForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == RecipientEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Covers both the main Enter key and the one on the keypad. Returning true ends the event
        // here, so the field does not handle it as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AddFromSearchEdit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TSMSEditForm::closeEvent(QCloseEvent *event)
{
    // The host is told before the window goes away, so it does not keep a pointer to a deleted
    // form. This pairs with RegisterWindow in OpenSmsComposer.
    FHost.UnregisterWindow(this);
    QWidget::closeEvent(event);
}

TSMSEditForm *OpenSmsComposer(TZvSectionHost &host, const QString &name, const QString &number,
                              const QString &text)
{
    TDocDM *dm = DocDM();
    // Without an open document there is no database to read the address list from, so no window is
    // made and the caller gets null.
    if (!dm || !host.DataOpen())
        return nullptr;
    zv::ui::BusyCursor busy;
    auto *form = new TSMSEditForm(*dm, host, host.MainWindow());
    // Filling comes before show(), so the window appears with its recipient and text in place.
    form->Prepare(name, number, text);
    host.RegisterWindow(form);
    // Centres the form on the main window; a hidden main window has no useful position, so
    // placement is then left to the system.
    if (QWidget *main = host.MainWindow(); main && main->isVisible())
        form->move(main->frameGeometry().center() - form->rect().center());
    form->show();
    return form;
}
