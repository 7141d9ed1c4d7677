#pragma once

#include "services/phone/at_channel.h"

#include <QList>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// One phone-book entry as the phone keeps it.
struct TPhoneBookEntry
{
    int Location = 0;
    QString Number;
    QString Name;
    bool operator==(const TPhoneBookEntry &) const = default;
};

enum class TPhoneMemory { Phone, Sim };

struct TPhoneIdentity
{
    QString Model;
    QString Imei;
};

// A mobile phone on a serial port, spoken to with AT commands: detection,
// the phone book (phone memory or SIM) and voice dialling. Blocking: every
// call returns or throws EPhoneError within the channel's time-out per
// command, so it belongs in a worker thread.
class TGsmPhone
{
public:
    explicit TGsmPhone(int timeoutMs = 3000);
    ~TGsmPhone();

    // Opens the device ("/dev/ttyUSB0", "ttyACM0") at 19200 baud, 8N1,
    // hardware flow control; throws EPhoneError when it cannot.
    void Open(const QString &portName);
    void Close();
    bool IsOpen() const;

    // Checks that a phone answers and reads its model and IMEI.
    TPhoneIdentity Detect();
    void SelectMemory(TPhoneMemory memory);
    // Reads the chosen memory; `progress` gets the entries read so far after
    // every step and returns false to stop there.
    QList<TPhoneBookEntry>
    ReadPhoneBook(const std::function<bool(const QList<TPhoneBookEntry> &)> &progress = {});
    void WriteEntry(int location, const QString &number, const QString &name);
    void DeleteEntry(int location);
    // Starts a voice call ("ATD<number>;"); the number keeps only what a
    // phone dials.
    void VoiceDial(const QString &number);

    static QString OpenFailedText(const QString &portName);

private:
    QStringList exchange(const QString &command);

    QSerialPort FPort;
    TAtChannel FChannel;
};

// The command a phone gets for a voice call to `number`.
QString VoiceDialCommand(const QString &number);
// The command writing one entry: number type 145 for international numbers.
QString WriteEntryCommand(int location, const QString &number, const QString &name);
// One "+CPBR:" reply line; false when it is not one.
bool ParsePhoneBookLine(const QString &line, TPhoneBookEntry &entry);

// The serial device for a port number of the settings (1 = the first): the
// machine's serial devices in name order, else "/dev/ttyS<n-1>".
QString SerialPortForNumber(int portNo);
// The machine's serial devices ("/dev/ttyUSB0", ...), in name order.
QStringList SerialDevices();
