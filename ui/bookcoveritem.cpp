#include "bookcoveritem.h"

#include "bookcoveraccess.h"

#include <QPainter>
#include <QSGNode>

BookCoverItem::BookCoverItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
    setBookCoverSize(QStringLiteral("medium"));
}

BookCoverItem::~BookCoverItem() = default;

int BookCoverItem::sizeClassOf(const QString &name)
{
    if (name == QLatin1String("small"))
        return 0;
    if (name == QLatin1String("medium"))
        return 1;
    if (name == QLatin1String("big"))
        return 2;
    return -1;
}

QString BookCoverItem::bookCoverSize() const
{
    switch (m_sizeClass) {
    case 0:
        return QStringLiteral("small");
    case 1:
        return QStringLiteral("medium");
    case 2:
        return QStringLiteral("big");
    default:
        return QStringLiteral("unknown");
    }
}

void BookCoverItem::setBookIdentifier(const QString &id)
{
    if (id == m_bookIdentifier)
        return;
    m_bookIdentifier = id;
    refreshCover();
    emit bookIdentifierChanged();
}

void BookCoverItem::setBookCoverSize(const QString &name)
{
    const int sizeClass = sizeClassOf(name);
    if (sizeClass == m_sizeClass)
        return;
    m_sizeClass = sizeClass;
    const QSize pixels = BookCoverImageAccess::coverSize(sizeClass);
    setImplicitSize(pixels.width(), pixels.height());
    refreshCover();
    emit coverSizeChanged();
}

void BookCoverItem::refreshCover()
{
    if (!m_image.isNull()) {
        m_image = QImage();
        update();
        emit hasCoverImageChanged();
    }
    if (!m_bookIdentifier.isEmpty() && m_sizeClass >= 0) {
        BookCoverImageAccess::instance()->requestCover(
            m_bookIdentifier, m_sizeClass, this, SLOT(onCoverDownloaded(QString, int, QImage)));
    }
}

void BookCoverItem::onCoverDownloaded(const QString &bookId, int size, const QImage &image)
{
    if (bookId == m_bookIdentifier && size == m_sizeClass) {
        // The service's 1 x 1 answer means "no cover".
        m_image = (image.isNull() || image.size() == QSize(1, 1)) ? QImage() : image;
        emit hasCoverImageChanged();
    }
    update();
}

QSGNode *BookCoverItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data)
{
    // Without a picture the cover shows nothing of its own (the placeholder around it does): it
    // keeps no empty picture its size and draws none, which counts on shelves full of covers
    // still on their way.
    if (m_image.isNull()) {
        delete oldNode;
        // Forgets the deleted node, as when the scene graph lets go of the item's resources.
        QQuickPaintedItem::releaseResources();
        return nullptr;
    }
    return QQuickPaintedItem::updatePaintNode(oldNode, data);
}

void BookCoverItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    m_geometry = newGeometry;
}

void BookCoverItem::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, m_geometry.width(), m_geometry.height()), m_image);
}
