#pragma once

// Waiting on a condition inside a GoogleTest test. Qt's QTRY_* macros report
// a failure to QTest's own result log and return, which a GoogleTest test
// counts as a pass; these fail the test instead.

#include <QTest>

#include <gtest/gtest.h>

#define ZV_TRY_VERIFY_WITH_TIMEOUT(expr, timeoutMs)                                                          \
    EXPECT_TRUE(QTest::qWaitFor([&]() -> bool { return bool(expr); }, timeoutMs)) << "waited for: " #expr

#define ZV_TRY_VERIFY(expr) ZV_TRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#define ZV_TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeoutMs)                                             \
    do {                                                                                                     \
        (void)QTest::qWaitFor([&]() -> bool { return (actual) == (expected); }, timeoutMs);                  \
        EXPECT_EQ(actual, expected);                                                                         \
    } while (false)

#define ZV_TRY_COMPARE(actual, expected) ZV_TRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
