/*
 * Turns the state of the mail form's controls into FilterMessages calls that take the account id,
 * folder, view code, sort code, direction and search text. View and sort codes are read from the
 * checked actions of two groups when needed, so a handler must change the controls first and
 * refilter afterwards. The last sort code is also kept in the form's "zvSortCode" property, which
 * tells a repeated click from a new sort. The account filter additionally drives the unread counts
 * and the folder tree.
 */
#include "mail/ui/message_list_filter.h"

#include "datastore/doc_dm.h"
#include "foundation/key_list.h"
#include "mail/core/doc_mail.h"
#include "mail/ui/mail_form.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/mime/email_address.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

using namespace zv::mail;

namespace {

const QString kFilterCaption =
    QStringLiteral("Wyświetlane są tylko wiadomości spełniające kryterium filtrowania");
const QString kAllAccounts = QStringLiteral("Wszystkie konta");

// The fields of the sorts, in the order of the sort actions.
const char *const kSortFields[7] = {"priority",   "sent_date", "received_date", "from",
                                    "recipients", "subject",   "size"};

bool outgoingFolder(int folder) { return folder == kDrafts || folder == kOutbox || folder == kSent; }

} // namespace

// The position of the checked action is the code, except for the two searching views: by sender
// gives 8, or 9 in drafts, outbox and sent, and by subject gives 10. With no action checked the
// result is 11, the search results view that DisplayCustomExecute sets up.
quint8 TMailListFilter::GetViewCode() const
{
    const QList<QAction *> views = F.FDisplayGroup->actions();
    for (int i = 0; i < views.size(); ++i)
        if (views.at(i)->isChecked()) {
            if (views.at(i) == F.DisplayBySender)
                return outgoingFolder(F.CurrentFolderId()) ? 9 : 8;
            if (views.at(i) == F.DisplayBySubject)
                return 10;
            return quint8(i);
        }
    return 11;
}

// Only the first six actions are tested; 6 ("size") also stands for no checked action, so the
// result is a valid index into kSortFields.
quint8 TMailListFilter::GetSortCode() const
{
    const QList<QAction *> sorts = F.FSortGroup->actions();
    for (int i = 0; i < 6; ++i)
        if (sorts.at(i)->isChecked())
            return quint8(i);
    return 6;
}

int TMailListFilter::GetAccountFilterId() const
{
    // Row 0 is the entry for all accounts and -1 means no row; both give 0, no account
    // restriction.
    if (F.AccountFilter->currentIndex() < 1)
        return 0;
    return F.FDM.Accounts
        .Lookup(QStringLiteral("account_name"), {F.AccountFilter->currentText()},
                QStringLiteral("account_id"))
        .toInt();
}

void TMailListFilter::FillAccountFilter()
{
    const QString kept = F.AccountFilter->currentText();
    // Clearing and refilling would otherwise emit index changes for each intermediate state. The
    // final setCurrentIndex is silent too, so a caller must refilter itself if the kept account is
    // gone and the choice falls back to row 0.
    const QSignalBlocker block(F.AccountFilter);
    F.AccountFilter->clear();
    F.AccountFilter->addItem(kAllAccounts);
    if (!F.FDM.Accounts.Active())
        F.FDM.Accounts.Open();
    for (F.FDM.Accounts.First(); !F.FDM.Accounts.Eof(); F.FDM.Accounts.Next())
        F.AccountFilter->addItem(F.FDM.Accounts.FieldByName(QStringLiteral("account_name")).AsString());
    const int index = F.AccountFilter->findText(kept);
    F.AccountFilter->setCurrentIndex(index < 0 ? 0 : index);
}

void TMailListFilter::filter(const QString &text)
{
    F.FMail.FilterMessages(GetAccountFilterId(), F.CurrentFolderId(), GetViewCode(), GetSortCode(),
                           F.SortDesc->isChecked(), text);
}

