#pragma once

// How long a test waits for the event it needs before it gives up. Every test program gets this
// header first (add_project_test), so the QTRY_* checks below replace Qt's own, whose five
// seconds run out on a machine busy with other builds and tests.
//
// A test waits for an event, never for a fixed time: a passing test waits only as long as its
// event takes, so the limit can be far above any normal run. It only decides how long a broken
// test takes to say so.

#include "watchdogexit.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/qtestsupport_core.h>
#include <QtTest/qtestcase.h>

inline constexpr int EventWaitMs = 120000;

namespace eventwait {

// Processes events until `done` holds. Gives up when the limit runs out, or at once when the
// current test has failed meanwhile (a failed check in a slot).
template <typename Done> bool until(Done &&done, int limitMs = EventWaitMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired()) {
        QTest::qWait(10);
        if (done())
            return true;
        if (QTest::currentTestFailed())
            return false;
    }
    return done();
}

} // namespace eventwait

// The checks wait up to EventWaitMs; a passing check returns as soon as it holds. Tests that need
// another limit (a wait that must end before a time-out of the program) say so with
// QTRY_*_WITH_TIMEOUT.
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr)                                                                          \
    do {                                                                                           \
        eventwait::until([&]() -> bool { return bool(expr); });                                    \
        QVERIFY(expr);                                                                             \
    } while (false)

#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
    do {                                                                                           \
        eventwait::until([&]() -> bool { return bool(expr); });                                    \
        QVERIFY2(expr, messageExpression);                                                         \
    } while (false)

#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected)                                                               \
    do {                                                                                           \
        eventwait::until([&]() -> bool { return (expr) == (expected); });                          \
        QCOMPARE(expr, expected);                                                                  \
    } while (false)
