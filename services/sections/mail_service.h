#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QWidget;

// What the main window asks of the mail section once it is installed: its
// send/receive runs, the composer for texts other programs hand over, and
// the mail tools of the main menus.
class TZvMailService
{
public:
    virtual ~TZvMailService();

    // ---- send/receive runs ----
    virtual void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                   int accountId) = 0;
    virtual bool MailTransferBusy() const = 0;
    // Asks before a running transfer is cut off; true when it may be.
    virtual bool ConfirmCloseDispatcher() = 0;
    // The identity closes: the run stops and the dispatcher goes.
    virtual void FreeDispatcher() = 0;
    virtual int NewMailCount() const = 0;
    virtual void ClearNewMailCount() = 0;
    // The account dispatcher: runs for the accounts chosen in its dialog.
    virtual void CheckAccounts() = 0;

    // ---- new messages and files ----
    // `text` is an address or a mailto text without its scheme; a single "To"
    // address gets `name` as its display name; attachments one per line.
    virtual void NewMessageTo(const QString &name, const QString &text, const QString &subject,
                              const QString &body, const QString &attachments) = 0;
    // A mailto text another program handed over, percent escapes still in it.
    virtual void NewMessageFromLink(const QString &text) = 0;
    // The data of a "MAPISendMail" request.
    virtual void NewMessageFromMAPI(const QByteArray &data) = 0;
    virtual void NewMessageWithFiles(const QStringList &files) = 0;
    virtual void ViewMessageFile(const QString &fileName) = 0;
    virtual void OpenAttachmentFile(const QString &fileName, bool graphicsViewer) = 0;

    // ---- the mail tools of the main menus ----
    virtual void ShowAccounts(QWidget *owner) = 0;
    virtual void ShowMailFilters(QWidget *owner) = 0;
    virtual void ForgetPasswords() = 0;
    virtual void RunAntiSpamWizard() = 0;
};
