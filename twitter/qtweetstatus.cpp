/*
 * Stores a status in a shared QTweetStatusData behind a QSharedDataPointer: copies share the
 * record, getters read it without copying, and setters and add calls detach first. A retweet is
 * another QTweetStatus owned through a unique_ptr, which lets the type nest itself; the record's
 * copy constructor gives each detached record its own wrapper around the same retweet data.
 * retweetedStatus() returns a default status when there is none, so isRetweet() is the way to tell
 * the cases apart.
 */
#include "qtweetstatus.h"

#include <QSharedData>

#include <memory>

class QTweetStatusData : public QSharedData
{
public:
    QTweetStatusData() = default;
    // On detach the retweet is a new object that shares the old one's record.
    QTweetStatusData(const QTweetStatusData &other)
        : QSharedData(other)
        , id(other.id)
        , text(other.text)
        , createdAt(other.createdAt)
        , inReplyToUserId(other.inReplyToUserId)
        , inReplyToScreenName(other.inReplyToScreenName)
        , inReplyToStatusId(other.inReplyToStatusId)
        , favorited(other.favorited)
        , source(other.source)
        , user(other.user)
        , retweetedStatus(other.retweetedStatus
                  ? std::make_unique<QTweetStatus>(*other.retweetedStatus)
                  : nullptr)
        , place(other.place)
        , urlEntities(other.urlEntities)
        , hashtagEntities(other.hashtagEntities)
        , userMentionsEntities(other.userMentionsEntities)
        , mediaEntities(other.mediaEntities)
    { }
    // Detaching only copy-constructs a record from the old one, so assignment is deleted.
    QTweetStatusData &operator=(const QTweetStatusData &) = delete;

    qint64 id = 0;
    QString text;
    QDateTime createdAt;
    qint64 inReplyToUserId = 0;
    QString inReplyToScreenName;
    qint64 inReplyToStatusId = 0;
    bool favorited = false;
    QString source;
    QTweetUser user;
    // Null when the status is not a retweet; destroying the record destroys the wrapper with it.
    std::unique_ptr<QTweetStatus> retweetedStatus;
    QTweetPlace place;
    QList<QTweetEntityUrl> urlEntities;
    QList<QTweetEntityHashtag> hashtagEntities;
    QList<QTweetEntityUserMentions> userMentionsEntities;
    QList<QTweetEntityMedia> mediaEntities;
};

QTweetStatus::QTweetStatus()
    : d(new QTweetStatusData)
{ }

// Copying shares the record and only raises its reference count.
QTweetStatus::QTweetStatus(const QTweetStatus &other) = default;

QTweetStatus &QTweetStatus::operator=(const QTweetStatus &other) = default;

QTweetStatus::~QTweetStatus() = default;

qint64 QTweetStatus::id() const
{
    return d->id;
}
void QTweetStatus::setId(qint64 id)
{
    d->id = id;
}
QString QTweetStatus::text() const
{
    return d->text;
}
void QTweetStatus::setText(const QString &text)
{
    d->text = text;
}
QDateTime QTweetStatus::createdAt() const
{
    return d->createdAt;
}
void QTweetStatus::setCreatedAt(const QDateTime &createdAt)
{
    d->createdAt = createdAt;
}

void QTweetStatus::setCreatedAt(const QString &twitterDate)
{
    // The string form goes through QTweetUser's date reader rather than a parser of its own.
    d->createdAt = QTweetUser::twitterDateToQDateTime(twitterDate);
}

qint64 QTweetStatus::inReplyToUserId() const
{
    return d->inReplyToUserId;
}
void QTweetStatus::setInReplyToUserId(qint64 id)
{
    d->inReplyToUserId = id;
}
QString QTweetStatus::inReplyToScreenName() const
{
    return d->inReplyToScreenName;
}

void QTweetStatus::setInReplyToScreenName(const QString &screenName)
{
    d->inReplyToScreenName = screenName;
}

qint64 QTweetStatus::inReplyToStatusId() const
{
    return d->inReplyToStatusId;
}
void QTweetStatus::setInReplyToStatusId(qint64 id)
{
    d->inReplyToStatusId = id;
}
bool QTweetStatus::favorited() const
{
    return d->favorited;
}
void QTweetStatus::setFavorited(bool favorited)
{
    d->favorited = favorited;
}
QString QTweetStatus::source() const
{
    return d->source;
}
void QTweetStatus::setSource(const QString &source)
{
    d->source = source;
}
QTweetUser QTweetStatus::user() const
{
    return d->user;
}
void QTweetStatus::setUser(const QTweetUser &user)
{
    d->user = user;
}

QTweetStatus QTweetStatus::retweetedStatus() const
{
    // No retweet gives a fresh default status, not an error.
    if (!d->retweetedStatus)
        return QTweetStatus();
    return *d->retweetedStatus;
}

void QTweetStatus::setRetweetedStatus(const QTweetStatus &status)
{
    // Copy first: the argument may be our own retweet, which detaching could free.
    const QTweetStatus copy(status);
    // The non-const data() detaches, so a shared record is copied before the write, including its
    // retweet wrapper.
    QTweetStatusData *data = d.data();
    // The wrapper is created once and then reassigned, so later calls replace the retweet in
    // place.
    if (!data->retweetedStatus)
        data->retweetedStatus = std::make_unique<QTweetStatus>();
    *data->retweetedStatus = copy;
}

QTweetPlace QTweetStatus::place() const
{
    return d->place;
}
void QTweetStatus::setPlace(const QTweetPlace &place)
{
    d->place = place;
}
QList<QTweetEntityUrl> QTweetStatus::urlEntities() const
{
    return d->urlEntities;
}
void QTweetStatus::addUrlEntity(const QTweetEntityUrl &entity)
{
    // Appends keep arrival order and detach the record first if it is shared.
    d->urlEntities.append(entity);
}

QList<QTweetEntityHashtag> QTweetStatus::hashtagEntities() const
{
    return d->hashtagEntities;
}

void QTweetStatus::addHashtagEntity(const QTweetEntityHashtag &entity)
{
    d->hashtagEntities.append(entity);
}

QList<QTweetEntityUserMentions> QTweetStatus::userMentionsEntities() const
{
    return d->userMentionsEntities;
}

void QTweetStatus::addUserMentionsEntity(const QTweetEntityUserMentions &entity)
{
    d->userMentionsEntities.append(entity);
}

QList<QTweetEntityMedia> QTweetStatus::mediaEntities() const
{
    return d->mediaEntities;
}

void QTweetStatus::addMediaEntity(const QTweetEntityMedia &entity)
{
    d->mediaEntities.append(entity);
}

qint64 QTweetStatus::userid() const
{
    // Taken from the stored user, so it is 0 until setUser gives one with an id.
    return d->user.id();
}
bool QTweetStatus::isRetweet() const
{
    // True once setRetweetedStatus has run, even if it was passed a default status.
    return d->retweetedStatus != nullptr;
}
