#pragma once

// The file access of e-readers that are not as they should be, for the transfer tests:
// write-protected ones, and slow ones that take each write only as the test lets it go.

#include "fileaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QSemaphore>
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

// A slow device: each write waits until the test lets it go, and takes half a kilobyte at most.
// A write on the GUI thread is let go at once (and noted): it would hold the test itself. With
// `pullAt`, the volume leaves its mount point at that write, and the write fails with what the
// system says then.
struct Gate
{
    QSemaphore permits;
    std::atomic<int> writes { 0 };
    std::atomic<bool> onGuiThread { false };
    int pullAt = 0;
    QString root;
};

class SlowAccess : public devices::ConfinedFileAccess
{
public:
    SlowAccess(const QString &root, Gate *gate)
        : ConfinedFileAccess(root)
        , m_gate(*gate)
    { }
    std::unique_ptr<QIODevice> openReplace(const QString &path) override
    {
        std::unique_ptr<QIODevice> inner = ConfinedFileAccess::openReplace(path);
        if (!inner)
            return nullptr;
        auto device = std::make_unique<Writer>(m_gate, std::move(inner));
        device->open(QIODevice::WriteOnly);
        return device;
    }
    bool finishWrite(QIODevice *device, bool keep) override
    {
        return ConfinedFileAccess::finishWrite(static_cast<Writer *>(device)->inner.get(), keep);
    }

private:
    class Writer : public QIODevice
    {
    public:
        Writer(Gate &gate, std::unique_ptr<QIODevice> inner)
            : inner(std::move(inner))
            , m_gate(gate)
        { }
        std::unique_ptr<QIODevice> inner;

    protected:
        qint64 readData(char *, qint64) override { return -1; }
        qint64 writeData(const char *data, qint64 size) override
        {
            if (QThread::currentThread() == qApp->thread())
                m_gate.onGuiThread = true;
            else
                m_gate.permits.acquire();
            if (++m_gate.writes == m_gate.pullAt) {
                QDir().rename(m_gate.root, m_gate.root + "-gone");
                setErrorString(QString::fromLocal8Bit(std::strerror(ENOTCONN)));
                return -1;
            }
            return inner->write(data, qMin<qint64>(size, 512));
        }

    private:
        Gate &m_gate;
    };

    Gate &m_gate;
};

} // namespace apptest
