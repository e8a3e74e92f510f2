/*
 * Runs one JSON request per KorvaneCall object and reports its single outcome through callResult.
 * call() issues the request in one of two ways: it POSTs to the server, or, when the network is
 * down and the reply cache is on, it queues a replay of a stored reply. Both ways register the
 * call with the shared time-out timer and end in processCallResponse or an error handler. finish()
 * is the one place an outcome is recorded: the first outcome wins, the call leaves the timer, and
 * a non-blocking call then deletes itself. KorvaneCallTimeoutTimer polls the registered calls on
 * each tick and times out those whose age has reached the shared time-out.
 */
#include "korvanecall.h"

#include "jsoncodec.h"
#include "korvaneaccess.h"
#include "korvanecallcache.h"
#include "networkaccessmanager.h"
#include "requestlog.h"
#include "screen.h"
#include "servicelogging.h"
#include "transferwatchdog.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimerEvent>
#include <QVariantMap>

namespace {

// Shared by all calls and read at every check, so a change also applies to calls already running.
int s_timeoutMs = KorvaneCall::DefaultTimeoutMs;
int s_tickInterval = KorvaneCallTimeoutTimer::DefaultTickInterval;
// Created only through instance(), from addCall. Everywhere else it is checked for null, so
// finish() and destructors never create it.
KorvaneCallTimeoutTimer *s_timeoutTimer = nullptr;

// Reply bodies are read as UTF-8 up to their first zero byte.
QString textUpToZero(const QByteArray &bytes)
{
    // For example the bytes "ab", zero, "cd" become the text "ab".
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

bool startsWithObject(const QByteArray &text)
{
    // Only these four ASCII white-space characters are skipped. An empty or all-blank text gives
    // false, and so does a top level that is an array or a scalar.
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        return c == '{';
    }
    return false;
}

// The request of a call: built once and reused while the server, the path and the program's
// name stay the same, instead of setting its headers anew for every call.
QNetworkRequest preparedRequest(const QString &version)
{
    // Function-local statics shared by every call. The request is rebuilt only when the server
    // URL, the version or the application name differs from the last build.
    static QNetworkRequest request;
    static QUrl server;
    static QString builtVersion;
    static QString builtName;
    static bool built = false;
    const QUrl current = KorvaneAccess::instance()->serverUrl();
    const QString name = QCoreApplication::applicationName();
    if (built && current == server && version == builtVersion && name == builtName)
        return request;
    QUrl url = current;
    // For example version "v2" gives the path /api/v2/rpc on the server, and an empty version
    // gives /json/rpc.
    url.setPath(version.isEmpty() ? QStringLiteral("/json/rpc")
                                  : QStringLiteral("/api/%1/rpc").arg(version));
    request = QNetworkRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    request.setRawHeader("User-Agent", name.toLatin1());
    // A redirect could move the call to another server or scheme; it counts as a failed call.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    server = current;
    builtVersion = version;
    builtName = name;
    built = true;
    return request;
}

} // namespace

QString KorvaneCallResult::resultJSON() const
{
    // A default result has an empty type, so it yields an empty string rather than the text of a
    // null value.
    return resultType.isEmpty() ? QString() : JsonCodec::instance()->streamJson(result);
}

// KorvaneCall

void KorvaneCall::setTimeout(int ms)
{
    // Negative values become 0, and then any issued call times out at the next check.
    s_timeoutMs = qMax(0, ms);
}

int KorvaneCall::timeout()
{
    return s_timeoutMs;
}

KorvaneCall::KorvaneCall(
    const QString &service, const QString &method, const QVariantList &arguments, QObject *parent)
    : QObject(parent)
    , m_serviceName(service)
    , m_methodName(method)
    , m_arguments(arguments)
{ }

KorvaneCall::~KorvaneCall()
{
    // A deleted call must leave the timer's list, or checkCalls would use a dangling pointer.
    if (s_timeoutTimer)
        s_timeoutTimer->removeCall(this);
}

