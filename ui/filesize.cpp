#include "filesize.h"

namespace {

constexpr qint64 KB = 1024;
constexpr qint64 MB = 1024 * KB;
constexpr qint64 GB = 1024 * MB;

QString inUnit(qint64 bytes, qint64 unit, const char *name)
{
    // Integer arithmetic: a double would show 2049 / 1024 as 2.0009... and round at the edges.
    const qint64 whole = bytes / unit;
    const qint64 hundredths = (bytes % unit) * 100 / unit;
    return QStringLiteral("%1.%2 %3")
        .arg(whole)
        .arg(hundredths, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(name));
}

} // namespace

QString formatFileSize(qint64 bytes)
{
    if (bytes > GB)
        return inUnit(bytes, GB, "GB");
    if (bytes > MB)
        return inUnit(bytes, MB, "MB");
    if (bytes > KB)
        return inUnit(bytes, KB, "KB");
    return QStringLiteral("%1 Bytes").arg(bytes);
}

QString formatFileSize(const QString &bytes)
{
    bool ok = false;
    qint64 value = bytes.trimmed().toLongLong(&ok);
    if (!ok) {
        // JSON numbers may arrive written as decimals ("1792.0").
        const double decimal = bytes.trimmed().toDouble(&ok);
        if (!ok || !(decimal >= 0 && decimal < 9.0e18))
            return QString();
        value = qint64(decimal);
    }
    if (value < 0)
        return QString();
    return formatFileSize(value);
}
