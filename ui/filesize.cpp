/*
 * Formats byte counts by trying the units from GB down and using the first one the count exceeds,
 * with the text built from an integer quotient and remainder.
 */
#include "filesize.h"

QString formatFileSize(qint64 bytes)
{
    if (bytes < 0)
        return QString();
    struct Unit
    {
        qint64 size;
        const char *name;
    };
    static const Unit units[] = {
        { qint64(1) << 30, " GB" },
        { qint64(1) << 20, " MB" },
        { qint64(1) << 10, " KB" },
    };
    for (const Unit &unit : units) {
        // A count exactly equal to a unit does not exceed it, so 1024 bytes falls through to "1024
        // Bytes".
        if (bytes <= unit.size)
            continue;
        // Whole numbers only: a binary quotient has a finite decimal text, and cutting it
        // after two decimals must not round up through a floating-point error.
        const qint64 whole = bytes / unit.size;
        const qint64 rest = bytes % unit.size;
        QString text = QString::number(whole);
        if (rest != 0) {
            const qint64 hundredths = rest * 100 / unit.size;
            // For 1536 bytes the rest is 512 and 5120 divides by 1024, giving "1.5 KB"; 1280 bytes
            // gives hundredths of 25 and "1.25 KB".
            const bool exactInTenths = (rest * 10) % unit.size == 0;
            text += QLatin1Char('.');
            if (exactInTenths)
                text += QString::number(hundredths / 10);
            else
                text += QStringLiteral("%1").arg(hundredths, 2, 10, QLatin1Char('0'));
        }
        return text + QLatin1String(unit.name);
    }
    return QString::number(bytes) + QLatin1String(" Bytes");
}

QString formatFileSize(const QString &bytes)
{
    bool ok = false;
    // Spaces around the number are ignored; a text that does not parse gives an empty string.
    const qint64 count = bytes.trimmed().toLongLong(&ok);
    return ok ? formatFileSize(count) : QString();
}
