/*
 * Turns the state of the window's view, sort, account and search controls into calls of
 * FilterMessages, and keeps those controls in step with what is listed. The checked actions are
 * the state: GetViewCode and GetSortCode read them afresh for a filtering, so an action must be
 * checked before filter runs. FSortCode remembers the sort before a click, which is how a second
 * click on the same sort is told from a change of sort. What the rest of the window has to follow
 * goes out as signals.
 */
#include "mail/ui/mail_list_filter.h"

#include "datastore/doc_dm.h"
#include "foundation/key_list.h"
#include "mail/core/doc_mail.h"
#include "mail/ui/mail_folder_tree.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/mime/email_address.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

using namespace zv::mail;

namespace {

// The fields of the sorts, in the order of the sort actions.
const char *const kSortFields[7] = {"priority",   "sent_date", "received_date", "from",
                                    "recipients", "subject",   "size"};

} // namespace

QString TMailListFilter::FilterCaption()
{
    return QStringLiteral("Wyświetlane są tylko wiadomości spełniające kryterium filtrowania");
}

QString TMailListFilter::AllAccountsCaption() { return QStringLiteral("Wszystkie konta"); }

bool TMailListFilter::IsOutgoingFolder(int folder)
{
    return folder == kDrafts || folder == kOutbox || folder == kSent;
}

TMailListFilter::TMailListFilter(TDocDM &dm, TDocMail &mail, const TMailFolderTree &tree,
                                 const TMailListFilterParts &parts)
    : FDM(dm), FMail(mail), FTree(tree), P(parts)
{}

int TMailListFilter::currentFolderId() const { return FTree.CurrentFolderId(); }

// Tests the first six actions and answers 6 when none of them is checked, so the seventh sort and
// no sort at all both give 6, the size field. The group needs at least six actions, because at(i)
// must stay in range.
quint8 TMailListFilter::SortCode(const QActionGroup &sorts)
{
    const QList<QAction *> actions = sorts.actions();
    for (int i = 0; i < 6; ++i)
        if (actions.at(i)->isChecked())
            return quint8(i);
    return 6;
}

// The position of the checked view is its code, except for the two views that search: by sender
// gives 8, or 9 in an outgoing folder, and by subject gives 10. With no view checked the answer is
// 11, the search results.
quint8 TMailListFilter::GetViewCode() const
{
    const QList<QAction *> views = P.Views->actions();
    for (int i = 0; i < views.size(); ++i)
        if (views.at(i)->isChecked()) {
            if (views.at(i) == P.DisplayBySender)
                return IsOutgoingFolder(currentFolderId()) ? 9 : 8;
            if (views.at(i) == P.DisplayBySubject)
                return 10;
            return quint8(i);
        }
    return 11;
}

quint8 TMailListFilter::GetSortCode() const { return SortCode(*P.Sorts); }

int TMailListFilter::GetAccountFilterId() const
{
    // Index 0 is the entry for all accounts and -1 means nothing is chosen; both give 0, no
    // account filter.
    if (P.AccountFilter->currentIndex() < 1)
        return 0;
    return FDM.Accounts
        .Lookup(QStringLiteral("account_name"), {P.AccountFilter->currentText()},
                QStringLiteral("account_id"))
        .toInt();
}

void TMailListFilter::FillAccountFilter()
{
    const QString kept = P.AccountFilter->currentText();
    // Signals stay blocked while the box is emptied and refilled, or the changes of its current
    // entry would look like choices of the user.
    const QSignalBlocker block(P.AccountFilter);
    P.AccountFilter->clear();
    P.AccountFilter->addItem(AllAccountsCaption());
    if (!FDM.Accounts.Active())
        FDM.Accounts.Open();
    for (FDM.Accounts.First(); !FDM.Accounts.Eof(); FDM.Accounts.Next())
        P.AccountFilter->addItem(FDM.Accounts.FieldByName(QStringLiteral("account_name")).AsString());
    // An account that is gone from the table gives -1 here and falls back to the first entry, all
    // accounts.
    const int index = P.AccountFilter->findText(kept);
    P.AccountFilter->setCurrentIndex(index < 0 ? 0 : index);
}

void TMailListFilter::filter(const QString &text)
{
    FMail.FilterMessages(GetAccountFilterId(), currentFolderId(), GetViewCode(), GetSortCode(),
                         P.SortDesc->isChecked(), text);
}

void TMailListFilter::filterWarning()
{
    const quint8 view = GetViewCode();
    P.FilterWarnPanel->setText(view == 11 ? QStringLiteral("Wyniki wyszukiwania") : FilterCaption());
    P.FilterWarnPanel->parentWidget()->setVisible(view != 0 || P.AccountFilter->currentIndex() > 0);
}

void TMailListFilter::DisplayExecute(QAction *action)
{
    action->setChecked(true);
    // Read before the filtering, which can leave another row current; listeners of messageLocated
    // get the id afterwards to find the message again.
    const qint64 id = FDM.MailMessages.Active() && !FDM.MailMessages.IsEmpty()
                          ? FDM.MailMessages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt()
                          : 0;
    filter(QString());
    emit messageLocated(id);
    const quint8 view = GetViewCode();
    P.FilterTimer->stop();
    if (view >= 8 && view <= 10) {
        const QSignalBlocker block(P.FindEdit);
        P.FindEdit->clear();
        P.FindEdit->setEnabled(true);
        if (P.FindEdit->isVisible())
            P.FindEdit->setFocus();
    } else {
        P.FindEdit->setEnabled(false);
    }
    filterWarning();
}

