#pragma once

#include <QMetaType>

// A point on the globe; each half is valid only strictly inside its range.
class QTweetGeoCoord
{
public:
    QTweetGeoCoord();
    QTweetGeoCoord(double latitude, double longitude);

    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    void setLatitude(double latitude);
    void setLongitude(double longitude);
    bool isValid() const { return m_validLatitude && m_validLongitude; }

private:
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    bool m_validLatitude = false;
    bool m_validLongitude = false;
};

Q_DECLARE_METATYPE(QTweetGeoCoord)
