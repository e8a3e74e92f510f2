/*
 * Keeps a list's fields in a shared QTweetListData behind a QSharedDataPointer, so copies of a
 * QTweetList share one record until a setter writes. Getters read through the const pointer and
 * never copy the record; each setter's non-const access detaches first when the record is shared,
 * so changing one copy leaves the others as they were.
 */
#include "qtweetlist.h"

#include <QSharedData>

// Counts, flag and id start at zero or false; the strings start empty and the user
// default-constructed.
class QTweetListData : public QSharedData
{
public:
    QString mode;
    QString description;
    bool following = false;
    int memberCount = 0;
    QString fullName;
    int subscriberCount = 0;
    QString slug;
    QString name;
    qint64 id = 0;
    QString uri;
    QTweetUser user;
};

QTweetList::QTweetList()
    : d(new QTweetListData)
{ }

// Copy, assignment and destructor are defaulted here, where QTweetListData is complete, because
// the shared pointer needs the full type to copy and delete it.
QTweetList::QTweetList(const QTweetList &other) = default;

QTweetList &QTweetList::operator=(const QTweetList &other) = default;

QTweetList::~QTweetList() = default;

QString QTweetList::mode() const
{
    return d->mode;
}

void QTweetList::setMode(const QString &mode)
{
    d->mode = mode;
}

QString QTweetList::description() const
{
    return d->description;
}

void QTweetList::setDescription(const QString &description)
{
    d->description = description;
}

bool QTweetList::following() const
{
    return d->following;
}

void QTweetList::setFollowing(bool following)
{
    d->following = following;
}

int QTweetList::memberCount() const
{
    return d->memberCount;
}

void QTweetList::setMemberCount(int memberCount)
{
    d->memberCount = memberCount;
}

QString QTweetList::fullName() const
{
    return d->fullName;
}

void QTweetList::setFullName(const QString &fullName)
{
    d->fullName = fullName;
}

int QTweetList::subscriberCount() const
{
    return d->subscriberCount;
}

void QTweetList::setSubscriberCount(int subscriberCount)
{
    d->subscriberCount = subscriberCount;
}

QString QTweetList::slug() const
{
    return d->slug;
}

void QTweetList::setSlug(const QString &slug)
{
    d->slug = slug;
}

QString QTweetList::name() const
{
    return d->name;
}

void QTweetList::setName(const QString &name)
{
    d->name = name;
}

qint64 QTweetList::id() const
{
    return d->id;
}

void QTweetList::setId(qint64 id)
{
    d->id = id;
}

QString QTweetList::uri() const
{
    return d->uri;
}

void QTweetList::setUri(const QString &uri)
{
    d->uri = uri;
}

QTweetUser QTweetList::user() const
{
    return d->user;
}

void QTweetList::setUser(const QTweetUser &user)
{
    d->user = user;
}
