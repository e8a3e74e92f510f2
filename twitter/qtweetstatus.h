/*
 * Holds one tweet's values in a private record behind a QSharedDataPointer, so copying a status is
 * cheap and the record is only duplicated when a copy is changed through a setter. The URL,
 * hashtag, mention and media entities are appended one at a time through the add methods, and
 * their getters return lists by value. Q_DECLARE_METATYPE lets a status be stored in a QVariant.
 */
#pragma once

#include "qtweetentityhashtag.h"
#include "qtweetentitymedia.h"
#include "qtweetentityurl.h"
#include "qtweetentityusermentions.h"
#include "qtweetplace.h"
#include "qtweetuser.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class QTweetStatusData;

// One tweet. Implicitly shared: copies share one record until one of them is changed.
class QTweetStatus
{
public:
    QTweetStatus();
    // The copy, assignment and destructor are declared here and not inline, because
    // QSharedDataPointer needs the complete QTweetStatusData type to copy or delete the record.
    QTweetStatus(const QTweetStatus &other);
    QTweetStatus &operator=(const QTweetStatus &other);
    ~QTweetStatus();

    qint64 id() const;
    void setId(qint64 id);
    QString text() const;
    void setText(const QString &text);
    QDateTime createdAt() const;
    void setCreatedAt(const QDateTime &createdAt);
    void setCreatedAt(const QString &twitterDate);
    qint64 inReplyToUserId() const;
    void setInReplyToUserId(qint64 id);
    QString inReplyToScreenName() const;
    void setInReplyToScreenName(const QString &screenName);
    qint64 inReplyToStatusId() const;
    void setInReplyToStatusId(qint64 id);
    bool favorited() const;
    void setFavorited(bool favorited);
    QString source() const;
    void setSource(const QString &source);
    QTweetUser user() const;
    void setUser(const QTweetUser &user);
    // A default status when there is none.
    QTweetStatus retweetedStatus() const;
    void setRetweetedStatus(const QTweetStatus &status);
    QTweetPlace place() const;
    void setPlace(const QTweetPlace &place);

    QList<QTweetEntityUrl> urlEntities() const;
    void addUrlEntity(const QTweetEntityUrl &entity);
    QList<QTweetEntityHashtag> hashtagEntities() const;
    void addHashtagEntity(const QTweetEntityHashtag &entity);
    QList<QTweetEntityUserMentions> userMentionsEntities() const;
    void addUserMentionsEntity(const QTweetEntityUserMentions &entity);
    QList<QTweetEntityMedia> mediaEntities() const;
    void addMediaEntity(const QTweetEntityMedia &entity);

    qint64 userid() const;
    bool isRetweet() const;

private:
    // Shared record. Each non-const access goes through QSharedDataPointer, which copies the
    // record first if another status still shares it.
    QSharedDataPointer<QTweetStatusData> d;
};

Q_DECLARE_METATYPE(QTweetStatus)
