/*
 * Unit tests for the OAuth 1.0 HMAC-SHA1 signer. They build signature base strings and
 * Authorization headers from fixed timestamps and nonces, then compare them with hand-written
 * expected strings, with Qt's QOAuth1Signature and with a written-out HMAC. The private helpers
 * base and header take timestamp and nonce before an optional body, so every test names its
 * arguments in one order whichever OAuth call sits behind them. Further cases cover
 * percent-encoding, parameter sorting, normalising the signed address, parsing token replies,
 * random nonces and timestamps, and what the signer writes to the log.
 */
#include "oauth.h"
#include "twittertestsupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QOAuth1Signature>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using Fields = QList<QPair<QByteArray, QByteArray>>;

class TestTwitterOAuth : public QObject
{
    Q_OBJECT

private:
    // Returns the text that gets signed, before any HMAC is applied.
    static QByteArray base(const OAuth &oauth, const QUrl &url, OAuth::HttpMethod method,
        const QByteArray &timestamp, const QByteArray &nonce, const QByteArray &body = QByteArray())
    {
        return oauth.generateSignatureBase(url, method, timestamp, nonce, body);
    }
    // Same argument order as base, but authorizationHeader itself takes the body before timestamp
    // and nonce; the whole header value comes back.
    static QByteArray header(const OAuth &oauth, const QUrl &url, OAuth::HttpMethod method,
        const QByteArray &timestamp, const QByteArray &nonce, const QByteArray &body = QByteArray())
    {
        return oauth.authorizationHeader(url, method, body, timestamp, nonce);
    }

    // RFC 2104 written out, to check the digest against.
    static QByteArray plainHmacSha1(const QByteArray &message, QByteArray key)
    {
        // A key longer than the 64-byte SHA-1 block is replaced by its 20-byte digest before
        // padding, while a key of exactly 64 bytes is used as is. The key is taken by value, so
        // this change stays local.
        if (key.size() > 64)
            key = QCryptographicHash::hash(key, QCryptographicHash::Sha1);
        // Zero-pad to one block: for example, the 3-byte key "cs&" gets 61 zero bytes.
        key.append(QByteArray(64 - key.size(), '\0'));
        QByteArray inner(64, '\0');
        QByteArray outer(64, '\0');
        // Inner pad XORs each key byte with 0x36 and outer pad with 0x5c.
        for (int i = 0; i < 64; ++i) {
            inner[i] = char(key.at(i) ^ 0x36);
            outer[i] = char(key.at(i) ^ 0x5c);
        }
        // The outer hash covers the outer pad followed by the 20-byte inner digest of pad plus
        // message; the result is the raw 20-byte digest, not hex or base64.
        return QCryptographicHash::hash(
            outer + QCryptographicHash::hash(inner + message, QCryptographicHash::Sha1),
            QCryptographicHash::Sha1);
    }

private slots:
    void initTestCase() { enableTwitterDebug(); }

