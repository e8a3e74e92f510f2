/*
 * Tests a user-timeline request end to end against the server object m_standin, which listens
 * locally, records each request and answers with whatever response is set for a path. init builds
 * a fresh server, network manager and OAuth client for every test function and points the client's
 * API base URL at the server; cleanup deletes all three. Each test makes a QTweetUserTimeline on
 * that client, sets the server's answer, calls fetch() or get(), and waits for the finished,
 * parsedStatuses or error signals. Checks then read the last recorded request for its method,
 * path, query and OAuth header, and verify its signature with the same secrets the client signs
 * with. Further cases cover signal order, error codes, logging, and deleting the request or the
 * manager while a reply is pending.
 */
#include "oauthtwitter.h"
#include "qtweetusertimeline.h"
#include "signaturecheck.h"
#include "twitterstandin.h"
#include "twittertestsupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// The client signs with these four credentials in init. The two secrets are reused by
// signatureVerifies, and failures checks that neither appears in any logged message.
const QByteArray consumerKey = "Qw8mRtZc3VbN7uLkHs2dXa";
const QByteArray consumerSecret = "Tg1yOm1UuQ5mMp7ChV5pYt5VjW6sTo9XkR2aAg6Qp";
const QByteArray accessToken = "4775074926-RcJgPs7CfWpMv0HiEcSsYk5CfPpEb4JpPnExTx4";
const QByteArray accessTokenSecret = "Wd7Dc5Uf0Ly1Pv5Wr2Jd3Em4Pw6Yb2Km8Qm5Gz4Sjh";
// Every timeline request is sent to this path, so responses are registered under it;
// basePathAndNoAuthentication puts a prefix in front of it.
const QByteArray timelinePath = "/1.1/statuses/user_timeline.json";

// Binds the shared checker to this file's consumer and token secrets, so it passes only when the
// request was signed with exactly those.
bool signatureVerifies(const TwitterStandin::Request &request)
{
    return ::signatureVerifies(request, consumerSecret, accessTokenSecret);
}

} // namespace

class TestTwitterTimeline : public QObject
{
    Q_OBJECT

private:
    // init recreates these for each test function and cleanup deletes them. managerGoneFirst
    // deletes m_manager early and sets it to null, so the later delete in cleanup does nothing.
    TwitterStandin *m_standin = nullptr;
    QNetworkAccessManager *m_manager = nullptr;
    OAuthTwitter *m_client = nullptr;

    // Returns a default Request when nothing was recorded, so a missing request makes the
    // following comparisons fail instead of reading past an empty list.
    TwitterStandin::Request lastRequest() const
    {
        const auto requests = m_standin->requests();
        return requests.isEmpty() ? TwitterStandin::Request() : requests.last();
    }

    // Every reply is handled and gone: nothing more can follow.
    bool repliesGone() const
    {
        // QNetworkAccessManager parents each reply it creates to itself, so an empty child list
        // means every reply has been destroyed. Returns false if any reply is still alive after
        // EventWaitMs.
        return QTest::qWaitFor(
            [this] { return m_manager->findChildren<QNetworkReply *>().isEmpty(); }, EventWaitMs);
    }

private slots:
    void initTestCase() { enableTwitterDebug(); }

    // The server must be listening before its baseUrl() is handed to the client. The final
    // QCOMPARE confirms the client keeps that URL unchanged, so every request reaches the server.
    void init()
    {
        m_standin = new TwitterStandin(this);
        QVERIFY(m_standin->listen());
        m_manager = new QNetworkAccessManager(this);
        m_client = new OAuthTwitter(m_manager);
        m_client->setConsumerKey(consumerKey);
        m_client->setConsumerSecret(consumerSecret);
        m_client->setOAuthToken(accessToken);
        m_client->setOAuthTokenSecret(accessTokenSecret);
        m_client->setApiBaseUrl(m_standin->baseUrl());
        QCOMPARE(m_client->apiBaseUrl(), m_standin->baseUrl());
    }

    // Deletes the client first, then its manager, then the server.
    void cleanup()
    {
        delete m_client;
        delete m_manager;
        delete m_standin;
    }

