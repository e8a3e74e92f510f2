#include "libraryrecords.h"

#include "dpqt.h"
#include "libraryindex.h"
#include "urlpaths.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>

namespace devices {

namespace {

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

// "DC.title" ... -> "title"; empty for any other name.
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

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

bool tagMatches(const QString &text, const QString &id)
{
    return text == id || text.startsWith(id + QLatin1String("::"));
}

// The namespaces of nearly every element share one string.
QString namespaceText(QStringView ns)
{
    if (ns == libNs())
        return libNs();
    if (ns == dcNs())
        return dcNs();
    return ns.toString();
}

// The text of the element the reader stands on and of everything inside it, as the document
// tree holds it: pieces of text that are only white space are left out (CDATA sections are
// kept), and so are entity references the reader cannot resolve. Leaves the reader on the
// element's end.
QString elementText(QXmlStreamReader &xml)
{
    QString text;
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (!xml.isWhitespace() && (xml.isCDATA() || !xml.text().trimmed().isEmpty()))
                text += xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}

bool isLib(const QXmlStreamReader &xml, QLatin1String local)
{
    return xml.name() == local && xml.namespaceUri() == libNs();
}

// The children of the element the reader stands on, up to its end.
void readChildren(QXmlStreamReader &xml, QList<RecordValues::Element> *into)
{
    while (xml.readNextStartElement()) {
        RecordValues::Element e;
        e.ns = namespaceText(xml.namespaceUri());
        e.name = xml.name().toString();
        if (e.name == QLatin1String("meta") && e.ns == libNs()) {
            e.meta = true;
            const QXmlStreamAttributes attributes = xml.attributes();
            if (attributes.hasAttribute(QLatin1String("name")))
                e.metaName = attributes.value(QLatin1String("name")).toString();
            if (attributes.hasAttribute(QLatin1String("content")))
                e.metaContent = attributes.value(QLatin1String("content")).toString();
        }
        e.text = elementText(xml);
        into->append(std::move(e));
    }
}

void takeChildren(const QDomElement &parent, QList<RecordValues::Element> *into)
{
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        RecordValues::Element e;
        e.ns = c.namespaceURI();
        e.name = c.localName();
        if (e.name == QLatin1String("meta") && e.ns == libNs()) {
            e.meta = true;
            e.metaName = c.attribute(QStringLiteral("name"));
            e.metaContent = c.attribute(QStringLiteral("content"));
        }
        e.text = c.text();
        into->append(std::move(e));
    }
}

bool isXmlCharacter(char32_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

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

// The text of a record file (UTF-8 or a one-byte encoding) without the characters XML cannot
// hold, whether written as they are or as character references. Empty when there were none.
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

} // namespace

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

QDomElement firstChildElement(const QDomNode &parent, const QString &ns, const QString &local)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == local && e.namespaceURI() == ns)
            return e;
    }
    return QDomElement();
}

QDomElement ensureChildElement(QDomDocument &doc, QDomElement parent, const QString &local)
{
    QDomElement e = firstChildElement(parent, libNs(), local);
    if (e.isNull())
        e = parent.appendChild(doc.createElementNS(libNs(), local)).toElement();
    return e;
}

void replaceText(QDomDocument &doc, QDomElement element, const QString &text)
{
    while (!element.firstChild().isNull())
        element.removeChild(element.firstChild());
    element.appendChild(doc.createTextNode(xmlSafeText(text)));
}

