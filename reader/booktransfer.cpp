#include "booktransfer.h"

#include "bookfacts.h"
#include "devicemanager.h"
#include "fileaccess.h"
#include "readerlog.h"
#include "urlpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pieces of a copy: small enough that a copy to a slow device tells its progress and stops soon
// when asked.
constexpr qint64 kCopyChunkSize = 64 * 1024;

// Of each volume: held for reading by every copy to it for as long as the copy runs (its hidden
// file is there), and for writing by the removal of what copies cut short left.
QReadWriteLock &copiesLock(const QString &root)
{
    static QMutex guard;
    static std::map<QString, QReadWriteLock> locks;
    const QMutexLocker locker(&guard);
    return locks[root];
}

} // namespace

const QList<QChar> &BookTransfer::forbiddenCharacters()
{
    static const QList<QChar> list { QChar(0x2F), QChar(0x5C), QChar(0x3F), QChar(0x25),
        QChar(0x2A), QChar(0x3A), QChar(0x7C), QChar(0x22), QChar(0x3C), QChar(0x3E), QChar(0x23),
        QChar(0x2C), QChar(0x7E), QChar(0x60), QChar(0x21), QChar(0x24), QChar(0x40), QChar(0x3B),
        QChar(0x27) };
    return list;
}

QString BookTransfer::sanitizeFileName(const QString &name)
{
    const QList<QChar> &forbidden = forbiddenCharacters();
    QString result = name;
    for (qsizetype i = result.size() - 1; i >= 0; --i) {
        if (forbidden.contains(result.at(i)))
            result.remove(i, 1);
    }
    return result;
}

namespace {

// The marks that turn the direction of text: in a name they make it read otherwise than it is
// (a suffix seen reversed), and they are invisible.
bool isDirectionMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069);
}

// Sanitized, and without control characters (names on FAT volumes may hold none; none belongs in a
// file name anyway) or direction marks.
QString cleaned(const QString &text)
{
    QString name = BookTransfer::sanitizeFileName(text);
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name.at(i).category() == QChar::Other_Control || isDirectionMark(name.at(i)))
            name.remove(i, 1);
    }
    return name;
}

bool isDotOrBlank(QChar c)
{
    return c == QLatin1Char('.') || c.isSpace();
}

// A name that starts with a dot is hidden on the volume; one that starts with a blank is hard to
// tell apart from its neighbour.
QString withoutLeadingDots(const QString &stem)
{
    qsizetype start = 0;
    while (start < stem.size() && isDotOrBlank(stem.at(start)))
        ++start;
    return stem.mid(start);
}

struct BookName
{
    QString stem;
    QString extension;
};

BookName bookName(const QString &title, const QString &localFile, const QString &documentId)
{
    const QFileInfo local(localFile);
    const QString suffix = cleaned(local.suffix());
    BookName name;
    name.extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    name.stem = withoutLeadingDots(cleaned(title.isEmpty() ? local.completeBaseName() : title));
    if (name.stem.isEmpty())
        name.stem = withoutLeadingDots(cleaned(documentId));
    if (name.stem.isEmpty())
        name.stem = withoutLeadingDots(cleaned(local.completeBaseName()));
    if (name.stem.isEmpty())
        name.stem = QStringLiteral("book");
    return name;
}

int utf8Size(const QString &text)
{
    return int(text.toUtf8().size());
}

// The start of the stem in at most `room` bytes of UTF-8: whole characters (a surrogate pair is
// one), and no blank or dot at the cut, which some volumes drop silently.
QString cutStem(const QString &stem, int room)
{
    QString kept;
    int used = 0;
    for (qsizetype i = 0; i < stem.size();) {
        const qsizetype length = stem.at(i).isHighSurrogate() && i + 1 < stem.size() ? 2 : 1;
        const QString character = stem.mid(i, length);
        const int bytes = utf8Size(character);
        if (used + bytes > room)
            break;
        kept += character;
        used += bytes;
        i += length;
    }
    while (!kept.isEmpty() && isDotOrBlank(kept.back()))
        kept.chop(1);
    return kept;
}

