#pragma once

// Waiting on a condition inside a GoogleTest test. Qt's QTRY_* macros report
// a failure to QTest's own result log and return, which a GoogleTest test
// counts as a pass; these fail the test instead.
//
// Every wait gives its condition at least kWaitMs: a wait ends as soon as the
// condition holds, so the limit costs nothing on an idle machine, while two
// loaded cores can take many times the usual moment to show a window, run a
// tool or answer a server. ZV_WAIT_SCALE (a factor) stretches the limit further.

#include <QTest>
#ifdef QT_GUI_LIB
#include <QWindow>
#endif
#ifdef QT_WIDGETS_LIB
#include <QWidget>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zv::test {

inline constexpr int kWaitMs = 60000;

// The time a wait of timeoutMs is given.
inline int patience(int timeoutMs)
{
    static const int scale = [] {
        const char *value = std::getenv("ZV_WAIT_SCALE");
        const int factor = value ? std::atoi(value) : 1;
        return std::clamp(factor, 1, 20);
    }();
    return std::max(timeoutMs, kWaitMs) * scale;
}

// Serves events until the condition holds; false once the time has passed.
template <typename Condition> [[nodiscard]] bool waitFor(Condition &&condition, int timeoutMs = kWaitMs)
{
    return QTest::qWaitFor(std::forward<Condition>(condition), patience(timeoutMs));
}

#ifdef QT_GUI_LIB
[[nodiscard]] inline bool waitForWindowExposed(QWindow *window)
{
    return QTest::qWaitForWindowExposed(window, patience(kWaitMs));
}
[[nodiscard]] inline bool waitForWindowActive(QWindow *window)
{
    return QTest::qWaitForWindowActive(window, patience(kWaitMs));
}
#endif
#ifdef QT_WIDGETS_LIB
[[nodiscard]] inline bool waitForWindowExposed(QWidget *widget)
{
    return QTest::qWaitForWindowExposed(widget, patience(kWaitMs));
}
[[nodiscard]] inline bool waitForWindowActive(QWidget *widget)
{
    return QTest::qWaitForWindowActive(widget, patience(kWaitMs));
}
#endif

} // namespace zv::test

#define ZV_TRY_VERIFY_WITH_TIMEOUT(expr, timeoutMs)                                                          \
    EXPECT_TRUE(zv::test::waitFor([&]() -> bool { return bool(expr); }, timeoutMs)) << "waited for: " #expr

#define ZV_TRY_VERIFY(expr) ZV_TRY_VERIFY_WITH_TIMEOUT(expr, zv::test::kWaitMs)

#define ZV_TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeoutMs)                                             \
    do {                                                                                                     \
        (void)zv::test::waitFor([&]() -> bool { return (actual) == (expected); }, timeoutMs);                \
        EXPECT_EQ(actual, expected);                                                                         \
    } while (false)

#define ZV_TRY_COMPARE(actual, expected) ZV_TRY_COMPARE_WITH_TIMEOUT(actual, expected, zv::test::kWaitMs)
