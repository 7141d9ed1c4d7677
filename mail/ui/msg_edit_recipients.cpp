// The composer's recipients: the list under the sender, typed addresses
// completed from the address book, and the address-book panel beside it.
#include "mail/ui/msg_edit_form.h"

#include "mail/ui/composer_address_model.h"
#include "mail/ui/composer_text.h"
#include "platform/ui/user_interface.h"
#include "services/mime/email_address.h"
#include "services/mime/mail_strings.h"
#include "ui_msg_edit_form.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>

namespace {

// The order matters: the text at index i belongs to Kind i + 1, so Kind 1 shows "Do", 2 shows "DW"
// and 3 shows "UDW".
const QString kKindTexts[] = {QStringLiteral("Do"), QStringLiteral("DW"), QStringLiteral("UDW")};

} // namespace

// ---------------------------------------------------------------------------
// Recipients

QString TMsgEditForm::recipientText(const TOutgoingRecipient &r) const
{
    // The blank input row gives an empty string here, by which CheckRecipientAddresses skips it.
    // RecipientTextEdited compares the typed text with this result to detect an unchanged cell.
    if (r.Name.isEmpty())
        return r.Address;
    return r.Name + QStringLiteral(" <") + r.Address + u'>';
}

// Fills the blank input row if the list ends with one and puts a new blank row after it; otherwise
// it just appends. Adding Jan to "Anna, blank" gives "Anna, Jan, blank". Duplicates are not looked
// for, and setting FModified is left to the callers. When adding many, pass refresh as false and
// redraw once afterwards.
void TMsgEditForm::AddRecipient(int kind, const QString &name, const QString &address, bool refresh)
{
    if (!FRecipients.empty() && FRecipients.back().Name.isEmpty() && FRecipients.back().Address.isEmpty()) {
        FRecipients.back() = {kind, name, address};
        FRecipients.push_back({1, QString(), QString()});
    } else {
        FRecipients.push_back({kind, name, address});
    }
    MarkAddressChosen(address);
    if (refresh) {
        RefreshRecipientsGrid();
        FUi->RecipientsGrid->setCurrentCell(FUi->RecipientsGrid->rowCount() - 1, 1);
    }
    UpdateJoinSender();
}

int TMsgEditForm::RecipientCount() const
{
    // A name that has no address yet is not counted, nor is the blank row. CheckBeforeSend refuses
    // to send when the result is zero.
    return static_cast<int>(std::count_if(FRecipients.begin(), FRecipients.end(),
                                          [](const auto &r) { return !r.Address.isEmpty(); }));
}

void TMsgEditForm::refreshRecipientRow(int row)
{
    // The row must already exist in both FRecipients and the grid, which is why
    // RefreshRecipientsGrid sets the row count first. The combo box and the item are created once
    // and then reused.
    const TOutgoingRecipient &r = FRecipients[static_cast<size_t>(row)];
    auto *kind = qobject_cast<QComboBox *>(FUi->RecipientsGrid->cellWidget(row, 0));
    if (!kind) {
        kind = new QComboBox(FUi->RecipientsGrid);
        kind->setObjectName(QStringLiteral("RecipKindEdit"));
        for (const QString &k : kKindTexts)
            kind->addItem(k);
        FUi->RecipientsGrid->setCellWidget(row, 0, kind);
        connect(kind, &QComboBox::activated, this, [this, kind](int index) {
            // The row is found by its widget at the moment of the choice instead of being
            // captured, so the new kind goes to the row where the combo box stands now.
            for (int i = 0; i < FUi->RecipientsGrid->rowCount(); ++i)
                if (FUi->RecipientsGrid->cellWidget(i, 0) == kind &&
                    i < static_cast<int>(FRecipients.size())) {
                    FRecipients[static_cast<size_t>(i)].Kind = index + 1;
                    FModified = true;
                }
        });
    }
    // Kind runs from 1 to 3, the combo box from 0 to 2. A Kind outside the range is clamped for
    // display only: 0 shows the first text, and r.Kind stays as it was. Setting the index from
    // code does not emit activated, so FModified is not touched.
    kind->setCurrentIndex(qBound(1, r.Kind, 3) - 1);
    auto *item = FUi->RecipientsGrid->item(row, 1);
    if (!item) {
        item = new QTableWidgetItem;
        FUi->RecipientsGrid->setItem(row, 1, item);
    }
    item->setText(recipientText(r));
}

void TMsgEditForm::RefreshRecipientsGrid()
{
    // Writing an item's text emits the same change signals as a user's edit; the flag marks the
    // time when the code is doing the writing.
    FUpdatingGrid = true;
    FUi->RecipientsGrid->setRowCount(static_cast<int>(FRecipients.size()));
    for (int i = 0; i < static_cast<int>(FRecipients.size()); ++i)
        refreshRecipientRow(i);
    FUpdatingGrid = false;
    FStatus[2]->setText(QStringLiteral("Odbiorców: %1").arg(RecipientCount()));
}

