/*
 * Serves a list of book records to views, with roles for titles, authors, covers, status and more.
 * Rows live in m_rows, and several caches are kept by row position: converted plain texts in
 * m_plain, and sort keys per option in m_textKeys and m_ratingKeys. These caches are filled lazily
 * up to the current row count, moved along when rows are reordered, updated for a single replaced
 * row, and dropped when the whole list is replaced. Signals from the account refresh rows in place
 * or re-announce them. A row with no book status starts a DocumentQuery, whose result replaces
 * that row.
 */
#include "booklistmodel.h"

#include "bookcoveraccess.h"
#include "digitallibrary.h"
#include "documentattributes.h"
#include "documentquery.h"
#include "outsidetext.h"
#include "wsbase.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

// The sort key of a row: text for title, author and year, the rating as a number.
QString textKey(const WSTDocument &document, int option)
{
    switch (option) {
    case BookListModel::SortByTitle:
        return document.title();
    case BookListModel::SortByAuthor:
        return document.author();
    default:
        return document.year();
    }
}

// The same keys as textKey() and WSTDocument::rating(), read for many rows at once: the
// attribute map is looked up directly instead of through a key path per row. The keys of the
// rows past those the vector holds are added to it.
void readTextKeys(const QList<WSTDocument> &rows, int option, std::vector<QString> *keys)
{
    // Only the rows past the keys already held are read. For example, with 10 rows and 7 keys,
    // rows 7 to 9 are read. Keys that were already read stay as they are.
    const size_t count = size_t(rows.size());
    if (keys->size() >= count)
        return;
    const QString guid = documentAttributeGuid(option == BookListModel::SortByTitle ? AttrTitle
            : option == BookListModel::SortByAuthor                                 ? AttrAuthor
                                                                                    : AttrYear);
    const QString attributes = QStringLiteral("attributes");
    keys->reserve(count);
    for (size_t i = keys->size(); i < count; ++i) {
        keys->push_back(WSTRecord::toText(
            WSTRecord::toVariantMap(rows.at(qsizetype(i)).value(attributes)).value(guid)));
    }
}

// Stars are clamped to 0..5, so a value of 7 gives 5 and -1 gives 0.
void readRatingKeys(const QList<WSTDocument> &rows, std::vector<int> *keys)
{
    const size_t count = size_t(rows.size());
    if (keys->size() >= count)
        return;
    const QString votes = QStringLiteral("cumulativeVotes");
    const QString stars = QStringLiteral("stars");
    keys->reserve(count);
    for (size_t i = keys->size(); i < count; ++i) {
        keys->push_back(qBound(0,
            WSTRecord::toInt(
                WSTRecord::toVariantMap(rows.at(qsizetype(i)).value(votes)).value(stars)),
            5));
    }
}

bool isSortOption(int option)
{
    // Covers title, author, rating and newest, the four entries sortOptions() lists.
    return option >= BookListModel::SortByTitle && option <= BookListModel::SortByNewest;
}

// Puts the items (a QList or a std::vector) in the order given, by moving them.
template <typename List> void reorder(List &items, const std::vector<int> &order)
{
    // The order must name each index once. The entries left in items after the moves are dropped
    // with the old list by the swap.
    List ordered;
    ordered.reserve(order.size());
    for (const int index : order)
        ordered.push_back(std::move(items[index]));
    items.swap(ordered);
}

// Sorts the keys together with their rows' places, as pairs side by side in one vector (the
// keys are moved, not copied), lays the keys back in their new order and gives the places.
template <typename Key, typename Less> std::vector<int> sortKeys(std::vector<Key> &keys, Less less)
{
    // std::sort is not stable, so equal keys can end in any order. While the sort runs, keys holds
    // moved-from values until the loop below refills it.
    std::vector<std::pair<Key, int>> pairs;
    pairs.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        pairs.emplace_back(std::move(keys[i]), int(i));
    std::sort(pairs.begin(), pairs.end(),
        [&less](const std::pair<Key, int> &a, const std::pair<Key, int> &b) {
            return less(a.first, b.first);
        });
    // For example, keys {"b","a","c"} give pairs sorted (a,1),(b,0),(c,2), so keys becomes {a,b,c}
    // and order becomes {1,0,2}, where order[i] is the old place of the row now at i.
    std::vector<int> order(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        keys[i] = std::move(pairs[i].first);
        order[i] = pairs[i].second;
    }
    return order;
}

