// The read side of records: the values the index asks for, taken in one pass of the stream
// reader from a record's text, or from its document once that is built.

#include "fileaccess.h"
#include "libraryindex.h"
#include "libraryrecords.h"
#include "recordroom.h"
#include "recordxml.h"
#include "xmlbounds.h"

#include <QHashFunctions>
#include <QXmlStreamReader>

namespace devices {

namespace {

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

} // namespace

bool RecordValues::read(const QByteArray &text, const char *root, QString *error, XmlShape *shape)
{
    *this = RecordValues();
    // Refused before any reader sees it: the document tree built for a change costs far more.
    QString bounds;
    if (!withinXmlBounds(text, &bounds, shape)) {
        if (error)
            *error = bounds;
        return false;
    }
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

namespace {

constexpr int kChangeNodes = RecordState::kChangeNodes;
constexpr qsizetype kCap = FileAccess::kSmallFileLimit;

// Whether the record writer surely writes a record of that shape back in UTF-8, with room for
// all this program writes into it, at once. It writes a plain record's elements, attributes,
// text and character references, and its comments and instructions as they stood, with each
// character read taking at most six bytes ("&quot;" for a quote that stood in a value quoted the
// other way), its namespace declarations where the text read had them, however many, and no
// node more than it read. Any other record is written once when it is read, to know.
bool surelyWritable(const XmlShape &shape, qsizetype size)
{
    constexpr qsizetype kGrowth = 6;
    constexpr qsizetype kRoom = 4096; // the declaration and the namespace declarations
    return shape.plain && shape.nodes <= XmlBounds::kNodes - kChangeNodes
        && size <= (kCap - kRoom - RecordRoom::bytes(false)) / kGrowth;
}

// Whether a record the writer writes back as `written` tells, `size` bytes long, leaves room
// for all this program writes into it, in the encoding it is written in. The room is kept beside
// the parts this program writes (its private values, the place last read, the title and
// format), which its changes replace: a record changed here is taken again when read.
bool roomForChanges(qsizetype size, const RecordState::Written &written)
{
    return size - written.changingBytes + RecordRoom::bytes(written.latin1) <= kCap
        && written.shape.nodes - written.changingNodes <= XmlBounds::kNodes - kChangeNodes;
}

} // namespace

bool RecordState::takenWithRoom(const QByteArray &text, const Written &written)
{
    return surelyWritable(written.shape, text.size()) || roomForChanges(text.size(), written);
}

bool RecordState::parse(const QByteArray &text, const char *root, bool roomNeeded)
{
    m_doc = QDomDocument();
    m_prolog.clear();
    m_error.clear();
    m_mended = false;
    m_lacksRoom = false;
    m_proven = false;
    m_vouchedBy.clear();
    XmlShape shape;
    m_usable = values.read(text, root, &m_error, &shape);
    m_text = m_usable ? text : QByteArray();
    if (!m_usable) {
        // Written before with characters XML cannot hold: read without them.
        const QByteArray mended = mendedRecordText(text);
        QString error;
        if (!mended.isEmpty() && values.read(mended, root, &error, &shape)) {
            m_usable = true;
            m_mended = true;
            m_text = mended;
            m_error.clear();
        }
    }
    // What is accepted here can be changed and written back with all this program writes into
    // it: what could not be is refused now, not taken and then saved without the patron's
    // changes.
    if (m_usable && roomNeeded && !surelyWritable(shape, m_text.size())) {
        // Proven at an earlier start: the same text, the same proof.
        RecordProofs *proofs = library ? library->recordProofs() : nullptr;
        const QByteArray digest = proofs ? RecordProofs::digest(m_text, root) : QByteArray();
        if (proofs && proofs->contains(digest)) {
            m_vouchedBy = digest;
            return true;
        }
        const QByteArray read = m_text; // the tree built for the check takes it
        QString error;
        Written written;
        const QByteArray back = writtenText(&error, RecordRoom::bytes(false), &written);
        const bool roomy = roomForChanges(back.size(), written);
        if (!back.isEmpty() && !roomy) {
            error = QStringLiteral("%1 bytes in %2 and %3 nodes written back, too little room "
                                   "for changes")
                        .arg(back.size())
                        .arg(QLatin1String(written.latin1 ? "Latin-1" : "UTF-8"))
                        .arg(written.shape.nodes);
        }
        if (back.isEmpty() || !roomy) {
            refuse(QStringLiteral("it could not be written back: ") + error);
            m_lacksRoom = written.tooLarge > 0 || !back.isEmpty();
        } else {
            // The tree was built for the check alone: the text, far smaller, is kept in its
            // place until a change needs the tree.
            m_doc = QDomDocument();
            m_prolog.clear();
            m_text = read;
            m_proven = true;
            if (proofs)
                proofs->add(digest);
        }
    }
    // Refused again, as another program keeps saving it: the patron heard of it once already.
    if (m_usable)
        refusalTold = false;
    return m_usable;
}

void RecordState::refuse(const QString &error)
{
    values = RecordValues();
    m_doc = QDomDocument();
    m_text.clear();
    m_prolog.clear();
    m_error = error;
    m_usable = false;
    m_mended = false;
    m_lacksRoom = false;
    m_proven = false;
    m_vouchedBy.clear();
}

QByteArray RecordState::digestOfFile(const QByteArray &bytes)
{
    // Read whole anyway and capped, a record is cheap to digest; a time would not tell two
    // versions apart where it has a grain of two seconds (FAT), nor a size two of one length.
    // Its size and a 64-bit hash of its bytes, seeded for this run (digests are compared only
    // within it): far quicker than a cryptographic digest of a large record, and as sure to tell
    // another version, short of one made to match, which would need the seed.
    if (bytes.isEmpty())
        return QByteArray();
    const size_t seed = QHashSeed::globalSeed();
    const quint64 digest[2] = { quint64(bytes.size()), quint64(qHash(bytes, seed ? seed : 1)) };
    return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest);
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

QString RecordState::privateData(const QString &ns, const QString &key) const
{
    for (const RecordValues::Element &e : values.privateData) {
        if (e.name == key && e.ns == ns)
            return e.text;
    }
    return QString();
}

} // namespace devices
