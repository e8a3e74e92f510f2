#include "singleinstancepeer.h"

#include "applogging.h"
#include "fileaccess.h"
#include "runtimefolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A connection that does not deliver its message within this time is dropped.
constexpr int ConnectionTimeoutMs = 5000;
constexpr char Ack = '\x06';
// How long a running instance that has a message in its socket is given to take it: one busy
// with a long piece of work, or on a loaded machine, takes it once its event loop turns.
constexpr int AnswerWaitMs = 30000;
// How long a lock that names no process is given to be written by the start that made it.
constexpr int LockWriteWaitMs = 1000;
// Beside the lock: QLockFile clears a lock only while it holds the lock of this name.
const QString ClearingSuffix = QStringLiteral(".rmlock");

// Whether a process holds the lock file open with its lock on it. QLockFile keeps that lock for
// as long as it holds the file, from just after it makes the file, so a live start that has not
// yet written its name in it is known by it.
bool isHeldOpen(const QString &path)
{
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Tells one lock file from another made later at the same name (which may get the same inode).
QByteArray identityOf(const struct stat &entry)
{
    return QByteArray::number(quint64(entry.st_dev)) + ' '
        + QByteArray::number(quint64(entry.st_ino)) + ' '
        + QByteArray::number(qint64(entry.st_ctim.tv_sec)) + ' '
        + QByteArray::number(qint64(entry.st_ctim.tv_nsec));
}

// Empty when there is none.
QByteArray identityOf(const QString &path)
{
    struct stat entry
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return QByteArray();
    return identityOf(entry);
}

// QLockFile opens what stands at its names to read it, and would wait there for ever on a pipe:
// only a plain file, or nothing, is left to it. It clears a lock left behind while it holds the
// lock beside it, and that one, when left behind too, while it holds the one beside that: each
// name down to the first that is free is looked at. Anything else there is none of the program's
// and is set aside, as its other own files are. False when it stays.
bool plainOrSetAside(const QString &lockPath)
{
    for (QString path = lockPath;; path += ClearingSuffix) {
        struct stat entry
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
            return true;
        if (S_ISREG(entry.st_mode))
            continue;
        // Once it is gone, nothing beside it is read.
        const QString aside = devices::LocalFileAccess::setAside(path);
        qCWarning(lcApp).noquote() << (aside.isEmpty()
                ? QStringLiteral("%1 is not a plain file and cannot be set aside").arg(path)
                : QStringLiteral("%1 is not a plain file; set aside as %2").arg(path, aside));
        return !aside.isEmpty();
    }
}

// Whether the process lives and runs the program of that name: how QLockFile tells the holder of
// a lock of this host from a process that got its number after it died.
bool runsProgram(qint64 pid, const QString &program)
{
    // This very process does not hold it: a copy that had the same number left it (in a sandbox
    // of its own, every start gets the same one).
    if (pid <= 0 || pid > INT_MAX || pid == QCoreApplication::applicationPid())
        return false;
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link.constData(), target, sizeof target);
    // Gone, or another user's: not this user's program.
    if (size <= 0)
        return false;
    QByteArray path(target, size);
    const QByteArray replaced(" (deleted)");
    if (path.endsWith(replaced))
        path.chop(replaced.size());
    return QFileInfo(QFile::decodeName(path)).fileName() == QFileInfo(program).fileName();
}

// Removes the lock file at the path when no process holds it, and only the file looked at (of
// that identity): it is held while it is looked at and removed, so that no other start clears it
// meanwhile, and a lock made at the name since (whose maker may not hold it yet) is left alone.
// Nothing is written.
bool removeUnheld(const QString &path, const QByteArray &identity)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat held
    {
    };
    struct stat named
    {
    };
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0
        && S_ISREG(held.st_mode) && identityOf(held) == identity
        && ::lstat(name.constData(), &named) == 0 && identityOf(named) == identity
        && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

// Clears a lock that no process holds. Its clearing lock is taken as QLockFile takes it, so that
// the two never clear at once; where that cannot be made (a full disk refuses it to every start),
// or only a start that died holds it, it is cleared without.
bool clearUnheld(const QString &path, const QByteArray &identity)
{
    QLockFile clearing(path + ClearingSuffix);
    if (clearing.tryLock(0))
        return removeUnheld(path, identity);
    return !isHeldOpen(clearing.fileName()) && removeUnheld(path, identity);
}

} // namespace

SingleInstancePeer::SingleInstancePeer(
    const QString &applicationId, const QString &folder, QObject *parent)
    : QObject(parent)
{
    // A short name: the socket path must fit the socket address.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(applicationId.toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    // Only a folder of this user that nobody else can enter: in a shared one, anybody could
    // hold the lock and take the messages of a start.
    const QString path = folder.isEmpty() ? devices::userRuntimeFolder() : folder;
    m_folder = std::make_unique<devices::PrivateFolder>(path);
    if (!m_folder->isValid()) {
        qCWarning(lcApp) << "No private folder for the running instance:" << path
                         << m_folder->refusal() << "- starting without one";
        m_primary = true;
        return;
    }
    m_lockPath = m_folder->entryPath(QStringLiteral("nimbo-%1.lock").arg(key));
    m_socketPath = m_folder->entryPath(QStringLiteral("nimbo-%1.sock").arg(key));

    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // The running instance may run for days: only a dead holder makes the lock stale.
    m_lock->setStaleLockTime(0);
    m_primary = takeLock();
    if (m_primary && m_lock)
        listen();
}

