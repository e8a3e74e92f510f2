// The text of records: the namespaces and Dublin Core names, the characters XML can hold,
// dates, and the file-name stems made from tag names and content URLs.

#include "libraryrecords.h"
#include "recordxml.h"
#include "urlpaths.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cctype>

namespace devices {

const QString &libNs()
{
    static const QString ns = QString::fromLatin1(dplib::kLibraryNamespace);
    return ns;
}

const QString &dcNs()
{
    static const QString ns = QString::fromLatin1(dplib::kDublinCoreNamespace);
    return ns;
}

QString dublinCoreElement(const QString &name)
{
    static const QSet<QString> names = { QStringLiteral("title"), QStringLiteral("creator"),
        QStringLiteral("subject"), QStringLiteral("description"), QStringLiteral("publisher"),
        QStringLiteral("contributor"), QStringLiteral("date"), QStringLiteral("type"),
        QStringLiteral("format"), QStringLiteral("identifier"), QStringLiteral("source"),
        QStringLiteral("language"), QStringLiteral("relation"), QStringLiteral("coverage"),
        QStringLiteral("rights") };
    if (!name.startsWith(QLatin1String("DC.")))
        return QString();
    const QString local = name.mid(3);
    return names.contains(local) ? local : QString();
}

bool isXmlCharacter(char32_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

namespace {

// Whether an XML text is in UTF-8: its declaration names no encoding, or that one.
bool isUtf8Text(const QByteArray &text)
{
    if (!text.startsWith("<?xml"))
        return true;
    const QByteArray declaration = text.left(text.indexOf("?>"));
    static const QRegularExpression encoding(
        QStringLiteral("\\bencoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(declaration));
    return !match.hasMatch()
        || match.captured(1).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray mendedRecordText(const QByteArray &text)
{
    // UTF-16 text is left alone: dropping bytes would break it.
    if (text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF")
        || text.startsWith(QByteArray("<\0", 2)) || text.startsWith(QByteArray("\0<", 2)))
        return QByteArray();
    // Only in UTF-8 (the default) are these byte sequences U+FFFE, U+FFFF or surrogates; in a
    // one-byte encoding they are letters.
    const bool utf8 = isUtf8Text(text);
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text.at(i));
        if (c < 0x20 && !isXmlCharacter(c))
            continue;
        // U+FFFE, U+FFFF and surrogates in UTF-8.
        if (utf8 && c == 0xEF && i + 2 < n && static_cast<unsigned char>(text.at(i + 1)) == 0xBF
            && (static_cast<unsigned char>(text.at(i + 2)) & 0xFE) == 0xBE) {
            i += 2;
            continue;
        }
        if (utf8 && c == 0xED && i + 2 < n && static_cast<unsigned char>(text.at(i + 1)) >= 0xA0) {
            i += 2;
            continue;
        }
        if (c == '&' && i + 2 < n && text.at(i + 1) == '#') {
            const bool hex = text.at(i + 2) == 'x';
            qsizetype end = i + (hex ? 3 : 2);
            const qsizetype digits = end;
            while (end < n && end - digits < 10
                && (hex ? isxdigit(static_cast<unsigned char>(text.at(end)))
                        : isdigit(static_cast<unsigned char>(text.at(end)))))
                ++end;
            if (end > digits && end < n && text.at(end) == ';') {
                bool ok = false;
                const qulonglong code
                    = text.mid(digits, end - digits).toULongLong(&ok, hex ? 16 : 10);
                if (ok && (code > 0x10FFFF || !isXmlCharacter(char32_t(code)))) {
                    i = end;
                    continue;
                }
            }
        }
        out.append(char(c));
    }
    return out.size() == text.size() ? QByteArray() : out;
}

QString xmlSafeText(const QString &text)
{
    // Mostly there is nothing to drop, and the text is handed back as it is.
    QString out;
    bool dropped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool pair
            = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const bool kept = pair || isXmlCharacter(c.unicode());
        if (!kept && !dropped) {
            dropped = true;
            out.reserve(text.size());
            out.append(QStringView(text).left(i));
        }
        if (kept && dropped)
            out.append(pair ? QStringView(text).mid(i, 2) : QStringView(text).mid(i, 1));
        if (pair)
            ++i;
    }
    return dropped ? out : text;
}

QString recordDateText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

qint64 parseRecordDate(const QString &text)
{
    // Date and time are read apart and joined in UTC: read as one, they would be taken as local
    // time first, and a time that does not exist locally (the hour skipped when the clocks go
    // forward) would not parse at all.
    const QString t = text.trimmed();
    if (t.size() != 20 || t.at(10) != QLatin1Char('T') || t.at(19) != QLatin1Char('Z'))
        return 0;
    const QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(t.mid(11, 8), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return 0;
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

QString tagFileStem(const QString &tagName)
{
    static const QString dropped = QStringLiteral("\"'*/:<>?\\`|");
    QString kept;
    for (QChar c : tagName) {
        if (!dropped.contains(c))
            kept.append(c);
    }
    if (kept.startsWith(QLatin1Char('.')))
        kept.prepend(QLatin1Char('_'));
    // At most 64 characters; continuation bytes and DEL do not count.
    const QByteArray utf8 = kept.toUtf8();
    QByteArray cut;
    int counted = 0;
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        const bool counts = (c & 0xC0) != 0x80 && c != 0x7F;
        if (counts && counted == 64)
            break;
        if (counts)
            ++counted;
        cut.append(ch);
    }
    if (tagName.isEmpty())
        return QStringLiteral("tag");
    return QString::fromLatin1(percentEscape(cut));
}

QString contentFileStem(const QString &url)
{
    // The URL is escaped already; the stem is plain text, escaped once where it becomes a name.
    // An escaped separator must not turn into a folder step.
    QString segment
        = QUrl::fromPercentEncoding(url.mid(url.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    const int dot = segment.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        segment.truncate(dot);
    segment.remove(QLatin1Char('/'));
    segment.remove(QLatin1Char('\\'));
    segment.remove(QChar(0));
    return segment;
}

} // namespace devices
