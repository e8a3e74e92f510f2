#include "bookcopy.h"

#include "booktransfer.h"
#include "devicemanager.h"
#include "fileaccess.h"
#include "readerlog.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

#include <memory>

namespace {

constexpr int kExitWaitMs = 60 * 1000;

// Copies on its own thread and tells how far it is; deletes itself on the GUI thread once done.
class CopyThread : public QThread
{
    Q_OBJECT

public:
    CopyThread(const QString &root, std::unique_ptr<devices::FileAccess> access,
        const QString &localFile, const QString &target)
        : m_root(root)
        , m_access(std::move(access))
        , m_localFile(localFile)
        , m_target(target)
    {
        threads().insert(this);
    }
    ~CopyThread() override { threads().remove(this); }

    // GUI thread only.
    static QSet<CopyThread *> &threads()
    {
        static QSet<CopyThread *> running;
        return running;
    }

signals:
    void progressed(int percent);
    void copied(bool ok, const QString &error);

protected:
    void run() override
    {
        int last = -1;
        QString error;
        const bool ok = BookTransfer::copyToVolume(
            m_root, m_access.get(), m_localFile, m_target, &error, [&](qint64 done, qint64 total) {
                const int percent = total > 0 ? int(done * 100 / total) : 100;
                if (percent != last) {
                    last = percent;
                    emit progressed(percent);
                }
                return !isInterruptionRequested();
            });
        // The file operations end with the copy, on the thread that used them.
        m_access.reset();
        emit copied(ok, error);
    }

private:
    const QString m_root;
    std::unique_ptr<devices::FileAccess> m_access;
    const QString m_localFile;
    const QString m_target;
};

} // namespace

BookCopy::BookCopy(QObject *parent)
    : QObject(parent)
{ }

BookCopy::~BookCopy()
{
    stop();
}

bool BookCopy::start(
    Device *device, const QString &localFile, const QString &target, QString *error)
{
    if (m_running || m_thread) {
        *error = tr("A copy is already running.");
        return false;
    }
    QString root;
    std::unique_ptr<devices::FileAccess> access;
    if (!BookTransfer::volumeOf(device, &root, &access)) {
        *error = BookTransfer::noStorageText();
        return false;
    }
    auto *thread = new CopyThread(root, std::move(access), localFile, target);
    connect(thread, &CopyThread::progressed, this, &BookCopy::onProgress);
    connect(thread, &CopyThread::copied, this, &BookCopy::onCopied);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The device's objects stay on this thread; that it went is learnt here.
    m_device = device;
    connect(device, &QObject::destroyed, this, &BookCopy::onDeviceGone);
    m_thread = thread;
    m_running = true;
    thread->start();
    return true;
}

void BookCopy::stop()
{
    if (m_thread) {
        disconnect(m_thread, nullptr, this, nullptr);
        m_thread->requestInterruption();
    }
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_thread = nullptr;
    m_running = false;
}

void BookCopy::onProgress(int percent)
{
    if (!m_running || percent == m_percent)
        return;
    m_percent = percent;
    emit percentChanged();
}

void BookCopy::onCopied(bool ok, const QString &error)
{
    if (!m_running)
        return;
    m_running = false;
    m_thread = nullptr;
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    // A copy that ended once the device had gone tells so, whatever the system said.
    emit finished(ok, !ok && m_deviceGone ? BookTransfer::removedText() : error);
}

void BookCopy::onDeviceGone()
{
    if (!m_running)
        return;
    qCInfo(lcReader) << "The device went during a copy: it is stopped";
    m_deviceGone = true;
    if (m_thread)
        m_thread->requestInterruption();
}

int BookCopy::runningThreads()
{
    return int(CopyThread::threads().size());
}

void BookCopy::waitForRunningThreads()
{
    const QSet<CopyThread *> threads = CopyThread::threads();
    for (CopyThread *thread : threads) {
        thread->requestInterruption();
        // A write that never returns (a volume that hangs) does not hold the exit for good.
        if (thread->wait(QDeadlineTimer(kExitWaitMs)))
            delete thread; // no event loop is left to do it
        else
            qCWarning(lcReader) << "A copy to a device did not end in time";
    }
}

#include "bookcopy.moc"