bool RecordValues::read(const QByteArray &text, const char *root, QString *error)
{
    *this = RecordValues();
    QXmlStreamReader xml(text);
    const auto refused = [&xml, error, this]() {
        *this = RecordValues();
        if (error) {
            *error = QStringLiteral("line %1, column %2: %3")
                         .arg(xml.lineNumber())
                         .arg(xml.columnNumber())
                         .arg(xml.errorString());
        }
        return false;
    };
    if (!xml.readNextStartElement())
        return refused();
    if (!isLib(xml, QLatin1String(root))) {
        if (error) {
            *error = QStringLiteral("the root element is {%1}%2, not {%3}%4")
                         .arg(xml.namespaceUri(), xml.name(), libNs(), QLatin1String(root));
        }
        return false;
    }
    bool metadataSeen = false;
    bool privateDataSeen = false;
    bool tagsSeen = false;
    bool tagSeen = false;
    bool addDateSeen = false;
    bool lastReadSeen = false;
    bool contentSeen = false;
    // Only the first element of each name counts, as in the document tree's look-ups.
    const auto first = [&xml](QLatin1String local, bool &seen) {
        if (seen || !isLib(xml, local))
            return false;
        seen = true;
        return true;
    };
    while (xml.readNextStartElement()) {
        if (first(QLatin1String("metadata"), metadataSeen)) {
            readChildren(xml, &metadata);
        } else if (first(QLatin1String("privateData"), privateDataSeen)) {
            readChildren(xml, &privateData);
        } else if (first(QLatin1String("tags"), tagsSeen)) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("tag"))
                    tags.append(elementText(xml));
                else
                    xml.skipCurrentElement();
            }
        } else if (first(QLatin1String("lastRead"), lastReadSeen)) {
            bool dateSeen = false;
            bool bookmarkSeen = false;
            while (xml.readNextStartElement()) {
                if (first(QLatin1String("date"), dateSeen))
                    lastReadDate = elementText(xml);
                else if (first(QLatin1String("bookmark"), bookmarkSeen))
                    lastReadBookmark = elementText(xml);
                else
                    xml.skipCurrentElement();
            }
        } else if (first(QLatin1String("addDate"), addDateSeen)) {
            addDate = elementText(xml);
        } else if (first(QLatin1String("content"), contentSeen)) {
            contentHref = xml.attributes().value(QLatin1String("href")).toString();
            xml.skipCurrentElement();
        } else if (first(QLatin1String("tag"), tagSeen)) {
            tag = elementText(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
    // The rest must be well-formed as well.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return refused();
    return true;
}

RecordValues RecordValues::of(const QDomDocument &doc)
{
    RecordValues v;
    const QDomElement root = doc.documentElement();
    takeChildren(firstChildElement(root, libNs(), "metadata"), &v.metadata);
    takeChildren(firstChildElement(root, libNs(), "privateData"), &v.privateData);
    const QDomElement tags = firstChildElement(root, libNs(), "tags");
    for (QDomElement e = tags.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == QLatin1String("tag"))
            v.tags.append(e.text());
    }
    v.tag = firstChildElement(root, libNs(), "tag").text();
    v.addDate = firstChildElement(root, libNs(), "addDate").text();
    const QDomElement last = firstChildElement(root, libNs(), "lastRead");
    v.lastReadDate = firstChildElement(last, libNs(), "date").text();
    v.lastReadBookmark = firstChildElement(last, libNs(), "bookmark").text();
    v.contentHref = firstChildElement(root, libNs(), "content").attribute(QStringLiteral("href"));
    return v;
}

bool RecordState::parse(const QByteArray &text, const char *root)
{
    m_doc = QDomDocument();
    m_error.clear();
    m_mended = false;
    m_usable = values.read(text, root, &m_error);
    m_text = m_usable ? text : QByteArray();
    if (!m_usable) {
        // Written before with characters XML cannot hold: read without them.
        const QByteArray mended = mendedRecordText(text);
        QString error;
        if (!mended.isEmpty() && values.read(mended, root, &error)) {
            m_usable = true;
            m_mended = true;
            m_text = mended;
            m_error.clear();
        }
    }
    return m_usable;
}

void RecordState::startEmpty(const char *root)
{
    m_doc = QDomDocument();
    m_doc.appendChild(m_doc.createElementNS(libNs(), QString::fromLatin1(root)));
    m_text.clear();
    m_usable = true;
}

void RecordState::adopt(const QDomDocument &doc)
{
    m_doc = doc;
    m_text.clear();
    m_usable = !m_doc.documentElement().isNull();
}

QDomDocument &RecordState::document()
{
    if (m_doc.isNull() && m_usable) {
        // The same reader accepted this text already; should the tree still refuse it, the
        // record stays as read and is never written.
        QString error;
        int line = 0;
        int column = 0;
        if (!m_doc.setContent(m_text, true, &error, &line, &column)) {
            m_doc = QDomDocument();
            m_usable = false;
            m_error = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(error);
        }
        m_text.clear();
    }
    return m_doc;
}

void RecordState::changed()
{
    // A document the tree refused leaves the values as they were read.
    if (m_usable && !m_doc.isNull())
        values = RecordValues::of(m_doc);
}

