#include "searchmodel.h"

#include "cataloguesupport.h"
#include "digitallibrary.h"
#include "wscatalogueservices.h"

#include <QSettings>

namespace {

const char FilterSetting[] = "Search/Filter";
const char BookTypeFilterSetting[] = "Search/BookTypeFilter";

// Translation marks for the labels, which the code keeps untranslated.
[[maybe_unused]] const char *const labelTranslations[] = {
    QT_TRANSLATE_NOOP("SearchModel", "All Titles"),
    QT_TRANSLATE_NOOP("SearchModel", "Available Now"),
    QT_TRANSLATE_NOOP("SearchModel", "Suggestions for Library"),
    QT_TRANSLATE_NOOP("SearchModel", "E-Books and Audiobooks"),
    QT_TRANSLATE_NOOP("SearchModel", "Only E-Books"),
    QT_TRANSLATE_NOOP("SearchModel", "Only Audiobooks"),
};

QStringList bookTypeKeys()
{
    return { QLatin1String(FilterLabel::EBooksAndAudiobooks),
        QLatin1String(FilterLabel::OnlyEBooks), QLatin1String(FilterLabel::OnlyAudiobooks) };
}

QStringList readList(QSettings *settings, const char *key)
{
    return settings ? settings->value(QLatin1String(key)).toStringList() : QStringList();
}

QStringList keysOf(const QStringList &labels, const QStringList &keys)
{
    QStringList out;
    out.reserve(labels.size());
    for (const QString &label : labels)
        out.append(Catalogue::labelKey("SearchModel", label, keys));
    return out;
}

} // namespace

SearchModel::SearchModel(DigitalLibrary *account, QObject *parent)
    : BookListModel(account, parent)
{
    m_availableSearchFilters
        = { QLatin1String(FilterLabel::AllTitles), QLatin1String(FilterLabel::AvailableNow) };
    if (this->account()->isAllowGlobalCatalogSearch())
        m_availableSearchFilters << QLatin1String(FilterLabel::SuggestionsForLibrary);

    const QStringList savedFilter = readList(this->account()->settings(), FilterSetting);
    if (savedFilter.isEmpty()) {
        m_searchFilter = QStringList { m_availableSearchFilters.first() };
    } else {
        // Saved labels no longer offered are dropped.
        for (const QString &key : keysOf(savedFilter, m_availableSearchFilters)) {
            if (m_availableSearchFilters.contains(key))
                m_searchFilter.append(key);
        }
    }

    m_availableSearchBookTypeFilters = bookTypeKeys();
    const QStringList savedBookType = readList(this->account()->settings(), BookTypeFilterSetting);
    m_searchBookTypeFilter = savedBookType.isEmpty()
        ? QStringList { m_availableSearchBookTypeFilters.first() }
        : keysOf(savedBookType, m_availableSearchBookTypeFilters);

    const bool audioBooks
        = this->account()->searchSearchSources().contains(QLatin1String(SearchSource::Audiobook));
    if (!audioBooks)
        m_availableSearchBookTypeFilters.clear();
    setAudioBooksEnabled(audioBooks);

    connect(this, &BookListModel::sortOptionChanged, this, &SearchModel::onSortOptionChanged);
}

SearchModel::~SearchModel()
{
    Catalogue::dropRequests(this);
}

QStringList SearchModel::availableSearchFilters() const
{
    return Catalogue::displayLabels("SearchModel", m_availableSearchFilters);
}

QStringList SearchModel::searchFilter() const
{
    return Catalogue::displayLabels("SearchModel", m_searchFilter);
}

void SearchModel::setSearchFilter(const QStringList &labels)
{
    const QStringList keys = keysOf(labels, m_availableSearchFilters);
    if (keys == m_searchFilter)
        return;
    m_searchFilter = keys;
    m_searchString.clear(); // the next search with the same text runs anew
    emit searchFilterChanged();
}

QStringList SearchModel::availableSearchBookTypeFilters() const
{
    return Catalogue::displayLabels("SearchModel", m_availableSearchBookTypeFilters);
}

QStringList SearchModel::searchBookTypeFilter() const
{
    return Catalogue::displayLabels("SearchModel", m_searchBookTypeFilter);
}

void SearchModel::setSearchBookTypeFilter(const QStringList &labels)
{
    const QStringList keys = keysOf(labels, bookTypeKeys());
    if (keys == m_searchBookTypeFilter)
        return;
    m_searchBookTypeFilter = keys;
    m_searchString.clear();
    emit searchFilterChanged();
}

