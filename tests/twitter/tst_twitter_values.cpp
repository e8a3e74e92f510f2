/*
 * Checks the library's value types on their own, with no network: their defaults, that a copy or
 * assignment stays independent when either side changes, and which fields survive when one value
 * is stored inside another. Statuses, users, places, coordinates, bounding boxes, media and entity
 * values, search results, direct messages and lists are each built through their setters and read
 * back. The last test shows that a list of statuses can be carried in a QVariant, which the signal
 * spies in the timeline tests rely on.
 */
#include "qtweetdmstatus.h"
#include "qtweetlist.h"
#include "qtweetsearchpageresults.h"
#include "qtweetsearchresult.h"
#include "qtweetstatus.h"

#include <QTest>

class TestTwitterValues : public QObject
{
    Q_OBJECT

private slots:
    void statusDefaults()
    {
        const QTweetStatus status;
        QCOMPARE(status.id(), 0);
        QVERIFY(status.text().isEmpty());
        QVERIFY(status.createdAt().isNull());
        QCOMPARE(status.inReplyToUserId(), 0);
        QCOMPARE(status.inReplyToStatusId(), 0);
        QVERIFY(!status.favorited());
        QCOMPARE(status.userid(), 0);
        // A default place reads as PointOfInterest.
        QCOMPARE(status.place().type(), QTweetPlace::PointOfInterest);
        QVERIFY(status.urlEntities().isEmpty() && status.hashtagEntities().isEmpty()
            && status.userMentionsEntities().isEmpty() && status.mediaEntities().isEmpty());
        QVERIFY(!status.isRetweet());
        // A status that is not a retweet still answers retweetedStatus(), with an empty status: id
        // 0 and no text.
        QCOMPARE(status.retweetedStatus().id(), 0);
        QVERIFY(status.retweetedStatus().text().isEmpty());
    }

    void statusCopiesDetach()
    {
        QTweetStatus status;
        status.setId(7);
        status.setText(QStringLiteral("before"));
        QTweetUser user;
        user.setId(99);
        status.setUser(user);
        QTweetEntityUrl url;
        url.setUrl(QStringLiteral("https://t.example/a"));
        // The status now holds one URL entity, and its userid() follows the user set on it, 99.
        status.addUrlEntity(url);

        QTweetStatus copy = status;
        QCOMPARE(copy.text(), QStringLiteral("before"));
        // Changing the text and appending a second entity to status must leave the copy with
        // "before" and one entity.
        status.setText(QStringLiteral("after"));
        status.addUrlEntity(url);
        QCOMPARE(copy.text(), QStringLiteral("before"));
        QCOMPARE(copy.urlEntities().size(), 1);
        QCOMPARE(status.urlEntities().size(), 2);
        QCOMPARE(status.text(), QStringLiteral("after"));
        QCOMPARE(copy.id(), 7);
        QCOMPARE(copy.userid(), 99);

        QTweetStatus assigned;
        assigned = copy;
        copy.setId(8);
        QCOMPARE(assigned.id(), 7);
        // Self-assignment must keep the value.
        assigned = assigned;
        QCOMPARE(assigned.id(), 7);

        // Changing a value taken out of a status leaves the status alone.
        QTweetUser taken = status.user();
        taken.setId(5);
        QCOMPARE(status.userid(), 99);
    }

    void retweet()
    {
        QTweetStatus status;
        QTweetStatus original;
        original.setId(1);
        original.setText(QStringLiteral("first words"));
        status.setRetweetedStatus(original);
        QVERIFY(status.isRetweet());
        QCOMPARE(status.retweetedStatus().text(), QStringLiteral("first words"));

        // A copy taken before a change keeps the old retweet; the retweet itself is shared.
        QTweetStatus copy = status;
        QTweetStatus other;
        other.setId(2);
        // Replacing the retweet on status leaves the copy's retweet at id 1.
        status.setRetweetedStatus(other);
        QCOMPARE(copy.retweetedStatus().id(), 1);
        QCOMPARE(status.retweetedStatus().id(), 2);
        // Changing status again through setText keeps its retweet at id 2.
        status.setText(QStringLiteral("detach again"));
        QCOMPARE(status.retweetedStatus().id(), 2);
        QVERIFY(copy.isRetweet());

        // Its own retweet given back to it, and a chain of retweets, free cleanly.
        status.setRetweetedStatus(status.retweetedStatus());
        QCOMPARE(status.retweetedStatus().id(), 2);
        QTweetStatus chain;
        // Nested access through two levels of retweet reaches id 2.
        chain.setRetweetedStatus(status);
        QCOMPARE(chain.retweetedStatus().retweetedStatus().id(), 2);
    }

