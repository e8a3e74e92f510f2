/*
 * Models a tree of catalogue categories as list models. Each Category holds its sub-categories as
 * child Category objects, and a sub-category also owns a CategoryBooks list of its documents. Only
 * the root holds the filter and the book-type filter, which are read from the account's settings
 * and written back to them. Every sub-category climbs through parent() to the root to turn those
 * filters into search-source keys. A root loads the root categories and a sub-category loads its
 * children; each sub-category also fetches one key document and probes whether it has children, so
 * a tile can show both before it is opened.
 */
#include "category.h"

#include "cataloguesupport.h"
#include "digitallibrary.h"
#include "wscatalogueservices.h"

#include <QSettings>

#include <algorithm>

namespace {

// Keys in the account's settings file; the values saved under them are the untranslated label
// keys.
const char FilterSetting[] = "Categories/Filter";
const char BookTypeFilterSetting[] = "Categories/BookTypeFilter";

// Translation marks for the labels, which the code keeps untranslated.
[[maybe_unused]] const char *const labelTranslations[] = {
    QT_TRANSLATE_NOOP("Category", "All Titles"),
    QT_TRANSLATE_NOOP("Category", "Available Now"),
    QT_TRANSLATE_NOOP("Category", "Suggestions for Library"),
    QT_TRANSLATE_NOOP("Category", "E-Books and Audiobooks"),
    QT_TRANSLATE_NOOP("Category", "Only E-Books"),
    QT_TRANSLATE_NOOP("Category", "Only Audiobooks"),
};

QStringList bookTypeKeys()
{
    // The first entry is the default when nothing valid was saved.
    return { QLatin1String(FilterLabel::EBooksAndAudiobooks),
        QLatin1String(FilterLabel::OnlyEBooks), QLatin1String(FilterLabel::OnlyAudiobooks) };
}

void writeSetting(QSettings *settings, const char *key, const QString &value)
{
    // A null settings object makes a write do nothing and a read give an empty string.
    if (settings)
        settings->setValue(QLatin1String(key), value);
}

QString readSetting(QSettings *settings, const char *key)
{
    return settings ? settings->value(QLatin1String(key)).toString() : QString();
}

} // namespace

Category::Category(DigitalLibrary *account, QObject *parent)
    : QAbstractListModel(parent)
    , m_account(account ? account : DigitalLibrary::instance())
{
    // Book-type filtering exists only when the account's category sources include the audiobook
    // type; otherwise the saved book-type choice is erased.
    m_audioBooksEnabled
        = m_account->categoriesSearchSources().contains(QLatin1String(SearchSource::Audiobook));
    if (!m_audioBooksEnabled)
        writeSetting(m_account->settings(), BookTypeFilterSetting, QString());
    // Built once now, so that the chosen labels get their start values.
    availableFilterKeys();
    availableBookTypeFilterKeys();
}

Category::Category(const WSTContentCategory &record, DigitalLibrary *account, QObject *parent)
    : QAbstractListModel(parent)
    , m_account(account ? account : DigitalLibrary::instance())
    , m_record(record)
{
    // Only this constructor creates a book list; a root category has none.
    m_books = new CategoryBooks(this);
    // searchSources() climbs parent() to the root, so these calls depend on the parent that the
    // base-class constructor has just set.
    fetchKeyDocument();
    // A tile acts on the answer when it is clicked; asked only then, the answer would come too
    // late for that click.
    startProbe();
}

Category::~Category()
{
    // No answer can arrive into an object that is being destroyed.
    Catalogue::dropRequests(this);
}

int Category::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_subCategories.size());
}

