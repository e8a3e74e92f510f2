#pragma once

// Copying a book of this PC onto an e-reader: the name it gets there, the folder it goes to
// and the copy itself. The copy is written beside the target and renamed over it once complete,
// so a full or unplugged device keeps the copy it had.

#include <QChar>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace devices {
class FileAccess;
}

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
    static int fileNameBudget(const QString &folder);

    // The absolute path of `fileName` in the document folder of the device's first partition,
    // that folder made when missing; the name is cut to what the volume takes (fitFileName). Empty
    // without a device, a partition on this PC's file system, a folder below the partition's root,
    // or when the folder cannot be made.
    static QString targetPath(Device *device, const QString &fileName);
    // Where the book's copy is on the device, or where it goes. The candidates are the target
    // file name, then the same with " (2)", " (3)", ... before its suffix, each cut to what the
    // volume takes: the first that holds this book (a file of the local file's size and
    // contents) is its copy, and `present` is set; else the first name that is free. So a book
    // never takes the file of another book whose title reads alike, and finds its own copy again.
    // Empty as targetPath, or when no name is free.
    static QString bookPath(Device *device, const QString &title, const QString &localFile,
        const QString &documentId, bool *present = nullptr);
    // Whether the file on the device is a copy of the local file: a regular file (a link is
    // not followed) of the same size, then the same bytes. The verdict is kept until forgetCopies()
    // and given again while neither file changes (same inode, size, modification and change
    // time), so the copy is read once, not each time the pages ask.
    static bool isCopyOf(
        devices::FileAccess *access, const QString &path, const QString &localFile);
    // Forgets the verdicts kept: a device plugged in again may have been changed elsewhere.
    static void forgetCopies();

    // Copies the local file to the target path on the device. False with a reason when the copy
    // failed; whatever stood at the target before is then unchanged.
    static bool copyToDevice(
        Device *device, const QString &localFile, const QString &target, QString *error);
    // The same over given file operations on the device.
    static bool copyFile(const QString &localFile, devices::FileAccess *access,
        const QString &target, QString *error);

    // How the files of a device root are reached; the default keeps every step below the root.
    using AccessFactory = std::function<std::unique_ptr<devices::FileAccess>(const QString &root)>;
    static void setAccessFactory(AccessFactory factory);

private:
    static std::unique_ptr<devices::FileAccess> accessFor(const QString &root);
    // The root and document folder of the device's first partition as local paths.
    static bool folders(Device *device, QString *root, QString *folder);
};
