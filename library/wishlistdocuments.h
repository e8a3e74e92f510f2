/*
 * Declares the wish-list model over BookListModel, with its extra creation-date role, the full
 * count of entries, and a loaded flag that load() honours.
 */
#pragma once

#include "booklistmodel.h"

#include "servicerecords.h"

#include <QList>

// The patron's wish list. The service always sends the whole list; the model shows it 25 entries
// more per page.
class WishListDocuments : public BookListModel
{
    Q_OBJECT
    Q_PROPERTY(int totalSize READ totalSize NOTIFY totalSizeChanged)

public:
    enum Roles { BookWishCreationDateRole = 132 };

    explicit WishListDocuments(DigitalLibrary *account = nullptr, QObject *parent = nullptr);
    ~WishListDocuments() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    void clear() override;

    int totalSize() const { return m_totalSize; }
    bool isLoaded() const { return m_loaded; }
    // Clearing it lets the next load() fetch again.
    void setLoaded(bool loaded) { m_loaded = loaded; }

public slots:
    void load() override;
    Q_INVOKABLE void loadMore() override;
    void onGetWishListDone(bool success, const QList<WSTWishListEntry> &entries);
    void onSortOptionChanged();

signals:
    void totalSizeChanged();

private:
    bool m_loaded = false;
    // Every entry the service sent, not only the rows shown.
    int m_totalSize = 0;
    // The entries whose documents are shown, in their fetched order.
    QList<WSTWishListEntry> m_shownEntries;
};
