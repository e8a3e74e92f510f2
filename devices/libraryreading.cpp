// The reading side of the library index: the record folders scanned, record and tag files
// read (again, after another program's change), and the events of other programs that ask
// for it.

#include "libraryindex.h"

#include "deviceslog.h"
#include "dpqt.h"
#include "dpstreams.h"
#include "filepartition.h"
#include "recordlayover.h"
#include "urlpaths.h"

#include <type_traits>

namespace devices {

bool LibraryImpl::readWhole(const QString &url, QByteArray *bytes, std::size_t limit)
{
    if (!m_partition)
        return false;
    // Records are small: read plainly, without a stream, a mapping or a content type.
    if (auto *files = dynamic_cast<FilePartition *>(m_partition.get()))
        return files->readSmallFile(url, bytes);
    dpio::Stream *stream = m_partition->readFile(qStringToDpString(url), nullptr, 1);
    if (!stream)
        return false;
    dp::Data data;
    dp::String error;
    const bool ok = dpio::readWholeStream(stream, &data, nullptr, &error, limit);
    stream->release();
    if (ok)
        *bytes = dpDataToQByteArray(data);
    else if (error == dp::String("E_IO_READ too large"))
        qCWarning(lcDevices).noquote()
            << "file over the size limit of small files, not read:" << url;
    return ok;
}

FilePartition::SmallFile LibraryImpl::readRecordFile(const QString &url, QByteArray *bytes)
{
    using SmallFile = FilePartition::SmallFile;
    if (!m_partition)
        return SmallFile::Unreadable;
    if (auto *files = dynamic_cast<FilePartition *>(m_partition.get()))
        return files->lookAtSmallFile(url, bytes);
    dpio::Stream *stream = m_partition->readFile(qStringToDpString(url), nullptr, 1);
    if (!stream)
        return SmallFile::Missing;
    dp::Data data;
    dp::String error;
    const bool ok = dpio::readWholeStream(
        stream, &data, nullptr, &error, std::size_t(FileAccess::kSmallFileLimit));
    stream->release();
    if (ok) {
        *bytes = dpDataToQByteArray(data);
        return SmallFile::Read;
    }
    if (error == dp::String("E_IO_READ too large")) {
        qCWarning(lcDevices).noquote()
            << "file over the size limit of small files, not read:" << url;
        return SmallFile::TooLarge;
    }
    return SmallFile::Unreadable;
}

namespace {

// Why a record file over the size limit is refused, unread.
QString tooLargeRefusal()
{
    return QStringLiteral("the file is over the size limit of small files (%1 bytes)")
        .arg(FileAccess::kSmallFileLimit);
}

// The hidden name a record's write gives its new file before the record's own: a write cut
// short (the program killed among it, where the volume cannot make files without a name) leaves
// it behind.
bool isRecordLeftover(const QString &name)
{
    QString target;
    return ConfinedFileAccess::isTemporaryName(name, &target)
        && target.endsWith(QLatin1String(".xml"));
}

} // namespace

void LibraryImpl::scanFolder(const QString &url)
{
    if (auto *files = dynamic_cast<FilePartition *>(m_partition.get())) {
        QList<FileAccess::Entry> entries;
        if (!files->listFolder(url, &entries))
            return;
        for (const FileAccess::Entry &entry : std::as_const(entries)) {
            const QString child = url + QLatin1Char('/') + percentEscape(entry.name);
            if (entry.isFolder)
                m_folders.append(child);
            else if (isRecordLeftover(entry.name))
                files->removeLeftover(child);
            else
                m_changedFiles.append(child);
        }
        return;
    }
    QByteArray listing;
    // A listing is made by the partition, not read from a file: it has the limit of streams.
    if (!readWhole(url, &listing, dpio::kWholeStreamLimit) || listing.isEmpty())
        return;
    const QList<QByteArray> lines = listing.split('\n');
    for (const QByteArray &line : lines) {
        const int space = line.lastIndexOf(' ');
        if (space < 0)
            continue;
        const QString name = QString::fromUtf8(line.left(space));
        const QByteArray type = line.mid(space + 1);
        const QString child = url + QLatin1Char('/') + percentEscape(name);
        if (type == "application/x-folder")
            m_folders.append(child);
        else
            m_changedFiles.append(child);
    }
}

namespace {

// A record file that cannot be read stays as it is: the record answers empty values and is
// never written over the file, so the one who looks into it must learn why.
void warnIfRefused(const QString &url, const RecordState &state)
{
    if (!state.usable())
        qCWarning(lcDevices).noquote()
            << "library record not readable, left as it is:" << url << "-" << state.error();
    else if (state.mended())
        qCInfo(lcDevices).noquote()
            << "library record read without the characters XML cannot hold:" << url;
}

} // namespace

// A record read again after another program wrote its file. A change made here that still
// waits to be written is laid over what was read, and written with it.
template <typename Item>
void LibraryImpl::reread(
    Item *item, const QByteArray &text, const QString &url, const QString &refusal)
{
    RecordState &state = item->state();
    state.fileDigest = RecordState::digestOfFile(text);
    const auto reload = [&]() {
        if (refusal.isNull())
            item->reload(text);
        else
            item->refuse(refusal);
    };
    if (!state.pending || !state.usable() || !m_fileValues.contains(&state)) {
        reload();
        return;
    }
    const RecordValues before = m_fileValues.value(&state);
    const RecordValues mine = state.values;
    // The book the patron knows, should the record be refused now.
    const QString title = state.metadata(QStringLiteral("DC.title"));
    reload();
    if (!state.usable() && state.lacksRoom()) {
        // Another program's record, read well but with too little room for changes: it stays,
        // and the change waiting here is laid over it, written only once the whole of it fits
        // with that room (fitSmallFileLimit); this one's older version never goes over it.
        qCInfo(lcDevices).noquote()
            << "library record rewritten elsewhere with little room for changes, the change "
               "here is laid over it and waits for room:"
            << url;
        item->reload(text, false);
    }
    if (!state.usable()) {
        // Written by the other program in a form this one cannot read: its file stays as it is,
        // never written over with this one's older version. The change waiting here has nothing
        // to be made in: it is not made, and the patron is told, as for a change to a record
        // refused when read.
        m_fileValues.remove(&state);
        state.pending = false;
        state.waitsForRoom = false;
        tellChangeRefused(state, std::is_same_v<Item, ContentTagImpl>, title);
        return;
    }
    m_fileValues.insert(&state, state.values);
    layOverChanges(state, before, mine);
}

void LibraryImpl::loadFile(const QString &url)
{
    if (!url.endsWith(QLatin1String(".xml")))
        return;
    QByteArray text;
    switch (readRecordFile(url, &text)) {
    case FilePartition::SmallFile::Read:
        if (!text.isEmpty())
            takeFile(url, text, QString());
        return;
    case FilePartition::SmallFile::TooLarge:
        // Grown past what this program reads: a record known here is refused, never written
        // over.
        takeFile(url, QByteArray(), tooLargeRefusal());
        return;
    default:
        return;
    }
}

void LibraryImpl::takeFile(const QString &url, const QByteArray &text, const QString &refusal)
{
    if (url.startsWith(m_recordFolder)) {
        const QString name = url.mid(m_recordFolder.size());
        dp::ref<ContentRecordImpl> record = m_recordsByName.value(name);
        const bool isNew = !record;
        if (isNew && !refusal.isNull())
            return;
        // A record made here is told as added once it is written, not before.
        const bool announce = m_loaded && (isNew || !record->state().isNew);
        if (isNew) {
            record = new ContentRecordImpl(this, name, text);
            record->state().fileDigest = RecordState::digestOfFile(text);
        } else {
            m_recordsByUrl.remove(dpStringToQString(record->getContentURL()));
            reread(record.get(), text, url, refusal);
        }
        warnIfRefused(url, record->state());
        m_provenWhenRead += record->state().provenWhenRead();
        m_recordsByUrl.insert(dpStringToQString(record->getContentURL()), record);
        m_recordsByName.insert(name, record);
        if (announce) {
            forEachListener([&](dplib::LibraryListener *l) {
                if (isNew)
                    l->contentRecordAdded(this, record.get());
                else
                    l->contentRecordChanged(this, record.get());
            });
        }
    } else if (url.startsWith(m_tagsFolder)) {
        const QString name = url.mid(m_tagsFolder.size());
        dp::ref<ContentTagImpl> tag = m_tagsByName.value(name);
        const bool isNew = !tag;
        if (isNew && !refusal.isNull())
            return;
        const bool announce = m_loaded && (isNew || !tag->state().isNew);
        if (isNew) {
            tag = new ContentTagImpl(this, name, text);
            tag->state().fileDigest = RecordState::digestOfFile(text);
        } else {
            reread(tag.get(), text, url, refusal);
        }
        warnIfRefused(url, tag->state());
        m_provenWhenRead += tag->state().provenWhenRead();
        if (tag->tagId().isEmpty())
            return;
        m_tagsById.insert(tag->tagId(), tag);
        m_tagsByName.insert(name, tag);
        if (announce) {
            forEachListener([&](dplib::LibraryListener *l) {
                if (isNew)
                    l->tagAdded(this, tag.get());
                else
                    l->tagChanged(this, tag.get());
            });
        }
    }
}

// A change to a record the reading refused has nothing to be made in: it is not kept, and the
// file stays as it is. The patron is told once, until the record is read in a form this program
// takes: not again at each save of another program that leaves it refused.
void LibraryImpl::tellChangeRefused(RecordState &state, bool tag, const QString &title)
{
    if (state.refusalTold)
        return;
    state.refusalTold = true;
    const QString url = (tag ? m_tagsFolder : m_recordFolder) + state.name;
    qCWarning(lcDevices).noquote()
        << "library record not readable, a change to it is not saved:" << url << "-"
        << state.error();
    tellChangesWait(url, title.isNull() ? state.metadata(QStringLiteral("DC.title")) : title,
        UnsavedChanges::RecordRefused);
}

void LibraryImpl::handleEvent(const QString &name, const QString &payload)
{
    const QString suffix = name.mid(int(qstrlen(dplib::kEventPrefix)));
    const bool inRecords = payload.startsWith(m_recordFolder);
    const bool inTags = payload.startsWith(m_tagsFolder);
    if (suffix == QLatin1String("annot/changed") || suffix == QLatin1String("thumb/changed")) {
        if (!inRecords)
            return;
        dp::ref<ContentRecordImpl> r = m_recordsByName.value(payload.mid(m_recordFolder.size()));
        if (!r)
            return;
        const bool annotation = suffix.startsWith(QLatin1String("annot"));
        forEachListener([&](dplib::LibraryListener *l) {
            if (annotation)
                l->contentAnnotationChanged(this, r.get());
            else
                l->contentThumbnailChanged(this, r.get());
        });
    } else if (suffix == QLatin1String("cr/removed")) {
        if (!inRecords)
            return;
        dp::ref<ContentRecordImpl> r = m_recordsByName.value(payload.mid(m_recordFolder.size()));
        if (r)
            dropContentRecord(r.get(), false);
    } else if (suffix == QLatin1String("tag/removed")) {
        if (!inTags)
            return;
        dp::ref<ContentTagImpl> t = m_tagsByName.value(payload.mid(m_tagsFolder.size()));
        if (t)
            dropTag(t.get(), false);
    } else if (suffix == QLatin1String("cr/created") || suffix == QLatin1String("cr/changed")) {
        if (inRecords) {
            m_changedFiles.append(payload);
            schedule();
        }
    } else if (suffix == QLatin1String("tag/created") || suffix == QLatin1String("tag/changed")) {
        if (inTags) {
            m_changedFiles.append(payload);
            schedule();
        }
    }
}

} // namespace devices
