/*
 * Holds four corner coordinates of an area, each stored, returned and replaced by value with no
 * check that the corners agree with one another; the metatype declaration lets a box travel inside
 * a QVariant.
 */
#pragma once

#include "qtweetgeocoord.h"

class QTweetGeoBoundingBox
{
public:
    /* Leaves all four corners default-constructed, and a default QTweetGeoCoord is invalid. */
    QTweetGeoBoundingBox();
    QTweetGeoBoundingBox(const QTweetGeoCoord &topLeft, const QTweetGeoCoord &topRight,
        const QTweetGeoCoord &bottomRight, const QTweetGeoCoord &bottomLeft);

    QTweetGeoCoord topLeft() const { return m_topLeft; }
    QTweetGeoCoord topRight() const { return m_topRight; }
    QTweetGeoCoord bottomRight() const { return m_bottomRight; }
    QTweetGeoCoord bottomLeft() const { return m_bottomLeft; }
    void setTopLeft(const QTweetGeoCoord &coord) { m_topLeft = coord; }
    void setTopRight(const QTweetGeoCoord &coord) { m_topRight = coord; }
    void setBottomRight(const QTweetGeoCoord &coord) { m_bottomRight = coord; }
    void setBottomLeft(const QTweetGeoCoord &coord) { m_bottomLeft = coord; }

    bool isValid() const;

private:
    QTweetGeoCoord m_topLeft;
    QTweetGeoCoord m_topRight;
    QTweetGeoCoord m_bottomRight;
    QTweetGeoCoord m_bottomLeft;
};

Q_DECLARE_METATYPE(QTweetGeoBoundingBox)
