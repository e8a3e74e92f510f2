/*
 * Unit tests pin down how QTweetJson turns Twitter-style JSON into QTweetStatus, QTweetUser,
 * QTweetPlace and entity values, including what it yields for missing, mistyped, malformed or
 * out-of-range input. Small anonymous helpers parse inline JSON text or load a file from
 * TWITTER_FIXTURES_DIR, and stop the run with qFatal when inline text fails to parse or a fixture
 * can't be opened. QTest runs each private slot in turn, and a slot named with a _data suffix
 * builds the row table that QFETCH reads in the slot of the same base name. No state is shared
 * between slots; every test builds its own JSON and objects.
 */
#include "qtweetjson.h"
#include "qtweetstatus.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

namespace {

// Parses inline JSON text and returns its top-level object. Any parse error aborts the whole run
// with the parser's message, so a typo in a literal shows up as a crash instead of as a confusing
// field mismatch. Valid JSON that is not an object gives an empty QJsonObject.
QJsonObject object(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    return document.object();
}

// Loads a fixture file from the directory given at build time. The path is joined by literal
// concatenation, so the macro must expand to a string literal. Only a failed open is fatal here.
QJsonObject fixture(const char *name)
{
    QFile file(QStringLiteral(TWITTER_FIXTURES_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Shorthand for the many tests that feed an inline status straight into QTweetJson::toStatus.
QTweetStatus status(const char *json)
{
    return QTweetJson::toStatus(object(json));
}

} // namespace

class TestTwitterJson : public QObject
{
    Q_OBJECT

private slots:
    // Reads every field of a complete status from full_status.json: the nested user with its own
    // last status, the place with its bounding box, and all four entity lists.
    void fullStatus()
    {
        const QTweetStatus s = QTweetJson::toStatus(fixture("full_status.json"));

        QCOMPARE(s.id(), Q_INT64_C(1500000000000000001));
        QCOMPARE(s.text(), QStringLiteral("Read &amp; relax"));
        // QDateTime equality compares instants, so a local time at the same moment would also
        // pass; the next line separately requires the value to be labelled UTC.
        QCOMPARE(s.createdAt(), QDateTime(QDate(2008, 8, 27), QTime(13, 8, 45), Qt::UTC));
        QCOMPARE(s.createdAt().timeSpec(), Qt::UTC);
        QCOMPARE(s.source(), QStringLiteral("web"));
        QVERIFY(s.favorited());
        QCOMPARE(s.inReplyToUserId(), 42);
        QCOMPARE(s.inReplyToScreenName(), QStringLiteral("friend"));
        QCOMPARE(s.inReplyToStatusId(), 43);
        QVERIFY(!s.isRetweet());

        const QTweetUser u = s.user();
        QCOMPARE(s.userid(), 700000001);
        QCOMPARE(u.name(), QStringLiteral("City Reads"));
        QCOMPARE(u.screenName(), QStringLiteral("cityreads"));
        QCOMPARE(u.location(), QStringLiteral("Main St"));
        QCOMPARE(u.profileImageUrl(), QStringLiteral("http://img.example/p.png"));
        QCOMPARE(u.createdAt(), QDateTime(QDate(2015, 1, 5), QTime(10, 0), Qt::UTC));
        QCOMPARE(u.favouritesCount(), 5);
        QCOMPARE(u.url(), QStringLiteral("https://library.example"));
        QCOMPARE(u.utcOffset(), -18000);
        QVERIFY(u.isProtected());
        QCOMPARE(u.followersCount(), 1200);
        QCOMPARE(u.friendsCount(), 0); // never read
        QVERIFY(u.isVerified());
        QVERIFY(u.isGeoEnabled());
        QCOMPARE(u.description(), QStringLiteral("Your library"));
        QCOMPARE(u.timezone(), QStringLiteral("Eastern"));
        QCOMPARE(u.statusesCount(), 900);
        QVERIFY(u.isContributorsEnabled());
        QCOMPARE(u.listedCount(), 8);
        QCOMPARE(u.lang(), QStringLiteral("en"));
        // A named user's nested status is read here, unlike in userWithoutName, where a user
        // without a name keeps its status empty.
        QCOMPARE(u.status().id(), 9);
        QCOMPARE(u.status().text(), QStringLiteral("older"));
        QCOMPARE(u.status().source(), QStringLiteral("api"));

        const QTweetPlace p = s.place();
        QCOMPARE(p.name(), QStringLiteral("Montreal"));
        QCOMPARE(p.countryCode(), QStringLiteral("CA"));
        QCOMPARE(p.country(), QStringLiteral("Canada"));
        QCOMPARE(p.id(), QStringLiteral("378f"));
        QCOMPARE(p.fullName(), QStringLiteral("Montreal, QC"));
        QCOMPARE(p.type(), QTweetPlace::City);
        QVERIFY(p.containedWithin().isEmpty());
        const QTweetGeoBoundingBox box = p.boundingBox();
        QVERIFY(box.isValid());
        QCOMPARE(box.bottomLeft().latitude(), 45.4);
        QCOMPARE(box.bottomLeft().longitude(), -73.9);
        QCOMPARE(box.bottomRight().longitude(), -73.4);
        QCOMPARE(box.topRight().latitude(), 45.7);
        QCOMPARE(box.topLeft().longitude(), -73.9);
        QCOMPARE(box.topLeft().latitude(), 45.7);

        const auto urls = s.urlEntities();
        QCOMPARE(urls.size(), 2);
        QCOMPARE(urls.at(0).url(), QStringLiteral("https://t.co/a"));
        QCOMPARE(urls.at(0).displayUrl(), QStringLiteral("a.example"));
        QCOMPARE(urls.at(0).expandedUrl(), QStringLiteral("https://a.example/x"));
        QCOMPARE(urls.at(0).startIndex(), 10);
        QCOMPARE(urls.at(0).endIndex(), 33);
        QCOMPARE(urls.at(1).expandedUrl(), QStringLiteral("https://b.example/y"));
        // value(0) returns a default entity when the list is empty, so a missing entity fails on
        // the comparison instead of crashing the run.
        QCOMPARE(s.hashtagEntities().value(0).text(), QStringLiteral("books"));
        QCOMPARE(s.hashtagEntities().value(0).endIndex(), 7);
        const QTweetEntityUserMentions mention = s.userMentionsEntities().value(0);
        QCOMPARE(mention.screenName(), QStringLiteral("friend"));
        QCOMPARE(mention.name(), QStringLiteral("A Friend"));
        QCOMPARE(mention.userid(), 42);
        const QTweetEntityMedia media = s.mediaEntities().value(0);
        QCOMPARE(media.idString(), QStringLiteral("555"));
        QCOMPARE(media.mediaUrl(), QStringLiteral("http://m.example/1.jpg"));
        QCOMPARE(media.mediaUrlHttps(), QStringLiteral("https://m.example/1.jpg"));
        QCOMPARE(media.url(), QStringLiteral("https://t.co/m"));
        QCOMPARE(media.displayUrl(), QStringLiteral("pic.example/1"));
        QCOMPARE(media.expandedUrl(), QStringLiteral("https://m.example/page"));
        QCOMPARE(media.size(QTweetEntityMedia::Large), QSize(1024, 768));
        QCOMPARE(media.size(QTweetEntityMedia::Medium), QSize(600, 450));
        QCOMPARE(media.size(QTweetEntityMedia::Small), QSize(340, 255));
        QCOMPARE(media.size(QTweetEntityMedia::Thumb), QSize(0, 0));
        QCOMPARE(media.startIndex(), 70);
    }

    // Each row is checked through QTweetUser::twitterDateToQDateTime and again through the
    // created_at field of a status. A null expected QDateTime marks input that must be rejected.
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime example(QDate(2008, 8, 27), QTime(13, 8, 45), Qt::UTC);
        QTest::newRow("utc") << QStringLiteral("Wed Aug 27 13:08:45 +0000 2008") << example;
        // The offset is not applied: the clock time is kept and labelled UTC, so 13:08:45 +0200
        // reads as 13:08:45 UTC, not 11:08:45 UTC.
        QTest::newRow("offset ignored")
            << QStringLiteral("Wed Aug 27 13:08:45 +0200 2008") << example;
        QTest::newRow("leap day") << QStringLiteral("Mon Feb 29 00:00:00 +0000 2016")
                                  << QDateTime(QDate(2016, 2, 29), QTime(0, 0), Qt::UTC);
        QTest::newRow("empty") << QString() << QDateTime();
        // Only the weekday, month name, day, time, offset, year layout is accepted; ISO 8601, hour
        // 25, an unknown month name or a truncated string each give a null QDateTime.
        QTest::newRow("iso form") << QStringLiteral("2008-08-27T13:08:45Z") << QDateTime();
        QTest::newRow("bad time") << QStringLiteral("Wed Aug 27 25:08:45 +0000 2008")
                                  << QDateTime();
        QTest::newRow("bad month")
            << QStringLiteral("Wed Foo 27 13:08:45 +0000 2008") << QDateTime();
        QTest::newRow("short") << QStringLiteral("Wed") << QDateTime();
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime actual = QTweetUser::twitterDateToQDateTime(text);
        // Null-ness is compared first, so a rejected date fails with a plain mismatch before any
        // value comparison.
        QCOMPARE(actual.isNull(), expected.isNull());
        if (!expected.isNull()) {
            QCOMPARE(actual, expected);
            QCOMPARE(actual.timeSpec(), Qt::UTC);
        }
        // The same text put in created_at must give the same null-or-not result through toStatus,
        // so status reading accepts and rejects exactly the dates the direct call does.
        QJsonObject json;
        json.insert(QStringLiteral("created_at"), text);
        QCOMPARE(QTweetJson::toStatus(json).createdAt().isNull(), expected.isNull());
    }

    // Results are compared as plain ints, so these rows also pin the enumerator values. Matching
    // is exact and case-sensitive: "town", "City" and an empty value all fall back to 1.
    void placeTypes_data()
    {
        QTest::addColumn<QString>("placeType");
        QTest::addColumn<int>("type");
        QTest::newRow("poi") << QStringLiteral("poi") << 0;
        QTest::newRow("neighborhood") << QStringLiteral("neighborhood") << 1;
        QTest::newRow("city") << QStringLiteral("city") << 2;
        QTest::newRow("admin") << QStringLiteral("admin") << 3;
        QTest::newRow("country") << QStringLiteral("country") << 4;
        QTest::newRow("unknown") << QStringLiteral("town") << 1;
        QTest::newRow("case matters") << QStringLiteral("City") << 1;
        QTest::newRow("empty") << QString() << 1;
    }
    void placeTypes()
    {
        QFETCH(QString, placeType);
        QFETCH(int, type);
        QJsonObject json;
        json.insert(QStringLiteral("place_type"), placeType);
        QCOMPARE(int(QTweetJson::toPlace(json).type()), type);
    }

    // A Polygon bounding box is read only with exactly one ring of exactly four points. A closed
    // five-point ring, a second ring, a non-Polygon type, or a value that is not an object all
    // leave the box unread.
    void boundingBoxes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        const QByteArray ring = "[[1,2],[3,4],[5,6],[7,8]]";
        QTest::newRow("polygon") << R"({"type":"Polygon","coordinates":[)" + ring + "]}" << true;
        QTest::newRow("five points")
            << QByteArray(R"({"type":"Polygon","coordinates":[[[1,2],[3,4],[5,6],[7,8],[1,2]]]})")
            << false;
        QTest::newRow("two rings")
            << R"({"type":"Polygon","coordinates":[)" + ring + "," + ring + "]}" << false;
        QTest::newRow("other type") << R"({"type":"Point","coordinates":[)" + ring + "]}" << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("text") << QByteArray(R"("Polygon")") << false;
        // A single ring of four plain numbers instead of coordinate pairs is still accepted as
        // read.
        QTest::newRow("ring of numbers")
            << QByteArray(R"({"type":"Polygon","coordinates":[[1,2,3,4]]})") << true;
    }
    void boundingBoxes()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        // Each row is wrapped in a minimal place object, so only the bounding_box value differs
        // between rows.
        const QByteArray place = R"({"name":"x","bounding_box":)" + json + "}";
        const QTweetGeoBoundingBox box
            = QTweetJson::toPlace(object(place.constData())).boundingBox();
        // An unread box is invalid, and its corners stay at their zero default.
        if (!read) {
            QVERIFY(!box.isValid());
            QCOMPARE(box.bottomLeft().latitude(), 0.0);
            return;
        }
        // The "[[1,2]," marker separates the four-pair polygon row from the ring-of-numbers row.
        // Each point is [longitude, latitude], taken in order as bottomLeft, bottomRight,
        // topRight, topLeft. So [1,2] gives bottomLeft longitude 1 and latitude 2, and [7,8] gives
        // topLeft latitude 8.
        if (json.contains("[[1,2],")) {
            QVERIFY(box.isValid());
            QCOMPARE(box.bottomLeft().latitude(), 2.0);
            QCOMPARE(box.bottomLeft().longitude(), 1.0);
            QCOMPARE(box.bottomRight().latitude(), 4.0);
            QCOMPARE(box.topRight().longitude(), 5.0);
            QCOMPARE(box.topLeft().latitude(), 8.0);
        } else {
            // Points that are not arrays give corners at 0, 0.
            QCOMPARE(box.topLeft().latitude(), 0.0);
        }
    }

