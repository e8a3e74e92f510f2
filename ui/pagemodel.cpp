/*
 * Splits the first rows of a flat list model into pages, each as long as pageSize and holding
 * items of itemSize separated by at least minimumSpacing. PageModel is a list of Page objects,
 * each a read-only window onto a run of consecutive source rows. recomputePages rebuilds every
 * page inside a model reset when the source's rows or a size setting change. Source dataChanged
 * reaches the pages that overlap it. PageModelItem owns a PageModel and relays its signals to QML,
 * with pageCountChanged on each reset.
 */
#include "pagemodel.h"

#include <QQmlEngine>

#include <cmath>

Page::Page(QAbstractListModel *source, int first, int last, PageModel *parent)
    : QAbstractListModel(parent)
    , m_source(source)
    , m_roleNames(source ? source->roleNames() : QHash<int, QByteArray>())
    , m_first(first)
    , m_last(last)
{
    // Views get pages from pageAt(); the page model owns them, never the QML engine.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

Page::~Page() = default;

int Page::rowCount(const QModelIndex &parent) const
{
    // Example: first 8 and last 11 give 4 rows.
    return parent.isValid() ? 0 : m_last - m_first + 1;
}

QVariant Page::data(const QModelIndex &index, int role) const
{
    if (!m_source || !index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    // Page row r maps to source row r + m_first.
    return m_source->data(m_source->index(index.row() + m_first, 0), role);
}

QHash<int, QByteArray> Page::roleNames() const
{
    return m_roleNames;
}

void Page::sourceDataChanged(int top, int bottom)
{
    if (m_first > bottom || m_last < top)
        return;
    // Only the overlap is reported, in page rows: a page on rows 8–11 and a change on rows 10–20
    // give page rows 2 to 3.
    emit dataChanged(index(qMax(m_first, top) - m_first), index(qMin(m_last, bottom) - m_first));
}

PageModel::PageModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

PageModel::~PageModel() = default;

int PageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_pages.size());
}

QVariant PageModel::data(const QModelIndex &, int) const
{
    // Rows carry no data; views take the pages themselves through pageAt.
    return QVariant();
}

void PageModel::clearPages()
{
    // A view may still hold an old page until it has handled the reset: delete it later.
    for (Page *page : std::as_const(m_pages))
        page->deleteLater();
    m_pages.clear();
}

void PageModel::setSourceModel(QObject *source)
{
    if (source == m_sourceModel.data())
        return;
    // Pages built on the old source are dropped before the switch, even when the new object is not
    // a list model.
    beginResetModel();
    clearPages();
    endResetModel();
    if (m_sourceModel)
        disconnect(m_sourceModel, nullptr, this, nullptr);
    // Anything that is not a QAbstractListModel leaves no source, and so no pages.
    m_sourceModel = qobject_cast<QAbstractListModel *>(source);
    emit sourceModelChanged();
    if (!m_sourceModel)
        return;
    recomputePages();
    connect(m_sourceModel, &QAbstractItemModel::rowsInserted, this, &PageModel::recomputePages);
    connect(m_sourceModel, &QAbstractItemModel::rowsRemoved, this, &PageModel::recomputePages);
    connect(m_sourceModel, &QAbstractItemModel::modelReset, this, &PageModel::recomputePages);
    connect(m_sourceModel, &QAbstractItemModel::dataChanged, this, &PageModel::onDataChanged);
    connect(m_sourceModel, &QObject::destroyed, this, [this] {
        // Pages built on the source being destroyed are cleared in a reset.
        beginResetModel();
        clearPages();
        endResetModel();
        emit sourceModelChanged();
    });
}

void PageModel::setPageSize(qreal size)
{
    if (size == m_pageSize)
        return;
    m_pageSize = size;
    recomputePages();
    emit pageSizeChanged();
}

void PageModel::setItemSize(qreal size)
{
    if (size == m_itemSize)
        return;
    m_itemSize = size;
    recomputePages();
    emit itemSizeChanged();
}

void PageModel::setMinimumSpacing(qreal spacing)
{
    if (spacing == m_minimumSpacing)
        return;
    m_minimumSpacing = spacing;
    recomputePages();
    emit minimumSpacingChanged();
}

void PageModel::setMaxItems(int maxItems)
{
    if (maxItems == m_maxItems)
        return;
    m_maxItems = maxItems;
    recomputePages();
    emit maxItemsChanged();
}

QObject *PageModel::pageAt(int index) const
{
    return page(index);
}

Page *PageModel::page(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages.at(index) : nullptr;
}

void PageModel::recomputePages()
{
    // With no source, or with a size that is not positive (NaN included), the existing pages are
    // kept unchanged.
    if (!m_sourceModel || !(m_pageSize > 0) || !(m_itemSize > 0))
        return;

    beginResetModel();
    clearPages();

    // The row count is capped by maxItems; a negative maxItems gives 0.
    const int n = qMax(0, qMin(m_maxItems, m_sourceModel->rowCount()));
    // Example: pageSize 500, itemSize 100 and spacing 20 give floor(500 / 120) = 4 items per page.
    const double perPage = std::floor(m_pageSize / (m_minimumSpacing + m_itemSize));
    // Less than one item per page (or a spacing that cancels the item size) gives no pages:
    // the paging loop could not advance.
    if (n == 0 || !std::isfinite(perPage) || perPage < 1) {
        endResetModel();
        return;
    }

    // Example: with 10 rows and 4 per page, the pages hold rows 0–3, 4–7 and 8–9.
    const int step = perPage >= n ? n : int(perPage);
    for (int first = 0; first < n; first += step)
        m_pages.append(new Page(m_sourceModel, first, qMin(first + step - 1, n - 1), this));

    // The space the items leave is shared among perPage + 1 gaps: (500 − 4 × 100) / 5 = 20. It
    // uses perPage even when a page holds fewer items.
    m_recommendedMargin = (m_pageSize - perPage * m_itemSize) / (perPage + 1);
    m_recommendedSpacing = m_recommendedMargin;
    emit recommendedSpacingChanged();
    emit recommendedMarginChanged();
    endResetModel();
}

void PageModel::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // Each page gets the changed row range and checks the overlap itself; columns are ignored.
    for (Page *page : std::as_const(m_pages))
        page->sourceDataChanged(topLeft.row(), bottomRight.row());
}

PageModelItem::PageModelItem(QQuickItem *parent)
    : QQuickItem(parent)
    , m_model(new PageModel(this))
{
    connect(m_model, &PageModel::sourceModelChanged, this, &PageModelItem::sourceModelChanged);
    connect(m_model, &PageModel::pageSizeChanged, this, &PageModelItem::pageSizeChanged);
    connect(m_model, &PageModel::itemSizeChanged, this, &PageModelItem::itemSizeChanged);
    connect(
        m_model, &PageModel::minimumSpacingChanged, this, &PageModelItem::minimumSpacingChanged);
    connect(m_model, &PageModel::maxItemsChanged, this, &PageModelItem::maxItemsChanged);
    connect(m_model, &PageModel::recommendedSpacingChanged, this,
        &PageModelItem::recommendedSpacingChanged);
    connect(m_model, &PageModel::recommendedMarginChanged, this,
        &PageModelItem::recommendedMarginChanged);
    // Each reset emits this, including resets that leave the count unchanged.
    connect(m_model, &QAbstractItemModel::modelReset, this, &PageModelItem::pageCountChanged);
}

PageModelItem::~PageModelItem() = default;
