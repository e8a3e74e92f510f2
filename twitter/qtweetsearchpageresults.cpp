/*
 * Keeps one search page's fields in a record held by a QSharedDataPointer, so copies share it, a
 * setter detaches a private copy before writing and getters never copy it. The results list is
 * stored whole: setResults replaces it and results() returns it, both as implicitly shared QList
 * copies rather than element by element.
 */
#include "qtweetsearchpageresults.h"

#include <QSharedData>

class QTweetSearchPageResultsData : public QSharedData
{
public:
    // Numeric fields start at zero and the byte-array fields empty, which is what a fresh object
    // reports before any setter runs.
    qint64 maxid = 0;
    QByteArray nextPage;
    int page = 0;
    QByteArray query;
    QByteArray refreshUrl;
    QList<QTweetSearchResult> results;
    int resultsPerPage = 0;
    qint64 sinceid = 0;
    int total = 0;
};

QTweetSearchPageResults::QTweetSearchPageResults()
    : d(new QTweetSearchPageResultsData)
{ }

// Defaulted here because the record type is complete only in this file.
QTweetSearchPageResults::QTweetSearchPageResults(const QTweetSearchPageResults &other) = default;

QTweetSearchPageResults &QTweetSearchPageResults::operator=(const QTweetSearchPageResults &other)
    = default;

QTweetSearchPageResults::~QTweetSearchPageResults() = default;

qint64 QTweetSearchPageResults::maxid() const
{
    return d->maxid;
}

void QTweetSearchPageResults::setMaxId(qint64 maxid)
{
    d->maxid = maxid;
}

QByteArray QTweetSearchPageResults::nextPage() const
{
    return d->nextPage;
}

void QTweetSearchPageResults::setNextPage(const QByteArray &nextPage)
{
    d->nextPage = nextPage;
}

int QTweetSearchPageResults::page() const
{
    return d->page;
}

void QTweetSearchPageResults::setPage(int page)
{
    d->page = page;
}

QByteArray QTweetSearchPageResults::query() const
{
    return d->query;
}

void QTweetSearchPageResults::setQuery(const QByteArray &query)
{
    d->query = query;
}

QByteArray QTweetSearchPageResults::refreshUrl() const
{
    return d->refreshUrl;
}

void QTweetSearchPageResults::setRefreshUrl(const QByteArray &refreshUrl)
{
    d->refreshUrl = refreshUrl;
}

QList<QTweetSearchResult> QTweetSearchPageResults::results() const
{
    return d->results;
}

// Replaces the whole list; there is no per-result append.
void QTweetSearchPageResults::setResults(const QList<QTweetSearchResult> &results)
{
    d->results = results;
}

int QTweetSearchPageResults::resultsPerPage() const
{
    return d->resultsPerPage;
}

void QTweetSearchPageResults::setResultsPerPage(int resultsPerPage)
{
    d->resultsPerPage = resultsPerPage;
}

qint64 QTweetSearchPageResults::sinceid() const
{
    return d->sinceid;
}

void QTweetSearchPageResults::setSinceId(qint64 sinceid)
{
    d->sinceid = sinceid;
}

int QTweetSearchPageResults::total() const
{
    return d->total;
}

void QTweetSearchPageResults::setTotal(int total)
{
    d->total = total;
}
