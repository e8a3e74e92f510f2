#pragma once

// The library index of one partition's document folder: scans the record folders in slices on
// a kit timer, keeps every content and tag record in memory, writes changed records back and
// tells its listeners. One per folder in the process (dplib::getPartitionLibrary).

#include "dpio.h"
#include "dplib.h"
#include "dptimer.h"
#include "fileaccess.h"
#include "filepartition.h"
#include "libraryrecords.h"
#include "recordproofs.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace devices {

class LibraryImpl : public dplib::Library
{
public:
    LibraryImpl(dpio::Partition *partition, const QString &key);
    ~LibraryImpl() override;

    // Files or folders handled in one tick.
    static constexpr int kSliceSize = 4;
    // How long a change whose write failed waits before it is tried again, unless another
    // change comes to it first.
    static constexpr int kDefaultRetryInterval = 30000;
    // A change after a failed write is tried at the next tick, but no sooner than this after the
    // failure, so that changes in quick succession do not try a failing disk at every one.
    static constexpr int kFailedWriteSpacing = 1000;
    static int retryInterval();
    static void setRetryInterval(int ms); // tests

    QString libraryFolder() const { return m_libraryFolder; }
    QString recordFolder() const { return m_recordFolder; }
    QString tagsFolder() const { return m_tagsFolder; }
    QString contentBase() const;
    bool isRootRelative() const { return m_rootRelative; }

    // Called by the records.
    void queueContentRecord(ContentRecordImpl *record);
    void queueTag(ContentTagImpl *tag);
    void reportThumbnailChanged(ContentRecordImpl *record);
    void reportAnnotationChanged(ContentRecordImpl *record);
    // A record already queued changed again: its write is tried at the next tick, one whose
    // write failed too (kFailedWriteSpacing after the failure at the soonest).
    void writeSoon();
    // A change came to a record (a tag's, with tag) the reading refused: it is not made, and
    // the patron is told, of the book by the title given, else by the one the record holds.
    void tellChangeRefused(RecordState &state, bool tag, const QString &title = QString());
    dp::ref<ContentTagImpl> tagById(const QString &id);

    // Records read that were written back to prove that they can be (tests).
    int recordsProvenWhenRead() const { return m_provenWhenRead; }
    // The records proven before, remembered across starts; null when they are not (a library
    // other than this PC's, or no file for them).
    RecordProofs *recordProofs() const { return m_proofs.get(); }

    // One tick of work (the timer's call).
    void tick();
    void writeQueued();
    // An event from another program already found to concern this library.
    void handleEvent(const QString &name, const QString &payload);
    // The partition went: listeners hear libraryRemoved.
    void announceRemoved();
    void detachAll();

