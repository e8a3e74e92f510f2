#include "jsoncodec.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <QTime>

#include <charconv>
#include <cmath>

namespace {

QVariant fromJsonValue(const QJsonValue &value);

QVariantMap fromJsonObject(const QJsonObject &object)
{
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJsonValue(it.value()));
    return map;
}

QVariantList fromJsonArray(const QJsonArray &array)
{
    QVariantList list;
    list.reserve(array.size());
    for (const QJsonValue &v : array)
        list.append(fromJsonValue(v));
    return list;
}

QVariant fromJsonValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object:
        return fromJsonObject(value.toObject());
    case QJsonValue::Array:
        return fromJsonArray(value.toArray());
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Every JSON number is a double; whole numbers stay exact up to 2^53.
        return value.toDouble();
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}

void writeString(QString &out, const QString &text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (u < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char("0123456789abcdef"[u >> 4]);
                out += QLatin1Char("0123456789abcdef"[u & 0xf]);
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
}

// Number to text the way JSON.stringify writes it: the shortest digits that read back to the
// same double, plain notation for exponents from -7 to 20, exponent notation outside.
void writeNumber(QString &out, double d)
{
    if (!std::isfinite(d)) {
        out += QLatin1String("null");
        return;
    }
    if (d == 0) {
        out += QLatin1Char('0');
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    // sci is like "-1.2345e+07" or "5e-07".
    bool negative = sci[0] == '-';
    std::size_t pos = negative ? 1 : 0;
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < ePos; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const int k = int(digits.size());
    const int n = exponent + 1;

    std::string s;
    if (k <= n && n <= 21) {
        s = digits + std::string(std::size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        s = digits.substr(0, std::size_t(n)) + '.' + digits.substr(std::size_t(n));
    } else if (-6 < n && n <= 0) {
        s = "0." + std::string(std::size_t(-n), '0') + digits;
    } else {
        s = digits.substr(0, 1);
        if (k > 1)
            s += '.' + digits.substr(1);
        s += 'e';
        s += (n - 1 >= 0) ? '+' : '-';
        s += std::to_string(std::abs(n - 1));
    }
    if (negative)
        out += QLatin1Char('-');
    out += QString::fromLatin1(s.c_str());
}

void writeValue(QString &out, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out += QLatin1Char('{');
        bool first = true;
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            writeString(out, it.key());
            out += QLatin1Char(':');
            writeValue(out, it.value());
        }
        out += QLatin1Char('}');
        return;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        out += QLatin1Char('[');
        for (int i = 0; i < list.size(); ++i) {
            if (i)
                out += QLatin1Char(',');
            writeValue(out, list.at(i));
        }
        out += QLatin1Char(']');
        return;
    }
    case QMetaType::QStringList: {
        // Unlike a single text, an empty element of a string list stays an empty string.
        const QStringList list = value.toStringList();
        out += QLatin1Char('[');
        for (int i = 0; i < list.size(); ++i) {
            if (i)
                out += QLatin1Char(',');
            writeString(out, list.at(i));
        }
        out += QLatin1Char(']');
        return;
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text.isEmpty())
            out += QLatin1String("null");
        else
            writeString(out, text);
        return;
    }
    case QMetaType::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        return;
    case QMetaType::Int:
        out += QString::number(value.toInt());
        return;
    case QMetaType::UInt:
        out += QString::number(value.toUInt());
        return;
    case QMetaType::LongLong:
        writeNumber(out, double(value.toLongLong()));
        return;
    case QMetaType::ULongLong:
        writeNumber(out, double(value.toULongLong()));
        return;
    case QMetaType::Double:
        writeNumber(out, value.toDouble());
        return;
    case QMetaType::Float:
        writeNumber(out, double(value.toFloat()));
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        const int end = bytes.indexOf('\0');
        writeString(out, QString::fromLatin1(end < 0 ? bytes : bytes.left(end)));
        return;
    }
    default:
        break;
    }
    if (isNullValue(value)) {
        out += QLatin1String("null");
        return;
    }
    // Types outside the table are never sent by the program; write their text form.
    if (value.canConvert<QString>())
        writeString(out, value.toString());
    else
        out += QLatin1String("{}");
}

} // namespace

JsonCodec *JsonCodec::instance()
{
    static JsonCodec codec;
    return &codec;
}

QVariantMap JsonCodec::parseJson(const QString &text, bool *ok) const
{
    if (text.isEmpty()) {
        if (ok)
            *ok = false;
        return QVariantMap();
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (ok)
        *ok = error.error == QJsonParseError::NoError;
    if (!doc.isObject())
        return QVariantMap();
    return fromJsonObject(doc.object());
}

QString JsonCodec::streamJson(const QVariant &value) const
{
    QString out;
    writeValue(out, value);
    return out;
}

bool isNullValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().isNull();
    case QMetaType::QByteArray:
        return value.toByteArray().isNull();
    case QMetaType::QDateTime:
        return value.toDateTime().isNull();
    case QMetaType::QDate:
        return value.toDate().isNull();
    case QMetaType::QTime:
        return value.toTime().isNull();
    default:
        return false;
    }
}

QVariant valueAtKeyPath(const QString &path, const QVariant &root)
{
    if (path.isEmpty())
        return root;

    if (path.startsWith(QLatin1Char('['))) {
        if (root.typeId() != QMetaType::QVariantList)
            return QVariant();
        QString rest = path.mid(1);
        QString indexText;
        while (!rest.isEmpty() && rest.at(0) != QLatin1Char(']')) {
            indexText += rest.at(0);
            rest.remove(0, 1);
        }
        bool ok = false;
        const int index = indexText.toInt(&ok);
        const QVariantList list = root.toList();
        if (!ok || index < 0 || index >= list.size())
            return QVariant();
        if (!rest.isEmpty())
            rest.remove(0, 1);
        return valueAtKeyPath(rest, list.at(index));
    }

    const int dot = path.indexOf(QLatin1Char('.'));
    const QString key = dot < 0 ? path : path.left(dot);
    const QString rest = dot < 0 ? QString() : path.mid(dot + 1);
    if (root.typeId() != QMetaType::QVariantMap)
        return QVariant();
    return valueAtKeyPath(rest, root.toMap().value(key));
}
