/*
 * Serves one storage area of a device as a dpio partition, mapping each URL to a FileAccess and
 * running reads, writes, unique-file creation and removal through it. accessFor() is the common
 * entry: local paths go to a volume-confined access when the root is its own folder, otherwise to
 * the shared local access, and session paths go to the device's "IRAPISession" interface. Reads
 * return a MemoryStream for folder listings or a FileStream for files, and writes hand the
 * incoming stream to a self-deleting FileWriter. Every asynchronous operation ends with
 * client->finished(), after any reportError().
 */
#include "filepartition.h"

#include "contenttypes.h"
#include "deviceslog.h"
#include "dpqt.h"
#include "fileaccess.h"
#include "filestreams.h"
#include "urlpaths.h"

#include <QDir>
#include <QIODevice>
#include <QThread>

#include <climits>

namespace devices {

namespace {

// Wait between remove attempts in removeFile(); shared by every partition and changed only through
// setRemoveRetryIntervalMs().
int g_removeRetryIntervalMs = 100;
// When null, localAccess() falls back to LocalFileAccess::instance().
FileAccess *g_localAccess = nullptr;

FileAccess *localAccess()
{
    return g_localAccess ? g_localAccess : LocalFileAccess::instance();
}

// The result of a successful create-unique-file.
class CreatedFile : public dp::PropertyObject
{
public:
    // Handed to PartitionClient::finished() as a stack object, so it exists only for that call;
    // its only property is "URL".
    explicit CreatedFile(const QString &url)
        : m_url(url)
    { }
    int getInterfaceID() override { return dp::IID_PropertyObject; }
    void *getOptionalInterface(const char *name) override
    {
        return qstrcmp(name, "dp::PropertyObject") == 0 ? static_cast<dp::PropertyObject *>(this)
                                                        : nullptr;
    }
    dp::String getProperty(const dp::String &name) override
    {
        return name == dp::String("URL") ? qStringToDpString(m_url) : dp::String();
    }

private:
    QString m_url;
};

// Pulls a data stream into a file. Lives until the stream ends, fails or the file does; the
// file replaces the old one only when every byte arrived.
class FileWriter : public dpio::StreamClient
{
public:
    FileWriter(dpio::Partition *partition, FileAccess *access, std::unique_ptr<QIODevice> file,
        dpio::Stream *data, dpio::PartitionClient *client)
        : m_partition(partition)
        , m_access(access)
        , m_file(std::move(file))
        , m_data(data)
        , m_client(client)
    { }

    // Registers as the stream's client before asking for info, so the info callbacks reach this
    // writer.
    void start()
    {
        m_data->setStreamClient(this);
        m_data->requestInfo();
    }

