/*
 * Tests OAuthTwitter's two sign-in flows against a TwitterStandin server on a local port, which
 * records each request and answers with whatever response a test has set for a path. Each test
 * gets a fresh server, manager and client in init, with the client's API and web addresses aimed
 * at the server and a URL opener that only records what it is asked to open. xAuth reports back
 * through signals, while authorizePin and requestAccessToken wait in nested event loops, so the
 * PIN tests check their results as soon as each call returns. signatureVerifies checks a recorded
 * request's Authorization header against the given secrets.
 */
#include "oauthtwitter.h"
#include "signaturecheck.h"
#include "twitterstandin.h"
#include "twittertestsupport.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Consumer credentials for every client; signatureVerifies is passed the same secret.
const QByteArray consumerKey = "Qw8mRtZc3VbN7uLkHs2dXa";
const QByteArray consumerSecret = "Tg1yOm1UuQ5mMp7ChV5pYt5VjW6sTo9XkR2aAg6Qp";

} // namespace

// The two sign-in flows against the stand-in: xAuth, and PIN with its nested waits.
class TestTwitterSignIn : public QObject
{
    Q_OBJECT

private:
    TwitterStandin *m_standin = nullptr;
    QNetworkAccessManager *m_manager = nullptr;
    // Guarded, because deletedWhileWaiting deletes the client itself and cleanup must then see
    // null.
    QPointer<OAuthTwitter> m_client;
    // URLs the client asked to open, in order.
    QList<QUrl> m_opened;

    TwitterStandin::Request lastRequest() const
    {
        // An empty Request when nothing has been recorded.
        const auto requests = m_standin->requests();
        return requests.isEmpty() ? TwitterStandin::Request() : requests.last();
    }

    // Every reply is handled and gone: nothing more can follow.
    bool repliesGone() const
    {
        // Replies are children of their manager until deleted, so an empty child list means each
        // one has finished and been cleaned up; gives up after EventWaitMs.
        return QTest::qWaitFor(
            [this] { return m_manager->findChildren<QNetworkReply *>().isEmpty(); }, EventWaitMs);
    }

private slots:
    void initTestCase() { enableTwitterDebug(); }

    void init()
    {
        // A new server per test, so responses set by one test cannot carry over into the next.
        m_standin = new TwitterStandin(this);
        QVERIFY(m_standin->listen());
        m_manager = new QNetworkAccessManager(this);
        m_client = new OAuthTwitter(consumerKey, consumerSecret);
        m_client->setNetworkAccessManager(m_manager);
        m_client->setApiBaseUrl(m_standin->baseUrl());
        m_client->setWebBaseUrl(m_standin->baseUrl());
        m_opened.clear();
        // Records the URL and reports success, so nothing is opened outside the test.
        m_client->setUrlOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }

    void cleanup()
    {
        // The client is deleted before the manager it was given; deleting a null QPointer does
        // nothing.
        delete m_client;
        delete m_manager;
        delete m_standin;
    }