// Sorts the text keys of the option, the newest year first, and gives the rows' places.
std::vector<int> sortTextKeys(std::vector<QString> &keys, int option)
{
    // Newest uses greater on the year text, so "2021" comes before "2019".
    if (option == BookListModel::SortByNewest)
        return sortKeys(keys, std::greater<QString>());
    return sortKeys(keys, std::less<QString>());
}

// Sorts by keys read once per row, not once per comparison: reading a key walks the record's
// attribute map. Texts compare by UTF-16 code units, without locale; equal keys end in no
// particular order.
void sortRows(QList<WSTDocument> &rows, int option)
{
    if (!isSortOption(option) || rows.size() < 2)
        return;
    std::vector<int> order;
    if (option == BookListModel::SortByRating) {
        std::vector<int> ratings;
        readRatingKeys(rows, &ratings);
        // Higher ratings come first.
        order = sortKeys(ratings, std::greater<int>());
    } else {
        std::vector<QString> keys;
        readTextKeys(rows, option, &keys);
        order = sortTextKeys(keys, option);
    }
    reorder(rows, order);
}

} // namespace

// A null account means the shared DigitalLibrary instance is used.
BookListModel::BookListModel(DigitalLibrary *account, QObject *parent)
    : QAbstractListModel(parent)
    , m_account(account ? account : DigitalLibrary::instance())
{
    connect(m_account, &DigitalLibrary::documentModified, this, &BookListModel::onDocumentModified);
    // Changes to loan, queue and reservation lists affect the status shown in every row, so views
    // are told all rows changed rather than reset.
    connect(
        m_account, &DigitalLibrary::canLoanMoreBooksChanged, this, &BookListModel::softResetModel);
    connect(
        m_account, &DigitalLibrary::canQueueMoreBooksChanged, this, &BookListModel::softResetModel);
    connect(m_account, &DigitalLibrary::reservedListModified, this, &BookListModel::softResetModel);
    connect(m_account, &DigitalLibrary::loanedListModified, this, &BookListModel::softResetModel);
    connect(
        m_account, &DigitalLibrary::patronInfoChanged, this, &BookListModel::onPatronInfoChanged);
}

BookListModel::~BookListModel()
{
    // Aborts pending calls keyed on this model, which is also the parent of the queries statusOf()
    // starts.
    WSBase::abortPendingCalls(this);
}

int BookListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BookListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QHash<int, QByteArray> BookListModel::roleNames() const
{
    static const QHash<int, QByteArray> names = {
        { BookTitleRole, "bookTitle" },
        { BookIDRole, "bookID" },
        { BookAuthorRole, "bookAuthor" },
        { BookPublisherRole, "bookPublisher" },
        { BookPublishedYearRole, "bookPublishedYear" },
        { BookRatingRole, "bookRating" },
        { BookSummaryRole, "bookSummary" },
        { BookSmallCoverRole, "bookSmallCover" },
        { BookMediumCoverRole, "bookMediumCover" },
        { BookBigCoverRole, "bookBigCover" },
        { BookFormatRole, "bookFormat" },
        { BookStatusRole, "bookStatus" },
        { IsBookFilteredRole, "isBookFiltered" },
        { SubTitleRole, "subTitle" },
    };
    return names;
}

QVariant BookListModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes of other models and of other columns as well as rows out of range.
    if (!index.isValid() || index.model() != this || index.column() != 0 || index.row() < 0
        || index.row() >= m_rows.size()) {
        return QVariant();
    }
    const WSTDocument &row = m_rows.at(index.row());
    switch (role) {
    case BookTitleRole:
        // Title, author, summary and subtitle go through the per-row plain-text cache. Other roles
        // read the record directly.
        return plainText(index.row(), role);
    case BookIDRole:
        return row.documentID();
    case BookAuthorRole:
        return plainText(index.row(), role);
    case BookPublisherRole:
        return row.publisher();
    case BookPublishedYearRole:
        return row.year();
    case BookRatingRole:
        return row.rating();
    case BookSummaryRole:
        return plainText(index.row(), role);
    case BookSmallCoverRole:
        // The cover roles give URLs, not images.
        return BookCoverAccess::instance()->smallCover(row.documentID());
    case BookMediumCoverRole:
        return BookCoverAccess::instance()->mediumCover(row.documentID());
    case BookBigCoverRole:
        return BookCoverAccess::instance()->bigCover(row.documentID());
    case BookFormatRole:
        return row.formatName();
    case BookStatusRole:
        return statusOf(index.row());
    case IsBookFilteredRole:
        return isBookFiltered(row);
    case SubTitleRole:
        return plainText(index.row(), role);
    default:
        return QVariant();
    }
}

