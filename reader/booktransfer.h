#pragma once

// Copying a book of this PC onto an e-reader: the name it gets there, the folder it goes to
// and the copy itself. The copy is written beside the target and renamed over it once complete,
// so a full or unplugged device keeps the copy it had; what an interrupted copy leaves behind is
// removed when the device is next seen. Finding a book's place never writes on the device.

#include "fileaccess.h"

#include <QChar>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Device;

class BookTransfer
{
    Q_DECLARE_TR_FUNCTIONS(BookTransfer)

public:
    // The characters a transferred file name may not hold, in the order they are listed.
    static const QList<QChar> &forbiddenCharacters();
    // The name without any of them.
    static QString sanitizeFileName(const QString &name);
    // The title, a full stop and the suffix of the local file; the local file's own name when
    // the title is empty; then sanitized, without control characters or marks that turn the
    // direction of text, and without leading dots and blanks (no hidden file). When nothing but
    // the suffix is left, the document id stands in for the title.
    static QString targetFileName(
        const QString &title, const QString &localFile, const QString &documentId = QString());
    // The name cut to at most maxBytes bytes of UTF-8, its suffix kept and no character split.
    // A suffix that leaves no room is cut with the rest, as part of the name.
    static QString fitFileName(const QString &name, int maxBytes);
    // Bytes a file name may have in the folder: the volume's limit less what the temporary
    // name of a copy adds.
    static int fileNameBudget(devices::FileAccess *access, const QString &folder);

    // The absolute path of `fileName` in the document folder of the device's first partition;
    // the name is cut to what the volume takes (fitFileName). Nothing is written: a folder that
    // is missing is made by the copy. Empty without a device, a partition on this PC's file
    // system, a folder outside the partition's root, or with something else in the folder's way.
    static QString targetPath(Device *device, const QString &fileName);
    // Where the book's copy is on the device, or where it goes. The candidates are the target
    // file name, then the same with " (2)", " (3)", ... before its suffix, each cut to what the
    // volume takes: the first that holds this book (holdsBook()) is its copy, and `present` is
    // set; else the first name that is free. So a book never takes the file of another book whose
    // title reads alike, and finds its own copy again. A copy made under the name `formerTitle`
    // gives (and its numbered names) is found as the book's own as well; new copies never take
    // such a name. Nothing is written on the device. Empty as targetPath, or when no name is free.
    static QString bookPath(Device *device, const QString &title, const QString &localFile,
        const QString &documentId, bool *present = nullptr, const QString &formerTitle = QString());
    // The same over given file operations on the volume whose root folder is `root`, for its
    // document folder `folder` (folders()). Runs on any thread: it touches no device object.
    static QString bookPathOnVolume(const QString &root, const QString &folder,
        devices::FileAccess *access, const QString &title, const QString &localFile,
        const QString &documentId, bool *present = nullptr, const QString &formerTitle = QString());

    // A loan's book asked about: its title as the window shows it, its file on this PC, the
    // loan's document id and the title its copies were named after before.
    struct Book
    {
        QString title;
        QString localFile;
        QString documentId;
        QString formerTitle;
    };
    // Whether each book is on the volume (bookPathOnVolume()), by document id; the folder is
    // looked at once for all. Any thread.
    static QHash<QString, bool> booksOnVolume(const QString &root, const QString &folder,
        devices::FileAccess *access, const QList<Book> &books);

    // Whether the file on the device holds the loan's book that is the local file on this PC:
    // a regular file (a link is not followed) that this program copied there for the loan (its
    // note, noteCopy(); a copy made for other loans only is theirs, whatever it says), or one of
    // the same book (both say what they are: an EPUB's package identifier, a PDF's document id),
    // or, for a book that says nothing, an exact copy (the same size and bytes at its start and
    // end). Neither file is read whole: what is read of a
    // file is kept and read again only once it changed (size, modification or change time), also
    // across plug-ins of the device.
    static bool holdsBook(devices::FileAccess *access, const QString &path,
        const QString &localFile, const QString &documentId = QString());
    // Notes that the local file, as it is now, is the book of the loan: its copies on devices
    // are the loan's, whatever its next download looks like.
    static void noteCopy(const QString &localFile, const QString &documentId);
    // The notes made, to keep them from one run to the next, and the notes of an earlier run.
    static QStringList copyNotes();
    static void setCopyNotes(const QStringList &notes);
    // Keeps the notes from one run to the next (in a file that may take its time on a busy
    // disk): called with all the notes by keepCopyNotes() on the thread of the copy that made
    // the last one. None by default.
    using NotesKeeper = std::function<void(const QStringList &notes)>;
    // Once it returns, no earlier keeper runs any more: a keep under way has ended.
    static void setNotesKeeper(NotesKeeper keeper);
    // Hands all the notes made so far to the keeper, one keep at a time: the last keep holds
    // the newest notes. Any thread.
    static void keepCopyNotes();
    // What was read of the local file is what the copy at the path on the device holds (the
    // copy has just been made of it): it need not be read there.
    static void knowCopy(
        devices::FileAccess *access, const QString &path, const QString &localFile);

