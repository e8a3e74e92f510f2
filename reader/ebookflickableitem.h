/*
 * Declares the container, whose state is the page rectangle, a fit flag, a stack of saved
 * rectangles, the drag state and the running flip animation. QML reads the rectangle and the
 * visible shares as properties, all refreshed by contentGeometryChanged. It drives the item
 * through the invokable zoom, stack and flip methods. The border, wheel and mouse signals only
 * report input; deciding to turn a page on a drag is left to their receivers. The item takes
 * ownership of any page item set as content.
 */
#pragma once

// The QML item that holds the reader item and lets the reader drag, pan and zoom the page. It
// reports how far a drag pushed the page past the view's edges, so that the reading view can
// turn pages, and paints the neighbouring page under the page while it is dragged.

#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QVector>

class EBookItem;

class EBookFlickableItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(qreal contentX READ contentX NOTIFY contentGeometryChanged)
    Q_PROPERTY(qreal contentY READ contentY NOTIFY contentGeometryChanged)
    Q_PROPERTY(qreal contentWidth READ contentWidth NOTIFY contentGeometryChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentGeometryChanged)
    Q_PROPERTY(qreal visibleX READ visibleX NOTIFY contentGeometryChanged)
    Q_PROPERTY(qreal visibleY READ visibleY NOTIFY contentGeometryChanged)
    Q_PROPERTY(qreal visibleWidth READ visibleWidth NOTIFY contentGeometryChanged)
    Q_PROPERTY(qreal visibleHeight READ visibleHeight NOTIFY contentGeometryChanged)
    Q_PROPERTY(QRectF contentGeometry READ contentGeometry WRITE setContentGeometry NOTIFY
            contentGeometryChanged)
    Q_PROPERTY(bool signalWheelEventsOnControlKey READ signalWheelEventsOnControlKey WRITE
            setSignalWheelEventsOnControlKey NOTIFY signalWheelEventsOnControlKeyModified)
    Q_PROPERTY(PanDirection allowedPanDirection READ allowedPanDirection WRITE
            setAllowedPanDirection NOTIFY allowedPanDirectionChanged)

public:
    // The blocked axis of each drag move is set to zero in mouseMoveEvent.
    enum PanDirection {
        Horizontal_PanDirection = 0,
        Vertical_PanDirection = 1,
        HorizontalAndVertical_PanDirection = 2
    };
    Q_ENUM(PanDirection)

    // The page is never drawn larger than the renderer's largest surface, nor smaller than this
    // share of the view.
    static constexpr double kMinZoomShare = 0.1;

    explicit EBookFlickableItem(QQuickItem *parent = nullptr);
    ~EBookFlickableItem() override;

    QQuickItem *content() const;
    void setContent(QQuickItem *item);
    qreal contentX() const;
    qreal contentY() const;
    qreal contentWidth() const;
    qreal contentHeight() const;
    qreal visibleX() const;
    qreal visibleY() const;
    qreal visibleWidth() const;
    qreal visibleHeight() const;
    QRectF contentGeometry() const;
    void setContentGeometry(const QRectF &geometry);
    bool signalWheelEventsOnControlKey() const;
    void setSignalWheelEventsOnControlKey(bool on);
    PanDirection allowedPanDirection() const;
    void setAllowedPanDirection(PanDirection direction);

    void paint(QPainter *painter) override;

    Q_INVOKABLE void resetContentGeometry();
    Q_INVOKABLE void pushContentGeometry();
    Q_INVOKABLE void popContentGeometry();
    Q_INVOKABLE void returnToBounds();
    Q_INVOKABLE void zoomInAt(const QPointF &pos);
    Q_INVOKABLE void zoomOutAt(const QPointF &pos);
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void zoomOne();
    Q_INVOKABLE void releaseMouse();
    Q_INVOKABLE void flipNext();
    Q_INVOKABLE void flipPrevious();

public slots:
    void onFlipDone();
    void updateSelf();

signals:
    void contentChanged(QQuickItem *content);
    void signalWheelEventsOnControlKeyModified(bool val);
    void allowedPanDirectionChanged(PanDirection dir);
    void contentGeometryChanged(const QRectF &geo);
    // Each carries the overshoot past that edge as a share of the view's width or height.
    void rightBorderBreached(qreal val);
    void leftBorderBreached(qreal val);
    void topBorderBreached(qreal val);
    void bottomBorderBreached(qreal val);
    // Only reported: the item never zooms on the wheel itself. The control argument tells whether
    // the control key was held.
    void wheelUp(const QPointF &pos, bool control);
    void wheelDown(const QPointF &pos, bool control);
    void mouseDown();
    void mouseUp();
    void mouseMove();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    // Whether the neighbouring page shows under the page (while it is dragged or flips).
    bool showsNeighbour() const;
    void zoomAt(const QPointF &pos, double factor);
    void flip(bool next);
    bool zoomAllowed(const QRectF &geometry) const;

    // Turns null when the animation deletes itself at its end, which is how showsNeighbour knows a
    // flip has finished.
    QPointer<QPropertyAnimation> m_flip;
    // Guarded, so a page item deleted elsewhere reads as no content.
    QPointer<EBookItem> m_content;
    // View size inside the margins, recomputed on each resize; the edge tests, fitting and flip
    // distances use it.
    double m_viewW = 0;
    double m_viewH = 0;
    // True while the page follows the view size; only resetContentGeometry sets it, and every
    // other geometry change clears it.
    bool m_fit = true;
    // Pixels between the item's edge and the view on each side.
    int m_margin = 2;
    // Saved rectangles with the last on top, used by push, pop and onFlipDone.
    QVector<QRectF> m_stack;
    // Position of the previous drag event; each pan delta is measured from it.
    QPointF m_lastMouse;
    bool m_pressed = false;
    // When set, wheel events without the control key are swallowed instead of reported.
    bool m_signalWheelOnControl = false;
    PanDirection m_panDirection = HorizontalAndVertical_PanDirection;
};
