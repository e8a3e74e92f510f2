#include "externallinks.h"

#include "servicelogging.h"

#include <QDesktopServices>
#include <QUrl>

bool openExternalLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")
            && scheme != QLatin1String("mailto"))) {
        qCWarning(lcService) << "refused to open a link with scheme" << scheme;
        return false;
    }
    return QDesktopServices::openUrl(url);
}