    int getInterfaceID() override { return dp::IID_Library; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dpio::Partition *getPartition() override { return m_partition.get(); }
    bool isLoaded() override { return m_loaded; }
    void addContentRecord(const dp::String &url, dplib::ContentRecord *source) override;
    dp::ref<dplib::ContentRecord> createContentRecord(
        const dp::String &url, dplib::ContentRecord *source) override;
    dp::ref<dplib::ContentRecord> getContentRecordByURL(const dp::String &url) override;
    void removeContentRecord(dplib::ContentRecord *record) override;
    std::vector<dp::ref<dplib::ContentTag>> getTags(dplib::ContentTag *parent) override;
    std::vector<dp::ref<dplib::ContentRecord>> getContentRecords(dplib::ContentTag *tag) override;
    dp::ref<dplib::ContentTag> getTag(const dp::String &id) override;
    void removeTag(dplib::ContentTag *tag) override;
    void addListener(dplib::LibraryListener *listener) override;
    void removeListener(dplib::LibraryListener *listener) override;

private:
    class TimerHook;
    template <typename F> void forEachListener(F f);
    void schedule();
    // Arms the timer for the next try of a waiting change, unless a tick is due sooner.
    void scheduleRetry();
    bool changesWait() const;
    template <typename Item> void rememberFileValues(Item *item);
    // Reads the record again from text, or, with a refusal, takes it as refused for it.
    template <typename Item>
    void reread(Item *item, const QByteArray &text, const QString &url, const QString &refusal);
    // Whether the item's file still holds what this program last read or wrote of it, so that
    // its write takes away nothing it did not read. A file changed since is read first, as an
    // announced change is, and the change here laid over it; false when the item is then not
    // to be written (its file was refused, or could not be read: the change waits).
    template <typename Item> bool fileAsLastSeen(Item *item, const QString &url);
    // Whether the record's text may be written. False when there is none: for a text that would
    // pass the size limit or leave too little room for changes (as `written` tells) the changes
    // wait, told once; otherwise the record goes back to what its file holds.
    bool fitSmallFileLimit(RecordState &state, const QByteArray &text,
        const RecordState::Written &written, const QString &url);
    void scanFolder(const QString &url);
    void loadFile(const QString &url);
    // The record or tag file at url, as read (text), or refused unread (refusal): a file not
    // known yet is only taken when read.
    void takeFile(const QString &url, const QByteArray &text, const QString &refusal);
    void writeContentRecord(ContentRecordImpl *record);
    void writeNamedContentRecord(ContentRecordImpl *record);
    void writeTag(ContentTagImpl *tag);
    void writeNamedTag(ContentTagImpl *tag);
    template <typename Item>
    void writeInNewFile(Item *item, const QString &base, QString LibraryImpl::*folder,
        QMap<QString, dp::ref<Item>> LibraryImpl::*byName, void (LibraryImpl::*writeNamed)(Item *));
    template <typename Item, typename Announce>
    void writeNamedFile(Item *item, const QString &folder, Announce announce,
        const char *createdEvent, const char *changedEvent);
    // Back in the queue, tried again at the retry, or soon at the next tick.
    void keepPending(ContentRecordImpl *record, bool soon = false);
    void keepPending(ContentTagImpl *tag, bool soon = false);
    // keepPending() for an item whose write (or the look before it) failed.
    template <typename Item> void keepAfterFailure(Item *item);
    void dropContentRecord(ContentRecordImpl *record, bool announce);
    void dropTag(ContentTagImpl *tag, bool announce);
    // Removes the file at url; calls done(true) once it is gone.
    void removeRecordFile(const QString &url, const std::function<void(bool)> &done);
    // A small file (a record, a tag) read whole; one over the limit is refused unread and
    // logged.
    bool readWhole(const QString &url, QByteArray *bytes,
        std::size_t limit = std::size_t(FileAccess::kSmallFileLimit));
    // A record or tag file read whole, and what stood there when it could not be.
    FilePartition::SmallFile readRecordFile(const QString &url, QByteArray *bytes);

    int m_provenWhenRead = 0;
    std::unique_ptr<RecordProofs> m_proofs;
    bool m_scheduled = false;
    bool m_retryScheduled = false;
    // Since the last write that failed; invalid before the first.
    QElapsedTimer m_failedWrite;
    // What the look before a write reads a record's file into.
    QByteArray m_lookBuffer;
    // A write found its record saved by another program in the moment it was written.
    bool m_changedMeanwhile = false;
    // How often the close writes a record again that another program saves as it is written.
    static constexpr int kRewritesAtClose = 3;
    bool m_loaded = false;
    bool m_rootRelative = true;
    QStringList m_changedFiles;
    QStringList m_folders;
    QList<dp::ref<ContentRecordImpl>> m_dirtyRecords;
    QList<dp::ref<ContentTagImpl>> m_dirtyTags;
    // The values a record's file held when the record last changed here after a read or a
    // write; kept until the change is written.
    QHash<const RecordState *, RecordValues> m_fileValues;
    QString m_libraryFolder;
    QString m_recordFolder;
    QString m_tagsFolder;
    dp::ref<dpio::Partition> m_partition;
    TimerHook *m_timerHook = nullptr;
    dptimer::Timer *m_timer = nullptr;
    QList<dplib::LibraryListener *> m_listeners;
    QMap<QString, dp::ref<ContentTagImpl>> m_tagsByName;
    QMap<QString, dp::ref<ContentTagImpl>> m_tagsById;
    QMap<QString, dp::ref<ContentRecordImpl>> m_recordsByName;
    QMap<QString, dp::ref<ContentRecordImpl>> m_recordsByUrl;
};

// In the header: the reading side of the index tells the listeners too.
template <typename F> void LibraryImpl::forEachListener(F f)
{
    // A listener may remove itself (or another) while it is told.
    const QList<dplib::LibraryListener *> listeners = m_listeners;
    dp::ref<LibraryImpl> keep(this);
    for (dplib::LibraryListener *l : listeners) {
        if (m_listeners.contains(l))
            f(l);
    }
}

// The open library of a document-folder key (with a trailing "/"), or null.
LibraryImpl *openLibrary(const QString &key);
// Whether the URL names a file below the record or tag folder of a library open here, with no
// "." or ".." step (escaped or not) and nothing but a path.
bool isOpenLibraryFile(const QString &url);
// Drops every open library (tests and shut-down); unwritten records of this PC's folder are
// written first.
void closeAllLibraries();
// The file in which this PC's library remembers the records it proved it can write back, so
// that a start does not prove them again; empty (as at first) for nowhere. Taken by libraries
// opened afterwards.
void setRecordProofFile(const QString &path);
QString recordProofFile();
// Why a record's changes are not saved.
enum class UnsavedChanges {
    // Kept, they wait unwritten because the record would pass the size limit of small files or
    // leave too little room for changes; told once for each record until they are written.
    WaitForRoom,
    // Not kept: they came to a record that was refused when read (its file stays as it is);
    // told once until it is read in a form the library takes.
    RecordRefused,
    // Lost: this PC's library closes and the record's file could not be written (a full disk,
    // say); told once for each record, at the close only (until then the write is tried again).
    CloseCannotWrite,
};
// Whom the libraries tell that a record's changes are not saved: the record file's URL, the title
// the record holds, and why. None (the default) tells nobody.
using ChangesWaitHandler
    = std::function<void(const QString &recordUrl, const QString &title, UnsavedChanges why)>;
void setChangesWaitHandler(ChangesWaitHandler handler);
void tellChangesWait(const QString &recordUrl, const QString &title,
    UnsavedChanges why = UnsavedChanges::WaitForRoom);

} // namespace devices
