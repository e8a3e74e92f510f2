/*
 * Hosts a QWidget inside a painted Quick item. setWidget takes ownership, keeps the widget off
 * screen and sizes it through widgetSize; paint renders it, children included, into the item.
 * Mouse, hover and wheel events are rebuilt at the same local point and sent straight to
 * inputTarget, and a right-button release is followed by a context-menu event. Forwarded button,
 * move and wheel events end in a repaint, since the widget's look may have changed. Subclasses
 * override widgetSize to scale the widget and inputTarget to aim input at an inner viewport.
 */
#include "nativewidgetitem.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

NativeWidgetItem::NativeWidgetItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
    setClip(false);
    // The right button is accepted so that context-menu requests can reach the widget.
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
}

NativeWidgetItem::~NativeWidgetItem()
{
    if (!m_widget)
        return;
    // The widget's parts may signal while they go; nothing of this item may answer any more.
    m_widget->disconnect(this);
    for (QObject *part : m_widget->findChildren<QObject *>())
        part->disconnect(this);
    delete m_widget;
}

void NativeWidgetItem::setWidget(QWidget *widget)
{
    delete m_widget;
    m_widget = widget;
    // Shown without a window on screen: it lays itself out and takes events like a visible one.
    m_widget->setAttribute(Qt::WA_DontShowOnScreen);
    // Closing this widget never counts as the last window closing, so it cannot quit the
    // application.
    m_widget->setAttribute(Qt::WA_QuitOnClose, false);
    // An item of zero size still gets a 1×1 widget, as it may have before it is laid out.
    m_widget->resize(widgetSize(size()).expandedTo(QSize(1, 1)));
    m_widget->show();
}

QWidget *NativeWidgetItem::inputTarget() const
{
    return m_widget;
}

QSize NativeWidgetItem::widgetSize(const QSizeF &itemSize) const
{
    return itemSize.toSize();
}

void NativeWidgetItem::paint(QPainter *painter)
{
    if (!m_widget)
        return;
    // The background is drawn only when the widget fills it itself; otherwise the item shows
    // through around the contents.
    m_widget->render(painter, QPoint(), QRegion(),
        QWidget::DrawChildren
            | (m_widget->autoFillBackground() ? QWidget::DrawWindowBackground
                                              : QWidget::RenderFlags()));
}

void NativeWidgetItem::popupMenuLater(QMenu *menu, const QPoint &globalPos)
{
    const QPointer<QMenu> guarded(menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu is the context object, so the queued call is dropped if the menu is deleted first;
    // the guard checks again when the call runs.
    QMetaObject::invokeMethod(
        menu,
        [guarded, globalPos] {
            if (guarded)
                guarded->popup(globalPos);
        },
        Qt::QueuedConnection);
}

void NativeWidgetItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (m_widget)
        m_widget->resize(widgetSize(newGeometry.size()).expandedTo(QSize(1, 1)));
    update();
}

bool NativeWidgetItem::forwardMouse(QMouseEvent *event, QEvent::Type type)
{
    QWidget *target = inputTarget();
    if (!target)
        return false;
    QPointF local = event->position();
    // The position arrives in m_widget's coordinates and must be mapped when input goes to a child
    // widget.
    if (target != m_widget)
        local = target->mapFrom(m_widget, local);
    QMouseEvent forwarded(type, local, event->scenePosition(), event->globalPosition(),
        event->button(), event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(target, &forwarded);
    // Events sent straight to a widget skip the window that would turn a right click into a
    // context-menu request, so one is sent here after the release.
    if (type == QEvent::MouseButtonRelease && event->button() == Qt::RightButton) {
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, local.toPoint(),
            event->globalPosition().toPoint(), event->modifiers());
        QCoreApplication::sendEvent(target, &menuEvent);
    }
    if (m_followsWidgetCursor)
        setCursor(target->cursor());
    update();
    return true;
}

void NativeWidgetItem::mousePressEvent(QMouseEvent *event)
{
    // The press is accepted only when there is a target, so that the item then receives the move
    // and release events that follow it.
    if (forwardMouse(event, QEvent::MouseButtonPress))
        event->accept();
    else
        event->ignore();
}

void NativeWidgetItem::mouseMoveEvent(QMouseEvent *event)
{
    forwardMouse(event, QEvent::MouseMove);
}

void NativeWidgetItem::mouseReleaseEvent(QMouseEvent *event)
{
    forwardMouse(event, QEvent::MouseButtonRelease);
}

void NativeWidgetItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    forwardMouse(event, QEvent::MouseButtonDblClick);
}

void NativeWidgetItem::hoverMoveEvent(QHoverEvent *event)
{
    QWidget *target = inputTarget();
    if (!target)
        return;
    QPointF local = event->position();
    if (target != m_widget)
        local = target->mapFrom(m_widget, local);
    // A hover becomes a button-less move so the widget updates its hover state and cursor.
    QMouseEvent move(
        QEvent::MouseMove, local, local, Qt::NoButton, Qt::NoButton, event->modifiers());
    QCoreApplication::sendEvent(target, &move);
    if (m_followsWidgetCursor)
        setCursor(target->cursor());
}

void NativeWidgetItem::wheelEvent(QWheelEvent *event)
{
    QWidget *target = inputTarget();
    if (!target) {
        event->ignore();
        return;
    }
    QPointF local = event->position();
    if (target != m_widget)
        local = target->mapFrom(m_widget, local);
    QWheelEvent forwarded(local, event->globalPosition(), event->pixelDelta(), event->angleDelta(),
        event->buttons(), event->modifiers(), event->phase(), event->inverted());
    QCoreApplication::sendEvent(target, &forwarded);
    // The widget's acceptance is copied back, so a wheel the widget does not use passes on to
    // other items.
    event->setAccepted(forwarded.isAccepted());
    update();
}
