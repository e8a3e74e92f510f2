#pragma once

#include <QQuickPaintedItem>

// A book's rating as a row of five touching stars, lit up to the rating.
class RatingItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(StarSize starSize READ starSize WRITE setStarSize NOTIFY starSizeChanged)
    Q_PROPERTY(int rating READ rating WRITE setRating NOTIFY ratingChanged)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY readOnlyChanged)

public:
    enum StarSize { SmallSize = 0, BigSize = 1 };
    Q_ENUM(StarSize)

    explicit RatingItem(QQuickItem *parent = nullptr);
    ~RatingItem() override;

    // The process-wide instance without parent that the main views get as "ratingItem"; the
    // rating dialog uses it to turn a click position into a rating.
    static RatingItem *sharedInstance();

    StarSize starSize() const { return m_starSize; }
    void setStarSize(StarSize size);
    int rating() const { return m_rating; }
    void setRating(int rating);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    // Turns a click at x (in big-star units, whatever this item's size) into a rating.
    Q_INVOKABLE void setRatingOnClick(int x);

    void paint(QPainter *painter) override;

signals:
    void starSizeChanged();
    void ratingChanged();
    void readOnlyChanged();

private:
    void updateImplicitSize();

    StarSize m_starSize = SmallSize;
    int m_rating = 0;
    bool m_readOnly = false;
};