// Stem, marker and extension in at most maxBytes bytes of UTF-8, the stem cut where needed. When
// the extension leaves no room, it is cut with the stem. Empty when nothing fits.
QString fitName(const QString &stem, const QString &marker, const QString &extension, int maxBytes)
{
    const QString whole = stem + marker + extension;
    if (utf8Size(whole) <= maxBytes)
        return whole;
    const int room = maxBytes - utf8Size(marker + extension);
    const QString kept = room > 0 ? cutStem(stem, room) : QString();
    if (!kept.isEmpty())
        return kept + marker + extension;
    if (!extension.isEmpty())
        return fitName(stem + extension, marker, QString(), maxBytes);
    return QString();
}

// The n-th name a book may take on the device: "Title.epub", "Title (2).epub", ...
QString candidateName(const BookName &name, int n, int maxBytes)
{
    const QString marker = n > 1 ? QStringLiteral(" (%1)").arg(n) : QString();
    return fitName(name.stem, marker, name.extension, maxBytes);
}

// More copies of one title than anybody keeps: the search ends there.
constexpr int kMaxCandidates = 999;

// Bytes more a name had before the temporary name of a copy carried its mark: it added 10 bytes
// then.
constexpr int kEarlierRoom = devices::ConfinedFileAccess::kTemporaryNameOverhead - 10;

} // namespace

QString BookTransfer::targetFileName(
    const QString &title, const QString &localFile, const QString &documentId)
{
    const BookName name = bookName(title, localFile, documentId);
    return name.stem + name.extension;
}

QString BookTransfer::fitFileName(const QString &name, int maxBytes)
{
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    if (dot <= 0)
        return fitName(name, QString(), QString(), maxBytes);
    return fitName(name.left(dot), QString(), name.mid(dot), maxBytes);
}

int BookTransfer::fileNameBudget(devices::FileAccess *access, const QString &folder)
{
    // A name on most volumes has at most 255 bytes (FAT: 255 UTF-16 units, never fewer bytes).
    long limit = access->nameMax(folder);
    if (limit <= 0 || limit > 255)
        limit = 255;
    return int(limit) - devices::ConfinedFileAccess::kTemporaryNameOverhead;
}

void BookTransfer::setAccessFactory(AccessFactory factory)
{
    devices::setVolumeAccessMaker(std::move(factory));
}

std::unique_ptr<devices::FileAccess> BookTransfer::accessFor(const QString &root)
{
    return devices::volumeAccess(root);
}

bool BookTransfer::folders(Device *device, QString *root, QString *folder)
{
    if (!device)
        return false;
    const DevicePartition partition = device->partition(0);
    if (!partition.valid)
        return false;
    const devices::NativePath rootPath = devices::nativePathForUrl(partition.rootUrl);
    const devices::NativePath folderPath = devices::nativePathForUrl(partition.docFolderUrl);
    if (rootPath.kind != devices::NativePath::Local || folderPath.kind != devices::NativePath::Local
        || rootPath.path.isEmpty() || folderPath.path.isEmpty())
        return false;
    *root = QDir::cleanPath(rootPath.path);
    *folder = QDir::cleanPath(folderPath.path);
    // The folder a device names for its books must lie on the device.
    const QString below = root->endsWith(QLatin1Char('/')) ? *root : *root + QLatin1Char('/');
    return *folder == *root || folder->startsWith(below);
}

namespace {

enum class FolderState { Present, Missing, Blocked };

// Whether the document folder is there, missing (the copy makes it), or cannot be made because
// something other than a folder stands at its place or at one of its missing parents'.
FolderState folderState(devices::FileAccess *access, const QString &root, const QString &folder)
{
    if (access->isFolder(folder))
        return FolderState::Present;
    QString path = folder;
    while (path.size() > root.size()) {
        struct stat status
        {
        };
        if (access->statEntry(path, &status)) {
            if (!S_ISDIR(status.st_mode))
                return FolderState::Blocked;
            return access->isFolder(path) ? FolderState::Missing : FolderState::Blocked;
        }
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        path.truncate(slash);
    }
    return FolderState::Missing;
}

// The names in a document folder, compared without case: on most e-readers' volumes "Why.epub"
// and "WHY.epub" are one file.
class FolderNames
{
public:
    FolderNames(const QString &folder, const QList<devices::FileAccess::Entry> &entries, int budget)
        : m_folder(folder)
        , m_entries(entries)
        , m_budget(budget)
    {
        for (const devices::FileAccess::Entry &entry : entries)
            m_folded.insert(entry.name.toCaseFolded());
    }

