// The write side of records: the document a change needs, the changes, and the text written
// back.

#include "deviceslog.h"
#include "fileaccess.h"
#include "libraryrecords.h"
#include "recordroom.h"
#include "recordxml.h"
#include "xmlbounds.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace devices {

namespace {

const QString &xmlnsNs()
{
    static const QString ns = QStringLiteral("http://www.w3.org/2000/xmlns/");
    return ns;
}

// Writes a record's document as text that the record reader reads back to the same values.
// The document tree's own writer does not: it declares a namespace again on every element that
// uses it, puts a line break after each processing instruction (inside a value too), writes a
// document type by the local part of its name and leaves out its declarations, and turns
// comments inside the document type into nodes of the document.
class RecordTextWriter
{
public:
    // With latin1, characters past U+00FF are written as character references, and where none
    // may stand (names, comments ...) the writing fails. It stops once the text passes stop
    // characters: no longer text is ever written.
    RecordTextWriter(const QString &prolog, bool latin1, qsizetype stop,
        const QList<QDomElement> &tracked = QList<QDomElement>())
        : m_prolog(prolog)
        , m_latin1(latin1)
        , m_stop(stop)
        , m_tracked(tracked)
    {
        readDefaults();
    }

    // The text, without a declaration; null when it cannot be written so, or passed the stop.
    QString write(const QDomDocument &doc)
    {
        m_inScope = { { QString(), QString() },
            { QStringLiteral("xml"), QStringLiteral("http://www.w3.org/XML/1998/namespace") } };
        const QDomElement root = doc.documentElement();
        bool beforeRoot = true;
        for (QDomNode n = doc.firstChild(); !n.isNull() && m_ok; n = n.nextSibling()) {
            if (n == root) {
                // The document type stands as it was read, with the comments and instructions
                // around it; the tree keeps too little of it.
                if (!m_prolog.isNull())
                    raw(m_prolog);
                beforeRoot = false;
                element(root);
            } else if (n.isProcessingInstruction()
                && n.toProcessingInstruction().target() == QLatin1String("xml")) {
                continue; // the declaration is the caller's
            } else if (!beforeRoot || m_prolog.isNull()) {
                node(n);
            }
        }
        return m_ok ? m_out : QString();
    }

    // Where the text stood when it passed the stop; 0 when it did not.
    qsizetype stoppedAt() const { return m_stoppedAt; }
    // Bytes the tracked elements took in the text, in its encoding.
    qsizetype trackedBytes() const { return m_trackedBytes; }

private:
    using Scope = QHash<QString, QString>; // namespace by prefix
    using Pairs = QList<QPair<QString, QString>>; // prefix and namespace
    // Stands for a prefix bound to nothing: never a namespace.
    inline static const QString kUnbound = QStringLiteral("\x01");

    QString uriOf(const QString &prefix) const
    {
        const auto found = m_inScope.constFind(prefix);
        return found != m_inScope.cend() ? found.value() : kUnbound;
    }

    // A text that must stand as it is: in Latin-1 it may hold nothing past U+00FF.
    void raw(const QString &text)
    {
        if (m_latin1) {
            for (const QChar c : text) {
                if (c.unicode() > 0xFF) {
                    m_ok = false;
                    return;
                }
            }
        }
        m_out += text;
    }

