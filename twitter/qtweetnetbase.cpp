/*
 * Runs a request's lifetime: sendGet starts a GET through the client's network access manager,
 * records the reply and connects its finished signal to reply(), which drops the reply from the
 * pending list, stores the body and emits either error or finished. When JSON parsing is on and
 * the object survived the finished handlers, the body goes through parseJson to the subclass's
 * parseJsonFinished. The destructor aborts replies still pending.
 */
#include "qtweetnetbase.h"

#include "oauthtwitter.h"
#include "twitterlog.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

QTweetNetBase::QTweetNetBase(QObject *parent)
    : QObject(parent)
{ }

QTweetNetBase::QTweetNetBase(OAuthTwitter *oauthTwitter, QObject *parent)
    : QObject(parent)
    , m_oauthTwitter(oauthTwitter)
{ }

QTweetNetBase::~QTweetNetBase()
{
    // Disconnects before aborting so a finished signal from the abort never reaches reply() on an
    // object being destroyed; entries whose reply is already gone are null and skipped.
    const QList<QPointer<QNetworkReply>> pending = m_pendingReplies;
    for (const QPointer<QNetworkReply> &reply : pending) {
        if (!reply)
            continue;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void QTweetNetBase::setOAuthTwitter(OAuthTwitter *oauthTwitter)
{
    m_oauthTwitter = oauthTwitter;
}

OAuthTwitter *QTweetNetBase::oauthTwitter() const
{
    return m_oauthTwitter;
}

bool QTweetNetBase::isJsonParsingEnabled() const
{
    return m_jsonParsing;
}

void QTweetNetBase::setJsonParsingEnabled(bool enable)
{
    m_jsonParsing = enable;
}

bool QTweetNetBase::isAuthenticationEnabled() const
{
    return m_authentication;
}

void QTweetNetBase::setAuthenticationEnabled(bool enable)
{
    m_authentication = enable;
}

QByteArray QTweetNetBase::response() const
{
    return m_response;
}

QString QTweetNetBase::lastErrorMessage() const
{
    return m_lastErrorMessage;
}

void QTweetNetBase::setLastErrorMessage(const QString &errorMessage)
{
    m_lastErrorMessage = errorMessage;
}

QTweetNetBase::ErrorCode QTweetNetBase::errorCodeForStatus(int httpStatus)
{
    switch (httpStatus) {
    case NotModified:
    case BadRequest:
    case Unauthorized:
    case Forbidden:
    case NotFound:
    case NotAcceptable:
    case EnhanceYourCalm:
    case InternalServerError:
    case BadGateway:
    case ServiceUnavailable:
        // Known statuses map to themselves, for example 404 to NotFound; anything else, including
        // 0 when the reply had no HTTP status, becomes UnknownError.
        return static_cast<ErrorCode>(httpStatus);
    default:
        return UnknownError;
    }
}

bool QTweetNetBase::sendGet(const QUrl &url)
{
    QNetworkAccessManager *manager
        = m_oauthTwitter ? m_oauthTwitter->networkAccessManager() : nullptr;
    // The client pointer is a QPointer, so a destroyed client reads as null here.
    if (!manager) {
        qCWarning(lcTwitter) << "Twitter request without a client or network access manager";
        // Reported after the caller has returned, as a reply would be.
        QMetaObject::invokeMethod(
            this, [this] { emit error(UnknownError, m_lastErrorMessage); }, Qt::QueuedConnection);
        return false;
    }

    QNetworkRequest request(url);
    if (m_authentication)
        request.setRawHeader(
            "Authorization", m_oauthTwitter->generateAuthorizationHeader(url, OAuth::GET));

    QNetworkReply *reply = manager->get(request);
    // Tracked so the destructor can abort it if the request object goes first.
    m_pendingReplies.append(reply);
    connect(reply, &QNetworkReply::finished, this, &QTweetNetBase::reply);
    return true;
}

void QTweetNetBase::reply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // Also prunes entries whose replies were destroyed elsewhere; deleteLater only defers the
    // free, so the reply is still readable below.
    m_pendingReplies.removeAll(reply);
    m_pendingReplies.removeAll(nullptr);
    reply->deleteLater();

    // The body is kept even on error, so response() shows what the server sent.
    m_response = reply->readAll();
    // A receiver may delete this request from within its slot.
    QPointer<QTweetNetBase> self(this);

    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcTwitter) << "Network error: " << reply->error();
        qCDebug(lcTwitter) << "Error string: " << reply->errorString();
        qCDebug(lcTwitter) << "Error response: " << m_response;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Nothing after this emit reads members, so this branch needs no check of self.
        emit error(errorCodeForStatus(status), m_lastErrorMessage);
        return;
    }

    emit finished(m_response);
    // Checked after finished because a receiver may have deleted this object, after which no
    // member may be read.
    if (self && m_jsonParsing)
        parseJson(m_response);
}

void QTweetNetBase::parseJson(const QByteArray &jsonData)
{
    // Unparseable data gives a null document, which the subclass receives as is.
    parseJsonFinished(QJsonDocument::fromJson(jsonData));
}