QString RecordState::metadata(const QString &givenName) const
{
    const QString name = xmlSafeText(givenName);
    const QString dc = dublinCoreElement(name);
    for (const RecordValues::Element &e : values.metadata) {
        if (dc.isEmpty() ? e.meta && e.metaName == name : e.name == dc && e.ns == dcNs())
            return dc.isEmpty() ? e.metaContent : e.text;
    }
    return QString();
}

void RecordState::setMetadata(const QString &givenName, const QString &value)
{
    const QString name = xmlSafeText(givenName);
    QDomDocument &doc = document();
    QDomElement meta = ensureChildElement(doc, doc.documentElement(), "metadata");
    const QString dc = dublinCoreElement(name);
    if (!dc.isEmpty()) {
        QDomElement e = firstChildElement(meta, dcNs(), dc);
        if (e.isNull())
            e = meta.appendChild(doc.createElementNS(dcNs(), QStringLiteral("dc:") + dc))
                    .toElement();
        replaceText(doc, e, value);
        changed();
        return;
    }
    QDomElement found;
    for (QDomElement e = meta.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == QLatin1String("meta") && e.namespaceURI() == libNs()
            && e.attribute(QStringLiteral("name")) == name) {
            found = e;
            break;
        }
    }
    if (found.isNull())
        found = meta.appendChild(doc.createElementNS(libNs(), QStringLiteral("meta"))).toElement();
    found.setAttribute(QStringLiteral("name"), name);
    found.setAttribute(QStringLiteral("content"), xmlSafeText(value));
    changed();
}

QString RecordState::privateData(const QString &ns, const QString &key) const
{
    for (const RecordValues::Element &e : values.privateData) {
        if (e.name == key && e.ns == ns)
            return e.text;
    }
    return QString();
}

void RecordState::setPrivateData(const QString &ns, const QString &key, const QString &value)
{
    QDomDocument &doc = document();
    QDomElement data = ensureChildElement(doc, doc.documentElement(), "privateData");
    QDomElement e = firstChildElement(data, ns, key);
    if (e.isNull())
        e = data.appendChild(doc.createElementNS(ns, key)).toElement();
    replaceText(doc, e, value);
    changed();
}

