#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

// Moves a window that has no system title bar while the left button drags its painted strip.
// The window system moves it where it can (Wayland lets no client place its own windows);
// elsewhere the window follows the pointer.
class WindowDrag
{
public:
    // Each returns true when it took the event.
    bool press(QWidget *strip, QMouseEvent *event);
    bool move(QWidget *strip, QMouseEvent *event);
    bool release(QMouseEvent *event);

    bool isDragging() const { return m_dragging; }

private:
    QPoint m_offset;
    bool m_dragging = false;
};
