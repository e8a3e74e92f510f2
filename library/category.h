#pragma once

#include "serverpagedbooklist.h"
#include "servicerecords.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class CategoryBooks;

// A node of the catalogue's category tree and the list model of its sub-categories. The root has
// no record of its own, loads the catalogue's root categories and holds the two catalogue
// filters; every other category loads its own sub-categories on demand, fetches one key document
// for its cover and owns the model of its books.
class Category : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(int size READ size NOTIFY subCategoriesLoaded)
    Q_PROPERTY(int subtreeSize READ subtreeSize CONSTANT)
    Q_PROPERTY(QString title READ name CONSTANT)
    Q_PROPERTY(bool hasSubCategories READ hasSubCategories NOTIFY hasSubCategoriesChanged)
    Q_PROPERTY(
        bool hasSubCategoriesKnown READ hasSubCategoriesKnown NOTIFY hasSubCategoriesChanged)
    Q_PROPERTY(int subCategoryCount READ subCategoryCount NOTIFY subCategoriesLoaded)
    Q_PROPERTY(QString keyDocumentID READ keyDocumentID NOTIFY keyDocumentFetched)
    Q_PROPERTY(QString keyDocumentTitle READ keyDocumentTitle NOTIFY keyDocumentFetched)
    Q_PROPERTY(QString keyDocumentAuthor READ keyDocumentAuthor NOTIFY keyDocumentFetched)
    Q_PROPERTY(bool rootCategory READ isRootCategory CONSTANT)
    Q_PROPERTY(QStringList availableFilters READ availableFilters CONSTANT)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(bool audioBooksEnabled READ audioBooksEnabled CONSTANT)
    Q_PROPERTY(QStringList availableBookTypeFilters READ availableBookTypeFilters CONSTANT)
    Q_PROPERTY(
        QString bookTypeFilter READ bookTypeFilter WRITE setBookTypeFilter NOTIFY filterChanged)
    Q_PROPERTY(QStringList subCategoryNames READ subCategoryNames NOTIFY subCategoryNamesChanged)
    Q_PROPERTY(QStringList unfilteredSubCategoryNames READ unfilteredSubCategoryNames WRITE
            setUnfilteredSubCategoryNames NOTIFY unfilteredSubCategoryNamesChanged)
    Q_PROPERTY(QObject *books READ books CONSTANT)
    Q_PROPERTY(
        bool isSubCategoriesLoaded READ isSubCategoriesLoaded NOTIFY isSubCategoriesLoadedChanged)

public:
    enum Roles {
        CategoryTitleRole = Qt::DisplayRole,
        CategoryIDRole = 33,
        CategorySizeRole,
        IsCategoryFilteredRole,
        KeyDocumentIDRole,
        KeyDocumentTitleRole,
        KeyDocumentAuthorRole,
        HasSubCategoriesRole,
    };

    // The root of the tree.
    explicit Category(DigitalLibrary *account = nullptr, QObject *parent = nullptr);
    // A category below the root.
    Category(const WSTContentCategory &record, DigitalLibrary *account, QObject *parent);
    ~Category() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString name() const { return m_record.name(); }
    QString id() const { return m_record.ID(); }
    int size() const { return m_record.size(); }
    int subtreeSize() const { return m_record.subtreeSize(); }
    bool isRootCategory() const { return m_record.isEmpty(); }
    int subCategoryCount() const { return int(m_subCategories.size()); }
    QString keyDocumentID() const { return m_keyDocument.documentID(); }
    QString keyDocumentTitle() const { return m_keyDocument.title(); }
    QString keyDocumentAuthor() const { return m_keyDocument.author(); }
    bool isSubCategoriesLoaded() const { return m_isSubCategoriesLoaded; }
    QStringList subCategoryNames() const { return m_subCategoryNames; }
    QStringList unfilteredSubCategoryNames() const { return m_unfilteredSubCategoryNames; }
    void setUnfilteredSubCategoryNames(const QStringList &names);
    QObject *books() const;
    bool audioBooksEnabled() const { return m_audioBooksEnabled; }

    // Whether the category has sub-categories of its own. Never waits: until the answer is
    // known (from the loaded sub-categories or from one probe request, whose answer is kept) it
    // gives false, and the answer is announced with hasSubCategoriesChanged() and, in the
    // parent, with a data change of this row. A sub-category sends its probe when it is made,
    // so that the answer is there before a view acts on it.
    bool hasSubCategories();
    // Whether hasSubCategories() gives the answer of the service rather than "not yet".
    bool hasSubCategoriesKnown() const;

    // The filters, shown translated. The labels are kept as untranslated keys; the setters take
    // a key or its translation.
    QStringList availableFilters();
    QString filter() const;
    void setFilter(const QString &label);
    QStringList availableBookTypeFilters();
    QString bookTypeFilter() const;
    void setBookTypeFilter(const QString &label);
    // As setFilter, without reloading the tree.
    void setFilterWithoutReload(const QString &label);
    // The untranslated keys of the chosen filters.
    QString filterKey() const;
    QString bookTypeFilterKey() const;

    // The search-source keys of the chosen filters, sent with every request of the tree.
    QStringList searchSources() const;
    // The keys that an availability label and a book-type label give.
    static QStringList searchSourcesFor(
        const QString &filterKey, const QString &bookTypeKey, bool audioBooksEnabled);
    // The record of the first sub-category of that name; empty when there is none.
    WSTContentCategory subCategoryRecord(const QString &name) const;
    WSTContentCategory record() const { return m_record; }
    DigitalLibrary *account() const { return m_account; }
    WSTDocument keyDocument() const { return m_keyDocument; }

    Q_INVOKABLE bool saveAdvancedFilter();
    Q_INVOKABLE bool changeAdvancedFilter();
    Q_INVOKABLE QObject *subCategoryAt(int index) const;

