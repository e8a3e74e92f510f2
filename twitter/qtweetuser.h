#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class QTweetStatus;
class QTweetUserData;

// A Twitter account. Its latest status is kept as plain values, not as a QTweetStatus,
// so that a status and its user never own each other.
class QTweetUser
{
public:
    QTweetUser();
    QTweetUser(const QTweetUser &other);
    QTweetUser &operator=(const QTweetUser &other);
    ~QTweetUser();

    bool isContributorsEnabled() const;
    void setContributorsEnabled(bool enabled);
    QDateTime createdAt() const;
    void setCreatedAt(const QDateTime &createdAt);
    void setCreatedAt(const QString &twitterDate);
    QString description() const;
    void setDescription(const QString &description);
    int favouritesCount() const;
    void setFavouritesCount(int count);
    int followersCount() const;
    void setFollowersCount(int count);
    int friendsCount() const;
    void setFriendsCount(int count);
    bool isGeoEnabled() const;
    void setGeoEnabled(bool enabled);
    qint64 id() const;
    void setId(qint64 id);
    QString lang() const;
    void setLang(const QString &lang);
    int listedCount() const;
    void setListedCount(int count);
    QString location() const;
    void setLocation(const QString &location);
    QString name() const;
    void setName(const QString &name);
    QString profileImageUrl() const;
    void setprofileImageUrl(const QString &url);
    bool isProtected() const;
    void setProtected(bool isProtected);
    QString screenName() const;
    void setScreenName(const QString &screenName);
    int statusesCount() const;
    void setStatusesCount(int count);
    QString timezone() const;
    void setTimezone(const QString &timezone);
    QString url() const;
    void setUrl(const QString &url);
    int utcOffset() const;
    void setUtcOffset(int offset);
    bool isVerified() const;
    void setVerified(bool verified);

    // Only the status's own values are kept: no user, place, retweet or entities.
    QTweetStatus status() const;
    void setStatus(const QTweetStatus &status);

    // Reads Twitter's date form "Wed Aug 27 13:08:45 +0000 2008" as UTC, ignoring the
    // offset; anything else gives a null date-time.
    static QDateTime twitterDateToQDateTime(const QString &twitterDate);

private:
    QSharedDataPointer<QTweetUserData> d;
};

Q_DECLARE_METATYPE(QTweetUser)
