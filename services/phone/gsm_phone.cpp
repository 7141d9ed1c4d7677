/*
 * Drives the phone by building AT commands as text, sending them through FChannel over FPort and
 * parsing the lines that come back. Open must succeed before the other calls can talk to a phone,
 * and SelectMemory decides which book the later reads, writes and deletes touch. Refusals and
 * time-outs from the channel pass through to the caller, except for the character-set command in
 * Detect. Numbers and names are sanitized while a command is built, so callers may pass raw text.
 */
#include "services/phone/gsm_phone.h"

#include "services/phone/logging.h"
#include "services/phone/phone_number.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

namespace {

// Entries read with one command, so a long phone book shows its progress
// and every exchange stays well inside the time-out.
constexpr int kReadChunk = 10;

QString memoryName(TPhoneMemory memory)
{
    return memory == TPhoneMemory::Sim ? QStringLiteral("SM") : QStringLiteral("ME");
}

// "+CPBR: (1-250),40,18": the first and last location of the memory.
bool parseRange(const QStringList &lines, int &first, int &last)
{
    static const QRegularExpression range(QStringLiteral(R"(^\+CPBR:\s*\((\d+)-(\d+)\))"));
    for (const QString &line : lines) {
        const auto m = range.match(line);
        if (m.hasMatch()) {
            first = m.captured(1).toInt();
            last = m.captured(2).toInt();
            // Locations count from 1, so a range starting at 0 or running backwards is treated as
            // no range at all.
            return first > 0 && last >= first;
        }
    }
    return false;
}

} // namespace

QString VoiceDialCommand(const QString &number)
{
    // The closing semicolon asks for a voice call; without it the modem would try a data call.
    return QStringLiteral("ATD") + SanitizeAtNumber(number) + u';';
}

QString WriteEntryCommand(int location, const QString &number, const QString &name)
{
    // The type is chosen from the sanitized number: "+48 (22) 111" becomes "+4822111" with type
    // 145, while "0601" gets 129. The name is filled in last, so a "%1" inside it is not taken for
    // a placeholder.
    const QString n = SanitizeAtNumber(number);
    return QStringLiteral("AT+CPBW=%1,\"%2\",%3,\"%4\"")
        .arg(location)
        .arg(n)
        .arg(n.startsWith(u'+') ? 145 : 129)
        .arg(SanitizeAtText(name));
}

