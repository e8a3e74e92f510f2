/*
 * Plain value type whose getters and setters copy each field in and out with no checks between
 * fields; a place can hold other places by value through its containedWithin list.
 */
#pragma once

#include "qtweetgeoboundingbox.h"

#include <QList>
#include <QString>

class QTweetPlace
{
public:
    /* The numbers are fixed explicitly, and toPlace maps the place_type strings onto them. */
    enum Type {
        PointOfInterest = 0,
        Neighborhood = 1,
        City = 2,
        Admin = 3,
        Country = 4,
    };

    QTweetPlace();

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString country() const { return m_country; }
    void setCountry(const QString &country) { m_country = country; }
    QString countryCode() const { return m_countryCode; }
    void setCountryCode(const QString &code) { m_countryCode = code; }
    QString id() const { return m_id; }
    void setID(const QString &id) { m_id = id; }
    QTweetGeoBoundingBox boundingBox() const { return m_boundingBox; }
    void setBoundingBox(const QTweetGeoBoundingBox &box) { m_boundingBox = box; }
    QList<QTweetPlace> containedWithin() const { return m_containedWithin; }
    void setContainedWithin(const QList<QTweetPlace> &places) { m_containedWithin = places; }
    QString fullName() const { return m_fullName; }
    void setFullName(const QString &fullName) { m_fullName = fullName; }
    Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }

private:
    QString m_name;
    QString m_country;
    QString m_countryCode;
    QString m_id;
    /* Starts as four default corners, each invalid, and stays so when toPlace rejects the box
       shape. */
    QTweetGeoBoundingBox m_boundingBox;
    QList<QTweetPlace> m_containedWithin;
    QString m_fullName;
    /* PointOfInterest by default, while toPlace gives Neighborhood for an unknown type. */
    Type m_type = PointOfInterest;
};

Q_DECLARE_METATYPE(QTweetPlace)