    // What the library feed asks for, and what it gets back.
    void feedRequest()
    {
        m_standin->setResponse(
            timelinePath, 200, TwitterStandin::demoTimeline(QStringLiteral("cityreads"), 3));
        // The timeline is parented to the test object, which is why it is deleted explicitly at
        // the end.
        auto *timeline = new QTweetUserTimeline(m_client, this);
        QSignalSpy statuses(timeline, &QTweetUserTimeline::parsedStatuses);
        // The arguments are userid 0, the screen name, since 0, max 0, count 40, page 1 and five
        // false flags. Only non-zero or true values reach the query, which leaves the three pairs
        // checked below.
        timeline->fetch(
            0, QStringLiteral("cityreads"), 0, 0, 40, 1, false, false, false, false, false);
        QCOMPARE(statuses.count(), 0); // answered later, never from within fetch()
        QVERIFY(statuses.wait(EventWaitMs));

        const TwitterStandin::Request request = lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, timelinePath);
        QCOMPARE(request.query, QByteArray("screen_name=cityreads&count=40&page=1"));
        // The Authorization header must open with the consumer key field. The token field is then
        // extracted from it and compared on its own.
        QVERIFY(request.header("Authorization").startsWith("OAuth oauth_consumer_key="));
        QCOMPARE(authorizationField(request.header("Authorization"), "oauth_token"), accessToken);
        QVERIFY(signatureVerifies(request));