    void userStatus()
    {
        QTweetStatus status;
        status.setId(11);
        status.setText(QStringLiteral("latest"));
        const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        status.setCreatedAt(at);
        status.setInReplyToUserId(12);
        status.setInReplyToScreenName(QStringLiteral("someone"));
        status.setInReplyToStatusId(13);
        status.setFavorited(true);
        status.setSource(QStringLiteral("web"));
        QTweetUser author;
        author.setId(14);
        status.setUser(author);
        QTweetPlace place;
        place.setName(QStringLiteral("Town"));
        status.setPlace(place);
        status.addHashtagEntity(QTweetEntityHashtag());
        // The retweet set here is an empty status.
        status.setRetweetedStatus(QTweetStatus());

        QTweetUser user;
        const QTweetUser before = user;
        // `before` was copied before setStatus, so it keeps an empty status.
        user.setStatus(status);
        QCOMPARE(before.status().id(), 0);
        const QTweetStatus back = user.status();
        QCOMPARE(back.id(), 11);
        QCOMPARE(back.text(), QStringLiteral("latest"));
        QCOMPARE(back.createdAt(), at);
        QCOMPARE(back.inReplyToUserId(), 12);
        QCOMPARE(back.inReplyToScreenName(), QStringLiteral("someone"));
        QCOMPARE(back.inReplyToStatusId(), 13);
        QVERIFY(back.favorited());
        QCOMPARE(back.source(), QStringLiteral("web"));
        // The user keeps the status's id, text, creation time, reply fields, favorited flag and
        // source. The author, place, entities and retweet do not come back: userid 0, an empty
        // place name, no hashtags, not a retweet.
        QCOMPARE(back.userid(), 0);
        QVERIFY(back.place().name().isEmpty());
        QVERIFY(back.hashtagEntities().isEmpty());
        QVERIFY(!back.isRetweet());
    }

    void userCopiesDetach()
    {
        QTweetUser user;
        user.setScreenName(QStringLiteral("cityreads"));
        user.setprofileImageUrl(QStringLiteral("https://img.example/a.png"));
        user.setFollowersCount(3);
        QTweetUser copy = user;
        user.setScreenName(QStringLiteral("renamed"));
        user.setFollowersCount(4);
        QCOMPARE(copy.screenName(), QStringLiteral("cityreads"));
        QCOMPARE(copy.followersCount(), 3);
        QCOMPARE(copy.profileImageUrl(), QStringLiteral("https://img.example/a.png"));
        // A count that was never set reads 0.
        QCOMPARE(user.friendsCount(), 0);
    }