bool KorvaneCall::call()
{
    // Each object runs at most once. A second call() returns false and reports nothing.
    if (m_isIssued)
        return false;
    // With the cache on, issue() is tried even while offline, so it can take the replay path.
    if (KorvaneAccess::instance()->isCallCacheEnabled()
        || NetworkAccessManager::instance()->isNetworkAvailable())
        m_isIssued = issue();
    else
        m_isIssued = false;
    // A call that cannot be issued still reports through finish, so listeners get exactly one
    // callResult; a non-blocking call then schedules its own deletion.
    if (!m_isIssued) {
        m_isSuccess = false;
        finish(KorvaneCallResult(), false, tr("Cannot issue call!"));
    }
    return m_isIssued;
}

bool KorvaneCall::issue()
{
    // Returns before anything is reset or logged.
    if (m_serviceName.isEmpty() || m_methodName.isEmpty())
        return false;

    m_lastResult = KorvaneCallResult();
    m_isDone = false;
    m_isSuccess = false;

    QVariantMap request;
    request.insert(QStringLiteral("method"), m_serviceName + QLatin1Char('.') + m_methodName);
    request.insert(QStringLiteral("params"), m_arguments);
    // The same bytes are later the cache key, both for the lookup below and for storeInCache.
    const QByteArray body = JsonCodec::instance()->streamJson(request).toUtf8();
    m_requestJSON = QString::fromUtf8(body);

    m_requestBody = body;

    KorvaneAccess *access = KorvaneAccess::instance();
    access->log(m_requestJSON);
    ServicesUsedLog::instance()->record(
        request.value(QStringLiteral("method")).toString(), m_arguments, m_requestJSON);

    NetworkAccessManager *manager = NetworkAccessManager::instance();
    if (!manager->isNetworkAvailable()) {
        if (!access->isCallCacheEnabled())
            return false;
        // Answered from the replies of earlier runs. Changes are never stored, so they fail
        // here as "network not available" instead of pretending to succeed.
        QByteArray cached;
        // A method that may not be cached keeps an empty reply, which processCallResponse turns
        // into the network-not-available error.
        if (KorvaneCallCache::isCacheable(m_serviceName, m_methodName))
            cached = KorvaneCallCache::instance()->reply(body);
        m_issueTime = QDateTime::currentDateTimeUtc();
        KorvaneCallTimeoutTimer::instance()->addCall(this);
        // Tells abort() that the replay is still in the event queue.
        m_replayPending = true;
        // Both steps are queued, so they reach the caller only after call() returns, and
        // callIssued is delivered before the reply.
        QMetaObject::invokeMethod(this, &KorvaneCall::callIssued, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            this,
            [this, cached] {
                m_replayPending = false;
                // Set only when this replay decides the outcome. If an abort has already ended the
                // call, it stays false and finish ignores the reply.
                m_replayed = !m_isDone && !cached.isEmpty();
                processCallResponse(cached);
            },
            Qt::QueuedConnection);
        return true;
    }

    // The version is the dynamic property korvaneVersion, which gives an empty string when it is
    // not set.
    QNetworkReply *reply
        = manager->post(preparedRequest(property("korvaneVersion").toString()), body);
    if (!reply)
        return false;

    m_issueTime = QDateTime::currentDateTimeUtc();
    KorvaneCallTimeoutTimer::instance()->addCall(this);
    // Being the reply's parent deletes the reply with the call and lets abort() find it as a
    // direct child.
    reply->setParent(this);
    connect(reply, &QNetworkReply::errorOccurred, this, &KorvaneCall::networkCallError,
        Qt::DirectConnection);
    connect(reply, &QNetworkReply::finished, this, &KorvaneCall::networkCallFinished,
        Qt::DirectConnection);
    connect(reply, &QNetworkReply::downloadProgress, this, &KorvaneCall::checkReplySize,
        Qt::DirectConnection);
    QMetaObject::invokeMethod(this, &KorvaneCall::callIssued, Qt::QueuedConnection);
    return true;
}

void KorvaneCall::networkCallError(QNetworkReply::NetworkError error)
{
    // Ended for making no progress: the call's own time-out, come sooner.
    if (TransferWatchdog::timedOut(qobject_cast<QNetworkReply *>(sender()))) {
        timeOut();
        return;
    }
    // An error reaches finish before the reply's finished signal, so networkCallFinished then only
    // logs the body.
    finish(KorvaneCallResult(), false, NetworkAccessManager::instance()->errorString(error));
}

