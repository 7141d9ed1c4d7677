/*
 * Turns the plan made from the settings into an actual call: system telephony raises an error, a
 * configured dial program is started, and otherwise the plan's links are tried in order.
 */
#include "contacts/ui/place_phone_call.h"

#include "contacts/logging.h"
#include "platform/os/process_launcher.h"
#include "platform/ui/widgets/tapi_dialer.h"
#include "services/phone/phone_call_plan.h"

TPhoneCallLaunch DesktopPhoneCallLaunch()
{
    return {[](const QString &url, const std::function<void(int)> &failedLater) {
                return zv::os::shellOpen(url, {}, failedLater);
            },
            [](const QString &program, const QStringList &arguments) {
                return zv::os::shellOpen(program, arguments);
            }};
}

namespace {

// Only the desktop link has a second address; the first taken ends it, and
// one refused now or later passes on to the next.
void openFrom(const QStringList &urls, qsizetype first, const TPhoneCallLaunch &launch)
{
    for (qsizetype i = first; i < urls.size(); ++i) {
        // Captures by value, because the handler may report the failure after openFrom has
        // returned. It resumes at the next link: a late refusal of link 0 starts again at 1, and
        // past the last link the loop simply ends.
        const auto refused = [urls, i, launch](int) {
            // Logs only the part before the colon, which keeps the dialled number out of the log.
            qCInfo(zvLogContacts) << "no handler took" << urls[i].section(QLatin1Char(':'), 0, 0);
            openFrom(urls, i + 1, launch);
        };
        const int result = launch.OpenUrl(urls[i], refused);
        if (result > 32)
            return;
        qCInfo(zvLogContacts) << "no handler took" << urls[i].section(QLatin1Char(':'), 0, 0);
    }
}

} // namespace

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
    openFrom(plan.Urls, 0, launch);
}
