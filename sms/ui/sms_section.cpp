/*
 * Joins SMS sending, the SMS window, the composer service and the gateway options to the host. A
 * request to send passes through the host's registered callback to StartSMSThread, which builds a
 * TSmsSending for the open identity when needed and hands the request on. That sender is kept
 * between requests and is replaced only when the identity's folder has changed and no run is
 * active.
 */
#include "sms/ui/sms_section.h"

#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"
#include "sms/gsm_service.h"
#include "sms/logging.h"
#include "sms/sms_services.h"
#include "sms/ui/config_gsm_service_dialog.h"
#include "sms/ui/sms_edit_form.h"
#include "sms/ui/sms_form.h"
#include "sms/ui/sms_sending.h"

TSmsSection::TSmsSection(TZvSectionHost &host, QObject *parent) : QObject(parent), FHost(host) {}

TSmsSection::~TSmsSection() = default;

bool TSmsSection::StartSMSThread(int mode, qint64 smsId)
{
    TDocDM *doc = DocDM();
    // The mode arrives as a plain int, so its range is checked here, before the cast to
    // TSmsRunMode below.
    if (!doc || !FHost.DataOpen() || mode < int(TSmsRunMode::CheckBalance) ||
        mode > int(TSmsRunMode::SendQueue))
        return false;
    const QString folder = doc->IdentityFolder();
    // The sender keeps the folder and password it was built with, so it cannot serve another
    // identity.
    if (FSending && FFolder != folder) {
        if (FSending->Runner().Active())
            return false; // the other identity's run ends first
        FSending.reset();
    }
    if (!FSending) {
        QString password = doc->Descriptor().DBPassword();
        if (password.isEmpty())
            password = doc->Session.Passwords().value(0);
        TZvTrayNotices *tray = FHost.Tray();
        // The members are filled by position, so this order must follow the declaration of
        // Context.
        TSmsSending::Context context{folder,
                                     password,
                                     &FHost.AppStorage(),
                                     FHost.Settings().Proxy,
                                     [tray](const QString &text) {
                                         if (tray)
                                             tray->ShowTrayNotification(QStringLiteral("Zarvo Tessarium"),
                                                                        text, QStringLiteral("zarvo:sms"),
                                                                        QStringLiteral("sms.gif"));
                                     },
                                     [] {
                                         // Looks the data module up again on each call, because
                                         // the sender outlives this request and the identity may
                                         // have changed since.
                                         if (TDocDM *dm = DocDM(); dm && dm->SMS.Active())
                                             dm->SMS.Refresh();
                                     },
                                     PrepareGate};
        FSending = std::make_unique<TSmsSending>(std::move(context), this);
        FFolder = folder;
    }
    const bool taken = FSending->StartSMSThread(TSmsRunMode(mode), smsId);
    if (!taken)
        qCInfo(zvLogSms) << "an SMS request in mode" << mode << "was dropped: a run is active";
    return taken;
}

void InstallSmsSection(TZvSectionHost &host)
{
    InstallSmsServices();
    // The main window owns the section, and the sender callback below holds only a raw pointer to
    // it.
    auto *section = new TSmsSection(host, host.MainWindow());
    section->setObjectName(QStringLiteral("SmsSection"));
    host.RegisterSmsSender(
        [section](int mode, qint64 smsId) { return section->StartSMSThread(mode, smsId); });
    host.RegisterSectionView(
        sectSMS, [&host](QWidget *parent) -> QWidget * { return new TSMSForm(*DocDM(), host, parent); });
    host.RegisterService(zv::service::NewSMS, [&host](const QStringList &arguments) {
        // value() gives an empty string for an argument the caller left out.
        OpenSmsComposer(host, arguments.value(0), arguments.value(1), arguments.value(2));
    });
    // "Konfiguruj" of the settings' SMS page.
    host.RegisterOptionsDialog(zv::options::SmsGateway, [&host](QWidget *owner) {
        TZvGSMService gate;
        gate.Storage = &host.AppStorage();
        EditGsmCredentials(gate, owner);
    });
}
