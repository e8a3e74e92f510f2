#include "urlpaths.h"

#include <QList>

namespace devices {

namespace {

bool keptAsIs(unsigned char c)
{
    // Only ASCII letters and digits pass here, so every byte of a multi-byte UTF-8 character gets
    // escaped.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '"':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '\\':
    case '^':
    case '_':
    case '`':
    case '{':
    case '|':
    case '}':
    case '~':
        return true;
    default:
        return false;
    }
}

// A path that climbs out with ".." would leave the partition whose root its URL begins with.
bool climbsOut(const QByteArray &path)
{
    // The test runs on the decoded path, so "%2E%2E" is caught as well. "/x/../y" splits into "",
    // "x", "..", "y" and climbs out; "a..b" and "..." do not.
    const QList<QByteArray> segments = path.split('/');
    for (const QByteArray &segment : segments) {
        if (segment == "..")
            return true;
    }
    return false;
}

const char kFile[] = "file://";
const char kFileRoot[] = "file:///";
const char kActiveSync[] = "activesync://";

} // namespace

QByteArray percentEscape(const QByteArray &utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            out.append(ch);
        } else {
            out.append('%');
            // The high nibble comes first, then the low one: 'é' (UTF-8 C3 A9) becomes "%C3%A9",
            // and a space becomes "%20".
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xF]);
        }
    }
    return out;
}

QString percentEscape(const QString &text)
{
    // The escaped bytes are all ASCII, so reading them as Latin-1 gives the same text.
    return QString::fromLatin1(percentEscape(text.toUtf8()));
}

QString fileUrlForPath(const QString &absolutePath)
{
    return QLatin1String(kFile) + percentEscape(absolutePath);
}

NativePath nativePathForUrl(const QString &url)
{
    NativePath result;
    if (url.startsWith(QLatin1String(kFileRoot))) {
        // Drive-letter paths ("file:///C:/...") and "file:////server" have no meaning here.
        if (url.size() > 8 && url.at(8) == QLatin1Char('/'))
            return result;
        if (url.size() > 9 && url.at(9) == QLatin1Char(':'))
            return result;
        const QByteArray decoded = QByteArray::fromPercentEncoding(url.mid(7).toUtf8());
        if (decoded.contains('\0') || climbsOut(decoded))
            return result;
        result.kind = NativePath::Local;
        result.path = QString::fromUtf8(decoded);
        return result;
    }
    if (url.startsWith(QLatin1String(kFile)))
        return result; // a host part: not served
    if (url.startsWith(QLatin1String(kActiveSync))) {
        // The device name runs up to the first "/" after the scheme; it must not be empty.
        const int slash = url.indexOf(QLatin1Char('/'), int(sizeof(kActiveSync)));
        if (slash < 0)
            return result;
        // The path keeps its leading "/".
        const QByteArray decoded = QByteArray::fromPercentEncoding(url.mid(slash).toUtf8());
        if (decoded.contains('\0') || climbsOut(decoded))
            return result;
        result.kind = NativePath::Session;
        result.path = QString::fromUtf8(decoded);
        return result;
    }
    return result;
}

bool rootHoldsUrl(const QString &root, const QString &url)
{
    if (root.isEmpty() || !url.startsWith(root))
        return false;
    if (url.size() == root.size() || root.endsWith(QLatin1Char('/')))
        return true;
    return url.at(root.size()) == QLatin1Char('/');
}

} // namespace devices