bool SingleInstancePeer::takeLock()
{
    // Only a lock that another live process holds means another instance: a start that ended
    // for anything else would leave the patron without the program, and without a word.
    QDeadlineTimer written;
    QByteArray seen;
    QDeadlineTimer clearing(QDeadlineTimer::Forever);
    bool told = false;
    for (;;) {
        if (!plainOrSetAside(m_lockPath))
            return startWithoutLock(
                QStringLiteral("Cannot make the lock of the running instance %1").arg(m_lockPath));
        if (m_lock->tryLock(0))
            return true;
        // A full disk, say.
        if (m_lock->error() != QLockFile::LockFailedError)
            return startWithoutLock(
                QStringLiteral("Cannot make the lock of the running instance %1").arg(m_lockPath));
        // Its holder keeps the file's lock for as long as it holds it, from just after it made
        // it: a live start that has not yet written its name in it is known by it too, and no
        // clearing may take its lock away.
        if (isHeldOpen(m_lockPath))
            return false;
        // The file judged, and only that one, is cleared.
        const QByteArray identity = identityOf(m_lockPath);
        qint64 pid = 0;
        QString host;
        QString application;
        QString left;
        if (m_lock->getLockInfo(&pid, &host, &application)) {
            // The processes of another host cannot be looked at from here: it may be alive.
            if (!host.isEmpty() && host != QSysInfo::machineHostName())
                return false;
            // A holder that could not take the file's lock (a file system without) is still
            // known by its process.
            if (runsProgram(pid, application))
                return false;
            // Its holder died (QLockFile clears such a lock itself, unless a full disk refuses
            // the file it writes for it).
            left = QStringLiteral("was left by process %1, which is gone").arg(pid);
        } else {
            // It names none. One that made it a moment ago takes hold of it at once, one cut off
            // in between never will: each lock file found so is given that moment before it is
            // cleared.
            if (identity != seen) {
                seen = identity;
                written.setRemainingTime(LockWriteWaitMs);
            }
            if (!written.hasExpired()) {
                QThread::msleep(20);
                continue;
            }
            left = QStringLiteral("names no process");
        }
        if (identity.isEmpty() || identityOf(m_lockPath) != identity)
            continue;
        if (clearUnheld(m_lockPath, identity)) {
            if (!told) {
                qCWarning(lcApp).noquote()
                    << QStringLiteral("The lock of the running instance %1 %2; it is cleared")
                           .arg(m_lockPath, left);
                told = true;
            }
            continue;
        }
        // Not cleared: another start cleared it first or holds it now (either is seen at the
        // next turn), or it is not this process's to remove.
        if (clearing.isForever())
            clearing.setRemainingTime(LockWriteWaitMs);
        if (clearing.hasExpired())
            return startWithoutLock(
                QStringLiteral("The lock of the running instance %1 %2 and cannot be cleared")
                    .arg(m_lockPath, left));
        QThread::msleep(20);
    }
}

bool SingleInstancePeer::startWithoutLock(const QString &why)
{
    qCWarning(lcApp).noquote() << why + QStringLiteral(" - starting without one");
    m_lock.reset();
    return true;
}

SingleInstancePeer::~SingleInstancePeer()
{
    release();
}

void SingleInstancePeer::listen()
{
    m_server = new QLocalServer(this);
    // The private folder keeps everybody else out.
    // Holding the lock, any socket file left there belongs to a process that is gone.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcApp) << "Cannot listen for other instances:" << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstancePeer::onNewConnection);
}

void SingleInstancePeer::release()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_primary && m_lock)
        m_lock->unlock();
    m_primary = false;
}

void SingleInstancePeer::onNewConnection()
{
    while (QLocalSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        if (!devices::peerIsThisUser(socket->socketDescriptor())) {
            qCWarning(lcApp) << "Refused a message from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        QTimer::singleShot(ConnectionTimeoutMs, socket, [socket] { socket->abort(); });
        readMessage(socket);
    }
}

void SingleInstancePeer::readMessage(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    quint32 size = 0;
    socket->peek(reinterpret_cast<char *>(&size), sizeof(size));
    size = qFromBigEndian(size);
    if (size > quint32(MaxMessageSize)) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(sizeof(quint32) + size))
        return;
    socket->skip(sizeof(quint32));
    const QString message = QString::fromUtf8(socket->read(size));
    socket->disconnect(this);
    socket->write(&Ack, 1);
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(message);
}

bool SingleInstancePeer::sendMessage(const QString &message, int timeoutMs) const
{
    const QByteArray text = message.toUtf8();
    if (text.size() > MaxMessageSize)
        return false;
    QByteArray frame(sizeof(quint32), Qt::Uninitialized);
    qToBigEndian(quint32(text.size()), frame.data());
    frame += text;

    if (m_socketPath.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running instance may still be on its way to listening.
    for (;;) {
        // Only a socket of this user, served by a process of this user.
        if (devices::isOwnSocket(m_socketPath)) {
            socket.connectToServer(m_socketPath);
            if (socket.waitForConnected(int(deadline.remainingTime()))) {
                if (!devices::peerIsThisUser(socket.socketDescriptor())) {
                    qCWarning(lcApp) << "The running instance's socket is not this user's";
                    return false;
                }
                break;
            }
        }
        socket.abort();
        if (deadline.hasExpired())
            return false;
        const qint64 left = deadline.remainingTime();
        QThread::msleep(left < 0 ? 50 : qMin<qint64>(50, left));
    }
    socket.write(frame);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    const QDeadlineTimer answerBy = deadline.isForever()
        ? deadline
        : QDeadlineTimer(qMax<qint64>(deadline.remainingTime(), AnswerWaitMs));
    while (socket.bytesAvailable() < 1) {
        if (answerBy.hasExpired() || !socket.waitForReadyRead(int(answerBy.remainingTime())))
            return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == Ack;
}
