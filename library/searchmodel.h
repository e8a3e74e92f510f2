#pragma once

#include "booklistmodel.h"
#include "servicerecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// The catalogue search: the books found for one search text, narrowed by availability and, where
// the library lends audiobooks, by book type. A search is created on the server with its first
// page of result entries; the documents of each page are then fetched by their ids.
class SearchModel : public BookListModel
{
    Q_OBJECT
    Q_PROPERTY(QStringList availableSearchFilters READ availableSearchFilters CONSTANT)
    Q_PROPERTY(
        QStringList searchFilter READ searchFilter WRITE setSearchFilter NOTIFY searchFilterChanged)
    Q_PROPERTY(
        QStringList availableSearchBookTypeFilters READ availableSearchBookTypeFilters CONSTANT)
    Q_PROPERTY(QStringList searchBookTypeFilter READ searchBookTypeFilter WRITE
            setSearchBookTypeFilter NOTIFY searchFilterChanged)

public:
    // Result entries of one page, and of a whole search at most.
    static constexpr int MaxResults = 500;

    explicit SearchModel(DigitalLibrary *account = nullptr, QObject *parent = nullptr);
    ~SearchModel() override;

    // The labels, shown translated; they are kept as untranslated keys, and the setters take a
    // key or its translation.
    QStringList availableSearchFilters() const;
    QStringList searchFilter() const;
    void setSearchFilter(const QStringList &labels);
    QStringList availableSearchBookTypeFilters() const;
    QStringList searchBookTypeFilter() const;
    void setSearchBookTypeFilter(const QStringList &labels);
    // The untranslated keys of the chosen labels.
    QStringList searchFilterKeys() const { return m_searchFilter; }
    QStringList searchBookTypeFilterKeys() const { return m_searchBookTypeFilter; }

    // The search-source keys that the chosen labels give.
    QStringList searchSources() const;
    QString searchString() const { return m_searchString; }

    Q_INVOKABLE int totalNumberOfResults() const;

    void clear() override;

public slots:
    void search(const QString &searchString);
    void clearSearch();
    void load() override;
    void loadMore() override;
    void onSearchDone(bool success, const WSTSearchDocumentResultList &list);
    void onGetDocumentsDone(bool success, const QList<WSTDocument> &documents);
    void onSortOptionChanged();

signals:
    void searchDone();
    void searchFilterChanged();

private:
    void finishPage();

    bool m_loadLocked = false;
    // A search or page request, with its documents request, is under way.
    bool m_pageRunning = false;
    // Counts clear()s, so that an answer knows when it has been overtaken while being handled.
    quint64 m_serial = 0;
    // Result entries whose documents are in; the first index of the next page.
    int m_entriesTaken = 0;
    // Result entries of the page whose documents are being fetched.
    int m_pageEntries = 0;
    QString m_searchString;
    QStringList m_availableSearchFilters;
    QStringList m_searchFilter;
    QStringList m_availableSearchBookTypeFilters;
    QStringList m_searchBookTypeFilter;
    WSTSearchDocumentResultList m_lastResults;
};