QVariant Category::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= m_subCategories.size())
        return QVariant();
    Category *sub = m_subCategories.at(index.row());
    switch (role) {
    case CategoryTitleRole:
        return sub->name();
    case CategoryIDRole:
        return sub->id();
    case CategorySizeRole:
        return sub->size();
    case IsCategoryFilteredRole:
        // Names are compared, not objects, so sub-categories that share a name also share this
        // flag.
        return !m_unfilteredSubCategoryNames.contains(sub->name());
    case KeyDocumentIDRole:
        return sub->keyDocumentID();
    case KeyDocumentTitleRole:
        return sub->keyDocumentTitle();
    case KeyDocumentAuthorRole:
        return sub->keyDocumentAuthor();
    case HasSubCategoriesRole:
        return sub->hasSubCategories();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> Category::roleNames() const
{
    return {
        { CategoryTitleRole, "categoryTitle" },
        { CategoryIDRole, "categoryID" },
        { CategorySizeRole, "categorySize" },
        { IsCategoryFilteredRole, "isCategoryFiltered" },
        { KeyDocumentIDRole, "keyDocumentID" },
        { KeyDocumentTitleRole, "keyDocumentTitle" },
        { KeyDocumentAuthorRole, "keyDocumentAuthor" },
        { HasSubCategoriesRole, "hasSubCategories" },
    };
}

QObject *Category::books() const
{
    return m_books;
}

void Category::setUnfilteredSubCategoryNames(const QStringList &names)
{
    // An equal list returns early with no reset and no signal; otherwise the whole model is reset,
    // because the filtered flag of any row may change.
    if (names == m_unfilteredSubCategoryNames)
        return;
    beginResetModel();
    m_unfilteredSubCategoryNames = names;
    endResetModel();
    emit unfilteredSubCategoryNamesChanged();
}

bool Category::hasSubCategories()
{
    // Answered in order: a root never has sub-categories, a loaded list wins, then a finished
    // probe. Otherwise a probe is started if none is running, and the answer is false until
    // hasSubCategoriesChanged reports the result.
    if (isRootCategory())
        return false;
    if (m_isSubCategoriesLoaded)
        return !m_subCategories.isEmpty();
    if (m_probeState == Probed)
        return m_hasSubCategories;
    if (m_probeState == NotProbed)
        startProbe();
    return false;
}

bool Category::hasSubCategoriesKnown() const
{
    return isRootCategory() || m_isSubCategoriesLoaded || m_probeState == Probed;
}

void Category::startProbe()
{
    // Set before sending, so a read during the call does not start a second probe.
    m_probeState = Probing;
    // clang-format off
    auto *wrapper = new WSContentCategoryMgmt(
        this, SLOT(onSubCategoryProbeDone(bool,QList<WSTContentCategory>)));
    // clang-format on
    if (!wrapper->getChildrenBySearchSource(m_account->token(), id(), 1, searchSources(), 0, -1)) {
        // Refused (no token yet): nothing was sent; a later read asks again.
        delete wrapper;
        m_probeState = NotProbed;
    }
}

void Category::onSubCategoryProbeDone(bool success, const QList<WSTContentCategory> &list)
{
    // An answer that finds the state no longer Probing, for instance after reload() reset it, is
    // dropped.
    if (m_probeState != Probing)
        return;
    // A failed probe answers false, as an empty one does, and is not repeated.
    m_probeState = Probed;
    m_hasSubCategories = success && !list.isEmpty();
    // Once the list is loaded, hasSubCategories() answers from it, so the probe result changes
    // nothing a view can see.
    if (!m_isSubCategoriesLoaded)
        emit hasSubCategoriesChanged();
}

void Category::onSubCategoryHasSubCategoriesChanged()
{
    emitRowChanged(sender(), { HasSubCategoriesRole });
}

void Category::emitRowChanged(QObject *subCategory, const QList<int> &roles)
{
    // A sender that is not a Category, or one that reload() has already removed, matches no row
    // and is ignored.
    const int row = int(m_subCategories.indexOf(qobject_cast<Category *>(subCategory)));
    if (row < 0 || !subCategory)
        return;
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, roles);
}

const Category *Category::topCategory() const
{
    const Category *top = this;
    // The walk stops at the first parent that is not a Category, so the root is the top Category
    // and not, for example, the object that owns it.
    while (auto *parentCategory = qobject_cast<const Category *>(top->parent()))
        top = parentCategory;
    return top;
}

QStringList Category::searchSources() const
{
    const Category *top = topCategory();
    // Only the root's filters count; every sub-category uses them.
    if (top != this)
        return top->searchSources();

    return searchSourcesFor(m_filter, m_bookTypeFilter, m_audioBooksEnabled);
}

QStringList Category::searchSourcesFor(
    const QString &filterKey, const QString &bookTypeKey, bool audioBooksEnabled)
{
    QStringList sources;
    // Example: "Available Now" with "Only E-Books" and audiobooks enabled gives the can-loan
    // source, then the e-book type key. Any other filter key, including an empty one, asks the
    // shop, stock and can-loan sources together. With audiobooks disabled, or a book-type key that
    // is none of the three, no content-type key is added.
    if (filterKey == QLatin1String(FilterLabel::AllTitles)) {
        sources << QLatin1String(SearchSource::LibraryStock);
    } else if (filterKey == QLatin1String(FilterLabel::AvailableNow)) {
        sources << QLatin1String(SearchSource::CanLoan);
    } else if (filterKey == QLatin1String(FilterLabel::SuggestionsForLibrary)) {
        sources << QLatin1String(SearchSource::Shop);
    } else {
        sources << QLatin1String(SearchSource::Shop) << QLatin1String(SearchSource::LibraryStock)
                << QLatin1String(SearchSource::CanLoan);
    }
    if (audioBooksEnabled) {
        if (bookTypeKey == QLatin1String(FilterLabel::OnlyEBooks)) {
            sources << QLatin1String(SearchSource::Ebook);
        } else if (bookTypeKey == QLatin1String(FilterLabel::OnlyAudiobooks)) {
            sources << QLatin1String(SearchSource::Audiobook);
        } else if (bookTypeKey == QLatin1String(FilterLabel::EBooksAndAudiobooks)) {
            sources << QLatin1String(SearchSource::Ebook) << QLatin1String(SearchSource::Audiobook);
        }
    }
    return sources;
}

