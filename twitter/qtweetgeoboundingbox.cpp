/*
 * Holds the four corners of a box as QTweetGeoCoord values copied in by the constructor. isValid
 * holds only when all four corners report themselves valid.
 */
#include "qtweetgeoboundingbox.h"

QTweetGeoBoundingBox::QTweetGeoBoundingBox() = default;

QTweetGeoBoundingBox::QTweetGeoBoundingBox(const QTweetGeoCoord &topLeft,
    const QTweetGeoCoord &topRight, const QTweetGeoCoord &bottomRight,
    const QTweetGeoCoord &bottomLeft)
    : m_topLeft(topLeft)
    , m_topRight(topRight)
    , m_bottomRight(bottomRight)
    , m_bottomLeft(bottomLeft)
{ }

bool QTweetGeoBoundingBox::isValid() const
{
    return m_topLeft.isValid() && m_topRight.isValid() && m_bottomRight.isValid()
        && m_bottomLeft.isValid();
}
