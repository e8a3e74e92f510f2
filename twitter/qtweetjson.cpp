/*
 * Builds status, user, place and entity values from parsed JSON objects without ever failing: a
 * missing key or a value of the wrong type leaves the target field at its default. toStatus is the
 * hub, reading the user through toUser, a nested retweet through itself, the place through toPlace
 * and each entity array through its entity reader; toUser in turn reads an embedded status back
 * through toStatus. Numbers pass through toInt64 or toInt, which clamp instead of overflowing.
 */
#include "qtweetjson.h"

#include "qtweetstatus.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

#include <cmath>
#include <limits>

namespace QTweetJson {

namespace {

// Converts a double to Int by cutting toward zero and clamping, with NaN giving 0; for qint64,
// 1e19 gives the maximum and -2.7 gives -2.
template <typename Int> Int saturate(double value)
{
    if (std::isnan(value))
        return 0;
    // Both bounds are powers of two, so they are exact as doubles.
    constexpr double upper = -static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double lower = static_cast<double>(std::numeric_limits<Int>::min());
    // The maximum, 2^63 - 1 for qint64, has no exact double, so upper is 2^63, the first value
    // past the range, and reaching it already overflows.
    if (value >= upper)
        return std::numeric_limits<Int>::max();
    if (value <= lower)
        return std::numeric_limits<Int>::min();
    // Here value lies strictly inside the range, so the cast after trunc is defined.
    return static_cast<Int>(std::trunc(value));
}

QString text(const QJsonObject &object, QLatin1String key)
{
    // A missing key or a non-string value yields an empty string.
    return object.value(key).toString();
}

// Every entity kind carries where it stands in the text as "indices": [start, end].
template <typename Entity> void readIndices(const QJsonObject &object, Entity &entity)
{
    // A missing or short array gives undefined elements, which toInt turns into 0.
    const QJsonArray indices = object.value(QLatin1String("indices")).toArray();
    entity.setStartIndex(toInt(indices.at(0)));
    entity.setEndIndex(toInt(indices.at(1)));
}

// Accepts only an object whose type is "Polygon" with one ring of exactly four points, setting *ok
// to true once those checks pass; any other shape returns a default box with *ok false. The
// points' own contents are not checked, so a non-numeric coordinate reads as 0.0.
QTweetGeoBoundingBox toBoundingBox(const QJsonObject &object, bool *ok)
{
    *ok = false;
    if (object.value(QLatin1String("type")).toString() != QLatin1String("Polygon"))
        return {};
    const QJsonArray rings = object.value(QLatin1String("coordinates")).toArray();
    if (rings.size() != 1)
        return {};
    const QJsonArray ring = rings.at(0).toArray();
    if (ring.size() != 4)
        return {};
    // Points come as [longitude, latitude].
    auto corner = [&ring](int i) {
        const QJsonArray point = ring.at(i).toArray();
        // Swaps the pair: a point [-122.5, 37.7] gives latitude 37.7 and longitude -122.5.
        return QTweetGeoCoord(point.at(1).toDouble(), point.at(0).toDouble());
    };
    *ok = true;
    // Ring points map in reverse: point 3 becomes the top-left corner, 2 top-right, 1 bottom-right
    // and 0 bottom-left.
    return QTweetGeoBoundingBox(corner(3), corner(2), corner(1), corner(0));
}

} // namespace

qint64 toInt64(const QJsonValue &value)
{
    // Strings, booleans, null and missing values give 0; isDouble is true for every JSON number,
    // integral or not.
    if (!value.isDouble())
        return 0;
    const QVariant variant = value.toVariant();
    // A number held as a 64-bit integer comes back as LongLong and is returned exactly, beyond the
    // 53 bits a double keeps; anything else, such as 2.5 or 1e20, goes through saturate and gives
    // 2 or the qint64 maximum.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    return saturate<qint64>(value.toDouble());
}

int toInt(const QJsonValue &value)
{
    // Reads as qint64 first, then clamps: 3000000000 gives 2147483647.
    const qint64 wide = toInt64(value);
    if (wide > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (wide < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(wide);
}

QList<QTweetStatus> toStatusList(const QJsonArray &array)
{
    QList<QTweetStatus> statuses;
    // A non-object element becomes a default status rather than being skipped.
    statuses.reserve(array.size());
    for (const QJsonValue &element : array)
        statuses.append(toStatus(element.toObject()));
    return statuses;
}

QTweetStatus toStatus(const QJsonObject &object)
{
    QTweetStatus status;
    status.setCreatedAt(text(object, QLatin1String("created_at")));
    status.setText(text(object, QLatin1String("text")));
    status.setId(toInt64(object.value(QLatin1String("id"))));
    status.setInReplyToUserId(toInt64(object.value(QLatin1String("in_reply_to_user_id"))));
    status.setInReplyToScreenName(text(object, QLatin1String("in_reply_to_screen_name")));
    status.setFavorited(object.value(QLatin1String("favorited")).toBool());
    // A missing user reads as an empty object, giving a user with id 0 and nothing else set.
    status.setUser(toUser(object.value(QLatin1String("user")).toObject()));
    status.setSource(text(object, QLatin1String("source")));
    status.setInReplyToStatusId(toInt64(object.value(QLatin1String("in_reply_to_status_id"))));

    // Recurses once per nested retweet, storing the result through setRetweetedStatus.
    if (object.contains(QLatin1String("retweeted_status")))
        status.setRetweetedStatus(
            toStatus(object.value(QLatin1String("retweeted_status")).toObject()));

    const QJsonValue place = object.value(QLatin1String("place"));
    // An explicit null keeps the status's default place.
    if (!place.isNull())
        status.setPlace(toPlace(place.toObject()));

    // Each entity list keeps the order of its JSON array; a missing list adds nothing.
    if (object.contains(QLatin1String("entities"))) {
        const QJsonObject entities = object.value(QLatin1String("entities")).toObject();
        const QJsonArray urls = entities.value(QLatin1String("urls")).toArray();
        for (const QJsonValue &url : urls)
            status.addUrlEntity(toUrlEntity(url.toObject()));
        const QJsonArray hashtags = entities.value(QLatin1String("hashtags")).toArray();
        for (const QJsonValue &hashtag : hashtags)
            status.addHashtagEntity(toHashtagEntity(hashtag.toObject()));
        const QJsonArray mentions = entities.value(QLatin1String("user_mentions")).toArray();
        for (const QJsonValue &mention : mentions)
            status.addUserMentionsEntity(toUserMentionsEntity(mention.toObject()));
        const QJsonArray media = entities.value(QLatin1String("media")).toArray();
        for (const QJsonValue &item : media)
            status.addMediaEntity(toMediaEntity(item.toObject()));
    }
    return status;
}

QTweetUser toUser(const QJsonObject &object)
{
    QTweetUser user;
    // The id is read before the check so even the trimmed form carries it.
    user.setId(toInt64(object.value(QLatin1String("id"))));
    // A user object without a name is the trimmed form that carries only the id.
    if (!object.contains(QLatin1String("name")))
        return user;

    user.setName(text(object, QLatin1String("name")));
    user.setLocation(text(object, QLatin1String("location")));
    user.setprofileImageUrl(text(object, QLatin1String("profile_image_url")));
    user.setCreatedAt(text(object, QLatin1String("created_at")));
    // Counts and the UTC offset are clamped to int by toInt.
    user.setFavouritesCount(toInt(object.value(QLatin1String("favourites_count"))));
    user.setUrl(text(object, QLatin1String("url")));
    user.setUtcOffset(toInt(object.value(QLatin1String("utc_offset"))));
    user.setProtected(object.value(QLatin1String("protected")).toBool());
    user.setFollowersCount(toInt(object.value(QLatin1String("followers_count"))));
    user.setVerified(object.value(QLatin1String("verified")).toBool());
    user.setGeoEnabled(object.value(QLatin1String("geo_enabled")).toBool());
    user.setDescription(text(object, QLatin1String("description")));
    user.setTimezone(text(object, QLatin1String("time_zone")));
    user.setStatusesCount(toInt(object.value(QLatin1String("statuses_count"))));
    user.setScreenName(text(object, QLatin1String("screen_name")));
    user.setContributorsEnabled(object.value(QLatin1String("contributors_enabled")).toBool());
    user.setListedCount(toInt(object.value(QLatin1String("listed_count"))));
    user.setLang(text(object, QLatin1String("lang")));
    // An embedded status recurses back into toStatus, which reads that status's own user through
    // toUser.
    if (object.contains(QLatin1String("status")))
        user.setStatus(toStatus(object.value(QLatin1String("status")).toObject()));
    return user;
}

QTweetPlace toPlace(const QJsonObject &object)
{
    QTweetPlace place;
    place.setName(text(object, QLatin1String("name")));
    place.setCountryCode(text(object, QLatin1String("country_code")));
    place.setCountry(text(object, QLatin1String("country")));
    place.setID(text(object, QLatin1String("id")));
    place.setFullName(text(object, QLatin1String("full_name")));

    const QString type = text(object, QLatin1String("place_type"));
    // An unknown or missing place_type falls to Neighborhood, unlike the PointOfInterest default
    // of a fresh QTweetPlace.
    if (type == QLatin1String("poi"))
        place.setType(QTweetPlace::PointOfInterest);
    else if (type == QLatin1String("city"))
        place.setType(QTweetPlace::City);
    else if (type == QLatin1String("admin"))
        place.setType(QTweetPlace::Admin);
    else if (type == QLatin1String("country"))
        place.setType(QTweetPlace::Country);
    else
        place.setType(QTweetPlace::Neighborhood);

    const QJsonValue box = object.value(QLatin1String("bounding_box"));
    // The box is replaced only when toBoundingBox accepts its shape; otherwise the place keeps its
    // default box of four invalid corners.
    if (!box.isNull()) {
        bool ok = false;
        const QTweetGeoBoundingBox boundingBox = toBoundingBox(box.toObject(), &ok);
        if (ok)
            place.setBoundingBox(boundingBox);
    }
    return place;
}

QTweetEntityUrl toUrlEntity(const QJsonObject &object)
{
    QTweetEntityUrl entity;
    entity.setUrl(text(object, QLatin1String("url")));
    entity.setDisplayUrl(text(object, QLatin1String("display_url")));
    entity.setExpandedUrl(text(object, QLatin1String("expanded_url")));
    readIndices(object, entity);
    return entity;
}

QTweetEntityHashtag toHashtagEntity(const QJsonObject &object)
{
    QTweetEntityHashtag entity;
    entity.setText(text(object, QLatin1String("text")));
    readIndices(object, entity);
    return entity;
}

QTweetEntityUserMentions toUserMentionsEntity(const QJsonObject &object)
{
    QTweetEntityUserMentions entity;
    entity.setScreenName(text(object, QLatin1String("screen_name")));
    entity.setName(text(object, QLatin1String("name")));
    entity.setUserid(toInt64(object.value(QLatin1String("id"))));
    readIndices(object, entity);
    return entity;
}

QTweetEntityMedia toMediaEntity(const QJsonObject &object)
{
    QTweetEntityMedia entity;
    entity.setIdString(text(object, QLatin1String("id_str")));
    entity.setMediaUrl(text(object, QLatin1String("media_url")));
    entity.setMediaUrlHttps(text(object, QLatin1String("media_url_https")));
    entity.setUrl(text(object, QLatin1String("url")));
    entity.setDisplayUrl(text(object, QLatin1String("display_url")));
    entity.setExpandedUrl(text(object, QLatin1String("expanded_url")));

    const QJsonObject sizes = object.value(QLatin1String("sizes")).toObject();
    // Every one of the four kinds is set even when its entry is missing, so an absent sizes object
    // gives QSize(0, 0) for all four.
    static const struct
    {
        const char *key;
        QTweetEntityMedia::SizeKind kind;
    } kinds[] = {
        { "large", QTweetEntityMedia::Large },
        { "medium", QTweetEntityMedia::Medium },
        { "small", QTweetEntityMedia::Small },
        { "thumb", QTweetEntityMedia::Thumb },
    };
    for (const auto &kind : kinds) {
        const QJsonObject size = sizes.value(QLatin1String(kind.key)).toObject();
        entity.setSize(kind.kind,
            QSize(toInt(size.value(QLatin1String("w"))), toInt(size.value(QLatin1String("h")))));
    }

    readIndices(object, entity);
    return entity;
}

} // namespace QTweetJson