void TMailListFilter::DisplayCustomExecute()
{
    // With no view left checked GetViewCode answers 11, so the filtering below asks for the search
    // results and the bar gets its search caption.
    for (QAction *a : P.Views->actions())
        a->setChecked(false);
    FMail.MailSelection().Clear();
    filter(QString());
    P.FindEdit->setEnabled(false);
    filterWarning();
}

void TMailListFilter::SortExecute(QAction *action)
{
    // The code before the click: the group has already checked the action.
    const int before = FSortCode;
    action->setChecked(true);
    const int now = GetSortCode();
    // The same code twice means the sort in force was chosen again, so its direction is reversed.
    // With sort 2 in force, choosing 2 flips SortDesc, while choosing 5 changes the field and
    // keeps the direction.
    if (before == now)
        P.SortDesc->setChecked(!P.SortDesc->isChecked());
    FSortCode = now;
    filter(QString());
    MarkSortColumn();
}

void TMailListFilter::MessagesGridTitleClick(const QString &fieldName)
{
    const QString f = fieldName.toLower();
    const QList<QAction *> sorts = P.Sorts->actions();
    for (int i = 0; i < 7; ++i)
        if (f == QLatin1String(kSortFields[i])) {
            // SortExecute compares with FSortCode, so it must hold the sort in force before the
            // clicked title's action gets checked. A title that is not in kSortFields does
            // nothing.
            FSortCode = GetSortCode();
            SortExecute(sorts.at(i));
            return;
        }
}

void TMailListFilter::MarkSortColumn()
{
    FSortCode = GetSortCode();
    FBoldTitle = QLatin1String(kSortFields[GetSortCode()]);
    P.MessagesGrid->horizontalHeader()->viewport()->update();
}

void TMailListFilter::FilterTimerTimer()
{
    P.FilterTimer->stop();
    const quint8 view = GetViewCode();
    if (view >= 8 && view <= 10)
        filter(P.FindEdit->text());
    else
        P.DisplayBySender->trigger();
}

// The account is set before the recount and the recount is done before the signal, so listeners
// find the counts of the new account.
void TMailListFilter::AccountFilterChange()
{
    const int id = GetAccountFilterId();
    FMail.SetFolderCountAccount(id);
    FMail.RecountUnread(-1, -1);
    emit folderCountsChanged();
    filter(P.FindEdit->isEnabled() ? P.FindEdit->text() : QString());
    filterWarning();
}

void TMailListFilter::CloseFilterWarning()
{
    {
        // The box goes back silently, so that this change starts no filtering of its own and
        // GetAccountFilterId already answers 0 when the view is triggered.
        const QSignalBlocker block(P.AccountFilter);
        P.AccountFilter->setCurrentIndex(0);
    }
    P.DisplayAll->trigger();
    FMail.SetFolderCountAccount(0);
    FMail.RecountUnread(-1, -1);
    emit folderCountsChanged();
}

void TMailListFilter::SelectAllExecute()
{
    FMail.SelectAllInView(GetAccountFilterId(), currentFolderId(), GetViewCode(), P.FindEdit->text());
    P.MessagesGrid->viewport()->update();
    emit selectionChanged();
}

void TMailListFilter::UnselectAllExecute()
{
    FMail.MailSelection().Clear();
    P.MessagesGrid->viewport()->update();
    emit selectionChanged();
}

QString TMailListFilter::SenderDisplayName() const
{
    TIdEMailAddressItem item;
    item.SetText(FDM.MailMessages.FieldByName(QStringLiteral("from")).AsString());
    return item.Name().isEmpty() ? item.Address() : item.Name();
}

QString TMailListFilter::FirstRecipientName() const
{
    // The fields are tried in this order: with recipients empty and two addresses in cc_list, the
    // first of those two is shown.
    for (const char *field : {"recipients", "cc_list", "bcc_list"}) {
        TIdEMailAddressList list;
        list.SetAddressText(FDM.MailMessages.FieldByName(QLatin1String(field)).AsString());
        if (list.Count() > 0) {
            const TIdEMailAddressItem *item = list[0];
            return item->Name().isEmpty() ? item->Address() : item->Name();
        }
    }
    return {};
}

void TMailListFilter::UpdateFindActions()
{
    TZvTable &m = FDM.MailMessages;
    if (!m.Active() || m.IsEmpty()) {
        P.FindSender->setText(QString());
        P.FindSubject->setText(QString());
        return;
    }
    P.FindSender->setText(IsOutgoingFolder(currentFolderId()) ? FirstRecipientName() : SenderDisplayName());
    P.FindSubject->setText(m.FieldByName(QStringLiteral("subject_sort")).AsString());
    P.FindSender->setVisible(!P.FindSender->text().isEmpty());
    P.FindSubject->setVisible(!P.FindSubject->text().isEmpty());
}

// The folder comes as an argument and is passed on directly, while filter would ask the tree for
// it. Search results end with a change of folder: setChecked emits no triggered signal, so the
// list is filtered here with view 0.
void TMailListFilter::FolderChanged(int folder)
{
    P.DisplayBySender->setText(IsOutgoingFolder(folder) ? QStringLiteral("Odbiorca")
                                                        : QStringLiteral("Nadawca"));
    if (GetViewCode() == 11) {
        P.DisplayAll->setChecked(true);
        FMail.FilterMessages(GetAccountFilterId(), folder, 0, GetSortCode(), P.SortDesc->isChecked(),
                             QString());
        filterWarning();
    } else {
        FMail.FilterMessages(GetAccountFilterId(), folder, GetViewCode(), GetSortCode(),
                             P.SortDesc->isChecked(),
                             P.FindEdit->isEnabled() ? P.FindEdit->text() : QString());
    }
}
