/*
 * Drives the Twitter sign-ins on top of the OAuth signer. xAuth sends the user name and password
 * in one signed, asynchronous POST, and finishedAuthorization handles the reply. The PIN flow has
 * three steps: authorizePin fetches a request token through the blocking postAndWait,
 * requestAuthorization opens the authorize page through the program's opener, and
 * requestAccessToken later trades the PIN for tokens with a second postAndWait. Every request goes
 * through the network access manager held in a QPointer, and each address joins a base URL with a
 * path. The tokens stored by parseTokens are shared state: requestAccessToken signs with whatever
 * token authorizePin stored.
 */
#include "oauthtwitter.h"

#include "twitterlog.h"
#include "twittersettings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

namespace {

// Trailing slashes are dropped from the base path and the path is appended unchanged, so the path
// must start with "/". For example, base path "/1.1//" with "/oauth/access_token" gives
// "/1.1/oauth/access_token". The scheme, host and query of the base are kept.
QUrl joinPath(const QUrl &base, const QString &path)
{
    QUrl url(base);
    QString basePath = base.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

} // namespace

// Starts from the addresses in the loaded settings. The other constructors delegate here first, so
// their own arguments are applied over these defaults.
OAuthTwitter::OAuthTwitter(QObject *parent)
    : OAuth(parent)
{
    const TwitterSettings settings = TwitterSettings::load();
    m_apiBaseUrl = settings.apiBaseUrl;
    m_webBaseUrl = settings.webBaseUrl;
}

OAuthTwitter::OAuthTwitter(QNetworkAccessManager *netManager, QObject *parent)
    : OAuthTwitter(parent)
{
    m_netManager = netManager;
}

OAuthTwitter::OAuthTwitter(
    const QByteArray &consumerKey, const QByteArray &consumerSecret, QObject *parent)
    : OAuthTwitter(parent)
{
    setConsumerKey(consumerKey);
    setConsumerSecret(consumerSecret);
}

OAuthTwitter::~OAuthTwitter() = default;

void OAuthTwitter::setNetworkAccessManager(QNetworkAccessManager *netManager)
{
    m_netManager = netManager;
}

QNetworkAccessManager *OAuthTwitter::networkAccessManager() const
{
    return m_netManager;
}

QUrl OAuthTwitter::apiBaseUrl() const
{
    return m_apiBaseUrl;
}

void OAuthTwitter::setApiBaseUrl(const QUrl &url)
{
    // What is stored is whatever TwitterSettings::checkedBaseUrl returns for the new address and
    // the current one.
    m_apiBaseUrl = TwitterSettings::checkedBaseUrl(url, m_apiBaseUrl);
}

QUrl OAuthTwitter::webBaseUrl() const
{
    return m_webBaseUrl;
}

void OAuthTwitter::setWebBaseUrl(const QUrl &url)
{
    m_webBaseUrl = TwitterSettings::checkedBaseUrl(url, m_webBaseUrl);
}

QUrl OAuthTwitter::apiUrl(const QString &path) const
{
    return joinPath(m_apiBaseUrl, path);
}

QUrl OAuthTwitter::webUrl(const QString &path) const
{
    return joinPath(m_webBaseUrl, path);
}

int OAuthTwitter::authorizationTimeout() const
{
    return m_authorizationTimeout;
}

void OAuthTwitter::setAuthorizationTimeout(int milliseconds)
{
    m_authorizationTimeout = milliseconds;
}

void OAuthTwitter::setUrlOpener(const UrlOpener &opener)
{
    m_urlOpener = opener;
}

void OAuthTwitter::authorizeXAuth(const QString &username, const QString &password)
{
    // Without a manager the error signal is queued rather than emitted. It arrives after this call
    // returns, once the event loop runs, so slots connected right after the call still receive it.
    if (!m_netManager) {
        qCWarning(lcTwitter) << "No network access manager for the sign-in";
        QMetaObject::invokeMethod(this, &OAuthTwitter::authorizeXAuthError, Qt::QueuedConnection);
        return;
    }

    // The user name and password travel in the signed form body, never in the address.
    const QUrl url = apiUrl(QStringLiteral("/oauth/access_token"));
    // Each value is percent-encoded before joining, so an "&" or "=" in a password cannot split
    // the body: "a&b" is sent as "a%26b". The same body goes to the header generator, so these
    // items are signed.
    const QByteArray body = "x_auth_username=" + percentEncode(username.toUtf8())
        + "&x_auth_password=" + percentEncode(password.toUtf8()) + "&x_auth_mode=client_auth";

    QNetworkRequest request(url);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Authorization", generateAuthorizationHeader(url, POST, body));

    QNetworkReply *reply = m_netManager->post(request, body);
    // finishedAuthorization finds the reply through sender(); no member keeps it.
    connect(reply, &QNetworkReply::finished, this, &OAuthTwitter::finishedAuthorization);
}

void OAuthTwitter::finishedAuthorization()
{
    // When this is called directly rather than from a reply signal, sender() is null and nothing
    // happens.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();

    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcTwitter) << "Network Error: " << reply->error();
        qCDebug(lcTwitter) << "Response error: " << body;
        emit authorizeXAuthError();
        return;
    }

    // A reply without a token is no sign-in; the tokens held so far stay.
    if (!QUrlQuery(QString::fromLatin1(body.trimmed()))
             .hasQueryItem(QStringLiteral("oauth_token"))) {
        qCDebug(lcTwitter) << "Sign-in reply carries no token";
        emit authorizeXAuthError();
        return;
    }
    parseTokens(body);
    emit authorizeXAuthFinished();
}