QStringList Category::availableFilterKeys()
{
    // After changeAdvancedFilter() every call rebuilds the list, reads the setting again and emits
    // filterChanged, because this function does not clear the flag.
    if (m_advancedFilterChanged)
        m_availableFilters.clear();
    if (!isRootCategory())
        return QStringList();
    if (!m_availableFilters.isEmpty())
        return m_availableFilters;

    const QString saved = readSetting(m_account->settings(), FilterSetting);
    QStringList keys { QLatin1String(FilterLabel::AllTitles),
        QLatin1String(FilterLabel::AvailableNow) };
    // The suggestions filter is offered only when the account allows global catalogue search.
    if (m_account->isAllowGlobalCatalogSearch())
        keys << QLatin1String(FilterLabel::SuggestionsForLibrary);
    m_availableFilters = keys;
    // Files of earlier versions hold the label as it was shown; it is recognised in the current
    // language. A label no longer offered falls back to the first.
    const QString savedKey = Catalogue::labelKey("Category", saved, keys);
    // Example: a saved "Suggestions for Library" while global search is off is not among the keys,
    // so the filter falls back to "All Titles".
    m_filter = !saved.isEmpty() && keys.contains(savedKey) ? savedKey : keys.first();
    if (m_advancedFilterChanged)
        emit filterChanged();
    return keys;
}

QStringList Category::availableBookTypeFilterKeys()
{
    if (!m_audioBooksEnabled)
        return QStringList();
    if (!m_availableBookTypeFilters.isEmpty())
        return m_availableBookTypeFilters;

    const QString saved = readSetting(m_account->settings(), BookTypeFilterSetting);
    const QStringList keys = bookTypeKeys();
    m_availableBookTypeFilters = keys;
    const QString savedKey = Catalogue::labelKey("Category", saved, keys);
    // The same fallback to the first key as for the main filter.
    m_bookTypeFilter = !saved.isEmpty() && keys.contains(savedKey) ? savedKey : keys.first();
    return keys;
}

QStringList Category::availableFilters()
{
    // This getter can rebuild the list and reset m_filter as a side effect of
    // availableFilterKeys().
    return Catalogue::displayLabels("Category", availableFilterKeys());
}

QString Category::filter() const
{
    return Catalogue::displayLabel("Category", m_filter);
}

QString Category::filterKey() const
{
    return m_filter;
}

QStringList Category::availableBookTypeFilters()
{
    return Catalogue::displayLabels("Category", availableBookTypeFilterKeys());
}

QString Category::bookTypeFilter() const
{
    return Catalogue::displayLabel("Category", m_bookTypeFilter);
}

QString Category::bookTypeFilterKey() const
{
    return m_bookTypeFilter;
}

bool Category::applyFilter(const QString &label)
{
    // Takes a key or its translated label; a text that matches neither, or names the current
    // filter, changes nothing and returns false.
    const QString key = Catalogue::labelKey("Category", label, m_availableFilters);
    if (key == m_filter || !m_availableFilters.contains(key))
        return false;
    m_filter = key;
    // The choice is written to the settings only after saveAdvancedFilter(); before that it lasts
    // only for this object.
    if (m_advancedFilterSaved)
        writeSetting(m_account->settings(), FilterSetting, key);
    return true;
}

void Category::setFilter(const QString &label)
{
    if (!applyFilter(label))
        return;
    // Reloads before the signal, so by the time filterChanged is emitted the old sub-categories
    // are already gone.
    reload();
    emit filterChanged();
}

void Category::setFilterWithoutReload(const QString &label)
{
    // The lists keep the results for the old sources until something calls reload().
    if (applyFilter(label))
        emit filterChanged();
}

