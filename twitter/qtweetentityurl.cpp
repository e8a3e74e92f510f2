/*
 * Stores one URL entity: three address strings (url, displayUrl, expandedUrl) and two indexes.
 * Copies share the data through QSharedDataPointer until a setter detaches the object being
 * written.
 */
#include "qtweetentityurl.h"

#include <QSharedData>

// The strings start empty and the indexes at 0, and nothing checks that the fields agree with each
// other.
class QTweetEntityUrlData : public QSharedData
{
public:
    QString displayUrl;
    QString url;
    QString expandedUrl;
    int startIndex = 0;
    int endIndex = 0;
};

QTweetEntityUrl::QTweetEntityUrl()
    : d(new QTweetEntityUrlData)
{ }

QTweetEntityUrl::QTweetEntityUrl(const QTweetEntityUrl &other) = default;

QTweetEntityUrl &QTweetEntityUrl::operator=(const QTweetEntityUrl &other) = default;

QTweetEntityUrl::~QTweetEntityUrl() = default;

QString QTweetEntityUrl::displayUrl() const
{
    return d->displayUrl;
}

void QTweetEntityUrl::setDisplayUrl(const QString &displayUrl)
{
    d->displayUrl = displayUrl;
}

QString QTweetEntityUrl::url() const
{
    return d->url;
}

void QTweetEntityUrl::setUrl(const QString &url)
{
    d->url = url;
}

QString QTweetEntityUrl::expandedUrl() const
{
    return d->expandedUrl;
}

void QTweetEntityUrl::setExpandedUrl(const QString &expandedUrl)
{
    d->expandedUrl = expandedUrl;
}

int QTweetEntityUrl::startIndex() const
{
    return d->startIndex;
}

void QTweetEntityUrl::setStartIndex(int startIndex)
{
    d->startIndex = startIndex;
}

int QTweetEntityUrl::endIndex() const
{
    return d->endIndex;
}

void QTweetEntityUrl::setEndIndex(int endIndex)
{
    d->endIndex = endIndex;
}
