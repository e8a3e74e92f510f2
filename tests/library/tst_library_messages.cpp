/*
 * Drives NotificationFeed and TwitterFeed against two local servers: PatronListBench answers the
 * library's messaging calls and TwitterStandin answers user-timeline requests. initTestCase points
 * every later TwitterFeed at the local timeline server once. init resets the demo data, calls
 * removeMethod for the two messaging methods that tests reconfigure, clears recorded Twitter
 * requests and signs in. cleanup logs out and drops the Twitter settings group, so each test
 * starts signed in with the default credentials. Most tests wait for the first sizeChanged after
 * construction, then check model data, signal counts and the recorded requests.
 */
#include "networksettled.h"
#include "patronlistbench.h"

#include "notificationfeed.h"
#include "twitterfeed.h"
#include "twitterstandin.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QUrlQuery>

#include "qtweetusertimeline.h"

namespace {

// Method names used with the bench server's setResult, setError, setFault and requestsFor.
// TimelinePath is compared with each recorded Twitter request path.
const QString GetMessages = QStringLiteral("WSMessagingMgmt.getMessages");
const QString MarkArchived = QStringLiteral("WSMessagingMgmt.markMessageArchived");
const QString MarkRead = QStringLiteral("WSMessagingMgmt.markMessageRead");
const QByteArray TimelinePath = "/1.1/statuses/user_timeline.json";

// Derives subject and text from the id, so "m1" gives subject "m1 s" and text "m1 t". QVariantMap
// orders its keys, so in properties documents comes before expirationDate, which is the order
// messageCounts reads back as a list.
QVariantMap message(const QString &id, bool read, bool archived)
{
    return { { QStringLiteral("ID"), id }, { QStringLiteral("subject"), id + QStringLiteral(" s") },
        { QStringLiteral("text"), id + QStringLiteral(" t") },
        { QStringLiteral("type"), QStringLiteral("GENERAL") }, { QStringLiteral("read"), read },
        { QStringLiteral("archived"), archived },
        { QStringLiteral("properties"),
            QVariantMap { { QStringLiteral("documents"), QStringLiteral("doc-1") },
                { QStringLiteral("expirationDate"), 1700000000000.0 } } } };
}

// Ids count down from 100, so the first text gets id 100 and the second 99, giving the
// newest-first order a timeline returns.
QByteArray statuses(const QStringList &texts)
{
    QByteArray json = "[";
    for (int i = 0; i < texts.size(); ++i) {
        // A comma goes before every element except the first.
        if (i)
            json += ',';
        QByteArray text = texts.at(i).toUtf8();
        // Backslashes must be escaped before quotes; the other order would double the backslash
        // just added, turning " into \\" instead of \".
        text.replace('\\', "\\\\").replace('"', "\\\"");
        json += "{\"id\":" + QByteArray::number(100 - i) + ",\"id_str\":\""
            + QByteArray::number(100 - i) + "\",\"text\":\"" + text
            + "\",\"created_at\":\"Wed Aug 27 13:08:45 +0000 2008\"}";
    }
    return json + "]";
}

} // namespace

// Each private slot is run by QtTest, wrapped in init and cleanup.
class TestLibraryMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void decodeEntities_data();
    void decodeEntities();

    void messageCounts();
    void failedLoadChangesNothing();
    void signedOutAsksNothing();
    void archiveMessage();
    void archiveRefused();
    void reloadDuringArchive();

    void tweets();
    void credentialsFromSettings();
    void emptyTimelineKeepsTweets();
    void failedTimeline();
    void libraryWithoutTwitterName();

private:
    // Counts only requests whose path equals TimelinePath, ignoring any other path the Twitter
    // server recorded.
    int timelineRequests() const;

    PatronListBench m_bench;
    TwitterStandin m_twitter;
    // Recreated in init and destroyed in cleanup, so each test gets a fresh instance.
    std::unique_ptr<RecordingScreen> m_boxes;
};

void TestLibraryMessages::initTestCase()
{
    // The server must be listening before its baseUrl is read on the next line.
    QVERIFY(m_twitter.listen());
    // The base URL is set statically, so it applies to every TwitterFeed constructed in any later
    // test.
    TwitterFeed::setDefaultApiBaseUrl(m_twitter.baseUrl());
    QVERIFY(m_bench.start());
}