void TMsgEditForm::ensureEmptyLastRow()
{
    if (FRecipients.empty() || !FRecipients.back().Name.isEmpty() || !FRecipients.back().Address.isEmpty())
        FRecipients.push_back({1, QString(), QString()});
}

// Turns the text typed in a cell into recipients. The address book is tried first, then text with
// an @ is parsed as addresses, and anything else is kept as a name without an address. The first
// result replaces the edited row, which keeps its Kind; further ones become rows of the kind
// chosen in RecipientKindList.
void TMsgEditForm::RecipientTextEdited(int row, const QString &typed)
{
    ensureAddressBook();
    if (row < 0 || row >= static_cast<int>(FRecipients.size()))
        return;
    if (typed == recipientText(FRecipients[static_cast<size_t>(row)]))
        return;
    QString t = typed.trimmed();
    if (t.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        t = t.mid(7);
    // This has to come before the row is overwritten, because the old address is what leads to the
    // contact's mark.
    UnmarkAddressChosen(FRecipients[static_cast<size_t>(row)].Address);
    std::vector<std::pair<QString, QString>> found; // name, address
    const auto hit = FCompletionRows.constFind(t.toLower());
    if (!t.isEmpty() && hit != FCompletionRows.constEnd()) {
        const TComposerAddress &a = FAddressBook[static_cast<size_t>(hit.value())];
        // A typed name brings in the contact's default address. If the match came from something
        // else, the typed text itself is the address, so a contact's second address is not swapped
        // for the default one.
        const bool byName = SameComposerAddress(t, a.DisplayName) || SameComposerAddress(t, a.SearchName);
        found.push_back({a.DisplayName, byName ? a.DefaultEMail : t});
    } else if (t.contains(u'@')) {
        TIdEMailAddressList list;
        list.SetAddressText(t);
        for (int i = 0; i < list.Count(); ++i)
            found.push_back({list.GetItem(i)->Name(), list.GetItem(i)->Address()});
    } else if (!t.isEmpty()) {
        found.push_back({t, QString()});
    }
    if (found.empty()) {
        FRecipients[static_cast<size_t>(row)].Name.clear();
        FRecipients[static_cast<size_t>(row)].Address.clear();
    }
    for (size_t i = 0; i < found.size(); ++i) {
        const QString &name = found[i].first;
        const QString &address = found[i].second;
        MarkAddressChosen(address);
        if (i == 0) {
            FRecipients[static_cast<size_t>(row)].Name = name;
            FRecipients[static_cast<size_t>(row)].Address = address;
            continue;
        }
        const bool present = std::any_of(FRecipients.begin(), FRecipients.end(), [&](const auto &r) {
            return SameComposerAddress(r.Address, address);
        });
        if (present)
            continue;
        const int kind = FUi->RecipientKindList->currentIndex() + 1;
        // The trailing blank row is used up before the list grows, unless it is the row being
        // edited. Three new addresses typed in row 0 of a two-row list with a blank end fill rows
        // 0 and 1 and append row 2; ensureEmptyLastRow then adds row 3.
        if (FRecipients.back().Name.isEmpty() && FRecipients.back().Address.isEmpty() &&
            static_cast<int>(FRecipients.size()) - 1 != row)
            FRecipients.back() = {kind, name, address};
        else
            FRecipients.push_back({kind, name, address});
    }
    ensureEmptyLastRow();
    FModified = true;
    // The grid is redrawn after the editor has let go of the item.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The form is the context object of this queued call, so Qt drops the call if the form
            // is destroyed first.
            RefreshRecipientsGrid();
            refreshAddressPanel();
            UpdateJoinSender();
        },
        Qt::QueuedConnection);
}

void TMsgEditForm::DeleteRecipient(int row)
{
    if (row < 0 || row >= static_cast<int>(FRecipients.size()))
        return;
    // The mark is cleared while the row's address can still be read. If the erase empties the
    // list, a blank row is put back so there is a place to type.
    UnmarkAddressChosen(FRecipients[static_cast<size_t>(row)].Address);
    FRecipients.erase(FRecipients.begin() + row);
    if (FRecipients.empty())
        FRecipients.push_back({1, QString(), QString()});
    RefreshRecipientsGrid();
    // The selection keeps its position or moves up at the end: deleting row 4 of rows 0 to 4
    // selects row 3.
    FUi->RecipientsGrid->setCurrentCell(qMin(row, FUi->RecipientsGrid->rowCount() - 1), 1);
    refreshAddressPanel();
    UpdateJoinSender();
    FModified = true;
}

