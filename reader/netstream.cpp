/*
 * Connects the document kit's network requests to Qt. NetProvider::open checks the URL, reads any
 * request body through a PostDataStreamClient, and starts a GET, POST or PUT whose reply a new
 * NetStream takes over. The stream's slots add each arriving chunk to a buffer and pass headers,
 * total length and bytes to the kit's StreamClient, while an idle timer reports a time-out after
 * g_idleTimeout ms with no activity. HTTP redirects are checked through guardRedirects, and HTML
 * redirect pages through followRedirectPage, which swaps in a new reply. Every live stream is kept
 * in one shared list so abortAll can stop them all.
 */
#include "netstream.h"

#include "dpqt.h"
#include "ebooksupport.h"
#include "readerlog.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimerEvent>

namespace {

// Both limits are process-wide and are read each time a timer starts or data arrives, so a change
// also reaches streams already open.
int g_idleTimeout = 10000;
// 512 × 1024 × 1024 = 536,870,912 bytes.
qint64 g_maxBodySize = qint64(512) * 1024 * 1024;

// Outlives the application object, the streams' parent.
QList<NetStream *> &openStreams()
{
    // The list is never freed, so a stream deleted late in shutdown can still remove itself from
    // it.
    static auto *list = new QList<NetStream *>;
    return *list;
}

// A body that starts with exactly these bytes, matched case-sensitively, is taken as a redirect
// page by followRedirectPage.
const char kRedirectDoctype[] = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">";

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

struct NetStreamPrivate
{
    dpio::StreamClient *client = nullptr;
    QPointer<QNetworkReply> reply;
    QByteArray buffer;
    qint64 delivered = 0;
    bool finished = false;
    bool ignoring = false;
    bool pageCheckPending = true;
    QBasicTimer idle;
    int redirects = 0;
    bool released = false;
};

// NetProvider

NetProvider *NetProvider::instance()
{
    static NetProvider provider;
    return &provider;
}

// Building the singleton installs it as the kit's provider, and the destructor uninstalls it only
// while it is still the one installed.
NetProvider::NetProvider()
{
    dpnet::setNetProvider(this);
}

NetProvider::~NetProvider()
{
    if (dpnet::getNetProvider() == this)
        dpnet::setNetProvider(nullptr);
}

dpio::Stream *NetProvider::open(const dp::String &method, const dp::String &url,
    dpio::StreamClient *client, unsigned int, dpio::Stream *body)
{
    QNetworkAccessManager *manager = EBookSupport::instance()->networkAccessManager();
    const QUrl target(dpStringToQString(url));
    // Only the web is fetched: a book's link must not read local files or other schemes.
    if (!target.isValid() || !isWebScheme(target))
        return nullptr;
    QNetworkRequest request(target);
    // Redirect limits must be set on the request before it is sent; the reply is watched later,
    // when attach calls guardRedirects.
    NetStream::prepareRequest(&request);
    QByteArray data;
    if (body) {
        // The body stream is read through this local collector and released before the request
        // goes out. Its Content-Type property becomes the request's header.
        PostDataStreamClient collector;
        body->setStreamClient(&collector);
        body->requestInfo();
        body->requestBytes(0, dpio::Stream::ALL);
        body->release();
        data = collector.body;
        request.setHeader(
            QNetworkRequest::ContentTypeHeader, collector.properties.value("Content-Type"));
    }
    const QByteArray verb = QByteArray(method.utf8());
    QNetworkReply *reply = nullptr;
    // Any other method, such as HEAD, leaves reply null, and open then returns null.
    if (verb == "GET")
        reply = manager->get(request);
    else if (verb == "POST")
        reply = manager->post(request, data);
    else if (verb == "PUT")
        reply = manager->put(request, data);
    if (!reply)
        return nullptr;
    auto *stream = new NetStream(reply, client);
    return stream;
}

// PostDataStreamClient

void PostDataStreamClient::propertyReady(const dp::String &name, const dp::String &value)
{
    // A repeated property name keeps only its last value.
    properties.insert(QByteArray(name.utf8()), QByteArray(value.utf8()));
}

void PostDataStreamClient::bytesReady(std::size_t, const dp::Data &bytes, bool)
{
    // The offset and end flag are ignored, and chunks are joined in the order they arrive.
    body.append(dpDataToQByteArray(bytes));
}

// NetStream

NetStream::NetStream(QNetworkReply *reply, dpio::StreamClient *client)
    : QObject(QCoreApplication::instance())
    , d(new NetStreamPrivate)
{
    // The stream's parent is the application object, so a stream that is never released is still
    // deleted along with the application.
    d->client = client;
    openStreams().append(this);
    attach(reply);
}

NetStream::~NetStream()
{
    // removeOne does nothing when release has already taken the stream out of the list.
    d->idle.stop();
    openStreams().removeOne(this);
    detachReply(true);
    delete d;
}

int NetStream::openStreamCount()
{
    return int(openStreams().size());
}

int NetStream::idleTimeout()
{
    return g_idleTimeout;
}

void NetStream::setIdleTimeout(int ms)
{
    g_idleTimeout = ms;
}

qint64 NetStream::maxBodySize()
{
    return g_maxBodySize;
}

void NetStream::setMaxBodySize(qint64 bytes)
{
    g_maxBodySize = bytes;
}

bool NetStream::redirectAllowed(const QUrl &from, const QUrl &to)
{
    // Only http and https targets pass. Among those, the one pair refused is https to http.
    if (!to.isValid() || !isWebScheme(to))
        return false;
    return !(from.scheme().toLower() == QLatin1String("https")
        && to.scheme().toLower() == QLatin1String("http"));
}

void NetStream::prepareRequest(QNetworkRequest *request)
{
    // With this policy, Qt waits at each redirect until redirectAllowed() is emitted on the reply,
    // which guardRedirects does.
    request->setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request->setMaximumRedirectsAllowed(kMaxRedirects);
}

void NetStream::guardRedirects(QNetworkReply *reply)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &to) {
        // The target is resolved against the current URL, so a relative Location such as /next is
        // judged as a full URL.
        const QUrl target = reply->url().resolved(to);
        if (redirectAllowed(reply->url(), target)) {
            emit reply->redirectAllowed();
        } else {
            qCWarning(lcReader) << "redirect refused to scheme" << target.scheme();
            // slotError reads this property to tell a refused redirect apart from any other abort,
            // since both report as an error.
            reply->setProperty("redirectRefused", true);
            reply->abort();
        }
    });
}

