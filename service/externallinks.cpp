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
    // A question mark written as %3F in the address would start the headers again for a mail
    // program that decodes the link before reading it.
    QString address = url.path(QUrl::FullyDecoded);
    const qsizetype question = address.indexOf(QLatin1Char('?'));
    if (question >= 0)
        address.truncate(question);
    mail.setPath(address, QUrl::DecodedMode);
    const QList<QPair<QString, QString>> headers = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &header : headers) {
        if (header.first.compare(QLatin1String("subject"), Qt::CaseInsensitive) == 0) {
            // A line break in the subject would begin a header line of its own.
            QString text = header.second;
            text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
            QUrlQuery subject;
            subject.addQueryItem(QStringLiteral("subject"), text);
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
