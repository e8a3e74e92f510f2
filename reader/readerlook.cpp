#include "readerlook.h"

#include "fileaccess.h"
#include "readerlog.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileSystemWatcher>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// How long the end of a look's owner waits for a look under way: one at a reader that answers at
// all is done by then, or soon after; one that does not answer is left to it.
constexpr int kEndWaitMs = 500;

QAtomicInt g_leftBehind;

} // namespace

// Does the looks on their thread, and watches the folder there.
class ReaderLookWorker : public QObject
{
    Q_OBJECT

public:
    void look(const ReaderLook::Request &request)
    {
        const std::unique_ptr<devices::FileAccess> access = BookTransfer::accessFor(request.root);
        if (request.removeLeftovers)
            BookTransfer::removeLeftoversOnVolume(request.root, request.folder, access.get());
        if (request.watch)
            watch(folderToWatch(request, access.get()));
        emit answered(request.root,
            BookTransfer::booksOnVolume(request.root, request.folder, access.get(), request.books));
    }

    void watch(const QString &folder)
    {
        if (!m_watcher) {
            m_watcher = new QFileSystemWatcher(this);
            connect(m_watcher, &QFileSystemWatcher::directoryChanged, this,
                &ReaderLookWorker::folderChanged);
        }
        const QStringList paths = folder.isEmpty() ? QStringList() : QStringList { folder };
        const QStringList watched = m_watcher->directories();
        if (watched == paths)
            return;
        if (!watched.isEmpty())
            m_watcher->removePaths(watched);
        if (!paths.isEmpty())
            m_watcher->addPaths(paths);
    }

signals:
    void answered(const QString &root, const QHash<QString, bool> &present);
    void folderChanged();

private:
    // The document folder, or the root until the folder is made.
    static QString folderToWatch(const ReaderLook::Request &request, devices::FileAccess *access)
    {
        for (const QString &folder : { request.folder, request.root }) {
            if (!folder.isEmpty() && access->isFolder(folder))
                return folder;
        }
        return QString();
    }

    QFileSystemWatcher *m_watcher = nullptr;
};

ReaderLook::ReaderLook(QObject *parent)
    : QObject(parent)
    , m_thread(new QThread)
    , m_worker(new ReaderLookWorker)
{
    m_thread->setObjectName(QStringLiteral("reader look"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &ReaderLookWorker::answered, this, &ReaderLook::onAnswered);
    connect(m_worker, &ReaderLookWorker::folderChanged, this, &ReaderLook::folderChanged);
    m_thread->start();
}

ReaderLook::~ReaderLook()
{
    disconnect(m_worker, nullptr, this, nullptr);
    m_thread->quit();
    if (m_thread->wait(kEndWaitMs)) {
        delete m_thread;
        return;
    }
    // Left to the reader that holds it: it reaches this object no more, and goes once the reader
    // has answered (at exit the process ends without it).
    qCWarning(lcReader) << "A look at a device did not end in time: it is left behind";
    g_leftBehind.ref();
    QThread *thread = m_thread;
    const auto gone = std::make_shared<std::atomic<bool>>(false);
    const auto let = [thread, gone] {
        if (gone->exchange(true))
            return;
        g_leftBehind.deref();
        thread->deleteLater();
    };
    connect(thread, &QThread::finished, thread, let);
    // It may have ended just now, before it was followed.
    if (thread->isFinished())
        let();
}

int ReaderLook::looksLeftBehind()
{
    return g_leftBehind.loadRelaxed();
}

void ReaderLook::look(const Request &request)
{
    Request next = request;
    for (qsizetype i = m_waiting.size() - 1; i >= 0; --i) {
        if (m_waiting.at(i).root != request.root)
            continue;
        const Request &waiting = m_waiting.at(i);
        next.removeLeftovers = next.removeLeftovers || waiting.removeLeftovers;
        // A clean-up alone does not take the place of a look at the books.
        if (!next.watch) {
            next.watch = waiting.watch;
            next.books = waiting.books;
        }
        m_waiting.removeAt(i);
    }
    m_waiting.append(next);
    startNext();
}

void ReaderLook::stopWatching()
{
    ReaderLookWorker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->watch(QString()); });
}

bool ReaderLook::isLooking(const QString &root) const
{
    if (!m_underWay.isEmpty() && m_underWay == root)
        return true;
    return std::any_of(m_waiting.cbegin(), m_waiting.cend(),
        [&root](const Request &request) { return request.root == root; });
}

void ReaderLook::startNext()
{
    if (!m_underWay.isEmpty() || m_waiting.isEmpty())
        return;
    const Request request = m_waiting.takeFirst();
    m_underWay = request.root;
    ReaderLookWorker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, request] { worker->look(request); });
}

void ReaderLook::onAnswered(const QString &root, const QHash<QString, bool> &present)
{
    m_underWay.clear();
    startNext();
    emit answered(root, present);
}

#include "readerlook.moc"
