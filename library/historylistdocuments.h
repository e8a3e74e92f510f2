#pragma once

#include "booklistmodel.h"

#include "servicerecords.h"

#include <QList>

// The patron's reading history: the service is asked for 25 entries more per page, plus one
// that only tells whether a further page exists.
class HistoryListDocuments : public BookListModel
{
    Q_OBJECT

public:
    enum Roles { BookLoanDateRole = 132, BookReturnDateRole = 133 };

    explicit HistoryListDocuments(DigitalLibrary *account = nullptr, QObject *parent = nullptr);
    ~HistoryListDocuments() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    void clear() override;

    Q_INVOKABLE int totalSize() const;
    // Asks the service to delete the whole reading history.
    void deleteHistory();

    bool isLoaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }
    int requestedCount() const { return m_requestedCount; }

    // A copy of the entries, newest first: by loan date for option 0, by return date for
    // option 1; any other option leaves the order.
    virtual QList<WSTDocumentLoanHistoryEntry> sortedHistoryEntries(
        const QList<WSTDocumentLoanHistoryEntry> &entries, int option) const;

public slots:
    void load() override;
    Q_INVOKABLE void loadMore() override;
    void onGetLoanHistoryDone(bool success, const WSTDocumentLoanHistory &loanHistory);
    void onGeleteLoanHistoryDone(bool success);

private:
    bool m_loaded = false;
    WSTDocumentLoanHistory m_page;
    QList<WSTDocumentLoanHistoryEntry> m_entries;
    int m_requestedCount = 0;
};
