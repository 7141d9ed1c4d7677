/*
 * Turns the call settings and a number into a TPhoneCallPlan without starting or opening anything
 * itself. PlanPhoneCall first settles the number through DialledNumber, then fills in either links
 * or a program, the latter through planProgram. Ways that hand nothing over leave both empty, yet
 * still carry the number.
 */
#include "services/phone/phone_call_plan.h"

#include "foundation/settings.h"
#include "foundation/text_utils.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString kPlaceholder = QStringLiteral("%phone");

// "+" stays readable while blanks and delimiters are escaped: "+48 601" becomes "+48%20601".
QString encoded(const QString &number) { return QString::fromLatin1(QUrl::toPercentEncoding(number, "+")); }

bool existingFile(const QString &path) { return QFileInfo(path).isFile(); }

// "scheme:..." that is not a local path: a link to open rather than a
// command to start.
bool isLink(const QString &text)
{
    // At least two characters must stand before the colon, so a drive letter as in "C:\dialer"
    // does not count as a scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text.trimmed()).hasMatch();
}

QStringList withNumber(const QStringList &arguments, const QString &number)
{
    QStringList result;
    for (QString a : arguments)
        result << a.replace(kPlaceholder, number, Qt::CaseInsensitive);
    return result;
}

void planProgram(TPhoneCallPlan &plan, const TZvSettings &settings, bool (*fileExists)(const QString &))
{
    const QString app = settings.PhoneApplication.trimmed();
    // Parameters are split into arguments before the number goes in, so the
    // number stays one argument whatever it holds.
    const QStringList params = QProcess::splitCommand(settings.PhoneAppParams);
    // The file test comes before any splitting, so a program path with blanks in it is taken
    // whole.
    if (fileExists(app)) {
        plan.Program = app;
        plan.Arguments = withNumber(params, plan.Number);
        return;
    }
    if (isLink(app)) {
        QString url = app;
        plan.Urls << url.replace(kPlaceholder, encoded(plan.Number), Qt::CaseInsensitive);
        return;
    }
    // Splitting comes first here too, so blanks or quotes in the number cannot create further
    // arguments.
    const QStringList command = withNumber(QProcess::splitCommand(app), plan.Number);
    // A blank setting leaves the plan without program or link.
    if (command.isEmpty())
        return;
    plan.Program = command.first();
    plan.Arguments = command.mid(1) + params;
}

} // namespace

QString DialledNumber(const TZvSettings &settings, const QString &number)
{
    if (settings.PhoneType == int(TPhoneWay::VoiceCallLink) || settings.PhoneNumFormat != 0)
        return number;
    return NormalizePhoneNumber(number);
}

TPhoneCallPlan PlanPhoneCall(const TZvSettings &settings, const QString &number,
                             bool (*fileExists)(const QString &))
{
    TPhoneCallPlan plan;
    // The setting is cast unchecked; a value outside the enum reaches the default branch and gives
    // an empty plan.
    plan.Way = TPhoneWay(settings.PhoneType);
    plan.Number = DialledNumber(settings, number);
    switch (plan.Way) {
    case TPhoneWay::DesktopLink:
        plan.Urls << QStringLiteral("tel:") + encoded(plan.Number)
                  << QStringLiteral("callto:") + encoded(plan.Number);
        break;
    case TPhoneWay::VoiceCallLink:
        plan.Urls << QStringLiteral("skype:") + encoded(plan.Number) + QStringLiteral("?call");
        break;
    case TPhoneWay::Program:
        // Without a caller's test function the disk is asked.
        planProgram(plan, settings, fileExists ? fileExists : existingFile);
        break;
    default:
        break;
    }
    return plan;
}

bool PhoneNumberTakesAnyKey(const TZvSettings &settings)
{
    return settings.PhoneType != int(TPhoneWay::SystemTelephony) && settings.PhoneNumFormat != 0;
}
