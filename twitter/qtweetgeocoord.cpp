/*
 * Each setter stores its half and recomputes that half's validity flag, and the two-argument
 * constructor reuses them.
 */
#include "qtweetgeocoord.h"

QTweetGeoCoord::QTweetGeoCoord() = default;

QTweetGeoCoord::QTweetGeoCoord(double latitude, double longitude)
{
    setLatitude(latitude);
    setLongitude(longitude);
}

void QTweetGeoCoord::setLatitude(double latitude)
{
    m_latitude = latitude;
    // Strict bounds: 90.0 and NaN both count as invalid.
    m_validLatitude = latitude > -90.0 && latitude < 90.0;
}

void QTweetGeoCoord::setLongitude(double longitude)
{
    m_longitude = longitude;
    m_validLongitude = longitude > -180.0 && longitude < 180.0;
}
