#pragma once

// The file access of e-readers that are not as they should be, for the transfer tests:
// write-protected ones, and slow ones that take each write only as the test lets it go.

#include "fileaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace apptest {

// Files that cannot be written, as on a write-protected reader.
class ReadOnlyAccess : public devices::ConfinedFileAccess
{
public:
    using ConfinedFileAccess::ConfinedFileAccess;
    std::unique_ptr<QIODevice> openReplace(const QString &) override { return nullptr; }
};

// A write-protected reader as the system shows it: nothing can be made or written, and the
// volume says it takes no writes.
class WriteProtectedAccess : public ReadOnlyAccess
{
public:
    using ReadOnlyAccess::ReadOnlyAccess;
    bool makeParentFolders(const QString &) override { return false; }
    bool isWriteProtected(const QString &) override { return true; }
};

// The requests made of a reader on the GUI thread, noted as they come.
struct GuiRequests
{
    std::atomic<int> guiOperations { 0 };
    QMutex lock;
    QStringList onGuiThread;

    void note(const char *operation, const QString &path)
    {
        if (QThread::currentThread() != qApp->thread())
            return;
        ++guiOperations;
        const QMutexLocker locker(&lock);
        onGuiThread << QString::fromLatin1(operation) + QLatin1Char(' ') + path;
    }
    void forget()
    {
        const QMutexLocker locker(&lock);
        guiOperations = 0;
        onGuiThread.clear();
    }
    QString noted()
    {
        const QMutexLocker locker(&lock);
        return onGuiThread.join(QStringLiteral(", "));
    }
};

// A slow device: each write waits until the test lets it go, and takes half a kilobyte at most.
// A write on the GUI thread is let go at once (and noted): it would hold the test itself. With
// `pullAt`, that write fails with what the system says (`pullError`), and the volume leaves its
// mount point then unless `pullStays`. With `refuse`, the device refuses that request besides
// the writes ("makeParentFolders", "openReplace" or "finishWrite"), as the system does. Every
// request made on the GUI thread is noted in `requests`.
struct Gate
{
    QSemaphore permits;
    std::atomic<int> writes { 0 };
    std::atomic<bool> onGuiThread { false };
    int pullAt = 0;
    int pullError = ENOTCONN;
    bool pullStays = false;
    QString refuse;
    QString root;
    GuiRequests requests;
};

// The files of a reader whose writes the test holds in its hand: what is written goes through
// write(), which may wait, take part of it or fail.
class WritingAccess : public devices::ConfinedFileAccess
{
public:
    using ConfinedFileAccess::ConfinedFileAccess;
    std::unique_ptr<QIODevice> openReplace(const QString &path) override
    {
        std::unique_ptr<QIODevice> inner = ConfinedFileAccess::openReplace(path);
        if (!inner)
            return nullptr;
        auto device = std::make_unique<Writer>(this, std::move(inner));
        device->open(QIODevice::WriteOnly);
        return device;
    }
    bool finishWrite(QIODevice *device, bool keep) override
    {
        return ConfinedFileAccess::finishWrite(static_cast<Writer *>(device)->inner.get(), keep);
    }

protected:
    // Writes to the file below; -1 with the reason in `error` for a write that fails.
    virtual qint64 write(QIODevice *file, const char *data, qint64 size, QString *error) = 0;

private:
    class Writer : public QIODevice
    {
    public:
        Writer(WritingAccess *access, std::unique_ptr<QIODevice> inner)
            : inner(std::move(inner))
            , m_access(access)
        { }
        std::unique_ptr<QIODevice> inner;

    protected:
        qint64 readData(char *, qint64) override { return -1; }
        qint64 writeData(const char *data, qint64 size) override
        {
            QString error;
            const qint64 n = m_access->write(inner.get(), data, size, &error);
            if (n < 0)
                setErrorString(error);
            return n;
        }

    private:
        WritingAccess *m_access;
    };
};