    int getInterfaceID() override { return dp::IID_StreamClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void propertyReady(const dp::String &, const dp::String &) override { }
    void totalLengthReady(std::size_t length) override { m_total = length; }
    // m_requested keeps a repeated propertiesReady() from asking for the bytes twice. All bytes
    // from offset 0 are asked for at once, with INT_MAX as the length.
    void propertiesReady() override
    {
        if (m_done || m_requested)
            return;
        m_requested = true;
        m_data->requestBytes(0, std::size_t(INT_MAX));
    }
    // Each chunk is appended in arrival order, and the offset argument is ignored. A short write
    // reports the error to both the stream and the client, and ends the writer.
    void bytesReady(std::size_t, const dp::Data &bytes, bool eof) override
    {
        if (m_done)
            return;
        if (bytes.length() > 0) {
            const qint64 written = m_file->write(
                reinterpret_cast<const char *>(bytes.data()), qint64(bytes.length()));
            if (written != qint64(bytes.length())) {
                m_data->reportWriteError("E_IO_WRITE");
                finish("E_IO_WRITE");
                return;
            }
            m_written += std::size_t(written);
            // Progress is reported only when totalLengthReady() gave a nonzero length. For
            // example, 3000 of 12000 bytes reports 0.25.
            if (m_total > 0)
                m_client->reportProgress(double(m_written) / double(m_total));
        }
        if (eof) {
            // m_committed is set whether or not the commit succeeds, so finish() never calls
            // finishWrite(file, false) after finishWrite(file, true) has been tried.
            if (!m_access->finishWrite(m_file.get(), true)) {
                m_committed = true;
                finish("E_IO_WRITE");
                return;
            }
            m_committed = true;
            finish(dp::String());
        }
    }
    void reportError(const dp::String &error) override
    {
        if (!m_done)
            finish(error);
    }

private:
    // Discards the file unless a commit was tried, detaches from the stream, and reports to the
    // client. It ends by deleting the writer, so every caller returns right after it.
    void finish(const dp::String &error)
    {
        m_done = true;
        if (!m_committed)
            m_access->finishWrite(m_file.get(), false);
        m_data->setStreamClient(nullptr);
        if (!error.isNull())
            m_client->reportError(error);
        m_client->finished(m_partition.get());
        // The stream may still be inside a call to us; it has no client any more.
        delete this;
    }

    dp::ref<dpio::Partition> m_partition;
    FileAccess *m_access;
    std::unique_ptr<QIODevice> m_file;
    dpio::Stream *m_data;
    dpio::PartitionClient *m_client;
    std::size_t m_total = 0;
    std::size_t m_written = 0;
    bool m_requested = false;
    bool m_committed = false;
    bool m_done = false;
};

} // namespace

FilePartition::FilePartition(dpdev::Device *device, int index, const QString &name,
    const QString &type, const QString &rootUrl, const QString &documentFolderUrl)
    : m_device(device)
    , m_index(index)
    , m_name(name)
    , m_type(type)
    , m_rootUrl(rootUrl)
    , m_documentFolderUrl(documentFolderUrl)
{
    // Only a local, nonempty root gets a confined volume access. Other roots leave m_volume null,
    // and accessFor() then uses the shared local access.
    const NativePath root = nativePathForUrl(rootUrl);
    if (root.kind == NativePath::Local && !root.path.isEmpty()) {
        m_volumeRoot = root.path;
        m_volume = volumeAccess(root.path);
    }
}

FilePartition::~FilePartition() = default;

int FilePartition::removeRetryIntervalMs()
{
    return g_removeRetryIntervalMs;
}

void FilePartition::setRemoveRetryIntervalMs(int ms)
{
    g_removeRetryIntervalMs = ms;
}

void FilePartition::setLocalFileAccess(FileAccess *access)
{
    g_localAccess = access;
}

void *FilePartition::getOptionalInterface(const char *name)
{
    return qstrcmp(name, "dpio::Partition") == 0 ? static_cast<dpio::Partition *>(this) : nullptr;
}

dp::String FilePartition::getPartitionName()
{
    return qStringToDpString(m_name);
}

dp::String FilePartition::getPartitionType()
{
    return qStringToDpString(m_type);
}

dp::String FilePartition::getRootURL()
{
    return qStringToDpString(m_rootUrl);
}

dp::String FilePartition::getDocumentFolder()
{
    return qStringToDpString(m_documentFolderUrl);
}

// Only partition 0 of device 0 of provider 0 answers, and every other partition gets an empty
// string. The folder is a fixed subfolder of Qt's temp path, with "/tmp" used when that path is
// empty, and a slash is added before joining.
dp::String FilePartition::getTemporaryFolder()
{
    // Only this PC's first partition has one.
    if (m_index != 0 || !m_device || m_device->getIndex() != 0)
        return dp::String();
    dpdev::DeviceProvider *provider = m_device->getProvider();
    if (!provider || provider->getIndex() != 0)
        return dp::String();
    QString temp = QDir::tempPath();
    if (temp.isEmpty())
        temp = QStringLiteral("/tmp");
    if (!temp.endsWith(QLatin1Char('/')))
        temp += QLatin1Char('/');
    return qStringToDpString(fileUrlForPath(temp + QStringLiteral("Digital Editions")));
}

// Always writes the native path, even when it returns null. With a volume, a local path outside
// the volume root is refused instead of being passed to the shared local access. Session paths
// need an attached device, since detachDevice() makes them unserved.
FileAccess *FilePartition::accessFor(const QString &url, QString *path)
{
    const NativePath native = nativePathForUrl(url);
    *path = native.path;
    if (native.kind == NativePath::Local && m_volume) {
        if (ConfinedFileAccess::rootHolds(m_volumeRoot, native.path))
            return m_volume.get();
        qCWarning(lcDevices) << "refused a file outside the partition" << m_rootUrl;
        return nullptr;
    }
    if (native.kind == NativePath::Local)
        return localAccess();
    if (native.kind == NativePath::Session && m_device)
        return static_cast<FileAccess *>(m_device->getOptionalInterface("IRAPISession"));
    return nullptr;
}

namespace {

// The entries a listing shows: names beginning with ".." (and ".") are left out.
bool listShown(FileAccess *access, const QString &path, QList<FileAccess::Entry> *entries)
{
    if (!access->listFolder(path, entries))
        return false;
    entries->removeIf([](const FileAccess::Entry &entry) {
        // Drops "." and every name starting with "..", including names such as "..notes".
        return entry.name.startsWith(QLatin1String("..")) || entry.name == QLatin1String(".");
    });
    return true;
}

} // namespace

// Each line reads "name type\n", with the folder type for folders and a type from the extension
// otherwise. When the listing fails, *ok is false and the result is empty.
QByteArray FilePartition::folderListing(FileAccess *access, const QString &path, bool *ok)
{
    QList<FileAccess::Entry> entries;
    *ok = listShown(access, path, &entries);
    QByteArray listing;
    if (!*ok)
        return listing;
    for (const FileAccess::Entry &entry : entries) {
        listing += entry.name.toUtf8();
        listing += ' ';
        listing += entry.isFolder ? QByteArray(kFolderContentType)
                                  : contentTypeForName(entry.name).toUtf8();
        listing += '\n';
    }
    return listing;
}

bool FilePartition::listFolder(const QString &url, QList<FileAccess::Entry> *entries)
{
    QString path;
    FileAccess *access = accessFor(url, &path);
    // A URL that names a file fails here before any listing is tried.
    return access && access->isFolder(path) && listShown(access, path, entries);
}

bool FilePartition::readSmallFile(const QString &url, QByteArray *bytes)
{
    QString path;
    FileAccess *access = accessFor(url, &path);
    return access && access->readWhole(path, bytes);
}

// Reading comes first. stat runs only after a failed read, to tell why: no entry, not a regular
// file, a regular file larger than kSmallFileLimit, or a regular file that still could not be
// read.
FilePartition::SmallFile FilePartition::lookAtSmallFile(const QString &url, QByteArray *bytes)
{
    QString path;
    FileAccess *access = accessFor(url, &path);
    if (!access)
        return SmallFile::Unreadable;
    if (access->readWhole(path, bytes))
        return SmallFile::Read;
    struct stat entry
    {
    };
    if (!access->statEntry(path, &entry))
        return SmallFile::Missing;
    if (!S_ISREG(entry.st_mode))
        return SmallFile::NotPlain;
    return entry.st_size > FileAccess::kSmallFileLimit ? SmallFile::TooLarge
                                                       : SmallFile::Unreadable;
}

// Unlike writeFile(), parent folders are created only when the first open fails, and then the open
// is tried once more.
FileAccess::Finished FilePartition::writeSmallFile(const QString &url, const QByteArray &bytes,
    const FileAccess::Unchanged &unchanged, QString *error)
{
    using Finished = FileAccess::Finished;
    QString path;
    FileAccess *access = accessFor(url, &path);
    if (!access) {
        *error = QStringLiteral("E_IO_UNSUPPORTED_URL");
        return Finished::Failed;
    }
    // The folder is made only when it is missing: records are written often.
    std::unique_ptr<QIODevice> file = access->openReplace(path);
    if (!file && access->makeParentFolders(path))
        file = access->openReplace(path);
    if (!file) {
        *error = QStringLiteral("E_IO_CANNOT_OPEN");
        return Finished::Failed;
    }
    // A short write discards the replacement, so the file already at the name stays as it was.
    if (file->write(bytes) != bytes.size()) {
        access->finishWrite(file.get(), false);
        *error = QStringLiteral("E_IO_WRITE");
        return Finished::Failed;
    }
    Finished finished = Finished::Written;
    // With `unchanged`, finishWriteOver() decides the result, which may be an outcome other than
    // Written or Failed. Only Failed sets `error`.
    if (unchanged)
        finished = access->finishWriteOver(file.get(), unchanged);
    else if (!access->finishWrite(file.get(), true))
        finished = Finished::Failed;
    if (finished == Finished::Failed)
        *error = QStringLiteral("E_IO_WRITE");
    return finished;
}

bool FilePartition::removeLeftover(const QString &url)
{
    QString path;
    FileAccess *access = accessFor(url, &path);
    // The name is what follows the last slash. When there is no slash, lastIndexOf gives -1 and
    // the whole path is used.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (!access || !ConfinedFileAccess::isTemporaryName(name) || !access->isOwnPlainFile(path))
        return false;
    // Any nonzero code from removeFile() counts as failure here, with no retry, unlike
    // removeFile() on the partition.
    if (access->removeFile(path) != 0)
        return false;
    qCInfo(lcDevices).noquote() << "removed what a write cut short left:" << path;
    return true;
}

dpio::Stream *FilePartition::readFile(
    const dp::String &url, dpio::StreamClient *client, unsigned int caps)
{
    QString path;
    FileAccess *access = accessFor(dpStringToQString(url), &path);
    if (!access) {
        if (client)
            client->reportError("E_IO_UNSUPPORTED_URL");
        return nullptr;
    }
    // A folder is read as its listing text, held in memory.
    if (access->isFolder(path)) {
        bool ok = false;
        const QByteArray listing = folderListing(access, path, &ok);
        if (!ok) {
            if (client)
                client->reportError("E_IO_CANNOT_OPEN");
            return nullptr;
        }
        return new MemoryStream(listing, QLatin1String(kFolderContentType), client);
    }
    std::unique_ptr<QIODevice> device = access->openRead(path);
    if (!device) {
        if (client)
            client->reportError("E_IO_CANNOT_OPEN");
        return nullptr;
    }
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // Mapping is allowed only when the access can map and the caller did not ask for pieces
    // through READ_PIECES.
    auto *stream
        = new FileStream(std::move(device), access->canMap() && !(caps & dpio::READ_PIECES),
            contentTypeForName(path.mid(slash + 1)), client);
    // A client may release the stream from inside the mapping warning.
    if (!stream->open())
        return nullptr;
    return stream;
}

void FilePartition::createUniqueFile(
    const dp::String &baseURL, const dp::String &extension, dpio::PartitionClient *client)
{
    // Holds a reference for the whole call, so a client that drops the partition inside finished()
    // does not destroy it while this method still runs.
    dp::ref<dpio::Partition> keep(this);
    const QString base = dpStringToQString(baseURL);
    const QString ext = dpStringToQString(extension);
    QString path;
    FileAccess *access = accessFor(base, &path);
    if (!access) {
        client->reportError("E_IO_UNSUPPORTED_URL");
        client->finished(this);
        return;
    }
    // The result is ignored. If the folder could not be made, createNew() fails, and the loop
    // stops with an error.
    access->makeParentFolders(path);
    // Far more than any folder holds of one name; stops a loop on a folder that refuses all.
    constexpr int kMaxTries = 100000;
    for (int n = 0; n < kMaxTries; ++n) {
        // Tries "base.ext", then "base-1.ext", "base-2.ext" and so on. For example, with "book"
        // and ".epub" already taken, the file becomes "book-1.epub", and the URL reported is the
        // base URL with the same suffix.
        const QString suffix = n > 0 ? QStringLiteral("-%1").arg(n) : QString();
        switch (access->createNew(path + suffix + ext)) {
        case FileAccess::CreateResult::Created: {
            CreatedFile result(base + suffix + ext);
            client->finished(&result);
            return;
        }
        case FileAccess::CreateResult::Exists:
            continue;
        case FileAccess::CreateResult::Failed:
            // Setting n to the limit ends the loop after the switch's break, so a hard failure is
            // not retried under other names.
            n = kMaxTries;
            break;
        }
    }
    client->reportError("E_IO_CANNOT_OPEN");
    client->finished(this);
}

void FilePartition::writeFile(
    const dp::String &url, dpio::Stream *data, dpio::PartitionClient *client)
{
    dp::ref<dpio::Partition> keep(this);
    QString path;
    FileAccess *access = accessFor(dpStringToQString(url), &path);
    const char *error = nullptr;
    std::unique_ptr<QIODevice> file;
    if (!access) {
        error = "E_IO_UNSUPPORTED_URL";
    } else {
        // Parent folders are always made before opening, unlike writeSmallFile().
        access->makeParentFolders(path);
        file = access->openReplace(path);
        if (!file)
            error = "E_IO_CANNOT_OPEN";
    }
    // A null data stream is reported as E_IO_READ. An opened replacement is discarded so nothing
    // at the name changes.
    if (error || !data) {
        if (!error)
            error = "E_IO_READ";
        if (file)
            access->finishWrite(file.get(), false);
        if (data)
            data->reportWriteError(error);
        client->reportError(error);
        client->finished(this);
        return;
    }
    (new FileWriter(this, access, std::move(file), data, client))->start();
}

void FilePartition::removeFile(const dp::String &url, dpio::PartitionClient *client)
{
    dp::ref<dpio::Partition> keep(this);
    QString path;
    FileAccess *access = accessFor(dpStringToQString(url), &path);
    if (!access) {
        client->reportError("E_IO_UNSUPPORTED_URL");
        client->finished(this);
        return;
    }
    int code = 0;
    // Retries only errors that isTransientRemoveError() accepts, with no wait after the last
    // attempt. With 6 attempts and 100 ms, a failing removal waits at most 500 ms in total.
    for (int attempt = 1; attempt <= removeAttempts(); ++attempt) {
        code = access->removeFile(path);
        if (code == 0 || !access->isTransientRemoveError(code))
            break;
        if (attempt < removeAttempts())
            QThread::msleep(static_cast<unsigned long>(g_removeRetryIntervalMs));
    }
    if (code != 0) {
        qCDebug(lcDevices) << "cannot remove, error" << code;
        // The client sees the last code returned by removeFile(), appended to the error name.
        client->reportError(qStringToDpString(QStringLiteral("E_IO_CANNOT_REMOVE %1").arg(code)));
    }
    client->finished(this);
}

} // namespace devices
