/*
 * Keeps one EBookItem as a child and moves and sizes it to pan, zoom and slide it off for a page
 * turn. Every geometry change goes through setContentGeometry, which leaves fit mode; only
 * resetContentGeometry sets it again, so that later resizes and new pages refit the page to the
 * view. Drags shift the rectangle and report how far it overshoots a view edge, as a share of the
 * view, while wheel events are only reported. The container draws a white backdrop with the
 * neighbouring page only while a drag or flip runs.
 */
#include "ebookflickableitem.h"

#include "ebook.h"
#include "ebookitem.h"
#include "ebookpagerenderer.h"

#include <QPainter>
#include <QTransform>

namespace {
constexpr double kZoomIn = 1.1;
constexpr double kZoomOut = 0.9;
constexpr int kFlipMs = 1000;
} // namespace

EBookFlickableItem::EBookFlickableItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    // updatePaintNode is only called for items with this flag; clipping keeps a zoomed page from
    // drawing outside the container.
    setFlag(ItemHasContents, true);
    setClip(true);
    // Only presses of accepted buttons reach mousePressEvent.
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
}

EBookFlickableItem::~EBookFlickableItem()
{
    delete m_flip;
}

QQuickItem *EBookFlickableItem::content() const
{
    return m_content;
}

void EBookFlickableItem::setContent(QQuickItem *item)
{
    if (item == m_content)
        return;
    // deleteLater defers the deletion to the event loop, so code still running with the old item
    // in this call stack keeps a live object.
    if (m_content)
        m_content->deleteLater();
    // An argument that is not an EBookItem leaves m_content null, so contentChanged reports null
    // while the old item is still deleted.
    m_content = qobject_cast<EBookItem *>(item);
    if (m_content) {
        // The container owns its page item from now on.
        m_content->setParent(this);
        m_content->setParentItem(this);
        if (m_fit)
            zoomOne();
        // A flip animation moves only x, so this connection is what repaints the neighbouring page
        // during the slide.
        connect(m_content, &QQuickItem::xChanged, this, &EBookFlickableItem::updateSelf);
    }
    emit contentChanged(m_content);
}

qreal EBookFlickableItem::contentX() const
{
    return m_content ? m_content->x() : 0;
}

qreal EBookFlickableItem::contentY() const
{
    return m_content ? m_content->y() : 0;
}

qreal EBookFlickableItem::contentWidth() const
{
    return m_content ? m_content->width() : 0;
}

qreal EBookFlickableItem::contentHeight() const
{
    return m_content ? m_content->height() : 0;
}

qreal EBookFlickableItem::visibleX() const
{
    // Share of the content scrolled past the left edge: x = -200 with width 1000 gives 0.2; 0
    // without content or width.
    return m_content && contentWidth() > 0 ? -contentX() / contentWidth() : 0;
}

qreal EBookFlickableItem::visibleY() const
{
    return m_content && contentHeight() > 0 ? -contentY() / contentHeight() : 0;
}

qreal EBookFlickableItem::visibleWidth() const
{
    // Share of the content the view spans: a view 800 wide over content 1000 wide gives 0.8.
    return m_content && contentWidth() > 0 ? m_viewW / contentWidth() : 1;
}

qreal EBookFlickableItem::visibleHeight() const
{
    return m_content && contentHeight() > 0 ? m_viewH / contentHeight() : 1;
}

QRectF EBookFlickableItem::contentGeometry() const
{
    return m_content
        ? QRectF(m_content->x(), m_content->y(), m_content->width(), m_content->height())
        : QRectF();
}

void EBookFlickableItem::setContentGeometry(const QRectF &geometry)
{
    if (!m_content)
        return;
    m_content->setX(geometry.x());
    m_content->setY(geometry.y());
    m_content->setWidth(geometry.width());
    m_content->setHeight(geometry.height());
    // Any change leaves fit mode, and the signal fires even when the rectangle is unchanged.
    m_fit = false;
    emit contentGeometryChanged(geometry);
}

bool EBookFlickableItem::signalWheelEventsOnControlKey() const
{
    return m_signalWheelOnControl;
}

void EBookFlickableItem::setSignalWheelEventsOnControlKey(bool on)
{
    if (on == m_signalWheelOnControl)
        return;
    m_signalWheelOnControl = on;
    emit signalWheelEventsOnControlKeyModified(on);
}

EBookFlickableItem::PanDirection EBookFlickableItem::allowedPanDirection() const
{
    return m_panDirection;
}

