/*
 * Exchange empties FBuffer and the device, writes the command, then asks readLine for one line
 * after another until a final result arrives. readLine cuts lines out of FBuffer and refills it
 * from the device, so bytes behind a cut wait there for the next call. Silence, a short write and
 * a refusal all leave as EPhoneError, with the user's text built by the two static functions.
 */
#include "services/phone/at_channel.h"

#include <QDeadlineTimer>
#include <QIODevice>

QString TAtChannel::SilentPhoneText()
{
    return QStringLiteral("Telefon przestał odpowiadać. Sprawdź połączenie z telefonem i spróbuj ponownie.");
}

QString TAtChannel::RefusedText(const QString &command, const QString &reply)
{
    return QStringLiteral("Telefon odrzucił polecenie %1 (%2).").arg(command, reply);
}

QStringList TAtChannel::Exchange(const QString &command)
{
    // A line end inside the command would make the phone see two commands, so it is refused before
    // anything is written.
    if (command.contains(QLatin1Char('\r')) || command.contains(QLatin1Char('\n')))
        throw EPhoneError(RefusedText(command.simplified(), QStringLiteral("line end")));
    FBuffer.clear();
    FDevice.readAll(); // a late answer to an earlier command is not this one's
    const QByteArray out = command.toUtf8() + '\r';
    if (FDevice.write(out) != out.size())
        throw EPhoneError(SilentPhoneText());
    QStringList lines;
    const QDeadlineTimer deadline(FTimeoutMs);
    while (true) {
        if (deadline.hasExpired())
            throw EPhoneError(SilentPhoneText());
        const QString line = readLine();
        // Blank lines come from the CR LF pairs around replies; the line equal to the command is
        // the phone's echo.
        if (line.isEmpty() || line == command)
            continue;
        if (line == QLatin1String("OK"))
            return lines;
        if (line == QLatin1String("ERROR") || line.startsWith(QLatin1String("+CME ERROR")) ||
            line.startsWith(QLatin1String("+CMS ERROR")))
            throw EPhoneError(RefusedText(command, line));
        lines << line;
    }
}

QString TAtChannel::readLine()
{
    const QDeadlineTimer deadline(FTimeoutMs);
    while (true) {
        const qsizetype end = FBuffer.indexOf('\n');
        const qsizetype cr = FBuffer.indexOf('\r');
        // Either character ends a line, whichever comes first: "\r\nOK\r\n" gives two empty lines,
        // "OK" and another empty one.
        const qsizetype cut = end < 0 ? cr : (cr < 0 ? end : std::min(end, cr));
        if (cut >= 0) {
            const QByteArray line = FBuffer.left(cut).trimmed();
            FBuffer.remove(0, cut + 1);
            return QString::fromUtf8(line);
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || (!FDevice.bytesAvailable() && !FDevice.waitForReadyRead(int(left))))
            throw EPhoneError(SilentPhoneText());
        FBuffer += FDevice.readAll();
    }
}
