#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class StandinThread;

// One request as the stand-in received it.
struct StandinRequest
{
    QString path;
    QString query; // the URL's query as received, without "?"
    QByteArray httpMethod;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString rpcMethod; // "Service.method" of a JSON-RPC request, else empty
    QVariantList params;

    // The first header of that name, compared without regard to case.
    QByteArray header(const QByteArray &name) const;
};

// What a handler answers. JSON-RPC handlers normally give result() or error().
struct StandinReply
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    // Further headers; a "Location" here replaces the default one of a 3xx answer.
    QList<QPair<QByteArray, QByteArray>> headers;

    static StandinReply result(const QVariant &value);
    static StandinReply error(const QVariant &code, const QString &message);
    static StandinReply raw(
        const QByteArray &body, const QByteArray &contentType = "text/plain", int status = 200);
};

// A fault injected into the answers of one method. The delay comes first, then the kind.
struct StandinFault
{
    enum Kind {
        None, // the normal answer
        Stall, // never answer
        EmptyBody, // 200 with no body
        HtmlPage, // 200 with a web page instead of JSON
        HttpStatus, // the normal answer's body under httpStatus
        DropConnection, // close the connection without an answer
        Truncated, // the full length announced, half the body sent, then the connection closed
        WrongLength, // a length announced that is twice the body, the body, then closed
        Hold, // the normal answer, once the test lets it go (releaseHeld)
        OtherParams, // the answer to the same method called with `params` instead
    };
    Kind kind = None;
    int delayMs = 0;
    int httpStatus = 500;
    // The call's parameters for OtherParams; the request is recorded as it was received.
    QVariantList params;
};

// The stand-in library service: an HTTP server on the loopback address that answers JSON-RPC
// calls on "/json/rpc" (and "/api/<version>/rpc") by method name, from scripted answers or from
// handlers, can inject faults per method and records every request. Other paths are served by
// path handlers. A separate plain TCP listener serves as the target of reachability probes.
//
// Its settings and records may be used from any thread, so the server can answer from a thread
// of its own (StandinThread) while a test sets faults and reads requests. Handlers then run in
// that thread, one at a time; a test that reads or changes what they use (the demo library, the
// delivery) does so through locked().
class StandinServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using MethodHandler = std::function<StandinReply(const StandinRequest &)>;
    using PathHandler = std::function<StandinReply(const StandinRequest &)>;

    explicit StandinServer(QObject *parent = nullptr);
    ~StandinServer() override;

    // Listens on 127.0.0.1 (port 0 picks a free one); returns the port or 0 on failure.
    quint16 start(quint16 port = 0);
    // The same, but answers from a thread of its own (StandinThread) until destroyed, for tests
    // whose GUI thread is busy with a window. The server must have no parent.
    quint16 startInThread(quint16 port = 0);
    quint16 port() const;
    QUrl url() const;

    // Reachability probe target. Not accepting means connections are refused.
    quint16 probePort() const;
    bool setProbeAccepting(bool accepting);
    // Probe connections accepted so far.
    int probeCount() const;

    // JSON-RPC answers by "Service.method". A handler takes precedence over nothing else; the
    // scripted setters replace any handler of that method.
    void setMethodHandler(const QString &method, const MethodHandler &handler);
    void setResult(const QString &method, const QVariant &result);
    void setError(const QString &method, const QVariant &code, const QString &message);
    void setRawReply(const QString &method, const QByteArray &body,
        const QByteArray &contentType = "application/json");
    void removeMethod(const QString &method);
    // Answers every method that has no handler or scripted answer of its own; unset, such
    // methods get an error answer.
    void setFallbackHandler(const MethodHandler &handler);

    // Fault for one method; an empty method name sets the fault for every method without one.
    void setFault(const QString &method, const StandinFault &fault);
    void clearFaults();

    // Handlers of other paths (exact path match).
    void setPathHandler(const QString &path, const PathHandler &handler);
    // Fault for the answers of one path; a default fault clears it.
    void setPathFault(const QString &path, const StandinFault &fault);

    QList<StandinRequest> requests() const;
    QList<StandinRequest> requestsFor(const QString &rpcMethod) const;
    void clearRequests();

    // Closes the connections whose answers were held back by a stall.
    void releaseStalled();
    // How many of those connections the client still holds open.
    int openStalledConnections();
    // Sends the answers held back so far.
    void releaseHeld();

    // Runs `work` while no handler runs, and returns its result.
    template <typename Work> auto locked(Work &&work)
    {
        QMutexLocker locker(&m_lock);
        return work();
    }

signals:
    void requestReceived(const QString &path, const QString &rpcMethod);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    StandinReply answerRpc(StandinRequest &request) const;
    StandinReply callMethod(const StandinRequest &request) const;
    void deliver(QTcpSocket *socket, const StandinReply &reply, const StandinFault &fault);
    static void writeReply(QTcpSocket *socket, const StandinReply &reply);
    static void writeHead(QTcpSocket *socket, const StandinReply &reply, qsizetype length);
    // Runs `work` in the server's thread (sockets may only be used there) and waits for it.
    void inServerThread(const std::function<void()> &work);

    // Guards the tables and the records below, and is held while a handler runs.
    mutable QRecursiveMutex m_lock;

    quint16 m_port = 0;
    QTcpServer *m_probe = nullptr;
    quint16 m_probePort = 0;
    int m_probeCount = 0;
    QHash<QString, MethodHandler> m_methods;
    MethodHandler m_fallback;
    QHash<QString, StandinFault> m_faults;
    QHash<QString, PathHandler> m_paths;
    QHash<QString, StandinFault> m_pathFaults;
    QList<StandinRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_stalled;
    QList<QPair<QPointer<QTcpSocket>, StandinReply>> m_held;
    std::unique_ptr<StandinThread> m_thread;
};