void EBookFlickableItem::setAllowedPanDirection(PanDirection direction)
{
    if (direction == m_panDirection)
        return;
    m_panDirection = direction;
    emit allowedPanDirectionChanged(direction);
}

void EBookFlickableItem::resetContentGeometry()
{
    setContentGeometry(QRectF(m_margin, m_margin, m_viewW, m_viewH));
    // Set after the call, because setContentGeometry has just cleared it.
    m_fit = true;
}

void EBookFlickableItem::zoomOne()
{
    resetContentGeometry();
}

void EBookFlickableItem::pushContentGeometry()
{
    m_stack.append(contentGeometry());
}

void EBookFlickableItem::popContentGeometry()
{
    if (m_stack.isEmpty())
        return;
    // Removes the top entry; an empty stack leaves the page where it is.
    setContentGeometry(m_stack.takeLast());
}

void EBookFlickableItem::returnToBounds()
{
    const QRectF g = contentGeometry();
    const double left = -g.x(), right = g.width() + g.x() - m_viewW;
    // One edge is moved onto a view edge: the left edge to 0 when left <= right, else the right
    // edge to m_viewW. Example: x = -300, width 1000, view 800 gives left 300, right -100, so dx =
    // 100 and the right edge lands at 800.
    const double dx = left <= right ? left : -right;
    const double top = -g.y(), bottom = g.height() + g.y() - m_viewH;
    const double dy = top <= bottom ? top : -bottom;
    setContentGeometry(g.translated(dx, dy));
}

bool EBookFlickableItem::zoomAllowed(const QRectF &g) const
{
    // Each side and the area must fit the renderer's surface limits, and each side must be at
    // least kMinZoomShare of the view, e.g. 80 for a view 800 wide.
    const double side = EBookPageRenderer::kMaxSurfaceSide;
    if (g.width() > side || g.height() > side
        || g.width() * g.height() > double(EBookPageRenderer::kMaxSurfacePixels))
        return false;
    return g.width() >= m_viewW * kMinZoomShare && g.height() >= m_viewH * kMinZoomShare;
}

void EBookFlickableItem::zoomAt(const QPointF &pos, double factor)
{
    if (!m_content)
        return;
    QTransform t;
    t.translate(pos.x(), pos.y());
    t.scale(factor, factor);
    t.translate(-pos.x(), -pos.y());
    // Scaling about pos keeps the point under it fixed: (0,0,800,600) zoomed by 1.1 at (400,300)
    // becomes (-40,-30,880,660).
    const QRectF g = t.mapRect(contentGeometry());
    // Beyond the sizes the renderer keeps, a zoom does nothing.
    if (!zoomAllowed(g))
        return;
    setContentGeometry(g);
}

void EBookFlickableItem::zoomInAt(const QPointF &pos)
{
    zoomAt(pos, kZoomIn);
}

void EBookFlickableItem::zoomOutAt(const QPointF &pos)
{
    zoomAt(pos, kZoomOut);
}

void EBookFlickableItem::zoomIn()
{
    zoomInAt(QPointF(m_viewW / 2, m_viewH / 2));
}

void EBookFlickableItem::zoomOut()
{
    zoomOutAt(QPointF(m_viewW / 2, m_viewH / 2));
}

void EBookFlickableItem::releaseMouse()
{
    // Stops panning without emitting mouseUp or repainting, unlike mouseReleaseEvent.
    m_pressed = false;
    m_lastMouse = QPointF();
}

void EBookFlickableItem::flip(bool next)
{
    // Deleting a running animation emits its destroyed signal, so an interrupted flip still turns
    // its page before the new slide starts.
    delete m_flip;
    if (!m_content)
        return;
    EBook *book = m_content->eBook();
    auto *animation = new QPropertyAnimation(m_content, "x", this);
    animation->setStartValue(m_content->x());
    // The page slides a view width plus 20 pixels off to the left for the next page, to the right
    // for the previous one.
    animation->setEndValue(next ? -m_viewW - 20 : m_viewW + 20);
    animation->setDuration(kFlipMs);
    // The page turns when DeleteWhenStopped destroys the animation at the end of the slide.
    if (book)
        connect(animation, &QObject::destroyed, book,
            next ? &EBook::nextPage : &EBook::previousPage, Qt::DirectConnection);
    // Queued, so the refit runs after the page has turned and m_flip has gone null, when
    // showsNeighbour is false again.
    connect(animation, &QObject::destroyed, this, &EBookFlickableItem::onFlipDone,
        Qt::QueuedConnection);
    m_flip = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void EBookFlickableItem::flipNext()
{
    flip(true);
}

void EBookFlickableItem::flipPrevious()
{
    flip(false);
}

void EBookFlickableItem::onFlipDone()
{
    if (!m_content)
        return;
    // A PDF page takes the top stacked rectangle without popping it, so a zoom saved before
    // flipping carries across pages.
    if (!m_content->isPDF())
        zoomOne();
    else if (!m_stack.isEmpty())
        setContentGeometry(m_stack.last());
    update();
}

void EBookFlickableItem::updateSelf()
{
    update();
}

void EBookFlickableItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    // An item 804 × 604 with margin 2 gives a view of 800 × 600; sizes never go negative.
    m_viewW = std::max(0.0, newGeometry.width() - 2 * m_margin);
    m_viewH = std::max(0.0, newGeometry.height() - 2 * m_margin);
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A zoomed or dragged page keeps its rectangle across resizes.
    if (m_fit && m_content)
        zoomOne();
}

