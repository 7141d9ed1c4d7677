/*
 * Turns the mail dispatcher's callbacks into dialogs and dispatcher window updates, and passes the
 * rest to FOuter. Prompts run modally and write the user's answers back into the caller's request
 * or rows only when accepted. The window is held by a QPointer and may be absent, so each use
 * tests it first. Over a run, TasksChanged fills the window and RunEnded finishes it.
 */
#include "mail/ui/dispatcher_ui.h"

#include "mail/core/new_messages_table.h"
#include "mail/ui/dispatcher_window.h"
#include "mail/ui/login_host_dialog.h"
#include "mail/ui/new_messages_dialog.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"

#include <QApplication>

TMailDispatcherUi::TMailDispatcherUi(TMailDMHost *outer, TSendRecvDlg *window)
    : FOuter(outer), FWindow(window)
{}

void TMailDispatcherUi::SetWindow(TSendRecvDlg *window) { FWindow = window; }

void TMailDispatcherUi::ReportDatabaseOpenFailed()
{
    zv::ui::messageBox(
        QStringLiteral("Nie można otworzyć bazy danych.\n\r(Niepoprawne hasło dostępu lub tożsamość "
                       "wymaga naprawy)"),
        zv::ui::Icon::Warning);
}

void TMailDispatcherUi::MailTransferDone(int newCount, bool notify, bool fileLimitReached,
                                         bool structureDamaged)
{
    FOuter->MailTransferDone(newCount, notify, fileLimitReached, structureDamaged);
}

bool TMailDispatcherUi::AskLogin(TMailLoginRequest &request)
{
    // A hidden dispatcher window is not used as owner; the owner is then null. It is set before
    // the dialog is constructed.
    LoginHostOwner = FWindow && FWindow->isVisible() ? FWindow.data() : nullptr;
    TLoginHostDlg dialog;
    dialog.SetLogin(request.FromAddress, request.Host, request.Username, request.Password);
    dialog.SetRefusal(request.Refusal);
    dialog.RememberPswd->setChecked(request.RememberPassword);
    // On cancel the request keeps the values it came with.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    request.Username = dialog.Username->currentText();
    request.Password = dialog.Password->text();
    request.RememberPassword = dialog.RememberPswd->isChecked();
    return true;
}

bool TMailDispatcherUi::ShowNewMessages(const QString &accountName, QList<TNewMessageRow> &rows)
{
    NewMessagesOwner = FWindow && FWindow->isVisible() ? FWindow.data() : nullptr;
    // The order of these locals matters: the dialog, declared last, is destroyed before the table
    // it shows, and the table before the session whose name it uses.
    TZvSession session;
    TZvMemTable table;
    table.SessionName = session.SessionName();
    table.TableName = QStringLiteral("NewMessages");
    table.TableDef.Fields = NewMessagesFieldDefs();
    table.Open();
    PrepareNewMessagesFields(table);
    for (const TNewMessageRow &r : std::as_const(rows)) {
        table.Append();
        auto set = [&table](const char *name, const QVariant &v) {
            table.FieldByName(QString::fromLatin1(name)).SetValue(v);
        };
        set("Msg_number", r.MsgNumber);
        set("UID", r.UID);
        set("Read", r.Read);
        set("Receive", r.Receive);
        set("Delete", r.Delete);
        set("Priority", r.Priority);
        set("Message_id", r.MessageId);
        set("From", r.From);
        set("Subject", r.Subject);
        set("Size", r.Size);
        set("Sent_date", r.SentDate);
        set("char_set", r.CharSet);
        table.Post();
    }
    table.First();
    TNewMessagesDlg dialog;
    dialog.SetNewMessages(&table, nullptr);
    if (!accountName.isEmpty())
        dialog.setWindowTitle(accountName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    int i = 0;
    // Table records and `rows` are matched by position, not by UID, so the table must keep the
    // order in which the rows were appended. Only the three flags the user can decide on are
    // copied back.
    for (table.First(); !table.Eof() && i < rows.size(); table.Next(), ++i) {
        rows[i].Read = table.FieldByName(QStringLiteral("Read")).AsBoolean();
        rows[i].Receive = table.FieldByName(QStringLiteral("Receive")).AsBoolean();
        rows[i].Delete = table.FieldByName(QStringLiteral("Delete")).AsBoolean();
    }
    return true;
}

bool TMailDispatcherUi::PromptOpen() const { return LoginHostDlg != nullptr || NewMessagesDlg != nullptr; }

void TMailDispatcherUi::CancelPrompts() { CancelMailPrompts(); }

void TMailDispatcherUi::ShowRuleAlarm(const QString &text)
{
    zv::ui::messageBox(text, zv::ui::Icon::Warning);
}

void TMailDispatcherUi::ShowDispatcherWindow()
{
    if (!FWindow)
        return;
    // A visible window is brought forward whatever ShowWindowOnRun says; the flag only governs
    // showing a hidden one.
    if (FWindow->isVisible()) {
        FWindow->raise();
        FWindow->activateWindow();
    } else if (ShowWindowOnRun) {
        FWindow->show();
    }
}

void TMailDispatcherUi::TasksChanged()
{
    if (FWindow)
        FWindow->BeginRun();
}

void TMailDispatcherUi::RunEnded(bool errors)
{
    if (!FWindow)
        return;
    // EndRun comes first so that the final state is displayed before hanging up or closing. After
    // errors the window stays open, even with the close option set, so that the message can be
    // read. Without a window there is no hang-up either, because the option is read from it.
    FWindow->EndRun(errors);
    if (FWindow->AutoDisconnect())
        FOuter->HangUpDialUp();
    if (!errors && FWindow->CloseMailStatus() && FWindow->isVisible())
        FWindow->close();
}

void TMailDispatcherUi::StoppingChanged(bool stopping)
{
    if (FWindow)
        FWindow->ShowStopping(stopping);
    // Qt keeps override cursors on a stack, so every call with true needs one with false, or the
    // wait cursor stays.
    if (stopping)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