void TestLibraryMessages::init()
{
    m_bench.resetDemo();
    m_bench.m_server.removeMethod(GetMessages);
    m_bench.m_server.removeMethod(MarkArchived);
    m_twitter.resetResponses();
    m_twitter.clearRequests();
    m_boxes = std::make_unique<RecordingScreen>();
    QVERIFY(m_bench.signIn());
}

void TestLibraryMessages::cleanup()
{
    // Removing the Twitter group keeps credentialsFromSettings' keys from reaching later tests
    // that expect the default consumer key.
    DigitalLibrary::instance()->logout();
    DigitalLibrary::instance()->settings()->remove(QStringLiteral("Twitter"));
    m_boxes.reset();
}

int TestLibraryMessages::timelineRequests() const
{
    int n = 0;
    for (const auto &request : m_twitter.requests())
        n += request.path == TimelinePath ? 1 : 0;
    return n;
}

void TestLibraryMessages::decodeEntities_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("tags") << "&lt;b&gt;"
                          << "<b>";
    // Together these rows fix a single pass in a fixed order. "&amp;amp;" becomes "&amp;", not
    // "&". "&lt;" is handled before "&amp;", so "&amp;lt;" stays "&lt;". "&nbsp;" is handled after
    // "&amp;", so "&amp;nbsp;" becomes the expected space.
    QTest::newRow("one step for amp") << "&amp;amp;"
                                      << "&amp;";
    QTest::newRow("nbsp after amp") << "&amp;nbsp;"
                                    << " ";
    QTest::newRow("lt before amp") << "&amp;lt;"
                                   << "&lt;";
    QTest::newRow("quote") << "say &quot;hi&quot;"
                           << "say \"hi\"";
    // Matching is case-sensitive.
    QTest::newRow("upper case stays") << "&LT;&AMP;"
                                      << "&LT;&AMP;";
    // Only the entities listed above are decoded; &apos; and numeric references pass through
    // unchanged.
    QTest::newRow("others stay") << "&apos;&#39;"
                                 << "&apos;&#39;";
    QTest::newRow("empty") << ""
                           << "";
}

void TestLibraryMessages::decodeEntities()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(TwitterFeed::decodeEntities(text), decoded);
}

void TestLibraryMessages::messageCounts()
{
    m_bench.m_server.setResult(GetMessages,
        QVariantMap { { QStringLiteral("messages"),
            QVariantList { message(QStringLiteral("m1"), true, true),
                message(QStringLiteral("m2"), false, false),
                message(QStringLiteral("m3"), true, false) } } });
    NotificationFeed feed;
    QSignalSpy size(&feed, &NotificationFeed::sizeChanged);
    QSignalSpy unread(&feed, &NotificationFeed::unreadMessageCountChanged);
    // Constructing the feed starts the first load by itself; the test just waits for its result.
    QVERIFY(size.wait(EventWaitMs));
    // The unread count is announced exactly once, for the single unread message m2.
    QCOMPARE(unread.count(), 1);
    QCOMPARE(feed.size(), 3);
    QCOMPARE(feed.readMessageCount(), 3);
    QCOMPARE(feed.unreadMessageCount(), 1);
    QCOMPARE(feed.rowCount(), 3);
    // The model is flat: rows have no children.
    QCOMPARE(feed.rowCount(feed.index(0)), 0);

    const QModelIndex first = feed.index(0);
    QCOMPARE(feed.data(first, NotificationFeed::IsMessageArchivedRole).toBool(), true);
    QCOMPARE(feed.data(first, NotificationFeed::MessageIDRole).toString(), QStringLiteral("m1"));
    QCOMPARE(
        feed.data(first, NotificationFeed::MessageSubjectRole).toString(), QStringLiteral("m1 s"));
    QCOMPARE(
        feed.data(first, NotificationFeed::MessageBodyRole).toString(), QStringLiteral("m1 t"));
    const QVariantList properties
        = feed.data(first, NotificationFeed::MessagePropertyRole).toList();
    QCOMPARE(properties.size(), 2);
    QCOMPARE(properties.at(0).toString(), QStringLiteral("doc-1"));
    // The numeric expirationDate comes back as a QDateTime holding the same milliseconds since the
    // epoch.
    QCOMPARE(properties.at(1).toDateTime().toMSecsSinceEpoch(), 1700000000000LL);
    QCOMPARE(feed.data(feed.index(1), NotificationFeed::IsMessageReadRole).toBool(), false);
    // Role 2 is not served, so it returns an invalid QVariant.
    QVERIFY(!feed.data(first, 2).isValid());
    // Row 5 is past the three rows, so it returns an invalid QVariant.
    QVERIFY(!feed.data(feed.index(5), NotificationFeed::MessageIDRole).isValid());
    QCOMPARE(feed.roleNames().value(NotificationFeed::MessagePropertyRole),
        QByteArray("messageProperty"));

    // The call asks for every message, archived ones included, from the first on.
    const auto requests = m_bench.m_server.requestsFor(GetMessages);
    QCOMPARE(requests.size(), 1);
}