    // The path of the book's n-th candidate name.
    QString pathOf(const BookName &book, int n) const
    {
        return m_folder + QLatin1Char('/') + candidateName(book, n, m_budget);
    }

    // The first of the book's candidates taken that holds the loan's book; empty when none
    // does. `firstFree`, when given, is set to the first candidate free, 0 when none is.
    QString copyOf(devices::FileAccess *access, const BookName &book, const QString &localFile,
        const QString &documentId, int *firstFree) const
    {
        int free = 0;
        const QList<int> taken = takenCandidates(access, book, &free);
        if (firstFree)
            *firstFree = free;
        for (int n : taken) {
            const QString path = pathOf(book, n);
            if (BookTransfer::holdsBook(access, path, localFile, documentId))
                return path;
        }
        return QString();
    }

private:
    // A link at the name takes it as well, wherever it leads.
    bool isTaken(devices::FileAccess *access, const QString &candidate) const
    {
        if (m_folded.contains(candidate.toCaseFolded()))
            return true;
        struct stat status
        {
        };
        return access->statEntry(m_folder + QLatin1Char('/') + candidate, &status);
    }

    // The candidates of a name taken up to the first free one, then those further on that the
    // folder holds: a copy keeps its name when one before it goes.
    QList<int> takenCandidates(
        devices::FileAccess *access, const BookName &book, int *firstFree) const
    {
        static const QRegularExpression numbered(QStringLiteral(" \\(([0-9]{1,3})\\)(\\.[^.]*)?$"));
        QList<int> taken;
        *firstFree = 0;
        for (int n = 1; n <= kMaxCandidates && !*firstFree; ++n) {
            const QString candidate = candidateName(book, n, m_budget);
            if (candidate.isEmpty())
                break;
            if (isTaken(access, candidate))
                taken.append(n);
            else
                *firstFree = n;
        }
        for (const devices::FileAccess::Entry &entry : m_entries) {
            const QRegularExpressionMatch match = numbered.match(entry.name);
            const int n = match.hasMatch() ? match.captured(1).toInt() : 0;
            if (n > *firstFree && n <= kMaxCandidates && !taken.contains(n)
                && candidateName(book, n, m_budget).toCaseFolded() == entry.name.toCaseFolded())
                taken.append(n);
        }
        std::sort(taken.begin(), taken.end());
        return taken;
    }

    const QString m_folder;
    const QList<devices::FileAccess::Entry> m_entries;
    QSet<QString> m_folded;
    const int m_budget;
};

} // namespace

// Where the device's books go, as found without writing on the device.
struct BookTransfer::BookFolder
{
    QString root;
    QString folder;
    devices::FileAccess *access = nullptr;
    bool present = false; // else the copy makes it
    int budget = 0; // bytes a file name may have there
};

bool BookTransfer::bookFolder(BookFolder *place)
{
    const FolderState state = folderState(place->access, place->root, place->folder);
    if (state == FolderState::Blocked) {
        qCWarning(lcReader) << "No document folder on the device:" << place->folder;
        return false;
    }
    place->present = state == FolderState::Present;
    place->budget = fileNameBudget(place->access, place->present ? place->folder : place->root);
    return true;
}

QString BookTransfer::targetPath(Device *device, const QString &fileName)
{
    BookFolder place;
    if (fileName.isEmpty() || !folders(device, &place.root, &place.folder))
        return QString();
    const std::unique_ptr<devices::FileAccess> access = accessFor(place.root);
    place.access = access.get();
    if (!bookFolder(&place))
        return QString();
    const QString name = fitFileName(fileName, place.budget);
    if (name.isEmpty())
        return QString();
    return place.folder + QLatin1Char('/') + name;
}

QString BookTransfer::bookPath(Device *device, const QString &title, const QString &localFile,
    const QString &documentId, bool *present, const QString &formerTitle)
{
    if (present)
        *present = false;
    QString root;
    QString folder;
    if (!folders(device, &root, &folder))
        return QString();
    const std::unique_ptr<devices::FileAccess> access = accessFor(root);
    return bookPathOnVolume(
        root, folder, access.get(), title, localFile, documentId, present, formerTitle);
}