        // Takes the first argument of the first emission. Reading it needs QList<QTweetStatus> to
        // be known to QVariant, which travelsInVariant in the values test checks.
        const auto list = statuses.at(0).at(0).value<QList<QTweetStatus>>();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).id(), Q_INT64_C(1500000000000000000));
        QCOMPARE(list.at(1).id(), Q_INT64_C(1499999999999999999));
        // The HTML entity arrives as sent; the parser does not decode it.
        QCOMPARE(
            list.at(0).text(), QStringLiteral("New e-books this week: mysteries &amp; thrillers"));
        QCOMPARE(list.at(0).createdAt(), QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0), Qt::UTC));
        // Statuses keep the server's order, newest first.
        QVERIFY(list.at(0).createdAt() > list.at(2).createdAt());
        QCOMPARE(list.at(0).user().screenName(), QStringLiteral("cityreads"));
        delete timeline;
    }

    // The flags column packs the five booleans as bits, so 0x0a = 8|2 sets exclude_replies and
    // include_rts, giving "include_rts=true&exclude_replies=true". Parameters always appear in one
    // order: user_id, screen_name, since_id, max_id, count, page, then the flag names. Zero and
    // empty values are left out, while negative ones are sent, as the "negatives" row shows.
    void query_data()
    {
        QTest::addColumn<qint64>("userid");
        QTest::addColumn<QString>("screenName");
        QTest::addColumn<qint64>("sinceid");
        QTest::addColumn<qint64>("maxid");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("flags"); // trim, rts, entities, replies, contributors: bits 0..4
        QTest::addColumn<QByteArray>("query");

        QTest::newRow("nothing") << qint64(0) << QString() << qint64(0) << qint64(0) << 0 << 0 << 0
                                 << QByteArray();
        QTest::newRow("everything")
            << qint64(12) << QStringLiteral("a") << Q_INT64_C(1500000000000000000)
            << Q_INT64_C(9223372036854775807) << 200 << 3 << 0x1f
            << QByteArray("user_id=12&screen_name=a&since_id=1500000000000000000&"
                          "max_id=9223372036854775807&count=200&page=3&trim_user=true&"
                          "include_rts=true&include_entities=true&exclude_replies=true&"
                          "contributor_details=true");
        QTest::newRow("negatives")
            << qint64(-1) << QString() << qint64(-2) << qint64(-3) << -5 << -1 << 0
            << QByteArray("user_id=-1&since_id=-2&max_id=-3&count=-5&"
                          "page=-1");
        QTest::newRow("some flags") << qint64(0) << QString() << qint64(0) << qint64(0) << 0 << 0
                                    << 0x0a << QByteArray("include_rts=true&exclude_replies=true");
        // Space, &, = and / are percent-encoded, é is sent as its two UTF-8 bytes, and ~ stays
        // literal.
        QTest::newRow("odd screen name")
            << qint64(0) << QString::fromUtf8("a b&c=d/é~") << qint64(0) << qint64(0) << 0 << 0 << 0
            << QByteArray("screen_name=a%20b%26c%3Dd%2F%C3%A9~");
    }
    void query()
    {
        QFETCH(qint64, userid);
        QFETCH(QString, screenName);
        QFETCH(qint64, sinceid);
        QFETCH(qint64, maxid);
        QFETCH(int, count);
        QFETCH(int, page);
        QFETCH(int, flags);
        QFETCH(QByteArray, query);

        QTweetUserTimeline timeline(m_client);
        QSignalSpy finished(&timeline, &QTweetNetBase::finished);
        // Each bit test yields a non-zero int for a set bit, which converts to true.
        timeline.fetch(userid, screenName, sinceid, maxid, count, page, flags & 1, flags & 2,
            flags & 4, flags & 8, flags & 16);
        // No response is set here, so the wait relies on the server's default answer.
        QVERIFY(finished.wait(EventWaitMs));
        QCOMPARE(lastRequest().query, query);
        QVERIFY(signatureVerifies(lastRequest()));

        // get() sends the same from the stored properties, which fetch() left alone.
        QCOMPARE(timeline.count(), 0);
        QCOMPARE(timeline.screenName(), QString());
        // These setters fill the stored properties with the same values that were just passed to
        // fetch().
        timeline.setUserID(userid);
        timeline.setScreenName(screenName);
        timeline.setSinceID(sinceid);
        timeline.setMaxID(maxid);
        timeline.setCount(count);
        timeline.setPage(page);
        timeline.setTrimUser(flags & 1);
        timeline.setIncludeRts(flags & 2);
        timeline.setIncludeEntities(flags & 4);
        timeline.setExcludeReplies(flags & 8);
        timeline.setContributorsDetails(flags & 16);
        // get() builds its request from these properties, so an identical query shows that both
        // routes encode the parameters the same way.
        timeline.get();
        QVERIFY(finished.wait(EventWaitMs));
        QCOMPARE(lastRequest().query, query);
    }

    void basePathAndNoAuthentication()
    {
        // The base URL ends in "/twitter/" and is joined to the API path without a doubled slash,
        // giving "/twitter/1.1/statuses/user_timeline.json". The signature must still verify over
        // that full path.
        m_client->setApiBaseUrl(
            QUrl(m_standin->baseUrl().toString() + QStringLiteral("/twitter/")));
        m_standin->setResponse("/twitter" + timelinePath, 200, "[]");
        QTweetUserTimeline timeline(m_client);
        QSignalSpy statuses(&timeline, &QTweetUserTimeline::parsedStatuses);
        timeline.fetch(0, QStringLiteral("x"));
        QVERIFY(statuses.wait(EventWaitMs));
        QCOMPARE(lastRequest().path, "/twitter" + timelinePath);
        QVERIFY(signatureVerifies(lastRequest()));

        // With authentication off, the next request carries no Authorization header at all.
        timeline.setAuthenticationEnabled(false);
        QVERIFY(!timeline.property("authenticaion").toBool());
        timeline.fetch(0, QStringLiteral("x"));
        QVERIFY(statuses.wait(EventWaitMs));
        QVERIFY(lastRequest().header("Authorization").isNull());
    }

    // The order of the signals for each kind of successful answer.
    void successfulAnswers_data()
    {
        // finished always comes first and carries the raw body. parsedStatuses follows only when
        // parsing is on and the body is a complete JSON array, even an empty one. An error-shaped
        // object, HTML, an empty body or a truncated array each end with finished alone and never
        // raise error. A statusCount of -1 means parsedStatuses must not fire.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("jsonParsing");
        QTest::addColumn<QStringList>("expectedSignals");
        QTest::addColumn<int>("statusCount");
        QTest::newRow("array") << QByteArray(R"([{"id":1},{"id":2}])") << true
                               << QStringList { "finished", "parsedStatuses" } << 2;
        QTest::newRow("empty array")
            << QByteArray("[]") << true << QStringList { "finished", "parsedStatuses" } << 0;
        QTest::newRow("object") << QByteArray(R"({"errors":[{"code":88}]})") << true
                                << QStringList { "finished" } << -1;
        QTest::newRow("not json") << QByteArray("<html>busy</html>") << true
                                  << QStringList { "finished" } << -1;
        QTest::newRow("empty body") << QByteArray() << true << QStringList { "finished" } << -1;
        QTest::newRow("truncated")
            << QByteArray(R"([{"id":1},)") << true << QStringList { "finished" } << -1;
        QTest::newRow("parsing off")
            << QByteArray("[]") << false << QStringList { "finished" } << -1;
    }
    void successfulAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, jsonParsing);
        QFETCH(QStringList, expectedSignals);
        QFETCH(int, statusCount);

        m_standin->setResponse(timelinePath, 200, body);
        QTweetUserTimeline timeline(m_client);
        timeline.setJsonParsingEnabled(jsonParsing);
        QStringList seen;
        // Stays -1 unless parsedStatuses fires; an empty array sets it to 0.
        int received = -1;
        QByteArray finishedBody;
        connect(&timeline, &QTweetNetBase::finished, this, [&](const QByteArray &b) {
            seen << QStringLiteral("finished");
            finishedBody = b;
        });
        connect(&timeline, &QTweetUserTimeline::parsedStatuses, this,
            [&](const QList<QTweetStatus> &list) {
                seen << QStringLiteral("parsedStatuses");
                received = list.size();
            });
        connect(&timeline, &QTweetNetBase::error, this, [&] { seen << QStringLiteral("error"); });
        timeline.fetch(0, QStringLiteral("cityreads"), 0, 0, 40, 1);
        QTRY_VERIFY(!seen.isEmpty());
        QVERIFY(repliesGone()); // nothing else may follow
        QCOMPARE(seen, expectedSignals);
        QCOMPARE(received, statusCount);
        QCOMPARE(finishedBody, body);
        // response() keeps the raw body whether or not it could be parsed.
        QCOMPARE(timeline.response(), body);
    }

    void failures_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection is dropped
        QTest::addColumn<int>("code");
        // Each of these statuses maps to an error code equal to the status itself; for example, a
        // 404 answer must report code 404.
        for (int status : { 400, 401, 403, 404, 406, 420, 500, 502, 503 })
            QTest::addRow("%d", status) << status << status;
        // Statuses outside that set, and a dropped connection, all report code 2.
        QTest::newRow("429") << 429 << 2;
        QTest::newRow("418") << 418 << 2;
        QTest::newRow("505") << 505 << 2;
        QTest::newRow("dropped") << 0 << 2;
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(int, code);
        const QByteArray body = R"({"errors":[{"message":"nope"}]})";
        if (status == 0) {
            TwitterStandin::Response drop;
            drop.mode = TwitterStandin::Drop;
            m_standin->setResponse(timelinePath, drop);
        } else {
            m_standin->setResponse(timelinePath, status, body);
        }
        QTweetUserTimeline timeline(m_client);
        QSignalSpy errors(&timeline, &QTweetNetBase::error);
        QSignalSpy finished(&timeline, &QTweetNetBase::finished);
        QSignalSpy statuses(&timeline, &QTweetUserTimeline::parsedStatuses);
        // Collects the messages logged while the fetch runs, so they can be counted and searched
        // below.
        MessageCapture capture;
        timeline.fetch(0, QStringLiteral("cityreads"), 0, 0, 40, 1);
        QVERIFY(errors.wait(EventWaitMs));
        QVERIFY(repliesGone());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).value<QTweetNetBase::ErrorCode>(), code);
        // The second error argument, the error message, must be an empty string.
        QCOMPARE(errors.at(0).at(1).toString(), QString());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(statuses.count(), 0);
        // The error body sent by the server stays in response(); a dropped connection leaves it
        // empty.
        QCOMPARE(timeline.response(), status == 0 ? QByteArray() : body);
        // Each failure logs exactly one line under each of the three prefixes.
        QCOMPARE(capture.count(QStringLiteral("Network error: ")), 1);
        QCOMPARE(capture.count(QStringLiteral("Error string: ")), 1);
        QCOMPARE(capture.count(QStringLiteral("Error response: ")), 1);
        // No logged message may contain either secret.
        for (const QString &message : capture.messages()) {
            QVERIFY(!message.contains(QString::fromLatin1(consumerSecret)));
            QVERIFY(!message.contains(QString::fromLatin1(accessTokenSecret)));
        }
    }

    // The network layer does not count a 304 as a failure: it is an empty success.
    void notModified()
    {
        // A 304 with an empty body raises finished alone: it is not an error, and with no array
        // there are no statuses to parse.
        m_standin->setResponse(timelinePath, 304, QByteArray());
        QTweetUserTimeline timeline(m_client);
        QSignalSpy finished(&timeline, &QTweetNetBase::finished);
        QSignalSpy errors(&timeline, &QTweetNetBase::error);
        QSignalSpy statuses(&timeline, &QTweetUserTimeline::parsedStatuses);
        timeline.fetch(0, QStringLiteral("cityreads"));
        QVERIFY(finished.wait(EventWaitMs));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(statuses.count(), 0);
    }

    void errorCodeTable()
    {
        // The table still names 304 NotModified. Status 0 and status 200, which are not errors,
        // both fall back to UnknownError.
        QCOMPARE(QTweetNetBase::errorCodeForStatus(304), QTweetNetBase::NotModified);
        QCOMPARE(QTweetNetBase::errorCodeForStatus(0), QTweetNetBase::UnknownError);
        QCOMPARE(QTweetNetBase::errorCodeForStatus(200), QTweetNetBase::UnknownError);
        QCOMPARE(QTweetNetBase::errorCodeForStatus(420), QTweetNetBase::EnhanceYourCalm);
    }

    // A caller that deletes its request on every outcome, as the library feed does, gets its
    // statuses first and leaves nothing behind.
    void deletedOnEveryOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("statuses");
        QTest::newRow("statuses") << 200 << QByteArray(R"([{"id":5}])") << true;
        QTest::newRow("object") << 200 << QByteArray("{}") << false;
        QTest::newRow("unauthorized") << 401 << QByteArray("{}") << false;
        QTest::newRow("dropped") << 0 << QByteArray() << false;
    }
    void deletedOnEveryOutcome()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, statuses);
        if (status == 0) {
            TwitterStandin::Response drop;
            drop.mode = TwitterStandin::Drop;
            m_standin->setResponse(timelinePath, drop);
        } else {
            m_standin->setResponse(timelinePath, status, body);
        }
        QPointer<QTweetUserTimeline> timeline = new QTweetUserTimeline(m_client, this);
        // deleteLater waits for the event loop, so parsedStatuses, which is emitted after
        // finished, still reaches the lambda before the object is destroyed.
        connect(timeline, &QTweetNetBase::finished, timeline, &QObject::deleteLater);
        connect(timeline, &QTweetNetBase::error, timeline, &QObject::deleteLater);
        int delivered = 0;
        connect(timeline, &QTweetUserTimeline::parsedStatuses, this,
            [&](const QList<QTweetStatus> &list) { delivered = list.size(); });
        timeline->fetch(0, QStringLiteral("cityreads"));
        // The QPointer becomes null once the object is destroyed, which shows that either finished
        // or error fired.
        QTRY_VERIFY(timeline.isNull());
        // Only the row with a JSON array delivers statuses, and it delivers exactly one.
        QCOMPARE(delivered, statuses ? 1 : 0);
    }

    // A receiver may delete the request outright from its own signal.
    void deletedFromFinished()
    {
        auto *timeline = new QTweetUserTimeline(m_client);
        bool parsed = false;
        // The handler deletes the object immediately, inside finished. parsedStatuses would come
        // after finished, so parsed staying false shows that a destroyed request emits nothing
        // more. The server's default answer is used here; it does yield statuses, as
        // deletedWhileWaiting shows.
        connect(timeline, &QTweetNetBase::finished, this, [timeline] { delete timeline; });
        connect(timeline, &QTweetUserTimeline::parsedStatuses, this, [&] { parsed = true; });
        QPointer<QTweetUserTimeline> guard(timeline);
        timeline->fetch(0, QStringLiteral("cityreads"));
        QTRY_VERIFY(guard.isNull());
        QVERIFY(!parsed);
    }

    void deletedWhileWaiting()
    {
        TwitterStandin::Response stall;
        stall.mode = TwitterStandin::Stall;
        // Stall mode keeps the request open without answering it.
        m_standin->setResponse(timelinePath, stall);
        auto *timeline = new QTweetUserTimeline(m_client);
        timeline->fetch(0, QStringLiteral("cityreads"));
        // Waiting until the server has recorded the request makes sure the reply exists before the
        // timeline is deleted. Deleting the timeline must then remove that reply from the manager.
        QTRY_COMPARE(m_standin->requests().size(), 1);
        delete timeline;
        QVERIFY(repliesGone());
        // The client and its manager still work.
        m_standin->resetResponses();
        QTweetUserTimeline next(m_client);
        QSignalSpy statuses(&next, &QTweetUserTimeline::parsedStatuses);
        next.fetch(0, QStringLiteral("cityreads"));
        QVERIFY(statuses.wait(EventWaitMs));
    }

    void managerGoneFirst()
    {
        TwitterStandin::Response stall;
        stall.mode = TwitterStandin::Stall;
        m_standin->setResponse(timelinePath, stall);
        QTweetUserTimeline timeline(m_client);
        timeline.fetch(0, QStringLiteral("cityreads"));
        QTRY_COMPARE(m_standin->requests().size(), 1);
        // The request is still pending when its manager is deleted. Afterwards the client reports
        // a null manager, and the timeline is destroyed at the end of the scope, after the
        // manager.
        delete m_manager;
        m_manager = nullptr;
        QCOMPARE(m_client->networkAccessManager(), nullptr);
    }

    // A client with no manager and a timeline with no client both report failure through error,
    // with UnknownError.
    void withoutClientOrManager()
    {
        OAuthTwitter bare;
        QCOMPARE(bare.networkAccessManager(), nullptr);
        QTweetUserTimeline noManager(&bare);
        QTweetUserTimeline noClient;
        for (QTweetUserTimeline *timeline : { &noManager, &noClient }) {
            QSignalSpy errors(timeline, &QTweetNetBase::error);
            timeline->fetch(0, QStringLiteral("cityreads"));
            // Nothing is emitted inside fetch(); the error arrives later from the event loop.
            QCOMPARE(errors.count(), 0);
            QVERIFY(errors.wait(EventWaitMs));
            QCOMPARE(
                errors.at(0).at(0).value<QTweetNetBase::ErrorCode>(), QTweetNetBase::UnknownError);
        }
    }

    // The second fetch starts before the first one is answered. Both requests are sent, both get
    // statuses, and each signed request carries its own nonce.
    void repeatedFetches()
    {
        QTweetUserTimeline timeline(m_client);
        QSignalSpy statuses(&timeline, &QTweetUserTimeline::parsedStatuses);
        timeline.fetch(0, QStringLiteral("a"));
        timeline.fetch(0, QStringLiteral("b"));
        QTRY_COMPARE(statuses.count(), 2);
        QCOMPARE(m_standin->requests().size(), 2);
        const auto first = m_standin->requests().at(0).header("Authorization");
        const auto second = m_standin->requests().at(1).header("Authorization");
        QVERIFY(
            authorizationField(first, "oauth_nonce") != authorizationField(second, "oauth_nonce"));
    }
};

// Runs the tests under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestTwitterTimeline)
#include "tst_twitter_timeline.moc"
