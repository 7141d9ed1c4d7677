/*
 * Turns a command-line switch, or a file handed over by the shell, into calls on the host, which
 * does the actual work. RunCommand drops the request while the host is busy and makes sure an
 * identity is open before it looks at the switch. Opening a file takes another path: it waits for
 * the data module and gives up only when the program is terminating.
 */
#include "shell/command_dispatcher.h"

#include "foundation/text_utils.h"
#include "services/sections/business_card_viewer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>

void TCommandDispatcher::RunCommand(const QString &switchName, const QString &argument,
                                    const QString &rawCommandLine)
{
    if (FHost.Busy())
        return;
    if (!FHost.IdentityOpen() && !FHost.OpenIdentity(QString(), QString(), true))
        return;

    const auto showSection = [this](TZarvoSection section) {
        if (FHost.CurrentSection() != section)
            FHost.ShowSectionByRequest(section);
    };
    if (switchName == QLatin1String("/mail")) {
        showSection(sectMail);
    } else if (switchName == QLatin1String("/calendar")) {
        showSection(sectCalendar);
    } else if (switchName == QLatin1String("/address")) {
        showSection(sectAddress);
    } else if (switchName == QLatin1String("/dial")) {
        FHost.OpenDialer(QString(), argument);
    } else if (switchName == QLatin1String("/sms")) {
        FHost.NewSMS(QString(), argument, QString());
    } else if (switchName == QLatin1String("/mailto")) {
        // A forwarded request has no raw line, so its argument is taken as it is. Otherwise the
        // text is cut from the raw line.
        const QString text = rawCommandLine.isEmpty() ? argument : zv::shell::MailtoText(rawCommandLine);
        FHost.NewMessageFromLink(text);
    } else if (switchName == QLatin1String("/attachment")) {
        // One file name per line: "a\r\nb\n" gives "a" and "b", because "\r\n" is tried first and
        // the empty piece at the end is skipped.
        FHost.NewMessageWithFiles(
            argument.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts));
    }
}

void TCommandDispatcher::ShellCmdInterfaceCmdOpenFile(const QString &fileName, const QString &)
{
    // Start-up may still be making the data module.
    while (!FHost.DocumentModuleReady()) {
        if (FHost.Terminating())
            return;
        // Events are handled during the wait, so start-up work that depends on this event loop can
        // go on.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Termination may have begun during the last round of events, after the check inside the loop.
    if (FHost.Terminating())
        return;
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("msg") || ext == QLatin1String("eml"))
        FHost.ViewMessageFile(fileName);
    else if (ext == QLatin1String("vcf") && BusinessCardViewer())
        BusinessCardViewer()(fileName); // a file the user chose: no attachment question
    else if (ext == QLatin1String("vcf"))
        FHost.OpenAttachmentFile(fileName);
}

namespace zv::shell {

QString MailtoText(const QString &rawCommandLine)
{
    const qsizetype at = rawCommandLine.indexOf(QStringLiteral("/mailto"));
    if (at < 0)
        return QString();
    // 7 is the length of "/mailto", so "prog /mailto x " gives "x".
    return TrimBlanks(rawCommandLine.mid(at + 7));
}

} // namespace zv::shell
