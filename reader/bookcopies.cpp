// What the program knows of the copies of books on devices: what was read of each file, and the
// notes of the copies it made, kept apart from how the copies are made.
#include "booktransfer.h"

#include "bookfacts.h"
#include "fileaccess.h"

#include <QHash>
#include <QMutex>

#include <sys/stat.h>

namespace {

// What sets a file apart from the one that stood at its name before: a file written to or put in
// its place has another change time, whatever its size and modification time say. Device and
// inode numbers are left out: a volume plugged in again gets others, and its files are the same.
struct FileStamp
{
    qint64 size = -1;
    qint64 modified = 0;
    qint64 changed = 0;

    bool operator==(const FileStamp &other) const
    {
        return size == other.size && modified == other.modified && changed == other.changed;
    }
};

// The stamp of the regular file at the path, its last step not followed; false for anything else.
bool stampOf(devices::FileAccess *access, const QString &path, FileStamp *stamp)
{
    struct stat st
    {
    };
    if (!access->statEntry(path, &st) || !S_ISREG(st.st_mode))
        return false;
    constexpr qint64 kNano = 1000 * 1000 * 1000;
    stamp->size = st.st_size;
    stamp->modified = qint64(st.st_mtim.tv_sec) * kNano + st.st_mtim.tv_nsec;
    stamp->changed = qint64(st.st_ctim.tv_sec) * kNano + st.st_ctim.tv_nsec;
    return true;
}

struct KnownFacts
{
    FileStamp stamp;
    BookFacts facts;
};

// What was read of the files of devices and of this PC, by path. The pages ask for every book
// each time they show the device's state, on the thread that looks at the device and on a
// copy's: a file is read once, and again only when it changes.
class FactsKept
{
public:
    static FactsKept &instance()
    {
        static FactsKept kept;
        return kept;
    }

    // The facts of the file at the path, read when not known for its stamp.
    BookFacts of(devices::FileAccess *access, const QString &path)
    {
        FileStamp stamp;
        if (!stampOf(access, path, &stamp))
            return BookFacts();
        {
            const QMutexLocker locker(&m_lock);
            const auto known = m_facts.constFind(path);
            if (known != m_facts.constEnd() && known->stamp == stamp)
                return known->facts;
        }
        const std::unique_ptr<QIODevice> file = access->openRead(path);
        const BookFacts facts = BookFacts::of(file.get());
        // A file changed while it was read is read again next time.
        FileStamp after;
        if (facts.read && stampOf(access, path, &after) && after == stamp)
            keep(path, stamp, facts);
        return facts;
    }

    void keep(const QString &path, const FileStamp &stamp, const BookFacts &facts)
    {
        const QMutexLocker locker(&m_lock);
        // More than the books a patron keeps on all devices: the oldest are not worth keeping
        // apart.
        if (m_facts.size() >= kMaxKept)
            m_facts.clear();
        m_facts.insert(path, KnownFacts { stamp, facts });
    }

    // The loans copies were made for, by the fingerprint of what was copied (one book's bytes
    // may have been copied for more than one loan).
    QStringList notedLoans(const QByteArray &fingerprint)
    {
        const QMutexLocker locker(&m_lock);
        return m_notes.value(fingerprint);
    }

    void note(const QByteArray &fingerprint, const QString &documentId)
    {
        const QMutexLocker locker(&m_lock);
        const Note made { fingerprint, documentId };
        m_order.removeAll(made);
        m_order.append(made);
        QStringList &loans = m_notes[fingerprint];
        if (!loans.contains(documentId))
            loans.append(documentId);
        while (m_order.size() > kMaxNotes) {
            const Note oldest = m_order.takeFirst();
            QStringList &left = m_notes[oldest.fingerprint];
            left.removeAll(oldest.documentId);
            if (left.isEmpty())
                m_notes.remove(oldest.fingerprint);
        }
    }

    QStringList notes()
    {
        const QMutexLocker locker(&m_lock);
        QStringList list;
        for (const Note &made : std::as_const(m_order))
            list << QString::fromLatin1(made.fingerprint) + QLatin1Char(' ') + made.documentId;
        return list;
    }

    void setNotes(const QStringList &list)
    {
        {
            const QMutexLocker locker(&m_lock);
            m_notes.clear();
            m_order.clear();
        }
        for (const QString &entry : list) {
            const qsizetype space = entry.indexOf(QLatin1Char(' '));
            if (space > 0 && space + 1 < entry.size())
                note(entry.left(space).toLatin1(), entry.mid(space + 1));
        }
    }

private:
    static constexpr qsizetype kMaxKept = 4096;
    // The copies of many years of loans.
    static constexpr qsizetype kMaxNotes = 2000;

    struct Note
    {
        QByteArray fingerprint;
        QString documentId;
        bool operator==(const Note &other) const
        {
            return fingerprint == other.fingerprint && documentId == other.documentId;
        }
    };

    QMutex m_lock;
    QHash<QString, KnownFacts> m_facts;
    QHash<QByteArray, QStringList> m_notes;
    // The notes, the oldest first.
    QList<Note> m_order;
};

} // namespace

bool BookTransfer::holdsBook(devices::FileAccess *access, const QString &path,
    const QString &localFile, const QString &documentId)
{
    FactsKept &kept = FactsKept::instance();
    const BookFacts copy = kept.of(access, path);
    if (!copy.read)
        return false;
    // A copy this program made is the book of the loans it was made for, and of no other,
    // whatever the books say of themselves (makers give one identifier to many books).
    const QStringList noted
        = documentId.isEmpty() ? QStringList() : kept.notedLoans(copy.fingerprint);
    if (!noted.isEmpty())
        return noted.contains(documentId);
    const BookFacts local = kept.of(devices::LocalFileAccess::instance(), localFile);
    if (!local.read)
        return false;
    if (!copy.identity.isEmpty() || !local.identity.isEmpty())
        return copy.identity == local.identity;
    return copy.fingerprint == local.fingerprint;
}

void BookTransfer::noteCopy(const QString &localFile, const QString &documentId)
{
    const BookFacts local
        = FactsKept::instance().of(devices::LocalFileAccess::instance(), localFile);
    if (local.read && !documentId.isEmpty())
        FactsKept::instance().note(local.fingerprint, documentId);
}

QStringList BookTransfer::copyNotes()
{
    return FactsKept::instance().notes();
}

void BookTransfer::setCopyNotes(const QStringList &notes)
{
    FactsKept::instance().setNotes(notes);
}

namespace {

QMutex &keeperLock()
{
    static QMutex lock;
    return lock;
}

BookTransfer::NotesKeeper &notesKeeper()
{
    static BookTransfer::NotesKeeper keeper;
    return keeper;
}

} // namespace

void BookTransfer::setNotesKeeper(NotesKeeper keeper)
{
    const QMutexLocker locker(&keeperLock());
    notesKeeper() = std::move(keeper);
}

void BookTransfer::keepCopyNotes()
{
    // The notes are taken under the lock: two copies ending together never keep an older list
    // over a newer one.
    const QMutexLocker locker(&keeperLock());
    if (notesKeeper())
        notesKeeper()(FactsKept::instance().notes());
}

void BookTransfer::knowCopy(
    devices::FileAccess *access, const QString &path, const QString &localFile)
{
    FileStamp stamp;
    FactsKept &kept = FactsKept::instance();
    const BookFacts local = kept.of(devices::LocalFileAccess::instance(), localFile);
    if (local.read && stampOf(access, path, &stamp) && stamp.size == local.size)
        kept.keep(path, stamp, local);
}
