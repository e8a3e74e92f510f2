#include "externallinks.h"

#include "servicelogging.h"

#include <QDesktopServices>
#include <QUrl>
#include <QUrlQuery>

namespace {

// A mail link as the desktop gets it: the address and at most a subject. Any other header of
// the link (attach, body, cc, bcc ...) would let a page, a message or a tweet add files or
// recipients to the patron's mail.
QUrl mailLink(const QUrl &url)
{
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    const QList<QPair<QString, QString>> headers = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &header : headers) {
        if (header.first.compare(QLatin1String("subject"), Qt::CaseInsensitive) == 0) {
            QUrlQuery subject;
            subject.addQueryItem(QStringLiteral("subject"), header.second);
            mail.setQuery(subject);
            break;
        }
    }
    return mail;
}

} // namespace

bool openExternalLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")
            && scheme != QLatin1String("mailto"))) {
        qCWarning(lcService) << "refused to open a link with scheme" << scheme;
        return false;
    }
    return QDesktopServices::openUrl(scheme == QLatin1String("mailto") ? mailLink(url) : url);
}