namespace {

// Where the book is in a document folder listed as `entries`, or where it goes (bookPath).
QString placeIn(const QString &folder, const QList<devices::FileAccess::Entry> &entries, int budget,
    devices::FileAccess *access, const BookTransfer::Book &book, bool *present)
{
    *present = false;
    const BookName name = bookName(book.title, book.localFile, book.documentId);
    const FolderNames names(folder, entries, budget);
    int firstFree = 0;
    QString copy = names.copyOf(access, name, book.localFile, book.documentId, &firstFree);
    // Copies made under the former title, and those made when the temporary name was shorter
    // and left long names more room, are still the book's own; new copies never take such names.
    QList<BookName> earlierNames { name };
    if (!book.formerTitle.isEmpty()) {
        const BookName former = bookName(book.formerTitle, book.localFile, book.documentId);
        if (former.stem != name.stem)
            earlierNames << former;
    }
    const FolderNames roomier(folder, entries, budget + kEarlierRoom);
    for (qsizetype i = 1; copy.isEmpty() && i < earlierNames.size(); ++i)
        copy = names.copyOf(access, earlierNames.at(i), book.localFile, book.documentId, nullptr);
    for (qsizetype i = 0; copy.isEmpty() && i < earlierNames.size(); ++i)
        copy = roomier.copyOf(access, earlierNames.at(i), book.localFile, book.documentId, nullptr);
    if (!copy.isEmpty()) {
        *present = true;
        return copy;
    }
    if (!firstFree) {
        qCWarning(lcReader) << "No free name on the device for" << name.stem + name.extension;
        return QString();
    }
    return names.pathOf(name, firstFree);
}

} // namespace

QString BookTransfer::bookPathOnVolume(const QString &root, const QString &folder,
    devices::FileAccess *access, const QString &title, const QString &localFile,
    const QString &documentId, bool *present, const QString &formerTitle)
{
    if (present)
        *present = false;
    BookFolder place;
    place.root = root;
    place.folder = folder;
    place.access = access;
    if (!bookFolder(&place))
        return QString();
    // A folder not made yet holds nothing.
    QList<devices::FileAccess::Entry> entries;
    if (place.present)
        place.access->listFolder(place.folder, &entries);
    bool found = false;
    const QString path = placeIn(place.folder, entries, place.budget, access,
        Book { title, localFile, documentId, formerTitle }, &found);
    if (present)
        *present = found;
    return path;
}

QHash<QString, bool> BookTransfer::booksOnVolume(const QString &root, const QString &folder,
    devices::FileAccess *access, const QList<Book> &books)
{
    QHash<QString, bool> found;
    for (const Book &book : books)
        found.insert(book.documentId, false);
    BookFolder place;
    place.root = root;
    place.folder = folder;
    place.access = access;
    if (books.isEmpty() || !bookFolder(&place) || !place.present)
        return found;
    QList<devices::FileAccess::Entry> entries;
    if (!access->listFolder(place.folder, &entries))
        return found;
    for (const Book &book : books) {
        bool present = false;
        if (!book.localFile.isEmpty())
            placeIn(place.folder, entries, place.budget, access, book, &present);
        found[book.documentId] = present;
    }
    return found;
}

bool BookTransfer::volumeOf(
    Device *device, QString *root, std::unique_ptr<devices::FileAccess> *access)
{
    QString folder;
    if (!folders(device, root, &folder))
        return false;
    *access = accessFor(*root);
    return true;
}

bool BookTransfer::copyToDevice(
    Device *device, const QString &localFile, const QString &target, QString *error)
{
    QString root;
    std::unique_ptr<devices::FileAccess> access;
    if (!volumeOf(device, &root, &access)) {
        *error = noStorageText();
        return false;
    }
    return copyToVolume(root, access.get(), localFile, target, error);
}

QString BookTransfer::noStorageText()
{
    return tr("The device has no storage for books.");
}

QString BookTransfer::writeProtectedText()
{
    return tr("The device is write-protected.");
}

QString BookTransfer::removedText()
{
    return tr("The device was removed during the transfer.");
}

QString BookTransfer::cannotWriteText()
{
    return tr("The book cannot be written to the device.");
}

