/*
 * Stores a hashtag's text and two indexes in data that copies share through QSharedDataPointer. A
 * setter detaches the object it is called on before writing. The indexes start at 0 and are stored
 * as given, with no check that start precedes end.
 */
#include "qtweetentityhashtag.h"

#include <QSharedData>

class QTweetEntityHashtagData : public QSharedData
{
public:
    QString text;
    int startIndex = 0;
    int endIndex = 0;
};

QTweetEntityHashtag::QTweetEntityHashtag()
    : d(new QTweetEntityHashtagData)
{ }

QTweetEntityHashtag::QTweetEntityHashtag(const QTweetEntityHashtag &other) = default;

QTweetEntityHashtag &QTweetEntityHashtag::operator=(const QTweetEntityHashtag &other) = default;

QTweetEntityHashtag::~QTweetEntityHashtag() = default;

QString QTweetEntityHashtag::text() const
{
    return d->text;
}

void QTweetEntityHashtag::setText(const QString &text)
{
    d->text = text;
}

int QTweetEntityHashtag::startIndex() const
{
    return d->startIndex;
}

void QTweetEntityHashtag::setStartIndex(int startIndex)
{
    d->startIndex = startIndex;
}

int QTweetEntityHashtag::endIndex() const
{
    return d->endIndex;
}

void QTweetEntityHashtag::setEndIndex(int endIndex)
{
    d->endIndex = endIndex;
}
