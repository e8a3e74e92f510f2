#include "libraryeventchannel.h"

#include "deviceslog.h"
#include "libraryevents.h"
#include "libraryindex.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace devices {

namespace {

constexpr unsigned char kTag[4] = { 0xAD, 0x0B, 0xED, 0xE0 };
int g_peerTimeoutMs = 2000;
// The channel that sends the process's events: the one opened last.
LibraryEventChannel *g_sendingChannel = nullptr;

bool peerIsThisUser(const QLocalSocket *socket)
{
    return devices::peerIsThisUser(socket->socketDescriptor());
}

bool isSocketFile(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

// One other program: the connection to it, and what waits until it is connected.
struct LibraryEventChannel::Peer
{
    QLocalSocket *socket = nullptr;
    QList<QByteArray> waiting;
    qint64 waitingBytes = 0;
    bool ready = false; // connected and found to be this user's
};

QByteArray libraryEventFrame(const QString &name, const QString &payload)
{
    QByteArray frame(reinterpret_cast<const char *>(kTag), sizeof(kTag));
    frame += name.toUtf8();
    frame += '\0';
    frame += payload.toUtf8();
    return frame;
}

bool parseLibraryEventFrame(const QByteArray &frame, QString *name, QString *payload)
{
    if (frame.size() < 5 || memcmp(frame.constData(), kTag, sizeof(kTag)) != 0)
        return false;
    const qsizetype zero = frame.indexOf('\0', 4);
    if (zero < 0)
        return false;
    *name = QString::fromUtf8(frame.constData() + 4, zero - 4);
    *payload = QString::fromUtf8(frame.constData() + zero + 1, frame.size() - zero - 1);
    return true;
}

LibraryEventChannel::LibraryEventChannel(QObject *parent)
    : QObject(parent)
    , m_filter(isOpenLibraryFile)
{ }

LibraryEventChannel::~LibraryEventChannel()
{
    close();
}

QString LibraryEventChannel::defaultFolder()
{
    const QString base = userRuntimeFolder();
    if (base.isEmpty())
        return QString();
    return QDir(base).filePath(QStringLiteral("vellox-dplib"));
}

void LibraryEventChannel::setPeerTimeoutMs(int ms)
{
    g_peerTimeoutMs = ms;
}

void LibraryEventChannel::setPayloadFilter(std::function<bool(const QString &)> filter)
{
    m_filter = std::move(filter);
}

bool LibraryEventChannel::open(const QString &folder)
{
    close();
    const QString dir = folder.isEmpty() ? defaultFolder() : folder;
    auto privateFolder = std::make_unique<PrivateFolder>(dir);
    if (dir.isEmpty() || !privateFolder->isValid()) {
        qCWarning(lcDevices) << "No private folder for library events:" << dir
                             << privateFolder->refusal();
        return false;
    }
    auto *server = new QLocalServer(this);
    // The folder keeps everybody else out; the socket needs no rights of its own.
    const QString name = QStringLiteral("%1-%2.sock")
                             .arg(::getpid())
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString path = privateFolder->entryPath(name);
    if (!server->listen(path)) {
        qCWarning(lcDevices) << "Cannot listen for library events:" << server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    m_folder = std::move(privateFolder);
    m_socketPath = path;
    m_socketName = name;
    connect(server, &QLocalServer::newConnection, this, &LibraryEventChannel::acceptConnections);
    g_sendingChannel = this;
    setLibraryEventSender(
        [this](const QString &name, const QString &payload) { broadcast(name, payload); });
    return true;
}

void LibraryEventChannel::close()
{
    if (g_sendingChannel == this) {
        g_sendingChannel = nullptr;
        setLibraryEventSender(nullptr);
    }
    if (!m_server)
        return;
    // What the other programs can still take without waiting goes out; the rest is lost.
    const QStringList peers = m_peers.keys();
    for (const QString &path : peers) {
        if (Peer *peer = m_peers.value(path); peer && peer->ready)
            peer->socket->flush();
        forgetPeer(path);
    }
    m_dropped.clear();
    const QList<QLocalSocket *> sockets = m_buffers.keys();
    m_buffers.clear();
    for (QLocalSocket *socket : sockets)
        dropConnection(socket);
    QLocalServer *server = std::exchange(m_server, nullptr);
    server->disconnect(this);
    server->close();
    if (m_busy > 0) {
        // A handler closes the channel, or deletes it, while the server or one of its
        // connections tells of new data: they go from the event loop, never under their own
        // signal. The connections are the server's children.
        server->setParent(nullptr);
        server->deleteLater();
    } else {
        delete server;
    }
    m_folder.reset();
    m_socketPath.clear();
    m_socketName.clear();
}

int LibraryEventChannel::broadcast(const QString &name, const QString &payload)
{
    if (!m_server)
        return 0;
    const QByteArray frame = libraryEventFrame(name, payload);
    // No program takes in a frame that large: sent, it would only cost every peer its
    // connection, and the events queued behind it with it.
    if (frame.size() > kMaxFrameSize) {
        qCWarning(lcDevices) << "Library event not sent: its frame of" << frame.size()
                             << "bytes is over the limit";
        return 0;
    }
    const QStringList entries = QDir(m_folder->realPath())
                                    .entryList({ QStringLiteral("*.sock") },
                                        QDir::System | QDir::Files | QDir::Hidden, QDir::Name);
    // A program that went took its socket with it.
    const QStringList known = m_peers.keys();
    for (const QString &path : known) {
        if (!entries.contains(path))
            forgetPeer(path);
    }
    for (auto it = m_dropped.begin(); it != m_dropped.end();) {
        if (it.value().hasExpired() || !entries.contains(it.key()))
            it = m_dropped.erase(it);
        else
            ++it;
    }

    QByteArray message(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(frame.size()), message.data());
    message += frame;
    int reached = 0;
    for (const QString &entry : entries) {
        if (entry == m_socketName || m_dropped.contains(entry))
            continue;
        Peer *peer = m_peers.value(entry);
        if (!peer)
            peer = connectPeer(entry);
        if (!peer)
            continue;
        if (!queue(peer, message)) {
            dropPeer(entry);
            continue;
        }
        ++reached;
    }
    return reached;
}

LibraryEventChannel::Peer *LibraryEventChannel::connectPeer(const QString &entry)
{
    const QString path = m_folder->entryPath(entry);
    if (!isOwnSocket(path))
        return nullptr;
    auto *socket = new QLocalSocket(this);
    socket->setServerName(path);
    auto *peer = new Peer;
    peer->socket = socket;
    m_peers.insert(entry, peer);
    connect(socket, &QLocalSocket::connected, this, [this, peer] { peerConnected(peer); });
    connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
    // Gone or never there: the next event tries again.
    const auto lost = [this, entry, socket] {
        if (Peer *p = m_peers.value(entry); p && p->socket == socket)
            forgetPeer(entry);
    };
    connect(socket, &QLocalSocket::disconnected, this, lost, Qt::QueuedConnection);
    connect(socket, &QLocalSocket::errorOccurred, this,
        [this, lost] { QMetaObject::invokeMethod(this, lost, Qt::QueuedConnection); });
    // Connecting never waits: a program whose queue of connections is full is tried again by
    // Qt until it takes this one or the attempt is given up.
    socket->connectToServer(QIODevice::ReadWrite);
    if (socket->state() == QLocalSocket::UnconnectedState) {
        // Nobody listens there any more: the program that made it is gone.
        if (socket->error() == QLocalSocket::ConnectionRefusedError && isSocketFile(path))
            QFile::remove(path);
        forgetPeer(entry);
        return nullptr;
    }
    // Connections not taken in time are given up.
    QTimer::singleShot(g_peerTimeoutMs, socket, [this, entry, socket] {
        if (socket->state() == QLocalSocket::ConnectingState)
            dropPeer(entry);
    });
    return m_peers.value(entry);
}

void LibraryEventChannel::peerConnected(Peer *peer)
{
    if (!peerIsThisUser(peer->socket)) {
        qCWarning(lcDevices) << "Not sending library events to another user's socket";
        dropPeer(m_peers.key(peer));
        return;
    }
    peer->ready = true;
    const QList<QByteArray> waiting = std::exchange(peer->waiting, {});
    peer->waitingBytes = 0;
    for (const QByteArray &message : waiting)
        peer->socket->write(message);
    peer->socket->flush();
}

bool LibraryEventChannel::queue(Peer *peer, const QByteArray &message)
{
    if (!peer->ready) {
        if (peer->waitingBytes + message.size() > kMaxQueuedBytes)
            return false;
        peer->waiting.append(message);
        peer->waitingBytes += message.size();
        return true;
    }
    if (peer->socket->bytesToWrite() + message.size() > kMaxQueuedBytes)
        return false;
    peer->socket->write(message);
    // Hands to the system what fits in the connection now; never waits for the reader.
    peer->socket->flush();
    return true;
}

void LibraryEventChannel::forgetPeer(const QString &entry)
{
    Peer *peer = m_peers.take(entry);
    if (!peer)
        return;
    peer->socket->disconnect(this);
    peer->socket->abort();
    peer->socket->deleteLater();
    delete peer;
}

void LibraryEventChannel::dropPeer(const QString &entry)
{
    if (entry.isEmpty())
        return;
    qCWarning(lcDevices) << "A program does not take library events; left alone for a while:"
                         << entry;
    forgetPeer(entry);
    m_dropped.insert(entry, QDeadlineTimer(kDroppedPeerPauseMs));
    emit peerDropped(entry);
}

// Counts the channel busy reading while it lives: a handler may delete it meanwhile.
struct LibraryEventChannel::Busy
{
    explicit Busy(LibraryEventChannel *c)
        : channel(c)
    {
        ++c->m_busy;
    }
    ~Busy()
    {
        if (channel)
            --channel->m_busy;
    }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

    QPointer<LibraryEventChannel> channel;
};

void LibraryEventChannel::acceptConnections()
{
    const Busy busy(this);
    while (QLocalSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        if (!peerIsThisUser(socket)) {
            qCWarning(lcDevices) << "Refused library events from another user";
            dropConnection(socket);
            emit eventRefused(QStringLiteral("peer"));
            if (!busy.channel)
                return;
            continue;
        }
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrames(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (readFrames(socket) && m_buffers.remove(socket))
                dropConnection(socket);
        });
        // The sender keeps the connection for its next events.
        if (!readFrames(socket))
            return;
    }
}

void LibraryEventChannel::dropConnection(QLocalSocket *socket)
{
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void LibraryEventChannel::refuse(QLocalSocket *socket, const QString &reason)
{
    qCDebug(lcDevices) << "library event refused:" << reason;
    if (socket) {
        m_buffers.remove(socket);
        dropConnection(socket);
    }
    emit eventRefused(reason);
}

bool LibraryEventChannel::readFrames(QLocalSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return true;
    it.value() += socket->readAll();
    // Handlers may close the channel or delete it: then nothing more is read, and nothing of
    // the channel is touched again.
    const Busy busy(this);
    while (true) {
        it = m_buffers.find(socket);
        if (it == m_buffers.end())
            return true;
        QByteArray &buffer = it.value();
        if (buffer.size() < 4)
            return true;
        const quint32 size = qFromLittleEndian<quint32>(buffer.constData());
        if (size > quint32(kMaxFrameSize)) {
            refuse(socket, QStringLiteral("size"));
            return !busy.channel.isNull();
        }
        if (buffer.size() < 4 + qsizetype(size))
            return true;
        const QByteArray frame = buffer.mid(4, size);
        buffer.remove(0, 4 + size);
        QString name;
        QString payload;
        if (!parseLibraryEventFrame(frame, &name, &payload)) {
            refuse(socket, QStringLiteral("frame"));
            return !busy.channel.isNull();
        }
        if (m_filter && !m_filter(payload)) {
            // Not a file of a library open here: another program's business, or a probe.
            emit eventRefused(QStringLiteral("payload"));
        } else {
            dispatchLibraryEvent(name, payload);
        }
        if (!busy.channel)
            return false;
    }
}

} // namespace devices
