#include "transferwatchdog.h"

#include "servicelogging.h"

#include <QNetworkReply>
#include <QTimerEvent>

namespace {

int g_timeout = TransferWatchdog::DefaultTimeout;
const char kTimedOutProperty[] = "transferTimedOut";

} // namespace

int TransferWatchdog::timeout()
{
    return g_timeout;
}

void TransferWatchdog::setTimeout(int ms)
{
    g_timeout = qMax(1, ms);
}

void TransferWatchdog::watch(QNetworkReply *reply)
{
    if (!reply || reply->isFinished() || reply->request().transferTimeout() > 0)
        return;
    new TransferWatchdog(reply, g_timeout);
}

bool TransferWatchdog::timedOut(const QNetworkReply *reply)
{
    return reply && reply->property(kTimedOutProperty).toBool();
}

QNetworkReply::NetworkError TransferWatchdog::errorOf(const QNetworkReply *reply)
{
    if (!reply)
        return QNetworkReply::NoError;
    return timedOut(reply) ? QNetworkReply::TimeoutError : reply->error();
}

TransferWatchdog::TransferWatchdog(QNetworkReply *reply, int ms)
    : QObject(reply)
    , m_reply(reply)
    , m_timeout(ms)
{
    // The clock starts when the request leaves the queue of its host, so requests waiting behind
    // others for a connection are not cut for that wait; bytes that come show it under way too.
    connect(reply, &QNetworkReply::socketStartedConnecting, this, &TransferWatchdog::underWay);
    connect(reply, &QNetworkReply::requestSent, this, &TransferWatchdog::underWay);
    connect(reply, &QNetworkReply::readyRead, this, &TransferWatchdog::underWay);
    connect(reply, &QNetworkReply::downloadProgress, this, &TransferWatchdog::underWay);
    connect(reply, &QNetworkReply::uploadProgress, this, &TransferWatchdog::underWay);
    connect(reply, &QNetworkReply::metaDataChanged, this, &TransferWatchdog::progressed);
    // The request to the new address may wait for a connection again.
    connect(reply, &QNetworkReply::redirected, this, [this] {
        m_underWay = false;
        m_timer.stop();
    });
    connect(reply, &QNetworkReply::finished, this, [this] { m_timer.stop(); });
}

void TransferWatchdog::underWay()
{
    m_underWay = true;
    progressed();
}

void TransferWatchdog::progressed()
{
    m_heldByReader = false;
    if (m_underWay && m_reply && m_reply->isRunning())
        m_timer.start(m_timeout, this);
}

bool TransferWatchdog::heldByReader() const
{
    // A reply with a bounded read buffer stops fetching while the buffer is full, and goes on
    // when its reader takes bytes: a pause of the reader, not of the transfer.
    const qint64 bound = m_reply->readBufferSize();
    return bound > 0 && m_reply->bytesAvailable() >= bound;
}

void TransferWatchdog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    if (!m_reply || !m_reply->isRunning())
        return;
    if (heldByReader()) {
        // Looked at again soon: the server's time starts when the reader has made room.
        m_heldByReader = true;
        m_timer.start(qMin(m_timeout, HeldCheckInterval), this);
        return;
    }
    if (m_heldByReader) {
        m_heldByReader = false;
        m_timer.start(m_timeout, this);
        return;
    }
    // Query and user name may carry what only the server should see.
    qCWarning(lcService).noquote()
        << QStringLiteral("No data for %1 ms; transfer given up: %2")
               .arg(m_timeout)
               .arg(m_reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    m_reply->setProperty(kTimedOutProperty, true);
    m_reply->abort();
}

WatchedNetworkAccessManager::WatchedNetworkAccessManager(QObject *parent)
    : QNetworkAccessManager(parent)
{ }

QNetworkReply *WatchedNetworkAccessManager::createRequest(
    Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    TransferWatchdog::watch(reply);
    return reply;
}
