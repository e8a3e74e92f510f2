#include "jsoncodec.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QTime>
#include <QVarLengthArray>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// Reads UTF-8 JSON text in one pass straight into the QVariant tree. Every distinct key of a
// reply gets one shared QString, so a list of a thousand records holds each key's text once.
class Reader
{
public:
    Reader(const char *begin, const char *end)
        : p(begin)
        , end(end)
    { }

    // The top-level value; false when the text is not one well-formed JSON object or array.
    bool readDocument(QVariant *value)
    {
        if (end - p >= 3 && memcmp(p, "\xef\xbb\xbf", 3) == 0)
            p += 3; // a byte-order mark
        skipSpace();
        if (p == end || (*p != '{' && *p != '['))
            return false;
        if (!readValue(value, 0))
            return false;
        skipSpace();
        return p == end;
    }

private:
    // As deep as QJsonDocument goes.
    static constexpr int MaxDepth = 1024;

    const char *p;
    const char *const end;
    QHash<QByteArray, QString> keys;

    void skipSpace()
    {
        while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    bool literal(const char *word, qsizetype length)
    {
        if (end - p < length || memcmp(p, word, size_t(length)) != 0)
            return false;
        p += length;
        return true;
    }

    bool readValue(QVariant *value, int depth)
    {
        skipSpace();
        if (p == end)
            return false;
        switch (*p) {
        case '{':
            return readNested<QVariantMap>(value, depth, &Reader::readObject);
        case '[':
            return readNested<QVariantList>(value, depth, &Reader::readArray);
        case '"': {
            QString text;
            if (!readString(&text))
                return false;
            *value = std::move(text);
            return true;
        }
        case 't':
            if (!literal("true", 4))
                return false;
            *value = true;
            return true;
        case 'f':
            if (!literal("false", 5))
                return false;
            *value = false;
            return true;
        case 'n':
            if (!literal("null", 4))
                return false;
            *value = QVariant();
            return true;
        default:
            return readNumber(value);
        }
    }

    // An object or array one level deeper, read by `read`.
    template <typename Container>
    bool readNested(QVariant *value, int depth, bool (Reader::*read)(Container *, int))
    {
        if (depth >= MaxDepth)
            return false;
        Container container;
        if (!(this->*read)(&container, depth + 1))
            return false;
        *value = std::move(container);
        return true;
    }

    // Past the opening bracket at p; true when the closing one follows at once.
    bool openAndEmpty(char close)
    {
        ++p;
        skipSpace();
        if (p != end && *p == close) {
            ++p;
            return true;
        }
        return false;
    }

    // After a member or an element: true when a separator (*closed false) or the closing
    // bracket (*closed true) follows, false on anything else.
    bool nextOrClose(char close, bool *closed)
    {
        skipSpace();
        if (p == end)
            return false;
        if (*p == ',' || *p == close) {
            *closed = *p == close;
            ++p;
            return true;
        }
        return false;
    }

    bool readObject(QVariantMap *map, int depth)
    {
        // Members are moved into a std::map that the QVariantMap then takes over whole, instead
        // of each being copied into it.
        std::map<QString, QVariant> members;
        if (!readMembers(&members, depth))
            return false;
        *map = QVariantMap(std::move(members));
        return true;
    }

    bool readMembers(std::map<QString, QVariant> *map, int depth)
    {
        if (openAndEmpty('}'))
            return true;
        for (;;) {
            skipSpace();
            if (p == end || *p != '"')
                return false;
            QString key;
            if (!readKey(&key))
                return false;
            skipSpace();
            if (p == end || *p != ':')
                return false;
            ++p;
            QVariant member;
            if (!readValue(&member, depth))
                return false;
            // Replies are mostly written in key order, which makes the hint at the end exact;
            // a later duplicate replaces the earlier one.
            map->insert_or_assign(map->cend(), std::move(key), std::move(member));
            bool closed = false;
            if (!nextOrClose('}', &closed))
                return false;
            if (closed)
                return true;
        }
    }

    bool readArray(QVariantList *list, int depth)
    {
        if (openAndEmpty(']'))
            return true;
        for (;;) {
            QVariant element;
            if (!readValue(&element, depth))
                return false;
            list->append(std::move(element));
            bool closed = false;
            if (!nextOrClose(']', &closed))
                return false;
            if (closed)
                return true;
        }
    }

    bool readKey(QString *key)
    {
        // A key without escapes is looked up by its bytes, before any decoding.
        const char *start = p + 1;
        const char *q = start;
        while (q != end && *q != '"' && *q != '\\')
            ++q;
        if (q != end && *q == '"') {
            const QByteArray raw = QByteArray::fromRawData(start, q - start);
            const auto it = keys.constFind(raw);
            if (it != keys.constEnd()) {
                *key = it.value();
                p = q + 1;
                return true;
            }
            if (!readString(key))
                return false;
            keys.insert(QByteArray(start, q - start), *key);
            return true;
        }
        return readString(key);
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool readHex4(char32_t *unit)
    {
        if (end - p < 4)
            return false;
        char32_t u = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(p[i]);
            if (d < 0)
                return false;
            u = u * 16 + char32_t(d);
        }
        p += 4;
        *unit = u;
        return true;
    }

    // One UTF-8 sequence starting at p (a byte of 0x80 or above); overlong forms, encoded
    // surrogates and code points beyond U+10FFFF are refused.
    bool readUtf8(char32_t *codePoint)
    {
        const auto b0 = uchar(*p);
        int extra;
        char32_t cp;
        char32_t min;
        if (b0 >= 0xc2 && b0 <= 0xdf) {
            extra = 1;
            cp = b0 & 0x1f;
            min = 0x80;
        } else if (b0 >= 0xe0 && b0 <= 0xef) {
            extra = 2;
            cp = b0 & 0x0f;
            min = 0x800;
        } else if (b0 >= 0xf0 && b0 <= 0xf4) {
            extra = 3;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            const auto b = uchar(p[i]);
            if ((b & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3f);
        }
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        p += extra + 1;
        *codePoint = cp;
        return true;
    }

    bool readString(QString *text)
    {
        ++p; // "
        // Plain ASCII without escapes, the common case, is copied in one go.
        const char *start = p;
        while (p != end && *p != '"' && *p != '\\' && uchar(*p) < 0x80)
            ++p;
        if (p != end && *p == '"') {
            *text = QString::fromLatin1(start, p - start);
            ++p;
            return true;
        }
        // Otherwise the text is decoded into a string allocated once: no character takes more
        // UTF-16 code units than it takes bytes.
        const char *close = p;
        while (close != end && *close != '"') {
            if (*close == '\\' && close + 1 != end)
                ++close;
            ++close;
        }
        if (close == end)
            return false;
        QString out(close - start, Qt::Uninitialized);
        QChar *w = out.data();
        for (const char *c = start; c != p; ++c)
            *w++ = QLatin1Char(*c);
        while (p != end) {
            const char c = *p;
            if (c == '"') {
                ++p;
                out.truncate(w - out.constData());
                *text = std::move(out);
                return true;
            }
            if (uchar(c) >= 0x80) {
                char32_t cp;
                if (!readUtf8(&cp))
                    return false;
                if (cp < 0x10000) {
                    *w++ = QChar(char16_t(cp));
                } else {
                    *w++ = QChar(QChar::highSurrogate(cp));
                    *w++ = QChar(QChar::lowSurrogate(cp));
                }
                continue;
            }
            if (c != '\\') {
                *w++ = QLatin1Char(c);
                ++p;
                continue;
            }
            ++p;
            if (p == end)
                return false;
            const char e = *p++;
            switch (e) {
            case '"':
                *w++ = QLatin1Char('"');
                break;
            case '\\':
                *w++ = QLatin1Char('\\');
                break;
            case '/':
                *w++ = QLatin1Char('/');
                break;
            case 'b':
                *w++ = QLatin1Char('\b');
                break;
            case 'f':
                *w++ = QLatin1Char('\f');
                break;
            case 'n':
                *w++ = QLatin1Char('\n');
                break;
            case 'r':
                *w++ = QLatin1Char('\r');
                break;
            case 't':
                *w++ = QLatin1Char('\t');
                break;
            case 'u': {
                char32_t unit;
                if (!readHex4(&unit))
                    return false;
                // A high surrogate followed by an escaped low one is one character; any
                // other surrogate stays a code unit of its own.
                if (QChar::isHighSurrogate(unit) && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    const char *back = p;
                    p += 2;
                    char32_t low;
                    if (!readHex4(&low))
                        return false;
                    if (QChar::isLowSurrogate(low)) {
                        *w++ = QChar(char16_t(unit));
                        *w++ = QChar(char16_t(low));
                        break;
                    }
                    p = back;
                }
                *w++ = QChar(char16_t(unit));
                break;
            }
            default:
                // Any other escaped byte stands for itself, read as Latin-1.
                *w++ = QChar(uchar(e));
                break;
            }
        }
        return false;
    }

    // The number grammar of the reader the service has always been answered through: a
    // leading or trailing decimal point is accepted ("1.", ".5"), a leading zero ends the
    // integer part, the exponent needs a digit, and a number too large or too small for a
    // double (other than zero itself) is refused. There is no negative zero.
    bool readNumber(QVariant *value)
    {
        const char *start = p;
        bool whole = true;
        if (p != end && *p == '-')
            ++p;
        const char *mantissa = p;
        if (p != end && *p == '0') {
            ++p;
        } else {
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
        }
        bool digits = p != mantissa;
        if (p != end && *p == '.') {
            whole = false;
            ++p;
            const char *fraction = p;
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
            digits = digits || p != fraction;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            whole = false;
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            const char *exponent = p;
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
            if (p == exponent)
                return false;
        }
        if (!digits)
            return false;
        // from_chars takes neither a bare leading nor a bare trailing point; write them out.
        QVarLengthArray<char, 64> buffer;
        const char *from = start;
        const char *to = p;
        if (!whole) {
            for (const char *c = from; c != to; ++c) {
                if (*c == '.' && c == mantissa)
                    buffer.append('0');
                buffer.append(*c);
                if (*c == '.' && (c + 1 == to || c[1] < '0' || c[1] > '9'))
                    buffer.append('0');
            }
            from = buffer.constData();
            to = from + buffer.size();
        }
        double d = 0;
        const auto result = std::from_chars(from, to, d);
        if (result.ec != std::errc() || result.ptr != to || !std::isfinite(d))
            return false;
        if (d == 0)
            d = 0; // no negative zero: a zero is the integer zero
        *value = d;
        return true;
    }
};

void writeString(QString &out, const QString &text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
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

template <typename List, typename Write>
void writeArray(QString &out, const List &list, Write write)
{
    out += QLatin1Char('[');
    for (int i = 0; i < list.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        write(out, list.at(i));
    }
    out += QLatin1Char(']');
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
    case QMetaType::QVariantList:
        writeArray(out, value.toList(), writeValue);
        return;
    case QMetaType::QStringList:
        // Unlike a single text, an empty element of a string list stays an empty string.
        writeArray(out, value.toStringList(), writeString);
        return;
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
    return parseJsonUtf8(text.toUtf8(), ok);
}

QVariantMap JsonCodec::parseJsonUtf8(const QByteArray &utf8, bool *ok) const
{
    QVariant root;
    Reader reader(utf8.constData(), utf8.constData() + utf8.size());
    const bool wellFormed = !utf8.isEmpty() && reader.readDocument(&root);
    if (ok)
        *ok = wellFormed;
    if (!wellFormed || root.typeId() != QMetaType::QVariantMap)
        return QVariantMap();
    return root.toMap();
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
