#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class OAuthTwitter;
class QJsonDocument;
class QNetworkReply;
class QNetworkRequest;
class QUrl;
Q_MOC_INCLUDE("oauthtwitter.h")

// One REST request: sends through the client's network access manager, reports the outcome
// of each reply once, and hands a successful body to the JSON reader of the subclass.
class QTweetNetBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(OAuthTwitter *oauthTwitter READ oauthTwitter WRITE setOAuthTwitter)
    Q_PROPERTY(bool jsonParsing READ isJsonParsingEnabled WRITE setJsonParsingEnabled)
    Q_PROPERTY(bool authenticaion READ isAuthenticationEnabled WRITE setAuthenticationEnabled)

public:
    enum ErrorCode {
        UnknownError = 2,
        NotModified = 304,
        BadRequest = 400,
        Unauthorized = 401,
        Forbidden = 403,
        NotFound = 404,
        NotAcceptable = 406,
        EnhanceYourCalm = 420,
        InternalServerError = 500,
        BadGateway = 502,
        ServiceUnavailable = 503,
    };
    Q_ENUM(ErrorCode)

    explicit QTweetNetBase(QObject *parent = nullptr);
    QTweetNetBase(OAuthTwitter *oauthTwitter, QObject *parent = nullptr);
    // Replies still on their way are aborted.
    ~QTweetNetBase() override;

    void setOAuthTwitter(OAuthTwitter *oauthTwitter);
    OAuthTwitter *oauthTwitter() const;

    bool isJsonParsingEnabled() const;
    void setJsonParsingEnabled(bool enable);
    bool isAuthenticationEnabled() const;
    void setAuthenticationEnabled(bool enable);

    // The body of the last reply handled.
    QByteArray response() const;
    QString lastErrorMessage() const;

    // The error code for an HTTP status: the status itself when it is one of the codes above,
    // else UnknownError.
    static ErrorCode errorCodeForStatus(int httpStatus);

Q_SIGNALS:
    void finished(const QByteArray &response);
    void error(QTweetNetBase::ErrorCode code, const QString &errorMessage);

protected Q_SLOTS:
    virtual void reply();

protected:
    virtual void parseJsonFinished(const QJsonDocument &jsonDoc) = 0;
    void parseJson(const QByteArray &jsonData);
    void setLastErrorMessage(const QString &errorMessage);

    // Sends a GET, signed when authentication is on; false, with the error reported later,
    // when the client or its network access manager is missing.
    bool sendGet(const QUrl &url);

private:
    QPointer<OAuthTwitter> m_oauthTwitter;
    QByteArray m_response;
    QString m_lastErrorMessage;
    bool m_jsonParsing = true;
    bool m_authentication = true;
    QList<QPointer<QNetworkReply>> m_pendingReplies;
};
