#pragma once

// The file operations a partition needs, on native paths. This PC's files go through
// LocalFileAccess; a device that serves its files through a session answers the optional
// interface "IRAPISession" with a FileAccess of its own.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <sys/stat.h>

class QIODevice;

namespace devices {

class FileAccess
{
public:
    struct Entry
    {
        QString name;
        bool isFolder = false;
    };
    enum class CreateResult { Created, Exists, Failed };

    // The most a file read whole may hold (records, tags, device descriptions, manifests):
    // such files are small, and one larger is refused before any of it is read.
    static constexpr qint64 kSmallFileLimit = qint64(1) << 20;

    virtual ~FileAccess();

    virtual bool isFolder(const QString &path) = 0;
    // Entries in the order the file system gives them, without "." and "..". False when the
    // folder cannot be listed.
    virtual bool listFolder(const QString &path, QList<Entry> *entries) = 0;
    // An open, readable device, or null.
    virtual std::unique_ptr<QIODevice> openRead(const QString &path) = 0;
    // The whole content of a regular file, for small files read at once: without a read buffer
    // or a mapping. False when it cannot be opened or read, or holds more than kSmallFileLimit
    // (logged).
    virtual bool readWhole(const QString &path, QByteArray *bytes);
    // Whether openRead() devices of this access may be memory-mapped (QFileDevice::map).
    virtual bool canMap() const = 0;
    // Creates an empty file only when nothing exists at the path.
    virtual CreateResult createNew(const QString &path) = 0;
    // A device that replaces the file when finishWrite(device, true) succeeds; until then the
    // old content stays, and a link at the name is replaced, never written through. Null when it
    // cannot be opened.
    virtual std::unique_ptr<QIODevice> openReplace(const QString &path) = 0;
    virtual bool finishWrite(QIODevice *device, bool keep) = 0;
    // Whether the bytes of a plain file found at a name are what a write is to replace.
    using Unchanged = std::function<bool(const QByteArray &bytes)>;
    enum class Finished { Written, Failed, ChangedMeanwhile };
    // finishWrite(device, true) for a file another program may save meanwhile: right before the
    // new file takes the name, what stands there is looked at once more, and a plain file whose
    // bytes `unchanged` does not take stays, the new one going (ChangedMeanwhile). Where the
    // file system can swap two names at once, the new file is swapped in, and what it displaced
    // looked at and swapped back (a folder too; a file that cannot be is kept beside it under a
    // name of its own, the write counting as done); elsewhere the instant between that look and
    // the rename stays open. Nothing at the name, or what is neither a plain file nor a folder,
    // is replaced as by finishWrite().
    virtual Finished finishWriteOver(QIODevice *device, const Unchanged &unchanged);
    // 0 on success, else the system error code.
    virtual int removeFile(const QString &path) = 0;
    // Whether a remove that failed with this code may succeed when tried again shortly.
    virtual bool isTransientRemoveError(int code) const = 0;
    // Makes the missing folders above the path.
    virtual bool makeParentFolders(const QString &path) = 0;
    // Whether the volume that holds the path (or would hold it: the nearest folder above it
    // that exists) takes no writes, as a write-protected medium or a volume mounted read-only.
    virtual bool isWriteProtected(const QString &path);
    // What is at the path, its last step not followed (a link is told as a link); false when
    // nothing is there.
    virtual bool statEntry(const QString &path, struct stat *status);
    // Whether a plain file of this user is at the path, its last step not followed: what a
    // write of this program may have left there (a link, a folder or another user's file never
    // is).
    bool isOwnPlainFile(const QString &path);
    // The most bytes a file name may have in the folder; 0 when the volume does not tell.
    virtual long nameMax(const QString &folder);
    // Bytes free for this user on the volume that holds the path; -1 when the volume does not
    // tell.
    virtual qint64 freeSpace(const QString &path);
    // Keeps to the volume whose root is at the root's path now: every step after reaches the
    // volume through that root, never through what stands at its path later, and a step that
    // makes or keeps something is refused once the path leads elsewhere (volumeWent()). A volume
    // unmounted lazily lives on out of sight while it is held, its mount point left empty on
    // this PC's disk. False when the root cannot be reached: nothing is made then. The default
    // keeps to nothing: every step goes by its path.
    virtual bool holdVolume() { return true; }
    // Whether the root's path no longer leads to the volume held by holdVolume(), or nothing
    // stood there to hold.
    virtual bool volumeWent() { return false; }

protected:
    // openReplace() of the file `name` in the folder open at `folder` (taken): a new file made
    // there under a hidden name of its own (exclusively, never through a link, with `mode` when
    // nothing is replaced), which finishReplacing() renames over the name. Whatever stands at
    // the name then, a link among them, is replaced, never written through; a folder is not.
    // With `unnamed`, where the folder's file system can, the new file has no name until it is
    // kept, so that a write cut short leaves nothing.
    std::unique_ptr<QIODevice> replaceIn(
        int folder, const QByteArray &name, const QString &path, mode_t mode, bool unnamed);
    static bool finishReplacing(QIODevice *device, bool keep);
    // Called by replaceIn() once it has looked at what stands at the name, before it makes the
    // new file: another program may change the name just then (tests do so here).
    virtual void nameLookedAt(const QString &path) { Q_UNUSED(path) }
    // Called by a write of replaceIn() once its new file is flushed, right before it takes the
    // name: another program may change the file just then (tests do so here).
    virtual void nameTakenSoon(const QString &path) { Q_UNUSED(path) }
    // Swaps two names in the folder at once: 0, else the system's error (EINVAL where the file
    // system cannot, as FAT; tests stand in such a one here).
    virtual int swapNames(int folder, const QByteArray &first, const QByteArray &second);

private:
    // The new file of replaceIn() (fileaccess.cpp).
    class ReplacingFile;
    std::unique_ptr<QIODevice> replacingDevice(int folder, int fd, const QByteArray &temporary,
        const QByteArray &name, const QString &path);
};

class LocalFileAccess : public FileAccess
{
public:
    static LocalFileAccess *instance();