bool ParsePhoneBookLine(const QString &line, TPhoneBookEntry &entry)
{
    // +CPBR: <index>,"<number>",<type>,"<text>"
    static const QRegularExpression re(
        QStringLiteral(R"re(^\+CPBR:\s*(\d+)\s*,\s*"([^"]*)"\s*,\s*\d+\s*,\s*"(.*)"\s*$)re"));
    // The name group is greedy and runs to the last quote of the line, so a name that itself holds
    // quotes is still read whole. On a mismatch the entry is left untouched.
    const auto m = re.match(line);
    if (!m.hasMatch())
        return false;
    entry.Location = m.captured(1).toInt();
    entry.Number = m.captured(2);
    entry.Name = m.captured(3);
    return true;
}

QString TGsmPhone::OpenFailedText(const QString &portName)
{
    return QStringLiteral("Nie można otworzyć portu %1.").arg(portName);
}

// FPort is declared before FChannel, so the port already exists when the channel takes its
// reference; keep that order.
TGsmPhone::TGsmPhone(int timeoutMs) : FChannel(FPort, timeoutMs) {}

TGsmPhone::~TGsmPhone() { Close(); }

void TGsmPhone::Open(const QString &portName)
{
    // Closing first lets the same object be opened again on another port.
    Close();
    FPort.setPortName(portName);
    FPort.setReadBufferSize(4096);
    if (!FPort.open(QIODevice::ReadWrite)) {
        qCWarning(zvLogPhone) << "opening" << portName << "failed:" << FPort.errorString();
        throw EPhoneError(OpenFailedText(portName));
    }
    // A pseudo-terminal or a USB modem may not take every setting; what it
    // takes is enough to talk.
    FPort.setBaudRate(QSerialPort::Baud19200);
    FPort.setDataBits(QSerialPort::Data8);
    FPort.setParity(QSerialPort::NoParity);
    FPort.setStopBits(QSerialPort::OneStop);
    FPort.setFlowControl(QSerialPort::HardwareControl);
    // Drops the error a refused setting may have left, so it is not mistaken for a later failure.
    FPort.clearError();
}

void TGsmPhone::Close()
{
    if (FPort.isOpen())
        FPort.close();
}

bool TGsmPhone::IsOpen() const { return FPort.isOpen(); }

QStringList TGsmPhone::exchange(const QString &command) { return FChannel.Exchange(command); }

TPhoneIdentity TGsmPhone::Detect()
{
    // The echo goes off first, so later replies hold only the phone's own lines.
    exchange(QStringLiteral("ATE0"));
    try {
        exchange(QStringLiteral("AT+CSCS=\"UTF-8\""));
    } catch (const EPhoneError &e) {
        // Older phones know only their own character set; names stay ASCII then.
        qCInfo(zvLogPhone) << "character set not chosen:" << e.text();
    }
    TPhoneIdentity id;
    // value(0) gives an empty string when the phone answers just "OK", so a missing model or IMEI
    // is not an error.
    id.Model = exchange(QStringLiteral("AT+CGMM")).value(0);
    id.Imei = exchange(QStringLiteral("AT+CGSN")).value(0);
    return id;
}

void TGsmPhone::SelectMemory(TPhoneMemory memory)
{
    exchange(QStringLiteral("AT+CPBS=\"%1\"").arg(memoryName(memory)));
}

QList<TPhoneBookEntry>
TGsmPhone::ReadPhoneBook(const std::function<bool(const QList<TPhoneBookEntry> &)> &progress)
{
    int first = 0, last = 0;
    if (!parseRange(exchange(QStringLiteral("AT+CPBR=?")), first, last))
        throw EPhoneError(TAtChannel::RefusedText(QStringLiteral("AT+CPBR=?"), QStringLiteral("?")));
    QList<TPhoneBookEntry> entries;
    for (int from = first; from <= last; from += kReadChunk) {
        // The last step is cut to the end of the memory: 1 to 25 is read as 1-10, 11-20 and 21-25.
        const int to = std::min(last, from + kReadChunk - 1);
        const QStringList lines = exchange(QStringLiteral("AT+CPBR=%1,%2").arg(from).arg(to));
        for (const QString &line : lines) {
            TPhoneBookEntry entry;
            if (ParsePhoneBookLine(line, entry))
                entries << entry;
        }
        // Stopping is not an error: the entries read so far are still returned.
        if (progress && !progress(entries))
            break;
    }
    return entries;
}

void TGsmPhone::WriteEntry(int location, const QString &number, const QString &name)
{
    exchange(WriteEntryCommand(location, number, name));
}

void TGsmPhone::DeleteEntry(int location) { exchange(QStringLiteral("AT+CPBW=%1").arg(location)); }

void TGsmPhone::VoiceDial(const QString &number)
{
    // A bare "AT" must be answered first, so a silent phone throws before the dial command is
    // sent.
    exchange(QStringLiteral("AT"));
    exchange(VoiceDialCommand(number));
}

QStringList SerialDevices()
{
    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices << info.systemLocation();
    devices.sort();
    return devices;
}

QString SerialPortForNumber(int portNo)
{
    const QStringList devices = SerialDevices();
    if (portNo >= 1 && portNo <= devices.size())
        return devices.at(portNo - 1);
    // With no device at that position, port 3 becomes "/dev/ttyS2"; zero and negative numbers end
    // at "/dev/ttyS0".
    return QStringLiteral("/dev/ttyS%1").arg(std::max(0, portNo - 1));
}
