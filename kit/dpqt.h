#pragma once

// Conversions between Qt values and the kit's text and byte values. Text crosses as UTF-8.

#include "dpcore.h"

#include <QByteArray>
#include <QString>

// A null kit string gives an empty QString.
QString dpStringToQString(const dp::String &s);
dp::String qStringToDpString(const QString &s);
dp::Data qByteArrayToDpData(const QByteArray &bytes);
// Null kit data gives an empty array.
QByteArray dpDataToQByteArray(const dp::Data &data);
