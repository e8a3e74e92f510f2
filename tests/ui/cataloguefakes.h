/*
 * Objects the Browse and Search pages read from their context. FakeSearchModel records each search
 * text and empties its rows; the test then ends the search with answer, which adds rows, sets the
 * totals and emits searchDone. FakeCategory forms a tree whose rows the test adds, counting load
 * calls and keeping the filters the page writes. FakeCatalogueUi records opened links and the
 * chosen tab, and reads reachability live from the shared FakeNetwork. CatalogueContext owns them
 * all and installs them over the book list context's names.
 */
#pragma once

#include "booklistfakes.h"

// What the Browse and Search pages see of the program around them, in test form.

// A search model that records the searches asked of it; a test answers them.
class FakeSearchModel : public FakeBookList
{
    Q_OBJECT
    Q_PROPERTY(bool loadDone MEMBER m_loadDone NOTIFY loadDoneChanged)
    Q_PROPERTY(QStringList availableSearchFilters MEMBER m_filters CONSTANT)
    Q_PROPERTY(QStringList searchFilter MEMBER m_filter NOTIFY filterChanged)
    Q_PROPERTY(QStringList availableSearchBookTypeFilters MEMBER m_bookTypes CONSTANT)
    Q_PROPERTY(QStringList searchBookTypeFilter MEMBER m_bookType NOTIFY filterChanged)
    Q_PROPERTY(bool audioBooksEnabled MEMBER m_audioBooks CONSTANT)
    Q_PROPERTY(QStringList searches MEMBER m_searches NOTIFY countsChanged)

public:
    explicit FakeSearchModel(QObject *parent = nullptr)
        : FakeBookList(parent)
    { }

    // Set only by answer, so it keeps the last answer's total while a new search runs with no
    // rows.
    Q_INVOKABLE int totalNumberOfResults() const { return m_total; }

    // Ends the search under way with n rows of total results.
    Q_INVOKABLE void answer(int n, int total, bool more)
    {
        // Example: after search("cats"), answer(10, 42, true) adds rows book-0 to book-9 with 42
        // as the total and load-more on. loadDone is set before searchDone, so a searchDone
        // handler sees the search as finished. n of zero skips addBooks, which cannot insert an
        // empty range.
        m_total = total;
        if (n > 0)
            addBooks(n);
        setHasLoadMore(more);
        m_loadDone = true;
        emit loadDoneChanged();
        emit searchDone();
    }
    Q_INVOKABLE void reset()
    {
        clearBooks();
        setHasLoadMore(false);
        m_searches.clear();
        // first() is valid because both option lists are filled at construction and exposed as
        // constant.
        m_filter = QStringList { m_filters.first() };
        m_bookType = QStringList { m_bookTypes.first() };
        m_loadDone = true;
        emit loadDoneChanged();
        emit filterChanged();
        emit countsChanged();
    }

public slots:
    void search(const QString &text)
    {
        // Every call is recorded, the empty text from clearSearch included. countsChanged is also
        // the NOTIFY signal of searches, so one emit refreshes it and the load counts. loadDone
        // stays false until the test calls answer.
        m_searches.append(text);
        clearBooks();
        setHasLoadMore(false);
        m_loadDone = false;
        emit loadDoneChanged();
        emit countsChanged();
    }
    // Records an empty string in searches, so a test can tell a clearing from no search at all.
    void clearSearch() { search(QString()); }

signals:
    void searchDone();
    void loadDoneChanged();
    void filterChanged();

private:
    bool m_loadDone = true;
    int m_total = 0;
    bool m_audioBooks = true;
    // The chosen filter and book type are one-entry lists holding the picked option.
    QStringList m_filters { QStringLiteral("All Titles"), QStringLiteral("Available Now") };
    QStringList m_filter { QStringLiteral("All Titles") };
    QStringList m_bookTypes { QStringLiteral("E-Books and Audiobooks"),
        QStringLiteral("Only E-Books"), QStringLiteral("Only Audiobooks") };
    QStringList m_bookType { QStringLiteral("E-Books and Audiobooks") };
    QStringList m_searches;
};

