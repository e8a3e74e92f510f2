#include "bookcopy.h"

#include "booktransfer.h"
#include "devicemanager.h"
#include "fileaccess.h"
#include "platformwindow.h"
#include "readerlog.h"
#include "volumesource.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

#include <memory>

namespace {

int g_goneWaitMs = BookCopy::kGoneWaitMs;

// Copies on its own thread and tells how far it is; deletes itself on the GUI thread once done.
class CopyThread : public QThread
{
    Q_OBJECT

public:
    // The names a book's place on the device is found by, when the target is not known yet.
    struct Naming
    {
        QString folder;
        QString title;
        QString documentId;
        QString formerTitle;
    };

    CopyThread(const QString &root, std::unique_ptr<devices::FileAccess> access,
        const QString &localFile, const QString &target, const Naming &naming = Naming())
        : m_root(root)
        , m_access(std::move(access))
        , m_localFile(localFile)
        , m_target(target)
        , m_naming(naming)
    {
        threads().insert(this);
    }
    ~CopyThread() override
    {
        threads().remove(this);
        if (threads().isEmpty())
            emit BookCopy::threadsWatch()->allEnded();
    }

    // GUI thread only.
    static QSet<CopyThread *> &threads()
    {
        static QSet<CopyThread *> running;
        return running;
    }

signals:
    void progressed(int percent);
    // `writeFailed`: the device refused a write, the book's folder or file, and still looked
    // present.
    void copied(bool ok, const QString &error, bool writeFailed);

protected:
    void run() override
    {
        int last = -1;
        QString error;
        // The volume the copy begins on, also for finding the book's place on it.
        m_access->holdVolume();
        if (m_target.isEmpty()) {
            m_target = BookTransfer::bookPathOnVolume(m_root, m_naming.folder, m_access.get(),
                m_naming.title, m_localFile, m_naming.documentId, nullptr, m_naming.formerTitle);
            if (m_target.isEmpty() || isInterruptionRequested()) {
                m_access.reset();
                emit copied(false, QString(), false);
                return;
            }
        }
        bool writeFailed = false;
        const bool ok = BookTransfer::copyToVolume(
            m_root, m_access.get(), m_localFile, m_target, &error,
            [&](qint64 done, qint64 total) {
                const int percent = total > 0 ? int(done * 100 / total) : 100;
                if (percent != last) {
                    last = percent;
                    emit progressed(percent);
                }
                return !isInterruptionRequested();
            },
            &writeFailed);
        if (ok) {
            // What was copied is known without reading it back, and is the loan's book on the
            // device whatever its next download looks like.
            BookTransfer::knowCopy(m_access.get(), m_target, m_localFile);
            BookTransfer::noteCopy(m_localFile, m_naming.documentId);
            // Kept here, before the outcome is told, so that the window never waits on the disk.
            if (!m_naming.documentId.isEmpty())
                BookTransfer::keepCopyNotes();
        }
        // The file operations end with the copy, on the thread that used them.
        m_access.reset();
        emit copied(ok, error, writeFailed);
    }

private:
    const QString m_root;
    std::unique_ptr<devices::FileAccess> m_access;
    const QString m_localFile;
    QString m_target;
    const Naming m_naming;
};

} // namespace

BookCopy::BookCopy(QObject *parent)
    : QObject(parent)
{
    m_goneWait.setSingleShot(true);
    connect(&m_goneWait, &QTimer::timeout, this, [this] { finish(false, m_refusal); });
}

void BookCopy::setGoneWaitMs(int ms)
{
    g_goneWaitMs = ms;
}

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
    return startThread(device, new CopyThread(root, std::move(access), localFile, target));
}

bool BookCopy::startBook(Device *device, const QString &localFile, const QString &title,
    const QString &documentId, const QString &formerTitle, QString *error)
{
    if (m_running || m_thread) {
        *error = tr("A copy is already running.");
        return false;
    }
    QString root;
    QString folder;
    if (!BookTransfer::folders(device, &root, &folder)) {
        *error = BookTransfer::noStorageText();
        return false;
    }
    const CopyThread::Naming naming { folder, title, documentId, formerTitle };
    return startThread(
        device, new CopyThread(root, BookTransfer::accessFor(root), localFile, QString(), naming));
}

bool BookCopy::startThread(Device *device, QThread *started)
{
    auto *thread = static_cast<CopyThread *>(started);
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
    m_goneWait.stop();
    m_running = false;
}

void BookCopy::onProgress(int percent)
{
    if (!m_running || percent == m_percent)
        return;
    m_percent = percent;
    emit percentChanged();
}

void BookCopy::onCopied(bool ok, const QString &error, bool writeFailed)
{
    if (!m_running)
        return;
    m_thread = nullptr;
    if (!ok && writeFailed && !m_deviceGone && m_device) {
        // A reader pulled out refuses the write (or the book's folder or file) before the volume
        // list drops it: the outcome waits a moment for word that it went, and the volumes are
        // looked at again now rather than at their next poll.
        m_refusal = error;
        m_goneWait.start(g_goneWaitMs);
        if (devices::VolumeSource *volumes = devices::PlatformWindow::instance()->volumeSource())
            volumes->rescan();
        return;
    }
    finish(ok, error);
}

void BookCopy::finish(bool ok, const QString &error)
{
    m_running = false;
    m_goneWait.stop();
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    // A copy that ended once the device had gone tells so, whatever the system said.
    emit finished(ok, !ok && m_deviceGone ? BookTransfer::removedText() : error);
}

void BookCopy::onDeviceGone()
{
    if (!m_running)
        return;
    m_deviceGone = true;
    if (m_goneWait.isActive()) {
        qCInfo(lcReader) << "The device went after a write it refused";
        // Told from the event loop, not from within the device's removal.
        m_goneWait.start(0);
        return;
    }
    qCInfo(lcReader) << "The device went during a copy: it is stopped";
    if (m_thread)
        m_thread->requestInterruption();
}

int BookCopy::runningThreads()
{
    return int(CopyThread::threads().size());
}

CopyThreadsWatch *BookCopy::threadsWatch()
{
    static CopyThreadsWatch watch;
    return &watch;
}

bool BookCopy::waitForRunningThreads(int ms)
{
    const QSet<CopyThread *> threads = CopyThread::threads();
    for (CopyThread *thread : threads)
        thread->requestInterruption();
    // One deadline for all: a write that never returns (a device that does not answer) does
    // not hold the exit.
    const QDeadlineTimer deadline(ms);
    bool all = true;
    for (CopyThread *thread : threads) {
        if (thread->wait(deadline)) {
            delete thread; // no event loop may be left to do it
        } else {
            qCWarning(lcReader) << "A copy to a device did not end in time: it is left behind";
            all = false;
        }
    }
    return all;
}

#include "bookcopy.moc"
