// The index's records and tags as the kit asks for them: looked up, removed, and the listeners
// told of them.

#include "libraryindex.h"

#include "dpqt.h"
#include "libraryevents.h"

namespace devices {

void LibraryImpl::removeContentRecord(dplib::ContentRecord *kitRecord)
{
    // A record of another implementation, or of another library, is ignored.
    auto *record = dynamic_cast<ContentRecordImpl *>(kitRecord);
    if (!record || record->state().library != this)
        return;
    // The lambda holds this reference, so the record outlives the asynchronous removal.
    dp::ref<ContentRecordImpl> keep(record);
    // A record with no file name was never written, so it is dropped at once.
    if (record->state().name.isNull()) {
        dropContentRecord(record, true);
        return;
    }
    removeRecordFile(m_recordFolder + record->state().name, [this, keep](bool removed) {
        // Drops the record only when its file is gone and it was not dropped meanwhile; after a
        // failed removal it stays indexed.
        if (removed && keep->state().library == this)
            dropContentRecord(keep.get(), true);
    });
}

void LibraryImpl::dropContentRecord(ContentRecordImpl *record, bool announce)
{
    // Keeps the record alive while the maps that may hold its last references are emptied.
    dp::ref<ContentRecordImpl> keep(record);
    // Listeners are told before any index changes, while the record still belongs to this library.
    forEachListener([&](dplib::LibraryListener *l) { l->contentRecordRemoved(this, record); });
    const QString name = record->state().name;
    if (!name.isNull())
        m_recordsByName.remove(name);
    // A record may sit under several URLs, and every one of them is erased.
    for (auto it = m_recordsByUrl.begin(); it != m_recordsByUrl.end();) {
        if (it.value() == keep)
            it = m_recordsByUrl.erase(it);
        else
            ++it;
    }
    m_dirtyRecords.removeAll(keep);
    m_fileValues.remove(&record->state());
    // A null library marks the record as gone, which the checks in removeContentRecord() and its
    // callback rely on.
    record->state().library = nullptr;
    if (announce && !name.isNull())
        broadcastLibraryEvent(QLatin1String(dplib::kEventRecordRemoved), m_recordFolder + name);
}

std::vector<dp::ref<dplib::ContentTag>> LibraryImpl::getTags(dplib::ContentTag *parent)
{
    std::vector<dp::ref<dplib::ContentTag>> result;
    // A child's id is its parent's id, then "::", then its own part. With parent "a", "a::b" is
    // listed but "a::b::c" is not; with no parent, the prefix is empty and only ids without "::"
    // are listed.
    const QString prefix
        = parent ? dpStringToQString(parent->getTagID()) + QLatin1String("::") : QString();
    for (auto it = m_tagsById.cbegin(); it != m_tagsById.cend(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        if (it.key().indexOf(QLatin1String("::"), prefix.size()) >= 0)
            continue;
        result.emplace_back(it.value().get());
    }
    return result;
}

std::vector<dp::ref<dplib::ContentRecord>> LibraryImpl::getContentRecords(dplib::ContentTag *tag)
{
    std::vector<dp::ref<dplib::ContentRecord>> result;
    // A null tag, or one with an empty id, lists every named record.
    const bool filter = tag && !tag->getTagID().isEmpty();
    for (const dp::ref<ContentRecordImpl> &r : std::as_const(m_recordsByName)) {
        if (!filter || r->hasTag(tag))
            result.emplace_back(r.get());
    }
    return result;
}

dp::ref<ContentTagImpl> LibraryImpl::tagById(const QString &givenId)
{
    // A tag's id is written into records as it is: it holds only what XML can.
    const QString id = xmlSafeText(givenId);
    dp::ref<ContentTagImpl> tag = m_tagsById.value(id);
    // A missing tag is created only once the index is loaded and the id is not empty; otherwise
    // the result may be null.
    if (tag || !m_loaded || id.isEmpty())
        return tag;
    tag = new ContentTagImpl(this, id);
    m_tagsById.insert(id, tag);
    // The new tag is marked pending and queued until it is written.
    tag->state().pending = true;
    queueTag(tag.get());
    return tag;
}

dp::ref<dplib::ContentTag> LibraryImpl::getTag(const dp::String &id)
{
    return dp::ref<dplib::ContentTag>(tagById(dpStringToQString(id)).get());
}

void LibraryImpl::removeTag(dplib::ContentTag *kitTag)
{
    auto *tag = dynamic_cast<ContentTagImpl *>(kitTag);
    if (!tag || tag->state().library != this)
        return;
    const QString prefix = tag->tagId() + QLatin1String("::");
    // The tag and its descendants by id prefix: removing "a" also takes "a::b" and "a::b::c", but
    // not "ab".
    QList<dp::ref<ContentTagImpl>> gone { dp::ref<ContentTagImpl>(tag) };
    for (const dp::ref<ContentTagImpl> &t : std::as_const(m_tagsById)) {
        if (t->tagId().startsWith(prefix))
            gone.append(t);
    }
    // Iterates over a copy, so that changes made by removeTag() cannot upset the loop.
    const QList<dp::ref<ContentRecordImpl>> records = m_recordsByName.values();
    for (const dp::ref<ContentRecordImpl> &r : records)
        r->removeTag(tag);
    for (const dp::ref<ContentTagImpl> &t : gone) {
        if (t->state().name.isNull()) {
            dropTag(t.get(), true);
            continue;
        }
        removeRecordFile(m_tagsFolder + t->state().name, [this, t](bool removed) {
            // As with records, a tag is dropped only after its file removal succeeds and only
            // while it still belongs here.
            if (removed && t->state().library == this)
                dropTag(t.get(), true);
        });
    }
}

void LibraryImpl::dropTag(ContentTagImpl *tag, bool announce)
{
    dp::ref<ContentTagImpl> keep(tag);
    forEachListener([&](dplib::LibraryListener *l) { l->tagRemoved(this, tag); });
    const QString name = tag->state().name;
    if (!name.isNull())
        m_tagsByName.remove(name);
    // The entry is removed only when it is this very tag, so a newer tag with the same id stays.
    if (m_tagsById.value(tag->tagId()) == keep)
        m_tagsById.remove(tag->tagId());
    m_dirtyTags.removeAll(keep);
    m_fileValues.remove(&tag->state());
    tag->state().library = nullptr;
    if (announce && !name.isNull())
        broadcastLibraryEvent(QLatin1String(dplib::kEventTagRemoved), m_tagsFolder + name);
}

void LibraryImpl::addListener(dplib::LibraryListener *listener)
{
    // Null listeners are skipped; a listener added twice is held twice, and each removeListener()
    // call takes off one.
    if (listener)
        m_listeners.append(listener);
}

void LibraryImpl::removeListener(dplib::LibraryListener *listener)
{
    m_listeners.removeOne(listener);
}

void LibraryImpl::reportThumbnailChanged(ContentRecordImpl *record)
{
    // A record without a file name is not reported to listeners or to other programs.
    if (record->state().name.isNull())
        return;
    forEachListener([&](dplib::LibraryListener *l) { l->contentThumbnailChanged(this, record); });
    broadcastLibraryEvent(
        QLatin1String(dplib::kEventThumbnailChanged), m_recordFolder + record->state().name);
}

void LibraryImpl::reportAnnotationChanged(ContentRecordImpl *record)
{
    if (record->state().name.isNull())
        return;
    forEachListener([&](dplib::LibraryListener *l) { l->contentAnnotationChanged(this, record); });
    broadcastLibraryEvent(
        QLatin1String(dplib::kEventAnnotationChanged), m_recordFolder + record->state().name);
}

void LibraryImpl::announceRemoved()
{
    forEachListener([this](dplib::LibraryListener *l) { l->libraryRemoved(this); });
}

} // namespace devices
