#include "outsidetextlinks.h"
#include "outsidetext.h"

#include <QUrl>

#include <algorithm>

namespace outsidemarkup {

// Whether a parsed address may become a link: http or https with a host, or mailto.
bool opensOutside(const QUrl &url, const QString &word)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && word.contains(QLatin1String("://")) && !url.host().isEmpty();
}

int LinkAddresses::number(const QString &address)
{
    const auto known = m_linkOf.constFind(address);
    if (known != m_linkOf.constEnd())
        return known.value();
    int number = 0;
    const QUrl url(address, QUrl::StrictMode);
    if (opensOutside(url, address)) {
        // Written fully encoded, an address holds no '<', '>' or '"', seldom an '&': escaped
        // only when it needs to be, so that a long address is not held twice.
        QString escaped = url.toString(QUrl::FullyEncoded);
        if (std::any_of(escaped.cbegin(), escaped.cend(), [](QChar c) {
                return c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>')
                    || c == QLatin1Char('"');
            }))
            escaped = escaped.toHtmlEscaped();
        const auto same = m_numberOf.constFind(escaped);
        if (same != m_numberOf.constEnd()) {
            number = same.value();
        } else {
            number = int(m_links.size());
            m_links.append(escaped);
            m_numberOf.insert(escaped, number);
        }
    }
    m_linkOf.insert(address, number);
    return number;
}

} // namespace outsidemarkup

bool isLinkAddress(const QString &word)
{
    return outsidemarkup::opensOutside(QUrl(word, QUrl::StrictMode), word);
}