void TMsgEditForm::ClearRecipients()
{
    FRecipients.clear();
    FRecipients.push_back({1, QString(), QString()});
    FChosenAddresses.clear();
    RefreshRecipientsGrid();
    refreshAddressPanel();
    UpdateJoinSender();
    FModified = true;
}

void TMsgEditForm::SortRecipients()
{
    std::stable_sort(FRecipients.begin(), FRecipients.end(), [](const auto &a, const auto &b) {
        // The empty input row stays last.
        const bool ea = a.Name.isEmpty() && a.Address.isEmpty(), eb = b.Name.isEmpty() && b.Address.isEmpty();
        // When just one of the two is blank, a goes first exactly if b is the blank one.
        if (ea != eb)
            return eb;
        if (a.Kind != b.Kind)
            return a.Kind < b.Kind;
        if (const int c = a.Name.compare(b.Name, Qt::CaseInsensitive))
            return c < 0;
        return a.Address.compare(b.Address, Qt::CaseInsensitive) < 0;
    });
    RefreshRecipientsGrid();
}

void TMsgEditForm::ChangeAllKinds(int kind)
{
    // The blank input row is changed too, so a recipient typed into it next gets the same kind.
    for (TOutgoingRecipient &r : FRecipients)
        r.Kind = kind;
    RefreshRecipientsGrid();
    FModified = true;
}

void TMsgEditForm::AddRecipientsFromFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    const int kind = FUi->RecipientKindList->currentIndex() + 1;
    const QStringList addresses = AddressesFromLines(lines);
    auto progress = zv::ui::userInterface().beginProgress(QString(), zv::ui::applicationTitle(), 0,
                                                          addresses.size(), true);
    int done = 0;
    for (const QString &a : addresses) {
        // Redrawing is put off until after the loop, so a long file does not rebuild the grid for
        // each address.
        AddRecipient(kind, QString(), a, false);
        progress->setPosition(++done);
        // Cancelling stops the loop but keeps the addresses added so far.
        if (progress->cancelled())
            break;
    }
    RefreshRecipientsGrid();
    FUi->RecipientsGrid->setCurrentCell(FUi->RecipientsGrid->rowCount() - 1, 1);
    FModified = true;
}

void TMsgEditForm::UpdateJoinSender()
{
    TIdEMailAddressItem sender;
    sender.SetText(FUi->From->currentText());
    // An empty sender counts as absent, so it is not compared with the empty address of the blank
    // input row.
    const bool present = !sender.Address().isEmpty() &&
                         std::any_of(FRecipients.begin(), FRecipients.end(), [&](const auto &r) {
                             return SameComposerAddress(r.Address, sender.Address());
                         });
    // The check box follows the list here; without the blocker, setChecked would emit its signals
    // as if the user had switched it.
    const QSignalBlocker block(JoinSender);
    JoinSender->setChecked(present);
    FUi->cbJoinSender->setChecked(present);
}

// ---------------------------------------------------------------------------
// The address panel

void TMsgEditForm::MarkAddressChosen(const QString &eMail)
{
    // FChosenAddresses holds contact Ids, not grid rows. One e-mail can lead to several contacts,
    // and each of them is marked; an address the book does not know marks none. The lookup is by
    // the lower-case form.
    ensureAddressBook();
    for (const int id : FAddressesOfEMail.value(eMail.toLower()))
        FChosenAddresses.insert(id);
}

void TMsgEditForm::UnmarkAddressChosen(const QString &eMail)
{
    ensureAddressBook();
    for (const int id : FAddressesOfEMail.value(eMail.toLower()))
        FChosenAddresses.remove(id);
}

QString TMsgEditForm::defaultEMailOf(int addressId) const
{
    // The test on Kind keeps a group that has the same Id from being taken for the contact.
    for (const TComposerAddress &a : FAddressBook)
        if (a.Kind == u'A' && a.Id == addressId)
            return a.DefaultEMail;
    return {};
}

// A contact is chosen when its Id is marked. A group is chosen when no member with a default
// address is left unmarked: with members 3, 7 and 9, where 9 has no address, marks on 3 and 7 are
// enough. A group without members is not chosen.
bool TMsgEditForm::IsAddressBookRowChosen(int row) const
{
    if (row < 0 || row >= static_cast<int>(FAddressBook.size()))
        return false;
    const TComposerAddress &a = FAddressBook[static_cast<size_t>(row)];
    if (a.Kind == u'A')
        return FChosenAddresses.contains(a.Id);
    const QList<int> members = FGroupMembers.value(a.Id);
    if (members.isEmpty())
        return false;
    for (const int m : members)
        if (!FChosenAddresses.contains(m) && !defaultEMailOf(m).isEmpty())
            return false;
    return true;
}

