/*
 * Implements QTweetUser as an implicitly shared value. Every setter writes through d, which first
 * copies the record if other users still share it. The user's latest status is flattened into the
 * status fields: setStatus copies eight plain values out of a QTweetStatus, and status() builds a
 * fresh QTweetStatus from them. Only those values survive a round trip. twitterDateToQDateTime
 * turns the API's fixed-layout date text into a UTC date-time.
 */
#include "qtweetuser.h"

#include "qtweetstatus.h"

#include <QSharedData>

// QSharedData supplies the reference count that QSharedDataPointer uses to decide when to copy
// this record.
class QTweetUserData : public QSharedData
{
public:
    bool contributorsEnabled = false;
    QDateTime createdAt;
    QString description;
    int favouritesCount = 0;
    int followersCount = 0;
    int friendsCount = 0;
    bool geoEnabled = false;
    qint64 id = 0;
    QString lang;
    int listedCount = 0;
    QString location;
    QString name;
    QString profileImageUrl;
    bool isProtected = false;
    QString screenName;
    int statusesCount = 0;
    QString timezone;
    QString url;
    int utcOffset = 0;
    bool verified = false;

    // Defaults are zero and empty, so status() on a user whose status was never set returns id 0
    // and empty text.
    qint64 statusId = 0;
    QString statusText;
    QDateTime statusCreatedAt;
    qint64 statusInReplyToUserId = 0;
    QString statusInReplyToScreenName;
    qint64 statusInReplyToStatusId = 0;
    bool statusFavorited = false;
    QString statusSource;
};

// Every user gets its own record here, so d is never null for the getters and setters below.
QTweetUser::QTweetUser()
    : d(new QTweetUserData)
{ }

// Defaulted here, where QTweetUserData is complete. A copy only raises the record's reference
// count and leaves the values shared.
QTweetUser::QTweetUser(const QTweetUser &other) = default;

QTweetUser &QTweetUser::operator=(const QTweetUser &other) = default;

QTweetUser::~QTweetUser() = default;

bool QTweetUser::isContributorsEnabled() const
{
    return d->contributorsEnabled;
}
void QTweetUser::setContributorsEnabled(bool enabled)
{
    // A write through the non-const d copies the record first if it is shared. For example, after
    // u2 = u1, setting a value on u2 leaves u1 unchanged.
    d->contributorsEnabled = enabled;
}
QDateTime QTweetUser::createdAt() const
{
    return d->createdAt;
}
void QTweetUser::setCreatedAt(const QDateTime &createdAt)
{
    d->createdAt = createdAt;
}

void QTweetUser::setCreatedAt(const QString &twitterDate)
{
    // Text the parser cannot read stores a null QDateTime, replacing any earlier value.
    d->createdAt = twitterDateToQDateTime(twitterDate);
}

