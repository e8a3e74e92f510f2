/*
 * On a press, asks the window system to move the frameless window. Only if that is refused does it
 * store the pointer's offset from the window, so move() can place the window under the pointer
 * until the left button is released.
 */
#include "windowdrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

bool WindowDrag::press(QWidget *strip, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    QWidget *window = strip->window();
    if (window->windowHandle() && window->windowHandle()->startSystemMove())
        return true;
    m_dragging = true;
    m_offset = event->globalPosition().toPoint() - window->pos();
    return true;
}

bool WindowDrag::move(QWidget *strip, QMouseEvent *event)
{
    if (!m_dragging)
        return false;
    if (!(event->buttons() & Qt::LeftButton)) {
        m_dragging = false;
        return false;
    }
    strip->window()->move(event->globalPosition().toPoint() - m_offset);
    return true;
}

bool WindowDrag::release(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return false;
    m_dragging = false;
    return true;
}
