// The composer's checks before a message leaves, saving it as a draft or in
// the outbox, sending it now, and the mail merge of one message per recipient.
#include "mail/ui/msg_edit_form.h"

#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "mail/core/mail_merge.h"
#include "mail/core/mail_worker.h"
#include "mail/core/pgp_bridge.h"
#include "mail/ui/composer_attachments.h"
#include "mail/ui/composer_decorations.h"
#include "mail/ui/composer_text.h"
#include "mail/ui/logging.h"
#include "platform/db/engine_error.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/progress_dialogs.h"
#include "services/html/html_edit.h"
#include "services/mime/email_address.h"
#include "services/mime/mail_strings.h"
#include "services/mime/msg_body.h"
#include "ui_msg_edit_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTableWidget>

#include <algorithm>

namespace {

// Engine codes of a damaged table.
bool isStructureError(int code)
{
    // showSaveError asks this first; a code not listed here is reported as a lock or as a failed
    // write.
    return code == 8961 || code == 8962 || code == 8963 || code == 8965 || code == 9217 || code == 9998 ||
           code == 10030;
}

} // namespace

// ---------------------------------------------------------------------------
// Checks, saving and sending

bool TMsgEditForm::CheckRecipientAddresses()
{
    // No message box or question may hold up the end of the session, so the addresses are passed
    // unchecked.
    if (FEndingSession)
        return true;
    static const QString allowed =
        QStringLiteral("-.0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
    for (int i = 0; i < static_cast<int>(FRecipients.size()); ++i) {
        const TOutgoingRecipient &r = FRecipients[static_cast<size_t>(i)];
        // Only a row with neither name nor address is skipped. A name without an address goes on
        // to the validity test.
        if (recipientText(r).isEmpty())
            continue;
        if (!IsValidEMailAddress(r.Address)) {
            zv::ui::messageBox(QStringLiteral("Niepoprawny adres e-mail."), zv::ui::Icon::Warning);
            FUi->RecipientsGrid->setFocus();
            FUi->RecipientsGrid->setCurrentCell(i, 1);
            return false;
        }
        // A second, softer test: an address that passed as valid but has a character outside the
        // list is left to the user to decide. A plus sign, for example, brings up the question.
        // Any answer but Yes stops the check.
        const bool unusual =
            std::any_of(r.Address.begin(), r.Address.end(), [](QChar c) { return !allowed.contains(c); });
        if (unusual &&
            zv::ui::question(QStringLiteral("Adres e-mail (%1)\n\rprawdopodobnie zawiera niepoprawne "
                                            "znaki. Czy chcesz kontynuować?")
                                 .arg(r.Address)) != zv::ui::Button::Yes)
            return false;
    }
    return true;
}

// Runs the checks from the cheapest to the longest: a recipient with an address, a subject or the
// user's consent to none, then the spell check if it is switched on. The form of the addresses is
// not tested here; SaveMessage and Mailing call CheckRecipientAddresses for that.
bool TMsgEditForm::CheckBeforeSend()
{
    if (RecipientCount() == 0) {
        zv::ui::userInterface().showMessage(QStringLiteral("Odbiorca wiadomości nie został określony!"),
                                            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Error);
        FUi->RecipientsGrid->setCurrentCell(0, 1);
        return false;
    }
    if (FUi->Subject->text().isEmpty() &&
        zv::ui::userInterface().ask(
            QStringLiteral("Wiadomość nie posiada tematu.\n\rCzy chcesz ją wysłać mimo to?"),
            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning,
            zv::ui::Buttons(zv::ui::Button::Ok) | zv::ui::Button::Cancel,
            zv::ui::Button::Ok) != zv::ui::Button::Ok) {
        FUi->Subject->setFocus();
        return false;
    }
    if (AutoSpellCheck->isChecked()) {
        // The flag is up exactly while RunSpellCheck runs and is lowered before its result is
        // looked at, so an interrupted check does not leave it set.
        FSpellChecking = true;
        const bool done = RunSpellCheck();
        FSpellChecking = false;
        if (!done)
            return false;
    }
    return true;
}

int TMsgEditForm::currentAccountRow() const { return FUi->From->currentIndex(); }

// Fills outgoing from the window and returns false if a picture could not be embedded, after
// listing the failed ones to the user. The callers then give up, so a message is not stored with
// pictures missing.
bool TMsgEditForm::outgoingWithPictures(TOutgoingMessage &outgoing)
{
    QStringList failedPictures;
    outgoing = outgoingFromWindow(failedPictures);
    if (failedPictures.isEmpty())
        return true;
    zv::ui::userInterface().showMessage(
        QStringLiteral("Nie można dołączyć do wiadomości obrazu:\n%1").arg(failedPictures.join(u'\n')),
        QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning);
    return false;
}

TOutgoingMessage TMsgEditForm::outgoingFromWindow(QStringList &failedPictures)
{
    TOutgoingMessage o;
    const int account = currentAccountRow();
    // The From list and FAccounts share their indexes. With nothing selected the index is -1 and
    // o.Account keeps its default values.
    if (account >= 0 && account < static_cast<int>(FAccounts.size())) {
        const AccountRow &a = FAccounts[static_cast<size_t>(account)];
        o.Account = {a.AccountId, a.FromCalc, a.FromAddress, a.ReplyToCalc};
    }
    // The blank input row is copied along with the rest; Mailing takes it out itself before the
    // merge.
    o.Recipients = FRecipients;
    o.Subject = FUi->Subject->text();
    o.IsHtml = IsHtml();
    o.Attachments = FAttachments->Rows();
    o.Priority = FPriority;
    o.RequestReceipt = RequestReceipt->isChecked();
    o.InReplyTo = FInReplyTo;
    o.References = FReferences;
    o.EncryptPGP = EncryptPGP->isChecked();
    o.SignPGP = SignPGP->isChecked();
    o.Pgp = {EncodePGPText, SignPGPText};
    if (o.IsHtml) {
        const QString html =
            EmbedLocalPictures(RemoveContentEditable(HtmlEditor()->GetHtml()), FMessage->WorkFolder(),
                               o.Account.FromAddress, FRelatedParts, failedPictures);
        // The order matters: unused parts are judged against the HTML with its pictures embedded
        // but before emoticons are replaced, so parts that ReplaceEmoticons adds are not dropped.
        // FRelatedParts is copied into the message only after both steps.
        DropUnusedParts(html, FMessage->WorkFolder(), FRelatedParts);
        QString withEmoticons = html;
        if (FDocDM.Settings && FDocDM.Settings->ReplaceEmoticons)
            FDecorations->ReplaceEmoticons(withEmoticons, o.Account.FromAddress, FRelatedParts);
        o.RelatedParts = FRelatedParts;
        o.Body = TextToLines(withEmoticons);
    } else {
        o.Body = FUi->PlainTextBody->toPlainText().split(u'\n');
    }
    return o;
}

// Builds the message from the window and stores it in the given folder. The result is true only
// once it is stored; failures have been shown to the user by then, so callers need only stop.
// After success the form edits the stored record.
bool TMsgEditForm::SaveMessage(int folderId, bool closing)
{
    Q_UNUSED(closing);
    if (!FEndingSession && !CheckRecipientAddresses())
        return false;
    const zv::ui::BusyCursor busy;
    // The guard runs on each return below, so the parts gathered for this save do not carry over
    // into the next one.
    auto cleanup = qScopeGuard([this] {
        FRelatedParts.clear();
        if (ComposerHooks().MessageStored)
            ComposerHooks().MessageStored(FDocDM);
    });
    TOutgoingMessage outgoing;
    if (!outgoingWithPictures(outgoing))
        return false;
    TZvTable messages(&FDatabase, QStringLiteral("mail_messages"));
    TZvTable parts(&FDatabase, QStringLiteral("message_parts"));
    try {
        messages.Open();
        parts.Open();
        // Both values are read before Clear() is called on the message, because
        // StoreOutgoingMessage needs to know what was being edited.
        const TMailMsgType type = FMessage->MsgType;
        const int original = FMessage->RecordId;
        FMessage->Clear();
        // These point to tables that live only as long as this call. They are set back to null on
        // both ways out, or FMessage would be left with dangling pointers. Attachments and related
        // parts share one table.
        FMessage->Messages = &messages;
        FMessage->Attachments = &parts;
        FMessage->RelatedParts = &parts;
        FMessage->FolderId = folderId;
        outgoing.Build(*FMessage);
        FStatus[4]->setText(outgoing.ChooseCharset().toUpper());
        const int id = StoreOutgoingMessage(FDatabase, *FMessage, type, original);
        FMessage->Clear();
        FMessage->MsgType = mmtEdit;
        // From here on the window stands for the stored record, so another save starts from this
        // id instead of the earlier one.
        FMessage->RecordId = id;
        FModified = false;
        FMessage->Messages = FMessage->Attachments = FMessage->RelatedParts = nullptr;
        return true;
    } catch (...) {
        showSaveError(std::current_exception());
    }
    FMessage->Messages = FMessage->Attachments = FMessage->RelatedParts = nullptr;
    return false;
}

// Rethrows the stored exception so that one set of handlers can sort it by type for both
// SaveMessage and Mailing. Call it from the thread that owns the window, as it opens message
// boxes.
void TMsgEditForm::showSaveError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EZvEngineError &e) {
        // The log gets the engine's code and text, while the user sees a general sentence. Damage
        // is tested first, then a lock; any remaining code is reported as a failed write for lack
        // of disk space.
        qCWarning(zvLogMailUi) << "Saving the message failed:" << e.ErrorCode() << e.Message();
        // A write that waited out another one's lock is no full disk.
        zv::ui::userInterface().showMessage(
            isStructureError(e.ErrorCode())
                ? QStringLiteral("Błąd w strukturze bazy danych. Tożsamość wymaga naprawy.")
            : ClassifyDatabaseError(e.ErrorCode()) == TMailDbErrorKind::Locked
                ? DatabaseErrorLine(e.ErrorCode(), e.Message())
                : QStringLiteral("Błąd zapisu do bazy danych. Brak wolnego miejsca na dysku."),
            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning);
    } catch (const EZarvoError &e) {
        qCWarning(zvLogMailUi) << "Building the message failed:" << e.Message();
        zv::ui::userInterface().showMessage(e.Message(), QStringLiteral("Zarvo Tessarium"),
                                            zv::ui::Icon::Warning);
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "Saving the message failed:" << e.what();
        QString text = QStringLiteral("Nie można zapisać wiadomości!");
        if (!FAttachments->Rows().empty())
            text += QStringLiteral("\n\rUpewnij się czy wszystkie załączniki do wiadomości są zamknięte.");
        zv::ui::userInterface().showMessage(text, QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning);
    } catch (...) {
        qCWarning(zvLogMailUi) << "Saving the message failed for an unknown reason";
        zv::ui::userInterface().showMessage(QStringLiteral("Nie można zapisać wiadomości!"),
                                            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning);
    }
}