QString BookListModel::plainText(int row, int role) const
{
    // Any role other than the first three falls to the subtitle, which is 3.
    const int which = role == BookTitleRole ? 0
        : role == BookAuthorRole            ? 1
        : role == BookSummaryRole           ? 2
                                            : 3;
    // m_plain grows only when first used for a row past its end. data() has checked that row is
    // below the row count, so the index is valid after the resize.
    if (m_plain.size() <= size_t(row))
        m_plain.resize(size_t(m_rows.size()));
    std::unique_ptr<PlainTexts> &texts = m_plain[size_t(row)];
    if (!texts)
        texts = std::make_unique<PlainTexts>();
    // One bit per field marks it converted. For example, the author (which = 1) uses bit 0b10. A
    // field is converted once until rereadRow() or dropKeys() discards the row's texts.
    const quint8 bit = quint8(1u << which);
    if (!(texts->converted & bit)) {
        const WSTDocument &document = m_rows.at(row);
        const QString markup = which == 0 ? document.title()
            : which == 1                  ? document.author()
            : which == 2                  ? document.description()
                                          : document.subtitle();
        texts->text[which] = outsidePlainText(markup);
        texts->converted |= bit;
    }
    return texts->text[which];
}

QString BookListModel::statusOf(int row) const
{
    // Signed out, no status is shown and no query is made.
    if (!m_account->isSignedIn())
        return QString();
    const WSTDocument &document = m_rows.at(row);
    const QString status = document.bookStatus();
    if (status.isEmpty()) {
        // Each read asks; the batching turns the reads of a screenful into one call.
        auto *self = const_cast<BookListModel *>(this);
        // Each read of an empty status starts a new query, parented to the model. Its answer
        // arrives in onQueryResult().
        auto *query = new DocumentQuery(document.documentID(), self);
        connect(query, &DocumentQuery::result, self, &BookListModel::onQueryResult);
    }
    return status;
}

void BookListModel::clear()
{
    // An empty model emits nothing, not even the load-more change.
    if (m_rows.isEmpty())
        return;
    m_rows.clear();
    dropKeys();
    m_hasLoadMore = false;
    emit hasLoadMoreChanged();
    resetModel();
    emit sizeChanged();
}

QString BookListModel::type() const
{
    // metaObject() is virtual, so a subclass with Q_OBJECT reports its own class name.
    return QString::fromLatin1(metaObject()->className());
}

QStringList BookListModel::sortOptions() const
{
    // When sorting is disabled the list is empty, and setSortOption() accepts no option.
    if (!m_sortingEnabled)
        return QStringList();
    // Built once; a later change of language leaves it as it is.
    static const QStringList options = {
        QCoreApplication::translate("BookListModel", "Title"),
        QCoreApplication::translate("BookListModel", "Author"),
        QCoreApplication::translate("BookListModel", "Rating"),
        QCoreApplication::translate("BookListModel", "Newest"),
    };
    return options;
}

QString BookListModel::sortAttribute(int option) const
{
    // These are the names the service sorts by. Title is also the answer for unknown options.
    switch (option) {
    case SortByAuthor:
        return documentAttributeGuid(AttrAuthor);
    case SortByRating:
        return QStringLiteral("rating");
    case SortByNewest:
        return documentAttributeGuid(AttrYear);
    default:
        return documentAttributeGuid(AttrTitle);
    }
}

bool BookListModel::isDescendingSortAttribute(const QString &attribute)
{
    // These are the two attributes that the local sorts order with greater: rating and year.
    return attribute == QLatin1String("rating") || attribute == documentAttributeGuid(AttrYear);
}

