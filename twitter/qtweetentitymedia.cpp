/*
 * Stores one media entity as shared value data: several address strings, two indexes, and a size
 * for each of the four SizeKind values. The sizes sit in a four-slot array indexed by the enum's
 * value, so Large reads slot 0 and Thumb reads slot 3. Every slot starts as QSize(-1, -1), an
 * invalid size, until it is set. Copies share the data through QSharedDataPointer until a setter
 * detaches one.
 */
#include "qtweetentitymedia.h"

#include <QSharedData>

class QTweetEntityMediaData : public QSharedData
{
public:
    QString idString;
    QString mediaUrl;
    QString mediaUrlHttps;
    QString url;
    QString displayUrl;
    QString expandedUrl;
    int startIndex = 0;
    int endIndex = 0;
    QSize sizes[4] = { QSize(-1, -1), QSize(-1, -1), QSize(-1, -1), QSize(-1, -1) };
};

QTweetEntityMedia::QTweetEntityMedia()
    : d(new QTweetEntityMediaData)
{ }

QTweetEntityMedia::QTweetEntityMedia(const QTweetEntityMedia &other) = default;

QTweetEntityMedia &QTweetEntityMedia::operator=(const QTweetEntityMedia &other) = default;

QTweetEntityMedia::~QTweetEntityMedia() = default;

QString QTweetEntityMedia::idString() const
{
    return d->idString;
}

void QTweetEntityMedia::setIdString(const QString &idString)
{
    d->idString = idString;
}

QString QTweetEntityMedia::mediaUrl() const
{
    return d->mediaUrl;
}

void QTweetEntityMedia::setMediaUrl(const QString &mediaUrl)
{
    d->mediaUrl = mediaUrl;
}

QString QTweetEntityMedia::mediaUrlHttps() const
{
    return d->mediaUrlHttps;
}

void QTweetEntityMedia::setMediaUrlHttps(const QString &mediaUrlHttps)
{
    d->mediaUrlHttps = mediaUrlHttps;
}

QString QTweetEntityMedia::url() const
{
    return d->url;
}

void QTweetEntityMedia::setUrl(const QString &url)
{
    d->url = url;
}

QString QTweetEntityMedia::displayUrl() const
{
    return d->displayUrl;
}

void QTweetEntityMedia::setDisplayUrl(const QString &displayUrl)
{
    d->displayUrl = displayUrl;
}

QString QTweetEntityMedia::expandedUrl() const
{
    return d->expandedUrl;
}

void QTweetEntityMedia::setExpandedUrl(const QString &expandedUrl)
{
    d->expandedUrl = expandedUrl;
}

int QTweetEntityMedia::startIndex() const
{
    return d->startIndex;
}

void QTweetEntityMedia::setStartIndex(int startIndex)
{
    d->startIndex = startIndex;
}

int QTweetEntityMedia::endIndex() const
{
    return d->endIndex;
}

void QTweetEntityMedia::setEndIndex(int endIndex)
{
    d->endIndex = endIndex;
}

QSize QTweetEntityMedia::size(SizeKind kind) const
{
    // The range check guards the array, because an enum value can be cast from any int.
    // size(SizeKind(7)) returns QSize(-1, -1), the same as an unset slot, so callers cannot tell
    // the two cases apart.
    if (kind < Large || kind > Thumb)
        return QSize(-1, -1);
    return d->sizes[kind];
}

void QTweetEntityMedia::setSize(SizeKind kind, const QSize &size)
{
    // An out-of-range kind returns before d is written through, so the data stays untouched and is
    // not detached.
    if (kind < Large || kind > Thumb)
        return;
    d->sizes[kind] = size;
}
