#pragma once

#include "booklistfakes.h"

// What the search page sees of the program around it, in test form.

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

    Q_INVOKABLE int totalNumberOfResults() const { return m_total; }

    // Ends the search under way with n rows of total results.
    Q_INVOKABLE void answer(int n, int total, bool more)
    {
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
        m_searches.append(text);
        clearBooks();
        setHasLoadMore(false);
        m_loadDone = false;
        emit loadDoneChanged();
        emit countsChanged();
    }
    void clearSearch() { search(QString()); }

signals:
    void searchDone();
    void loadDoneChanged();
    void filterChanged();

private:
    bool m_loadDone = true;
    int m_total = 0;
    bool m_audioBooks = true;
    QStringList m_filters { QStringLiteral("All Titles"), QStringLiteral("Available Now") };
    QStringList m_filter { QStringLiteral("All Titles") };
    QStringList m_bookTypes { QStringLiteral("E-Books and Audiobooks"),
        QStringLiteral("Only E-Books"), QStringLiteral("Only Audiobooks") };
    QStringList m_bookType { QStringLiteral("E-Books and Audiobooks") };
    QStringList m_searches;
};

// The main window's functions that the search page calls, recorded; the tab and the network
// reachability are set by the test.
class FakeSearchUi : public FakeUi
{
    Q_OBJECT
    Q_PROPERTY(int currentTabIndex MEMBER m_tab NOTIFY currentTabChanged)
    Q_PROPERTY(QStringList openedUrls MEMBER m_urls NOTIFY recorded)

public:
    explicit FakeSearchUi(FakeNetwork *network)
        : m_network(network)
    { }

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
    int m_tab = 2;
    QStringList m_urls;
};

class FakeSearchLibrary : public FakeDigitalLibrary
{
    Q_OBJECT
    Q_PROPERTY(QObject *searchEngine READ searchEngine CONSTANT)
    Q_PROPERTY(QString libraryUrl MEMBER libraryUrl CONSTANT)

public:
    QObject *searchEngine() { return &search; }

    FakeSearchModel search;
    QString libraryUrl = QStringLiteral("https://catalogue.hudson.example/");
};

struct SearchContext
{
    FakeNetwork network;
    FakeSearchUi ui { &network };
    FakeSearchLibrary digitalLibrary;

    void apply(QQmlContext *context)
    {
        // The font sizes as the book list tests set them; the fakes of that set are replaced below.
        BookListContext fonts;
        fonts.apply(context);
        context->setContextProperty(QStringLiteral("ui"), &ui);
        context->setContextProperty(QStringLiteral("network"), &network);
        context->setContextProperty(QStringLiteral("digitalLibrary"), &digitalLibrary);
    }
};