// A node of the category tree whose rows a test sets; counts its loads and keeps the filters
// written to it. Like a real category it says whether it has sub-categories only once that is
// known: at once, unless a test holds the answer back to click before it.
class FakeCategory : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString title MEMBER m_title CONSTANT)
    Q_PROPERTY(bool rootCategory MEMBER m_root CONSTANT)
    Q_PROPERTY(bool isSubCategoriesLoaded MEMBER m_loaded NOTIFY isSubCategoriesLoadedChanged)
    Q_PROPERTY(int subtreeSize MEMBER m_subtreeSize CONSTANT)
    Q_PROPERTY(QStringList availableFilters MEMBER m_filters CONSTANT)
    Q_PROPERTY(QString filter MEMBER m_filter NOTIFY filterChanged)
    Q_PROPERTY(QStringList availableBookTypeFilters MEMBER m_bookTypes CONSTANT)
    Q_PROPERTY(QString bookTypeFilter MEMBER m_bookType NOTIFY filterChanged)
    Q_PROPERTY(bool audioBooksEnabled MEMBER m_audioBooks CONSTANT)
    Q_PROPERTY(int loadCalls MEMBER m_loadCalls NOTIFY loadCallsChanged)
    Q_PROPERTY(bool hasSubCategories READ hasSubCategories NOTIFY hasSubCategoriesChanged)
    Q_PROPERTY(bool hasSubCategoriesKnown MEMBER m_known NOTIFY hasSubCategoriesChanged)

public:
    // Rows are created with their parent category as QObject parent, so deleting a category
    // deletes its rows.
    FakeCategory(const QString &title, bool root, QObject *parent = nullptr)
        : QAbstractListModel(parent)
        , m_title(title)
        , m_root(root)
    { }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return QVariant();
        const FakeCategory *row = m_rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            // Role 36 gives the row's title prefixed "key-", e.g. "key-Fiction". Role 39 is true
            // when that row has rows of its own.
            return row->m_title;
        case 36:
            return QStringLiteral("key-") + row->m_title;
        case 39:
            return !row->m_rows.isEmpty();
        }
        return QVariant();
    }
    QHash<int, QByteArray> roleNames() const override
    {
        return { { Qt::DisplayRole, "categoryTitle" }, { 36, "keyDocumentID" },
            { 39, "hasSubCategories" } };
    }

    // Adds a row; a row given sub-categories opens another tile page.
    Q_INVOKABLE QObject *addRow(const QString &title, int subCategories = 0)
    {
        // Example: addRow("Fiction", 2) creates children "Fiction1" and "Fiction2", owned by the
        // new row. subtreeSize is always 3, whatever the count. The row is returned so a test can
        // add deeper rows or set its flags.
        auto *row = new FakeCategory(title, false, this);
        for (int i = 0; i < subCategories; ++i)
            row->m_rows.append(new FakeCategory(title + QString::number(i + 1), false, row));
        row->m_subtreeSize = 3;
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size()));
        m_rows.append(row);
        endInsertRows();
        return row;
    }
    // Stays false while the answer is held back, even if rows exist. Role 39 in the parent's data
    // ignores m_known, so the property and the role can differ.
    bool hasSubCategories() const { return m_known && !m_rows.isEmpty(); }
    Q_INVOKABLE void setAnswerKnown(bool known)
    {
        // Emits even when the value is unchanged, so a test can release a held answer at a chosen
        // moment.
        m_known = known;
        emit hasSubCategoriesChanged();
    }
    Q_INVOKABLE void setLoaded(bool loaded)
    {
        m_loaded = loaded;
        emit isSubCategoriesLoadedChanged();
    }
    Q_INVOKABLE void reset()
    {
        // Rows are deleted inside the reset, after views are told of it, so no view keeps an index
        // to a freed row. m_known is not reset.
        beginResetModel();
        qDeleteAll(m_rows);
        m_rows.clear();
        endResetModel();
        m_filter = m_filters.first();
        m_bookType = m_bookTypes.first();
        m_loadCalls = 0;
        m_loaded = false;
        emit filterChanged();
        emit isSubCategoriesLoadedChanged();
        emit loadCallsChanged();
    }
    Q_INVOKABLE QObject *subCategoryAt(int index) const
    {
        // Null for any index out of range, so a test probing the tree gets no crash.
        return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
    }