QStringList BookListModel::filterOptions() const
{
    return QStringList();
}

void BookListModel::loadMore() { }

void BookListModel::resetModel()
{
    // An empty reset pair makes views read every row again after changes already made.
    beginResetModel();
    endResetModel();
}

void BookListModel::softResetModel()
{
    // index(-1) would be invalid, so an empty model signals nothing. Unlike a reset, dataChanged
    // keeps the views' items and scroll position.
    if (m_rows.isEmpty())
        return;
    emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

void BookListModel::dropKeys()
{
    // The caches are kept by position, so they must be dropped whenever the rows are replaced as a
    // whole.
    for (std::vector<QString> &keys : m_textKeys)
        keys.clear();
    m_ratingKeys.clear();
    m_plain.clear();
}

void BookListModel::rereadRow(int row)
{
    // Only keys already read are updated. Keys past a vector's end are read later from the new
    // record anyway. The row keeps its place even if its new keys would sort it elsewhere.
    const size_t at = size_t(row);
    const WSTDocument &document = m_rows.at(row);
    for (const int option : { SortByTitle, SortByAuthor, SortByNewest }) {
        if (at < m_textKeys[option].size())
            m_textKeys[option][at] = textKey(document, option);
    }
    if (at < m_ratingKeys.size())
        m_ratingKeys[at] = document.rating();
    if (at < m_plain.size())
        m_plain[at].reset();
}

const std::vector<QString> &BookListModel::textKeys(int option) const
{
    // Reads keys for any rows added since the last read, so the vector always matches the row
    // count on return.
    readTextKeys(m_rows, option, &m_textKeys[option]);
    return m_textKeys[option];
}

const std::vector<int> &BookListModel::ratingKeys() const
{
    readRatingKeys(m_rows, &m_ratingKeys);
    return m_ratingKeys;
}

void BookListModel::reorderRows(const std::vector<int> &order, int sortedOption)
{
    reorder(m_rows, order);

    // The other options' keys follow their rows when all were read; a part is read again.
    for (const int option : { SortByTitle, SortByAuthor, SortByNewest }) {
        std::vector<QString> &keys = m_textKeys[option];
        // sortKeys() already laid this option's keys back in the new order.
        if (option == sortedOption)
            continue;
        // A partial vector cannot follow the order, because the order names rows past its end.
        if (keys.size() == order.size())
            reorder(keys, order);
        else
            keys.clear();
    }
    if (sortedOption != SortByRating) {
        if (m_ratingKeys.size() == order.size())
            reorder(m_ratingKeys, order);
        else
            m_ratingKeys.clear();
    }
    if (!m_plain.empty()) {
        // Empty slots are added so the order can move every entry. For example, 3 plain-text
        // entries for 5 rows grow to 5 before the reorder.
        m_plain.resize(order.size());
        reorder(m_plain, order);
    }
}

void BookListModel::sortDocuments(int option)
{
    if (!isSortOption(option) || m_rows.size() < 2)
        return;
    std::vector<int> order;
    if (option == SortByRating) {
        // Fills m_ratingKeys for all rows before sortKeys() sorts it in place, next to the rows'
        // new places.
        ratingKeys();
        order = sortKeys(m_ratingKeys, std::greater<int>());
    } else {
        textKeys(option);
        order = sortTextKeys(m_textKeys[option], option);
    }
    reorderRows(order, option);
}

// Assumes the rows are already sorted by option. Returns the first row that belongs after the
// document, so it goes after rows with an equal key.
int BookListModel::insertPosition(const WSTDocument &document, int option) const
{
    if (!isSortOption(option))
        return int(m_rows.size());
    if (option == SortByRating) {
        const std::vector<int> &ratings = ratingKeys();
        const int rating = document.rating();
        // For example, ratings {5,4,4,2} and a new rating of 4 give position 3.
        for (size_t i = 0; i < ratings.size(); ++i) {
            if (ratings[i] < rating)
                return int(i);
        }
        return int(m_rows.size());
    }
    const std::vector<QString> &keys = textKeys(option);
    const QString key = textKey(document, option);
    for (size_t i = 0; i < keys.size(); ++i) {
        const QString &rowKey = keys[i];
        // Newest is descending, so the document goes before the first row with a smaller year.
        const bool before = option == SortByNewest ? rowKey < key : key < rowKey;
        if (before)
            return int(i);
    }
    return int(m_rows.size());
}

QList<WSTDocument> BookListModel::sortedDocuments(
    const QList<WSTDocument> &documents, int option) const
{
    // Sorts a copy with the free sortRows(), leaving the rows and caches of the model untouched.
    QList<WSTDocument> sorted = documents;
    sortRows(sorted, option);
    return sorted;
}

bool BookListModel::isBookFiltered(const WSTDocument &document) const
{
    Q_UNUSED(document);
    return false;
}

void BookListModel::setSortOption(int option)
{
    // Out-of-range means outside 0..3, the entries of sortOptions(). Only the option is stored
    // here, and the rows are not re-sorted.
    if (!m_sortingEnabled || option == m_sortOption || option < 0
        || option >= sortOptions().size()) {
        return;
    }
    m_sortOption = option;
    emit sortOptionChanged();
}

void BookListModel::setFilter(const QStringList &filter)
{
    if (!m_filteringEnabled)
        return;
    m_filter = filter;
    emit filterChanged();
    // The reset makes views ask isBookFiltered() again for every row.
    resetModel();
}

WSTDocument BookListModel::document(const QString &documentId) const
{
    // Returns the first row with that id, or an empty record, which contains() counts as absent.
    for (const WSTDocument &row : m_rows) {
        if (row.documentID() == documentId)
            return row;
    }
    return WSTDocument();
}

bool BookListModel::contains(const QString &documentId) const
{
    return !document(documentId).isEmpty();
}

int BookListModel::indexOf(const WSTDocument &document) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (isSameDocument(m_rows.at(i), document))
            return i;
    }
    return -1;
}