void NetStream::attach(QNetworkReply *reply)
{
    d->reply = reply;
    reply->setParent(this);
    guardRedirects(reply);
    connect(reply, &QNetworkReply::finished, this, &NetStream::slotFinished);
    connect(reply, &QNetworkReply::readyRead, this, &NetStream::slotReadyRead);
    connect(reply, &QNetworkReply::sslErrors, this, &NetStream::slotSslErrors);
    connect(reply, &QNetworkReply::errorOccurred, this, &NetStream::slotError);
    // Starting the timer here means a server that never sends anything is reported as a time-out
    // after g_idleTimeout ms.
    d->idle.start(g_idleTimeout, this);
}

void NetStream::detachReply(bool abort)
{
    // The pointer is cleared and the signals are disconnected before the abort, so the abort
    // cannot call back into this stream's slots.
    QNetworkReply *reply = d->reply;
    d->reply = nullptr;
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    if (abort) {
        reply->abort();
        reply->close();
    }
    // deleteLater is used because the reply may still be inside one of its own signals, as it is
    // when slotError detaches it.
    reply->deleteLater();
}

void NetStream::release()
{
    if (d->released)
        return;
    d->released = true;
    d->client = nullptr;
    d->idle.stop();
    // From here on, the reply no longer reaches the slots; the destructor, run from deleteLater,
    // aborts it.
    if (d->reply)
        disconnect(d->reply, nullptr, this, nullptr);
    openStreams().removeOne(this);
    deleteLater();
}

void NetStream::setStreamClient(dpio::StreamClient *client)
{
    if (!d->released)
        d->client = client;
}

void NetStream::requestInfo()
{
    // Nothing is reported before the first data arrives; slotReadyRead calls this on the first
    // chunk.
    if (!d->client || d->buffer.isEmpty() || !d->reply)
        return;
    // A callback may release the stream or clear its client, so self and d->client are checked
    // again after every call.
    QPointer<NetStream> self(this);
    const QList<QNetworkReply::RawHeaderPair> headers = d->reply->rawHeaderPairs();
    for (const auto &h : headers) {
        if (!self || !d->client)
            return;
        d->client->propertyReady(dp::String(h.first.constData(), std::size_t(h.first.size())),
            dp::String(h.second.constData(), std::size_t(h.second.size())));
    }
    if (!self || !d->client || !d->reply)
        return;
    bool ok = false;
    const qulonglong length = d->reply->rawHeader("Content-Length").trimmed().toULongLong(&ok);
    // A Content-Length that is missing, unparsable or zero falls back to currentNetStreamSize. A
    // header of " 2048 " trims to 2048 and is reported as it is.
    d->client->totalLengthReady(
        ok && length != 0 ? std::size_t(length) : EBookSupport::instance()->currentNetStreamSize());
    if (!self || !d->client)
        return;
    d->client->propertiesReady();
}

