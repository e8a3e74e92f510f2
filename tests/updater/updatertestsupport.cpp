#include "updatertestsupport.h"

#include "eventwait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <sodium.h>

// sodium_init() has to succeed before any other libsodium call; a failure ends the test run at
// once.
SigningKey::SigningKey()
{
    if (sodium_init() < 0)
        qFatal("libsodium cannot start");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    // The public key is kept in Base64 and the secret key as raw bytes, because sign() hands the
    // secret key straight to libsodium.
    m_publicKey = QByteArray(reinterpret_cast<const char *>(pk), sizeof pk).toBase64();
    m_secretKey = QByteArray(reinterpret_cast<const char *>(sk), sizeof sk);
}

// The detached signature is crypto_sign_BYTES (64) raw bytes, which become 88 Base64 characters
// plus a newline: 89 bytes, the content of a signature file.
QByteArray SigningKey::sign(const QByteArray &message) const
{
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr,
        reinterpret_cast<const unsigned char *>(message.constData()),
        static_cast<unsigned long long>(message.size()),
        reinterpret_cast<const unsigned char *>(m_secretKey.constData()));
    return QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toBase64()
        + '\n';
}

// Parent folders are made first, and the file is truncated. A failed open or a short write ends
// the run. The path is returned so that a call can sit inside another.
QString writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// 64 lowercase hex characters.
QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// The hash and size are computed from data, so for "abc" the element says Size="3". Only the text
// is escaped; attributes go in as given.
QString sourceXml(const QString &text, const QByteArray &data, const QString &attributes)
{
    return QStringLiteral("<Source %1 SHA256=\"%2\" Size=\"%3\">%4</Source>")
        .arg(attributes, QString::fromLatin1(sha256Hex(data)))
        .arg(data.size())
        .arg(text.toHtmlEscaped());
}

// Sources are joined with no separator. A null installType leaves out the element, but an empty
// non-null string still writes an empty InstallType element.
QString updateXml(const QString &version, const QStringList &sources, const QString &installType)
{
    QString xml = QStringLiteral("<Update><Version>%1</Version>").arg(version);
    xml += sources.join(QString());
    if (!installType.isNull())
        xml += QStringLiteral("<InstallType>%1</InstallType>").arg(installType);
    return xml + QStringLiteral("</Update>");
}

QByteArray descriptionXml(const QStringList &updates)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<Updates>%1</Updates>\n")
        .arg(updates.join(QString()))
        .toUtf8();
}

// The description is written first, then its signature over exactly those bytes, into a file of
// the same name with ".sig" appended.
void publish(const QString &folder, const QByteArray &description, const SigningKey &key)
{
    writeFile(QDir(folder).filePath(QStringLiteral("VelloxUpdates.xml")), description);
    writeFile(
        QDir(folder).filePath(QStringLiteral("VelloxUpdates.xml.sig")), key.sign(description));
}

namespace {
// Guards capturedLines, because the handler can run on any thread that logs.
QMutex logMutex;
QStringList capturedLines;
QtMessageHandler previousHandler = nullptr;

// Messages of the updater category are kept and not passed on; every other message goes to the
// handler that was installed before, if there was one.
void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && qstrcmp(context.category, "vellox.updater") == 0) {
        QMutexLocker lock(&logMutex);
        capturedLines << text;
        return;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}
} // namespace

// Lines left from an earlier capture are dropped before the handler goes in.
LogCapture::LogCapture()
{
    clear();
    previousHandler = qInstallMessageHandler(captureHandler);
}

// Puts back the handler that the constructor replaced.
LogCapture::~LogCapture()
{
    qInstallMessageHandler(previousHandler);
}

// Returns a copy taken under the lock, so callers iterate without holding it.
QStringList LogCapture::lines() const
{
    QMutexLocker lock(&logMutex);
    return capturedLines;
}

// Matches a substring of any captured line, not a whole line.
bool LogCapture::contains(const QString &text) const
{
    const QStringList all = lines();
    for (const QString &line : all) {
        if (line.contains(text))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&logMutex);
    capturedLines.clear();
}

// The temporary folder is searched first, then each given folder. Hidden and System are included
// so that such files are found too. A folder given twice, or equal to the temporary folder, lists
// its files twice.
QStringList partialDownloads(const QStringList &folders)
{
    QStringList found;
    for (const QString &folder : QStringList { QDir::tempPath() } + folders) {
        const QFileInfoList entries
            = QDir(folder).entryInfoList({ QStringLiteral("VelloxUpdater-*.part"),
                                             QStringLiteral("VelloxUpdater-*.vellox-part") },
                QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries)
            found << entry.absoluteFilePath();
    }
    return found;
}

// A file that cannot be removed is passed over without notice.
void removePartialDownloads(const QStringList &folders)
{
    for (const QString &file : partialDownloads(folders))
        QFile::remove(file);
}

// ---------------------------------------------------------------------------------------------

HttpStandIn::HttpStandIn(const QString &folder, QObject *parent)
    : QTcpServer(parent)
    , m_folder(folder)
{
    // Port 0 lets the system choose a free port; baseUrl() reads it back with serverPort().
    if (!listen(QHostAddress::LocalHost, 0))
        qFatal("HTTP stand-in cannot listen");
    // Every pending connection is taken on each signal. Each readyRead feeds serve(), and a socket
    // deletes itself once disconnected.
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

// Stalled answers are aborted first so that their clients see the connection end, then the
// trickling ones.
HttpStandIn::~HttpStandIn()
{
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_stalled)) {
        if (socket)
            socket->abort();
    }
    endTrickles();
}

