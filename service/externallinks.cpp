#include "externallinks.h"

#include "servicelogging.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

// Control characters and line breaks: in a mail link any of them could begin a header line of
// its own (a copy to someone else) in the mail program.
bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator
        || c == QChar::ParagraphSeparator;
}

bool hasControl(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), isControl);
}

// One plain address: a local part and a domain around a single "@", without a blank, a list
// separator, a display name, a group or the start of headers.
bool isSingleAddress(const QString &address)
{
    static const QRegularExpression single(
        QStringLiteral("^[^@\\s,;:<>()\\[\\]\"\\\\?%]+@[^@\\s,;:<>()\\[\\]\"\\\\?%]+$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return single.match(address).hasMatch();
}

bool isRecipientHeader(const QString &name)
{
    const QString header = name.trimmed();
    for (const char *recipient : { "to", "cc", "bcc" }) {
        if (header.compare(QLatin1String(recipient), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A mail link as the desktop gets it: one address and at most a subject, or an empty link when
// it is refused. A link with more recipients (a list, an encoded comma, recipient headers) or a
// control character anywhere, escaped or not, is refused whole; other headers of the link
// (attach, body ...) stay behind, since they would let a page, a message or a tweet add files
// to the patron's mail.
QUrl mailLink(const QUrl &url)
{
    const auto refuse = [](const char *reason) {
        qCWarning(lcService) << "mail link refused:" << reason;
        return QUrl();
    };
    // The path as a mail program reads it after decoding: an encoded "?" would start headers
    // there, an encoded comma another address.
    const QString address = url.path(QUrl::FullyDecoded);
    const QString query = url.query(QUrl::FullyDecoded);
    if (hasControl(address) || hasControl(query) || hasControl(url.fragment(QUrl::FullyDecoded)))
        return refuse("control character");
    if (!isSingleAddress(address))
        return refuse("not one address");
    const QList<QPair<QString, QString>> headers = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    QString subject;
    bool hasSubject = false;
    for (const auto &[name, value] : headers) {
        if (isRecipientHeader(name))
            return refuse("more recipients");
        if (!hasSubject && name.compare(QLatin1String("subject"), Qt::CaseInsensitive) == 0) {
            subject = value;
            hasSubject = true;
        }
    }

    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(address, QUrl::DecodedMode);
    // Every "%" of the text is escaped itself: "%0A" written in a subject stays text.
    if (hasSubject) {
        mail.setQuery(
            QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)),
            QUrl::StrictMode);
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
    if (scheme != QLatin1String("mailto"))
        return QDesktopServices::openUrl(url);
    const QUrl mail = mailLink(url);
    return !mail.isEmpty() && QDesktopServices::openUrl(mail);
}
