/*
 * Turns a phone number into either a program start or a link and hands it to the desktop. The
 * constructor fills the replaceable services with the desktop's own; DialCommand chooses the route
 * without starting anything, and Dial carries the choice out.
 */
#include "platform/ui/widgets/tapi_dialer.h"

#include "platform/os/process_launcher.h"

#include <QUrl>

namespace {

QString expand(QString argument, const QString &number, const QString &party)
{
    // Case is ignored, so "--to=%PHONE" with the number 123 becomes "--to=123".
    argument.replace(QStringLiteral("%phone"), number, Qt::CaseInsensitive);
    argument.replace(QStringLiteral("%name"), party, Qt::CaseInsensitive);
    return argument;
}

} // namespace

TTapiDialer::TTapiDialer()
{
    Dialing.HandlerFor = [](const QString &mimeType) { return zv::os::defaultHandler(mimeType); };
    Dialing.Start = [](const QString &program, const QStringList &arguments) {
        return zv::os::runAndWait(program, arguments, 0, nullptr);
    };
    Dialing.OpenUrl = [](const QString &url) { zv::os::shellOpen(url); };
}

QString TTapiDialer::BlankNumberText() { return QStringLiteral("The phone number is blank."); }

QString TTapiDialer::NoTelephonyText()
{
    return QStringLiteral("Nie można załadować biblioteki obsługi telefonu.");
}

TDialCommand TTapiDialer::DialCommand() const
{
    if (PhoneNumber.isEmpty())
        throw ETapiDialError(BlankNumberText());
    TDialCommand command;
    // A configured program wins, and the link handlers are then not asked at all.
    if (!DialProgram.isEmpty()) {
        command.Program = DialProgram;
        if (DialArguments.isEmpty())
            command.Arguments = {PhoneNumber};
        for (const QString &argument : DialArguments)
            command.Arguments << expand(argument, PhoneNumber, PartyToCall);
        return command;
    }
    // The order is the preference: "callto" is tried only when nothing handles "tel".
    for (const char *scheme : {"tel", "callto"}) {
        if (Dialing.HandlerFor(QStringLiteral("x-scheme-handler/") + QLatin1String(scheme)).isEmpty())
            continue;
        // The number is the address's path, percent-encoded, so blanks and
        // reserved characters cannot change the link.
        QUrl url;
        url.setScheme(QLatin1String(scheme));
        // As a path, "12 34" gives "tel:12%2034".
        url.setPath(PhoneNumber);
        command.Url = url.toString(QUrl::FullyEncoded);
        return command;
    }
    throw ETapiDialError(NoTelephonyText());
}

void TTapiDialer::Dial()
{
    const TDialCommand command = DialCommand();
    // DialCommand fills either Program or Url, so an empty Program means the link route.
    if (!command.Program.isEmpty()) {
        if (!Dialing.Start(command.Program, command.Arguments))
            throw ETapiDialError(NoTelephonyText());
        return;
    }
    Dialing.OpenUrl(command.Url);
}