QByteArray RecordState::serialize()
{
    if (!usable())
        return QByteArray();
    return document().toByteArray(1);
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

// Content records.

ContentRecordImpl::ContentRecordImpl(
    LibraryImpl *library, const QString &name, const QByteArray &text)
{
    m_state.library = library;
    m_state.name = name;
    m_state.parse(text, "contentRecord");
}

ContentRecordImpl::ContentRecordImpl(LibraryImpl *library, const QString &name,
    const QString &contentUrl, dplib::ContentRecord *source)
{
    m_state.library = library;
    m_state.name = name;
    m_state.isNew = true;
    auto *copyFrom = dynamic_cast<ContentRecordImpl *>(source);
    if (copyFrom && copyFrom->m_state.usable())
        m_state.adopt(copyFrom->m_state.document().cloneNode(true).toDocument());
    if (!m_state.usable()) {
        m_state.startEmpty("contentRecord");
        QDomDocument &doc = m_state.document();
        replaceText(doc, ensureChildElement(doc, doc.documentElement(), "addDate"),
            recordDateText(nowSeconds()));
    }
    QDomDocument &doc = m_state.document();
    QDomElement root = doc.documentElement();
    QDomElement content = firstChildElement(root, libNs(), "content");
    if (library && contentUrl.startsWith(library->contentBase())) {
        if (!content.isNull())
            root.removeChild(content);
    } else {
        if (content.isNull())
            content = ensureChildElement(doc, root, "content");
        content.setAttribute(QStringLiteral("href"), xmlSafeText(contentUrl));
    }
    m_state.changed();
}

void ContentRecordImpl::reload(const QByteArray &text)
{
    m_state.parse(text, "contentRecord");
}

void ContentRecordImpl::markChanged()
{
    if (m_state.pending || !m_state.library)
        return;
    m_state.pending = true;
    m_state.library->queueContentRecord(this);
}

dplib::Library *ContentRecordImpl::getLibrary()
{
    return m_state.library;
}

dp::String ContentRecordImpl::getMetadata(const dp::String &name)
{
    return qStringToDpString(m_state.metadata(dpStringToQString(name)));
}

void ContentRecordImpl::setMetadata(const dp::String &name, const dp::String &value)
{
    if (!m_state.usable())
        return;
    markChanged();
    m_state.setMetadata(dpStringToQString(name), dpStringToQString(value));
}

std::int64_t ContentRecordImpl::getAddedDate()
{
    return parseRecordDate(m_state.values.addDate);
}

std::int64_t ContentRecordImpl::getLastReadDate()
{
    return parseRecordDate(m_state.values.lastReadDate);
}

dp::String ContentRecordImpl::getLastReadBookmark()
{
    return qStringToDpString(m_state.values.lastReadBookmark);
}

void ContentRecordImpl::setLastRead(const dp::String &bookmark)
{
    if (!m_state.usable())
        return;
    markChanged();
    QDomDocument &doc = m_state.document();
    QDomElement last = ensureChildElement(doc, doc.documentElement(), "lastRead");
    replaceText(doc, ensureChildElement(doc, last, "date"), recordDateText(nowSeconds()));
    replaceText(doc, ensureChildElement(doc, last, "bookmark"), dpStringToQString(bookmark));
    m_state.changed();
}

dp::String ContentRecordImpl::getPrivateData(const dp::String &ns, const dp::String &key)
{
    return qStringToDpString(m_state.privateData(dpStringToQString(ns), dpStringToQString(key)));
}

void ContentRecordImpl::setPrivateData(
    const dp::String &ns, const dp::String &key, const dp::String &value)
{
    if (!m_state.usable() || key.isEmpty())
        return;
    markChanged();
    m_state.setPrivateData(dpStringToQString(ns), dpStringToQString(key), dpStringToQString(value));
}

dp::String ContentRecordImpl::getContentURL()
{
    const QString &href = m_state.values.contentHref;
    if (!href.isEmpty())
        return qStringToDpString(href);
    if (m_state.library && !m_state.name.isNull()) {
        QString name = m_state.name;
        if (name.endsWith(QLatin1String(".xml")))
            name.chop(4);
        return qStringToDpString(m_state.library->contentBase() + name);
    }
    return dp::String();
}

QString ContentRecordImpl::sideFileUrl(const char *folder, const char *suffix) const
{
    if (!m_state.library || m_state.name.isNull())
        return QString();
    QString name = m_state.name;
    if (name.endsWith(QLatin1String(".xml")))
        name.chop(4);
    return m_state.library->libraryFolder() + QLatin1String(folder) + QLatin1Char('/') + name
        + QLatin1String(suffix);
}

dp::String ContentRecordImpl::getThumbnailURL()
{
    const QString url = sideFileUrl(dplib::kThumbnailFolder, ".png");
    return url.isNull() ? dp::String() : qStringToDpString(url);
}

void ContentRecordImpl::thumbnailChanged()
{
    if (m_state.library)
        m_state.library->reportThumbnailChanged(this);
}

dp::String ContentRecordImpl::getAnnotationURL()
{
    const QString url = sideFileUrl(dplib::kAnnotationFolder, ".annot");
    return url.isNull() ? dp::String() : qStringToDpString(url);
}

void ContentRecordImpl::annotationChanged()
{
    if (m_state.library)
        m_state.library->reportAnnotationChanged(this);
}

bool ContentRecordImpl::hasTag(dplib::ContentTag *tag)
{
    if (!tag)
        return false;
    const QString id = dpStringToQString(tag->getTagID());
    for (const QString &text : std::as_const(m_state.values.tags)) {
        if (tagMatches(text, id))
            return true;
    }
    return false;
}

void ContentRecordImpl::addTag(dplib::ContentTag *tag)
{
    if (!tag || !m_state.usable())
        return;
    const QString id = dpStringToQString(tag->getTagID());
    if (id.isEmpty() || m_state.values.tags.contains(id))
        return;
    QDomDocument &doc = m_state.document();
    QDomElement tags = ensureChildElement(doc, doc.documentElement(), "tags");
    QDomElement e
        = tags.appendChild(doc.createElementNS(libNs(), QStringLiteral("tag"))).toElement();
    replaceText(doc, e, id);
    m_state.changed();
    markChanged();
}

void ContentRecordImpl::removeTag(dplib::ContentTag *tag)
{
    const QString id = tag ? dpStringToQString(tag->getTagID()) : QString();
    const auto named = [&](const QString &text) { return !tag || tagMatches(text, id); };
    if (std::none_of(m_state.values.tags.cbegin(), m_state.values.tags.cend(), named))
        return;
    QDomDocument &doc = m_state.document();
    QDomElement tags = firstChildElement(doc.documentElement(), libNs(), "tags");
    QList<QDomElement> gone;
    for (QDomElement e = tags.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == QLatin1String("tag") && (!tag || tagMatches(e.text(), id)))
            gone.append(e);
    }
    for (QDomElement &e : gone) {
        tags.removeChild(e);
        markChanged();
    }
    m_state.changed();
}

