#include "libraryeventchannel.h"

#include "deviceslog.h"
#include "libraryevents.h"
#include "libraryindex.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace devices {

namespace {

constexpr unsigned char kTag[4] = { 0xAD, 0x0B, 0xED, 0xE0 };
int g_peerTimeoutMs = 2000;
// The channel that sends the process's events: the one opened last.
LibraryEventChannel *g_sendingChannel = nullptr;

bool peerIsThisUser(const QLocalSocket *socket)
{
    struct ucred credentials
    {
    };
    socklen_t size = sizeof(credentials);
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

// The folder exists (made 0700 when missing), is no link, is the user's and nobody else's.
bool preparePrivateFolder(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool isSocketFile(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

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
    // Qt makes the runtime folder private to the user when it has to create it.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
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
    if (dir.isEmpty() || !preparePrivateFolder(dir)) {
        qCWarning(lcDevices) << "No private folder for library events:" << dir;
        return false;
    }
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QDir(dir).filePath(
        QStringLiteral("%1-%2.sock")
            .arg(::getpid())
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    if (!server->listen(path)) {
        qCWarning(lcDevices) << "Cannot listen for library events:" << server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    m_folder = dir;
    m_socketPath = path;
    connect(server, &QLocalServer::newConnection, this, &LibraryEventChannel::acceptConnections);
    setLibraryEventSender(
        [this](const QString &name, const QString &payload) { broadcast(name, payload); });
    return true;
}

void LibraryEventChannel::close()
{
    if (!m_server)
        return;
    if (g_sendingChannel == this) {
        g_sendingChannel = nullptr;
        setLibraryEventSender(nullptr);
    }
    const QList<QLocalSocket *> sockets = m_buffers.keys();
    m_buffers.clear();
    for (QLocalSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_server->close();
    delete m_server;
    m_server = nullptr;
    m_socketPath.clear();
}

int LibraryEventChannel::broadcast(const QString &name, const QString &payload)
{
    if (!m_server)
        return 0;
    const QStringList entries = QDir(m_folder).entryList(
        { QStringLiteral("*.sock") }, QDir::System | QDir::Files | QDir::Hidden, QDir::Name);
    QByteArray message;
    int reached = 0;
    for (const QString &entry : entries) {
        const QString path = QDir(m_folder).filePath(entry);
        if (path == m_socketPath)
            continue;
        QLocalSocket socket;
        socket.connectToServer(path, QIODevice::WriteOnly);
        if (!socket.waitForConnected(g_peerTimeoutMs)) {
            // Nobody listens there any more: the program that made it is gone.
            if (socket.error() == QLocalSocket::ConnectionRefusedError && isSocketFile(path))
                QFile::remove(path);
            continue;
        }
        if (!peerIsThisUser(&socket)) {
            socket.abort();
            continue;
        }
        if (message.isEmpty()) {
            const QByteArray frame = libraryEventFrame(name, payload);
            message.resize(4);
            qToLittleEndian<quint32>(quint32(frame.size()), message.data());
            message += frame;
        }
        socket.write(message);
        bool sent = true;
        while (sent && socket.bytesToWrite() > 0)
            sent = socket.waitForBytesWritten(g_peerTimeoutMs);
        socket.disconnectFromServer();
        if (sent)
            ++reached;
    }
    return reached;
}

void LibraryEventChannel::acceptConnections()
{
    while (QLocalSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        if (!peerIsThisUser(socket)) {
            qCWarning(lcDevices) << "Refused library events from another user";
            socket->abort();
            socket->deleteLater();
            emit eventRefused(QStringLiteral("peer"));
            continue;
        }
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrames(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            readFrames(socket);
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        QTimer::singleShot(g_peerTimeoutMs * 5, socket, [socket] { socket->abort(); });
        readFrames(socket);
    }
}

void LibraryEventChannel::refuse(QLocalSocket *socket, const QString &reason)
{
    qCDebug(lcDevices) << "library event refused:" << reason;
    if (socket) {
        m_buffers.remove(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    emit eventRefused(reason);
}

void LibraryEventChannel::readFrames(QLocalSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    it.value() += socket->readAll();
    while (true) {
        it = m_buffers.find(socket);
        if (it == m_buffers.end())
            return;
        QByteArray &buffer = it.value();
        if (buffer.size() < 4)
            return;
        const quint32 size = qFromLittleEndian<quint32>(buffer.constData());
        if (size > quint32(kMaxFrameSize)) {
            refuse(socket, QStringLiteral("size"));
            return;
        }
        if (buffer.size() < 4 + qsizetype(size))
            return;
        const QByteArray frame = buffer.mid(4, size);
        buffer.remove(0, 4 + size);
        QString name;
        QString payload;
        if (!parseLibraryEventFrame(frame, &name, &payload)) {
            refuse(socket, QStringLiteral("frame"));
            return;
        }
        if (m_filter && !m_filter(payload)) {
            // Not a file of a library open here: another program's business, or a probe.
            emit eventRefused(QStringLiteral("payload"));
            continue;
        }
        // A handler may close the channel; the socket goes with it then.
        dispatchLibraryEvent(name, payload);
    }
}

} // namespace devices
