/*
 * Plays the modem side of a serial line on a pseudo-terminal, with phone books kept in memory.
 * run() polls the master end on FThread and cuts the input into commands at each carriage return;
 * answer() logs a command, decides whether to respond, and sends what reply() produced. The test
 * prepares and inspects the books from its own thread through Put(), SetSize(), Entries() and
 * Book(). FMutex guards the books and the command log, while the silence switches and the stop
 * flag are atomics.
 */
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace zv::test {

// A mobile phone on a pseudo-terminal: the program opens SlavePath() as its
// serial port and this answers the AT commands a phone answers (echo until
// ATE0, model, IMEI, phone books in phone memory "ME" and SIM "SM" with
// their sizes, writing and deleting entries). SetSilent makes it stop
// answering, as an unplugged or hung phone does.
class SimulatedPhone
{
public:
    struct Entry
    {
        QString Number;
        QString Name;
    };

    SimulatedPhone()
    {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(FMaster);
        unlockpt(FMaster);
        FSlavePath = QString::fromLocal8Bit(ptsname(FMaster));
        // Held open so the master never sees a hang-up between the
        // program's opens of the port.
        FSlave = ::open(ptsname(FMaster), O_RDWR | O_NOCTTY);
        // Raw mode belongs to the terminal, not to one descriptor, so it is set before the program
        // opens the port. Without it the terminal would echo the replies back to the master, where
        // run() would take them for commands, and could turn CR into LF.
        termios t{};
        tcgetattr(FSlave, &t);
        cfmakeraw(&t);
        tcsetattr(FSlave, TCSANOW, &t);
        FMemories[QStringLiteral("ME")].Size = 20;
        FMemories[QStringLiteral("SM")].Size = 10;
        // Started last, because run() needs the open master and the two memories at once.
        FThread = std::thread([this] { run(); });
    }
    ~SimulatedPhone()
    {
        // The thread must end before the descriptors close, since run() still reads FMaster. It
        // sees FStop after one poll timeout of 20 ms at most, unless it is busy with a command.
        FStop = true;
        FThread.join();
        ::close(FSlave);
        ::close(FMaster);
    }

    QString SlavePath() const { return FSlavePath; }
    void SetSilent(bool silent) { FSilent = silent; }
    // Goes silent after answering this many more commands.
    void SilenceAfter(int commands) { FAnswersLeft = commands; }

    void SetSize(const QString &memory, int size)
    {
        // A new name creates a memory, which AT+CPBS can then select.
        std::lock_guard lock(FMutex);
        FMemories[memory].Size = size;
    }
    void Put(const QString &memory, int location, const QString &number, const QString &name)
    {
        // The location is not checked against Size. With size 20 an entry put at 25 shows up in
        // Book(), but AT+CPBR answers error 21 for it.
        std::lock_guard lock(FMutex);
        FMemories[memory].Entries[location] = {number, name};
    }
    QMap<int, Entry> Entries(const QString &memory)
    {
        std::lock_guard lock(FMutex);
        return FMemories[memory].Entries;
    }
    // "location|number|name" lines, in location order.
    QStringList Book(const QString &memory)
    {
        QStringList lines;
        // Works on a copy, so the lock is not held while the lines are built.
        const auto entries = Entries(memory);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            lines << QStringLiteral("%1|%2|%3").arg(it.key()).arg(it->Number, it->Name);
        return lines;
    }
    // Every command received, as sent (without the carriage return).
    QStringList Commands()
    {
        std::lock_guard lock(FMutex);
        return FCommands;
    }

private:
    struct Memory
    {
        int Size = 0;
        QMap<int, Entry> Entries;
    };

    void run()
    {
        QByteArray buffer;
        while (!FStop) {
            pollfd p{FMaster, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            char chunk[512];
            const ssize_t n = ::read(FMaster, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            buffer.append(chunk, n);
            qsizetype cr;
            // One read may bring several commands or only part of one. "AT\rAT+CG" answers AT and
            // keeps "AT+CG" until its CR arrives. Trimming drops an LF left over from a CR LF
            // ending.
            while ((cr = buffer.indexOf('\r')) >= 0) {
                const QByteArray line = buffer.left(cr).trimmed();
                buffer.remove(0, cr + 1);
                if (!line.isEmpty())
                    answer(QString::fromUtf8(line));
            }
        }
    }

    void send(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        ssize_t written = 0;
        // A write may take only part of the bytes, so the rest is sent in further rounds; on an
        // error the remainder is dropped.
        while (written < bytes.size()) {
            const ssize_t n = ::write(FMaster, bytes.constData() + written, size_t(bytes.size() - written));
            if (n <= 0)
                return;
            written += n;
        }
    }

    void answer(const QString &command)
    {
        // Held for the whole command, so the test sees a book either before or after it. The mutex
        // is not recursive: nothing called from here may use Put(), Entries() or another locking
        // method.
        std::lock_guard lock(FMutex);
        FCommands << command;
        // A command met with silence is logged but has no effect on the books. FAnswersLeft is -1
        // for no limit; after SilenceAfter(2) two commands are answered and the third gets
        // nothing.
        if (FSilent || FAnswersLeft == 0)
            return;
        if (FAnswersLeft > 0)
            --FAnswersLeft;
        // Tested before reply() runs, so ATE0 itself is still echoed and the commands after it are
        // not.
        if (FEcho)
            send(command + QStringLiteral("\r\n"));
        QStringList lines;
        const bool ok = reply(command, lines);
        for (const QString &l : lines)
            send(QStringLiteral("\r\n") + l + QStringLiteral("\r\n"));
        send(ok ? QStringLiteral("\r\nOK\r\n") : QStringLiteral("\r\n+CME ERROR: %1\r\n").arg(FError));
    }

    // Stores the code for the +CME ERROR line and returns false, so reply() can do both in one
    // return statement.
    bool fail(int code)
    {
        FError = code;
        return false;
    }

    bool reply(const QString &c, QStringList &lines)
    {
        Memory &m = FMemories[FMemory];
        if (c == QLatin1String("AT") || c == QLatin1String("AT+CSCS=\"UTF-8\""))
            return true;
        // The assignment yields false, so the negation switches the echo off and reports success.
        if (c == QLatin1String("ATE0"))
            return !(FEcho = false);
        if (c == QLatin1String("AT+CGMM"))
            return (lines << QStringLiteral("Symulator GSM 3000"), true);
        if (c == QLatin1String("AT+CGSN"))
            return (lines << QStringLiteral("350000111222333"), true);
        if (c.startsWith(QLatin1String("ATD")) && c.endsWith(QLatin1Char(';')))
            return true;
        if (c.startsWith(QLatin1String("AT+CPBS=\""))) {
            // The prefix is 9 characters long, so AT+CPBS="SM" gives SM.
            const QString name = c.mid(9, 2);
            if (!FMemories.contains(name))
                return fail(3);
            FMemory = name;
            return true;
        }
        // Has to come before the general AT+CPBR= branch, which would read "?" as location 0 and
        // fail with 21.
        if (c == QLatin1String("AT+CPBR=?"))
            return (lines << QStringLiteral("+CPBR: (1-%1),40,18").arg(m.Size), true);
        if (c.startsWith(QLatin1String("AT+CPBR="))) {
            const QStringList r = c.mid(8).split(QLatin1Char(','));
            // A single location is a range of one. Text that is no number becomes 0 and is
            // rejected below.
            const int from = r.value(0).toInt(), to = r.size() > 1 ? r.value(1).toInt() : from;
            if (from < 1 || to > m.Size)
                return fail(21);
            // Empty locations are skipped: with entries at 2 and 7, AT+CPBR=1,20 lists two lines,
            // and AT+CPBR=3 gives a bare OK. The value after the number is 145 when it starts with
            // "+", otherwise 129.
            for (auto it = m.Entries.lowerBound(from); it != m.Entries.end() && it.key() <= to; ++it)
                lines << QStringLiteral("+CPBR: %1,\"%2\",%3,\"%4\"")
                             .arg(it.key())
                             .arg(it->Number)
                             .arg(it->Number.startsWith(QLatin1Char('+')) ? 145 : 129)
                             .arg(it->Name);
            return true;
        }
        if (c.startsWith(QLatin1String("AT+CPBW="))) {
            const QString args = c.mid(8);
            const int location = args.section(QLatin1Char(','), 0, 0).toInt();
            // The code depends on how full the memory is. With size 10, location 11 gives 20 when
            // ten entries are stored and 21 when nine are.
            if (location < 1 || location > m.Size)
                return fail(m.Entries.size() >= m.Size ? 20 : 21);
            // A location alone deletes the entry, and succeeds even if there was none.
            if (!args.contains(QLatin1Char(','))) {
                m.Entries.remove(location);
                return true;
            }
            // Splitting 5,"600",129,"Home" at the quotes gives five parts, with the number at
            // index 1 and the name at index 3. A quote inside the name changes the count and is
            // refused; the 129 is not stored.
            const QStringList quoted = args.split(QLatin1Char('"'));
            if (quoted.size() != 5)
                return fail(4);
            m.Entries[location] = {quoted[1], quoted[3]};
            return true;
        }
        return fail(4);
    }

    int FMaster = -1;
    int FSlave = -1;
    QString FSlavePath;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FSilent{false};
    std::atomic<int> FAnswersLeft{-1};
    std::mutex FMutex;
    QMap<QString, Memory> FMemories;
    QString FMemory = QStringLiteral("ME");
    QStringList FCommands;
    bool FEcho = true;
    int FError = 0;
};

} // namespace zv::test
