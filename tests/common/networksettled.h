#pragma once

#include "networkaccessmanager.h"

#include <QTest>

// Waits until every answer that was on its way has been handled: the events already posted have
// run and no reply of the program's network manager is left (a call's reply goes only with the
// call, after its outcome was delivered). After that a test can check that nothing more came, or
// that no request was sent, without waiting for a fixed time.
inline bool waitForSettledNetwork()
{
    return eventwait::until([] {
        QTest::qWait(0);
        return !NetworkAccessManager::instance()->isNetworkInUse();
    });
}