    // An explicit JSON null for place yields PointOfInterest. A missing key or a string value
    // yields Neighborhood with empty fields. The two cases differ, and both are pinned.
    void placeMembers()
    {
        QCOMPARE(status(R"({"place": null})").place().type(), QTweetPlace::PointOfInterest);
        const QTweetPlace missing = status(R"({"id": 1})").place();
        QCOMPARE(missing.type(), QTweetPlace::Neighborhood);
        QVERIFY(missing.name().isEmpty() && missing.country().isEmpty());
        QCOMPARE(status(R"({"place": "nowhere"})").place().type(), QTweetPlace::Neighborhood);
    }

    // Values of the wrong JSON type are ignored, not converted: the string "12" does not become id
    // 12, the number 5 does not become text, "yes" is not true, and a user given as an array
    // leaves userid at 0.
    void missingAndMistyped()
    {
        const QTweetStatus s = status(R"({"id": "12", "text": 5, "favorited": "yes",
            "user": [1], "entities": {"urls": {"url": "x"}, "hashtags": [{"indices": "0"}]},
            "in_reply_to_status_id": null})");
        QCOMPARE(s.id(), 0);
        QVERIFY(s.text().isEmpty());
        QVERIFY(!s.favorited());
        QCOMPARE(s.userid(), 0);
        QVERIFY(s.urlEntities().isEmpty());
        // A hashtag whose indices is a string still yields an entity, with its start index left at
        // 0. A urls value that is an object instead of an array yields no entities at all.
        QCOMPARE(s.hashtagEntities().size(), 1);
        QCOMPARE(s.hashtagEntities().at(0).startIndex(), 0);
        QCOMPARE(s.inReplyToStatusId(), 0);

