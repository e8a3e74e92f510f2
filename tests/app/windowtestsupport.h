#pragma once

#include "eventwait.h"
#include "pcappwindow.h"

#include <QQuickItem>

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

// Whether the My Books tab's pages come to rest with the page at the index in front.
inline bool myBooksStackSettlesAt(PCAppWindow *window, int index)
{
    QQuickItem *tab
        = window->view()->rootObject()->findChild<QQuickItem *>(QStringLiteral("myBooksStack"));
    QQuickItem *stack
        = tab ? tab->findChild<QQuickItem *>(QStringLiteral("viewStackList")) : nullptr;
    return stack
        && QTest::qWaitFor(
            [&] {
                return stack->property("currentIndex").toInt() == index
                    && qFuzzyCompare(
                        1 + stack->property("contentX").toReal(), 1 + index * stack->width())
                    && !stack->property("moving").toBool();
            },
            EventWaitMs);
}

} // namespace apptest
