#include "libraryrecords.h"

#include "dpqt.h"
#include "libraryindex.h"
#include "urlpaths.h"

#include <QDateTime>
#include <QSet>
#include <QUrl>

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

} // namespace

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
    element.appendChild(doc.createTextNode(text));
}

bool RecordState::parse(const QByteArray &text, const char *root)
{
    QDomDocument parsed;
    if (!parsed.setContent(text, true)) {
        doc = QDomDocument();
        return false;
    }
    const QDomElement top = parsed.documentElement();
    if (top.localName() != QLatin1String(root) || top.namespaceURI() != libNs()) {
        doc = QDomDocument();
        return false;
    }
    doc = parsed;
    return true;
}

void RecordState::startEmpty(const char *root)
{
    doc = QDomDocument();
    doc.appendChild(doc.createElementNS(libNs(), QString::fromLatin1(root)));
}

QString RecordState::metadata(const QString &name) const
{
    const QDomElement meta = firstChildElement(doc.documentElement(), libNs(), "metadata");
    if (meta.isNull())
        return QString();
    const QString dc = dublinCoreElement(name);
    if (!dc.isEmpty())
        return firstChildElement(meta, dcNs(), dc).text();
    for (QDomElement e = meta.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == QLatin1String("meta") && e.namespaceURI() == libNs()
            && e.attribute(QStringLiteral("name")) == name)
            return e.attribute(QStringLiteral("content"));
    }
    return QString();
}

void RecordState::setMetadata(const QString &name, const QString &value)
{
    QDomElement meta = ensureChildElement(doc, doc.documentElement(), "metadata");
    const QString dc = dublinCoreElement(name);
    if (!dc.isEmpty()) {
        QDomElement e = firstChildElement(meta, dcNs(), dc);
        if (e.isNull())
            e = meta.appendChild(doc.createElementNS(dcNs(), QStringLiteral("dc:") + dc))
                    .toElement();
        replaceText(doc, e, value);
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
    found.setAttribute(QStringLiteral("content"), value);
}

QString RecordState::privateData(const QString &ns, const QString &key) const
{
    const QDomElement data = firstChildElement(doc.documentElement(), libNs(), "privateData");
    return data.isNull() ? QString() : firstChildElement(data, ns, key).text();
}

void RecordState::setPrivateData(const QString &ns, const QString &key, const QString &value)
{
    QDomElement data = ensureChildElement(doc, doc.documentElement(), "privateData");
    QDomElement e = firstChildElement(data, ns, key);
    if (e.isNull())
        e = data.appendChild(doc.createElementNS(ns, key)).toElement();
    replaceText(doc, e, value);
}

QByteArray RecordState::serialize() const
{
    if (!usable())
        return QByteArray();
    return doc.toByteArray(1);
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
    if (copyFrom && copyFrom->m_state.usable()) {
        m_state.doc = copyFrom->m_state.doc.cloneNode(true).toDocument();
    } else {
        m_state.startEmpty("contentRecord");
        replaceText(m_state.doc,
            ensureChildElement(m_state.doc, m_state.doc.documentElement(), "addDate"),
            recordDateText(nowSeconds()));
    }
    QDomElement root = m_state.doc.documentElement();
    QDomElement content = firstChildElement(root, libNs(), "content");
    if (library && contentUrl.startsWith(library->contentBase())) {
        if (!content.isNull())
            root.removeChild(content);
    } else {
        if (content.isNull())
            content = ensureChildElement(m_state.doc, root, "content");
        content.setAttribute(QStringLiteral("href"), contentUrl);
    }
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
    return parseRecordDate(
        firstChildElement(m_state.doc.documentElement(), libNs(), "addDate").text());
}

std::int64_t ContentRecordImpl::getLastReadDate()
{
    const QDomElement last = firstChildElement(m_state.doc.documentElement(), libNs(), "lastRead");
    return parseRecordDate(firstChildElement(last, libNs(), "date").text());
}

dp::String ContentRecordImpl::getLastReadBookmark()
{
    const QDomElement last = firstChildElement(m_state.doc.documentElement(), libNs(), "lastRead");
    return qStringToDpString(firstChildElement(last, libNs(), "bookmark").text());
}

void ContentRecordImpl::setLastRead(const dp::String &bookmark)
{
    if (!m_state.usable())
        return;
    markChanged();
    QDomElement last = ensureChildElement(m_state.doc, m_state.doc.documentElement(), "lastRead");
    replaceText(
        m_state.doc, ensureChildElement(m_state.doc, last, "date"), recordDateText(nowSeconds()));
    replaceText(m_state.doc, ensureChildElement(m_state.doc, last, "bookmark"),
        dpStringToQString(bookmark));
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
    const QDomElement content
        = firstChildElement(m_state.doc.documentElement(), libNs(), "content");
    const QString href = content.attribute(QStringLiteral("href"));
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
    const QDomElement tags = firstChildElement(m_state.doc.documentElement(), libNs(), "tags");
    for (QDomElement e = tags.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == QLatin1String("tag") && tagMatches(e.text(), id))
            return true;
    }
    return false;
}

void ContentRecordImpl::addTag(dplib::ContentTag *tag)
{
    if (!tag || !m_state.usable())
        return;
    const QString id = dpStringToQString(tag->getTagID());
    if (id.isEmpty())
        return;
    QDomElement tags = ensureChildElement(m_state.doc, m_state.doc.documentElement(), "tags");
    for (QDomElement e = tags.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == QLatin1String("tag") && e.text() == id)
            return;
    }
    QDomElement e
        = tags.appendChild(m_state.doc.createElementNS(libNs(), QStringLiteral("tag"))).toElement();
    replaceText(m_state.doc, e, id);
    markChanged();
}

void ContentRecordImpl::removeTag(dplib::ContentTag *tag)
{
    QDomElement tags = firstChildElement(m_state.doc.documentElement(), libNs(), "tags");
    if (tags.isNull())
        return;
    const QString id = tag ? dpStringToQString(tag->getTagID()) : QString();
    QList<QDomElement> gone;
    for (QDomElement e = tags.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == QLatin1String("tag") && (!tag || tagMatches(e.text(), id)))
            gone.append(e);
    }
    for (QDomElement &e : gone) {
        tags.removeChild(e);
        markChanged();
    }
}

std::vector<dp::ref<dplib::ContentTag>> ContentRecordImpl::getTags()
{
    std::vector<dp::ref<dplib::ContentTag>> result;
    const QDomElement tags = firstChildElement(m_state.doc.documentElement(), libNs(), "tags");
    for (QDomElement e = tags.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() != QLatin1String("tag") || !m_state.library)
            continue;
        dp::ref<ContentTagImpl> t = m_state.library->tagById(e.text());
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
    if (copyFrom && copyFrom->m_state.usable()) {
        m_state.doc = copyFrom->m_state.doc.cloneNode(true).toDocument();
        return;
    }
    m_state.startEmpty("tagRecord");
    QDomElement root = m_state.doc.documentElement();
    replaceText(m_state.doc, ensureChildElement(m_state.doc, root, "tag"), id);
    replaceText(m_state.doc, ensureChildElement(m_state.doc, root, "addDate"),
        recordDateText(nowSeconds()));
}

void ContentTagImpl::reload(const QByteArray &text)
{
    m_state.parse(text, "tagRecord");
    readId();
}

void ContentTagImpl::readId()
{
    const QString id = firstChildElement(m_state.doc.documentElement(), libNs(), "tag").text();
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
