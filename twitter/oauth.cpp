/*
 * Signs requests with OAuth 1.0 HMAC-SHA1 and builds the Authorization header.
 * generateAuthorizationHeader takes a fresh timestamp and nonce. authorizationHeader builds the
 * signature base from the method, the address and every query, form and oauth parameter, then
 * signs it with the consumer secret and the token secret. The token and its secret come from
 * parseTokens or the setters and are stored as given, since both the base and the header use them
 * as spelled.
 */
#include "oauth.h"

#include "twitterlog.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

// Whole seconds since the epoch, written in decimal.
QByteArray oauthTimestamp()
{
    return QByteArray::number(static_cast<quint64>(QDateTime::currentSecsSinceEpoch()));
}

QByteArray oauthNonce()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The terminating zero is excluded, so bounded(62) picks only letters and digits, none of
    // which need percent-encoding.
    constexpr int alphabetSize = sizeof(alphabet) - 1;
    // A nonce must not be guessable, so it comes from the system's generator.
    QRandomGenerator *generator = QRandomGenerator::system();
    QByteArray nonce(16, Qt::Uninitialized);
    for (char &c : nonce)
        c = alphabet[generator->bounded(alphabetSize)];
    return nonce;
}

QByteArray hmacSha1Digest(const QByteArray &message, const QByteArray &key)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1);
}

namespace {

// Splits "a=1&b=2" into its items as they stand; an item without "=" gets an empty value.
void appendEncodedItems(QByteArrayList &list, const QByteArray &encoded)
{
    if (encoded.isEmpty())
        return;
    const QList<QByteArray> items = encoded.split('&');
    for (const QByteArray &item : items) {
        // Empty items are skipped, so "a=1&&b=2&" yields only "a=1" and "b=2".
        if (item.isEmpty())
            continue;
        list.append(item.contains('=') ? item : item + '=');
    }
}

// A form body is signed by what it means, not by how it is spelled: each name and value is
// decoded ("+" is a space) and encoded again the way the signature base encodes everything.
void appendFormItems(QByteArrayList &list, const QByteArray &form)
{
    QByteArrayList items;
    appendEncodedItems(items, form);
    for (const QByteArray &item : std::as_const(items)) {
        // appendEncodedItems always leaves an '=' in each item, so eq is never negative.
        const qsizetype eq = item.indexOf('=');
        // For example, "a+b%21" decodes to "a b!" and is encoded again as "a%20b%21".
        const auto decoded = [](QByteArray text) {
            return QByteArray::fromPercentEncoding(text.replace('+', ' '));
        };
        list.append(OAuth::percentEncode(decoded(item.left(eq))) + '='
            + OAuth::percentEncode(decoded(item.mid(eq + 1))));
    }
}

// The port stays in the signed address only when it is not the scheme's own.
bool isDefaultPort(const QUrl &url)
{
    // port() is -1 when the address names none. https on 8443 keeps ":8443", while https on 443
    // drops it.
    const int port = url.port();
    const QString scheme = url.scheme();
    return port < 0 || (port == 80 && scheme == QLatin1String("http"))
        || (port == 443 && scheme == QLatin1String("https"));
}

} // namespace

OAuth::OAuth(QObject *parent)
    : QObject(parent)
{ }

OAuth::OAuth(const QByteArray &consumerKey, const QByteArray &consumerSecret, QObject *parent)
    : QObject(parent)
    , m_consumerKey(consumerKey)
    , m_consumerSecret(consumerSecret)
{ }

OAuth::~OAuth() = default;

// Letters, digits and "-._~" pass through unchanged. Every other byte, including each byte of a
// UTF-8 sequence, becomes %XX in upper-case hex, so "a b" becomes "a%20b" and "é" becomes
// "%C3%A9".
QByteArray OAuth::percentEncode(const QByteArray &value)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~') {
            out.append(ch);
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0f]);
        }
    }
    return out;
}

void OAuth::parseTokens(const QByteArray &response)
{
    // Values stay as the reply spells them, still percent-encoded: that is how they are signed.
    // A missing name empties the value; the first of a repeated name wins.
    QByteArray token;
    QByteArray tokenSecret;
    bool haveToken = false;
    bool haveSecret = false;
    // Trimming removes a trailing newline, so the last value does not carry it.
    const QList<QByteArray> items = response.trimmed().split('&');
    for (const QByteArray &item : items) {
        const qsizetype eq = item.indexOf('=');
        const QByteArray name = eq < 0 ? item : item.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        if (name == "oauth_token" && !haveToken) {
            token = value;
            haveToken = true;
        } else if (name == "oauth_token_secret" && !haveSecret) {
            tokenSecret = value;
            haveSecret = true;
        }
    }
    m_oauthToken = token;
    m_oauthTokenSecret = tokenSecret;
}

void OAuth::clearTokens()
{
    m_oauthToken.clear();
    m_oauthTokenSecret.clear();
}

QByteArray OAuth::generateAuthorizationHeader(const QUrl &url, HttpMethod method) const
{
    return generateAuthorizationHeader(url, method, QByteArray());
}

