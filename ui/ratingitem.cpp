/*
 * Paints five stars side by side, lit up to the rating and unlit after it, from one of two image
 * pairs chosen by starSize. The item's implicit size follows the lit image, the rating is kept
 * within 0 to 5, and setRatingOnClick maps a horizontal position measured in big-star widths to a
 * rating.
 */
#include "ratingitem.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>

namespace {

struct StarImages
{
    QImage lit;
    QImage unlit;
};

// The images load on the first call and are kept; any size other than BigSize uses the small pair.
const StarImages &starImages(RatingItem::StarSize size)
{
    static const StarImages small = {
        QImage(QStringLiteral(":/Images/kiosk_indicator_rating_active.png")),
        QImage(QStringLiteral(":/Images/kiosk_indicator_rating_standard.png")),
    };
    static const StarImages big = {
        QImage(QStringLiteral(":/Images/kiosk_button_rating_active.png")),
        QImage(QStringLiteral(":/Images/kiosk_button_rating_standard.png")),
    };
    return size == RatingItem::BigSize ? big : small;
}

} // namespace

RatingItem::RatingItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
    updateImplicitSize();
}

RatingItem::~RatingItem() = default;

// Created on first use with C++ ownership so the QML engine never deletes it; the post routine
// deletes it when the application shuts down.
RatingItem *RatingItem::sharedInstance()
{
    static RatingItem *shared = nullptr;
    if (!shared) {
        shared = new RatingItem;
        QQmlEngine::setObjectOwnership(shared, QQmlEngine::CppOwnership);
        qAddPostRoutine([] {
            delete shared;
            shared = nullptr;
        });
    }
    return shared;
}

void RatingItem::setStarSize(StarSize size)
{
    if (size == m_starSize)
        return;
    m_starSize = size;
    updateImplicitSize();
    emit starSizeChanged();
}

void RatingItem::setRating(int rating)
{
    if (rating == m_rating)
        return;
    // Out-of-range values are clamped: 7 stores 5, -2 stores 0.
    m_rating = qBound(0, rating, 5);
    update();
    emit ratingChanged();
}

void RatingItem::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    emit readOnlyChanged();
}

void RatingItem::setRatingOnClick(int x)
{
    // qMax keeps the divisor at least 1 if the image is null. With 40-pixel stars, x = 25 gives 45
    // / 40 = 1 star and x = 60 gives 80 / 40 = 2.
    const int w = qMax(1, starImages(BigSize).lit.width());
    // Floor division, so that a click left of the first star gives 0 and not a rounded -0.
    const int shifted = x + w / 2;
    const int stars = shifted >= 0 ? shifted / w : -((-shifted + w - 1) / w);
    setRating(stars);
}

void RatingItem::updateImplicitSize()
{
    const QImage &lit = starImages(m_starSize).lit;
    setImplicitSize(5 * lit.width(), lit.height());
    update();
}

void RatingItem::paint(QPainter *painter)
{
    const StarImages &images = starImages(m_starSize);
    int x = 0;
    for (int star = 1; star <= 5; ++star) {
        // Star n is lit when the rating is at least n, so rating 3 lights stars 1 to 3.
        painter->drawImage(QPoint(x, 0), m_rating >= star ? images.lit : images.unlit);
        x += images.lit.width();
    }
}