void KorvaneCall::checkReplySize(qint64 received, qint64 total)
{
    // Both the bytes received so far and the announced total are checked, so an oversized total
    // ends the transfer before its data arrives. An unknown total, reported as -1, passes.
    if (received <= MaxReplyBytes && total <= MaxReplyBytes)
        return;
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || m_isDone)
        return;
    qCWarning(lcService).nospace().noquote() << "Reply to " << m_serviceName << '.' << m_methodName
                                             << " exceeds " << MaxReplyBytes << " bytes, aborted";
    // The outcome comes first, so the reports of the abort that follows change nothing.
    QPointer<KorvaneCall> self(this);
    // Handlers of callResult may delete the call or the reply, so both are guarded before the
    // abort.
    QPointer<QNetworkReply> guard(reply);
    finish(KorvaneCallResult(), false,
        tr("Could not make the call, the server did not recognize the call!"));
    if (self && guard)
        guard->abort();
}

void KorvaneCall::networkCallFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // A reply that is already closed, for example after an abort, is not read.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    KorvaneAccess *access = KorvaneAccess::instance();
    if (access->isLoggingEnabled())
        access->log(textUpToZero(body));
    // The first outcome wins: an error already reported, a time-out or an abort stays.
    if (m_isDone)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status attribute is not treated as a failure. A status such as 302, which is not
    // followed under the manual redirect policy, fails here just as 500 does.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        finish(KorvaneCallResult(), false,
            tr("Could not make the call, the server did not recognize the call!"));
        return;
    }
    // Only bodies that came from the network may be stored, so a replayed reply is never written
    // back to the cache.
    m_bodyFromNetwork = true;
    processCallResponse(body);
}

void KorvaneCall::processCallResponse(const QByteArray &responseData)
{
    if (responseData.isEmpty()) {
        finish(KorvaneCallResult(), false,
            tr("Network not available at this moment to process this call."));
        return;
    }
    // An HTML page instead of a JSON reply is rejected before any parsing.
    if (responseData.startsWith("<!DOCTYPE")) {
        finish(KorvaneCallResult(), false,
            tr("Could not make the call, the server did not recognize the call!"));
        return;
    }

    // Read straight from the bytes; only a body that is not clean UTF-8 takes the way through
    // the decoded text, where such bytes have always become replacement characters.
    const qsizetype zero = responseData.indexOf('\0');
    const QByteArray bytes = zero < 0 ? responseData : responseData.left(zero);
    bool wellFormed = false;
    QVariantMap reply = JsonCodec::instance()->parseJsonUtf8(bytes, &wellFormed);
    if (!wellFormed)
        reply = JsonCodec::instance()->parseJson(QString::fromUtf8(bytes), &wellFormed);
    // For example "[1]" is well-formed, but its top level is not an object, so startsWithObject
    // rejects it.
    if (!wellFormed || !startsWithObject(bytes)) {
        // Not a JSON-RPC answer at all, for example a plain-text page of a proxy.
        finish(KorvaneCallResult(), false,
            tr("Could not make the call, the server did not recognize the call!"));
        return;
    }

    // Any object without an "error" key counts as success, even one without a "result", which then
    // gives an invalid result value.
    if (!reply.contains(QStringLiteral("error"))) {
        KorvaneCallResult result;
        result.resultType = QStringLiteral("Unknown");
        result.result = reply.value(QStringLiteral("result"));
        // The whole response is stored, including any bytes after a zero byte.
        if (m_bodyFromNetwork)
            storeInCache(responseData);
        finish(result, true, QString());
        return;
    }

    const QVariantMap error = reply.value(QStringLiteral("error")).toMap();
    QString message = tr("Error Code %1 : %2")
                          .arg(error.value(QStringLiteral("code")).toString(),
                              error.value(QStringLiteral("msg")).toString());
    // The prefix is added only when the reply's "id" starts with this text.
    if (reply.value(QStringLiteral("id")).toString().startsWith(QLatin1String("server exception")))
        message.prepend(tr("Server Exception: "));
    finish(KorvaneCallResult(), false, message);
}

