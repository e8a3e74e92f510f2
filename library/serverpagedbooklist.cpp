#include "serverpagedbooklist.h"

#include "cataloguesupport.h"

ServerPagedBookList::ServerPagedBookList(DigitalLibrary *account, QObject *parent)
    : BookListModel(account, parent)
{
    connect(
        this, &BookListModel::sortOptionChanged, this, &ServerPagedBookList::onSortOptionChanged);
}

void ServerPagedBookList::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    const QString key = currentSortAttribute();
    sendPageRequest(m_loadedCount, Catalogue::PageSize + 1, key, isDescendingSortAttribute(key));
    setState(1);
}

void ServerPagedBookList::loadMore()
{
    if (!hasLoadMore())
        return;
    m_loaded = false;
    load();
}

bool ServerPagedBookList::takePage(bool success, const QList<WSTDocument> &documents)
{
    const quint64 serial = m_serial;
    const auto overtaken = [this, serial] { return serial != m_serial; };
    if (success) {
        QList<WSTDocument> page = documents;
        const bool more = page.size() > Catalogue::PageSize;
        if (more)
            page.removeLast(); // the 26th only tells that another page exists
        if (hasLoadMore())
            appendDocuments(page);
        else
            addDocuments(page);
        if (overtaken())
            return false;
        m_loadedCount = rowCount();
        setHasLoadMore(more);
    } else {
        setHasLoadMore(true); // so that loadMore() asks for the same page again
    }
    if (overtaken())
        return false;
    emit sizeChanged();
    if (overtaken())
        return false;
    setState(2);
    return !overtaken();
}

void ServerPagedBookList::onSortOptionChanged()
{
    ++m_serial;
    // A page of the old order still on its way must not land in the new one.
    Catalogue::dropRequests(this);
    clear();
    m_loadedCount = rowCount();
    m_loaded = false;
    load();
}