QString QTweetUser::description() const
{
    return d->description;
}
void QTweetUser::setDescription(const QString &description)
{
    d->description = description;
}
int QTweetUser::favouritesCount() const
{
    return d->favouritesCount;
}
void QTweetUser::setFavouritesCount(int count)
{
    d->favouritesCount = count;
}
int QTweetUser::followersCount() const
{
    return d->followersCount;
}
void QTweetUser::setFollowersCount(int count)
{
    d->followersCount = count;
}
int QTweetUser::friendsCount() const
{
    return d->friendsCount;
}
void QTweetUser::setFriendsCount(int count)
{
    d->friendsCount = count;
}
bool QTweetUser::isGeoEnabled() const
{
    return d->geoEnabled;
}
void QTweetUser::setGeoEnabled(bool enabled)
{
    d->geoEnabled = enabled;
}
qint64 QTweetUser::id() const
{
    return d->id;
}
void QTweetUser::setId(qint64 id)
{
    d->id = id;
}
QString QTweetUser::lang() const
{
    return d->lang;
}
void QTweetUser::setLang(const QString &lang)
{
    d->lang = lang;
}
int QTweetUser::listedCount() const
{
    return d->listedCount;
}
void QTweetUser::setListedCount(int count)
{
    d->listedCount = count;
}
QString QTweetUser::location() const
{
    return d->location;
}
void QTweetUser::setLocation(const QString &location)
{
    d->location = location;
}
QString QTweetUser::name() const
{
    return d->name;
}
void QTweetUser::setName(const QString &name)
{
    d->name = name;
}
QString QTweetUser::profileImageUrl() const
{
    return d->profileImageUrl;
}
void QTweetUser::setprofileImageUrl(const QString &url)
{
    d->profileImageUrl = url;
}
bool QTweetUser::isProtected() const
{
    return d->isProtected;
}
void QTweetUser::setProtected(bool isProtected)
{
    d->isProtected = isProtected;
}
QString QTweetUser::screenName() const
{
    return d->screenName;
}
void QTweetUser::setScreenName(const QString &screenName)
{
    d->screenName = screenName;
}
int QTweetUser::statusesCount() const
{
    return d->statusesCount;
}
void QTweetUser::setStatusesCount(int count)
{
    d->statusesCount = count;
}
QString QTweetUser::timezone() const
{
    return d->timezone;
}
void QTweetUser::setTimezone(const QString &timezone)
{
    d->timezone = timezone;
}
QString QTweetUser::url() const
{
    return d->url;
}
void QTweetUser::setUrl(const QString &url)
{
    d->url = url;
}
int QTweetUser::utcOffset() const
{
    return d->utcOffset;
}
void QTweetUser::setUtcOffset(int offset)
{
    d->utcOffset = offset;
}
bool QTweetUser::isVerified() const
{
    return d->verified;
}
void QTweetUser::setVerified(bool verified)
{
    d->verified = verified;
}

QTweetStatus QTweetUser::status() const
{
    // A new status. Its user, place, retweet and entities stay at their defaults because the user
    // record does not keep them.
    QTweetStatus status;
    status.setId(d->statusId);
    status.setText(d->statusText);
    status.setCreatedAt(d->statusCreatedAt);
    status.setInReplyToUserId(d->statusInReplyToUserId);
    status.setInReplyToScreenName(d->statusInReplyToScreenName);
    status.setInReplyToStatusId(d->statusInReplyToStatusId);
    status.setFavorited(d->statusFavorited);
    status.setSource(d->statusSource);
    return status;
}

void QTweetUser::setStatus(const QTweetStatus &status)
{
    // The raw pointer is used for the eight writes below. It stays valid only while d is neither
    // reassigned nor copied again.
    QTweetUserData *data = d.data(); // detaches once
    data->statusId = status.id();
    data->statusText = status.text();
    data->statusCreatedAt = status.createdAt();
    data->statusInReplyToScreenName = status.inReplyToScreenName();
    data->statusInReplyToStatusId = status.inReplyToStatusId();
    data->statusInReplyToUserId = status.inReplyToUserId();
    data->statusFavorited = status.favorited();
    data->statusSource = status.source();
}

QDateTime QTweetUser::twitterDateToQDateTime(const QString &twitterDate)
{
    // "Wed Aug 27 13:08:45 +0000 2008": day, month and day of month, then the year at the end.
    const QString dateText = twitterDate.left(11) + twitterDate.right(4);
    // For "Wed Aug 27 13:08:45 +0000 2008", left(11) gives "Wed Aug 27 " and right(4) gives
    // "2008", so the text parsed here is "Wed Aug 27 2008".
    const QDate date = QDate::fromString(dateText, Qt::TextDate);
    // mid(11, 8) gives "13:08:45". The "+0000" offset is never read, which is why the result is
    // always built as UTC.
    const QTime time = QTime::fromString(twitterDate.mid(11, 8), Qt::TextDate);
    // The slices assume that exact layout. Text laid out differently gives slices that fail to
    // parse or that parse to other values.
    if (date.isValid() && time.isValid())
        return QDateTime(date, time, Qt::UTC);
    // A null QDateTime, which the QDateTime setter overload then stores as is.
    return QDateTime();
}
