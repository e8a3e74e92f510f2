/*
 * Keeps one process-wide network access manager that knows whether the service's server answers a
 * bare TCP connection, and shapes every request by that. The first call to instance() probes the
 * server synchronously; after that a timer starts an asynchronous probe each interval, using the
 * longer or shorter interval according to the current state. While the server is unreachable,
 * requests get a reply that fails from the event loop. Real replies are counted to drive the
 * in-use property, and each one gets a watcher that aborts it on loss of the server or on a cancel
 * request. Certificate errors go to connected receivers, or else to the built-in warnings.
 */
#include "networkaccessmanager.h"

#include "korvaneaccess.h"
#include "screen.h"
#include "sslwarnings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaMethod>
#include <QTcpSocket>
#include <QTimer>
#include <QTimerEvent>

namespace {

struct ProbeSettings
{
    quint16 port = 0; // follow the server URL
    int reachableInterval = NetworkAccessManager::DefaultProbeInterval;
    int unreachableInterval = NetworkAccessManager::DefaultProbeInterval;
    int blockingTimeout = NetworkAccessManager::DefaultProbeTimeout;
};

// A function-local static, so settings made before the manager exists still apply to it. The
// intervals are copied into the manager when it is built; the port and the blocking timeout are
// read at each probe.
ProbeSettings &probeSettings()
{
    static ProbeSettings settings;
    return settings;
}

// Cleared by the destructor and by the exit routine, so instance() can tell that the manager it
// created has gone.
NetworkAccessManager *s_instance = nullptr;

} // namespace

struct NetworkAccessManager::Private
{
    QBasicTimer probeTimer;
    // Set from the probes only; it decides whether createRequest hands out a real reply.
    bool reachable = false;
    bool inUse = false;
    QString recentError;
    // Raised in createRequest and lowered when a reply is destroyed; inUse mirrors count > 0.
    int liveReplies = 0;
    // Kept by connectNotify and disconnectNotify; reportSslErrors takes it as the choice between
    // emitting and the built-in warnings.
    int sslReceivers = 0;
    int reachableInterval = DefaultProbeInterval;
    int unreachableInterval = DefaultProbeInterval;
    // The probe under way; null when none is pending or once it has connected.
    QTcpSocket *probeSocket = nullptr;
    // Certificate errors nobody else takes: the warning form and the remembered certificates.
    SslWarnings sslWarnings;
};

// NetworkReplyManager

NetworkReplyManager::NetworkReplyManager(QNetworkReply *reply)
    : QObject(reply)
    , m_reply(reply)
{ }

void NetworkReplyManager::networkNotAvailable()
{
    abortReply();
}

void NetworkReplyManager::cancelOperation()
{
    abortReply();
}

void NetworkReplyManager::abortReply()
{
    // The watcher goes after its first use, so a reply is aborted by this path at most once.
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
    deleteLater();
}

// InvalidNetworkReply

InvalidNetworkReply::InvalidNetworkReply(QObject *parent)
    : QNetworkReply(parent)
{
    // Opening the device lets callers read from it; every read ends in readData, which gives no
    // bytes.
    open(QIODevice::ReadOnly);
    // The failure is reported from the event loop, after the caller has connected its slots.
    m_timerId = startTimer(0);
}

InvalidNetworkReply::~InvalidNetworkReply() = default;

// Aborting changes nothing: the zero timer still reports the failure.
void InvalidNetworkReply::abort() { }

void InvalidNetworkReply::timerEvent(QTimerEvent *event)
{
    // The zero id after the kill ignores any timer event that is still queued.
    if (event->timerId() != m_timerId || m_timerId == 0)
        return;
    killTimer(m_timerId);
    m_timerId = 0;
    setError(
        TemporaryNetworkFailureError, QObject::tr("There is no network available at the moment"));
    // Finished is set before the signals, so slots connected to them already see isFinished() as
    // true.
    setFinished(true);
    emit errorOccurred(TemporaryNetworkFailureError);
    emit finished();
    deleteLater();
}

