#include "outsidetextlinks.h"
#include "outsidetext.h"

#include <QUrl>

#include <algorithm>
#include <cstring>

namespace outsidemarkup {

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

namespace {

// Characters that the parser keeps as they are in a path, query or fragment.
bool keptInPath(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
        || (u >= '&' && u <= '/') || u == '!' || u == '$' || u == ':' || u == ';' || u == '='
        || u == '?' || u == '@' || u == '_' || u == '~';
}

// Characters beyond ASCII that the parser writes as their UTF-8 bytes, percent-encoded: those of
// the first plane, no surrogate, no non-character.
bool encodedInPath(char16_t u)
{
    return u >= 0xa0 && (u < 0xd800 || u >= 0xe000) && !(u >= 0xfdd0 && u <= 0xfdef) && u < 0xfffe;
}

// From 'from' on: kept or encoded characters, and one '#' at most, which begins the fragment.
bool keptFrom(QStringView address, qsizetype from)
{
    bool fragment = false;
    for (qsizetype i = from; i < address.size(); ++i) {
        const char16_t u = address[i].unicode();
        if (u == '#' && !fragment)
            fragment = true;
        else if (!keptInPath(u) && !encodedInPath(u))
            return false;
    }
    return true;
}

char *putPercent(char *to, uint byte)
{
    static const char hex[] = "0123456789ABCDEF";
    *to++ = '%';
    *to++ = hex[byte >> 4];
    *to++ = hex[byte & 15];
    return to;
}

bool isSmallLetter(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}

} // namespace

bool isPlainLinkAddress(QStringView address)
{
    const qsizetype n = address.size();
    if (address.startsWith(u"mailto:")) {
        // An address must follow; one that begins with slashes names a host instead.
        return n > 7 && address[7] != QLatin1Char('?') && address[7] != QLatin1Char('#')
            && address[7] != QLatin1Char('/') && keptFrom(address, 7);
    }
    qsizetype at = address.startsWith(u"https://") ? 8 : address.startsWith(u"http://") ? 7 : 0;
    if (at == 0)
        return false;
    // Labels of small letters, digits and inner hyphens, none an encoded international one; the
    // last begins with a letter, so the host is no IP address the parser would rewrite.
    const qsizetype hostStart = at;
    qsizetype labelStart = at;
    for (;; ++at) {
        const QChar c = at < n ? address[at] : QChar();
        if (isSmallLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('-'))
            continue;
        const qsizetype size = at - labelStart;
        if (size == 0 || size > 63 || address[labelStart] == QLatin1Char('-')
            || address[at - 1] == QLatin1Char('-')
            || address.mid(labelStart, size).startsWith(u"xn--"))
            return false;
        if (c != QLatin1Char('.'))
            break;
        labelStart = at + 1;
    }
    if (at - hostStart > 253 || !isSmallLetter(address[labelStart]))
        return false;
    if (at == n)
        return true;
    const QChar c = address[at];
    return (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
        && keptFrom(address, at);
}

// The address as the rich text writes it into m_lastEscaped; false when it may not be a link.
bool LinkAddresses::escape(QStringView address)
{
    m_lastEscaped.resize(0);
    if (isPlainLinkAddress(address)) {
        // Encoded as the parser would, each character in at most nine; of all the characters
        // that rich text escapes, such an address holds only '&'.
        m_lastEscaped.resize(9 * address.size());
        char *const start = m_lastEscaped.data();
        char *to = start;
        for (const QChar c : address) {
            const uint u = c.unicode();
            if (u == '&') {
                std::memcpy(to, "&amp;", 5);
                to += 5;
            } else if (u < 0x80) {
                *to++ = char(u);
            } else if (u < 0x800) {
                to = putPercent(to, 0xc0 | (u >> 6));
                to = putPercent(to, 0x80 | (u & 0x3f));
            } else {
                to = putPercent(to, 0xe0 | (u >> 12));
                to = putPercent(to, 0x80 | ((u >> 6) & 0x3f));
                to = putPercent(to, 0x80 | (u & 0x3f));
            }
        }
        m_lastEscaped.resize(to - start);
        return true;
    }
    const QString word = address.toString();
    const QUrl url(word, QUrl::StrictMode);
    if (!opensOutside(url, word))
        return false;
    // Written fully encoded, an address is ASCII and holds no '<', '>' or '"', seldom an '&'.
    QString escaped = url.toString(QUrl::FullyEncoded);
    if (std::any_of(escaped.cbegin(), escaped.cend(), [](QChar c) {
            return c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>')
                || c == QLatin1Char('"');
        }))
        escaped = escaped.toHtmlEscaped();
    m_lastEscaped = escaped.toLatin1();
    return true;
}

int LinkAddresses::number(QStringView address, int open, int last)
{
    if (address.isEmpty())
        return 0;
    if (address != QStringView(m_lastAddress)) {
        m_lastAddress.resize(0);
        m_lastAddress.append(address);
        m_lastOpens = escape(address);
    }
    if (!m_lastOpens)
        return 0;
    const QLatin1String escaped(m_lastEscaped);
    const int newest = int(m_ends.size()) - 1;
    for (const int candidate : { open, last, newest }) {
        if (candidate > 0 && this->escaped(candidate) == escaped)
            return candidate;
    }
    m_text.append(m_lastEscaped);
    m_ends.push_back(m_text.size());
    return newest + 1;
}

void LinkAddresses::clear()
{
    if (m_ends.size() == 1)
        return;
    m_text.resize(0);
    m_ends.resize(1);
}

int LinkAddresses::keepOnly(int number)
{
    if (number <= 0) {
        clear();
        return 0;
    }
    const qsizetype from = m_ends[number - 1];
    const qsizetype size = m_ends[number] - from;
    if (from > 0)
        std::copy_n(m_text.constData() + from, size, m_text.data());
    m_text.resize(size);
    m_ends.resize(2);
    m_ends[1] = size;
    return 1;
}

} // namespace outsidemarkup

bool isLinkAddress(const QString &word)
{
    return outsidemarkup::opensOutside(QUrl(word, QUrl::StrictMode), word);
}
