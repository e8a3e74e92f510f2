/*
 * These functions write one side's edits of a record onto a RecordState loaded from file. They
 * compare the values as "before" held them with "mine" and write only what differs: metadata,
 * private data, tags, last-read data, addDate and the content href. A state that is not usable is
 * left untouched; otherwise the state is marked changed at the end.
 */
#include "recordlayover.h"

#include "recordxml.h"

namespace devices {

namespace {

bool sameKey(const RecordValues::Element &a, const RecordValues::Element &b)
{
    // Meta elements match on metaName alone, a meta element never matches a plain one, and plain
    // elements match on namespace and name.
    if (a.meta || b.meta)
        return a.meta && b.meta && a.metaName == b.metaName;
    return a.ns == b.ns && a.name == b.name;
}

// The first element of that key, as look-ups find it; null when there is none.
const RecordValues::Element *firstOfKey(
    const QList<RecordValues::Element> &list, const RecordValues::Element &like)
{
    for (const RecordValues::Element &e : list) {
        if (sameKey(e, like))
            return &e;
    }
    return nullptr;
}

// The elements of mine whose value is not what the file held.
QList<RecordValues::Element> changedElements(
    const QList<RecordValues::Element> &before, const QList<RecordValues::Element> &mine)
{
    QList<RecordValues::Element> changed;
    for (const RecordValues::Element &e : mine) {
        // Only the first element of each key in mine is compared, as look-ups find it; later
        // duplicates are skipped.
        if (firstOfKey(mine, e) != &e)
            continue;
        const RecordValues::Element *old = firstOfKey(before, e);
        // An element counts as changed when before has no element of its key or its text or meta
        // content differs. An element found only in before produces nothing here.
        if (!old || old->text != e.text || old->metaContent != e.metaContent)
            changed.append(e);
    }
    return changed;
}

void setTags(RecordState &state, const QStringList &added, const QStringList &removed)
{
    if (added.isEmpty() && removed.isEmpty())
        return;
    QDomDocument &doc = state.document();
    QDomElement tags = ensureChildElement(doc, doc.documentElement(), QStringLiteral("tags"));
    QList<QDomElement> gone;
    QStringList present;
    // Only "tag" children are looked at: those whose text is in removed are collected and taken
    // out after the loop, and the rest are remembered as present.
    for (QDomElement e = tags.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() != QLatin1String("tag"))
            continue;
        if (removed.contains(e.text()))
            gone.append(e);
        else
            present.append(e.text());
    }
    for (QDomElement &e : gone)
        tags.removeChild(e);
    // An added id that is already present is not appended a second time.
    for (const QString &id : added) {
        if (!present.contains(id))
            state.appendTag(id);
    }
}

} // namespace

void layOverChanges(RecordState &state, const RecordValues &before, const RecordValues &mine)
{
    if (!state.usable())
        return;
    for (const RecordValues::Element &e : changedElements(before.metadata, mine.metadata)) {
        if (e.meta)
            state.setMetadata(e.metaName, e.metaContent);
        else if (e.ns == dcNs() && !dublinCoreElement(QStringLiteral("DC.") + e.name).isEmpty())
            state.setMetadata(QStringLiteral("DC.") + e.name, e.text);
    }
    for (const RecordValues::Element &e : changedElements(before.privateData, mine.privateData))
        state.setPrivateData(e.ns, e.name, e.text);

    QStringList added;
    // Tags are compared both ways: before [a,b] and mine [b,c] give added [c] and removed [a].
    for (const QString &id : mine.tags) {
        if (!before.tags.contains(id))
            added.append(id);
    }
    QStringList removed;
    for (const QString &id : before.tags) {
        if (!mine.tags.contains(id))
            removed.append(id);
    }
    setTags(state, added, removed);

    QDomDocument &doc = state.document();
    QDomElement root = doc.documentElement();
    if (mine.lastReadDate != before.lastReadDate
        || mine.lastReadBookmark != before.lastReadBookmark)
        state.setLastRead(mine.lastReadDate, mine.lastReadBookmark);
    // An empty addDate in mine never clears the stored one.
    if (mine.addDate != before.addDate && !mine.addDate.isEmpty())
        replaceText(doc, ensureChildElement(doc, root, QStringLiteral("addDate")), mine.addDate);
    if (mine.contentHref != before.contentHref) {
        QDomElement content = firstChildElement(root, libNs(), QStringLiteral("content"));
        // An empty href removes the content element; otherwise the element is ensured and its href
        // attribute is set.
        if (mine.contentHref.isEmpty()) {
            if (!content.isNull())
                root.removeChild(content);
        } else {
            ensureChildElement(doc, root, QStringLiteral("content"))
                .setAttribute(QStringLiteral("href"), mine.contentHref);
        }
    }
    // The state is marked changed even when nothing differed.
    state.changed();
}

} // namespace devices
