#include "libraryindex.h"

#include "deviceslog.h"
#include "dpdev.h"
#include "dpqt.h"
#include "dpstreams.h"
#include "libraryevents.h"
#include "recordlayover.h"
#include "urlpaths.h"

#include <QSet>

#include <functional>

namespace devices {

namespace {

// A partition client that hands the outcome to a function, then goes.
class CallbackClient : public dpio::PartitionClient
{
public:
    using Done = std::function<void(const QString &error, dp::Unknown *result)>;
    explicit CallbackClient(Done done)
        : m_done(std::move(done))
    { }
    int getInterfaceID() override { return dp::IID_PartitionClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void reportProgress(double) override { }
    void reportError(const dp::String &error) override
    {
        const QString e = dpStringToQString(error);
        // The first failure counts; a warning does not.
        if (!m_failed && (e.startsWith(QLatin1Char('E')) || e.startsWith(QLatin1Char('F')))) {
            m_failed = true;
            m_error = e;
        }
    }
    void finished(dp::Unknown *result) override
    {
        Done done = std::move(m_done);
        const QString error = m_error;
        delete this;
        if (done)
            done(error, result);
    }

private:
    Done m_done;
    QString m_error;
    bool m_failed = false;
};

int g_retryInterval = LibraryImpl::kDefaultRetryInterval;

// Whether a record file's bytes are what this program last read or wrote of it (by its digest);
// emptied, it holds nothing a write would take away.
bool holdsAsLastSeen(const QByteArray &bytes, const QByteArray &digest)
{
    return bytes.isEmpty() || RecordState::digestOfFile(bytes) == digest;
}

} // namespace

int LibraryImpl::retryInterval()
{
    return g_retryInterval;
}

void LibraryImpl::setRetryInterval(int ms)
{
    g_retryInterval = ms > 0 ? ms : kDefaultRetryInterval;
}

class LibraryImpl::TimerHook : public dptimer::TimerClient
{
public:
    explicit TimerHook(LibraryImpl *library)
        : m_library(library)
    { }
    int getInterfaceID() override { return dp::IID_LibraryTimerClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void timerFired(dptimer::Timer *) override { m_library->tick(); }

private:
    LibraryImpl *m_library;
};

LibraryImpl::LibraryImpl(dpio::Partition *partition, const QString &key)
    : m_partition(partition)
{
    m_libraryFolder = key;
    m_recordFolder = key + QLatin1String(dplib::kRecordFolder) + QLatin1Char('/');
    m_tagsFolder = key + QLatin1String(dplib::kTagFolder) + QLatin1Char('/');
    dpdev::Device *device = partition->getDevice();
    dpdev::DeviceProvider *provider = device ? device->getProvider() : nullptr;
    m_rootRelative = !(provider && provider->getIndex() == 0
        && partition->getPartitionType() == dp::String("Fixed"));
    // This PC's library is read at every start; a volume's files may change unseen elsewhere.
    if (!m_rootRelative && !recordProofFile().isEmpty())
        m_proofs = std::make_unique<RecordProofs>(recordProofFile());
    if (dptimer::TimerProvider *timers = dptimer::getProvider()) {
        m_timerHook = new TimerHook(this);
        m_timer = timers->createTimer(m_timerHook);
    }
    m_folders.append(key + QLatin1String(dplib::kRecordFolder));
    schedule();
    m_folders.append(key + QLatin1String(dplib::kTagFolder));
    schedule();
}

LibraryImpl::~LibraryImpl()
{
    if (m_timer)
        m_timer->release();
    m_timer = nullptr;
    delete m_timerHook;
    // Reached only through the last reference: detachAll() ran already where writes were due.
    for (const dp::ref<ContentRecordImpl> &r : std::as_const(m_recordsByUrl))
        r->state().library = nullptr;
    for (const dp::ref<ContentRecordImpl> &r : std::as_const(m_recordsByName))
        r->state().library = nullptr;
    for (const dp::ref<ContentTagImpl> &t : std::as_const(m_tagsById))
        t->state().library = nullptr;
    for (const dp::ref<ContentTagImpl> &t : std::as_const(m_tagsByName))
        t->state().library = nullptr;
}

void LibraryImpl::detachAll()
{
    dp::ref<LibraryImpl> keep(this);
    if (m_timer) {
        m_timer->release();
        m_timer = nullptr;
    }
    // This PC's own folder keeps what was changed in it. What other programs announced is read
    // first, as a tick does: their newer records take the changes here laid over them, never
    // this one's older version written over them.
    const bool closeWrites = !m_rootRelative && m_partition;
    if (closeWrites) {
        while (!m_changedFiles.isEmpty() && (!m_dirtyRecords.isEmpty() || !m_dirtyTags.isEmpty()))
            loadFile(m_changedFiles.takeLast());
        writeQueued();
        // A record another program saved in the moment of its write was read again: the change
        // is written over it now, as there is no later tick (a few times, should it save again).
        for (int again = 0; again < kRewritesAtClose && m_changedMeanwhile; ++again) {
            m_changedMeanwhile = false;
            writeQueued();
        }
    }
    // What still waits for room goes with the program: the patron heard of it when it began to
    // wait, the log names it now. A book's record the close could not write loses the patron's
    // changes for good: they are told now, once, as the write is not tried again.
    QSet<const RecordState *> told;
    const auto named = [&](const RecordState &state, const QString &folder, bool record) {
        if (state.waitsForRoom) {
            qCWarning(lcDevices).noquote()
                << "library record changes not saved, the record has no room for them and the "
                   "library closes:"
                << folder + state.name;
        } else if (state.pending && !state.name.isNull()) {
            qCWarning(lcDevices).noquote()
                << "library record changes not saved, the record could not be written and the "
                   "library closes:"
                << folder + state.name;
            if (closeWrites && record && !told.contains(&state)) {
                told.insert(&state);
                tellChangesWait(folder + state.name, state.metadata(QStringLiteral("DC.title")),
                    UnsavedChanges::CloseCannotWrite);
            }
        }
    };
    for (const dp::ref<ContentTagImpl> &t : std::as_const(m_dirtyTags))
        named(t->state(), m_tagsFolder, false);
    for (const dp::ref<ContentRecordImpl> &r : std::as_const(m_dirtyRecords))
        named(r->state(), m_recordFolder, true);
    if (m_proofs)
        m_proofs->save();
    for (const dp::ref<ContentRecordImpl> &r : std::as_const(m_recordsByUrl))
        r->state().library = nullptr;
    for (const dp::ref<ContentRecordImpl> &r : std::as_const(m_recordsByName))
        r->state().library = nullptr;
    for (const dp::ref<ContentTagImpl> &t : std::as_const(m_tagsById))
        t->state().library = nullptr;
    for (const dp::ref<ContentTagImpl> &t : std::as_const(m_tagsByName))
        t->state().library = nullptr;
    m_recordsByUrl.clear();
    m_recordsByName.clear();
    m_tagsById.clear();
    m_tagsByName.clear();
    m_dirtyRecords.clear();
    m_dirtyTags.clear();
    m_fileValues.clear();
    m_changedFiles.clear();
    m_folders.clear();
    m_listeners.clear();
}

QString LibraryImpl::contentBase() const
{
    if (!m_rootRelative)
        return m_libraryFolder;
    QString root = m_partition ? dpStringToQString(m_partition->getRootURL()) : QString();
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root;
}

void LibraryImpl::schedule()
{
    if (!m_timer || m_scheduled)
        return;
    m_scheduled = true;
    m_retryScheduled = false;
    m_timer->setTimeout(0);
}

void LibraryImpl::writeSoon()
{
    const qint64 wait
        = m_failedWrite.isValid() ? kFailedWriteSpacing - m_failedWrite.elapsed() : qint64(0);
    if (wait <= 0) {
        schedule();
        return;
    }
    // Shortens a retry already armed; a tick already due comes sooner anyway.
    if (!m_timer || m_scheduled)
        return;
    m_retryScheduled = true;
    m_timer->setTimeout(int(wait));
}

void LibraryImpl::scheduleRetry()
{
    if (!m_timer || m_scheduled || m_retryScheduled)
        return;
    m_retryScheduled = true;
    m_timer->setTimeout(retryInterval());
}

bool LibraryImpl::changesWait() const
{
    return m_loaded && (!m_dirtyRecords.isEmpty() || !m_dirtyTags.isEmpty());
}

// Called before the first change since the last write: the record's values are still what its
// file holds (nothing, for a record made here).
template <typename Item> void LibraryImpl::rememberFileValues(Item *item)
{
    const RecordState &state = item->state();
    if (!m_fileValues.contains(&state))
        m_fileValues.insert(&state, state.isNew ? RecordValues() : state.values);
}

void LibraryImpl::queueContentRecord(ContentRecordImpl *record)
{
    rememberFileValues(record);
    m_dirtyRecords.append(dp::ref<ContentRecordImpl>(record));
    schedule();
}

void LibraryImpl::queueTag(ContentTagImpl *tag)
{
    rememberFileValues(tag);
    m_dirtyTags.append(dp::ref<ContentTagImpl>(tag));
    schedule();
}

// A record whose write failed waits in the queue again, unless a change queued it meanwhile;
// the retry timer, the next change (writeSoon) or the library's close tries it again.
template <typename Item> void LibraryImpl::keepAfterFailure(Item *item)
{
    m_failedWrite.start();
    keepPending(item);
}

void LibraryImpl::keepPending(ContentRecordImpl *record, bool soon)
{
    if (!record->state().pending) {
        record->state().pending = true;
        m_dirtyRecords.append(dp::ref<ContentRecordImpl>(record));
    }
    soon ? schedule() : scheduleRetry();
}

void LibraryImpl::keepPending(ContentTagImpl *tag, bool soon)
{
    if (!tag->state().pending) {
        tag->state().pending = true;
        m_dirtyTags.append(dp::ref<ContentTagImpl>(tag));
    }
    soon ? schedule() : scheduleRetry();
}

// Waiting tags, then waiting records, each in the order they were queued; a write that fails
// queues its record again.
void LibraryImpl::writeQueued()
{
    const QList<dp::ref<ContentTagImpl>> tags = m_dirtyTags;
    m_dirtyTags.clear();
    for (const dp::ref<ContentTagImpl> &t : tags)
        writeTag(t.get());
    const QList<dp::ref<ContentRecordImpl>> records = m_dirtyRecords;
    m_dirtyRecords.clear();
    for (const dp::ref<ContentRecordImpl> &r : records)
        writeContentRecord(r.get());
}

void LibraryImpl::tick()
{
    dp::ref<LibraryImpl> keep(this);
    m_scheduled = false;
    m_retryScheduled = false;
    m_changedMeanwhile = false;
    int budget = kSliceSize;
    while (!m_changedFiles.isEmpty() && budget > 0) {
        --budget;
        loadFile(m_changedFiles.takeLast());
    }
    while (!m_folders.isEmpty() && budget > 0) {
        --budget;
        scanFolder(m_folders.takeLast());
    }
    if (!m_loaded && m_changedFiles.isEmpty() && m_folders.isEmpty()) {
        m_loaded = true;
        if (m_proofs)
            m_proofs->save();
        forEachListener([this](dplib::LibraryListener *l) { l->libraryLoaded(this); });
    }
    if (m_loaded)
        writeQueued();
    if (!m_changedFiles.isEmpty() || !m_folders.isEmpty())
        schedule();
    else if (changesWait())
        scheduleRetry();
    else if (m_timer && !m_scheduled)
        m_timer->cancel(); // a retry repeats until told otherwise
}

void LibraryImpl::addContentRecord(const dp::String &url, dplib::ContentRecord *source)
{
    createContentRecord(url, source);
}

dp::ref<dplib::ContentRecord> LibraryImpl::createContentRecord(
    const dp::String &dpUrl, dplib::ContentRecord *source)
{
    const QString url = dpStringToQString(dpUrl);
    if (url.isEmpty() || m_recordsByUrl.contains(url))
        return dp::ref<dplib::ContentRecord>();
    QString name;
    const QString base = contentBase();
    if (m_rootRelative) {
        if (!url.startsWith(base))
            return dp::ref<dplib::ContentRecord>();
        name = url.mid(base.size()) + QLatin1String(".xml");
    } else if (url.startsWith(m_libraryFolder)) {
        name = url.mid(m_libraryFolder.size()) + QLatin1String(".xml");
    }
    // The name must not climb out of the record folder.
    if (!name.isNull() && nativePathForUrl(m_recordFolder + name).kind == NativePath::Unsupported
        && nativePathForUrl(m_recordFolder).kind != NativePath::Unsupported)
        return dp::ref<dplib::ContentRecord>();
    dp::ref<ContentRecordImpl> record(new ContentRecordImpl(this, name, url, source));
    m_recordsByUrl.insert(url, record);
    if (!name.isNull())
        m_recordsByName.insert(name, record);
    record->state().pending = true;
    queueContentRecord(record.get());
    if (source) {
        for (const dp::ref<dplib::ContentTag> &t : source->getTags()) {
            const QString id = dpStringToQString(t->getTagID());
            if (id.isEmpty() || m_tagsById.contains(id))
                continue;
            dp::ref<ContentTagImpl> copy(new ContentTagImpl(this, id, t.get()));
            m_tagsById.insert(id, copy);
            copy->state().pending = true;
            queueTag(copy.get());
        }
    }
    return dp::ref<dplib::ContentRecord>(record.get());
}

dp::ref<dplib::ContentRecord> LibraryImpl::getContentRecordByURL(const dp::String &url)
{
    return dp::ref<dplib::ContentRecord>(m_recordsByUrl.value(dpStringToQString(url)).get());
}

// A record is written only whole, and only as a new start takes it: within the size it reads and
// with the room for changes it asks of every record. One that would not be is not written. Its
// file keeps what it holds, and its changes wait in it, tried again as a failed write is and laid
// over what another program writes meanwhile, so that they are written once there is room; the
// patron hears of it once. A text that would not read back
// (no XML name, say) is not written either; the record then goes back to what its file holds,
// so that the book keeps its record and the next change is written as usual.
bool LibraryImpl::fitSmallFileLimit(RecordState &state, const QByteArray &text,
    const RecordState::Written &written, const QString &url)
{
    // Never an empty record: a text that is empty would not read back.
    if (!text.isEmpty())
        return true;
    if (written.tooLarge > 0) {
        if (!state.waitsForRoom) {
            state.waitsForRoom = true;
            const QString why = written.lacksRoom
                ? QStringLiteral("with too little room for changes")
                : QStringLiteral("over the size limit of small files");
            const QString size = written.lacksRoom
                ? QStringLiteral("(%1 bytes with the room, over %2)")
                      .arg(written.tooLarge)
                      .arg(FileAccess::kSmallFileLimit)
                : QStringLiteral("(%1 bytes)").arg(written.tooLarge);
            qCWarning(lcDevices).noquote()
                << QStringLiteral("library record %1, not written, its changes wait:").arg(why)
                << url << size;
            tellChangesWait(url, state.metadata(QStringLiteral("DC.title")));
            // Taken on a proof that it had room: the proof was wrong, the next start proves the
            // record afresh.
            if (m_proofs && !state.vouchedBy().isEmpty()) {
                m_proofs->remove(state.vouchedBy());
                qCInfo(lcDevices).noquote()
                    << "library record proof found wrong, the record is proven again when next "
                       "read:"
                    << url;
            }
        }
        return false;
    }
    qCWarning(lcDevices).noquote()
        << "library record not written, kept as its file holds it:" << url;
    m_fileValues.remove(&state);
    state.waitsForRoom = false;
    if (!state.isNew)
        loadFile(url);
    return false;
}

template <typename Item> bool LibraryImpl::fileAsLastSeen(Item *item, const QString &url)
{
    using SmallFile = FilePartition::SmallFile;
    RecordState &state = item->state();
    // Records are looked at one after another: read into the same buffer.
    QByteArray &bytes = m_lookBuffer;
    switch (readRecordFile(url, &bytes)) {
    case SmallFile::Read:
        break;
    case SmallFile::Missing:
    case SmallFile::NotPlain:
        // Nothing a write would take away: what is not a file (a link among it) is replaced by
        // the record's own, never written through.
        return true;
    case SmallFile::TooLarge:
        // Grown past what this program reads: refused, as when announced (unless it shrank
        // meanwhile, and was read).
        loadFile(url);
        return state.library == this && state.usable() && state.pending;
    case SmallFile::Unreadable:
        qCWarning(lcDevices).noquote()
            << "library record not written, kept for the next try:" << url
            << "- its file could not be read to see whether it changed";
        // Taken off the queue for this write, it goes back on.
        state.pending = false;
        keepAfterFailure(item);
        return false;
    }
    if (holdsAsLastSeen(bytes, state.fileDigest))
        return true;
    qCInfo(lcDevices).noquote()
        << "library record changed on disk since it was read, read again before it is written:"
        << url;
    // Shared, not copied: the buffer may be read into again while the record is taken.
    const QByteArray text = bytes;
    takeFile(url, text, QString());
    return state.library == this && state.usable() && state.pending;
}

// Records and tags are written alike. One without a file name first gets a new file of its own
// below its folder; the folder and the name map are read when the file is made.
template <typename Item>
void LibraryImpl::writeInNewFile(Item *item, const QString &base, QString LibraryImpl::*folder,
    QMap<QString, dp::ref<Item>> LibraryImpl::*byName, void (LibraryImpl::*writeNamed)(Item *))
{
    dp::ref<Item> keep(item);
    dp::ref<LibraryImpl> self(this);
    m_partition->createUniqueFile(qStringToDpString(base), ".xml",
        new CallbackClient([this, self, keep, base, folder, byName, writeNamed](
                               const QString &error, dp::Unknown *result) {
            if (keep->state().library != this)
                return;
            if (!error.isEmpty() || !result) {
                qCWarning(lcDevices).noquote()
                    << "library record file not made, kept for the next try:" << base << "-"
                    << error;
                // Taken off the queue for this write, it goes back on.
                keep->state().pending = false;
                keepAfterFailure(keep.get());
                return;
            }
            auto *props = static_cast<dp::PropertyObject *>(
                result->getOptionalInterface("dp::PropertyObject"));
            const QString url = props ? dpStringToQString(props->getProperty("URL")) : QString();
            if (!url.startsWith(this->*folder))
                return;
            keep->state().name = url.mid((this->*folder).size());
            (this->*byName).insert(keep->state().name, keep);
            (this->*writeNamed)(keep.get());
        }));
}

// Writes the item's file; once it is on disk the listeners hear of it (announce(listener, item,
// wasNew)) and so do the other programs, with the created or changed event.
template <typename Item, typename Announce>
void LibraryImpl::writeNamedFile(Item *item, const QString &folder, Announce announce,
    const char *createdEvent, const char *changedEvent)
{
    // A record the reading refused is never written over its file.
    if (!item->state().usable()) {
        item->state().pending = false;
        return;
    }
    const QString url = folder + item->state().name;
    // Only over what this program read or wrote: another program's record is read first.
    if (!fileAsLastSeen(item, url))
        return;
    RecordState::Written asWritten;
    const QByteArray text = item->state().serialize(&asWritten);
    item->state().pending = false;
    if (!fitSmallFileLimit(item->state(), text, asWritten, url)) {
        if (asWritten.tooLarge > 0)
            keepPending(item);
        return;
    }
    dp::ref<Item> keep(item);
    dp::ref<LibraryImpl> self(this);
    const RecordValues written = item->state().values;
    const auto done = [this, self, keep, url, announce, createdEvent, changedEvent, written, text](
                          const QString &error, bool changedMeanwhile) {
        if (keep->state().library != this)
            return;
        if (changedMeanwhile) {
            // Saved by another program in the moment of the write, after the look above: its
            // record stays, is read as an announced change is, and the change here is written
            // over it at the next tick.
            qCInfo(lcDevices).noquote() << "library record changed on disk as it was written, "
                                           "read again before the change is written:"
                                        << url;
            keepPending(keep.get(), true);
            loadFile(url);
            m_changedMeanwhile = true;
            return;
        }
        if (!error.isEmpty()) {
            qCWarning(lcDevices).noquote()
                << "library record not written, kept for the next try:" << url << "-" << error;
            keepAfterFailure(keep.get());
            return;
        }
        keep->state().fileDigest = RecordState::digestOfFile(text);
        // A change made while the write was under way waits on what was written.
        if (keep->state().pending)
            m_fileValues.insert(&keep->state(), written);
        else
            m_fileValues.remove(&keep->state());
        const bool wasNew = keep->state().isNew;
        keep->state().isNew = false;
        keep->state().waitsForRoom = false;
        forEachListener([&](dplib::LibraryListener *l) { announce(l, keep.get(), wasNew); });
        broadcastLibraryEvent(QLatin1String(wasNew ? createdEvent : changedEvent), url);
    };
    if (auto *files = dynamic_cast<FilePartition *>(m_partition.get())) {
        // Looked at once more as the new file takes the name: what was compared above, or what
        // a write here left since (a change made while it was under way), is written over.
        const QByteArray compared = item->state().fileDigest;
        QString error;
        const FileAccess::Finished finished = files->writeSmallFile(
            url, text,
            [&compared](const QByteArray &bytes) { return holdsAsLastSeen(bytes, compared); },
            &error);
        done(error, finished == FileAccess::Finished::ChangedMeanwhile);
        return;
    }
    dpio::Stream *data = dpio::createMemoryStream(qByteArrayToDpData(text), "text/xml");
    m_partition->writeFile(qStringToDpString(url), data,
        new CallbackClient([done](const QString &error, dp::Unknown *) { done(error, false); }));
    data->release();
}

// The record and tag versions below look alike on purpose: each only names what is its own
// kind's (its file name, folder, name map, listener calls and events) for the shared steps.
void LibraryImpl::writeContentRecord(ContentRecordImpl *record)
{
    if (record->state().library != this)
        return;
    if (!record->state().name.isNull()) {
        writeNamedContentRecord(record);
        return;
    }
    const QString stem = contentFileStem(dpStringToQString(record->getContentURL()));
    const QString base = m_recordFolder + QLatin1String(dplib::kExternalFolder) + QLatin1Char('/')
        + percentEscape(stem);
    writeInNewFile(record, base, &LibraryImpl::m_recordFolder, &LibraryImpl::m_recordsByName,
        &LibraryImpl::writeNamedContentRecord);
}

void LibraryImpl::writeNamedContentRecord(ContentRecordImpl *record)
{
    writeNamedFile(
        record, m_recordFolder,
        [this](dplib::LibraryListener *l, ContentRecordImpl *r, bool wasNew) {
            if (wasNew)
                l->contentRecordAdded(this, r);
            else
                l->contentRecordChanged(this, r);
        },
        dplib::kEventRecordCreated, dplib::kEventRecordChanged);
}

void LibraryImpl::writeTag(ContentTagImpl *tag)
{
    if (tag->state().library != this)
        return;
    if (!tag->state().name.isNull()) {
        writeNamedTag(tag);
        return;
    }
    const QString id = tag->tagId();
    const int sep = id.lastIndexOf(QLatin1String("::"));
    const QString tagName = sep < 0 ? id : id.mid(sep + 2);
    const QString base = m_tagsFolder + tagFileStem(tagName);
    writeInNewFile(tag, base, &LibraryImpl::m_tagsFolder, &LibraryImpl::m_tagsByName,
        &LibraryImpl::writeNamedTag);
}

void LibraryImpl::writeNamedTag(ContentTagImpl *tag)
{
    writeNamedFile(
        tag, m_tagsFolder,
        [this](dplib::LibraryListener *l, ContentTagImpl *t, bool wasNew) {
            if (wasNew)
                l->tagAdded(this, t);
            else
                l->tagChanged(this, t);
        },
        dplib::kEventTagCreated, dplib::kEventTagChanged);
}

void LibraryImpl::removeRecordFile(const QString &url, const std::function<void(bool)> &done)
{
    dp::ref<LibraryImpl> self(this);
    m_partition->removeFile(qStringToDpString(url),
        new CallbackClient([this, self, url, done](const QString &error, dp::Unknown *) {
            if (error.isEmpty()) {
                done(true);
                return;
            }
            // A file that was already gone counts as removed; one that is still there does not.
            dpio::Stream *stream = m_partition->readFile(qStringToDpString(url), nullptr, 1);
            if (stream)
                stream->release();
            qCDebug(lcDevices) << "record file not removed" << error;
            done(stream == nullptr);
        }));
}

} // namespace devices
