#pragma once

#include <QObject>

#include <functional>
#include <memory>

class TSmsSending;
class TZvGSMService;
class TZvSectionHost;

// The SMS section's sending on behalf of the program: other sections queue a
// row in `sms` and ask the host to send it; the run belongs to the open
// identity and is made anew when the identity changes.
class TSmsSection : public QObject
{
    Q_OBJECT

public:
    explicit TSmsSection(TZvSectionHost &host, QObject *parent = nullptr);
    ~TSmsSection() override;

    // `mode` as the engine takes it (2 sends the queued row `smsId`); false
    // when the request was dropped (no identity open, or a run is active).
    bool StartSMSThread(int mode, qint64 smsId);
    TSmsSending *Sending() const { return FSending.get(); }

    // Points the gateway client somewhere else (tests).
    std::function<void(TZvGSMService &)> PrepareGate;

private:
    TZvSectionHost &FHost;
    std::unique_ptr<TSmsSending> FSending;
    QString FFolder;
};

// The SMS folder's one entry into the program: the data module's SMS
// services and the sender that the host's StartSMSThread runs.
void InstallSmsSection(TZvSectionHost &host);
