/*
 * Declares three layers for paging a list model in QML: Page exposes one run of a source model's
 * rows under the source's roles, PageModel lists those pages as its own rows and works out from
 * pageSize, itemSize, minimumSpacing and maxItems how many source rows fit one page, and
 * PageModelItem wraps one PageModel so QML can create it as an item and bind its properties. Pages
 * take their PageModel as parent, and PageModel also reports the spacing and margin that spread a
 * page's items as read-only properties.
 */
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QQuickItem>

class PageModel;

// One page of a paged list: a slice of the source model's rows, with the source's roles.
class Page : public QAbstractListModel
{
    Q_OBJECT
public:
    // The parent is typed PageModel, so each page belongs to the model that lists it; first and
    // last are row numbers in the source model.
    Page(QAbstractListModel *source, int first, int last, PageModel *parent);
    ~Page() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // These bounds are source row numbers, not rows of this page.
    int firstRow() const { return m_first; }
    int lastRow() const { return m_last; }

    // Passes on a change of the source rows top to bottom that touches this page.
    void sourceDataChanged(int top, int bottom);

private:
    // QPointer reads as null once the source model is destroyed, rather than dangling.
    QPointer<QAbstractListModel> m_source;
    QHash<int, QByteArray> m_roleNames;
    int m_first = 0;
    int m_last = -1;
};

// A list model whose rows are pages: as many source rows per page as fit pageSize with at
// least minimumSpacing between items of itemSize, and the gaps that spread them evenly.
class PageModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QObject *sourceModel READ sourceModel WRITE setSourceModel NOTIFY sourceModelChanged)
    Q_PROPERTY(qreal pageSize READ pageSize WRITE setPageSize NOTIFY pageSizeChanged)
    Q_PROPERTY(qreal itemSize READ itemSize WRITE setItemSize NOTIFY itemSizeChanged)
    Q_PROPERTY(qreal minimumSpacing READ minimumSpacing WRITE setMinimumSpacing NOTIFY
            minimumSpacingChanged)
    Q_PROPERTY(int maxItems READ maxItems WRITE setMaxItems NOTIFY maxItemsChanged)
    Q_PROPERTY(qreal recommendedSpacing READ recommendedSpacing NOTIFY recommendedSpacingChanged)
    Q_PROPERTY(qreal recommendedMargin READ recommendedMargin NOTIFY recommendedMarginChanged)

public:
    explicit PageModel(QObject *parent = nullptr);
    ~PageModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    QObject *sourceModel() const { return m_sourceModel; }
    // The setter takes any QObject so QML can assign a model, while m_sourceModel can only hold a
    // QAbstractListModel.
    void setSourceModel(QObject *source);
    qreal pageSize() const { return m_pageSize; }
    void setPageSize(qreal size);
    qreal itemSize() const { return m_itemSize; }
    void setItemSize(qreal size);
    qreal minimumSpacing() const { return m_minimumSpacing; }
    void setMinimumSpacing(qreal spacing);
    int maxItems() const { return m_maxItems; }
    void setMaxItems(int maxItems);
    qreal recommendedSpacing() const { return m_recommendedSpacing; }
    qreal recommendedMargin() const { return m_recommendedMargin; }

    // The page at index, or null outside the pages. Pages live until the next model reset.
    Q_INVOKABLE QObject *pageAt(int index) const;
    // Typed C++ counterpart of pageAt with the same lifetime: a returned pointer must not be kept
    // across a model reset.
    Page *page(int index) const;

signals:
    void sourceModelChanged();
    void pageSizeChanged();
    void itemSizeChanged();
    void minimumSpacingChanged();
    void maxItemsChanged();
    void recommendedSpacingChanged();
    void recommendedMarginChanged();

private slots:
    void recomputePages();
    // Its parameters match the first two of QAbstractItemModel::dataChanged, the signal that
    // carries a changed source range.
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

private:
    // Deletes the pages; only between beginResetModel() and endResetModel().
    void clearPages();

    qreal m_pageSize = 0;
    qreal m_itemSize = 0;
    qreal m_minimumSpacing = 0;
    int m_maxItems = 25;
    // These two have no setter, so only PageModel's own code changes them and emits their signals.
    qreal m_recommendedSpacing = 0;
    qreal m_recommendedMargin = 0;
    QPointer<QAbstractListModel> m_sourceModel;
    // Raw pointers that clearPages deletes during a reset, so entries are valid only between
    // resets.
    QList<Page *> m_pages;
};

// The QML face of a PageModel that lives exactly as long as the item. Draws nothing.
class PageModelItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QObject *pageModel READ pageModel CONSTANT)
    Q_PROPERTY(QObject *sourceModel READ sourceModel WRITE setSourceModel NOTIFY sourceModelChanged)
    Q_PROPERTY(qreal pageSize READ pageSize WRITE setPageSize NOTIFY pageSizeChanged)
    Q_PROPERTY(qreal itemSize READ itemSize WRITE setItemSize NOTIFY itemSizeChanged)
    Q_PROPERTY(qreal minimumSpacing READ minimumSpacing WRITE setMinimumSpacing NOTIFY
            minimumSpacingChanged)
    Q_PROPERTY(int maxItems READ maxItems WRITE setMaxItems NOTIFY maxItemsChanged)
    Q_PROPERTY(qreal recommendedSpacing READ recommendedSpacing NOTIFY recommendedSpacingChanged)
    Q_PROPERTY(qreal recommendedMargin READ recommendedMargin NOTIFY recommendedMarginChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pageCountChanged)

public:
    explicit PageModelItem(QQuickItem *parent = nullptr);
    ~PageModelItem() override;

    // Declared CONSTANT, so QML reads the model object once and never expects it to change.
    QObject *pageModel() const { return m_model; }
    PageModel *model() const { return m_model; }
    // Each forwarding accessor dereferences m_model unchecked, so the constructor must create the
    // model before any of them can run.
    QObject *sourceModel() const { return m_model->sourceModel(); }
    void setSourceModel(QObject *source) { m_model->setSourceModel(source); }
    qreal pageSize() const { return m_model->pageSize(); }
    void setPageSize(qreal size) { m_model->setPageSize(size); }
    qreal itemSize() const { return m_model->itemSize(); }
    void setItemSize(qreal size) { m_model->setItemSize(size); }
    qreal minimumSpacing() const { return m_model->minimumSpacing(); }
    void setMinimumSpacing(qreal spacing) { m_model->setMinimumSpacing(spacing); }
    int maxItems() const { return m_model->maxItems(); }
    void setMaxItems(int maxItems) { m_model->setMaxItems(maxItems); }
    qreal recommendedSpacing() const { return m_model->recommendedSpacing(); }
    qreal recommendedMargin() const { return m_model->recommendedMargin(); }
    // The PageModel's top-level row count, that is the number of pages; its change is announced by
    // this item's own pageCountChanged.
    int pageCount() const { return m_model->rowCount(); }

    Q_INVOKABLE QObject *pageAt(int index) const { return m_model->pageAt(index); }

signals:
    void sourceModelChanged();
    void pageSizeChanged();
    void itemSizeChanged();
    void minimumSpacingChanged();
    void maxItemsChanged();
    void recommendedSpacingChanged();
    void recommendedMarginChanged();
    void pageCountChanged();

private:
    // Starts null; every forwarding accessor relies on it being set.
    PageModel *m_model = nullptr;
};