// Held faults become None first, so that later requests are answered at once. The held list is
// emptied before it is walked, and sockets that have gone away are skipped.
void HttpStandIn::releaseHeld()
{
    for (auto fault = m_faults.begin(); fault != m_faults.end(); ++fault) {
        if (fault.value() == Held)
            fault.value() = None;
    }
    for (const auto &[socket, path] : std::exchange(m_held, {})) {
        if (socket)
            answer(socket, path, None);
    }
}

// Only sockets still connected count toward the result. The list is cleared even when none was
// open, so a second call returns false.
bool HttpStandIn::endTrickles()
{
    bool open = false;
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_trickling)) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            open = true;
            socket->abort();
        }
    }
    m_trickling.clear();
    return open;
}

QString HttpStandIn::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

// A request can arrive in pieces, so the bytes gather in a socket property until the blank line
// that ends the headers. For "GET /a%20b HTTP/1.1" the path is "/a b". Every request is recorded,
// in order, before it is answered.
void HttpStandIn::serve(QTcpSocket *socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = QUrl::fromPercentEncoding(first.value(1));
    m_requests << path;
    answer(socket, path, m_faults.value(path, None));
}

void HttpStandIn::answer(QTcpSocket *socket, const QString &path, Fault fault)
{
    // The socket and path wait in m_held until releaseHeld() answers them.
    if (fault == Held) {
        m_held.append({ socket, path });
        return;
    }
    // Headers with no Content-Length, then a 64 KiB chunk written again each time the write buffer
    // empties, until the socket is no longer connected.
    if (fault == Endless) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                      "Connection: close\r\n\r\n");
        const QByteArray chunk(65536, 'x');
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0)
                socket->write(chunk);
        });
        socket->write(chunk);
        return;
    }
    // The timer is a child of the socket, so it goes when the socket is deleted.
    if (fault == Trickle) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                      "Connection: close\r\n\r\n");
        auto *drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [socket] {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write("x");
        });
        drip->start(100);
        m_trickling << socket;
        return;
    }
    // The leading '/' is dropped, so "/x.zip" is read from m_folder/x.zip.
    const QString file = QDir(m_folder).filePath(path.mid(1));
    QFile f(file);
    // The body "not found" is 9 bytes, which is what Content-Length says.
    if (fault == NotFound || path.contains(QLatin1String("..")) || !QFileInfo(file).isFile()
        || !f.open(QIODevice::ReadOnly)) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
                      "not found");
        socket->disconnectFromHost();
        return;
    }
    // Content-Length gives the whole file even for Drop and Stall, so the client sees the body end
    // early.
    const QByteArray body = f.readAll();
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
    // For a 1000-byte file the headers promise 1000 bytes, 500 are sent, and then the connection
    // closes.
    if (fault == Drop) {
        socket->write(body.left(body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    // Half the body is sent and the connection stays open. The socket is kept so that the
    // destructor can abort it.
    if (fault == Stall) {
        socket->write(body.left(body.size() / 2));
        socket->flush();
        m_stalled << socket;
        return;
    }
    socket->write(body);
    socket->disconnectFromHost();
}

// ---------------------------------------------------------------------------------------------

FtpStandIn::FtpStandIn(const QString &folder, int bytesPerSecond)
{
    // The server binds port 0 and tells its port: a port found free here could be taken by
    // another test before the server binds it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The script receives port 0, the folder and the rate in bytes per second.
    m_process.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(UPDATER_FTP_SCRIPT), QStringLiteral("0"), folder,
            QString::number(bytesPerSecond) });
    // On any early return m_ready stays false, and isReady() reports that.
    if (!m_process.waitForStarted(EventWaitMs))
        return;
    // Python starts slowly on a busy machine.
    const QDeadlineTimer deadline(EventWaitMs);
    // The wait ends at the first line of output, at the deadline, or when the process exits. qMax
    // keeps the timeout at least 1 ms, because remainingTime() gives 0 once the deadline has
    // passed.
    while (!m_process.canReadLine() && !deadline.hasExpired()
        && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    if (!m_process.canReadLine())
        return;
    // The script's first line is the port it bound. A port that is not a positive number leaves
    // the server unready.
    m_port = m_process.readLine().trimmed().toInt();
    if (m_port <= 0)
        return;
    // Connections are tried until one gets a "220" greeting, 50 ms apart, within the same deadline
    // as the startup wait.
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (socket.waitForConnected(200) && socket.waitForReadyRead(1000)
            && socket.readAll().startsWith("220")) {
            socket.disconnectFromHost();
            m_ready = true;
            return;
        }
        QThread::msleep(50);
    }
}

FtpStandIn::~FtpStandIn()
{
    kill();
}

QString FtpStandIn::baseUrl() const
{
    return QStringLiteral("ftp://127.0.0.1:%1").arg(m_port);
}

// Waits for the process to end so that its port and folder are free before the next test.
void FtpStandIn::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(EventWaitMs);
    }
}
