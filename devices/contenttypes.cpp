/*
 * Maps a file name to a MIME content type by the text after its last dot. A few common extensions
 * are checked first against a fixed table that matches all-lowercase or all-uppercase only. Other
 * extensions go to Qt's MIME database by extension alone. Names with no dot, an empty extension or
 * an unknown one get the octet-stream default.
 */
#include "contenttypes.h"

#include <QMimeDatabase>

namespace devices {

const char kFolderContentType[] = "application/x-folder";
const char kDefaultContentType[] = "application/octet-stream";

QString contentTypeForName(const QString &fileName)
{
    // For example, "a.PDF" hits the table, "a.Pdf" goes to the database, and "a." gives the
    // default.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QLatin1String(kDefaultContentType);
    const QString ext = fileName.mid(dot + 1);

    struct Row
    {
        const char *lower;
        const char *upper;
        const char *type;
    };
    static const Row rows[] = {
        { "xhtml", "XHTML", "application/xhtml+xml" },
        { "epub", "EPUB", "application/epub+zip" },
        { "pdf", "PDF", "application/pdf" },
        { "html", "HTML", "text/html" },
        { "svg", "SVG", "image/svg+xml" },
    };
    for (const Row &row : rows) {
        if (ext == QLatin1String(row.lower) || ext == QLatin1String(row.upper))
            return QLatin1String(row.type);
    }

    if (ext.isEmpty())
        return QLatin1String(kDefaultContentType);
    static QMimeDatabase db;
    const QMimeType mime
        = db.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    if (!mime.isValid() || mime.isDefault())
        return QLatin1String(kDefaultContentType);
    return mime.name();
}

} // namespace devices
