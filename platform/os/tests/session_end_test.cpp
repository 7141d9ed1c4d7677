/*
 * Checks that a raised signal reaches the callback through the event loop, that the default
 * actions return afterwards, and that one window's failure to save makes SaveAll false.
 */
#include "platform/os/session_end.h"
#include "testsupport/qt_wait.h"

#include <QList>

#include <gtest/gtest.h>

#include <csignal>

using namespace zv::os;

namespace {

// Returns a signal's current handler; the null new action makes sigaction report without changing
// anything.
void (*handlerOf(int signal))(int)
{
    struct sigaction now
    {
    };
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

} // namespace

// The signal reaches the event loop instead of ending the process; once the
// object goes, the signal's default action is back.
TEST(TerminationSignals, ASignalArrivesInTheEventLoopAndTheDefaultComesBack)
{
    QList<int> received;
    {
        TerminationSignals caught([&received](int signal) { received << signal; });
        ASSERT_TRUE(caught.Installed());
        ASSERT_EQ(::raise(SIGTERM), 0);
        // The handler has run by the time raise returns, but the list fills only once the event
        // loop reads the socket pair.
        ZV_TRY_COMPARE(received, QList<int>{SIGTERM});
        ASSERT_EQ(::raise(SIGHUP), 0);
        ZV_TRY_COMPARE(received, (QList<int>{SIGTERM, SIGHUP}));
        // One set of handlers per process.
        TerminationSignals second([](int) {});
        EXPECT_FALSE(second.Installed());
    }
    // Holds because no test here calls Begin; after it the signals would be ignored instead.
    EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
    EXPECT_EQ(handlerOf(SIGHUP), SIG_DFL);
}

TEST(SessionEnd, EveryWindowSavesAndOneFailureRefusesTheEnd)
{
    // As the connections' context it ends them with the test, so the process-wide SessionEnd keeps
    // no receiver that refers to `asked`.
    QObject owner;
    int asked = 0;
    QObject::connect(&SessionEnd::instance(), &SessionEnd::saveRequested, &owner,
                     [&asked](bool &) { ++asked; });
    EXPECT_TRUE(SessionEnd::instance().SaveAll());
    QObject::connect(&SessionEnd::instance(), &SessionEnd::saveRequested, &owner,
                     [&asked](bool &saved) { ++asked, saved = false; });
    EXPECT_FALSE(SessionEnd::instance().SaveAll());
    // One receiver in the first round and two in the second.
    EXPECT_EQ(asked, 3);
}