public slots:
    void load()
    {
        // Only counts: the rows and the loaded flag stay as the test set them.
        ++m_loadCalls;
        emit loadCallsChanged();
    }

signals:
    void isSubCategoriesLoadedChanged();
    void filterChanged();
    void loadCallsChanged();
    void hasSubCategoriesChanged();

private:
    QString m_title;
    bool m_root;
    bool m_loaded = false;
    bool m_known = true;
    int m_subtreeSize = 0;
    int m_loadCalls = 0;
    bool m_audioBooks = true;
    QList<FakeCategory *> m_rows;
    QStringList m_filters { QStringLiteral("All Titles"), QStringLiteral("Available Now") };
    QString m_filter { QStringLiteral("All Titles") };
    QStringList m_bookTypes { QStringLiteral("E-Books and Audiobooks"),
        QStringLiteral("Only E-Books"), QStringLiteral("Only Audiobooks") };
    QString m_bookType { QStringLiteral("E-Books and Audiobooks") };
};

// The main window's functions that the pages call, recorded; the tab and the network
// reachability are set by the test.
class FakeCatalogueUi : public FakeUi
{
    Q_OBJECT
    Q_PROPERTY(int currentTabIndex MEMBER m_tab NOTIFY currentTabChanged)
    Q_PROPERTY(QStringList openedUrls MEMBER m_urls NOTIFY recorded)

public:
    // The network is not owned; it must outlive this object, and CatalogueContext ensures that by
    // declaring it first.
    explicit FakeCatalogueUi(FakeNetwork *network)
        : m_network(network)
    { }

    // Reads the shared network on each call, so switching FakeNetwork changes this answer too.
    Q_INVOKABLE bool isNetworkAvailable() const { return m_network->networkAvailable(); }
    Q_INVOKABLE void openUrl(const QString &url)
    {
        m_urls.append(url);
        emit recorded();
    }
    Q_INVOKABLE void setCurrentTab(int index)
    {
        m_tab = index;
        emit currentTabChanged();
    }

signals:
    void currentTabChanged();

private:
    FakeNetwork *m_network;
    // Starts with tab 2 selected.
    int m_tab = 2;
    QStringList m_urls;
};

class FakeCatalogueLibrary : public FakeDigitalLibrary
{
    Q_OBJECT
    Q_PROPERTY(QObject *searchEngine READ searchEngine CONSTANT)
    Q_PROPERTY(QObject *rootCategory READ rootCategory CONSTANT)
    Q_PROPERTY(QString libraryUrl MEMBER libraryUrl CONSTANT)

public:
    QObject *searchEngine() { return &search; }
    QObject *rootCategory() { return &root; }

    FakeSearchModel search;
    // The root has an empty title and is the only category built with root true.
    FakeCategory root { QString(), true };
    QString libraryUrl = QStringLiteral("https://catalogue.hudson.example/");
};

struct CatalogueContext
{
    // Declared before ui, because members are built in declaration order and ui takes this pointer
    // in its constructor.
    FakeNetwork network;
    FakeCatalogueUi ui { &network };
    FakeCatalogueLibrary digitalLibrary;

    void apply(QQmlContext *context)
    {
        // The font sizes as the book list tests set them; the fakes of that set are replaced below.
        BookListContext fonts;
        fonts.apply(context);
        // These three calls overwrite the names the local set installed, so the context no longer
        // points at its objects once fonts is destroyed at the end of apply.
        context->setContextProperty(QStringLiteral("ui"), &ui);
        context->setContextProperty(QStringLiteral("network"), &network);
        context->setContextProperty(QStringLiteral("digitalLibrary"), &digitalLibrary);
    }
};
