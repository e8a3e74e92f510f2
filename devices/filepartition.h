#pragma once

// One storage area of a device: a root URL, a document folder, and file operations on URLs
// below the root. Local URLs go to this PC's files; "activesync://" URLs to the FileAccess that
// the device answers for "IRAPISession".

#include "dpdev.h"
#include "dpio.h"
#include "fileaccess.h"

#include <QString>

#include <memory>

namespace devices {

class FilePartition : public dpio::Partition
{
public:
    FilePartition(dpdev::Device *device, int index, const QString &name, const QString &type,
        const QString &rootUrl, const QString &documentFolderUrl);
    ~FilePartition() override;

    void setIndex(int index) { m_index = index; }
    void detachDevice() { m_device = nullptr; }

    // Remove: attempts in all when the error may pass, and the wait between them.
    static int removeAttempts() { return 6; }
    static int removeRetryIntervalMs();
    static void setRemoveRetryIntervalMs(int ms);
    // Where local files go; tests put a stand-in here.
    static void setLocalFileAccess(FileAccess *access);

    int getInterfaceID() override { return dp::IID_Partition; }
    void *getOptionalInterface(const char *name) override;
    dpdev::Device *getDevice() override { return m_device; }
    int getIndex() override { return m_index; }
    dp::String getPartitionName() override;
    dp::String getPartitionType() override;
    dp::String getRootURL() override;
    dp::String getDocumentFolder() override;
    dp::String getTemporaryFolder() override;
    dpio::Stream *readFile(
        const dp::String &url, dpio::StreamClient *client, unsigned int caps) override;
    void createUniqueFile(const dp::String &baseURL, const dp::String &extension,
        dpio::PartitionClient *client) override;
    void writeFile(
        const dp::String &url, dpio::Stream *data, dpio::PartitionClient *client) override;
    void removeFile(const dp::String &url, dpio::PartitionClient *client) override;

    // The folder listing format: "<name> <type>\n" per entry; names beginning with ".." left out.
    static QByteArray folderListing(FileAccess *access, const QString &path, bool *ok);

    // For the library index, which reads many small files: the entries of the folder at the
    // URL, as its listing has them but without content types, and the whole content of the
    // file at the URL, read plainly. False when it cannot be listed or read.
    bool listFolder(const QString &url, QList<FileAccess::Entry> *entries);
    bool readSmallFile(const QString &url, QByteArray *bytes);
    // Reads as readSmallFile() does, and tells what stood at the URL when it could not: nothing,
    // a regular file over the limit, something that is not a regular file (a link, a folder, a
    // pipe), or a regular file that could not be read.
    enum class SmallFile { Read, Missing, TooLarge, NotPlain, Unreadable };
    SmallFile lookAtSmallFile(const QString &url, QByteArray *bytes);
    // Writes a small file (a record, a tag) whole, as writeFile() does, unless another program
    // saved it in the moment of the write: what stands at its name then is kept when `unchanged`
    // does not take it (FileAccess::finishWriteOver()); without `unchanged`, whatever stands
    // there. On failure, the error goes to `error`.
    FileAccess::Finished writeSmallFile(const QString &url, const QByteArray &bytes,
        const FileAccess::Unchanged &unchanged, QString *error);
    // Removes the file at the URL when it is what a write cut short left: a plain file of this
    // user under the hidden name a write gives its new file (ConfinedFileAccess::temporaryName).
    // True once it is removed.
    bool removeLeftover(const QString &url);

private:
    // The access and native path for a URL; null access when the URL is not served.
    FileAccess *accessFor(const QString &url, QString *path);

    dpdev::Device *m_device; // not counted: the device owns its partitions
    int m_index;
    QString m_name;
    QString m_type;
    QString m_rootUrl;
    QString m_documentFolderUrl;
    // Set when the root is a folder of its own (a volume, an e-reader): files are then served
    // only from below it (volumeAccess). This PC's partition 0 holds every local file.
    std::unique_ptr<FileAccess> m_volume;
    QString m_volumeRoot;
};

} // namespace devices