void TMailListFilter::filterWarning()
{
    const quint8 view = GetViewCode();
    F.FilterWarnPanel->setText(view == 11 ? QStringLiteral("Wyniki wyszukiwania") : kFilterCaption);
    // The bar appears for a view other than 0 or a chosen account, so it can show with view 0 as
    // well.
    F.FilterWarnPanel->parentWidget()->setVisible(view != 0 || F.AccountFilter->currentIndex() > 0);
}

void TMailListFilter::DisplayExecute(QAction *action)
{
    action->setChecked(true);
    // Read before refiltering, which may move the current row; LocateMessage then gets this id, or
    // 0 when the list was empty.
    const qint64 id = F.FDM.MailMessages.Active() && !F.FDM.MailMessages.IsEmpty()
                          ? F.FDM.MailMessages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt()
                          : 0;
    filter(QString());
    F.LocateMessage(id);
    const quint8 view = GetViewCode();
    // Drops a search still waiting, which would otherwise run again over the view just chosen.
    F.FilterTimer.stop();
    // Only views 8 to 10 take typed text. In the others the field is disabled but keeps its text,
    // so AccountFilterChange and FolderChanged check isEnabled() before using it.
    if (view >= 8 && view <= 10) {
        const QSignalBlocker block(F.FindEdit);
        F.FindEdit->clear();
        F.FindEdit->setEnabled(true);
        if (F.FindEdit->isVisible())
            F.FindEdit->setFocus();
    } else {
        F.FindEdit->setEnabled(false);
    }
    filterWarning();
}

void TMailListFilter::DisplayCustomExecute()
{
    // With every action unchecked GetViewCode returns 11, which the filter call below relies on.
    for (QAction *a : F.FDisplayGroup->actions())
        a->setChecked(false);
    F.FMail.MailSelection().Clear();
    filter(QString());
    F.FindEdit->setEnabled(false);
    filterWarning();
}

void TMailListFilter::SortExecute(QAction *action)
{
    // The code before the click: the group has already checked the action.
    static const char *none = "";
    Q_UNUSED(none);
    // -1 matches no code, so the first sort without a stored code never flips the direction.
    const int before = F.property("zvSortCode").isValid() ? F.property("zvSortCode").toInt() : -1;
    action->setChecked(true);
    const int now = GetSortCode();
    // Choosing the same sort again reverses the order: with "subject" (5) stored, another click on
    // it toggles SortDesc, while "from" (3) keeps the direction and stores 3.
    if (before == now)
        F.SortDesc->setChecked(!F.SortDesc->isChecked());
    F.setProperty("zvSortCode", now);
    filter(QString());
    MarkSortColumn();
}

void TMailListFilter::MessagesGridTitleClick(const QString &fieldName)
{
    const QString f = fieldName.toLower();
    const QList<QAction *> sorts = F.FSortGroup->actions();
    // The position in kSortFields is also the position of the sort action, so both orders must
    // stay the same. "Subject" is lowered to "subject", found at 5 and runs the sixth action; a
    // title not in the table does nothing.
    for (int i = 0; i < 7; ++i)
        if (f == QLatin1String(kSortFields[i])) {
            // Here the action is not checked yet, so the present sort is stored first. SortExecute
            // can then see whether the clicked column was already the sorted one.
            F.setProperty("zvSortCode", GetSortCode());
            SortExecute(sorts.at(i));
            return;
        }
}

void TMailListFilter::MarkSortColumn()
{
    F.setProperty("zvSortCode", GetSortCode());
    FBoldTitle = QLatin1String(kSortFields[GetSortCode()]);
    // The header draws its bold title from FBoldTitle, so it needs a repaint after the change.
    F.MessagesGrid->horizontalHeader()->viewport()->update();
}

void TMailListFilter::FilterTimerTimer()
{
    F.FilterTimer.stop();
    const quint8 view = GetViewCode();
    if (view >= 8 && view <= 10)
        filter(F.FindEdit->text());
    else
        F.DisplayBySender->trigger();
}