    void escaped(const QString &text, bool attribute)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            switch (c.unicode()) {
            case '&':
                m_out += QLatin1String("&amp;");
                break;
            case '<':
                m_out += QLatin1String("&lt;");
                break;
            case '>':
                m_out += QLatin1String("&gt;");
                break;
            case '"':
                m_out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
                break;
            case '\r':
                // Read back as it is, it would turn into a line feed.
                m_out += QLatin1String("&#13;");
                break;
            case '\n':
            case '\t':
                // An attribute value read back turns them into spaces.
                if (attribute)
                    m_out += c == u'\n' ? QLatin1String("&#10;") : QLatin1String("&#9;");
                else
                    m_out += c;
                break;
            default:
                if (m_latin1 && c.unicode() > 0xFF) {
                    const char32_t code = c.isHighSurrogate() && i + 1 < text.size()
                        ? QChar::surrogateToUcs4(c, text.at(++i))
                        : c.unicode();
                    m_out += QStringLiteral("&#x%1;").arg(uint(code), 0, 16);
                } else {
                    m_out += c;
                }
            }
        }
    }

    static QString qualified(const QString &prefix, const QString &local)
    {
        return prefix.isEmpty() ? local : prefix + QLatin1Char(':') + local;
    }

    static QString localOf(const QDomNode &n)
    {
        return n.localName().isEmpty() ? n.nodeName() : n.localName();
    }

    // The attribute values the document type gives elements by default: the tree holds them
    // as if written, and written they would count twice on the next read, beside the
    // declaration. Only values that read back as they stand (no reference, no white space
    // other than spaces) are left to the declaration.
    void readDefaults()
    {
        if (m_prolog.isNull() || !m_prolog.contains(QLatin1String("<!ATTLIST")))
            return;
        static const QRegularExpression list(
            QStringLiteral("<!ATTLIST\\s+([^\\s>]+)((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>"));
        static const QRegularExpression definition(
            QStringLiteral("([^\\s]+)\\s+(?:NOTATION\\s*)?(?:\\([^)]*\\)|[A-Z]+)\\s+"
                           "(?:#REQUIRED|#IMPLIED|(?:#FIXED\\s+)?(?:\"([^\"]*)\"|'([^']*)'))"));
        for (auto it = list.globalMatch(m_prolog); it.hasNext();) {
            const QRegularExpressionMatch l = it.next();
            const QString body = l.captured(2);
            for (auto d = definition.globalMatch(body); d.hasNext();) {
                const QRegularExpressionMatch m = d.next();
                const QString value = m.captured(2).isNull() ? m.captured(3) : m.captured(2);
                const QString key = l.captured(1) + QLatin1Char(' ') + m.captured(1);
                // The first declaration counts; one without a default value leaves the
                // attribute to be written.
                static const QRegularExpression changedInReading(QStringLiteral("[&\\t\\n\\r]"));
                if (!m_defaults.contains(key))
                    m_defaults.insert(key, value.contains(changedInReading) ? QString() : value);
            }
        }
    }

    // Whether the attribute of that value comes back by itself from the document type.
    bool isDefault(const QString &element, const QString &attribute, const QString &value) const
    {
        if (m_defaults.isEmpty())
            return false;
        const auto found = m_defaults.constFind(element + QLatin1Char(' ') + attribute);
        return found != m_defaults.cend() && !found.value().isNull() && found.value() == value;
    }

    // Whether the text is still short of the stop.
    bool room()
    {
        if (m_ok && m_out.size() > m_stop) {
            m_ok = false;
            m_stoppedAt = m_out.size();
        }
        return m_ok;
    }

    void element(const QDomElement &e)
    {
        if (!room())
            return;
        // Each namespace declared where the text read declared it (kept on the element by
        // keepDeclarations), so that the text written holds as many declarations, in the same
        // places, as the text read; an element made since declares what it needs itself.
        Pairs declared;
        const QDomNamedNodeMap attributes = e.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr a = attributes.item(i).toAttr();
            if (a.namespaceURI() == xmlnsNs())
                declared.append({ a.prefix().isEmpty() ? QString() : a.localName(), a.value() });
        }
        const auto declare = [this, &declared](const QString &prefix, const QString &uri) {
            for (const auto &d : std::as_const(declared)) {
                if (d.first == prefix)
                    return;
            }
            if (uriOf(prefix) != uri)
                declared.append({ prefix, uri });
        };
        declare(e.prefix(), e.namespaceURI());
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr a = attributes.item(i).toAttr();
            if (!a.prefix().isEmpty() && a.namespaceURI() != xmlnsNs())
                declare(a.prefix(), a.namespaceURI());
        }
        const QString name = qualified(e.prefix(), localOf(e));
        m_out += QLatin1Char('<');
        raw(name);
        for (const auto &d : std::as_const(declared)) {
            m_out += d.first.isEmpty() ? QStringLiteral(" xmlns=\"")
                                       : QStringLiteral(" xmlns:") + d.first + QLatin1String("=\"");
            escaped(d.second, true);
            m_out += QLatin1Char('"');
        }
        for (int i = 0; i < attributes.count() && room(); ++i) {
            const QDomAttr a = attributes.item(i).toAttr();
            if (a.namespaceURI() == xmlnsNs())
                continue;
            const QString attribute = qualified(a.prefix(), localOf(a));
            if (isDefault(name, attribute, a.value()))
                continue;
            m_out += QLatin1Char(' ');
            raw(attribute);
            m_out += QLatin1String("=\"");
            escaped(a.value(), true);
            m_out += QLatin1Char('"');
        }
        if (e.firstChild().isNull()) {
            m_out += QLatin1String("/>");
            return;
        }
        m_out += QLatin1Char('>');
        Scope hidden; // what the declarations hide, put back at the end
        for (const auto &d : std::as_const(declared)) {
            if (hidden.contains(d.first))
                continue;
            const auto outer = m_inScope.constFind(d.first);
            hidden.insert(d.first, outer != m_inScope.cend() ? outer.value() : kUnbound);
            m_inScope.insert(d.first, d.second);
        }
        for (QDomNode c = e.firstChild(); !c.isNull() && room(); c = c.nextSibling())
            node(c);
        for (auto it = hidden.cbegin(); it != hidden.cend(); ++it) {
            if (it.value() == kUnbound)
                m_inScope.remove(it.key());
            else
                m_inScope.insert(it.key(), it.value());
        }
        m_out += QLatin1String("</");
        m_out += name;
        m_out += QLatin1Char('>');
    }

    // Bytes the text from `from` on takes in the encoding written.
    qsizetype bytesSince(qsizetype from) const
    {
        if (m_latin1)
            return m_out.size() - from;
        qsizetype bytes = 0;
        for (qsizetype i = from; i < m_out.size(); ++i) {
            const char16_t c = m_out.at(i).unicode();
            bytes += c < 0x80 ? 1 : c < 0x800 || QChar::isSurrogate(c) ? 2 : 3;
        }
        return bytes;
    }

    void node(const QDomNode &n)
    {
        switch (n.nodeType()) {
        case QDomNode::ElementNode:
            if (m_tracked.contains(n.toElement())) {
                const qsizetype from = m_out.size();
                element(n.toElement());
                m_trackedBytes += bytesSince(from);
                break;
            }
            element(n.toElement());
            break;
        case QDomNode::TextNode:
            escaped(n.nodeValue(), false);
            break;
        case QDomNode::CDATASectionNode: {
            // "]]>" cannot stand inside one section: it ends one and begins the next.
            QString data = n.nodeValue();
            data.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
            m_out += QLatin1String("<![CDATA[");
            raw(data);
            m_out += QLatin1String("]]>");
            break;
        }
        case QDomNode::CommentNode:
            m_out += QLatin1String("<!--");
            raw(n.nodeValue());
            m_out += QLatin1String("-->");
            break;
        case QDomNode::ProcessingInstructionNode: {
            const QDomProcessingInstruction pi = n.toProcessingInstruction();
            m_out += QLatin1String("<?");
            raw(pi.target());
            if (!pi.data().isEmpty()) {
                m_out += QLatin1Char(' ');
                raw(pi.data());
            }
            m_out += QLatin1String("?>");
            break;
        }
        case QDomNode::EntityReferenceNode:
            // One the reader could not resolve: it stays a reference.
            m_out += QLatin1Char('&');
            raw(n.nodeName());
            m_out += QLatin1Char(';');
            break;
        default:
            break;
        }
    }

    QString m_prolog;
    bool m_latin1 = false;
    qsizetype m_stop = 0;
    qsizetype m_stoppedAt = 0;
    bool m_ok = true;
    QString m_out;
    QHash<QString, QString> m_defaults; // value by element and attribute name; null: written
    Scope m_inScope;
    QList<QDomElement> m_tracked;
    qsizetype m_trackedBytes = 0;
};

