/*
 * Implements an HTTP test server on top of QAbstractHttpServer. handleRequest records each request
 * and answers JSON-RPC paths by method name through answerRpc and callMethod, and other paths
 * through exact-match path handlers; it then passes the reply and the applicable fault to deliver.
 * deliver writes the answer by hand with writeHead and writeReply, so a fault can send a wrong
 * length, a partial body or nothing at all. One recursive mutex guards all tables and records and
 * is held while handlers run, while sockets, timers and the stalled and held lists are only
 * touched in the server's thread through inServerThread. A second QTcpServer accepts and closes
 * connections to count reachability probes.
 */
#include "standinserver.h"

#include "standinthread.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

// Unlisted codes get the generic phrase; for example, 418 gives the status line "HTTP/1.1 418
// Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray htmlPage()
{
    return "<!DOCTYPE html>\n<html><head><title>Service unavailable</title></head>"
           "<body><h1>Service unavailable</h1><p>The server is down for maintenance.</p>"
           "</body></html>\n";
}

bool isRpcPath(const QString &path)
{
    // This matches "/api/v2/rpc" but not "/api/v2/extra/rpc" or "/api//rpc", since exactly one
    // non-empty segment is required.
    static const QRegularExpression versioned(QStringLiteral("^/api/[^/]+/rpc$"));
    return path == QLatin1String("/json/rpc") || versioned.match(path).hasMatch();
}

} // namespace

QByteArray StandinRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// The body is compact JSON of the form {"result":...}, and the status stays 200.
StandinReply StandinReply::result(const QVariant &value)
{
    QJsonObject object;
    object.insert(QStringLiteral("result"), QJsonValue::fromVariant(value));
    StandinReply reply;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

StandinReply StandinReply::error(const QVariant &code, const QString &message)
{
    QJsonObject error;
    error.insert(QStringLiteral("code"), QJsonValue::fromVariant(code));
    error.insert(QStringLiteral("msg"), message);
    QJsonObject object;
    object.insert(QStringLiteral("error"), error);
    // Errors also travel under HTTP 200 with the default JSON content type, so only the body tells
    // them apart from results.
    StandinReply reply;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

StandinReply StandinReply::raw(const QByteArray &body, const QByteArray &contentType, int status)
{
    StandinReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

StandinServer::StandinServer(QObject *parent)
    : QAbstractHttpServer(parent)
{ }

StandinServer::~StandinServer()
{
    // Back in this thread first: sockets and timers end where they live.
    if (m_thread)
        m_thread->stop();
    // With the thread stopped, inServerThread runs this directly, so stalled sockets are aborted
    // without a blocking call into a stopped thread.
    releaseStalled();
}

quint16 StandinServer::start(quint16 port)
{
    QMutexLocker locker(&m_lock);
    // listen returns 0 on failure, and port() and url() then report that 0.
    m_port = listen(QHostAddress::LocalHost, port);
    // The probe listener is made once, so a second call to start keeps the first probe port.
    if (!m_probe) {
        m_probe = new QTcpServer(this);
        connect(m_probe, &QTcpServer::newConnection, this, [this] {
            // A probe only needs the connection to succeed.
            while (QTcpSocket *socket = m_probe->nextPendingConnection()) {
                // Each accepted probe is counted under the lock, because probeCount may be read
                // from another thread.
                QMutexLocker locker(&m_lock);
                ++m_probeCount;
                socket->close();
                socket->deleteLater();
            }
        });
        // Port 0 picks a free port. If listening fails, probePort stays 0.
        if (m_probe->listen(QHostAddress::LocalHost, 0))
            m_probePort = m_probe->serverPort();
    }
    return m_port;
}

quint16 StandinServer::startInThread(quint16 port)
{
    if (!m_thread)
        m_thread = std::make_unique<StandinThread>();
    // The thread is created on the first call and reused after that.
    return m_thread->start(this, [this, port] { return start(port); });
}

quint16 StandinServer::port() const
{
    QMutexLocker locker(&m_lock);
    return m_port;
}

QUrl StandinServer::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    // The host matches the LocalHost address that start listens on.
    url.setPort(port());
    return url;
}

quint16 StandinServer::probePort() const
{
    QMutexLocker locker(&m_lock);
    return m_probePort;
}

int StandinServer::probeCount() const
{
    QMutexLocker locker(&m_lock);
    return m_probeCount;
}

bool StandinServer::setProbeAccepting(bool accepting)
{
    bool done = false;
    // This runs in the server thread because the probe socket lives there. `done` and `accepting`
    // are captured by reference, which works because inServerThread waits for the work to finish.
    inServerThread([&] {
        if (!m_probe)
            return;
        if (!accepting)
            m_probe->close();
        // Reopening uses the saved probe port, so clients keep the same target. The result is
        // false when that port can no longer be bound or when there is no probe.
        done = !accepting || m_probe->isListening()
            || m_probe->listen(QHostAddress::LocalHost, m_probePort);
    });
    return done;
}

void StandinServer::setMethodHandler(const QString &method, const MethodHandler &handler)
{
    QMutexLocker locker(&m_lock);
    m_methods.insert(method, handler);
}

void StandinServer::setResult(const QString &method, const QVariant &result)
{
    setMethodHandler(
        method, [result](const StandinRequest &) { return StandinReply::result(result); });
}

void StandinServer::setError(const QString &method, const QVariant &code, const QString &message)
{
    setMethodHandler(method,
        [code, message](const StandinRequest &) { return StandinReply::error(code, message); });
}

void StandinServer::setRawReply(
    const QString &method, const QByteArray &body, const QByteArray &contentType)
{
    setMethodHandler(method, [body, contentType](const StandinRequest &) {
        return StandinReply::raw(body, contentType);
    });
}

void StandinServer::setFallbackHandler(const MethodHandler &handler)
{
    QMutexLocker locker(&m_lock);
    m_fallback = handler;
}

void StandinServer::removeMethod(const QString &method)
{
    QMutexLocker locker(&m_lock);
    m_methods.remove(method);
}

void StandinServer::setFault(const QString &method, const StandinFault &fault)
{
    QMutexLocker locker(&m_lock);
    m_faults.insert(method, fault);
}

void StandinServer::clearFaults()
{
    QMutexLocker locker(&m_lock);
    m_faults.clear();
}

void StandinServer::setPathHandler(const QString &path, const PathHandler &handler)
{
    QMutexLocker locker(&m_lock);
    m_paths.insert(path, handler);
}

void StandinServer::setPathFault(const QString &path, const StandinFault &fault)
{
    QMutexLocker locker(&m_lock);
    // A default fault removes the entry, so lookups fall back to no fault at all.
    if (fault.kind == StandinFault::None && fault.delayMs == 0)
        m_pathFaults.remove(path);
    else
        m_pathFaults.insert(path, fault);
}

QList<StandinRequest> StandinServer::requests() const
{
    QMutexLocker locker(&m_lock);
    return m_requests;
}

QList<StandinRequest> StandinServer::requestsFor(const QString &rpcMethod) const
{
    QMutexLocker locker(&m_lock);
    QList<StandinRequest> found;
    for (const StandinRequest &request : m_requests) {
        // Path requests and malformed RPC bodies have an empty rpcMethod, so an empty name selects
        // those requests.
        if (request.rpcMethod == rpcMethod)
            found.append(request);
    }
    return found;
}

void StandinServer::clearRequests()
{
    QMutexLocker locker(&m_lock);
    m_requests.clear();
}

void StandinServer::releaseStalled()
{
    inServerThread([this] {
        // The list is emptied before any abort, so each socket is aborted once. Sockets already
        // deleted are null and are skipped.
        const auto stalled = m_stalled;
        m_stalled.clear();
        for (const QPointer<QTcpSocket> &socket : stalled) {
            if (socket)
                socket->abort();
        }
    });
}

int StandinServer::openStalledConnections()
{
    int open = 0;
    inServerThread([&] {
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_stalled)) {
            // Only sockets that are still connected count; once a client closes its end, that
            // socket no longer counts.
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                ++open;
        }
    });
    return open;
}