void TMsgEditForm::saveExecute()
{
    // The prompt is shown only while its "show next time" setting is on; refusing it cancels the
    // save. The result of SaveMessage is not needed, since the window stays open either way.
    if (SavePromptDlg->GetShowNextTime() && !SavePromptDlg->Execute())
        return;
    SaveMessage(4, false);
}

void TMsgEditForm::sendLaterExecute()
{
    if (!CheckBeforeSend())
        return;
    if (SendLaterPromptDlg->GetShowNextTime() && !SendLaterPromptDlg->Execute())
        return;
    // The window closes only after the message is stored, so a failed save leaves the text on
    // screen.
    if (SaveMessage(5, true)) {
        FModified = false;
        close();
    }
}

void TMsgEditForm::sendNowExecute()
{
    // The order of the two calls matters: nothing is stored until the checks pass, and the
    // transfer below starts only when the message is already in the folder.
    if (!CheckBeforeSend() || !SaveMessage(5, true))
        return;
    hide();
    if (ComposerHooks().StartMailTransfer)
        ComposerHooks().StartMailTransfer(1, FDocDM.Settings && FDocDM.Settings->RecvHeaders(), false, true,
                                          0);
    FModified = false;
    close();
}

// Stores one message per recipient instead of a single one. It does not go through SaveMessage, so
// it checks the addresses, opens the tables and reports errors itself. True means the merge was
// stored and the window closed.
bool TMsgEditForm::Mailing()
{
    if (!CheckBeforeSend())
        return false;
    if (SendLaterPromptDlg->GetShowNextTime() && !SendLaterPromptDlg->Execute())
        return false;
    if (!CheckRecipientAddresses())
        return false;
    TOutgoingMessage outgoing;
    if (!outgoingWithPictures(outgoing))
        return false;
    // The blank input row must go before the merge, or it would count as a recipient. The progress
    // range below relies on this too: three recipients and a blank row give 0 to 3.
    outgoing.Recipients.erase(
        std::remove_if(outgoing.Recipients.begin(), outgoing.Recipients.end(),
                       [](const TOutgoingRecipient &r) { return r.Name.isEmpty() && r.Address.isEmpty(); }),
        outgoing.Recipients.end());
    TZvTable messages(&FDatabase, QStringLiteral("mail_messages"));
    TZvTable parts(&FDatabase, QStringLiteral("message_parts"));
    TProgressDlg::ProgressOwnerWindow() = this;
    auto progress = std::make_unique<TProgressDlg>();
    auto *bar = progress->findChild<QProgressBar *>(QStringLiteral("ProgressBar"));
    if (bar) {
        bar->setRange(0, static_cast<int>(outgoing.Recipients.size()));
        bar->setValue(0);
    }
    progress->show();
    FUi->RecipientsGrid->setEnabled(false);
    {
        // This undoes the setup when the block ends, by success or by the return in the handler.
        // The tables are declared outside the block, so they still exist when the pointers to them
        // are cleared.
        auto restore = qScopeGuard([this, &progress] {
            progress.reset();
            FUi->RecipientsGrid->setEnabled(true);
            FRelatedParts.clear();
            FMessage->Messages = FMessage->Attachments = FMessage->RelatedParts = nullptr;
        });
        try {
            const zv::ui::BusyCursor busy;
            messages.Open();
            parts.Open();
            FMessage->Messages = &messages;
            FMessage->Attachments = &parts;
            FMessage->RelatedParts = &parts;
            FMessage->EncryptPGP = EncryptPGP->isChecked();
            FMessage->SignPGP = SignPGP->isChecked();
            // Only a message opened for editing has a draft behind it; 0 tells the merge that
            // there is none.
            const int draft = FMessage->MsgType == mmtEdit ? FMessage->RecordId : 0;
            StoreMailMerge(FDatabase, *FMessage, std::move(outgoing), draft, [&progress](int) {
                progress->Step();
                // Lets the progress window repaint during the merge, but holds back clicks and
                // keys so the user cannot change the form halfway through.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        } catch (...) {
            // Nothing was stored and the draft is still there: the user may
            // correct the list and try again.
            showSaveError(std::current_exception());
            return false;
        }
    }
    // Reached only when the merge has succeeded and the guard above has already removed the
    // progress window and enabled the grid.
    if (ComposerHooks().MessageStored)
        ComposerHooks().MessageStored(FDocDM);
    FModified = false;
    close();
    return true;
}