    // Tells how far a copy is (bytes written, bytes in all); false stops the copy.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    // Copies the local file to the target path on the device, making the document folder when
    // it is missing. False with a reason when the copy failed; whatever stood at the target
    // before is then unchanged.
    static bool copyToDevice(
        Device *device, const QString &localFile, const QString &target, QString *error);
    // The same over given file operations on the volume whose root folder is `root`: in the
    // patron's words when the volume is write-protected or went away during the copy (also when
    // its file system says it is no longer connected). The copy keeps to the volume at the root
    // as it begins (FileAccess::holdVolume()): nothing is made at the root's place once that
    // volume has left it. Runs on any thread: it touches no device
    // object. `writeFailed`, when given, is set when a write failed for a reason the system gave,
    // or the book's folder or file could not be made or the file not renamed to the book's name
    // (or the volume turned write-protected then), while the volume still looked present and had
    // room for the book: a reader pulled out is dropped from the volume list only a moment later.
    static bool copyToVolume(const QString &root, devices::FileAccess *access,
        const QString &localFile, const QString &target, QString *error,
        const Progress &progress = Progress(), bool *writeFailed = nullptr);
    // The copy itself over given file operations on the device; `writeFailed` as above, without
    // looking at the volume.
    static bool copyFile(const QString &localFile, devices::FileAccess *access,
        const QString &target, QString *error, const Progress &progress = Progress(),
        bool *writeFailed = nullptr);
    // The root folder of the device's first partition, and the file operations there; false
    // when the device has no partition on a local volume.
    static bool volumeOf(
        Device *device, QString *root, std::unique_ptr<devices::FileAccess> *access);

    // Removes what copies cut short left in the device's document folder: the hidden files a
    // copy writes before it takes the book's name, known by the mark in their name
    // (ConfinedFileAccess::temporaryName). Nothing else is touched, and nothing at all on a
    // write-protected device, nor while a copy runs (whose own hidden file may be one). The
    // number removed.
    static int removeLeftovers(Device *device);
    // The same over given file operations on the volume at `root`. Any thread.
    static int removeLeftoversOnVolume(
        const QString &root, const QString &folder, devices::FileAccess *access);

    // The patron's words for a device without a place for books (volumeOf() false), one that
    // takes no writes, and one that went during a copy.
    static QString noStorageText();
    static QString writeProtectedText();
    static QString removedText();

    // How the files of a device root are reached; the default keeps every step below the root.
    using AccessFactory = devices::VolumeAccessMaker;
    static void setAccessFactory(AccessFactory factory);

    // The root and document folder of the device's first partition as local paths, read from
    // the partition without touching the volume; false without them, or when the folder lies
    // outside the root.
    static bool folders(Device *device, QString *root, QString *folder);
    // The file operations on the volume whose root folder is `root`.
    static std::unique_ptr<devices::FileAccess> accessFor(const QString &root);

private:
    // The patron's words for a device that refused the book's folder or file.
    static QString cannotWriteText();
    // How a step of the copy that the device refused is told (the book's folder or file, a
    // write, keeping the file under the book's name): as full when the volume, asked at the
    // folder `where`, has less room than `needed` (or the system said so of `out`); as removed
    // when the system's `reason` says the file system is no longer connected; otherwise with
    // `text`, and `writeFailed` is set: a reader pulled out refuses whichever step comes before
    // the volume list drops it. Always false.
    static bool refusedStep(devices::FileAccess *access, QIODevice *out, const QString &where,
        qint64 needed, const QString &reason, const QString &text, QString *error,
        bool *writeFailed);
    struct BookFolder;
    // What a book placed in the document folder needs, found without writing on the device:
    // false with something else in the folder's way.
    static bool bookFolder(BookFolder *place);
};