void StandinServer::releaseHeld()
{
    inServerThread([this] {
        const auto held = m_held;
        m_held.clear();
        // Held answers go out in the order they were held. Sockets gone in the meantime get
        // nothing.
        for (const auto &answer : held) {
            if (answer.first)
                writeReply(answer.first, answer.second);
        }
    });
}

void StandinServer::inServerThread(const std::function<void()> &work)
{
    // The work runs directly in the server's own thread, or when that thread is not running.
    // Otherwise the caller blocks until the server thread has run `work`, so `work` may capture
    // the caller's locals by reference.
    if (thread() == QThread::currentThread() || !thread()->isRunning())
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

bool StandinServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    StandinRequest record;
    record.path = request.url().path();
    record.query = request.url().query(QUrl::FullyEncoded);
    // The name of the method enum value is upper-cased; for example, Post gives "POST".
    record.httpMethod = QVariant::fromValue(request.method()).toString().toUtf8().toUpper();
    record.headers = request.headers();
    record.body = request.body();

    StandinReply reply;
    StandinFault fault;
    {
        // Handlers run while the lock is held, so locked() in a test never overlaps a handler.
        QMutexLocker locker(&m_lock);
        if (isRpcPath(record.path)) {
            reply = answerRpc(record);
            // A method's own fault wins; failing that, the fault set for the empty name applies;
            // failing both, there is no fault.
            fault = m_faults.value(record.rpcMethod, m_faults.value(QString()));
        } else if (m_paths.contains(record.path)) {
            reply = m_paths.value(record.path)(record);
            fault = m_pathFaults.value(record.path);
        } else {
            // Unknown paths get 404 with no fault applied, but they are still recorded.
            reply = StandinReply::raw("not found\n", "text/plain", 404);
        }
        m_requests.append(record);
    }
    // The signal and the delivery both happen after the lock is released.
    emit requestReceived(record.path, record.rpcMethod);
    deliver(socket, reply, fault);
    // Returning true marks every request as handled here.
    return true;
}

void StandinServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    writeReply(socket, StandinReply::raw("not found\n", "text/plain", 404));
}

StandinReply StandinServer::answerRpc(StandinRequest &request) const
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
    // A malformed body gets a JSON error object with code 400 under HTTP 200, and rpcMethod stays
    // empty.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return StandinReply::error(400, QStringLiteral("Malformed request"));
    const QJsonObject object = doc.object();
    request.rpcMethod = object.value(QStringLiteral("method")).toString();
    // A missing or non-array "params" gives an empty list.
    request.params = object.value(QStringLiteral("params")).toArray().toVariantList();
    const StandinFault fault = m_faults.value(request.rpcMethod, m_faults.value(QString()));
    if (fault.kind == StandinFault::OtherParams) {
        // A copy is answered, so the recorded request keeps the parameters that were actually
        // received.
        StandinRequest other = request;
        other.params = fault.params;
        return callMethod(other);
    }
    return callMethod(request);
}

StandinReply StandinServer::callMethod(const StandinRequest &request) const
{
    // Handlers are tried in order: the method's own handler, then the fallback, then a 404 error
    // that names the method.
    const auto handler = m_methods.constFind(request.rpcMethod);
    if (handler == m_methods.constEnd() && m_fallback)
        return m_fallback(request);
    if (handler == m_methods.constEnd())
        return StandinReply::error(404, QStringLiteral("Unknown method %1").arg(request.rpcMethod));
    return (*handler)(request);
}

void StandinServer::deliver(
    QTcpSocket *socket, const StandinReply &reply, const StandinFault &fault)
{
    // The QPointer turns null if the socket is deleted before a delayed action runs.
    QPointer<QTcpSocket> target(socket);
    auto act = [this, target, reply, fault] {
        if (!target)
            return;
        switch (fault.kind) {
        case StandinFault::None:
        case StandinFault::OtherParams:
            writeReply(target, reply);
            break;
        case StandinFault::Stall:
            // Nothing is written, and the socket stays open until releaseStalled or the client
            // closes it.
            m_stalled.append(target);
            break;
        case StandinFault::Hold:
            m_held.append(qMakePair(target, reply));
            break;
        case StandinFault::EmptyBody:
            writeReply(target, StandinReply::raw(QByteArray(), "application/json"));
            break;
        case StandinFault::HtmlPage:
            writeReply(target, StandinReply::raw(htmlPage(), "text/html"));
            break;
        case StandinFault::HttpStatus: {
            StandinReply failed = reply;
            failed.status = fault.httpStatus;
            writeReply(target, failed);
            break;
        }
        case StandinFault::DropConnection:
            target->abort();
            break;
        case StandinFault::Truncated:
        case StandinFault::WrongLength: {
            // With a 10-byte body, Truncated announces 10 bytes and sends 5, while WrongLength
            // announces 21 and sends all 10. Closing the connection afterwards lets the client see
            // the shortfall.
            const qsizetype sent
                = fault.kind == StandinFault::Truncated ? reply.body.size() / 2 : reply.body.size();
            const qsizetype announced = fault.kind == StandinFault::Truncated
                ? reply.body.size()
                : reply.body.size() * 2 + 1;
            writeHead(target, reply, announced);
            target->write(reply.body.left(sent));
            target->flush();
            target->disconnectFromHost();
            break;
        }
        }
    };
    if (fault.delayMs > 0) {
        // A child timer, so that it moves with the server between threads.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        // The timer deletes itself after firing once.
        connect(timer, &QTimer::timeout, this, [timer, act] {
            timer->deleteLater();
            act();
        });
        timer->start(fault.delayMs);
    } else {
        act();
    }
}

void StandinServer::writeHead(QTcpSocket *socket, const StandinReply &reply, qsizetype length)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    bool hasLocation = false;
    for (const auto &h : reply.headers) {
        head += h.first + ": " + h.second + "\r\n";
        hasLocation = hasLocation || h.first.compare("Location", Qt::CaseInsensitive) == 0;
    }
    // Every 3xx answer carries a Location header; when the reply has none of its own, it points to
    // "/elsewhere".
    if (reply.status >= 300 && reply.status < 400 && !hasLocation)
        head += "Location: /elsewhere\r\n";
    // The length is passed in rather than taken from the body, so deliver can announce a wrong
    // one.
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head);
}

void StandinServer::writeReply(QTcpSocket *socket, const StandinReply &reply)
{
    // Here the announced length is the body's true size.
    writeHead(socket, reply, reply.body.size());
    socket->write(reply.body);
}