void NetStream::requestBytes(std::size_t offset, std::size_t length)
{
    d->idle.stop();
    QPointer<NetStream> self(this);
    // With a 100-byte buffer, requestBytes(40, ALL) gives 60 bytes and requestBytes(40, 10) gives
    // 10. An offset of 100 gives an empty chunk, and 101 is reported as an error. The eof flag is
    // set only after the reply has finished.
    if (offset <= std::size_t(d->buffer.size())) {
        std::size_t count = std::size_t(d->buffer.size()) - offset;
        if (length != dpio::Stream::ALL && length < count)
            count = length;
        const dp::Data chunk(d->buffer.constData() + offset, count);
        if (d->client)
            d->client->bytesReady(
                offset, chunk, d->finished && offset + count == std::size_t(d->buffer.size()));
        if (!self)
            return;
        // delivered marks where the next push from slotReadyRead starts, even after a request the
        // client made itself.
        d->delivered = qint64(offset + count);
    } else if (d->client) {
        d->client->reportError("Out-of-bounds bytes request");
        if (!self)
            return;
    }
    if (!d->released)
        d->idle.start(g_idleTimeout, this);
}

void NetStream::slotReadyRead()
{
    d->idle.start(g_idleTimeout, this);
    if (d->ignoring || !d->reply)
        return;
    d->buffer.append(d->reply->readAll());
    // The limit is checked against the whole buffered body after each chunk is added.
    if (d->buffer.size() > g_maxBodySize) {
        detachReply(true);
        fail(tr("Network Error: ") + tr("The content is larger than allowed."));
        return;
    }
    // The redirect-page check looks only at the first chunk of each reply.
    if (followRedirectPage())
        return;
    QPointer<NetStream> self(this);
    if (d->delivered == 0)
        requestInfo();
    if (!self)
        return;
    // Only bytes not yet delivered are sent. With 4096 delivered and 6144 buffered, this sends
    // bytes 4096 to 6143.
    requestBytes(std::size_t(d->delivered), std::size_t(d->buffer.size() - d->delivered));
}

void NetStream::slotFinished()
{
    d->idle.start(g_idleTimeout, this);
    if (d->ignoring || !d->reply)
        return;
    // finished is set before the last read so the final bytesReady carries eof. The client is then
    // dropped so no later event reaches it.
    d->finished = true;
    QPointer<NetStream> self(this);
    slotReadyRead();
    if (self)
        d->client = nullptr;
}

void NetStream::slotSslErrors(const QList<QSslError> &)
{
    // Certificate errors are not ignored: the reply fails as a handshake failure.
}

void NetStream::fail(const QString &text)
{
    d->idle.stop();
    if (d->client)
        d->client->reportError(qStringToDpString(text));
}

void NetStream::slotError(QNetworkReply::NetworkError code)
{
    // The flag is read before detachReply clears d->reply. The reply is not aborted again because
    // it has already failed.
    const bool refused = d->reply && d->reply->property("redirectRefused").toBool();
    detachReply(false);
    if (refused) {
        fail(
            tr("Network Error: ") + tr("The server redirected to an address that is not allowed."));
        return;
    }
    fail(tr("Network Error: ") + errorMessage(int(code)));
}

void NetStream::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != d->idle.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    QPointer<NetStream> self(this);
    if (d->client)
        d->client->reportError(qStringToDpString(
            tr("Network timeout error. Please try again when network is available")));
    if (!self)
        return;
    d->idle.stop();
    // The reply is aborted and dropped only after the client has been told of the time-out.
    detachReply(true);
}