void Category::setBookTypeFilter(const QString &label)
{
    // Any text is taken; one that is none of the labels adds no content-type key.
    const QString key = Catalogue::labelKey("Category", label, bookTypeKeys());
    if (key == m_bookTypeFilter)
        return;
    m_bookTypeFilter = key;
    // The same rule as for the main filter: the choice is saved only after saveAdvancedFilter().
    if (m_advancedFilterSaved)
        writeSetting(m_account->settings(), BookTypeFilterSetting, key);
    reload();
    emit filterChanged();
}

WSTContentCategory Category::subCategoryRecord(const QString &name) const
{
    // The first sub-category with that name wins; an empty record means none has it.
    for (const Category *sub : m_subCategories) {
        if (sub->name() == name)
            return sub->record();
    }
    return WSTContentCategory();
}

bool Category::saveAdvancedFilter()
{
    // Neither flag affects anything until a later filter change; both calls always return true.
    m_advancedFilterSaved = true;
    return true;
}

bool Category::changeAdvancedFilter()
{
    m_advancedFilterChanged = true;
    return true;
}

QObject *Category::subCategoryAt(int index) const
{
    if (index < 0 || index >= m_subCategories.size())
        return nullptr;
    return m_subCategories.at(index);
}

void Category::load()
{
    // The flag stays set even when the send is refused or the answer fails, so after that only
    // reload() asks again.
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    const QStringList sources = searchSources();
    bool sent = false;
    WSContentCategoryMgmt *wrapper = nullptr;
    if (isRootCategory()) {
        // clang-format off
        wrapper = new WSContentCategoryMgmt(this, SLOT(onGetCatalogContentCategoryRootsBySearchSourceDone(bool,QList<WSTContentCategory>)));
        // clang-format on
        sent
            = wrapper->getCatalogContentCategoryRootsBySearchSource(m_account->token(), 1, sources);
    } else {
        // clang-format off
        wrapper = new WSContentCategoryMgmt(
            this, SLOT(onGetChildrenBySearchSourceDone(bool,QList<WSTContentCategory>)));
        // clang-format on
        sent = wrapper->getChildrenBySearchSource(m_account->token(), id(), 1, sources, 0, -1);
    }
    if (!sent)
        delete wrapper; // refused: nothing was sent and nothing will answer
}

void Category::reload()
{
    if (m_loadStarted) {
        // Calls are dropped first, so no answer for the old sources can land in the new list.
        Catalogue::dropRequests(this);
        // Copied before the reset empties the list, so the old objects can be disconnected and
        // deleted afterwards.
        const QList<Category *> subCategories = m_subCategories;
        beginResetModel();
        m_subCategories.clear();
        m_subCategoryNames.clear();
        m_unfilteredSubCategoryNames.clear();
        m_loadStarted = false;
        m_isSubCategoriesLoaded = false;
        // The probe is forgotten too, so hasSubCategories() starts a new one for the new sources.
        m_probeState = NotProbed;
        endResetModel();
        // Their books and pending requests go with them, later: the reload may have been asked
        // for from inside a signal of one of them. Until then nothing of theirs reaches us.
        for (Category *sub : subCategories) {
            disconnect(sub, nullptr, this, nullptr);
            sub->deleteLater();
        }
        // A root category has no book list.
        if (m_books)
            m_books->clear();
        emit isSubCategoriesLoadedChanged();
    }
    load();
}

void Category::onGetCatalogContentCategoryRootsBySearchSourceDone(
    bool success, const QList<WSTContentCategory> &list)
{
    takeSubCategories(success, list);
}

void Category::onGetChildrenBySearchSourceDone(bool success, const QList<WSTContentCategory> &list)
{
    takeSubCategories(success, list);
}

void Category::takeSubCategories(bool success, const QList<WSTContentCategory> &list)
{
    // A failed answer leaves the category unloaded; an answer that arrives after a list is already
    // loaded is ignored.
    if (!success || m_isSubCategoriesLoaded)
        return;
    QList<WSTContentCategory> sorted = list;
    // By name, code unit by code unit: "Art" before "art".
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const WSTContentCategory &a, const WSTContentCategory &b) {
            return a.name() < b.name();
        });

    beginResetModel();
    for (const WSTContentCategory &record : std::as_const(sorted)) {
        // Each child is parented to this category, which is how its searchSources() reaches the
        // root's filters.
        auto *sub = new Category(record, m_account, this);
        m_subCategories.append(sub);
        m_subCategoryNames.append(record.name());
        connect(
            sub, &Category::keyDocumentFetched, this, &Category::onSubCategoryKeyDocumentFetched);
        connect(sub, &Category::hasSubCategoriesChanged, this,
            &Category::onSubCategoryHasSubCategoriesChanged);
    }
    // Every sub-category starts unfiltered.
    m_unfilteredSubCategoryNames = m_subCategoryNames;
    m_isSubCategoriesLoaded = true;
    // What hasSubCategories() answered until now, for the announcement of a change below.
    const bool hadSubCategories = m_probeState == Probed && m_hasSubCategories;
    const bool wasKnown = m_probeState == Probed;
    m_probeState = Probed;
    m_hasSubCategories = !m_subCategories.isEmpty();
    endResetModel();

    emit isSubCategoriesLoadedChanged();
    emit subCategoriesLoaded();
    emit subCategoryNamesChanged();
    emit unfilteredSubCategoryNamesChanged();
    // Example: a probe that answered true followed by three loaded rows emits nothing; if no probe
    // had answered, the signal is emitted whatever the count.
    if (m_hasSubCategories != hadSubCategories || !wasKnown)
        emit hasSubCategoriesChanged();
}