    bool isFolder(const QString &path) override;
    bool listFolder(const QString &path, QList<Entry> *entries) override;
    std::unique_ptr<QIODevice> openRead(const QString &path) override;
    bool readWhole(const QString &path, QByteArray *bytes) override;
    bool canMap() const override { return true; }
    CreateResult createNew(const QString &path) override;
    std::unique_ptr<QIODevice> openReplace(const QString &path) override;
    bool finishWrite(QIODevice *device, bool keep) override;
    int removeFile(const QString &path) override;
    bool isTransientRemoveError(int code) const override;
    bool makeParentFolders(const QString &path) override;

    // The program's own files in its data folder (not the patron's books and records): read
    // only as a regular file at the name itself, never through a link and never waiting on a
    // pipe or a device there; written through openReplace(), which replaces what stands at the
    // name. NotPlain: something else stands there (a link, a pipe, a folder).
    enum class OwnFile { Read, Missing, NotPlain, Unreadable };
    static OwnFile readOwnFile(const QString &path, qint64 limit, QByteArray *bytes);
    // Moves what stands at the path out of the way, itself and never what a link there leads
    // to, to the first free name of "path.damaged", "path.damaged-2" ...: the name it took, or
    // empty when it could not be moved.
    static QString setAside(const QString &path);
};

// The files of a removable volume or an e-reader: only what lies really below the root. Every
// folder on the way is opened without following links, and the file itself as well, so a link
// on the volume can neither lead out of it nor be read, written or removed through; a file is
// replaced by renaming a new one over it, never by writing through what stands at its name.
class ConfinedFileAccess : public FileAccess
{
public:
    explicit ConfinedFileAccess(const QString &rootPath);
    ~ConfinedFileAccess() override;
    ConfinedFileAccess(const ConfinedFileAccess &) = delete;
    ConfinedFileAccess &operator=(const ConfinedFileAccess &) = delete;

    // The hidden name a file is written under before it takes `name`: a dot, the name, a dot,
    // a mark that no person writes and eight lower-case hexadecimal digits (".Book.epub." +
    // "vellox-copy-1a2b3c4d"). Only such a name is this program's own to clean up.
    static QByteArray temporaryName(const QByteArray &name, quint32 number);
    // Whether the file name has that shape; the name it was to take goes to `name`.
    static bool isTemporaryName(const QString &fileName, QString *name = nullptr);
    // Bytes the temporary name of openReplace() adds to a file name.
    static constexpr int kTemporaryNameOverhead = 2 + 12 + 8;

    // Whether the path names the root or lies below it, by its text.
    bool holds(const QString &path) const;
    static bool rootHolds(const QString &root, const QString &path);

    bool isFolder(const QString &path) override;
    bool listFolder(const QString &path, QList<Entry> *entries) override;
    std::unique_ptr<QIODevice> openRead(const QString &path) override;
    bool canMap() const override { return true; }
    CreateResult createNew(const QString &path) override;
    std::unique_ptr<QIODevice> openReplace(const QString &path) override;
    bool finishWrite(QIODevice *device, bool keep) override;
    int removeFile(const QString &path) override;
    bool isTransientRemoveError(int code) const override;
    bool makeParentFolders(const QString &path) override;
    bool statEntry(const QString &path, struct stat *status) override;
    bool holdVolume() override;
    bool volumeWent() override;

private:
    // The names below the root; false for a path outside it or one with "." or "..".
    bool split(const QString &path, QList<QByteArray> *names) const;
    // A descriptor of the folder reached through the first `count` names, or -1 (errno set).
    int openFolder(const QList<QByteArray> &names, qsizetype count, bool create) const;
    // False (errno set) when something is to be made below a root that went, or that could not
    // be held.
    bool mayMake();

    QString m_root;
    int m_held = -1; // the root held, or -1
    struct stat m_heldRoot
    {
    };
    // The root held is not the folder noticed there.
    bool m_heldElsewhere = false;
    // Why the root could not be held, or 0.
    int m_holdError = 0;
};

// The file operations on the volume whose root folder is `root` (an e-reader, a removable
// volume): a ConfinedFileAccess there, unless another maker was set. Any thread.
std::unique_ptr<FileAccess> volumeAccess(const QString &root);
using VolumeAccessMaker = std::function<std::unique_ptr<FileAccess>(const QString &root)>;
// What volumeAccess() gives from now on (tests: volumes that are slow, full or watched); null
// goes back to ConfinedFileAccess.
void setVolumeAccessMaker(VolumeAccessMaker maker);

// The root folder of a volume as it is: which folder, and whether a volume is mounted there.
struct VolumeRoot
{
    bool seen = false; // false: it could not be looked at
    quint64 device = 0;
    quint64 inode = 0;
    bool mounted = false;
};
VolumeRoot volumeRootAt(const QString &root);
// The root of a volume as it was when the volume was noticed: ConfinedFileAccess holds a root
// at that path as the volume's only while a volume is mounted there, where one was (the same
// reader mounted again counts), or when it is the same folder, where none was (a folder standing
// in for a reader). So a volume that went in between, its mount point left empty on this PC's
// disk, is gone from the start of a copy. Forgotten when the volume goes. Any thread.
void noteVolumeRoot(const QString &root, const VolumeRoot &noted);
void forgetVolumeRoot(const QString &root);

} // namespace devices
