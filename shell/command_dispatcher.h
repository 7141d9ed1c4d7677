#pragma once

#include "foundation/zv_types.h"

#include <QString>
#include <QStringList>

// What the command dispatcher needs of the main window.
class TCommandHost
{
public:
    virtual ~TCommandHost() = default;

    // A backup or restore runs: commands are dropped.
    virtual bool Busy() const = 0;
    // The identity descriptor is active.
    virtual bool IdentityOpen() const = 0;
    // Opens an identity with the login dialog; false when none was opened
    // (with CloseOnCancel the main window has then been closed).
    virtual bool OpenIdentity(const QString &name, const QString &folder, bool closeOnCancel) = 0;
    virtual TZarvoSection CurrentSection() const = 0;
    // Shows the section (does nothing while the identity's data are not open).
    virtual void ShowSectionByRequest(TZarvoSection section) = 0;
    virtual void OpenDialer(const QString &name, const QString &number) = 0;
    virtual void NewSMS(const QString &name, const QString &number, const QString &text) = 0;
    // `text` is a mailto text without the "mailto:" scheme.
    virtual void NewMessageTo(const QString &name, const QString &text, const QString &subject,
                              const QString &body, const QStringList &attachments) = 0;
    // A mailto link from the command line or another copy, its percent
    // escapes still in it.
    virtual void NewMessageFromLink(const QString &text) = 0;
    virtual void NewMessageWithFiles(const QStringList &files) = 0;
    // The document data module exists (start-up may still be making it).
    virtual bool DocumentModuleReady() const = 0;
    virtual bool Terminating() const = 0;
    virtual void ViewMessageFile(const QString &fileName) = 0;
    virtual void OpenAttachmentFile(const QString &fileName) = 0;
};

// Runs the program's command-line switches: the first copy's own at start-up
// and the ones a second copy forwards.
class TCommandDispatcher
{
public:
    explicit TCommandDispatcher(TCommandHost &host) : FHost(host) {}

    // Switches are compared exactly; unknown ones (and "/tray", "/repair")
    // do nothing. `rawCommandLine` is the whole command line, or empty for a
    // forwarded request.
    void RunCommand(const QString &switchName, const QString &argument,
                    const QString &rawCommandLine = QString());
    // The shell's "open file" command: ".msg"/".eml" open a viewer, ".vcf"
    // the contact card, anything else nothing.
    void ShellCmdInterfaceCmdOpenFile(const QString &fileName, const QString &option);

private:
    TCommandHost &FHost;
};

namespace zv::shell {
// The text "/mailto" forwards: what follows its first occurrence, trimmed.
QString MailtoText(const QString &rawCommandLine);
} // namespace zv::shell