std::vector<dp::ref<dplib::ContentTag>> ContentRecordImpl::getTags()
{
    std::vector<dp::ref<dplib::ContentTag>> result;
    // Looking a tag up may make it, and a new tag may change this record's list.
    const QStringList tags = m_state.values.tags;
    for (const QString &text : tags) {
        if (!m_state.library)
            continue;
        dp::ref<ContentTagImpl> t = m_state.library->tagById(text);
        if (t)
            result.emplace_back(t.get());
    }
    return result;
}

// Tag records.

ContentTagImpl::ContentTagImpl(LibraryImpl *library, const QString &name, const QByteArray &text)
{
    m_state.library = library;
    m_state.name = name;
    reload(text);
}

ContentTagImpl::ContentTagImpl(LibraryImpl *library, const QString &id, dplib::ContentTag *source)
    : m_id(id)
{
    m_state.library = library;
    m_state.isNew = true;
    auto *copyFrom = dynamic_cast<ContentTagImpl *>(source);
    if (copyFrom && copyFrom->m_state.usable())
        m_state.adopt(copyFrom->m_state.document().cloneNode(true).toDocument());
    if (!m_state.usable()) {
        m_state.startEmpty("tagRecord");
        QDomDocument &doc = m_state.document();
        QDomElement root = doc.documentElement();
        replaceText(doc, ensureChildElement(doc, root, "tag"), id);
        replaceText(doc, ensureChildElement(doc, root, "addDate"), recordDateText(nowSeconds()));
    }
    m_state.changed();
}

void ContentTagImpl::reload(const QByteArray &text)
{
    m_state.parse(text, "tagRecord");
    readId();
}

void ContentTagImpl::readId()
{
    const QString &id = m_state.values.tag;
    if (!id.isEmpty())
        m_id = id;
}

void ContentTagImpl::markChanged()
{
    if (m_state.pending || !m_state.library)
        return;
    m_state.pending = true;
    m_state.library->queueTag(this);
}

dplib::Library *ContentTagImpl::getLibrary()
{
    return m_state.library;
}

dp::String ContentTagImpl::getMetadata(const dp::String &name)
{
    return qStringToDpString(m_state.metadata(dpStringToQString(name)));
}

void ContentTagImpl::setMetadata(const dp::String &name, const dp::String &value)
{
    if (!m_state.usable())
        return;
    markChanged();
    m_state.setMetadata(dpStringToQString(name), dpStringToQString(value));
}

dp::String ContentTagImpl::getTagID()
{
    return qStringToDpString(m_id);
}

dp::ref<dplib::ContentTag> ContentTagImpl::getParentTag()
{
    const int sep = m_id.lastIndexOf(QLatin1String("::"));
    if (sep < 0 || !m_state.library)
        return dp::ref<dplib::ContentTag>();
    dp::ref<ContentTagImpl> parent = m_state.library->tagById(m_id.left(sep));
    return dp::ref<dplib::ContentTag>(parent.get());
}

dp::String ContentTagImpl::getPrivateData(const dp::String &ns, const dp::String &key)
{
    return qStringToDpString(m_state.privateData(dpStringToQString(ns), dpStringToQString(key)));
}

void ContentTagImpl::setPrivateData(
    const dp::String &ns, const dp::String &key, const dp::String &value)
{
    if (!m_state.usable() || key.isEmpty())
        return;
    markChanged();
    m_state.setPrivateData(dpStringToQString(ns), dpStringToQString(key), dpStringToQString(value));
}

} // namespace devices