int TMsgEditForm::currentAddressRow() const
{
    // The callers use a valid row directly as an index into FAddressBook, so the panel must show
    // the entries in that same order.
    const QModelIndex i = FUi->AddressGrid->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TMsgEditForm::refreshAddressPanel()
{
    FAddressModel->ChosenChanged();
    const bool any = !FAddressBook.empty();
    AddToRecipients->setEnabled(any);
    AddToCC->setEnabled(any);
    AddToBCC->setEnabled(any);
    // With no current row this passes -1, which gives false and disables the button.
    DelFromRecipients->setEnabled(IsAddressBookRowChosen(currentAddressRow()));
}

void TMsgEditForm::AddFromAddressBook(int kind)
{
    ensureAddressBook();
    const int row = currentAddressRow();
    if (row < 0)
        return;
    const TComposerAddress a = FAddressBook[static_cast<size_t>(row)];
    if (a.Kind == u'A') {
        if (!a.DefaultEMail.isEmpty() && !FChosenAddresses.contains(a.Id))
            AddRecipient(kind, a.DisplayName, a.DefaultEMail);
    } else {
        const zv::ui::BusyCursor busy;
        for (const int member : FGroupMembers.value(a.Id)) {
            // AddRecipient does not look for duplicates, so members already marked as chosen are
            // left out here.
            if (FChosenAddresses.contains(member))
                continue;
            for (const TComposerAddress &m : FAddressBook)
                if (m.Kind == u'A' && m.Id == member && !m.DefaultEMail.isEmpty())
                    AddRecipient(kind, m.DisplayName, m.DefaultEMail, false);
        }
        RefreshRecipientsGrid();
    }
    refreshAddressPanel();
    FModified = true;
    FStatus[2]->setText(QStringLiteral("Odbiorców: %1").arg(RecipientCount()));
}

// For each e-mail of the contact, removes the first recipient row with that address, however it
// was entered, then clears the mark. It neither redraws nor restores the blank row;
// RemoveAddressBookRow does both once, after the last contact.
void TMsgEditForm::RemoveContactRecipients(int addressId)
{
    ensureAddressBook();
    for (const QString &mail : FEMailsOfAddress.value(addressId)) {
        const auto it = std::find_if(FRecipients.begin(), FRecipients.end(),
                                     [&](const auto &r) { return SameComposerAddress(r.Address, mail); });
        if (it != FRecipients.end())
            FRecipients.erase(it);
    }
    FChosenAddresses.remove(addressId);
}

void TMsgEditForm::RemoveAddressBookRow()
{
    ensureAddressBook();
    const int row = currentAddressRow();
    if (row < 0)
        return;
    const zv::ui::BusyCursor busy;
    const TComposerAddress a = FAddressBook[static_cast<size_t>(row)];
    if (a.Kind == u'A') {
        RemoveContactRecipients(a.Id);
    } else {
        for (const int member : FGroupMembers.value(a.Id))
            RemoveContactRecipients(member);
    }
    ensureEmptyLastRow();
    RefreshRecipientsGrid();
    refreshAddressPanel();
    UpdateJoinSender();
    FModified = true;
}

void TMsgEditForm::SearchTextEntered() { addSearchTextOrRow(false); }

// Empty text from the button adds the current panel row. Text equal to that row's search or
// display name adds the row too, so a group can be added this way; other text must be a valid
// address and is added without a name.
void TMsgEditForm::addSearchTextOrRow(bool fromButton)
{
    ensureAddressBook();
    const QString t = FUi->RecipientEdit->text();
    const int kind = FUi->RecipientKindList->currentIndex() + 1;
    const int row = currentAddressRow();
    if (fromButton && t.isEmpty()) {
        AddFromAddressBook(kind);
        return;
    }
    if (t.isEmpty() && row < 0)
        return;
    if (row >= 0 && (t == FAddressBook[static_cast<size_t>(row)].SearchName ||
                     t == FAddressBook[static_cast<size_t>(row)].DisplayName)) {
        AddFromAddressBook(kind);
    } else if (IsValidEMailAddress(t)) {
        AddRecipient(kind, QString(), t.toLower());
        FModified = true;
    } else {
        zv::ui::messageBox(QStringLiteral("Niepoprawny adres e-mail."), zv::ui::Icon::Warning);
        // The rejected text stays in the field, selected, so it can be corrected or typed over.
        FUi->RecipientEdit->selectAll();
        return;
    }
    FUi->RecipientEdit->clear();
    FUi->RecipientEdit->setFocus();
}