bool NetStream::followRedirectPage()
{
    if (!d->pageCheckPending)
        return false;
    d->pageCheckPending = false;
    const QByteArray doctype(kRedirectDoctype);
    if (!d->buffer.startsWith(doctype))
        return false;
    d->buffer.remove(0, doctype.size());
    QDomDocument page;
    if (!page.setContent(d->buffer))
        return false;
    // The link comes from the first a inside the first p of body, for example <html><body><p><a
    // href="/moved">. Any other shape gives an empty href.
    const QString href = page.documentElement()
                             .firstChildElement(QStringLiteral("body"))
                             .firstChildElement(QStringLiteral("p"))
                             .firstChildElement(QStringLiteral("a"))
                             .attribute(QStringLiteral("href"));
    if (href.isEmpty())
        return false;
    const QUrl from = d->reply->url();
    const QUrl target = from.resolved(QUrl(href));
    // Each page that is followed adds one to redirects. With kMaxRedirects at 5, the sixth page in
    // a chain is refused.
    if (!redirectAllowed(from, target) || d->redirects >= kMaxRedirects) {
        qCWarning(lcReader) << "redirect page not followed to scheme" << target.scheme();
        detachReply(true);
        fail(
            tr("Network Error: ") + tr("The server redirected to an address that is not allowed."));
        return true;
    }
    ++d->redirects;
    // The manager is read before detachReply clears d->reply.
    QNetworkAccessManager *manager = d->reply->manager();
    d->buffer.clear();
    d->ignoring = true;
    detachReply(false);
    // The new reply starts from a clean state, so its headers are reported again and its first
    // chunk is checked for a redirect page.
    d->delivered = 0;
    d->finished = false;
    d->ignoring = false;
    d->pageCheckPending = true;
    QNetworkRequest request(target);
    prepareRequest(&request);
    attach(manager->get(request));
    return true;
}

void NetStream::cancel()
{
    detachReply(true);
    fail(tr("Network Error: ") + errorMessage(QNetworkReply::OperationCanceledError));
}

void NetStream::abortAll()
{
    // The loop walks a copy, newest first, because each stream removes itself from the shared list
    // inside the loop.
    const QList<NetStream *> streams = openStreams();
    for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
        NetStream *s = *it;
        s->detachReply(true);
        s->d->client = nullptr;
        s->d->idle.stop();
        openStreams().removeOne(s);
        // A stream that was already released has its deleteLater pending and is not scheduled a
        // second time.
        if (!s->d->released) {
            s->d->released = true;
            s->deleteLater();
        }
    }
}

QString NetStream::errorMessage(int code)
{
    switch (code) {
    case QNetworkReply::NoError:
        return tr("No error message");
    case QNetworkReply::ConnectionRefusedError:
        return tr("Connection was refused.");
    case QNetworkReply::RemoteHostClosedError:
        return tr("Remote host unexpectedly closed.");
    case QNetworkReply::HostNotFoundError:
        return tr("Remote host was not found.");
    case QNetworkReply::TimeoutError:
        return tr("Network timeout error.");
    case QNetworkReply::OperationCanceledError:
        return tr("Network operation cancelled error.");
    case QNetworkReply::SslHandshakeFailedError:
        return tr("SSL Handshake failed.");
    case QNetworkReply::TemporaryNetworkFailureError:
        return tr("Temporary network failure.");
    case QNetworkReply::UnknownNetworkError:
        return tr("Unknown network error.");
    case QNetworkReply::ProxyConnectionRefusedError:
        return tr("Network proxy refused connection.");
    case QNetworkReply::ProxyConnectionClosedError:
        return tr("Network proxy closed connection.");
    case QNetworkReply::ProxyNotFoundError:
        return tr("Network proxy was not found.");
    case QNetworkReply::ProxyTimeoutError:
        return tr("Network proxy timed out.");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return tr("Network proxy authentication required.");
    case QNetworkReply::UnknownProxyError:
        return tr("Unknown network proxy error.");
    case QNetworkReply::ContentAccessDenied:
        return tr("Content access has been disabled.");
    case QNetworkReply::ContentOperationNotPermittedError:
        return tr("Content operation is not permitted.");
    case QNetworkReply::ContentNotFoundError:
        return tr("Content not found.");
    case QNetworkReply::AuthenticationRequiredError:
        return tr("Authentication required!");
    case QNetworkReply::ContentReSendError:
        return tr("Content Resend");
    case QNetworkReply::UnknownContentError:
        return tr("Unknown content.");
    case QNetworkReply::ProtocolUnknownError:
        return tr("Unknown protocol.");
    case QNetworkReply::ProtocolInvalidOperationError:
        return tr("Invalid protocol operation.");
    case QNetworkReply::ProtocolFailure:
        return tr("Protocol failure.");
    // Any code not listed above, such as InternalServerError, gets this generic text.
    default:
        return tr("Unspecified error");
    }
}