    void xAuth()
    {
        QSignalSpy done(m_client.data(), &OAuthTwitter::authorizeXAuthFinished);
        QSignalSpy failed(m_client.data(), &OAuthTwitter::authorizeXAuthError);
        MessageCapture capture;
        // The password holds a space, '&', '=' and a non-ASCII letter, all of which must come out
        // percent-encoded in the body.
        m_client->authorizeXAuth(QStringLiteral("reader@example.org"), QString::fromUtf8("p w&=é"));
        QVERIFY(done.wait(EventWaitMs));
        QCOMPARE(failed.count(), 0);

        const TwitterStandin::Request request = lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/oauth/access_token"));
        // The credentials travel only in the body.
        QVERIFY(request.query.isEmpty());
        QVERIFY(!request.target.contains("x_auth"));
        // A space becomes %20 rather than '+', and the three fields come in this fixed order.
        QCOMPARE(request.body,
            QByteArray("x_auth_username=reader%40example.org&"
                       "x_auth_password=p%20w%26%3D%C3%A9&"
                       "x_auth_mode=client_auth"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // There is no token yet, so the header carries none and the signature key has an empty
        // token secret.
        QVERIFY(authorizationField(request.header("Authorization"), "oauth_token").isEmpty());
        QVERIFY(signatureVerifies(request, consumerSecret, QByteArray()));

        // Tokens from the reply are stored as received, escapes and all.
        QCOMPARE(m_client->oauthToken(), QByteArray("4242-acc%2BToken"));
        QCOMPARE(m_client->oauthTokenSecret(), QByteArray("accSecret%3D"));
        // Neither the password nor the new token secret may appear in any log message.
        for (const QString &message : capture.messages())
            QVERIFY2(!message.contains(QStringLiteral("p w"))
                    && !message.contains(QStringLiteral("accSecret")),
                qPrintable(message));
    }

    void xAuthFailures_data()
    {
        QTest::addColumn<int>("status"); // 0: dropped
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("unauthorized") << 401 << QByteArray("Invalid credentials");
        QTest::newRow("no token in reply") << 200 << QByteArray("<html>sign in</html>");
        QTest::newRow("dropped") << 0 << QByteArray();
    }
    void xAuthFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TwitterStandin::Response response;
        response.status = status;
        response.body = body;
        // Status 0 selects a dropped connection instead of an answer.
        response.mode = status == 0 ? TwitterStandin::Drop : TwitterStandin::Answer;
        m_standin->setResponse("/oauth/access_token", response);
        // Earlier tokens that a failed sign-in must leave alone, even on a reply without tokens,
        // which a direct parseTokens call would clear.
        m_client->setOAuthToken("kept");
        m_client->setOAuthTokenSecret("keptSecret");

        QSignalSpy done(m_client.data(), &OAuthTwitter::authorizeXAuthFinished);
        QSignalSpy failed(m_client.data(), &OAuthTwitter::authorizeXAuthError);
        m_client->authorizeXAuth(QStringLiteral("reader"), QStringLiteral("secret"));
        QVERIFY(failed.wait(EventWaitMs));
        // Wait until every reply is gone, so that a late second signal would still be counted.
        QVERIFY(repliesGone());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(done.count(), 0);
        QCOMPARE(m_client->oauthToken(), QByteArray("kept"));
        QCOMPARE(m_client->oauthTokenSecret(), QByteArray("keptSecret"));
    }

    void pinFlow()
    {
        QSignalSpy authenticate(m_client.data(), &OAuthTwitter::authorizePinAuthenticate);
        QSignalSpy finished(m_client.data(), &OAuthTwitter::authorizePinFinished);
        m_client->authorizePin(); // waits in a nested loop
        // The authenticate signal has already fired by the time authorizePin returns.
        QCOMPARE(authenticate.count(), 1);

        const TwitterStandin::Request tokenRequest = lastRequest();
        QCOMPARE(tokenRequest.method, QByteArray("POST"));
        QCOMPARE(tokenRequest.target, QByteArray("/oauth/request_token"));
        QVERIFY(tokenRequest.body.isEmpty());
        QCOMPARE(
            tokenRequest.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(signatureVerifies(tokenRequest, consumerSecret, QByteArray()));
        // The request token is stored at once and is the token the authorize address carries.
        QCOMPARE(m_client->oauthToken(), QByteArray("rq7Token"));
        QCOMPARE(m_client->oauthTokenSecret(), QByteArray("rq7Secret"));

        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.at(0).path(), QStringLiteral("/oauth/authorize"));
        // The user is sent to the web address with the request token and an oob callback.
        QCOMPARE(m_opened.at(0).query(QUrl::FullyEncoded),
            QStringLiteral("oauth_token=rq7Token&oauth_callback=oob"));
        // The web address comes from setWebBaseUrl, here the server's own port.
        QCOMPARE(m_opened.at(0).port(), int(m_standin->port()));

        // This call also returns only after its reply, so finished is already counted.
        m_client->requestAccessToken(QStringLiteral("8675309"));
        QCOMPARE(finished.count(), 1);
        const TwitterStandin::Request accessRequest = lastRequest();
        // The PIN travels as oauth_verifier in the query, and the request is signed with the
        // request token and its secret.
        QCOMPARE(accessRequest.target, QByteArray("/oauth/access_token?oauth_verifier=8675309"));
        QCOMPARE(authorizationField(accessRequest.header("Authorization"), "oauth_token"),
            QByteArray("rq7Token"));
        QVERIFY(signatureVerifies(accessRequest, consumerSecret, "rq7Secret"));
        QCOMPARE(m_client->oauthToken(), QByteArray("4242-acc%2BToken"));
        QCOMPARE(m_client->oauthTokenSecret(), QByteArray("accSecret%3D"));
    }

    void pinTimeout()
    {
        TwitterStandin::Response stall;
        stall.mode = TwitterStandin::Stall;
        m_standin->setResponse("/oauth/request_token", stall);
        m_standin->setResponse("/oauth/access_token", stall);
        // Each nested wait gives up after 100 ms, so the two calls take about 200 ms; the
        // elapsed-time check leaves 20 ms of slack.
        m_client->setAuthorizationTimeout(100);
        m_client->setOAuthToken("kept");
        QSignalSpy authenticate(m_client.data(), &OAuthTwitter::authorizePinAuthenticate);
        QSignalSpy finished(m_client.data(), &OAuthTwitter::authorizePinFinished);

        MessageCapture capture;
        QElapsedTimer clock;
        clock.start();
        m_client->authorizePin();
        // Called even though the first step failed; it makes its own request and times out on its
        // own.
        m_client->requestAccessToken(QStringLiteral("1"));
        QVERIFY(clock.elapsed() >= 180);
        // One timeout message per wait.
        QCOMPARE(capture.count(QStringLiteral("Timeout")), 2);
        QCOMPARE(authenticate.count(), 0);
        QCOMPARE(finished.count(), 0);
        QVERIFY(m_opened.isEmpty());
        // The timeouts leave the earlier token in place.
        QCOMPARE(m_client->oauthToken(), QByteArray("kept"));
    }

    void pinFailure()
    {
        // A 401 on the first step ends the flow before any URL is opened.
        m_standin->setResponse("/oauth/request_token", 401, "Bad consumer");
        m_client->setOAuthToken("kept");
        QSignalSpy authenticate(m_client.data(), &OAuthTwitter::authorizePinAuthenticate);
        m_client->authorizePin();
        QCOMPARE(authenticate.count(), 0);
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(m_client->oauthToken(), QByteArray("kept"));
    }

    // The client may go away while it waits in its nested loop.
    void deletedWhileWaiting()
    {
        TwitterStandin::Response stall;
        stall.mode = TwitterStandin::Stall;
        m_standin->setResponse("/oauth/request_token", stall);
        // Longer than the 30 ms delay, so the deletion happens while authorizePin is still
        // waiting.
        m_client->setAuthorizationTimeout(300);
        // The timer fires inside the nested loop, which then carries out the deferred delete.
        QTimer::singleShot(30, m_client.data(), &QObject::deleteLater);
        m_client->authorizePin();
        // authorizePin returned after the client was gone; the guarded pointer shows it was
        // deleted.
        QVERIFY(m_client.isNull());
        QVERIFY(m_opened.isEmpty());
    }

    void withoutManager()
    {
        // With no manager, nothing can be sent.
        m_client->setNetworkAccessManager(nullptr);
        QSignalSpy failed(m_client.data(), &OAuthTwitter::authorizeXAuthError);
        m_client->authorizeXAuth(QStringLiteral("a"), QStringLiteral("b"));
        // The error is not emitted inside the call; it arrives later from the event loop.
        QCOMPARE(failed.count(), 0);
        QVERIFY(failed.wait(EventWaitMs));
        QSignalSpy authenticate(m_client.data(), &OAuthTwitter::authorizePinAuthenticate);
        m_client->authorizePin();
        // Without a manager, the PIN flow stops before authenticate is emitted.
        QCOMPARE(authenticate.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTwitterSignIn)
#include "tst_twitter_signin.moc"
