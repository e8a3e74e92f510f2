/*
 * Implements the out-of-line reference release, the kit's process-wide version table, and
 * conversions of dp::String and dp::Data to and from Qt's QString and QByteArray, all as UTF-8 or
 * raw bytes.
 */
#include "dpcore.h"
#include "dpqt.h"

#include <map>

namespace dp {

namespace {
std::map<std::string, std::string> &versionTable()
{
    // Built on first use, so a version set from another unit's start-up code still finds the table
    // in place.
    static std::map<std::string, std::string> table;
    return table;
}
} // namespace

// Out of line: inlined, the compiler cannot see that a count above zero keeps the object alive.
void Unknown::releaseRef()
{
    if (--m_refCount == 0)
        delete this;
}

void setVersionInfo(const String &name, const String &value)
{
    // A later value for the same name replaces the earlier one.
    versionTable()[name.toStdString()] = value.toStdString();
}

String getVersionInfo(const String &name)
{
    const auto &table = versionTable();
    auto it = table.find(name.toStdString());
    // An absent name gives a null String, so callers can tell it from a stored empty value.
    if (it == table.end())
        return String();
    return String(it->second);
}

} // namespace dp

QString dpStringToQString(const dp::String &s)
{
    // Keeps the null/empty distinction: a null String becomes a null QString, an empty one an
    // empty QString.
    if (s.isNull())
        return QString();
    return QString::fromUtf8(s.utf8(), static_cast<qsizetype>(s.length()));
}

dp::String qStringToDpString(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return dp::String(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

dp::Data qByteArrayToDpData(const QByteArray &bytes)
{
    return dp::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray dpDataToQByteArray(const dp::Data &data)
{
    // Null Data maps to a null QByteArray.
    if (data.isNull())
        return QByteArray();
    return QByteArray(
        reinterpret_cast<const char *>(data.data()), static_cast<qsizetype>(data.length()));
}