void BookListModel::setDocuments(const QList<WSTDocument> &documents)
{
    m_rows = documents;
    // The keys are dropped before the sort so it reads the new rows' keys, and the sort runs
    // before the reset so views see the sorted order.
    dropKeys();
    if (m_sortingEnabled)
        sortDocuments(m_sortOption);
    resetModel();
    emit sizeChanged();
}

void BookListModel::addDocuments(const QList<WSTDocument> &documents)
{
    // Existing rows keep their positions, so the caches stay valid. The new rows are read lazily
    // and are not sorted.
    m_rows.append(documents);
    emit sizeChanged();
    resetModel();
}

void BookListModel::appendDocuments(const QList<WSTDocument> &documents)
{
    // Views keep their items and position either way, but a Qt Quick view counts only the rows
    // it was told were inserted: without the insertion a later page never shows.
    const int first = int(m_rows.size());
    // An empty list sends no insertion, because beginInsertRows() would get a last row before the
    // first.
    const bool adding = !documents.isEmpty();
    if (adding)
        beginInsertRows(QModelIndex(), first, first + int(documents.size()) - 1);
    m_rows.append(documents);
    if (adding)
        endInsertRows();
    emit sizeChanged();
    softResetModel();
}

void BookListModel::setState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void BookListModel::setHasLoadMore(bool hasLoadMore)
{
    m_hasLoadMore = hasLoadMore;
    // Emits even when the value does not change.
    emit hasLoadMoreChanged();
}

void BookListModel::onQueryResult(const WSTDocument &document)
{
    // A query can answer for a book that is no longer listed. In that case indexOf() finds nothing
    // and the result is dropped.
    if (document.isEmpty())
        return;
    const int row = indexOf(document);
    if (row < 0)
        return;
    m_rows[row] = document;
    rereadRow(row);
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void BookListModel::onDocumentModified(const QString &documentMasterID, const WSTDocument &document)
{
    // An empty id would otherwise match every row that has no master id.
    if (document.isEmpty() || documentMasterID.isEmpty())
        return;
    // Several rows can share a master id, and each of them is replaced.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).documentMasterID() != documentMasterID)
            continue;
        m_rows[row] = document;
        rereadRow(row);
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    }
}

void BookListModel::onPatronInfoChanged()
{
    beginResetModel();
    // Clearing the statuses makes the next status read in statusOf() query the service again. The
    // reset makes views do that read.
    for (WSTDocument &row : m_rows)
        row.resetBookStatus();
    endResetModel();
}
