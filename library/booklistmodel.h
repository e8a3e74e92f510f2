#pragma once

#include <memory>
#include <vector>

#include "servicerecords.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class DigitalLibrary;

// The base of every list of books shown in QML: one document per row, the book roles, the load
// state, the flag of a further page, the sort option and the filter. Every live list follows the
// account: book status changes, loan and hold list changes, and sign-in and sign-out. Fetching is
// the subclass's business (load(), loadMore()). A list works for the account it is given, the
// program's one account when none is.
class BookListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool loadDone READ loadDone NOTIFY stateChanged)
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)
    Q_PROPERTY(bool hasLoadMore READ hasLoadMore NOTIFY hasLoadMoreChanged)
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(QStringList sortOptions READ sortOptions CONSTANT)
    Q_PROPERTY(int sortOption READ sortOption WRITE setSortOption NOTIFY sortOptionChanged)
    Q_PROPERTY(bool sortingEnabled READ sortingEnabled CONSTANT)
    Q_PROPERTY(QStringList filterOptions READ filterOptions NOTIFY filterOptionsChanged)
    Q_PROPERTY(QStringList filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(bool filteringEnabled READ filteringEnabled CONSTANT)
    Q_PROPERTY(bool audioBooksEnabled READ audioBooksEnabled CONSTANT)

public:
    // The book roles; 44 has neither name nor value, 132 and up belong to subclasses.
    enum Roles {
        BookTitleRole = 0,
        BookIDRole = 33,
        BookAuthorRole = 34,
        BookPublisherRole = 35,
        BookPublishedYearRole = 36,
        BookRatingRole = 37,
        BookSummaryRole = 38,
        BookSmallCoverRole = 39,
        BookMediumCoverRole = 40,
        BookBigCoverRole = 41,
        BookFormatRole = 42,
        BookStatusRole = 43,
        IsBookFilteredRole = 45,
        SubTitleRole = 46,
        FirstSubclassRole = 132,
    };

    enum SortOption { SortByTitle = 0, SortByAuthor = 1, SortByRating = 2, SortByNewest = 3 };
    enum LoadState { Idle = 0, Loading = 1, Loaded = 2 };

    explicit BookListModel(DigitalLibrary *account = nullptr, QObject *parent = nullptr);
    ~BookListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    virtual void clear();
    virtual QString type() const;
    virtual QStringList sortOptions() const;
    virtual QString sortAttribute(int option) const;
    virtual QStringList filterOptions() const;

    // Server-sorted lists ask for descending order exactly for these keys, matching the local
    // order ("rating" and the Year attribute).
    static bool isDescendingSortAttribute(const QString &attribute);

    int state() const { return m_state; }
    bool loadDone() const { return m_state == Loaded; }
    int size() const { return m_rows.size(); }
    bool hasLoadMore() const { return m_hasLoadMore; }
    int sortOption() const { return m_sortOption; }
    bool sortingEnabled() const { return m_sortingEnabled; }
    QStringList filter() const { return m_filter; }
    bool filteringEnabled() const { return m_filteringEnabled; }
    bool audioBooksEnabled() const { return m_audioBooksEnabled; }

    void setSortOption(int option);
    void setFilter(const QStringList &filter);

    QList<WSTDocument> documents() const { return m_rows; }
    WSTDocument document(const QString &documentId) const;
    bool contains(const QString &documentId) const;
    int indexOf(const WSTDocument &document) const;

    Q_INVOKABLE int count() const { return rowCount(); }

    DigitalLibrary *account() const { return m_account; }

public slots:
    virtual void load() = 0;
    virtual void loadMore();

protected slots:
    virtual void resetModel();
    virtual void softResetModel();

public:
    virtual void sortDocuments(int option);
    virtual int insertPosition(const WSTDocument &document, int option) const;
    virtual QList<WSTDocument> sortedDocuments(
        const QList<WSTDocument> &documents, int option) const;
    virtual bool isBookFiltered(const WSTDocument &document) const;

signals:
    void stateChanged();
    void sizeChanged();
    void hasLoadMoreChanged();
    void sortOptionChanged();
    void filterOptionsChanged();
    void filterChanged();

protected:
    void setDocuments(const QList<WSTDocument> &documents);
    void addDocuments(const QList<WSTDocument> &documents);
    void appendDocuments(const QList<WSTDocument> &documents);
    void setState(int state);
    void setHasLoadMore(bool hasLoadMore);
    void setSortingEnabled(bool enabled) { m_sortingEnabled = enabled; }
    void setFilteringEnabled(bool enabled) { m_filteringEnabled = enabled; }
    void setAudioBooksEnabled(bool enabled) { m_audioBooksEnabled = enabled; }
    QString currentSortAttribute() const { return sortAttribute(m_sortOption); }

private slots:
    void onQueryResult(const WSTDocument &document);
    void onDocumentModified(const QString &documentMasterID, const WSTDocument &document);
    void onPatronInfoChanged();

private:
    QString statusOf(int row) const;

    // What the rows' records give when read, kept until a row is replaced. The sort keys of an
    // option are read for every row at once, the first time a sort or an insert position needs
    // them (one vector per option, holding the keys of the first rows read so far). A row's
    // plain texts are converted from markup the first time a view reads one, so only the rows
    // that views show carry them.
    struct PlainTexts
    {
        QString text[4]; // title, author, summary, subtitle
        quint8 converted = 0; // one bit per text
    };
    const std::vector<QString> &textKeys(int option) const;
    const std::vector<int> &ratingKeys() const;
    void dropKeys();
    // The row's record was replaced: its sort keys already read are read again from it, its
    // plain texts converted again when a view next reads one.
    void rereadRow(int row);
    // Puts the rows, and what is kept of them, in the order given (row indexes); the keys of
    // sortedOption are in that order already.
    void reorderRows(const std::vector<int> &order, int sortedOption);
    QString plainText(int row, int role) const;

    DigitalLibrary *m_account;
    QList<WSTDocument> m_rows;
    mutable std::vector<QString> m_textKeys[4]; // by option: title, author, (unused), year
    mutable std::vector<int> m_ratingKeys;
    mutable std::vector<std::unique_ptr<PlainTexts>> m_plain; // beside m_rows, row for row
    bool m_hasLoadMore = false;
    int m_sortOption = 0;
    bool m_sortingEnabled = true;
    QStringList m_filter;
    bool m_filteringEnabled = false;
    int m_state = Idle;
    bool m_audioBooksEnabled = false;
};