void KorvaneCall::storeInCache(const QByteArray &body)
{
    if (!KorvaneAccess::instance()->isCallCacheEnabled()
        || !KorvaneCallCache::isCacheable(m_serviceName, m_methodName))
        return;
    // The cache entry keyed by the exact request body receives the reply, replacing any earlier
    // one.
    KorvaneCallCache::instance()->reply(m_requestBody) = body;
}

void KorvaneCall::finish(const KorvaneCallResult &result, bool success, const QString &message)
{
    // The first outcome wins: later errors, time-outs and replies change nothing.
    if (m_isDone)
        return;
    m_lastResult = result;
    m_isSuccess = success;
    m_lastErrorMessage = message;
    m_isDone = true;
    if (s_timeoutTimer)
        s_timeoutTimer->removeCall(this);

    // Handlers of callResult may delete the call, and the guard keeps deleteLater off a deleted
    // object.
    QPointer<KorvaneCall> self(this);
    emit callResult(m_lastResult, m_isSuccess, m_lastErrorMessage);
    // A blocking call is deleted by blockingCall itself once its loop ends.
    if (self && !m_blocking)
        deleteLater();
}

bool KorvaneCall::blockingCall()
{
    // On failure finish has already run, and because m_blocking was still false it has already
    // scheduled the deletion.
    if (!call())
        return false;

    QPointer<KorvaneCall> self(this);
    // Set only after issuing, because every outcome of an issued call arrives through a later
    // event and so cannot be missed.
    m_blocking = true;
    {
        const Screen::WaitCursor waitCursor;
        // The outcome can only arrive through an event, so waiting for events loses nothing.
        while (self && !m_isDone)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // One more pass handles events posted while the outcome was being delivered.
        if (self)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // A handler deleted the call, so its fields can no longer be read.
    if (!self)
        return false;
    m_blocking = false;
    deleteLater();
    return m_isSuccess;
}

bool KorvaneCall::abort()
{
    if (m_replayPending && !m_isDone) {
        // The answer from the offline cache is still queued; it must not turn an abort into a
        // success. A blocking wait learns the outcome as any other: through callResult.
        m_replayPending = false;
        if (m_blocking) {
            finish(KorvaneCallResult(), false, QStringLiteral("Call aborted"));
        } else {
            // A non-blocking abort records the outcome without emitting callResult or scheduling
            // deletion.
            m_isDone = true;
            m_isSuccess = false;
            m_lastErrorMessage = QStringLiteral("Call aborted");
            m_lastResult = KorvaneCallResult();
        }
        return true;
    }
    // On the network path the reply is the call's only direct QNetworkReply child.
    QNetworkReply *reply = findChild<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly);
    if (!reply || reply->isFinished())
        return false;
    QPointer<KorvaneCall> self(this);
    // Aborting can run the error and finish handlers at once, which may finish the call or even
    // delete it. The guard then skips the writes below, which otherwise overwrite any recorded
    // outcome with "Call aborted" without emitting it.
    reply->abort();
    if (!self)
        return true;
    m_isDone = true;
    m_isSuccess = false;
    m_lastErrorMessage = QStringLiteral("Call aborted");
    m_lastResult = KorvaneCallResult();
    return true;
}

bool KorvaneCall::checkTimeout(const QDateTime &now)
{
    // Finished calls are dropped from the watch list here as well as in finish.
    if (m_isDone) {
        if (s_timeoutTimer)
            s_timeoutTimer->removeCall(this);
        return false;
    }
    // An invalid issue time means the call was never issued. With a time-out of 30000 ms, a call
    // issued 29999 ms ago is left alone and one issued 30000 ms ago times out.
    if (!m_issueTime.isValid() || m_issueTime.msecsTo(now) < s_timeoutMs)
        return false;
    timeOut();
    return true;
}

void KorvaneCall::timeOut()
{
    QPointer<KorvaneCall> self(this);
    // callTimeout comes before the outcome. If a handler deletes the call, no callResult is sent.
    emit callTimeout();
    if (self)
        finish(KorvaneCallResult(), false, tr("Network timeout"));
}