QStringList SearchModel::searchSources() const
{
    const QString allTitles = QLatin1String(FilterLabel::AllTitles);
    const QString availableNow = QLatin1String(FilterLabel::AvailableNow);
    const QString suggestions = QLatin1String(FilterLabel::SuggestionsForLibrary);
    QStringList sources;
    if (m_searchFilter.contains(allTitles))
        sources << QLatin1String(SearchSource::LibraryStock);
    if (m_searchFilter.contains(availableNow))
        sources << QLatin1String(SearchSource::CanLoan);
    if (m_availableSearchFilters.contains(suggestions)) {
        if (m_searchFilter.contains(suggestions))
            sources << QLatin1String(SearchSource::Shop);
        if (m_searchFilter.isEmpty())
            sources << QLatin1String(SearchSource::LibraryStock);
    } else if (m_searchFilter.isEmpty() || m_searchFilter.contains(suggestions)) {
        // Without the global catalogue, suggestions come from the library's own stock.
        sources << QLatin1String(SearchSource::LibraryStock);
    }
    if (audioBooksEnabled()) {
        // A key may appear more than once; the service takes the list as it comes.
        if (m_searchBookTypeFilter.contains(QLatin1String(FilterLabel::EBooksAndAudiobooks)))
            sources << QLatin1String(SearchSource::Ebook) << QLatin1String(SearchSource::Audiobook);
        if (m_searchBookTypeFilter.contains(QLatin1String(FilterLabel::OnlyEBooks)))
            sources << QLatin1String(SearchSource::Ebook);
        if (m_searchBookTypeFilter.contains(QLatin1String(FilterLabel::OnlyAudiobooks)))
            sources << QLatin1String(SearchSource::Audiobook);
    }
    return sources;
}

int SearchModel::totalNumberOfResults() const
{
    return m_lastResults.totalNumberOfResults();
}

void SearchModel::clear()
{
    // Whatever answer is being handled now belongs to what went before.
    ++m_serial;
    m_loadLocked = true;
    m_pageRunning = false;
    m_lastResults = WSTSearchDocumentResultList();
    m_entriesTaken = 0;
    m_pageEntries = 0;
    // The wrappers go later: one of them may be emitting the answer that led here.
    Catalogue::dropRequests(this);
    BookListModel::clear();
}

void SearchModel::search(const QString &searchString)
{
    if (searchString == m_searchString) {
        // The same text while its search is still out: that search ends it. Saying "done" now
        // would show an empty list as the outcome.
        if (m_pageRunning)
            return;
        emit searchDone();
        setState(2);
        return;
    }
    clear();
    m_searchString = searchString;
    if (m_searchString.isEmpty()) {
        emit searchDone();
        setState(2);
        return;
    }
    m_loadLocked = false;
    load();
}

void SearchModel::clearSearch()
{
    search(QString());
}

void SearchModel::load()
{
    if (m_loadLocked || m_searchString.isEmpty())
        return;
    m_loadLocked = true;
    clear();
    setHasLoadMore(false);

    const QString key = currentSortAttribute();
    const bool descending = isDescendingSortAttribute(key);
    // clang-format off
    auto *wrapper = new WSSearchDocument(this, SLOT(onSearchDone(bool,WSTSearchDocumentResultList)));
    // clang-format on
    m_pageRunning = wrapper->createBlockingSearch(account()->token(), m_searchString,
        searchSources(), Catalogue::PageSize, MaxResults, key, descending, QStringList(),
        QStringList(), QVariantMap());
    if (!m_pageRunning)
        delete wrapper; // refused (no token): nothing was sent and nothing will answer
    setState(1);
}

void SearchModel::loadMore()
{
    if (m_searchString.isEmpty() || m_pageRunning)
        return;
    // clang-format off
    auto *wrapper = new WSSearchDocument(this, SLOT(onSearchDone(bool,WSTSearchDocumentResultList)));
    // clang-format on
    // Counted in result entries, not rows: the service may leave out a document of a page, and
    // counting rows would then ask again for entries already shown.
    m_pageRunning = wrapper->getResultsBySearchID(
        account()->token(), m_lastResults.searchID(), m_entriesTaken, Catalogue::PageSize);
    if (!m_pageRunning)
        delete wrapper; // refused (no search id): nothing was sent and nothing will answer
    setState(1);
}

void SearchModel::onSearchDone(bool success, const WSTSearchDocumentResultList &list)
{
    if (!success) {
        // A failed search or page ends as a search without results does: the views stop
        // waiting, and the rows already held stay.
        finishPage();
        return;
    }
    m_lastResults = list;
    QStringList ids;
    for (const WSTSearchDocumentResult &entry : list.results())
        ids.append(entry.udid());
    m_pageEntries = int(ids.size());
    // clang-format off
    auto *wrapper = new WSDocMgmt(this, SLOT(onGetDocumentsDone(bool,QList<WSTDocument>)));
    // clang-format on
    if (!wrapper->getDocuments(account()->token(), ids)) {
        delete wrapper;
        finishPage();
    }
}

void SearchModel::onGetDocumentsDone(bool success, const QList<WSTDocument> &documents)
{
    // A view may start another search, or clear, from a signal of this answer; the rest of the
    // answer must then not end that new search.
    const quint64 serial = m_serial;
    if (success) {
        // A failed page is asked for again by the next "more".
        m_entriesTaken += m_pageEntries;
        if (hasLoadMore())
            appendDocuments(documents);
        else
            addDocuments(documents);
    }
    if (serial != m_serial)
        return;
    setHasLoadMore(m_lastResults.hasMore());
    if (serial != m_serial)
        return;
    finishPage();
}

void SearchModel::finishPage()
{
    const quint64 serial = m_serial;
    m_pageRunning = false;
    emit searchDone();
    if (serial == m_serial)
        setState(2);
}

void SearchModel::onSortOptionChanged()
{
    m_loadLocked = false;
    load();
}
