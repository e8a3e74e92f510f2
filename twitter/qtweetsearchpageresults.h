/*
 * Declares an implicitly shared value type for one page of search results, with its data class
 * kept out of the header; copies share one record until a setter writes.
 */
#pragma once

#include "qtweetsearchresult.h"
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>

/* Defined only in the .cpp, which is why the copy, assignment and destructor are declared here
   rather than left implicit. */
class QTweetSearchPageResultsData;

class QTweetSearchPageResults
{
public:
    QTweetSearchPageResults();
    QTweetSearchPageResults(const QTweetSearchPageResults &other);
    QTweetSearchPageResults &operator=(const QTweetSearchPageResults &other);
    ~QTweetSearchPageResults();

    qint64 maxid() const;
    void setMaxId(qint64 maxid);
    QByteArray nextPage() const;
    void setNextPage(const QByteArray &nextPage);
    int page() const;
    void setPage(int page);
    QByteArray query() const;
    void setQuery(const QByteArray &query);
    QByteArray refreshUrl() const;
    void setRefreshUrl(const QByteArray &refreshUrl);
    QList<QTweetSearchResult> results() const;
    void setResults(const QList<QTweetSearchResult> &results);
    int resultsPerPage() const;
    void setResultsPerPage(int resultsPerPage);
    qint64 sinceid() const;
    void setSinceId(qint64 sinceid);
    int total() const;
    void setTotal(int total);

private:
    QSharedDataPointer<QTweetSearchPageResultsData> d;
};

Q_DECLARE_METATYPE(QTweetSearchPageResults)
