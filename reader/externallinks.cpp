/*
 * Sends a book's link to the desktop's handler only when it is a valid URL whose scheme, in any
 * letter case, is http, https or mailto.
 */
#include "externallinks.h"

#include "readerlog.h"

#include <QDesktopServices>
#include <QUrl>

bool openExternalLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")
            && scheme != QLatin1String("mailto"))) {
        qCWarning(lcReader) << "refused to open a link with scheme" << scheme;
        return false;
    }
    return QDesktopServices::openUrl(url);
}