qint64 InvalidNetworkReply::readData(char *, qint64)
{
    return 0;
}

// NetworkAccessManager

NetworkAccessManager *NetworkAccessManager::instance()
{
    if (s_instance)
        return s_instance;
    // The pointer is set before the blocking probe, so a second request for the manager from the
    // events that the probe processes gets this manager (still unreachable) instead of another.
    s_instance = new NetworkAccessManager;
    // Runs while the application object is being destroyed, after the event loop has stopped.
    qAddPostRoutine([] {
        delete s_instance;
        s_instance = nullptr;
        // Connections of the deleted replies close through deferred deletes; after the
        // application object is gone nothing would run them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    NetworkAccessManager *manager = s_instance;
    const bool reachable = manager->probeServerBlocking();
    if (s_instance != manager) // deleted at exit while the probe waited
        return s_instance;
    manager->d->reachable = reachable;
    // The first interval follows the blocking result; with the defaults, it is 10000 ms either
    // way.
    manager->d->probeTimer.start(
        reachable ? manager->d->reachableInterval : manager->d->unreachableInterval, manager);
    return manager;
}

void NetworkAccessManager::setProbePort(quint16 port)
{
    probeSettings().port = port;
}

quint16 NetworkAccessManager::probePortFor(const QUrl &serverUrl)
{
    const int port = serverUrl.port();
    return port > 0 && port <= 0xffff ? quint16(port) : DefaultProbePort;
}

quint16 NetworkAccessManager::probePort()
{
    if (probeSettings().port != 0)
        return probeSettings().port;
    return probePortFor(KorvaneAccess::instance()->serverUrl());
}

void NetworkAccessManager::setProbeIntervals(int reachableMs, int unreachableMs)
{
    // Clamped to at least 1 ms, so 0 or a negative value becomes 1.
    probeSettings().reachableInterval = qMax(1, reachableMs);
    probeSettings().unreachableInterval = qMax(1, unreachableMs);
    if (s_instance) {
        Private *d = s_instance->d.get();
        d->reachableInterval = probeSettings().reachableInterval;
        d->unreachableInterval = probeSettings().unreachableInterval;
        // Only a running timer is restarted, with the interval that matches the current state.
        if (d->probeTimer.isActive())
            d->probeTimer.start(
                d->reachable ? d->reachableInterval : d->unreachableInterval, s_instance);
    }
}

void NetworkAccessManager::setBlockingProbeTimeout(int ms)
{
    // A negative timeout becomes 0.
    probeSettings().blockingTimeout = qMax(0, ms);
}

NetworkAccessManager::NetworkAccessManager()
    : WatchedNetworkAccessManager(nullptr)
    , d(new Private)
{
    // Copied here; later changes reach this manager only through setProbeIntervals.
    d->reachableInterval = probeSettings().reachableInterval;
    d->unreachableInterval = probeSettings().unreachableInterval;
}

NetworkAccessManager::~NetworkAccessManager()
{
    d->probeTimer.stop();
    // The base class deletes the remaining replies after this destructor; they must not reach
    // the slots of this part of the object any more.
    const auto replies = findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        disconnect(reply, nullptr, this, nullptr);
    if (s_instance == this)
        s_instance = nullptr;
}

bool NetworkAccessManager::isNetworkAvailable() const
{
    return d->reachable;
}

bool NetworkAccessManager::isNetworkInUse() const
{
    return d->inUse;
}

void NetworkAccessManager::cancelAllNetworkOperations()
{
    // Each watcher of a real reply is connected to this signal and aborts its reply.
    emit cancelRequest();
}

QString NetworkAccessManager::recentErrorString()
{
    // Reading clears the text, so a second call returns an empty string until errorString runs
    // again.
    const QString text = d->recentError;
    d->recentError.clear();
    return text;
}

QString NetworkAccessManager::errorString(QNetworkReply::NetworkError code)
{
    QString text;
    // The switch is on the enum's integer values; any value not listed gives "Unspecified error".
    switch (int(code)) {
    case 0:
        text = tr("No error message");
        break;
    case 1:
        text = tr("Connection was refused.");
        break;
    case 2:
        text = tr("Remote host unexpectedly closed.");
        break;
    case 3:
        text = tr("Remote host was not found.");
        break;
    case 4:
        text = tr("Network timeout error.");
        break;
    case 5:
        text = tr("Network operation cancelled error.");
        break;
    case 6:
        text = tr("SSL Handshake failed.");
        break;
    case 7:
        text = tr("Temporary network failure.");
        break;
    case 99:
        text = tr("Unknown network error.");
        break;
    case 101:
        text = tr("Network proxy refused connection.");
        break;
    case 102:
        text = tr("Network proxy closed connection.");
        break;
    case 103:
        text = tr("Network proxy was not found.");
        break;
    case 104:
        text = tr("Network proxy timed out.");
        break;
    case 105:
        text = tr("Network proxy authentication required.");
        break;
    case 199:
        text = tr("Unknown network proxy error.");
        break;
    case 201:
        text = tr("Content access has been disabled.");
        break;
    case 202:
        text = tr("Content operation is not permitted.");
        break;
    case 203:
        text = tr("Content not found.");
        break;
    case 204:
        text = tr("Authentication required!");
        break;
    case 205:
        text = tr("Content Resend");
        break;
    case 299:
        text = tr("Unknown content.");
        break;
    case 301:
        text = tr("Unknown protocol.");
        break;
    case 302:
        text = tr("Invalid protocol operation.");
        break;
    case 399:
        text = tr("Protocol failure.");
        break;
    default:
        text = tr("Unspecified error");
        break;
    }
    // Also stored, so recentErrorString can hand it on once.
    d->recentError = text;
    return text;
}

int NetworkAccessManager::sslReceiverCount() const
{
    return d->sslReceivers;
}

QNetworkReply *NetworkAccessManager::createRequest(
    Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    // No socket is opened here. The failing reply is not watched and is not counted in
    // liveReplies.
    if (!d->reachable)
        return new InvalidNetworkReply(this);

    QNetworkReply *reply = WatchedNetworkAccessManager::createRequest(op, request, outgoingData);
    if (!reply)
        return reply;
    // The watcher is a child of the reply, so it is deleted along with the reply.
    auto *watcher = new NetworkReplyManager(reply);
    connect(this, &NetworkAccessManager::networkNotAvailable, watcher,
        &NetworkReplyManager::networkNotAvailable);
    connect(
        this, &NetworkAccessManager::cancelRequest, watcher, &NetworkReplyManager::cancelOperation);
    // Every counted reply lowers the count once, when it is destroyed.
    connect(reply, &QObject::destroyed, this, &NetworkAccessManager::onNetworkReplyDestroyed);
    connect(reply, &QNetworkReply::sslErrors, this, &NetworkAccessManager::reportSslErrors);
    setLiveReplies(d->liveReplies + 1);
    return reply;
}

void NetworkAccessManager::setLiveReplies(int count)
{
    d->liveReplies = count;
    const bool inUse = count > 0;
    // Signals only on a change of state: 0→1 and 1→0 emit, 1→2 does not.
    if (inUse != d->inUse) {
        d->inUse = inUse;
        emit isNetworkInUseChanged();
    }
}

void NetworkAccessManager::onNetworkReplyDestroyed()
{
    // The count never drops below zero.
    if (d->liveReplies == 0)
        return;
    setLiveReplies(d->liveReplies - 1);
}

void NetworkAccessManager::reportSslErrors(const QList<QSslError> &errors)
{
    // The sender is the reply whose handshake failed, as connected in createRequest.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // Logged also when a receiver takes over or the certificate is accepted silently.
    if (QCoreApplication::arguments().contains(QLatin1String("-jsonLog")))
        KorvaneAccess::instance()->log(SslWarnings::logText(reply->url(), errors));
    // A connected receiver takes every decision.
    if (d->sslReceivers > 0) {
        emit networkSslErrors(reply, errors);
        return;
    }
    d->sslWarnings.handle(reply, errors);
}

SslWarnings *NetworkAccessManager::sslWarnings() const
{
    return &d->sslWarnings;
}

QString NetworkAccessManager::probeHost()
{
    return KorvaneAccess::instance()->serverUrl().host();
}

bool NetworkAccessManager::probeServerBlocking()
{
    QTcpSocket socket;
    // The connect is asynchronous; the state changes only while the loop below serves events.
    socket.connectToHost(probeHost(), probePort(), QIODevice::ReadWrite);

    // The wait cursor stays up for the whole probe and goes when the function returns.
    const Screen::WaitCursor waitCursor;
    // Pending events are served while waiting; the socket's state only changes through them.
    if (socket.state() != QAbstractSocket::ConnectedState) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        // The wait ends at the deadline or on connection, whichever comes first.
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
        deadline.start(probeSettings().blockingTimeout);
        loop.exec(QEventLoop::AllEvents);
    }
    // The socket is destroyed on return, so the probe connection is closed again.
    return socket.state() == QAbstractSocket::ConnectedState;
}

void NetworkAccessManager::timerEvent(QTimerEvent *event)
{
    // Timers other than the probe timer belong to the base class and are passed on.
    if (event->timerId() != d->probeTimer.timerId()) {
        WatchedNetworkAccessManager::timerEvent(event);
        return;
    }
    // A socket still here did not connect during a whole interval. Example: a probe starts at t =
    // 0 with a 10000 ms interval; if nothing connects by the tick at t = 10000, the server counts
    // as unreachable.
    if (d->probeSocket) {
        QTcpSocket *socket = d->probeSocket;
        d->probeSocket = nullptr;
        if (socket->state() != QAbstractSocket::ConnectedState)
            reportNetworkNotAvailable();
        delete socket;
    }
    // Each tick starts one fresh probe, so only one probe is pending at a time.
    startProbe();
}

void NetworkAccessManager::startProbe()
{
    d->probeSocket = new QTcpSocket(this);
    // Only success is listened for; a failed probe is noticed at the next tick.
    connect(d->probeSocket, &QTcpSocket::connected, this, &NetworkAccessManager::onPort80Connected);
    d->probeSocket->connectToHost(probeHost(), probePort(), QIODevice::ReadWrite);
}

void NetworkAccessManager::onPort80Connected()
{
    reportNetworkAvailable();
    // Releases the current probe socket, so the next tick finds none and simply starts another
    // probe.
    if (d->probeSocket && d->probeSocket == sender()) {
        d->probeSocket->deleteLater();
        d->probeSocket = nullptr;
    }
}

void NetworkAccessManager::reportNetworkAvailable()
{
    // Repeated reports of the same state do nothing and emit nothing.
    if (d->reachable)
        return;
    d->reachable = true;
    // Restarting the timer switches to the interval for the new state at once.
    d->probeTimer.start(d->reachableInterval, this);
    emit networkAvailable();
    emit networkAvailableChanged();
}

void NetworkAccessManager::reportNetworkNotAvailable()
{
    if (!d->reachable)
        return;
    d->reachable = false;
    d->probeTimer.start(d->unreachableInterval, this);
    // Through the watchers, this aborts every running real reply.
    emit networkNotAvailable();
    emit networkAvailableChanged();
}

void NetworkAccessManager::connectNotify(const QMetaMethod &signal)
{
    // Counts the receivers of networkSslErrors that reportSslErrors consults.
    if (signal == QMetaMethod::fromSignal(&NetworkAccessManager::networkSslErrors))
        ++d->sslReceivers;
    WatchedNetworkAccessManager::connectNotify(signal);
}

void NetworkAccessManager::disconnectNotify(const QMetaMethod &signal)
{
    // The count never drops below zero.
    if (signal == QMetaMethod::fromSignal(&NetworkAccessManager::networkSslErrors)
        && d->sslReceivers > 0)
        --d->sslReceivers;
    WatchedNetworkAccessManager::disconnectNotify(signal);
}