QByteArray OAuth::generateAuthorizationHeader(
    const QUrl &url, HttpMethod method, const QByteArray &formBody) const
{
    // The request is still signed even then, and the HMAC key is just the consumer secret followed
    // by '&'.
    if (m_oauthToken.isEmpty() && m_oauthTokenSecret.isEmpty())
        qCDebug(lcTwitter) << "OAuth tokens are empty!";
    const QByteArray timestamp = oauthTimestamp();
    const QByteArray nonce = oauthNonce();
    return authorizationHeader(url, method, formBody, timestamp, nonce);
}

// Timestamp and nonce are parameters here, so fixed values give the same header every time.
QByteArray OAuth::authorizationHeader(const QUrl &url, HttpMethod method,
    const QByteArray &formBody, const QByteArray &timestamp, const QByteArray &nonce) const
{
    const QByteArray base = generateSignatureBase(url, method, timestamp, nonce, formBody);
    const QByteArray signature = generateSignatureHMACSHA1(base);

    // Values go in as stored. The signature is already percent-encoded; the consumer key, token,
    // timestamp and nonce are inserted unencoded.
    QByteArray header = "OAuth ";
    header += "oauth_consumer_key=\"" + m_consumerKey + "\",";
    if (!m_oauthToken.isEmpty())
        header += "oauth_token=\"" + m_oauthToken + "\",";
    header += "oauth_signature_method=\"HMAC-SHA1\",";
    header += "oauth_signature=\"" + signature + "\",";
    header += "oauth_timestamp=\"" + timestamp + "\",";
    header += "oauth_nonce=\"" + nonce + "\",";
    header += "oauth_version=\"1.0\"";
    return header;
}

QByteArray OAuth::generateSignatureBase(const QUrl &url, HttpMethod method,
    const QByteArray &timestamp, const QByteArray &nonce, const QByteArray &formBody) const
{
    QByteArrayList parameters;
    // Query items enter as QUrl encodes them, while form items are decoded and encoded again.
    appendEncodedItems(parameters, url.query(QUrl::FullyEncoded).toUtf8());
    appendFormItems(parameters, formBody);
    parameters.append("oauth_consumer_key=" + m_consumerKey);
    if (!m_oauthToken.isEmpty())
        parameters.append("oauth_token=" + m_oauthToken);
    parameters.append("oauth_signature_method=HMAC-SHA1");
    parameters.append("oauth_timestamp=" + timestamp);
    parameters.append("oauth_nonce=" + nonce);
    parameters.append("oauth_version=1.0");
    // QByteArray compares bytes as unsigned values.
    std::sort(parameters.begin(), parameters.end());

    QByteArrayList encoded;
    encoded.reserve(parameters.size());
    for (const QByteArray &parameter : std::as_const(parameters))
        encoded.append(percentEncode(parameter));

    // The query is left out here because its items are already among the parameters.
    QByteArray baseUrl = url.scheme().toUtf8() + "://" + url.host().toUtf8();
    if (!isDefaultPort(url))
        baseUrl += ':' + QByteArray::number(url.port());
    baseUrl += url.path(QUrl::FullyEncoded).toUtf8();

    QByteArray methodWord;
    switch (method) {
    case GET:
        methodWord = "GET";
        break;
    case POST:
        methodWord = "POST";
        break;
    case PUT:
        methodWord = "PUT";
        break;
    case DELETE:
        methodWord = "DELETE";
        break;
    }

    // The three parts are joined by '&', and the encoded items by "%26", an encoded '&'.
    return methodWord + '&' + percentEncode(baseUrl) + '&' + encoded.join("%26");
}

QByteArray OAuth::generateSignatureHMACSHA1(const QByteArray &signatureBase) const
{
    // The secrets are used as stored. Without a token secret, the key ends in '&'.
    const QByteArray key = m_consumerSecret + '&' + m_oauthTokenSecret;
    // The Base64 digest is percent-encoded so that '+', '/' and '=' can sit inside the header's
    // quotes.
    return percentEncode(hmacSha1Digest(signatureBase, key).toBase64());
}

void OAuth::setOAuthToken(const QByteArray &token)
{
    // Stored as given, like parseTokens, so the token is signed exactly as it is spelled.
    m_oauthToken = token;
}
void OAuth::setOAuthTokenSecret(const QByteArray &tokenSecret)
{
    m_oauthTokenSecret = tokenSecret;
}
void OAuth::setConsumerKey(const QByteArray &key)
{
    m_consumerKey = key;
}
void OAuth::setConsumerSecret(const QByteArray &secret)
{
    m_consumerSecret = secret;
}
QByteArray OAuth::oauthToken() const
{
    return m_oauthToken;
}
QByteArray OAuth::oauthTokenSecret() const
{
    return m_oauthTokenSecret;
}
QByteArray OAuth::consumerKey() const
{
    return m_consumerKey;
}
QByteArray OAuth::consumerSecret() const
{
    return m_consumerSecret;
}
