/*
 * Runs one SMS reminder from a stored appointment to a request at a local test gateway. The clock
 * is fixed, a fresh document is created and opened, and both sections are installed into a stub
 * host whose settings supply the recipient. One call of the host's alarm check then starts the
 * sending, which finishes in the event loop. The request and the stored message state are compared
 * at the end, so setup has to be complete before that call.
 */
#include "calendar/ui/alarm_checker.h"
#include "calendar/ui/calendar_section.h"
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/core/clock.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/scripted_user_interface.h"
#include "sms/tests/sms_gateway.h"
#include "sms/ui/sms_section.h"
#include "sms/ui/sms_sending.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/section_host_stub.h"
#include "testsupport/test_env.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zv::test;

// The calendar's reminder and the SMS section meet only through the host: the
// alert row the checker queues is sent by the section's engine.
TEST(AlarmSms, AnAppointmentsSmsReminderReachesTheGateway)
{
    SmsGateway gateway;
    ASSERT_TRUE(gateway.Started()) << gateway.Error().toStdString();
    SetProgramFolder(programDir());
    const TDocDMServices previous = InstalledDocDMServices();
    // Declared before the data module, so it runs after that is destroyed, also when a failed
    // ASSERT leaves the test early.
    auto restore = qScopeGuard([&previous] { InstalledDocDMServices() = previous; });
    zv::FixedClock clock(QDateTime(QDate(2024, 1, 2), QTime(8, 0)));
    zv::ScopedClock useClock(clock);
    ScriptedUi script;
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Jan/");
    TDocDM dm;
    ASSERT_TRUE(dm.CreateDatabase(folder));
    ASSERT_TRUE(dm.OpenIdentity(QStringLiteral("Jan"), folder, false));
    dm.OpenDocument();

    SectionHostStub host;
    host.settings.CheckAlarm = true;
    host.settings.UserCellPhone = QStringLiteral("600100200");
    InstallCalendarSection(host);
    InstallSmsSection(host);
    auto *sms = host.window.findChild<TSmsSection *>();
    ASSERT_TRUE(sms && host.alarmCheck && host.smsSender);
    sms->PrepareGate = [&gateway](TZvGSMService &g) { gateway.Prepare(g); };
    TZvGSMService gate;
    gate.Storage = &host.AppStorage();
    gate.Login = QStringLiteral("konto");
    gate.Password = QStringLiteral("hasło");
    gate.SaveCredentials();

    TZvTable &a = dm.Appointm;
    a.Append();
    a.FieldByName("subject").SetAsString(QStringLiteral("Dentysta"));
    a.FieldByName("appointm_date").SetAsDateTime(QDateTime(QDate(2024, 1, 2), QTime(9, 30)));
    a.FieldByName("alarm_on").SetAsBoolean(true);
    a.FieldByName("alarm").SetAsString(QStringLiteral("D"));
    // The alarm time equals the fixed clock, 08:00, so the reminder is due at once while the
    // appointment at 09:30 still lies ahead.
    a.FieldByName("alarm_date").SetAsDateTime(QDateTime(QDate(2024, 1, 2), QTime(8, 0)));
    a.FieldByName("alarm_action").SetAsString(QStringLiteral("S"));
    a.Post();

    host.alarmCheck();
    ASSERT_TRUE(sms->Sending());
    // The spy sees only signals emitted after it exists, and wait() runs the event loop in which
    // the sending goes on.
    QSignalSpy finished(&sms->Sending()->Runner(), &TSmsRunner::RunFinished);
    ASSERT_TRUE(finished.wait(60000));
    const QList<SmsGateway::Request> requests = gateway.Requests();
    const auto send = std::find_if(requests.begin(), requests.end(), [](const SmsGateway::Request &r) {
        return r.path == QLatin1String("send");
    });
    ASSERT_NE(send, requests.end()) << gateway.Paths().join(QLatin1Char(' ')).toStdString();
    // The text carries the appointment's own time, 09:30, not the alarm's 08:00.
    EXPECT_EQ(send->field(QStringLiteral("message")), QStringLiteral("2024-01-02 09:30 Dentysta"));
    // Only the ending is compared, which leaves room for a prefix before the number from the
    // settings.
    EXPECT_TRUE(send->field(QStringLiteral("recipient")).endsWith(QStringLiteral("600100200")));
    TZvQuery q(&dm.DocDB, QStringLiteral("SELECT state FROM sms"));
    q.Open();
    EXPECT_EQ(q.Fields(0).AsString(), QStringLiteral("S"));
    EXPECT_EQ(TAlarmDM::Instance(), nullptr);
}
