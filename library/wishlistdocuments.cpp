/*
 * Shows the patron's wish list: load() fetches the whole list once, the reply shows one page more
 * than was shown before, and each shown entry is kept beside its document so that data() can
 * answer its creation date.
 */
#include "wishlistdocuments.h"

#include "digitallibrary.h"

#include "wsbase.h"
#include "wsloanservices.h"

WishListDocuments::WishListDocuments(DigitalLibrary *account, QObject *parent)
    : BookListModel(account, parent)
{
    setHasLoadMore(false);
    connect(this, &BookListModel::sortOptionChanged, this, &WishListDocuments::onSortOptionChanged);
}

WishListDocuments::~WishListDocuments()
{
    // Pending service calls made for this model are dropped before it goes.
    WSBase::abortPendingCalls(this);
}

QHash<int, QByteArray> WishListDocuments::roleNames() const
{
    QHash<int, QByteArray> names = BookListModel::roleNames();
    names.insert(BookWishCreationDateRole, "bookWishCreationDate");
    return names;
}

QVariant WishListDocuments::data(const QModelIndex &index, int role) const
{
    const QList<WSTDocument> rows = documents();
    if (!index.isValid() || index.column() != 0 || index.row() < 0 || index.row() >= rows.size())
        return QVariant();
    if (role != BookWishCreationDateRole)
        return BookListModel::data(index, role);
    const QString documentId = rows.at(index.row()).documentID();
    // Found by document ID, not by row: a sort reorders the documents but not these entries.
    for (const WSTWishListEntry &entry : m_shownEntries) {
        if (entry.document().documentID() == documentId)
            return entry.creationDate();
    }
    return QVariant();
}

void WishListDocuments::clear()
{
    m_shownEntries.clear();
    BookListModel::clear();
}

void WishListDocuments::load()
{
    DigitalLibrary *account = this->account();
    // Only one fetch happens until loadMore() or setLoaded(false) clears the flag.
    if (m_loaded || !account->isSignedIn())
        return;
    m_loaded = true;
    // The slot as SLOT() names it, without blanks: the wrapper matches it by its text.
    auto *call = new WSDocMgmtNimbo(this, "1onGetWishListDone(bool,QList<WSTWishListEntry>)");
    setState(1);
    // A call that cannot start is answered at once as a failure, so the state still ends at 2.
    if (!call->getWishList(account->patronToken(), account->vaultSearchSources())) {
        delete call;
        onGetWishListDone(false, {});
    }
}

void WishListDocuments::loadMore()
{
    if (!hasLoadMore())
        return;
    m_loaded = false;
    load();
}

void WishListDocuments::onGetWishListDone(bool success, const QList<WSTWishListEntry> &entries)
{
    if (success) {
        const int previous = rowCount();
        clear();
        // With a page size of 25 and 25 rows shown, pageEnd is 50: 60 entries show 50 rows and 35
        // ≥ 26 leaves more to load, while 50 entries show all 50 and 25 < 26 ends the paging.
        const int pageEnd = previous + DigitalLibrary::pageSize();
        QList<WSTDocument> rows;
        for (int i = 0; i < entries.size() && i < pageEnd; ++i) {
            rows.append(entries.at(i).document());
            m_shownEntries.append(entries.at(i));
        }
        setHasLoadMore(entries.size() - previous >= DigitalLibrary::pageSize() + 1);
        setDocuments(rows);
        m_totalSize = int(entries.size());
        emit totalSizeChanged();
    }
    setState(2);
}

void WishListDocuments::onSortOptionChanged()
{
    sortDocuments(sortOption());
    beginResetModel();
    endResetModel();
}
