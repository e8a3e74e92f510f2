#pragma once

#include <QBasicTimer>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

class QQuickWindow;

// Shows a picture of another item, taken at once when the source changes and refreshed at most
// twice a second while the view draws frames.
class MirrorItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *sourceItem READ sourceItem WRITE setSourceItem NOTIFY sourceItemChanged)

public:
    static constexpr int refreshIntervalMs = 500;

    explicit MirrorItem(QQuickItem *parent = nullptr);
    ~MirrorItem() override;

    QQuickItem *sourceItem() const;
    void setSourceItem(QQuickItem *item);

    QImage snapshot() const { return m_snapshot; }

    void paint(QPainter *painter) override;

public slots:
    void onSourceItemDestroyed();

signals:
    void sourceItemChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void takeSnapshot(bool force);
    void setSnapshot(const QImage &image);
    void watchWindow(QQuickWindow *window);

    QRectF m_geometry;
    QPointer<QQuickItem> m_sourceItem;
    QImage m_snapshot;
    QDateTime m_lastSnapshot;
    QMetaObject::Connection m_frameConnection;
    QBasicTimer m_lateSnapshot;
};
