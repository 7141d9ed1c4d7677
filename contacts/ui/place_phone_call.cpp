#include "contacts/ui/place_phone_call.h"

#include "contacts/logging.h"
#include "platform/os/process_launcher.h"
#include "platform/ui/widgets/tapi_dialer.h"
#include "services/phone/phone_call_plan.h"

TPhoneCallLaunch DesktopPhoneCallLaunch()
{
    return {[](const QString &url) { return zv::os::shellOpen(url); },
            [](const QString &program, const QStringList &arguments) {
                return zv::os::shellOpen(program, arguments);
            }};
}

void MakePhoneCall(const TZvSettings &settings, const QString &number, const TPhoneCallLaunch &launch)
{
    const TPhoneCallPlan plan = PlanPhoneCall(settings, number);
    if (plan.Way == TPhoneWay::SystemTelephony) {
        if (plan.Number.isEmpty())
            throw ETapiDialError(TTapiDialer::BlankNumberText());
        throw ETapiDialError(TTapiDialer::NoTelephonyText());
    }
    if (!plan.Program.isEmpty()) {
        if (launch.Start(plan.Program, plan.Arguments) <= 32)
            qCWarning(zvLogContacts) << "dial program did not start:" << plan.Program;
        return;
    }
    // Only the desktop link has a second address; the first taken ends it.
    for (const QString &url : plan.Urls) {
        if (launch.OpenUrl(url) > 32)
            return;
        qCInfo(zvLogContacts) << "no handler took" << url.section(QLatin1Char(':'), 0, 0);
    }
}
