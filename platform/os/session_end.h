#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace zv::os {

// The end of the user's session, however it is announced (the session
// manager's request, a termination signal). Windows holding unsaved work
// connect to `saveRequested`; whoever ends the program calls `SaveAll` first.
class SessionEnd : public QObject
{
    Q_OBJECT
public:
    static SessionEnd &instance();
    // Asks every connected window to save what it holds; false when one
    // could not.
    bool SaveAll();

    // An end that cannot be refused (a termination signal) has begun: from
    // here on no question or window opens, and further signals are absorbed.
    void Begin() { FBegun = true; }
    bool Begun() const { return FBegun; }

signals:
    // A receiver saves and clears `saved` when it could not.
    void saveRequested(bool &saved);

private:
    bool FBegun = false;
};

// SIGTERM and SIGHUP (a logout without a session manager, a service stop, a
// closed terminal) delivered as an event: the handler only writes the
// signal's number into a socket pair, and a notifier on the other end calls
// `onSignal` in the event loop of the thread that made the object, where the
// program can save and end as it does on request. The default actions come
// back when the object goes, unless the session's end has begun: the signals
// then stay ignored to the program's last step.
class TerminationSignals : public QObject
{
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // Whether the handlers are in place (false when the socket pair could
    // not be made; the signals then end the program at once, as before).
    bool Installed() const { return FNotifier != nullptr; }

private:
    void readSignals();

    std::function<void(int)> FOnSignal;
    int FFds[2] = {-1, -1};
    QSocketNotifier *FNotifier = nullptr;
    bool FRunning = false;
};

} // namespace zv::os
