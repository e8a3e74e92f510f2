#include "mirroritem.h"

#include <QPainter>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTimerEvent>

MirrorItem::MirrorItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
}

MirrorItem::~MirrorItem()
{
    disconnect(m_frameConnection);
}

QQuickItem *MirrorItem::sourceItem() const
{
    return m_sourceItem;
}

void MirrorItem::setSourceItem(QQuickItem *item)
{
    if (item == m_sourceItem)
        return;
    if (m_sourceItem)
        disconnect(m_sourceItem, &QObject::destroyed, this, &MirrorItem::onSourceItemDestroyed);
    m_sourceItem = item;
    if (item)
        connect(item, &QObject::destroyed, this, &MirrorItem::onSourceItemDestroyed);
    takeSnapshot(true);
    emit sourceItemChanged();
}

void MirrorItem::onSourceItemDestroyed()
{
    m_sourceItem = nullptr;
    takeSnapshot(true);
    emit sourceItemChanged();
}

void MirrorItem::takeSnapshot(bool force)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!force && m_lastSnapshot.isValid()) {
        const qint64 age = m_lastSnapshot.msecsTo(now);
        if (age < refreshIntervalMs) {
            // The frame that asked may be the view's last for a while: take the picture once
            // the interval is over, so the mirror does not stay behind its source.
            if (!m_lateSnapshot.isActive())
                m_lateSnapshot.start(int(refreshIntervalMs - age), this);
            return;
        }
    }
    m_lateSnapshot.stop();
    m_lastSnapshot = now;

    QQuickItem *source = m_sourceItem;
    if (!source) {
        setImplicitSize(0, 0);
        m_snapshot = QImage();
        update();
        return;
    }
    setImplicitSize(source->width(), source->height());
    const QSize size = QSizeF(source->width(), source->height()).toSize();
    if (size.isEmpty()) {
        m_snapshot = QImage();
        update();
        return;
    }
    if (auto *painted = qobject_cast<QQuickPaintedItem *>(source)) {
        // A painted item paints its own picture (not its children's) straight into ours.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painted->paint(&painter);
        painter.end();
        setSnapshot(image);
        return;
    }
    // QQuickWidget's scene lives in a window that is never shown; it cannot be grabbed.
    if (!source->window() || !source->window()->isVisible())
        return;
    // Any other item is drawn by the scene graph; its picture arrives a frame later.
    const QSharedPointer<QQuickItemGrabResult> grab = source->grabToImage(size);
    if (!grab)
        return;
    const QPointer<QQuickItem> expected(source);
    connect(grab.data(), &QQuickItemGrabResult::ready, this, [this, grab, expected] {
        if (!expected || expected != m_sourceItem)
            return;
        QImage image(grab->image().size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawImage(0, 0, grab->image());
        painter.end();
        setSnapshot(image);
    });
}

void MirrorItem::setSnapshot(const QImage &image)
{
    // An unchanged picture asks for no frame, or every frame would ask for the next one.
    if (image == m_snapshot)
        return;
    m_snapshot = image;
    update();
}

void MirrorItem::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_lateSnapshot.timerId()) {
        QQuickPaintedItem::timerEvent(event);
        return;
    }
    m_lateSnapshot.stop();
    takeSnapshot(false);
}

void MirrorItem::paint(QPainter *painter)
{
    if (!m_sourceItem || m_snapshot.isNull())
        return;
    painter->drawImage(QRectF(0, 0, width(), height()), m_snapshot);
}

void MirrorItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    m_geometry = newGeometry;
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
}

void MirrorItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange)
        watchWindow(value.window);
    QQuickPaintedItem::itemChange(change, value);
}

void MirrorItem::watchWindow(QQuickWindow *window)
{
    disconnect(m_frameConnection);
    if (window)
        m_frameConnection
            = connect(window, &QQuickWindow::afterAnimating, this, [this] { takeSnapshot(false); });
}