void TMailListFilter::AccountFilterChange()
{
    const int id = GetAccountFilterId();
    // The account must be set before the recount, and both come before the tree is rebuilt. The
    // list is filtered last, with the folder that is current after the rebuild.
    F.FMail.SetFolderCountAccount(id);
    F.FMail.RecountUnread(-1, -1);
    F.RebuildFolderTree();
    filter(F.FindEdit->isEnabled() ? F.FindEdit->text() : QString());
    filterWarning();
}

void TMailListFilter::CloseFilterWarning()
{
    {
        // The reset to all accounts is silent, so the folder count account, the unread counts and
        // the tree are brought up to date explicitly below.
        const QSignalBlocker block(F.AccountFilter);
        F.AccountFilter->setCurrentIndex(0);
    }
    F.DisplayAll->trigger();
    F.FMail.SetFolderCountAccount(0);
    F.FMail.RecountUnread(-1, -1);
    F.RebuildFolderTree();
}

void TMailListFilter::SelectAllExecute()
{
    // Uses the same account, folder and view codes as the list, so the selection follows the
    // current view rather than the whole folder.
    F.FMail.SelectAllInView(GetAccountFilterId(), F.CurrentFolderId(), GetViewCode(), F.FindEdit->text());
    F.MessagesGrid->viewport()->update();
    F.UpdateMessageActions();
}

void TMailListFilter::UnselectAllExecute()
{
    F.FMail.MailSelection().Clear();
    F.MessagesGrid->viewport()->update();
    F.UpdateMessageActions();
}

QString TMailListFilter::SenderDisplayName() const
{
    TIdEMailAddressItem item;
    item.SetText(F.FDM.MailMessages.FieldByName(QStringLiteral("from")).AsString());
    return item.Name().isEmpty() ? item.Address() : item.Name();
}

QString TMailListFilter::FirstRecipientName() const
{
    // The first list with an entry wins: a message with only "cc_list" filled gives its first cc
    // entry. The address stands in for a missing name, and the result is empty when all three
    // lists are.
    for (const char *field : {"recipients", "cc_list", "bcc_list"}) {
        TIdEMailAddressList list;
        list.SetAddressText(F.FDM.MailMessages.FieldByName(QLatin1String(field)).AsString());
        if (list.Count() > 0) {
            const TIdEMailAddressItem *item = list[0];
            return item->Name().isEmpty() ? item->Address() : item->Name();
        }
    }
    return {};
}

void TMailListFilter::UpdateFindActions()
{
    TZvTable &m = F.FDM.MailMessages;
    if (!m.Active() || m.IsEmpty()) {
        F.FindSender->setText(QString());
        F.FindSubject->setText(QString());
        return;
    }
    // In outgoing folders the other party is the recipient, matching the view's caption there and
    // view code 9.
    F.FindSender->setText(outgoingFolder(F.CurrentFolderId()) ? FirstRecipientName() : SenderDisplayName());
    F.FindSubject->setText(m.FieldByName(QStringLiteral("subject_sort")).AsString());
    F.FindSender->setVisible(!F.FindSender->text().isEmpty());
    F.FindSubject->setVisible(!F.FindSubject->text().isEmpty());
}

void TMailListFilter::FolderChanged(int folder)
{
    F.DisplayBySender->setText(outgoingFolder(folder) ? QStringLiteral("Odbiorca")
                                                      : QStringLiteral("Nadawca"));
    // Search results do not carry over to another folder: the view returns to all messages. The
    // action is only checked, not triggered, so the list is filtered once, with view code 0 and
    // the new folder passed directly.
    if (GetViewCode() == 11) {
        F.DisplayAll->setChecked(true);
        F.FMail.FilterMessages(GetAccountFilterId(), folder, 0, GetSortCode(), F.SortDesc->isChecked(),
                               QString());
        filterWarning();
    } else {
        F.FMail.FilterMessages(GetAccountFilterId(), folder, GetViewCode(), GetSortCode(),
                               F.SortDesc->isChecked(),
                               F.FindEdit->isEnabled() ? F.FindEdit->text() : QString());
    }
}
