#pragma once

#include "eventwait.h"
#include "pcappwindow.h"

#include <QQuickWidget>
#include <QTest>

namespace apptest {

// Shows the main window at the size the tests measure against and waits until it is on screen
// with its page loaded.
inline bool showMainWindow(PCAppWindow *window)
{
    window->resize(1280, 800);
    window->show();
    return QTest::qWaitForWindowExposed(window, EventWaitMs)
        && window->view()->status() == QQuickWidget::Ready;
}

} // namespace apptest