void TestLibraryMessages::failedLoadChangesNothing()
{
    NotificationFeed feed;
    QSignalSpy size(&feed, &NotificationFeed::sizeChanged);
    QVERIFY(size.wait(EventWaitMs));
    const int before = feed.size();
    QVERIFY(before > 0);

    m_bench.m_server.setError(GetMessages, 500, QStringLiteral("down"));
    feed.reload();
    // Waits until the second, failing request has reached the server, then for the network to
    // settle, so the error reply has been handled before the checks.
    QVERIFY(PatronListBench::waitFor(
        [&] { return m_bench.m_server.requestsFor(GetMessages).size() == 2; }));
    QVERIFY(waitForSettledNetwork());
    // Only the first, successful load emitted sizeChanged; the failure kept the old rows.
    QCOMPARE(size.count(), 1);
    QCOMPARE(feed.size(), before);
    QVERIFY(feed.isLoaded());
}

void TestLibraryMessages::signedOutAsksNothing()
{
    DigitalLibrary::instance()->logout();
    // Clears old requests so that only requests from this feed could be counted.
    m_bench.m_server.clearRequests();
    NotificationFeed feed;
    // While signed out, the feed reports itself loaded at once without sending any request.
    QVERIFY(feed.isLoaded());
    QVERIFY(waitForSettledNetwork());
    QVERIFY(m_bench.m_server.requestsFor(GetMessages).isEmpty());
    QCOMPARE(feed.size(), 0);
    // Nothing left waiting: a wrapper that sends nothing is gone.
    QVERIFY(feed.findChildren<QObject *>().isEmpty());

    // After signing in again, a reload fetches normally.
    QVERIFY(m_bench.signIn());
    QSignalSpy size(&feed, &NotificationFeed::sizeChanged);
    feed.reload();
    QVERIFY(size.wait(EventWaitMs));
    QVERIFY(feed.size() > 0);
}

void TestLibraryMessages::archiveMessage()
{
    NotificationFeed feed;
    QSignalSpy size(&feed, &NotificationFeed::sizeChanged);
    QVERIFY(size.wait(EventWaitMs));
    QCOMPARE(feed.size(), 1); // the demo library's welcome
    QCOMPARE(feed.unreadMessageCount(), 1);
    const QString id = feed.data(feed.index(0), NotificationFeed::MessageIDRole).toString();

    m_bench.m_server.clearRequests();
    // An unknown id returns false before any request is sent.
    QVERIFY(!feed.archiveMessage(QStringLiteral("no-such-message")));
    QVERIFY(m_bench.m_server.requestsFor(MarkArchived).isEmpty());

    QSignalSpy removed(&feed, &QAbstractItemModel::rowsRemoved);
    // archiveMessage returns its result synchronously and removes the row, emitting rowsRemoved
    // once.
    QVERIFY(feed.archiveMessage(id));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(feed.size(), 0);
    // Still unread on the list's count until the next load.
    QCOMPARE(feed.unreadMessageCount(), 1);
    QVERIFY(!feed.archiveMessage(id)); // no rows left

    // The service keeps it, archived.
    const QVariantList messages
        = m_bench.result(GetMessages, { PatronListBench::token(), false, true, -1, -1 })
              .toMap()
              .value(QStringLiteral("messages"))
              .toList();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().toMap().value(QStringLiteral("archived")).toBool());

    // Reloading brings the message back marked archived, because the feed also lists archived
    // messages.
    feed.reload();
    QVERIFY(size.wait(EventWaitMs));
    QCOMPARE(feed.size(), 1);
    QCOMPARE(feed.data(feed.index(0), NotificationFeed::IsMessageArchivedRole).toBool(), true);
}

