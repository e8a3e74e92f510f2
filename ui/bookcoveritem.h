#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

// The cover of one book in one size class, from the cover cache. Paints nothing until the
// picture arrives (or when there is none); hasCoverImage tells QML to show its placeholder.
class BookCoverItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QString bookIdentifier READ bookIdentifier WRITE setBookIdentifier NOTIFY
            bookIdentifierChanged)
    Q_PROPERTY(
        QString bookCoverSize READ bookCoverSize WRITE setBookCoverSize NOTIFY coverSizeChanged)
    Q_PROPERTY(bool hasCoverImage READ hasCoverImage NOTIFY hasCoverImageChanged)

public:
    explicit BookCoverItem(QQuickItem *parent = nullptr);
    ~BookCoverItem() override;

    QString bookIdentifier() const { return m_bookIdentifier; }
    void setBookIdentifier(const QString &id);
    // "small", "medium", "big"; any other name reads back as "unknown".
    QString bookCoverSize() const;
    void setBookCoverSize(const QString &name);
    bool hasCoverImage() const { return !m_image.isNull(); }

    // The size class of a name: 0 small, 1 medium, 2 big, -1 for any other.
    static int sizeClassOf(const QString &name);

    void paint(QPainter *painter) override;

signals:
    void bookIdentifierChanged();
    void coverSizeChanged();
    void hasCoverImageChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private slots:
    void onCoverDownloaded(const QString &bookId, int size, const QImage &image);

private:
    void refreshCover();

    QRectF m_geometry;
    QString m_bookIdentifier;
    int m_sizeClass = -2; // set to medium by the constructor, through the setter
    QImage m_image;
};
