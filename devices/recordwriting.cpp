// The write side of records: the document a change needs, the changes, and the text written
// back.

#include "deviceslog.h"
#include "libraryrecords.h"
#include "recordxml.h"
#include "xmlbounds.h"

#include <QRegularExpression>

namespace devices {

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
    element.appendChild(doc.createTextNode(xmlSafeText(text)));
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

QByteArray RecordState::serialize()
{
    if (!usable())
        return QByteArray();
    // The text is UTF-8 whatever the record was read in (Latin-1, UTF-16 ...): a declaration
    // naming another encoding would make the next read take it wrongly or refuse it.
    QDomDocument &doc = document();
    QDomProcessingInstruction declaration = doc.firstChild().toProcessingInstruction();
    if (!declaration.isNull() && declaration.target() == QLatin1String("xml")) {
        static const QRegularExpression encoding(
            QStringLiteral("\\bencoding\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
        declaration.setData(
            declaration.data().replace(encoding, QStringLiteral("encoding='UTF-8'")));
    }
    // Without indentation: one that grows with the depth would make a record larger each time.
    const QByteArray text = doc.toByteArray(-1);
    // Written only in a shape that reads back; else the file keeps what it held.
    QString error;
    if (!withinXmlBounds(text, &error)) {
        qCWarning(lcDevices).noquote()
            << "library record not written, it would not read back:" << name << "-" << error;
        return QByteArray();
    }
    return text;
}

} // namespace devices