public slots:
    void load();
    void reload();
    void onGetCatalogContentCategoryRootsBySearchSourceDone(
        bool success, const QList<WSTContentCategory> &list);
    void onGetChildrenBySearchSourceDone(bool success, const QList<WSTContentCategory> &list);
    void onGetDocumentsInContentCategoryBySearchSourceDone(
        bool success, const QList<WSTDocument> &documents);
    void onSubCategoryKeyDocumentFetched();
    void onSubCategoryProbeDone(bool success, const QList<WSTContentCategory> &list);
    void onSubCategoryHasSubCategoriesChanged();

signals:
    void isSubCategoriesLoadedChanged();
    void subCategoriesLoaded();
    void filterChanged();
    void subCategoryNamesChanged();
    void unfilteredSubCategoryNamesChanged();
    void keyDocumentFetched();
    void hasSubCategoriesChanged();

private:
    enum ProbeState { NotProbed, Probing, Probed };

    const Category *topCategory() const;
    QStringList availableFilterKeys();
    QStringList availableBookTypeFilterKeys();
    bool applyFilter(const QString &label);
    void takeSubCategories(bool success, const QList<WSTContentCategory> &list);
    void fetchKeyDocument();
    void startProbe();
    void emitRowChanged(QObject *subCategory, const QList<int> &roles = {});

    DigitalLibrary *m_account;
    WSTContentCategory m_record;
    QList<Category *> m_subCategories;
    CategoryBooks *m_books = nullptr;
    WSTDocument m_keyDocument;
    bool m_loadStarted = false;
    bool m_isSubCategoriesLoaded = false;
    QStringList m_availableFilters;
    QString m_filter;
    QStringList m_availableBookTypeFilters;
    QString m_bookTypeFilter;
    QStringList m_subCategoryNames;
    QStringList m_unfilteredSubCategoryNames;
    bool m_advancedFilterSaved = false;
    bool m_advancedFilterChanged = false;
    bool m_audioBooksEnabled = false;
    ProbeState m_probeState = NotProbed;
    bool m_hasSubCategories = false;
};

// The documents of one category, sorted and paged on the server, with the category's
// sub-categories as filter options.
class CategoryBooks : public ServerPagedBookList
{
    Q_OBJECT
    Q_PROPERTY(QObject *category READ category CONSTANT)

public:
    explicit CategoryBooks(Category *category);
    ~CategoryBooks() override;

    QObject *category() const { return m_category; }

    QStringList filterOptions() const override;
    bool isBookFiltered(const WSTDocument &document) const override;

public slots:
    void onGetDocumentsInContentCategoryBySearchSourceDone(
        bool success, const QList<WSTDocument> &documents);
    void onCategoryModified();
    void onFilterChanged();

protected:
    bool sendPageRequest(int offset, int count, const QString &sortKey, bool descending) override;

private:
    Category *m_category;
    QStringList m_filterOptions;
    QList<WSTContentCategory> m_chosenSubCategories;
};
