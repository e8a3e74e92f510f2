/*
 * Stores one user mention: a screen name, a name, a 64-bit user id and two indexes, in data that
 * copies share through QSharedDataPointer. Getters read through the shared data without copying
 * it. A setter on a shared object first gives it its own copy of the data, so other copies keep
 * their old values.
 */
#include "qtweetentityusermentions.h"

#include <QSharedData>

class QTweetEntityUserMentionsData : public QSharedData
{
public:
    QString screenName;
    QString name;
    qint64 userid = 0;
    int startIndex = 0;
    int endIndex = 0;
};

// Each default-constructed mention allocates fresh data, so two new objects never share it.
QTweetEntityUserMentions::QTweetEntityUserMentions()
    : d(new QTweetEntityUserMentionsData)
{ }

QTweetEntityUserMentions::QTweetEntityUserMentions(const QTweetEntityUserMentions &other) = default;

QTweetEntityUserMentions &QTweetEntityUserMentions::operator=(const QTweetEntityUserMentions &other)
    = default;

QTweetEntityUserMentions::~QTweetEntityUserMentions() = default;

QString QTweetEntityUserMentions::screenName() const
{
    return d->screenName;
}

void QTweetEntityUserMentions::setScreenName(const QString &screenName)
{
    d->screenName = screenName;
}

QString QTweetEntityUserMentions::name() const
{
    return d->name;
}

void QTweetEntityUserMentions::setName(const QString &name)
{
    d->name = name;
}

qint64 QTweetEntityUserMentions::userid() const
{
    return d->userid;
}

void QTweetEntityUserMentions::setUserid(qint64 userid)
{
    d->userid = userid;
}

int QTweetEntityUserMentions::startIndex() const
{
    return d->startIndex;
}

void QTweetEntityUserMentions::setStartIndex(int startIndex)
{
    d->startIndex = startIndex;
}

int QTweetEntityUserMentions::endIndex() const
{
    return d->endIndex;
}

void QTweetEntityUserMentions::setEndIndex(int endIndex)
{
    d->endIndex = endIndex;
}