        // An empty object gives empty entity lists, no retweet and a null creation date.
        const QTweetStatus bare = status("{}");
        QVERIFY(bare.urlEntities().isEmpty() && bare.hashtagEntities().isEmpty()
            && bare.userMentionsEntities().isEmpty() && bare.mediaEntities().isEmpty());
        QVERIFY(!bare.isRetweet());
        QVERIFY(bare.createdAt().isNull());
    }

    // A user object without a name keeps its id but nothing else. Its screen_name, followers_count
    // and nested status are all left at defaults, even though they are present.
    void userWithoutName()
    {
        const QTweetUser user = QTweetJson::toUser(
            object(R"({"id": 77, "screen_name": "x", "followers_count": 5, "status": {"id": 3}})"));
        QCOMPARE(user.id(), 77);
        QVERIFY(user.screenName().isEmpty());
        QCOMPARE(user.followersCount(), 0);
        QCOMPARE(user.status().id(), 0);
    }

    // A retweeted_status object marks the status as a retweet and is read as a full nested status,
    // its user included.
    void retweetedStatus()
    {
        const QTweetStatus s = status(
            R"({"id": 2, "retweeted_status": {"id": 1, "text": "original", "user": {"id": 5}}})");
        QVERIFY(s.isRetweet());
        QCOMPARE(s.retweetedStatus().text(), QStringLiteral("original"));
        QCOMPARE(s.retweetedStatus().userid(), 5);
    }

    // An empty sizes object and a missing sizes key both give 0x0 for every kind.
    void mediaSizes()
    {
        const QTweetEntityMedia media = QTweetJson::toMediaEntity(object(R"({"sizes": {}})"));
        // The loop steps through SizeKind by integer, so it relies on Large and Thumb bounding a
        // contiguous range.
        for (int kind = QTweetEntityMedia::Large; kind <= QTweetEntityMedia::Thumb; ++kind)
            QCOMPARE(media.size(QTweetEntityMedia::SizeKind(kind)), QSize(0, 0));
        const QTweetEntityMedia noSizes = QTweetJson::toMediaEntity(QJsonObject());
        QCOMPARE(noSizes.size(QTweetEntityMedia::Large), QSize(0, 0));
    }

    // Numbers from the network never overflow; whole numbers within 64 bits stay exact.
    void numbers_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<qint64>("asInt64");
        QTest::addColumn<int>("asInt");
        // Expected results saturate instead of wrapping. Values past the qint64 range clamp to its
        // max or min, and int fields clamp to the int range. So 2147483648, one past the int
        // maximum, gives max32 in the int column while the 64-bit column keeps it.
        const qint64 max64 = std::numeric_limits<qint64>::max();
        const qint64 min64 = std::numeric_limits<qint64>::min();
        const int max32 = std::numeric_limits<int>::max();
        const int min32 = std::numeric_limits<int>::min();
        QTest::newRow("small") << QByteArray("42") << qint64(42) << 42;
        QTest::newRow("negative") << QByteArray("-7") << qint64(-7) << -7;
        // Fractions are truncated toward zero, 2.9 to 2 and -2.9 to -2, not rounded or floored.
        QTest::newRow("fraction") << QByteArray("2.9") << qint64(2) << 2;
        QTest::newRow("negative fraction") << QByteArray("-2.9") << qint64(-2) << -2;
        QTest::newRow("2^53 - 1") << QByteArray("9007199254740991") << Q_INT64_C(9007199254740991)
                                  << max32;
        // 2^53 + 1 is the first integer a double cannot hold. Expecting 9007199254740993 exactly
        // means the value must not be rounded through a double on its way to qint64, since that
        // would give 9007199254740992.
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << Q_INT64_C(9007199254740993)
                                  << max32;
        QTest::newRow("tweet id") << QByteArray("1500000000000000001")
                                  << Q_INT64_C(1500000000000000001) << max32;
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << max64 << max32;
        // One past the qint64 maximum saturates to the maximum instead of wrapping to the minimum.
        QTest::newRow("beyond int64") << QByteArray("9223372036854775808") << max64 << max32;
        QTest::newRow("huge") << QByteArray("1e300") << max64 << max32;
        QTest::newRow("huge negative") << QByteArray("-1e300") << min64 << min32;
        QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << min64 << min32;
        QTest::newRow("int32 edge") << QByteArray("2147483648") << qint64(2147483648LL) << max32;
        QTest::newRow("exponent") << QByteArray("1.5e3") << qint64(1500) << 1500;
        // A quoted number and null are the wrong type and read as 0 in both columns.
        QTest::newRow("text") << QByteArray("\"12\"") << qint64(0) << 0;
        QTest::newRow("null") << QByteArray("null") << qint64(0) << 0;
    }
    void numbers()
    {
        QFETCH(QByteArray, number);
        QFETCH(qint64, asInt64);
        QFETCH(int, asInt);
        // One number fills four slots: the status id and user id are 64-bit fields, while
        // followers_count and both indices are int fields. The user carries a name because, as
        // userWithoutName shows, a user without one has followers_count left at 0.
        const QByteArray json = R"({"id": )" + number + R"(, "user": {"id": )" + number
            + R"(, "name": "n", "followers_count": )" + number
            + R"(}, "entities": {"urls": [{"indices": [)" + number + ", " + number + "]}]}}";
        const QTweetStatus s = QTweetJson::toStatus(object(json.constData()));
        QCOMPARE(s.id(), asInt64);
        QCOMPARE(s.userid(), asInt64);
        QCOMPARE(s.user().followersCount(), asInt);
        QCOMPARE(s.urlEntities().value(0).startIndex(), asInt);
        QCOMPARE(s.urlEntities().value(0).endIndex(), asInt);
    }

    // A status list keeps one entry per array element. Non-object elements such as 17 and null
    // become default statuses, so positions line up with the input and the order is unchanged.
    void statusList()
    {
        const QJsonArray array = QJsonDocument::fromJson(
            R"([{"id": 3, "text": "newest"}, 17, {"id": 1, "text": "oldest"}, null])")
                                     .array();
        const QList<QTweetStatus> list = QTweetJson::toStatusList(array);
        QCOMPARE(list.size(), 4);
        QCOMPARE(list.at(0).text(), QStringLiteral("newest"));
        QCOMPARE(list.at(1).id(), 0);
        QVERIFY(list.at(1).text().isEmpty());
        QVERIFY(list.at(1).createdAt().isNull());
        QCOMPARE(list.at(2).id(), 1);
        QCOMPARE(list.at(3).id(), 0);
        // An empty array gives an empty list.
        QVERIFY(QTweetJson::toStatusList(QJsonArray()).isEmpty());
    }
};

// QTEST_GUILESS_MAIN supplies main with a QCoreApplication. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTwitterJson)
#include "tst_twitter_json.moc"
