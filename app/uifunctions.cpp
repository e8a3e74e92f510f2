/*
 * Small helpers called from QML: a time of day from a millisecond count, a cursor shape from its
 * Qt name, and the text of a compiled-in resource. Each returns a fixed fallback rather than
 * failing: "00:00:00", the arrow cursor, or an empty string.
 */
#include "uifunctions.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTimeZone>

namespace uifunctions {

QString milliSecondsToHHMMSS(const QString &milliseconds)
{
    bool ok = false;
    qint64 count = milliseconds.toLongLong(&ok);
    // Example: "3723000" gives "01:02:03"; "abc" gives "00:00:00"; 25 hours, "90000000", wraps to
    // "01:00:00".
    if (!ok)
        count = 0;
    return QDateTime::fromMSecsSinceEpoch(count, QTimeZone::utc())
        .time()
        .toString(QStringLiteral("hh:mm:ss"));
}

Qt::CursorShape cursorShapeForName(const QString &name)
{
    // Built once per process; the lookup is exact and case-sensitive.
    static const QHash<QString, Qt::CursorShape> shapes = {
        { QStringLiteral("ArrowCursor"), Qt::ArrowCursor },
        { QStringLiteral("UpArrowCursor"), Qt::UpArrowCursor },
        { QStringLiteral("CrossCursor"), Qt::CrossCursor },
        { QStringLiteral("WaitCursor"), Qt::WaitCursor },
        { QStringLiteral("IBeamCursor"), Qt::IBeamCursor },
        { QStringLiteral("SizeVerCursor"), Qt::SizeVerCursor },
        { QStringLiteral("SizeHorCursor"), Qt::SizeHorCursor },
        { QStringLiteral("SizeBDiagCursor"), Qt::SizeBDiagCursor },
        { QStringLiteral("SizeFDiagCursor"), Qt::SizeFDiagCursor },
        { QStringLiteral("SizeAllCursor"), Qt::SizeAllCursor },
        { QStringLiteral("BlankCursor"), Qt::BlankCursor },
        { QStringLiteral("SplitVCursor"), Qt::SplitVCursor },
        { QStringLiteral("SplitHCursor"), Qt::SplitHCursor },
        { QStringLiteral("PointingHandCursor"), Qt::PointingHandCursor },
        { QStringLiteral("ForbiddenCursor"), Qt::ForbiddenCursor },
        { QStringLiteral("WhatsThisCursor"), Qt::WhatsThisCursor },
        { QStringLiteral("BusyCursor"), Qt::BusyCursor },
        { QStringLiteral("OpenHandCursor"), Qt::OpenHandCursor },
        { QStringLiteral("ClosedHandCursor"), Qt::ClosedHandCursor },
        { QStringLiteral("DragCopyCursor"), Qt::DragCopyCursor },
        { QStringLiteral("DragMoveCursor"), Qt::DragMoveCursor },
        { QStringLiteral("DragLinkCursor"), Qt::DragLinkCursor },
    };
    return shapes.value(name, Qt::ArrowCursor);
}

QString fileContents(const QString &fileName)
{
    // QML may read the program's own pages, never the patron's files: only resource paths, and
    // none that steps up a folder.
    if (!fileName.startsWith(QLatin1String(":/"))
        || fileName.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return QString();
    QFile file(fileName);
    // A resource that is missing or cannot be opened gives the same empty text as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace uifunctions