void EBookFlickableItem::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    m_lastMouse = event->position();
    // Accepting the press makes this item receive the move and release events.
    event->accept();
    emit mouseDown();
}

void EBookFlickableItem::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    QPointF delta = event->position() - m_lastMouse;
    m_lastMouse = event->position();
    if (m_panDirection == Vertical_PanDirection)
        delta.setX(0);
    else if (m_panDirection == Horizontal_PanDirection)
        delta.setY(0);
    const QRectF g = contentGeometry().translated(delta);
    setContentGeometry(g);
    // One side per axis is reported per move: x = 200 in a view 800 wide emits
    // leftBorderBreached(0.25). The size checks avoid dividing by zero.
    if (m_viewW > 0) {
        if (g.x() > 0)
            emit leftBorderBreached(g.x() / m_viewW);
        else if (g.width() + g.x() - m_viewW < 0)
            emit rightBorderBreached((m_viewW - g.width() - g.x()) / m_viewW);
    }
    if (m_viewH > 0) {
        if (g.y() > 0)
            emit topBorderBreached(g.y() / m_viewH);
        else if (g.height() + g.y() - m_viewH < 0)
            emit bottomBorderBreached((m_viewH - g.height() - g.y()) / m_viewH);
    }
    update();
    emit mouseMove();
}

void EBookFlickableItem::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    m_pressed = false;
    m_lastMouse = QPointF();
    // With m_pressed cleared, this repaint lets updatePaintNode drop the node unless a flip still
    // runs.
    update();
    emit mouseUp();
}

void EBookFlickableItem::wheelEvent(QWheelEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    // Accepted in every case, so wheel events never reach items beneath, even when swallowed.
    event->accept();
    if (m_signalWheelOnControl && !control)
        return;
    // Deltas below 1 count as down, including 0 from a horizontal wheel: -120 gives wheelDown, 120
    // gives wheelUp.
    if (event->angleDelta().y() < 1)
        emit wheelDown(event->position(), control);
    else
        emit wheelUp(event->position(), control);
}

bool EBookFlickableItem::showsNeighbour() const
{
    return m_content && (m_pressed || m_flip);
}

QSGNode *EBookFlickableItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data)
{
    // Most of the time the page covers the container, which then shows nothing of its own: it
    // keeps no picture the size of the view and draws none at every page turn.
    if (!showsNeighbour()) {
        delete oldNode;
        // Forgets the deleted node, as when the scene graph lets go of the item's resources.
        QQuickPaintedItem::releaseResources();
        return nullptr;
    }
    return QQuickPaintedItem::updatePaintNode(oldNode, data);
}

void EBookFlickableItem::paint(QPainter *painter)
{
    if (!showsNeighbour())
        return;
    EBook *book = m_content->eBook();
    if (!book)
        return;
    const double cx = m_content->x(), cw = m_content->width();
    QImage image;
    // A page moved left uncovers the right part of the view, which shows the next page. A page
    // moved right past the margin shows the previous page, and a page in place shows neither.
    if (cx + cw < m_viewW + m_margin) {
        book->ensureNextPageImage();
        image = book->nextPageImage();
    } else if (cx > m_margin) {
        book->ensurePreviousPageImage();
        image = book->previousPageImage();
    }
    painter->fillRect(QRectF(m_margin, m_margin, m_viewW, m_viewH), Qt::white);
    if (image.isNull())
        return;
    // The hint is restored afterwards, leaving the painter's state as it came.
    const bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(QPointF(m_margin, m_margin), image);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}
