#pragma once

#include <QPointer>
#include <QQuickPaintedItem>

class QMenu;

// Base of the QML items that show a Qt widget: the widget lives off screen, is painted into the
// item with its style, and gets the item's mouse and wheel input. Menus open as queued popups,
// never as a nested event loop inside a QML handler.
class NativeWidgetItem : public QQuickPaintedItem
{
    Q_OBJECT
public:
    explicit NativeWidgetItem(QQuickItem *parent = nullptr);
    ~NativeWidgetItem() override;

    void paint(QPainter *painter) override;

    // The hosted widget (owned by the item).
    QWidget *widget() const { return m_widget; }

    // Opens the menu at a global position from the event loop; the menu is deleted when it
    // closes. Its actions report the choice.
    static void popupMenuLater(QMenu *menu, const QPoint &globalPos);

protected:
    // Takes ownership of the widget and starts showing it.
    void setWidget(QWidget *widget);
    // The widget that takes mouse input at a point of the widget (a scroll area's viewport).
    virtual QWidget *inputTarget() const;
    // Whether the item takes the widget's cursor as the pointer moves (on by default).
    void setFollowsWidgetCursor(bool follow) { m_followsWidgetCursor = follow; }
    // Widget size for the item's size.
    virtual QSize widgetSize(const QSizeF &itemSize) const;

    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool forwardMouse(QMouseEvent *event, QEvent::Type type);

    QWidget *m_widget = nullptr;
    bool m_followsWidgetCursor = true;
};
