/*
 * Content records and tag records each keep their XML and its parsed values in a RecordState,
 * built either from a file's text or made new, copied from a usable source of the same kind or
 * started empty with the current time as add date. Getters answer from the parsed values. Each
 * setter first asks takesChange, which turns away changes to a refused record, then calls
 * markChanged, which queues the object with the library once while it stays pending, and only then
 * alters the state. Tag ids form a hierarchy joined by "::", which hasTag, removeTag and
 * getParentTag follow.
 */
#include "libraryrecords.h"

#include "dpqt.h"
#include "libraryindex.h"
#include "recordxml.h"

#include <QDateTime>

#include <algorithm>

namespace devices {

namespace {

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// A tag matches its own id and any id below it: for id "a", both "a" and "a::b" match, but "ab"
// does not, since the separator is required.
bool tagMatches(const QString &text, const QString &id)
{
    return text == id || text.startsWith(id + QLatin1String("::"));
}

} // namespace

// For a refused record the library is asked to tell the patron, and the caller drops the change.
bool RecordState::takesChange(bool tag)
{
    if (usable())
        return true;
    if (library)
        library->tellChangeRefused(*this, tag);
    return false;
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
        m_state.adopt(copyFrom->m_state.documentCopy(), copyFrom->m_state.prolog());
    // Reached when no usable source of the same kind was given, or its document was not adopted:
    // the record starts empty, with only an add date.
    if (!m_state.usable()) {
        m_state.startEmpty("contentRecord");
        QDomDocument &doc = m_state.document();
        replaceText(doc, ensureChildElement(doc, doc.documentElement(), "addDate"),
            recordDateText(nowSeconds()));
    }
    QDomDocument &doc = m_state.document();
    QDomElement root = doc.documentElement();
    QDomElement content = firstChildElement(root, libNs(), "content");
    // Content under the library's own content base needs no href, since getContentURL derives it
    // from the record's name, so a copied content element is removed; any other URL is stored,
    // made XML-safe.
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

void ContentRecordImpl::reload(const QByteArray &text, bool roomNeeded)
{
    m_state.parse(text, "contentRecord", roomNeeded);
}

void ContentRecordImpl::markChanged()
{
    if (!m_state.library)
        return;
    // Already queued, it is written at the next tick: also when its write failed (the next
    // change tries again, space may have been freed), or it waits for room (this change may be
    // the one that makes it, a value made smaller).
    if (m_state.pending) {
        m_state.library->writeSoon();
        return;
    }
    // Pending is set before queueing, so a second change before the write only nudges the library
    // instead of queueing the record twice.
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
    // A refused record returns here before markChanged, so it is never queued and its file is
    // never written over.
    if (!m_state.takesChange(false))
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
    if (!m_state.takesChange(false))
        return;
    markChanged();
    m_state.setLastRead(recordDateText(nowSeconds()), dpStringToQString(bookmark));
}

dp::String ContentRecordImpl::getPrivateData(const dp::String &ns, const dp::String &key)
{
    return qStringToDpString(m_state.privateData(dpStringToQString(ns), dpStringToQString(key)));
}

void ContentRecordImpl::setPrivateData(
    const dp::String &ns, const dp::String &key, const dp::String &value)
{
    // An empty key is dropped before the refusal check, so it neither changes the record nor tells
    // the patron anything.
    if (key.isEmpty() || !m_state.takesChange(false))
        return;
    markChanged();
    m_state.setPrivateData(dpStringToQString(ns), dpStringToQString(key), dpStringToQString(value));
}

dp::String ContentRecordImpl::getContentURL()
{
    const QString &href = m_state.values.contentHref;
    if (!href.isEmpty())
        return qStringToDpString(href);
    // With no href, the URL is the library's content base plus the record's name without ".xml":
    // name "abc.xml" gives the content base followed by "abc". Without a library or a name the
    // result is empty.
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
    // For name "abc.xml" and suffix ".png" this is the library folder, the given folder, then
    // "/abc.png"; thumbnail and annotation URLs share this form.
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
    if (!tag)
        return;
    const QString id = dpStringToQString(tag->getTagID());
    // Only an exact duplicate is skipped, so a record holding "a::b" still takes "a". takesChange
    // runs before the duplicate check, so a refused record reports even a repeated add.
    if (id.isEmpty() || !m_state.takesChange(false) || m_state.values.tags.contains(id))
        return;
    // Marked first, like every change: the library notes the values before it.
    markChanged();
    m_state.appendTag(id);
}

void ContentRecordImpl::removeTag(dplib::ContentTag *tag)
{
    // A null tag matches every entry, so removeTag(nullptr) clears all tags; removing "a" also
    // removes "a::b".
    const QString id = tag ? dpStringToQString(tag->getTagID()) : QString();
    const auto named = [&](const QString &text) { return !tag || tagMatches(text, id); };
    // Nothing named: returns without touching the document or marking the record.
    if (std::none_of(m_state.values.tags.cbegin(), m_state.values.tags.cend(), named))
        return;
    QDomDocument &doc = m_state.document();
    QDomElement tags = firstChildElement(doc.documentElement(), libNs(), "tags");
    QList<QDomElement> gone;
    for (QDomElement e = tags.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == QLatin1String("tag") && (!tag || tagMatches(e.text(), id)))
            gone.append(e);
    }
    // The record is marked only when an element is really found in the document, and before it is
    // removed, as in the other setters; changed() is called either way.
    if (!gone.isEmpty())
        markChanged();
    for (QDomElement &e : gone)
        tags.removeChild(e);
    m_state.changed();
}

std::vector<dp::ref<dplib::ContentTag>> ContentRecordImpl::getTags()
{
    std::vector<dp::ref<dplib::ContentTag>> result;
    // Looking a tag up may make it, and a new tag may change this record's list.
    const QStringList tags = m_state.values.tags;
    for (const QString &text : tags) {
        // Without a library no tag is looked up and the result stays empty; ids the library does
        // not find are left out.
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
    // A new tag has no file name yet; its id comes from the argument and, when no source is
    // adopted, is written into the empty document's tag element.
    m_state.library = library;
    m_state.isNew = true;
    auto *copyFrom = dynamic_cast<ContentTagImpl *>(source);
    if (copyFrom && copyFrom->m_state.usable())
        m_state.adopt(copyFrom->m_state.documentCopy(), copyFrom->m_state.prolog());
    if (!m_state.usable()) {
        m_state.startEmpty("tagRecord");
        QDomDocument &doc = m_state.document();
        QDomElement root = doc.documentElement();
        replaceText(doc, ensureChildElement(doc, root, "tag"), id);
        replaceText(doc, ensureChildElement(doc, root, "addDate"), recordDateText(nowSeconds()));
    }
    m_state.changed();
}

void ContentTagImpl::reload(const QByteArray &text, bool roomNeeded)
{
    m_state.parse(text, "tagRecord", roomNeeded);
    // readId follows every parse, so the id tracks the file's tag element.
    readId();
}

void ContentTagImpl::readId()
{
    const QString &id = m_state.values.tag;
    // An empty or missing tag element keeps the previous id, so a reread file without one leaves
    // the tag under its old id; takeFile does not index a tag whose id is empty.
    if (!id.isEmpty())
        m_id = id;
}

void ContentTagImpl::markChanged()
{
    if (!m_state.library)
        return;
    // Already queued, it is written at the next tick: also when its write failed (the next
    // change tries again, space may have been freed), or it waits for room (this change may be
    // the one that makes it, a value made smaller).
    if (m_state.pending) {
        m_state.library->writeSoon();
        return;
    }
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
    if (!m_state.takesChange(true))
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
    // The parent is everything before the last "::": "a::b::c" has parent "a::b". A top-level id,
    // or no library, gives a null reference.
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
    if (key.isEmpty() || !m_state.takesChange(true))
        return;
    markChanged();
    m_state.setPrivateData(dpStringToQString(ns), dpStringToQString(key), dpStringToQString(value));
}

} // namespace devices