KorvaneCallResult KorvaneCall::lastResult() const
{
    return m_lastResult;
}

QString KorvaneCall::serviceName() const
{
    return m_serviceName;
}

QString KorvaneCall::methodName() const
{
    return m_methodName;
}

QVariantList KorvaneCall::arguments() const
{
    return m_arguments;
}

bool KorvaneCall::isDone() const
{
    return m_isDone;
}

bool KorvaneCall::isIssued() const
{
    return m_isIssued;
}

bool KorvaneCall::isSuccess() const
{
    return m_isSuccess;
}

QString KorvaneCall::lastErrorMessage() const
{
    return m_lastErrorMessage;
}

QString KorvaneCall::resultType() const
{
    return m_lastResult.resultType;
}

QString KorvaneCall::resultJSON() const
{
    return m_lastResult.resultJSON();
}

QString KorvaneCall::requestJSON() const
{
    return m_requestJSON;
}

QVariant KorvaneCall::result(const QString &key) const
{
    // The key is a path into the result as valueAtKeyPath reads it. For example "items.[0]name"
    // reads element 0 of the list items, then that element's key name.
    return valueAtKeyPath(key, m_lastResult.result);
}

bool KorvaneCall::isReplayed() const
{
    return m_replayed;
}

// KorvaneCallTimeoutTimer

KorvaneCallTimeoutTimer *KorvaneCallTimeoutTimer::instance()
{
    if (!s_timeoutTimer) {
        s_timeoutTimer = new KorvaneCallTimeoutTimer;
        // Deletes the timer at application shutdown and clears the pointer, so checks elsewhere
        // see null.
        qAddPostRoutine([] {
            delete s_timeoutTimer;
            s_timeoutTimer = nullptr;
        });
    }
    return s_timeoutTimer;
}

void KorvaneCallTimeoutTimer::setTickInterval(int ms)
{
    // At least 1 ms. A running timer restarts at once with the new interval, and an idle one uses
    // it at its next start.
    s_tickInterval = qMax(1, ms);
    if (s_timeoutTimer && s_timeoutTimer->m_timer.isActive())
        s_timeoutTimer->m_timer.start(s_tickInterval, s_timeoutTimer);
}

int KorvaneCallTimeoutTimer::tickInterval()
{
    return s_tickInterval;
}

void KorvaneCallTimeoutTimer::addCall(KorvaneCall *call)
{
    // Null and duplicate calls are ignored, so each call is checked once per tick.
    if (!call || m_calls.contains(call))
        return;
    m_calls.append(call);
    if (!m_timer.isActive())
        m_timer.start(s_tickInterval, this);
}

void KorvaneCallTimeoutTimer::removeCall(KorvaneCall *call)
{
    // The timer stops when no call is left, so no ticks fire while nothing is watched.
    m_calls.removeAll(call);
    if (m_calls.isEmpty())
        m_timer.stop();
}

bool KorvaneCallTimeoutTimer::isWatching(KorvaneCall *call) const
{
    return m_calls.contains(call);
}

bool KorvaneCallTimeoutTimer::isRunning() const
{
    return m_timer.isActive();
}

void KorvaneCallTimeoutTimer::timerEvent(QTimerEvent *event)
{
    // Other timers of this object go to the base class.
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // The walk runs outside the timer event: a blocking call started from a time-out's outcome
    // waits in a nested event loop, and Qt does not deliver a timer's events again while one of
    // them is still being handled, so such a call could never time out itself.
    if (m_checkPending)
        return;
    m_checkPending = true;
    QMetaObject::invokeMethod(this, &KorvaneCallTimeoutTimer::checkCalls, Qt::QueuedConnection);
}

void KorvaneCallTimeoutTimer::checkCalls()
{
    m_checkPending = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Walks backwards and checks the index on each step, because checkTimeout runs outcome
    // handlers that may remove this call or others from the list.
    for (qsizetype i = m_calls.size() - 1; i >= 0; --i) {
        if (i >= m_calls.size())
            continue;
        m_calls.at(i)->checkTimeout(now);
    }
    // The list may have emptied during the walk, so the timer is stopped here too.
    if (m_calls.isEmpty())
        m_timer.stop();
}