namespace {

// What the volume's root folder is while the volume is mounted: when the volume goes, the root
// can no longer be reached, or it is the plain folder of the file system below it.
struct VolumeMark
{
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
};

VolumeMark volumeMark(devices::FileAccess *access, const QString &root)
{
    struct stat st
    {
    };
    VolumeMark mark;
    if (access->statEntry(root, &st)) {
        mark.valid = true;
        mark.device = st.st_dev;
        mark.inode = st.st_ino;
    }
    return mark;
}

bool volumeIsGone(devices::FileAccess *access, const QString &root, const VolumeMark &before)
{
    if (access->volumeWent())
        return true;
    const VolumeMark now = volumeMark(access, root);
    return before.valid && (!now.valid || now.device != before.device || now.inode != before.inode);
}

} // namespace

bool BookTransfer::copyToVolume(const QString &root, devices::FileAccess *access,
    const QString &localFile, const QString &target, QString *error, const Progress &progress,
    bool *writeFailed)
{
    if (writeFailed)
        *writeFailed = false;
    const QReadLocker copying(&copiesLock(root));
    // The copy keeps to the volume it begins on: one that leaves its mount point (unmounted
    // lazily, as a forced eject does) leaves an empty folder of this PC's disk there, on which
    // nothing is made.
    access->holdVolume();
    const VolumeMark mark = volumeMark(access, root);
    const QString folder = QFileInfo(target).absolutePath();
    if (access->isWriteProtected(folder)) {
        qCWarning(lcReader) << "The device is write-protected:" << root;
        *error = writeProtectedText();
        return false;
    }
    bool refused = false;
    if (!access->makeParentFolders(target)) {
        qCWarning(lcReader) << "No document folder on the device:" << folder;
        // The folder is not there to ask for the room left: the volume's root is.
        refusedStep(access, nullptr, root, QFileInfo(localFile).size(), QString(),
            cannotWriteText(), error, &refused);
    } else if (copyFile(localFile, access, target, error, progress, &refused)) {
        return true;
    } else if (*error == removedText()) {
        return false; // its file system said so
    }
    // The system's words for a volume that went (an input/output error, an endpoint that is not
    // connected) tell the patron nothing.
    if (volumeIsGone(access, root, mark)) {
        qCWarning(lcReader) << "The device went during the copy:" << *error;
        *error = removedText();
    } else {
        // A file system may turn read-only on the failed write of a reader pulled out (FAT
        // does): that too waits for word that the reader went.
        if (access->isWriteProtected(folder))
            *error = writeProtectedText();
        if (writeFailed)
            *writeFailed = refused;
    }
    return false;
}

namespace {

// The hidden name a copy is written under before it takes the book's name (the file access's
// temporary name: it carries a mark no person writes), for a book's name as this program gives
// it: an e-book's suffix, no character a book's name may not hold, no leading dot or blank. A
// patron's own hidden file, of whatever name, is not touched; neither is what copies of earlier
// versions left without the mark, which cannot be told from a patron's file.
bool isLeftoverName(const QString &name)
{
    static const QRegularExpression book(
        QStringLiteral("^.+\\.(?:[Ee][Pp][Uu][Bb]|[Pp][Dd][Ff])$"));
    QString target;
    if (!devices::ConfinedFileAccess::isTemporaryName(name, &target)
        || !book.match(target).hasMatch())
        return false;
    return cleaned(target) == target && withoutLeadingDots(target) == target;
}

} // namespace

int BookTransfer::removeLeftovers(Device *device)
{
    QString root;
    QString folder;
    if (!folders(device, &root, &folder))
        return 0;
    const std::unique_ptr<devices::FileAccess> access = accessFor(root);
    return removeLeftoversOnVolume(root, folder, access.get());
}

int BookTransfer::removeLeftoversOnVolume(
    const QString &root, const QString &folder, devices::FileAccess *access)
{
    // A copy under way, or one stopped whose thread is still held in a write, has its own
    // hidden file there: the leftovers wait for the next time.
    QReadWriteLock &copies = copiesLock(root);
    if (!copies.tryLockForWrite())
        return 0;
    const auto unlock = qScopeGuard([&copies] { copies.unlock(); });
    QList<devices::FileAccess::Entry> entries;
    if (!access->isFolder(folder) || access->isWriteProtected(folder)
        || !access->listFolder(folder, &entries))
        return 0;
    int removed = 0;
    for (const devices::FileAccess::Entry &entry : std::as_const(entries)) {
        const QString path = folder + QLatin1Char('/') + entry.name;
        if (entry.isFolder || !isLeftoverName(entry.name) || !access->isOwnPlainFile(path))
            continue;
        if (access->removeFile(path) == 0) {
            qCInfo(lcReader) << "Removed what a copy cut short left on the device:" << path;
            ++removed;
        }
    }
    return removed;
}