// A reader's files, each request told to request() before it is made.
class WatchedAccess : public WritingAccess
{
public:
    using WritingAccess::WritingAccess;
    bool isFolder(const QString &path) override
    {
        request("isFolder", path);
        return ConfinedFileAccess::isFolder(path);
    }
    bool listFolder(const QString &path, QList<Entry> *entries) override
    {
        request("listFolder", path);
        return ConfinedFileAccess::listFolder(path, entries);
    }
    std::unique_ptr<QIODevice> openRead(const QString &path) override
    {
        request("openRead", path);
        return ConfinedFileAccess::openRead(path);
    }
    bool readWhole(const QString &path, QByteArray *bytes) override
    {
        request("readWhole", path);
        return ConfinedFileAccess::readWhole(path, bytes);
    }
    CreateResult createNew(const QString &path) override
    {
        request("createNew", path);
        return ConfinedFileAccess::createNew(path);
    }
    std::unique_ptr<QIODevice> openReplace(const QString &path) override
    {
        request("openReplace", path);
        return WritingAccess::openReplace(path);
    }
    bool finishWrite(QIODevice *device, bool keep) override
    {
        request("finishWrite", QString());
        return WritingAccess::finishWrite(device, keep);
    }
    int removeFile(const QString &path) override
    {
        request("removeFile", path);
        return ConfinedFileAccess::removeFile(path);
    }
    bool makeParentFolders(const QString &path) override
    {
        request("makeParentFolders", path);
        return ConfinedFileAccess::makeParentFolders(path);
    }
    bool isWriteProtected(const QString &path) override
    {
        request("isWriteProtected", path);
        return ConfinedFileAccess::isWriteProtected(path);
    }
    bool statEntry(const QString &path, struct stat *status) override
    {
        request("statEntry", path);
        return ConfinedFileAccess::statEntry(path, status);
    }
    long nameMax(const QString &folder) override
    {
        request("nameMax", folder);
        return ConfinedFileAccess::nameMax(folder);
    }
    qint64 freeSpace(const QString &path) override
    {
        request("freeSpace", path);
        return ConfinedFileAccess::freeSpace(path);
    }

protected:
    virtual void request(const char *operation, const QString &path) = 0;
};

class SlowAccess : public WatchedAccess
{
public:
    SlowAccess(const QString &root, Gate *gate)
        : WatchedAccess(root)
        , m_gate(*gate)
    { }

    bool makeParentFolders(const QString &path) override
    {
        return !refused("makeParentFolders") && WatchedAccess::makeParentFolders(path);
    }
    std::unique_ptr<QIODevice> openReplace(const QString &path) override
    {
        return refused("openReplace") ? nullptr : WatchedAccess::openReplace(path);
    }
    bool finishWrite(QIODevice *device, bool keep) override
    {
        const bool refuse = refused("finishWrite");
        return WatchedAccess::finishWrite(device, keep && !refuse) && !refuse;
    }

protected:
    void request(const char *operation, const QString &path) override
    {
        m_gate.requests.note(operation, path);
    }
    qint64 write(QIODevice *file, const char *data, qint64 size, QString *error) override
    {
        request("write", QString());
        if (QThread::currentThread() == qApp->thread())
            m_gate.onGuiThread = true;
        else
            m_gate.permits.acquire();
        if (++m_gate.writes == m_gate.pullAt) {
            if (!m_gate.pullStays)
                QDir().rename(m_gate.root, m_gate.root + "-gone");
            *error = QString::fromLocal8Bit(std::strerror(m_gate.pullError));
            return -1;
        }
        return file->write(data, qMin<qint64>(size, 512));
    }

private:
    bool refused(const char *operation) const { return m_gate.refuse == QLatin1String(operation); }

    Gate &m_gate;
};

// A reader on which every request takes its time, as a volume served by a driver that answers
// one request at a time while it writes: each file operation waits `delayMs` on any thread, and
// a write takes at most `piece` bytes. Operations asked for on the GUI thread are noted.
struct Sluggish : GuiRequests
{
    std::atomic<int> delayMs { 0 };
    std::atomic<qint64> piece { 512 };

    void wait(const char *operation, const QString &path)
    {
        note(operation, path);
        QThread::msleep(ulong(delayMs.load()));
    }
};

class SluggishAccess : public WatchedAccess
{
public:
    SluggishAccess(const QString &root, Sluggish *sluggish)
        : WatchedAccess(root)
        , m_sluggish(*sluggish)
    { }

protected:
    void request(const char *operation, const QString &path) override
    {
        m_sluggish.wait(operation, path);
    }
    qint64 write(QIODevice *file, const char *data, qint64 size, QString *) override
    {
        m_sluggish.wait("write", QString());
        return file->write(data, qMin<qint64>(size, m_sluggish.piece.load()));
    }

private:
    Sluggish &m_sluggish;
};

} // namespace apptest
