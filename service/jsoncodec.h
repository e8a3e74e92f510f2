#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The program's one JSON reader and writer. Decoded JSON lives as QVariant trees: an object is a
// QVariantMap (ordered by key), an array a QVariantList, a number a double, null an invalid
// QVariant. The writer follows the conversion table the service relies on: an empty QString is
// written as null, a QStringList as an array of strings, maps in key order, no white space.
class JsonCodec
{
public:
    static JsonCodec *instance();

    // The top-level object of the text; an empty map for an empty text, text that is not JSON,
    // or JSON whose top level is not an object. When ok is given it tells whether the text was
    // well-formed JSON.
    QVariantMap parseJson(const QString &text, bool *ok = nullptr) const;
    // The same, read straight from UTF-8 bytes; invalid UTF-8 makes the text ill-formed.
    QVariantMap parseJsonUtf8(const QByteArray &utf8, bool *ok = nullptr) const;

    // Compact JSON text of the value.
    QString streamJson(const QVariant &value) const;

private:
    JsonCodec() = default;
};

// Null as the service layer has always understood it: an invalid variant, or a text, byte
// array, date or date-time whose own isNull() is true (Qt 6's QVariant::isNull no longer looks
// inside the value).
bool isNullValue(const QVariant &value);

// Reads a value out of nested maps and lists. Keys are separated by "."; "[n]" indexes a list
// and stands at the start of the path or right after a "."; a key that follows an index step is
// written right after the "]". Every step that does not fit gives an invalid QVariant.
QVariant valueAtKeyPath(const QString &path, const QVariant &root);
