#pragma once

#include <QDateTime>
#include <QString>

// The library service's clock as this PC sees it. The sign-in answer carries the service's time;
// the difference to the local clock when that answer was first seen corrects the local clock
// afterwards, so that a PC clock that is off neither returns loans early nor keeps them late.
// Without a time from the service the local clock is used as it is.
class ServiceClock
{
public:
    // Differences smaller than this count as none.
    static constexpr qint64 ToleratedDifference = 60000;

    static QDateTime currentTime();
    // Milliseconds to add to the local clock.
    static qint64 offset();

    // Takes the offset from the current sign-in answer the first time that answer is seen.
    static void observeSignIn();
    // The offset for a sign-in answer stamped `serviceTime` and received at `localTime`.
    static void setSignInTime(const QDateTime &serviceTime, const QDateTime &localTime);

    // Tests: the local clock stands at `localTime` (invalid: runs again).
    static void freezeLocalTime(const QDateTime &localTime);
    static void reset();

private:
    static QDateTime localTime();
};