void TestLibraryMessages::archiveRefused()
{
    NotificationFeed feed;
    QSignalSpy size(&feed, &NotificationFeed::sizeChanged);
    QVERIFY(size.wait(EventWaitMs));
    const QString id = feed.data(feed.index(0), NotificationFeed::MessageIDRole).toString();
    // A 404 from the service makes archiveMessage return false and leaves the row in place.
    m_bench.m_server.setError(MarkArchived, 404, QStringLiteral("gone"));
    QVERIFY(!feed.archiveMessage(id));
    QCOMPARE(feed.size(), 1);
}

void TestLibraryMessages::reloadDuringArchive()
{
    NotificationFeed feed;
    QSignalSpy size(&feed, &NotificationFeed::sizeChanged);
    QVERIFY(size.wait(EventWaitMs));
    const QString id = feed.data(feed.index(0), NotificationFeed::MessageIDRole).toString();

    StandinFault slow;
    // The 300 ms delay is far longer than the 20 ms timer below. That timer can only fire if
    // archiveMessage keeps processing events while it waits.
    slow.delayMs = 300;
    m_bench.m_server.setFault(MarkArchived, slow);
    // While the archiving waits, a reload replaces the rows.
    QTimer::singleShot(20, &feed, [&] {
        m_bench.m_server.setResult(GetMessages,
            QVariantMap { { QStringLiteral("messages"),
                QVariantList { message(QStringLiteral("other"), false, false),
                    message(id, false, false) } } });
        feed.reload();
    });
    // The removal applies to the rows as the reload left them: id leaves the new two-row list, so
    // only "other" remains.
    QVERIFY(feed.archiveMessage(id));
    QCOMPARE(feed.size(), 1);
    QCOMPARE(feed.data(feed.index(0), NotificationFeed::MessageIDRole).toString(),
        QStringLiteral("other"));
    // The count comes from the reload's two unread messages and is not lowered by archiving, as in
    // archiveMessage above.
    QCOMPARE(feed.unreadMessageCount(), 2);
}

