#include "serviceclock.h"

#include "digitallibrary.h"

namespace {

qint64 clockOffset = 0;
QString seenToken;
QDateTime frozenLocalTime;

} // namespace

QDateTime ServiceClock::localTime()
{
    return frozenLocalTime.isValid() ? frozenLocalTime : QDateTime::currentDateTime();
}

QDateTime ServiceClock::currentTime()
{
    observeSignIn();
    return localTime().addMSecs(clockOffset);
}

qint64 ServiceClock::offset()
{
    return clockOffset;
}

void ServiceClock::observeSignIn()
{
    const WSTPatronAuthResult result = DigitalLibrary::instance()->patronAuthResult();
    // Each sign-in has a token of its own; signed out, the last offset stays the best guess.
    if (result.token.isEmpty() || result.token == seenToken)
        return;
    seenToken = result.token;
    setSignInTime(result.timestamp, localTime());
}

void ServiceClock::setSignInTime(const QDateTime &serviceTime, const QDateTime &localTime)
{
    // An answer without a time (or with the epoch, a missing value) says nothing of the clock.
    if (!serviceTime.isValid() || serviceTime.toMSecsSinceEpoch() <= 0 || !localTime.isValid()) {
        clockOffset = 0;
        return;
    }
    const qint64 offset = localTime.msecsTo(serviceTime);
    // A difference of a few seconds is the answer's way over the network, not a wrong clock.
    clockOffset = qAbs(offset) < ToleratedDifference ? 0 : offset;
}

void ServiceClock::freezeLocalTime(const QDateTime &localTime)
{
    frozenLocalTime = localTime;
}

void ServiceClock::reset()
{
    clockOffset = 0;
    seenToken.clear();
    frozenLocalTime = QDateTime();
}