QByteArray OAuthTwitter::postAndWait(const QUrl &url, bool *ok)
{
    *ok = false;
    // ok was already set to false, so every early return below reports failure.
    if (!m_netManager) {
        qCWarning(lcTwitter) << "No network access manager for the sign-in";
        return QByteArray();
    }

    QNetworkRequest request(url);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Authorization", generateAuthorizationHeader(url, POST));
    QPointer<QNetworkReply> reply = m_netManager->post(request, QByteArray());
    QPointer<OAuthTwitter> self(this);

    // A local event loop blocks this call until the reply finishes or the timer fires. Meanwhile
    // other events, including deferred deletions, keep being processed.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply.data(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(m_authorizationTimeout);
    loop.exec();

    // The nested loop may have deleted this object. In that case no member is touched and only the
    // reply is released.
    if (!self) {
        if (reply)
            reply->deleteLater();
        return QByteArray();
    }
    if (!reply) // the manager went away
        return QByteArray();
    // An unfinished reply means the timer ended the loop. The reply's signals to this object are
    // cut before it is aborted and released.
    if (!reply->isFinished()) {
        qCDebug(lcTwitter) << "Timeout";
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        return QByteArray();
    }

    reply->deleteLater();
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcTwitter) << "Network Error: " << reply->error();
        qCDebug(lcTwitter) << "Response error: " << body;
        return QByteArray();
    }
    // As in finishedAuthorization, a reply without oauth_token counts as failure, so ok becomes
    // true only when the body holds a token.
    if (!QUrlQuery(QString::fromLatin1(body.trimmed()))
             .hasQueryItem(QStringLiteral("oauth_token"))) {
        qCDebug(lcTwitter) << "Sign-in reply carries no token";
        return QByteArray();
    }
    *ok = true;
    return body;
}

void OAuthTwitter::authorizePin()
{
    bool ok = false;
    QPointer<OAuthTwitter> self(this);
    // postAndWait runs an event loop, so this object may be gone afterwards; self is checked
    // before any member is used. The token parsed here is the one requestAuthorization puts in the
    // page address.
    const QByteArray body = postAndWait(webUrl(QStringLiteral("/oauth/request_token")), &ok);
    if (!self || !ok)
        return;
    parseTokens(body);
    requestAuthorization();
}

void OAuthTwitter::requestAuthorization()
{
    // Decoding and then re-encoding leaves the token encoded exactly once: both "a%2Bb" and "a+b"
    // become "a%2Bb". StrictMode takes that text as the final query.
    QUrl url = webUrl(QStringLiteral("/oauth/authorize"));
    // The token stays as the reply spelt it, so it goes into the query encoded as it is.
    url.setQuery(
        QStringLiteral("oauth_token=%1&oauth_callback=oob")
            .arg(QString::fromLatin1(percentEncode(QByteArray::fromPercentEncoding(oauthToken())))),
        QUrl::StrictMode);
    // Listeners get authorizePinAuthenticate before the opener is called. Without an opener, only
    // a warning is logged, and the signal has still been sent.
    emit authorizePinAuthenticate();
    if (m_urlOpener)
        m_urlOpener(url);
    else
        qCWarning(lcTwitter) << "No way to open the sign-in page";
}

void OAuthTwitter::requestAccessToken(const QString &pin)
{
    // The verifier goes in the URL query, which the header generator signs. Digits pass
    // percent-encoding unchanged, so a PIN "1234567" appears as typed.
    QUrl url = webUrl(QStringLiteral("/oauth/access_token"));
    url.setQuery(
        QStringLiteral("oauth_verifier=") + QString::fromLatin1(percentEncode(pin.toLatin1())),
        QUrl::StrictMode);
    bool ok = false;
    QPointer<OAuthTwitter> self(this);
    // Signed with the token that authorizePin stored. On success, parseTokens stores the tokens
    // from this reply in its place.
    const QByteArray body = postAndWait(url, &ok);
    if (!self || !ok)
        return;
    parseTokens(body);
    emit authorizePinFinished();
}
