#pragma once

#include <QByteArray>
#include <QObject>

class QUrl;

// Signs requests with OAuth 1.0a, HMAC-SHA1. The four credentials are kept as they go on the
// wire: they enter the signature base and the signing key without further encoding.
class OAuth : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QByteArray oauthToken READ oauthToken WRITE setOAuthToken)
    Q_PROPERTY(QByteArray oauthTokenSecret READ oauthTokenSecret WRITE setOAuthTokenSecret)
    Q_PROPERTY(QByteArray consumerKey READ consumerKey WRITE setConsumerKey)
    Q_PROPERTY(QByteArray consumerSecret READ consumerSecret WRITE setConsumerSecret)

public:
    enum HttpMethod {
        GET = 0,
        POST = 1,
        PUT = 2,
        DELETE = 3,
    };
    Q_ENUM(HttpMethod)

    explicit OAuth(QObject *parent = nullptr);
    OAuth(
        const QByteArray &consumerKey, const QByteArray &consumerSecret, QObject *parent = nullptr);
    ~OAuth() override;

    void parseTokens(const QByteArray &response);
    void clearTokens();

    // The whole value of the "Authorization" header. The URL must carry every query item the
    // request sends.
    QByteArray generateAuthorizationHeader(const QUrl &url, HttpMethod method) const;
    // The same for a request whose body is a form ("application/x-www-form-urlencoded"):
    // the body's items are signed too, by their decoded names and values.
    QByteArray generateAuthorizationHeader(
        const QUrl &url, HttpMethod method, const QByteArray &formBody) const;

    void setOAuthToken(const QByteArray &token);
    void setOAuthTokenSecret(const QByteArray &tokenSecret);
    void setConsumerKey(const QByteArray &key);
    void setConsumerSecret(const QByteArray &secret);
    QByteArray oauthToken() const;
    QByteArray oauthTokenSecret() const;
    QByteArray consumerKey() const;
    QByteArray consumerSecret() const;

    // Percent-encoding of the signature: everything but letters, digits and "-._~" becomes
    // "%XX" with upper-case hex digits.
    static QByteArray percentEncode(const QByteArray &value);

private:
    QByteArray authorizationHeader(const QUrl &url, HttpMethod method, const QByteArray &formBody,
        const QByteArray &timestamp, const QByteArray &nonce) const;
    QByteArray generateSignatureBase(const QUrl &url, HttpMethod method,
        const QByteArray &timestamp, const QByteArray &nonce,
        const QByteArray &formBody = QByteArray()) const;
    QByteArray generateSignatureHMACSHA1(const QByteArray &signatureBase) const;

    QByteArray m_oauthToken;
    QByteArray m_oauthTokenSecret;
    QByteArray m_consumerKey;
    QByteArray m_consumerSecret;

    friend class TestTwitterOAuth;
};

// Helpers of the signer, kept visible for their tests.
QByteArray oauthTimestamp();
QByteArray oauthNonce();
QByteArray hmacSha1Digest(const QByteArray &message, const QByteArray &key);