    void percentEncode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // Unreserved characters pass through. Every other byte becomes %XX with upper-case hex, so
        // '=' gives %3D and a space gives %20 rather than '+'.
        QTest::newRow("unreserved") << QByteArray("AZaz09-._~") << QByteArray("AZaz09-._~");
        QTest::newRow("reserved") << QByteArray("=&% +/:?")
                                  << QByteArray("%3D%26%25%20%2B%2F%3A%3F");
        // Encoding works on bytes, so the two UTF-8 bytes of the letter give two escapes.
        QTest::newRow("utf8") << QString::fromUtf8("é").toUtf8() << QByteArray("%C3%A9");
        // The length is given explicitly so the leading zero byte is kept; it encodes as %00.
        QTest::newRow("high bytes") << QByteArray("\x00\xff", 2) << QByteArray("%00%FF");
        // A null input gives an empty result.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void percentEncode()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(OAuth::percentEncode(input), expected);
    }

    // The worked example of the OAuth 1.0 protocol, with its fixed timestamp and nonce.
    void publishedExample()
    {
        // Consumer key and secret go in the constructor, token and token secret are set
        // afterwards, and both secrets together form the HMAC key.
        OAuth oauth("dpf43f3p2l4k3l03", "kd24iq12o263ja94");
        oauth.setOAuthToken("nnpp935s01sl7vtp");
        oauth.setOAuthTokenSecret("pfsferu6ol9j7j98");
        const QUrl url(
            QStringLiteral("http://photos.example.net/photos?file=vacation.jpg&size=original"));

        // The method, then the address without its query, then every query and oauth_ parameter
        // sorted and joined. Each level is percent-encoded again, so the inner '&' and '=' appear
        // as %26 and %3D.
        const QByteArray expectedBase
            = "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26"
              "oauth_consumer_key%3Ddpf43f3p2l4k3l03%26oauth_nonce%3Dkllo9940pd9333jh%26"
              "oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096%26"
              "oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal";
        QCOMPARE(base(oauth, url, OAuth::GET, "1191242096", "kllo9940pd9333jh"), expectedBase);
        // generateSignatureHMACSHA1 returns the base64 digest already percent-encoded, so '+', '/'
        // and '=' show as %2B, %2F and %3D.
        QCOMPARE(oauth.generateSignatureHMACSHA1(expectedBase),
            QByteArray("tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D"));
        // Header fields follow a fixed order, not a sorted one: consumer key, token, method,
        // signature, timestamp, nonce, version. They are quoted and comma-separated with no
        // spaces.
        QCOMPARE(header(oauth, url, OAuth::GET, "1191242096", "kllo9940pd9333jh"),
            QByteArray("OAuth oauth_consumer_key=\"dpf43f3p2l4k3l03\","
                       "oauth_token=\"nnpp935s01sl7vtp\","
                       "oauth_signature_method=\"HMAC-SHA1\","
                       "oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\","
                       "oauth_timestamp=\"1191242096\",oauth_nonce=\"kllo9940pd9333jh\","
                       "oauth_version=\"1.0\""));
    }

    // Qt's own signer as a second opinion. It encodes the secrets, ours takes them as stored,
    // so `same` says where they must agree.
    void matchesQtSigner_data()
    {
        QTest::addColumn<QUrl>("url");
        // Stored as an int and later used as an index into qtMethods, so it depends on GET, POST,
        // PUT and DELETE being 0 to 3.
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("consumerSecret");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("tokenSecret");
        QTest::addColumn<QByteArray>("body");
        // When false, the two signatures must differ, and ours is checked against plainHmacSha1
        // instead.
        QTest::addColumn<bool>("same");

        const QByteArray secret = "Tg1yOm1UuQ5mMp7ChV5pYt5VjW6sTo9XkR2aAg6Qp";
        const QByteArray token = "4720918365-MnBvCx7ZlKjHg3FdSaPoIu9YtReWq2AzXsEdCr5";
        const QByteArray tokenSecret = "Wd7Dc5Uf0Ly1Pv5Wr2Jd3Em4Pw6Yb2Km8Qm5Gz4Sjh";
        const QUrl timeline(
            QStringLiteral("https://api.twitter.com/1.1/statuses/"
                           "user_timeline.json?screen_name=cityreads&count=40&page=1"));
        QTest::newRow("timeline") << timeline << int(OAuth::GET) << secret << token << tokenSecret
                                  << QByteArray() << true;
        // Without a token the oracle also gets no oauth_token parameter, and the token secret is
        // empty.
        QTest::newRow("no token") << timeline << int(OAuth::GET) << secret << QByteArray()
                                  << QByteArray() << QByteArray() << true;
        QTest::newRow("every timeline item")
            << QUrl(QStringLiteral("https://api.twitter.com/1.1/statuses/user_timeline.json?"
                                   "user_id=12&screen_name=a&since_id=3&max_id=9&count=-5&page=2&"
                                   "trim_user=true&include_rts=true&include_entities=true&"
                                   "exclude_replies=true&contributor_details=true"))
            << int(OAuth::GET) << secret << token << tokenSecret << QByteArray() << true;
        // A value carrying an escaped space, '&', '=' and a UTF-8 letter; both sides must decode
        // it once and encode it once.
        QTest::newRow("encoded value")
            << QUrl(QStringLiteral("https://api.twitter.com/1.1/x.json?q=a%20b%26c%3Dd%C3%A9"))
            << int(OAuth::GET) << secret << token << tokenSecret << QByteArray() << true;
        QTest::newRow("no query") << QUrl(
            QStringLiteral("https://api.twitter.com/oauth/request_token"))
                                  << int(OAuth::POST) << secret << QByteArray() << QByteArray()
                                  << QByteArray() << true;
        QTest::newRow("form body")
            << QUrl(QStringLiteral("https://api.twitter.com/oauth/access_token"))
            << int(OAuth::POST) << secret << QByteArray() << QByteArray()
            << QByteArray("x_auth_username=reader%40example.org&x_auth_password=p%20w%26%3D&"
                          "x_auth_mode=client_auth")
            << true;
        // A form spells a space "+" and may escape what needs no escape; both sign alike.
        QTest::newRow("form body with plus and escapes")
            << QUrl(QStringLiteral("https://api.twitter.com/oauth/access_token?a=1"))
            << int(OAuth::POST) << secret << token << tokenSecret
            << QByteArray("x_auth_username=a+b%2Bc&x_auth_password=%7e%41+&flag&x_auth_mode="
                          "client_auth&a=0")
            << true;
        // The worked example below; Qt's signer sorts by decoded names, so the encoded name
        // "c%40" is left out here.
        QTest::newRow("worked form example")
            << QUrl(QStringLiteral("http://example.com/request?b5=%3D%253D&a3=a&a2=r%20b"))
            << int(OAuth::POST) << secret << token << tokenSecret << QByteArray("c2&a3=2+q")
            << true;
        QTest::newRow("put") << timeline << int(OAuth::PUT) << secret << token << tokenSecret
                             << QByteArray() << true;
        QTest::newRow("delete") << timeline << int(OAuth::DELETE) << secret << token << tokenSecret
                                << QByteArray() << true;
        // A non-default port stays in the signed address on both sides.
        QTest::newRow("other port")
            << QUrl(QStringLiteral("http://127.0.0.1:8443/1.1/statuses/user_timeline.json?count=1"))
            << int(OAuth::GET) << secret << token << tokenSecret << QByteArray() << true;
        // Secrets holding '&', '%' and a space. Qt percent-encodes them into the key while ours
        // joins them raw, so the signatures differ.
        QTest::newRow("secret not encoded")
            << timeline << int(OAuth::GET) << QByteArray("se&cr%t") << token << QByteArray("to ken")
            << QByteArray() << false;
    }
    void matchesQtSigner()
    {
        QFETCH(QUrl, url);
        QFETCH(int, method);
        QFETCH(QByteArray, consumerSecret);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, tokenSecret);
        QFETCH(QByteArray, body);
        QFETCH(bool, same);

        // This consumer key matches the one handed to the oracle below; only the secrets vary by
        // row.
        OAuth oauth("Qw7sKbDp0DyI0cMvUy2lRl", consumerSecret);
        oauth.setOAuthToken(token);
        oauth.setOAuthTokenSecret(tokenSecret);
        // The fixed timestamp and nonce let the oracle be given the same oauth_ parameters. Only
        // the oauth_signature value of our header is kept, still percent-encoded.
        const QByteArray ours = authorizationField(
            header(oauth, url, OAuth::HttpMethod(method), "1700000000", "AbCdEfGh12345678", body),
            "oauth_signature");

        // Hand the oracle the query items as parameters and an address without query.
        QMultiMap<QString, QVariant> parameters;
        // Items are fully decoded, since the oracle encodes names and values itself.
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        for (const auto &item : items)
            parameters.insert(item.first, item.second);
        // The form body's items are signed like query items; in a form "+" is a space.
        const auto bodyItems = QUrlQuery(QString::fromLatin1(QByteArray(body).replace('+', "%20")))
                                   .queryItems(QUrl::FullyDecoded);
        for (const auto &item : bodyItems)
            parameters.insert(item.first, item.second);
        // Add every oauth_ parameter that our header carries, except the signature, with the same
        // fixed values.
        parameters.insert(
            QStringLiteral("oauth_consumer_key"), QStringLiteral("Qw7sKbDp0DyI0cMvUy2lRl"));
        // Mirrors our header, which leaves oauth_token out when the token is empty.
        if (!token.isEmpty())
            parameters.insert(QStringLiteral("oauth_token"), QString::fromUtf8(token));
        parameters.insert(QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1"));
        parameters.insert(QStringLiteral("oauth_timestamp"), QStringLiteral("1700000000"));
        parameters.insert(QStringLiteral("oauth_nonce"), QStringLiteral("AbCdEfGh12345678"));
        parameters.insert(QStringLiteral("oauth_version"), QStringLiteral("1.0"));
        // The query already went in as parameters, so the address is passed without it.
        QUrl bare(url);
        bare.setQuery(QString());
        // Indexed by the OAuth method int from the data row.
        const QOAuth1Signature::HttpRequestMethod qtMethods[]
            = { QOAuth1Signature::HttpRequestMethod::Get, QOAuth1Signature::HttpRequestMethod::Post,
                  QOAuth1Signature::HttpRequestMethod::Put,
                  QOAuth1Signature::HttpRequestMethod::Delete };
        QOAuth1Signature oracle(bare, QString::fromUtf8(consumerSecret),
            QString::fromUtf8(tokenSecret), qtMethods[method], parameters);
        // The oracle gives the raw digest; base64 and then percent-encoding put it in the same
        // form as our header value.
        const QByteArray theirs = OAuth::percentEncode(oracle.hmacSha1().toBase64());

        if (same) {
            QCOMPARE(ours, theirs);
        } else {
            QVERIFY(ours != theirs);
            // Where they differ, ours is what the rules say: the secrets as stored.
            const QByteArray baseString = base(
                oauth, url, OAuth::HttpMethod(method), "1700000000", "AbCdEfGh12345678", body);
            QCOMPARE(ours,
                OAuth::percentEncode(
                    plainHmacSha1(baseString, consumerSecret + '&' + tokenSecret).toBase64()));
        }
    }

    void headerFields_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArrayList>("names");
        // With a token, oauth_token is the second field; without one it is left out, not sent
        // empty.
        QTest::newRow("with token")
            << QByteArray("tok")
            << QByteArrayList { "oauth_consumer_key", "oauth_token", "oauth_signature_method",
                   "oauth_signature", "oauth_timestamp", "oauth_nonce", "oauth_version" };
        QTest::newRow("without token")
            << QByteArray()
            << QByteArrayList { "oauth_consumer_key", "oauth_signature_method", "oauth_signature",
                   "oauth_timestamp", "oauth_nonce", "oauth_version" };
    }
    void headerFields()
    {
        QFETCH(QByteArray, token);
        QFETCH(QByteArrayList, names);
        OAuth oauth("ck", "cs");
        oauth.setOAuthToken(token);
        oauth.setOAuthTokenSecret("ts");
        // generateAuthorizationHeader picks its own timestamp and nonce, so this test checks only
        // the layout of the fields, not their values.
        const QByteArray value = oauth.generateAuthorizationHeader(
            QUrl(QStringLiteral("https://api.twitter.com/1.1/x.json?a=1")), OAuth::GET);
        QVERIFY(value.startsWith("OAuth oauth_consumer_key=\"ck\","));
        // No space may come before a comma, there is no trailing comma and there is no realm
        // field.
        QVERIFY(!value.contains(' ' + QByteArray(",")));
        QVERIFY(!value.endsWith(','));
        QVERIFY(!value.contains("realm"));
        QByteArrayList seen;
        // Collect the names in header order to compare them with the expected sequence.
        for (const auto &field : authorizationFields(value))
            seen << field.first;
        QCOMPARE(seen, names);
        QCOMPARE(authorizationField(value, "oauth_signature_method"), QByteArray("HMAC-SHA1"));
        QCOMPARE(authorizationField(value, "oauth_version"), QByteArray("1.0"));
        if (!token.isEmpty())
            QCOMPARE(authorizationField(value, "oauth_token"), token);
    }

    void timelineParameterOrder()
    {
        OAuth oauth("ck", "cs");
        oauth.setOAuthToken("tok");
        oauth.setOAuthTokenSecret("ts");
        const QByteArray baseString = base(oauth,
            QUrl(QStringLiteral("https://api.twitter.com/1.1/statuses/user_timeline.json?"
                                "screen_name=cityreads&count=40&page=1")),
            OAuth::GET, "1700000000", "n0nce");
        QVERIFY(baseString.startsWith(
            "GET&https%3A%2F%2Fapi.twitter.com%2F1.1%2Fstatuses%2Fuser_timeline.json&"));
        // Inside the parameter part every '&' is encoded as %26, so the last raw '&' is the one
        // after the encoded address.
        const QByteArray parameterPart = baseString.mid(baseString.lastIndexOf('&') + 1);
        // No empty parameter may be left at the end.
        QVERIFY(!parameterPart.endsWith("%26"));
        QByteArrayList names;
        // Decode only the separators, then take each name up to its encoded '='.
        const QByteArrayList parameters = QByteArray(parameterPart).replace("%26", "&").split('&');
        for (const QByteArray &parameter : parameters)
            names << parameter.left(parameter.indexOf("%3D"));
        // Plain byte order: "count" sorts before every "oauth_" name, and "page" and "screen_name"
        // sort after them.
        QCOMPARE(names,
            (QByteArrayList { "count", "oauth_consumer_key", "oauth_nonce",
                "oauth_signature_method", "oauth_timestamp", "oauth_token", "oauth_version", "page",
                "screen_name" }));
    }

    // Sorted by the whole "name=value" text, byte by byte.
    void repeatedNamesSortAsWholeStrings()
    {
        OAuth oauth("ck", "cs");
        // No token is set, so oauth_token does not appear in the sorted list.
        const QByteArray baseString = base(oauth,
            QUrl(QStringLiteral("https://h.example/p?a=2&ab=0&a=10&a=1")), OAuth::GET, "1", "n");
        // Byte order on whole pairs: "a=1" sorts before "a=10" as its prefix, "a=10" before "a=2"
        // since '1' < '2', and "a=2" before "ab=0" since '=' (0x3D) sorts before 'b'.
        QVERIFY(baseString.endsWith(
            "&a%3D1%26a%3D10%26a%3D2%26ab%3D0%26oauth_consumer_key%3Dck%26oauth_nonce%3Dn%26"
            "oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1%26oauth_version%3D1.0"));
    }

    // The signed address: no user information, query or fragment; the port only when it is
    // not the scheme's own.
    void signedAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("signedUrl");
        // Fragment and query are dropped from the signed address.
        QTest::newRow("plain") << "https://h.example/p?a=1#f"
                               << QByteArray("https%3A%2F%2Fh.example%2Fp");
        QTest::newRow("user information")
            << "https://u:pw@h.example/p?a=1" << QByteArray("https%3A%2F%2Fh.example%2Fp");
        QTest::newRow("https on 443")
            << "https://h.example:443/p" << QByteArray("https%3A%2F%2Fh.example%2Fp");
        QTest::newRow("http on 80")
            << "http://h.example:80/p" << QByteArray("http%3A%2F%2Fh.example%2Fp");
        QTest::newRow("https on 8443") << "https://u:pw@h.example:8443/p?a=1"
                                       << QByteArray("https%3A%2F%2Fh.example%3A8443%2Fp");
        // 443 is the default only for https, so with http the port is kept.
        QTest::newRow("http on 443")
            << "http://127.0.0.1:443/p" << QByteArray("http%3A%2F%2F127.0.0.1%3A443%2Fp");
        // Scheme and host are lower-cased, but the path keeps its case.
        QTest::newRow("upper-case scheme and host")
            << "HTTP://H.Example:8080/P" << QByteArray("http%3A%2F%2Fh.example%3A8080%2FP");
    }
    void signedAddress()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, signedUrl);
        OAuth oauth("ck", "cs");
        // The signed address sits between the method and the parameter part, each followed by '&'.
        QVERIFY(base(oauth, QUrl(url), OAuth::GET, "1", "n").startsWith("GET&" + signedUrl + '&'));
    }

    // The worked example of a signed form body (a "+" for a space, a repeated name, a name
    // without value, an encoded name in the query). Our signer always adds oauth_version.
    void formBodyExample()
    {
        OAuth oauth("9djdj82h48djs9d2", "j49sk3j29djd");
        oauth.setOAuthToken("kkg2d1bg8f75shh5");
        oauth.setOAuthTokenSecret("dh893hdasih9");
        const QUrl url(
            QStringLiteral("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b"));
        // Trace: "2+q" in the body is read as "2 q", encoded as "2%20q" and encoded again in the
        // base as "2%2520q". "c2" without a value becomes "c2=". "%3D%253D" decodes to "=%3D" and
        // ends as "%253D%25253D". "c%40" decodes to "c@" and ends as "c%2540". "a3=2 q" sorts
        // before "a3=a" since '2' < 'a'.
        QCOMPARE(base(oauth, url, OAuth::POST, "137131201", "7d8f3e4a", "c2&a3=2+q"),
            QByteArray("POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26"
                       "a3%3Da%26b5%3D%253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D"
                       "9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%3D"
                       "HMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5"
                       "%26oauth_version%3D1.0"));
    }

    void emptyTokens()
    {
        OAuth oauth("ck", "cs");
        const QUrl url(QStringLiteral("https://api.twitter.com/1.1/x.json"));
        {
            // Scoped so that the count covers only these two calls; the warning comes once per
            // call, not once in all.
            MessageCapture capture;
            oauth.generateAuthorizationHeader(url, OAuth::GET);
            oauth.generateAuthorizationHeader(url, OAuth::GET);
            QCOMPARE(capture.count(QStringLiteral("OAuth tokens are empty!")), 2);
        }
        // Without a token, oauth_token is left out of the base string rather than sent empty.
        QVERIFY(!base(oauth, url, OAuth::GET, "1", "n").contains("oauth_token"));
        // The key is still the consumer secret plus '&' when there is no token secret, here "cs&".
        QCOMPARE(oauth.generateSignatureHMACSHA1("msg"),
            OAuth::percentEncode(plainHmacSha1("msg", "cs&").toBase64()));

        // A token without its secret: sent, signed with a key ending in "&", no message.
        oauth.setOAuthToken("tok");
        // A fresh capture, since the earlier one ended with its block.
        MessageCapture capture;
        const QByteArray value = oauth.generateAuthorizationHeader(url, OAuth::GET);
        // A set token is enough to stop the warning, even though its secret is still empty.
        QCOMPARE(capture.count(QStringLiteral("OAuth tokens are empty!")), 0);
        QCOMPARE(authorizationField(value, "oauth_token"), QByteArray("tok"));
        QCOMPARE(oauth.generateSignatureHMACSHA1("msg"),
            OAuth::percentEncode(plainHmacSha1("msg", "cs&").toBase64()));
    }

    void secretsNeverLogged()
    {
        // Both secrets contain "SECRET", so one substring check catches either of them.
        OAuth oauth("ck", "consumer-SECRET");
        oauth.setOAuthTokenSecret("token-SECRET");
        MessageCapture capture;
        oauth.generateAuthorizationHeader(
            QUrl(QStringLiteral("https://api.twitter.com/x")), OAuth::GET);
        // Second call with the token secret emptied and a form body, so the messages from that
        // case are checked too.
        oauth.setOAuthTokenSecret(QByteArray());
        oauth.generateAuthorizationHeader(
            QUrl(QStringLiteral("https://api.twitter.com/x")), OAuth::POST, "a=1");
        for (const QString &message : capture.messages())
            QVERIFY2(!message.contains(QStringLiteral("SECRET")), qPrintable(message));
    }

    void nonceAndTimestamp()
    {
        // The 62 ASCII letters and digits.
        const QByteArray alphabet
            = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QSet<QByteArray> seen;
        // 200 nonces, each 16 characters long, drawn from the alphabet and all distinct.
        for (int i = 0; i < 200; ++i) {
            const QByteArray nonce = oauthNonce();
            QCOMPARE(nonce.size(), 16);
            for (const char c : nonce)
                QVERIFY(alphabet.contains(c));
            seen.insert(nonce);
        }
        QCOMPARE(seen.size(), 200);

        // The clock is read on both sides, so the timestamp, in whole seconds, must fall between
        // the two readings.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QByteArray timestamp = oauthTimestamp();
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        // Plain decimal, with no sign and no leading zero.
        QVERIFY(QRegularExpression(QStringLiteral("^[1-9][0-9]*$"))
                    .match(QString::fromLatin1(timestamp))
                    .hasMatch());
        QVERIFY(timestamp.toLongLong() >= before && timestamp.toLongLong() <= after);
    }

    void headersDifferInNonceAndSignatureOnly()
    {
        OAuth oauth("ck", "cs");
        oauth.setOAuthToken("tok");
        oauth.setOAuthTokenSecret("ts");
        const QUrl url(QStringLiteral("https://api.twitter.com/1.1/x.json?a=1"));
        Fields first;
        Fields second;
        // Retry in the rare case the clock ticks between the two.
        for (int attempt = 0; attempt < 5; ++attempt) {
            first = authorizationFields(oauth.generateAuthorizationHeader(url, OAuth::GET));
            second = authorizationFields(oauth.generateAuthorizationHeader(url, OAuth::GET));
            // Field 4 is oauth_timestamp when a token is set; equal timestamps mean both headers
            // came from the same second.
            if (first.at(4).second == second.at(4).second)
                break;
        }
        QCOMPARE(first.size(), second.size());
        for (int i = 0; i < first.size(); ++i) {
            QCOMPARE(first.at(i).first, second.at(i).first);
            // The nonce is fresh for each header and the signature covers it, so exactly these two
            // values must change; all the others, names included, must match.
            const bool varies
                = first.at(i).first == "oauth_nonce" || first.at(i).first == "oauth_signature";
            QCOMPARE(first.at(i).second != second.at(i).second, varies);
        }
    }

    void hmacSha1_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("expectedHex");
        // Published HMAC-SHA1 test cases; the last two have keys longer than a block.
        QTest::newRow("short key") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                                   << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00");
        QTest::newRow("text key") << QByteArray("Jefe")
                                  << QByteArray("what do ya want for nothing?")
                                  << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
        QTest::newRow("long key") << QByteArray(
            80, '\xaa') << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                                  << QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112");
        QTest::newRow("long key, long message")
            << QByteArray(80, '\xaa')
            << QByteArray(
                   "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
            << QByteArray("e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
        // Exactly one block, so the key is padded, not hashed.
        QTest::newRow("64-byte key") << QByteArray(64, 'k') << QByteArray("m") << QByteArray();
        // One byte over, so the key is hashed first. No published digest exists for these two
        // rows, so only the written-out HMAC is compared.
        QTest::newRow("65-byte key") << QByteArray(65, 'k') << QByteArray("m") << QByteArray();
    }
    void hmacSha1()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, expectedHex);
        // Argument order is message first, then key.
        const QByteArray digest = hmacSha1Digest(message, key);
        QCOMPARE(digest.size(), 20);
        QCOMPARE(digest, plainHmacSha1(message, key));
        if (!expectedHex.isEmpty())
            QCOMPARE(digest.toHex(), expectedHex);
        // A 65-byte key is used through its SHA-1 digest, so passing that digest as the key must
        // give the same result.
        if (key.size() == 65) {
            // A key over one block is used through its digest.
            QCOMPARE(digest,
                hmacSha1Digest(message, QCryptographicHash::hash(key, QCryptographicHash::Sha1)));
        }
    }

    void parseTokens_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("tokenSecret");
        // Extra fields such as user_id are ignored.
        QTest::newRow("plain") << QByteArray("oauth_token=abc&oauth_token_secret=def&user_id=1")
                               << QByteArray("abc") << QByteArray("def");
        // Values stay percent-encoded as received, and the order of the fields does not matter.
        QTest::newRow("escape kept") << QByteArray("oauth_token_secret=s%2Bt&oauth_token=a%3Db")
                                     << QByteArray("a%3Db") << QByteArray("s%2Bt");
        // A missing secret replaces the old one with empty rather than keeping it.
        QTest::newRow("no secret")
            << QByteArray("oauth_token=abc") << QByteArray("abc") << QByteArray();
        // A reply with neither field clears both old values.
        QTest::newRow("nothing") << QByteArray("<html>") << QByteArray() << QByteArray();
        // The trailing newline is not kept in the secret.
        QTest::newRow("trailing newline") << QByteArray("oauth_token=abc&oauth_token_secret=def\n")
                                          << QByteArray("abc") << QByteArray("def");
    }
    void parseTokens()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, tokenSecret);
        // Old values are set first, so each row shows what parsing overwrites or clears.
        OAuth oauth("ck", "cs");
        oauth.setOAuthToken("old");
        oauth.setOAuthTokenSecret("oldSecret");
        oauth.parseTokens(reply);
        QCOMPARE(oauth.oauthToken(), token);
        QCOMPARE(oauth.oauthTokenSecret(), tokenSecret);
        // The consumer key is left as it was in every row.
        QCOMPARE(oauth.consumerKey(), QByteArray("ck"));
    }

    void credentialsAndProperties()
    {
        // Default-constructed, all four credentials are empty.
        OAuth empty;
        QVERIFY(empty.consumerKey().isEmpty() && empty.consumerSecret().isEmpty());
        QVERIFY(empty.oauthToken().isEmpty() && empty.oauthTokenSecret().isEmpty());

        OAuth oauth("ck", "cs");
        // setProperty returns true only for a declared Q_PROPERTY; a name without one would become
        // a dynamic property and return false.
        QVERIFY(oauth.setProperty("oauthToken", QByteArray("t")));
        QVERIFY(oauth.setProperty("oauthTokenSecret", QByteArray("ts")));
        QCOMPARE(oauth.property("consumerKey").toByteArray(), QByteArray("ck"));
        QCOMPARE(oauth.property("consumerSecret").toByteArray(), QByteArray("cs"));
        QCOMPARE(oauth.oauthToken(), QByteArray("t"));
        // clearTokens empties the token and its secret but keeps the consumer credentials.
        oauth.clearTokens();
        QVERIFY(oauth.oauthToken().isEmpty() && oauth.oauthTokenSecret().isEmpty());
        QCOMPARE(oauth.consumerSecret(), QByteArray("cs"));
        // DELETE being 3 is what the method table in matchesQtSigner relies on.
        QCOMPARE(QMetaEnum::fromType<OAuth::HttpMethod>().keyToValue("DELETE"), 3);
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestTwitterOAuth)
#include "tst_twitter_oauth.moc"