    void coordinates_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<bool>("valid");
        // -90 latitude and -180 longitude are each rejected, and so is 90 with 180, while 89.999
        // and 179.999 pass. The values read back unchanged even when the pair is invalid.
        QTest::newRow("inside") << 45.5 << -73.6 << true;
        QTest::newRow("poles and date line") << 90.0 << 180.0 << false;
        QTest::newRow("latitude out") << -90.0 << 0.0 << false;
        QTest::newRow("longitude out") << 0.0 << -180.0 << false;
        QTest::newRow("just inside") << 89.999 << 179.999 << true;
    }
    void coordinates()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(bool, valid);
        const QTweetGeoCoord coord(latitude, longitude);
        QCOMPARE(coord.isValid(), valid);
        QCOMPARE(coord.latitude(), latitude);
        QCOMPARE(coord.longitude(), longitude);
        // A default coordinate is invalid. Setting only the latitude keeps it invalid; it becomes
        // valid once both are set, matching the constructor's result.
        QTweetGeoCoord set;
        QVERIFY(!set.isValid());
        set.setLatitude(latitude);
        QVERIFY(!set.isValid());
        set.setLongitude(longitude);
        QCOMPARE(set.isValid(), valid);
    }

    void boundingBox()
    {
        const QTweetGeoCoord good(10, 20);
        QVERIFY(!QTweetGeoBoundingBox().isValid());
        // A box is valid only when all four corners are valid.
        QVERIFY(QTweetGeoBoundingBox(good, good, good, good).isValid());
        QTweetGeoBoundingBox box(good, good, good, QTweetGeoCoord());
        QVERIFY(!box.isValid());
        // The fourth constructor argument is the bottom-left corner: replacing it through
        // setBottomLeft makes the box valid.
        box.setBottomLeft(QTweetGeoCoord(1, 2));
        QVERIFY(box.isValid());
        QCOMPARE(box.bottomLeft().longitude(), 2.0);
    }

    void placeIsPlainValue()
    {
        QTweetPlace place;
        place.setID(QStringLiteral("abc"));
        place.setType(QTweetPlace::City);
        QTweetPlace inner;
        inner.setName(QStringLiteral("Quarter"));
        place.setContainedWithin({ inner });
        const QTweetPlace copy = place;
        place.setID(QStringLiteral("def"));
        QCOMPARE(copy.id(), QStringLiteral("abc"));
        QCOMPARE(copy.type(), QTweetPlace::City);
        QCOMPARE(copy.containedWithin().value(0).name(), QStringLiteral("Quarter"));
    }

    void media()
    {
        QTweetEntityMedia media;
        // An unset size reads QSize(-1, -1) for every kind from Large through Thumb.
        for (int kind = QTweetEntityMedia::Large; kind <= QTweetEntityMedia::Thumb; ++kind)
            QCOMPARE(media.size(QTweetEntityMedia::SizeKind(kind)), QSize(-1, -1));
        QTweetEntityMedia copy = media;
        media.setSize(QTweetEntityMedia::Thumb, QSize(150, 150));
        // Kinds 4 and -1 lie outside that range. Setting them must leave every in-range size as it
        // was.
        media.setSize(QTweetEntityMedia::SizeKind(4), QSize(1, 1));
        media.setSize(QTweetEntityMedia::SizeKind(-1), QSize(1, 1));
        QCOMPARE(media.size(QTweetEntityMedia::Thumb), QSize(150, 150));
        QCOMPARE(media.size(QTweetEntityMedia::Large), QSize(-1, -1));
        QCOMPARE(copy.size(QTweetEntityMedia::Thumb), QSize(-1, -1));
    }

    void entitiesDetach()
    {
        QTweetEntityUserMentions mention;
        mention.setUserid(Q_INT64_C(1234567890123456789));
        mention.setScreenName(QStringLiteral("a"));
        const QTweetEntityUserMentions copy = mention;
        mention.setScreenName(QStringLiteral("b"));
        QCOMPARE(copy.screenName(), QStringLiteral("a"));
        QCOMPARE(copy.userid(), Q_INT64_C(1234567890123456789));

        QTweetEntityHashtag tag;
        tag.setText(QStringLiteral("books"));
        tag.setStartIndex(3);
        tag.setEndIndex(9);
        const QTweetEntityHashtag tagCopy = tag;
        tag.setText(QStringLiteral("films"));
        QCOMPARE(tagCopy.text(), QStringLiteral("books"));
        QCOMPARE(tagCopy.endIndex(), 9);
    }

    void otherValues()
    {
        QTweetSearchResult result;
        // This form is "weekday, day month year time offset" and is read as UTC. Text that does
        // not parse gives a null QDateTime.
        result.setCreatedAt(QStringLiteral("Sat, 31 Jul 2010 14:11:31 +0000"));
        QCOMPARE(result.createdAt(), QDateTime(QDate(2010, 7, 31), QTime(14, 11, 31), Qt::UTC));
        result.setCreatedAt(QStringLiteral("not a date"));
        QVERIFY(result.createdAt().isNull());
        result.setText(QStringLiteral("found"));

        QTweetSearchPageResults page;
        page.setResults({ result });
        page.setMaxId(9);
        page.setSinceId(1);
        const QTweetSearchPageResults pageCopy = page;
        page.setResults({});
        QCOMPARE(pageCopy.results().value(0).text(), QStringLiteral("found"));
        QCOMPARE(pageCopy.maxid(), 9);
        QCOMPARE(pageCopy.sinceid(), 1);

        QTweetDMStatus message;
        // Direct messages use the other form, "weekday month day time offset year", also read as
        // UTC.
        message.setCreatedAt(QStringLiteral("Wed Aug 27 13:08:45 +0000 2008"));
        QCOMPARE(message.createdAt(), QDateTime(QDate(2008, 8, 27), QTime(13, 8, 45), Qt::UTC));
        QTweetUser sender;
        sender.setId(3);
        message.setSender(sender);
        QCOMPARE(message.sender().id(), 3);

        QTweetList list;
        list.setFollowing(true);
        list.setMemberCount(12);
        const QTweetList listCopy = list;
        list.setFollowing(false);
        QVERIFY(listCopy.following());
        QCOMPARE(listCopy.memberCount(), 12);
    }

    void travelsInVariant()
    {
        QTweetStatus status;
        status.setText(QStringLiteral("boxed"));
        // QVariant::fromValue needs QList<QTweetStatus> to be declared as a metatype; QSignalSpy
        // in the timeline tests reads parsedStatuses the same way.
        const QVariant variant = QVariant::fromValue(QList<QTweetStatus> { status });
        QCOMPARE(variant.value<QList<QTweetStatus>>().value(0).text(), QStringLiteral("boxed"));
    }
};

QTEST_GUILESS_MAIN(TestTwitterValues)
#include "tst_twitter_values.moc"