void TestLibraryMessages::tweets()
{
    // Both texts carry entities, to show which accessors decode and which keep the raw text.
    m_twitter.setResponse(TimelinePath, 200,
        statuses(
            { QStringLiteral("News &amp; views"), QStringLiteral("&lt;b&gt;Older&lt;/b&gt;") }));
    TwitterFeed feed;
    QSignalSpy last(&feed, &TwitterFeed::lastTweetChanged);
    QSignalSpy size(&feed, &TwitterFeed::sizeChanged);
    QVERIFY(size.wait(EventWaitMs));
    // lastTweetChanged fires once, for the newest status.
    QCOMPARE(last.count(), 1);
    QCOMPARE(feed.size(), 2);
    // lastTweet keeps the raw text, while TweetMessageRole returns it decoded.
    QCOMPARE(feed.lastTweet(), QStringLiteral("News &amp; views"));
    QCOMPARE(feed.data(feed.index(0), TwitterFeed::TweetMessageRole).toString(),
        QStringLiteral("News & views"));
    QCOMPARE(feed.data(feed.index(1), TwitterFeed::TweetMessageRole).toString(),
        QStringLiteral("<b>Older</b>"));
    QVERIFY(!feed.data(feed.index(0), 0).isValid());
    QVERIFY(!feed.data(feed.index(2), TwitterFeed::TweetMessageRole).isValid());
    // Role 33 is the only role name the model exposes.
    QCOMPARE(feed.roleNames(), (QHash<int, QByteArray> { { 33, "tweetMessage" } }));

    // Newest 40 statuses of the library's account, page 1, signed with the shipped credentials.
    const auto requests = m_twitter.requests();
    QCOMPARE(requests.size(), 1);
    const QUrlQuery query(QString::fromUtf8(requests.first().query));
    QCOMPARE(query.queryItemValue(QStringLiteral("screen_name")),
        DigitalLibrary::instance()->twitterFeedID());
    QCOMPARE(query.queryItemValue(QStringLiteral("count")), QStringLiteral("40"));
    QCOMPARE(query.queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
    // Exactly three query items are sent: screen_name, count and page.
    QCOMPARE(query.queryItems().size(), 3);
    // With no consumer key in settings, the default key goes into the OAuth header.
    QVERIFY(requests.first()
                .header("Authorization")
                .contains("oauth_consumer_key=\"Qw8mRtZc3VbN7uLkHs2dXa\""));

    // The request is gone once it has answered; a reload asks again.
    QTRY_VERIFY(feed.findChildren<QTweetUserTimeline *>().isEmpty());
    feed.reload();
    // The reload runs asynchronously, so QTRY polls until the second request is recorded.
    QTRY_COMPARE(timelineRequests(), 2);
}

void TestLibraryMessages::credentialsFromSettings()
{
    QSettings *settings = DigitalLibrary::instance()->settings();
    // Keys under the Twitter group; cleanup removes the whole group afterwards.
    settings->setValue(QStringLiteral("Twitter/consumerKey"), QStringLiteral("OwnKey"));
    settings->setValue(QStringLiteral("Twitter/oauthToken"), QStringLiteral("1-OwnToken"));
    m_twitter.setResponse(TimelinePath, 200, statuses({ QStringLiteral("one") }));
    TwitterFeed feed;
    QSignalSpy size(&feed, &TwitterFeed::sizeChanged);
    QVERIFY(size.wait(EventWaitMs));
    const QByteArray header = m_twitter.requests().first().header("Authorization");
    QVERIFY(header.contains("oauth_consumer_key=\"OwnKey\""));
    QVERIFY(header.contains("oauth_token=\"1-OwnToken\""));
}

void TestLibraryMessages::emptyTimelineKeepsTweets()
{
    m_twitter.setResponse(TimelinePath, 200, statuses({ QStringLiteral("kept") }));
    TwitterFeed feed;
    // A 100 ms interval lets several refreshes happen within QTRY's default timeout.
    feed.setRefreshInterval(100);
    QSignalSpy size(&feed, &TwitterFeed::sizeChanged);
    QSignalSpy last(&feed, &TwitterFeed::lastTweetChanged);
    QVERIFY(size.wait(EventWaitMs));
    QCOMPARE(feed.size(), 1);

    // An empty answer changes nothing, but the feed still asks again later.
    m_twitter.setResponse(TimelinePath, 200, "[]");
    // Three requests mean the first load plus at least two refreshes that got the empty answer.
    QTRY_VERIFY(timelineRequests() >= 3);
    QCOMPARE(size.count(), 1);
    QCOMPARE(last.count(), 1);
    QCOMPARE(feed.lastTweet(), QStringLiteral("kept"));
}

void TestLibraryMessages::failedTimeline()
{
    m_twitter.setResponse(TimelinePath, 500, "{}");
    TwitterFeed feed;
    // With a 50 ms interval, the 200 ms wait below spans four intervals.
    feed.setRefreshInterval(50);
    QSignalSpy size(&feed, &TwitterFeed::sizeChanged);
    QTRY_COMPARE(timelineRequests(), 1);
    // The failed request is gone too, and the feed waits for the next reload.
    QTRY_VERIFY(feed.findChildren<QTweetUserTimeline *>().isEmpty());
    // Four refresh intervals later there is still no request (nothing else tells of one).
    QTest::qWait(200);
    QCOMPARE(timelineRequests(), 1);
    QCOMPARE(size.count(), 0);
    // A failed load still leaves the feed reported as loaded.
    QVERIFY(feed.isLoaded());

    // A body that is no list of statuses delivers nothing either.
    m_twitter.setResponse(TimelinePath, 200, "{\"errors\":[]}");
    feed.reload();
    QTRY_COMPARE(timelineRequests(), 2);
    QTRY_VERIFY(feed.findChildren<QTweetUserTimeline *>().isEmpty());
    QCOMPARE(size.count(), 0);
}

void TestLibraryMessages::libraryWithoutTwitterName()
{
    // Signs in to a library whose twitterFeedID is empty, as the next line checks.
    QVERIFY(m_bench.signIn(0, QStringLiteral("1002")));
    QVERIFY(DigitalLibrary::instance()->twitterFeedID().isEmpty());
    TwitterFeed feed;
    feed.reload();
    // A request would have been made by now.
    QVERIFY(feed.findChildren<QTweetUserTimeline *>().isEmpty());
    // Without a screen name the feed stays not loaded, unlike the failed request in
    // failedTimeline.
    QVERIFY(!feed.isLoaded());
    QCOMPARE(timelineRequests(), 0);
    QCOMPARE(feed.size(), 0);
}

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestLibraryMessages)
#include "tst_library_messages.moc"