void Category::fetchKeyDocument()
{
    // clang-format off
    auto *wrapper = new WSDocMgmt(
        this, SLOT(onGetDocumentsInContentCategoryBySearchSourceDone(bool,QList<WSTDocument>)));
    // clang-format on
    if (!wrapper->getDocumentsInContentCategoryBySearchSource(
            m_account->token(), id(), true, QString(), searchSources(), QString(), false, 0, 1))
        delete wrapper;
}

void Category::onGetDocumentsInContentCategoryBySearchSourceDone(
    bool success, const QList<WSTDocument> &documents)
{
    // A failed or empty answer keeps the previous key document and emits nothing.
    if (!success || documents.isEmpty())
        return;
    m_keyDocument = documents.first();
    emit keyDocumentFetched();
}

void Category::onSubCategoryKeyDocumentFetched()
{
    emitRowChanged(sender());
}

CategoryBooks::CategoryBooks(Category *category)
    : ServerPagedBookList(category->account(), category)
    , m_category(category)
{
    setFilteringEnabled(true);
    // Any reset of the category, whether new sub-categories, a reload or
    // setUnfilteredSubCategoryNames(), rebuilds the filter options.
    connect(category, &QAbstractItemModel::modelReset, this, &CategoryBooks::onCategoryModified);
    // Each filter change maps the chosen names to sub-category records for isBookFiltered().
    connect(this, &BookListModel::filterChanged, this, &CategoryBooks::onFilterChanged);
}

CategoryBooks::~CategoryBooks()
{
    Catalogue::dropRequests(this);
}

QStringList CategoryBooks::filterOptions() const
{
    return m_filterOptions;
}

bool CategoryBooks::isBookFiltered(const WSTDocument &document) const
{
    // An empty choice marks no book; otherwise a book is marked when any chosen sub-category lists
    // its ID.
    if (document.isEmpty() || m_chosenSubCategories.isEmpty())
        return false;
    const QString documentId = document.documentID();
    for (const WSTContentCategory &chosen : m_chosenSubCategories) {
        if (chosen.documentsIDs().contains(documentId))
            return true;
    }
    return false;
}

bool CategoryBooks::sendPageRequest(int offset, int count, const QString &sortKey, bool descending)
{
    // clang-format off
    auto *wrapper = new WSDocMgmt(
        this, SLOT(onGetDocumentsInContentCategoryBySearchSourceDone(bool,QList<WSTDocument>)));
    // clang-format on
    if (wrapper->getDocumentsInContentCategoryBySearchSource(account()->token(), m_category->id(),
            true, QString(), m_category->searchSources(), sortKey, descending, offset, count))
        return true;
    // On a refusal false is returned and no page will arrive for this request.
    delete wrapper; // refused: nothing was sent and nothing will answer
    return false;
}

void CategoryBooks::onGetDocumentsInContentCategoryBySearchSourceDone(
    bool success, const QList<WSTDocument> &documents)
{
    takePage(success, documents);
}

void CategoryBooks::onCategoryModified()
{
    // Every sub-category name becomes an option, and all of them are chosen.
    m_chosenSubCategories.clear();
    m_filterOptions = m_category->subCategoryNames();
    // Sorted code unit by code unit, the same order takeSubCategories() uses.
    std::sort(m_filterOptions.begin(), m_filterOptions.end());
    emit filterOptionsChanged();
    setFilter(m_filterOptions);
}

void CategoryBooks::onFilterChanged()
{
    m_chosenSubCategories.clear();
    // Names that match no sub-category are skipped.
    for (const QString &name : filter()) {
        const WSTContentCategory record = m_category->subCategoryRecord(name);
        if (!record.isEmpty())
            m_chosenSubCategories.append(record);
    }
}