// The element after e in document order; null after the last.
QDomElement nextInDocument(const QDomElement &e)
{
    const QDomElement child = e.firstChildElement();
    if (!child.isNull())
        return child;
    for (QDomNode up = e; !up.isNull(); up = up.parentNode()) {
        const QDomElement next = up.nextSiblingElement();
        if (!next.isNull())
            return next;
    }
    return QDomElement();
}

// The document tree forgets where the text declared its namespaces: the declarations are put
// back on their elements, as attributes in the namespace of declarations, for the writer.
void keepDeclarations(QDomDocument &doc, const QByteArray &text)
{
    QXmlStreamReader xml(text);
    QDomElement e = doc.documentElement();
    while (!xml.atEnd() && !e.isNull()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        for (const QXmlStreamNamespaceDeclaration &d : xml.namespaceDeclarations()) {
            const QString prefix = d.prefix().toString();
            e.setAttributeNS(xmlnsNs(),
                prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix,
                d.namespaceUri().toString());
        }
        e = nextInDocument(e);
    }
}

// The declaration of a record's text in that encoding: the one read with its encoding named
// anew (a declaration naming another would make the next read take the text wrongly), or one
// of its own where the encoding is not UTF-8.
QString declarationFor(const QDomDocument &doc, const char *encoding)
{
    const QDomProcessingInstruction read = doc.firstChild().toProcessingInstruction();
    const bool utf8 = qstrcmp(encoding, "UTF-8") == 0;
    const bool declared = !read.isNull() && read.target() == QLatin1String("xml");
    if (!declared && utf8)
        return QString();
    QString data = declared ? read.data() : QStringLiteral("version=\"1.0\"");
    const QString named = QStringLiteral("encoding=\"%1\"").arg(QLatin1String(encoding));
    static const QRegularExpression encodingPart(
        QStringLiteral("\\bencoding\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
    static const QRegularExpression versionPart(
        QStringLiteral("\\bversion\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
    if (data.contains(encodingPart)) {
        data.replace(encodingPart, named);
    } else {
        const QRegularExpressionMatch version = versionPart.match(data);
        data.insert(version.hasMatch() ? version.capturedEnd() : 0, QLatin1Char(' ') + named);
    }
    return QStringLiteral("<?xml ") + data.trimmed() + QStringLiteral("?>");
}

// What stands between a text's declaration and its root element (the document type with its
// comments and instructions), as read; null when that is nothing but white space.
QString prologOf(const QString &text)
{
    qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    if (text.mid(i, 5) == QLatin1String("<?xml") && i + 5 < text.size()
        && text.at(i + 5).isSpace()) {
        const qsizetype end = text.indexOf(QLatin1String("?>"), i);
        i = end < 0 ? text.size() : end + 2;
    }
    const qsizetype start = i;
    const auto past = [&text](qsizetype from, QLatin1String end) {
        const qsizetype found = text.indexOf(end, from);
        return found < 0 ? text.size() : found + end.size();
    };
    while (i < text.size()) {
        if (text.at(i) != u'<') {
            ++i;
        } else if (text.mid(i, 4) == QLatin1String("<!--")) {
            i = past(i + 4, QLatin1String("-->"));
        } else if (text.mid(i, 2) == QLatin1String("<?")) {
            i = past(i + 2, QLatin1String("?>"));
        } else if (text.mid(i, 2) == QLatin1String("<!")) {
            // A declaration, with its internal subset and the literals in it.
            int brackets = 0;
            for (i += 2; i < text.size();) {
                const QChar c = text.at(i);
                if (c == u'"' || c == u'\'') {
                    const qsizetype end = text.indexOf(c, i + 1);
                    i = end < 0 ? text.size() : end + 1;
                } else if (text.mid(i, 4) == QLatin1String("<!--")) {
                    i = past(i + 4, QLatin1String("-->"));
                } else if (text.mid(i, 2) == QLatin1String("<?")) {
                    i = past(i + 2, QLatin1String("?>"));
                } else if (c == u'[') {
                    ++brackets;
                    ++i;
                } else if (c == u']') {
                    --brackets;
                    ++i;
                } else if (c == u'>' && brackets <= 0) {
                    ++i;
                    break;
                } else {
                    ++i;
                }
            }
        } else {
            break;
        }
    }
    const QString prolog = text.mid(start, i - start).trimmed();
    return prolog.isEmpty() ? QString() : prolog;
}

} // namespace

bool operator==(const RecordValues::Element &a, const RecordValues::Element &b)
{
    return a.ns == b.ns && a.name == b.name && a.text == b.text && a.meta == b.meta
        && a.metaName == b.metaName && a.metaContent == b.metaContent;
}

bool operator==(const RecordValues &a, const RecordValues &b)
{
    return a.metadata == b.metadata && a.privateData == b.privateData && a.tags == b.tags
        && a.tag == b.tag && a.addDate == b.addDate && a.lastReadDate == b.lastReadDate
        && a.lastReadBookmark == b.lastReadBookmark && a.contentHref == b.contentHref;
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

QDomElement metaElement(const QDomElement &metadata, const QString &name)
{
    for (QDomElement e = metadata.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == QLatin1String("meta") && e.namespaceURI() == libNs()
            && e.attribute(QStringLiteral("name")) == name)
            return e;
    }
    return QDomElement();
}

void replaceText(QDomDocument &doc, QDomElement element, const QString &text)
{
    while (!element.firstChild().isNull())
        element.removeChild(element.firstChild());
    QString safe = xmlSafeText(text);
    if (safe.isEmpty() || !safe.trimmed().isEmpty()) {
        element.appendChild(doc.createTextNode(safe));
        return;
    }
    // Text of white space only is left out when read (as by the document tree); a CDATA
    // section keeps it, with its line ends read as line feeds, as in any text.
    safe.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    safe.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    element.appendChild(doc.createCDATASection(safe));
}

void RecordState::startEmpty(const char *root)
{
    m_doc = QDomDocument();
    m_doc.appendChild(m_doc.createElementNS(libNs(), QString::fromLatin1(root)));
    m_text.clear();
    m_prolog.clear();
    m_usable = true;
}

void RecordState::adopt(const QDomDocument &doc, const QString &prolog)
{
    m_doc = doc;
    m_prolog = prolog;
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
        } else {
            m_prolog = prologOf(decodedXmlText(m_text));
            keepDeclarations(m_doc, m_text);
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
    QDomElement found = metaElement(meta, name);
    if (found.isNull())
        found = meta.appendChild(doc.createElementNS(libNs(), QStringLiteral("meta"))).toElement();
    found.setAttribute(QStringLiteral("name"), name);
    found.setAttribute(QStringLiteral("content"), xmlSafeText(value));
    changed();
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

void RecordState::setLastRead(const QString &date, const QString &bookmark)
{
    QDomDocument &doc = document();
    QDomElement last = ensureChildElement(doc, doc.documentElement(), "lastRead");
    replaceText(doc, ensureChildElement(doc, last, "date"), date);
    replaceText(doc, ensureChildElement(doc, last, "bookmark"), bookmark);
    changed();
}

void RecordState::appendTag(const QString &id)
{
    QDomDocument &doc = document();
    QDomElement tags = ensureChildElement(doc, doc.documentElement(), "tags");
    replaceText(
        doc, tags.appendChild(doc.createElementNS(libNs(), QStringLiteral("tag"))).toElement(), id);
    changed();
}

QByteArray RecordState::writtenText(QString *error, qsizetype room, Written *written)
{
    constexpr qsizetype cap = FileAccess::kSmallFileLimit;
    Written ignored;
    if (!written)
        written = &ignored;
    *written = Written();
    if (!usable()) {
        *error = m_error;
        return QByteArray();
    }
    QDomDocument &doc = document();
    if (!usable()) {
        *error = m_error;
        return QByteArray();
    }
    const QList<QDomElement> changing = changingElements(&written->changingNodes);
    // UTF-8 whatever the record was read in (Latin-1, UTF-16 ...); Latin-1 only where UTF-8
    // would not fit the size of small files (with the room asked for) and Latin-1 is shorter, as
    // a large record read in a one-byte encoding may be. Neither is written past that size: it
    // would never be read.
    RecordTextWriter wide(m_prolog, false, cap, changing);
    const QString body = wide.write(doc);
    QByteArray text;
    if (!body.isNull()) {
        text = declarationFor(doc, "UTF-8").toUtf8() + body.toUtf8();
        written->changingBytes = wide.trackedBytes();
    }
    qsizetype reached = body.isNull() ? wide.stoppedAt() : text.size();
    const qsizetype kept = room > 0 ? text.size() - written->changingBytes + room : text.size();
    if (text.isNull() || kept > cap) {
        RecordTextWriter narrowWriter(m_prolog, true, cap, changing);
        const QString latin1 = narrowWriter.write(doc);
        if (!latin1.isNull()) {
            QByteArray narrow = declarationFor(doc, "ISO-8859-1").toLatin1() + latin1.toLatin1();
            if (text.isNull() || narrow.size() < text.size()) {
                text = std::move(narrow);
                written->latin1 = true;
                written->changingBytes = narrowWriter.trackedBytes();
            }
        } else if (narrowWriter.stoppedAt() > 0) {
            reached = qMin(reached, narrowWriter.stoppedAt());
        }
    }
    if (text.isNull() || text.size() > cap) {
        *error = QStringLiteral("more than %1 bytes").arg(cap);
        written->tooLarge = text.isNull() ? reached : text.size();
        return QByteArray();
    }
    // Written only as text that reads back, through the same reading, to the same values.
    const QString root = doc.documentElement().localName();
    RecordValues back;
    if (!back.read(text, root.toUtf8().constData(), error, &written->shape))
        return QByteArray();
    if (!(back == values)) {
        *error = QStringLiteral("its values would not read back as they are");
        return QByteArray();
    }
    return text;
}

namespace {

// Adds the nodes of n and all inside it, as the bounds count them.
void countNodes(const QDomNode &n, int *nodes)
{
    switch (n.nodeType()) {
    case QDomNode::ElementNode: {
        ++*nodes;
        const QDomNamedNodeMap attributes = n.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            if (attributes.item(i).namespaceURI() != xmlnsNs())
                ++*nodes;
        }
        break;
    }
    case QDomNode::CDATASectionNode:
    case QDomNode::CommentNode:
    case QDomNode::ProcessingInstructionNode:
        ++*nodes;
        return;
    default:
        break;
    }
    for (QDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling())
        countNodes(c, nodes);
}

bool isOwnNamespace(const QString &ns)
{
    return std::any_of(std::begin(RecordRoom::kNamespaces), std::end(RecordRoom::kNamespaces),
        [&ns](const char *name) { return ns == QLatin1String(name); });
}

} // namespace

QList<QDomElement> RecordState::changingElements(int *nodes)
{
    *nodes = 0;
    QList<QDomElement> changing;
    const QDomElement root = m_doc.documentElement();
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString local = e.localName();
        if (e.namespaceURI() != libNs())
            continue;
        if (local == QLatin1String("lastRead")) {
            changing.append(e);
        } else if (local == QLatin1String("privateData") || local == QLatin1String("metadata")) {
            // The element itself, which a change may add, and the values this program sets in
            // it: its own private values (those of other programs stay beside them), the title
            // and the format of a downloaded book.
            ++*nodes;
            for (QDomElement value = e.firstChildElement(); !value.isNull();
                 value = value.nextSiblingElement()) {
                const bool own = local == QLatin1String("privateData")
                    ? isOwnNamespace(value.namespaceURI())
                    : value.namespaceURI() == dcNs()
                        && (value.localName() == QLatin1String("title")
                            || value.localName() == QLatin1String("format"))
                        && firstChildElement(e, dcNs(), value.localName()) == value;
                if (own)
                    changing.append(value);
            }
        }
    }
    for (const QDomElement &e : std::as_const(changing))
        countNodes(e, nodes);
    return changing;
}

QByteArray RecordState::serialize(Written *asked)
{
    QString error;
    Written written;
    // With the room a start asks of every record it reads, in the encoding it would be written
    // in then: a text that start would refuse is not written, as one past the size limit is not.
    QByteArray text = writtenText(&error, RecordRoom::bytes(false), &written);
    if (!text.isEmpty() && !takenWithRoom(text, written)) {
        written.lacksRoom = true;
        written.tooLarge = text.size() - written.changingBytes + RecordRoom::bytes(written.latin1);
        error = QStringLiteral("too little room for changes");
        text.clear();
    }
    const qsizetype over = written.tooLarge;
    if (asked)
        *asked = written;
    if (!text.isEmpty()) {
        // The text, which reads back to the values, stands in for the tree until a change needs
        // it again: a tree costs many times its text, and a library holds every record.
        m_doc = QDomDocument();
        m_prolog.clear();
        m_text = text;
    }
    if (text.isEmpty() && usable() && over == 0) {
        qCWarning(lcDevices).noquote()
            << "library record not written, it would not read back:" << name << "-" << error;
    } else if (text.isEmpty() && usable() && !asked) {
        qCWarning(lcDevices).noquote() << "library record not written:" << name << "-" << error;
    }
    return text;
}

} // namespace devices