namespace {

// Whether the system's reason for a failed write says that the file system is no longer
// connected: its driver ended, or its device went while its volume is still mounted. Qt tells
// why a write failed only in the system's text for the code.
bool saysNotConnected(const QString &reason)
{
    return reason == qt_error_string(ENOTCONN);
}

// Whether a copy failed for want of room: the system said so, or the volume (asked at the
// folder `where`) has less free space than the book needs.
bool deviceIsFull(devices::FileAccess *access, QIODevice *out, const QString &where, qint64 needed)
{
    if (auto *file = qobject_cast<QFileDevice *>(out);
        file && file->error() == QFileDevice::ResourceError)
        return true;
    const qint64 free = access->freeSpace(where);
    return free >= 0 && free < needed;
}

} // namespace

bool BookTransfer::refusedStep(devices::FileAccess *access, QIODevice *out, const QString &where,
    qint64 needed, const QString &reason, const QString &text, QString *error, bool *writeFailed)
{
    if (deviceIsFull(access, out, where, needed)) {
        *error = tr("The device is full: there is not enough free space for this book.");
        return false;
    }
    if (saysNotConnected(reason)) {
        qCWarning(lcReader) << "The device went during the copy:" << reason;
        *error = removedText();
        return false;
    }
    *error = text;
    if (writeFailed)
        *writeFailed = true;
    return false;
}

bool BookTransfer::copyFile(const QString &localFile, devices::FileAccess *access,
    const QString &target, QString *error, const Progress &progress, bool *writeFailed)
{
    if (writeFailed)
        *writeFailed = false;
    QFile source(localFile);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = tr("The book cannot be read: %1").arg(source.errorString());
        return false;
    }
    const qint64 total = source.size();
    const QString folder = QFileInfo(target).absolutePath();
    // Every step the device refuses (the file, a write, keeping the file under the book's name)
    // is told the same way.
    const auto refused = [&](QIODevice *file, const QString &reason, const QString &text) {
        return refusedStep(access, file, folder, total, reason, text, error, writeFailed);
    };
    std::unique_ptr<QIODevice> out = access->openReplace(target);
    if (!out)
        return refused(nullptr, QString(), cannotWriteText());
    qint64 done = 0;
    // Stopped: what was written goes, the old copy stays.
    const auto stopped = [&] {
        if (!progress || progress(done, total))
            return false;
        access->finishWrite(out.get(), false);
        *error = tr("The transfer was stopped.");
        return true;
    };
    if (stopped())
        return false;
    const auto failedWrite = [&] {
        // Told before the file goes: how it failed is asked of the file.
        const QString reason = out->errorString();
        refused(
            out.get(), reason, tr("The copy on the device could not be written: %1").arg(reason));
        access->finishWrite(out.get(), false);
        return false;
    };
    QByteArray chunk;
    while (!source.atEnd()) {
        chunk = source.read(kCopyChunkSize);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            *error = tr("The book cannot be read: %1").arg(source.errorString());
            access->finishWrite(out.get(), false);
            return false;
        }
        // A write may take only part of what it is given (a volume filling up takes what fits,
        // a slow one what it can); the next one then goes on, or tells why it stopped.
        for (qint64 written = 0; written < chunk.size();) {
            const qint64 n = out->write(chunk.constData() + written, chunk.size() - written);
            if (n <= 0)
                return failedWrite();
            written += n;
            done += n;
            if (stopped())
                return false;
        }
    }
    if (!access->finishWrite(out.get(), true)) {
        const QString reason = out->errorString();
        return refused(out.get(), reason,
            reason.isEmpty() || reason == QLatin1String("Unknown error")
                ? tr("The copy on the device could not be completed.")
                : tr("The copy on the device could not be completed: %1").arg(reason));
    }
    return true;
}
