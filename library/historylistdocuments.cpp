/*
 * Loads the signed-in patron's loan history into a book list model, a page at a time, and adds
 * loan and return date roles. load() asks for every row shown so far plus a page and one more
 * entry. onGetLoanHistoryDone replaces all rows with the answer; it uses the extra entry only to
 * decide whether more can be loaded, and pairs each remaining entry with its document. m_entries
 * and the model's documents share row numbers, which data() relies on.
 */
#include "historylistdocuments.h"

#include "digitallibrary.h"
#include "serviceclock.h"

#include "wsbase.h"
#include "wsloanservices.h"

#include <algorithm>

HistoryListDocuments::HistoryListDocuments(DigitalLibrary *account, QObject *parent)
    : BookListModel(account, parent)
{
    setSortingEnabled(false);
}

HistoryListDocuments::~HistoryListDocuments()
{
    // Pending service calls made with this model as receiver are aborted before it goes.
    WSBase::abortPendingCalls(this);
}

QHash<int, QByteArray> HistoryListDocuments::roleNames() const
{
    QHash<int, QByteArray> names = BookListModel::roleNames();
    names.insert(BookLoanDateRole, "bookLoanDate");
    names.insert(BookReturnDateRole, "bookReturnDate");
    return names;
}

QVariant HistoryListDocuments::data(const QModelIndex &index, int role) const
{
    // Both counts are checked, since the entries and the base model's rows are set in separate
    // steps.
    if (!index.isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= m_entries.size() || index.row() >= rowCount())
        return QVariant();
    const WSTDocumentLoanHistoryEntry &entry = m_entries.at(index.row());
    switch (role) {
    case BookLoanDateRole:
        return entry.loanDate();
    case BookReturnDateRole:
        // A book still on loan has no return date; the record would read it as 1970.
        if (!entry.valueAtKeyPath(QStringLiteral("returnDate.time")).isValid())
            return QString();
        return tr("Returned  ") + entry.returnDate().toString(QStringLiteral("MM/dd/yy"));
    default:
        return BookListModel::data(index, role);
    }
}

int HistoryListDocuments::totalSize() const
{
    return m_page.totalCount();
}

void HistoryListDocuments::clear()
{
    m_page = WSTDocumentLoanHistory();
    m_entries.clear();
    m_requestedCount = 0;
    BookListModel::clear();
}

void HistoryListDocuments::load()
{
    DigitalLibrary *account = this->account();
    if (m_loaded || !account->isSignedIn())
        return;
    m_loaded = true;
    // The request always starts at offset 0 and covers everything so far. With 25 rows shown and a
    // page size of 25, 51 entries are asked for.
    m_requestedCount = rowCount() + DigitalLibrary::pageSize() + 1;
    // The slot as SLOT() names it, without blanks: the wrapper matches it by its text.
    auto *call = new WSDocLoaningMgmt(this, "1onGetLoanHistoryDone(bool,WSTDocumentLoanHistory)");
    setState(1);
    if (!call->getLoanHistory(account->patronToken(), account->vaultSearchSources(),
            account->creationDate(), ServiceClock::currentTime(), 0, m_requestedCount)) {
        delete call;
        onGetLoanHistoryDone(false, WSTDocumentLoanHistory());
    }
}

void HistoryListDocuments::loadMore()
{
    if (!hasLoadMore())
        return;
    m_loaded = false;
    load();
}

void HistoryListDocuments::onGetLoanHistoryDone(
    bool success, const WSTDocumentLoanHistory &loanHistory)
{
    if (success) {
        const int previous = rowCount();
        clear();
        m_page = loanHistory;
        QList<WSTDocumentLoanHistoryEntry> entries = m_page.entries();
        // More exists when the answer holds at least a page plus one beyond the rows shown before.
        // For example, 25 shown and 51 received; the extra entry is then dropped, leaving 50 rows.
        const bool more = entries.size() - previous >= DigitalLibrary::pageSize() + 1;
        setHasLoadMore(more);
        if (more && !entries.isEmpty())
            entries.removeLast();
        const QMap<QString, WSTDocument> documents = m_page.documents();
        QList<WSTDocument> rows;
        rows.reserve(entries.size());
        for (const WSTDocumentLoanHistoryEntry &entry : entries)
            rows.append(documents.value(entry.documentID()));
        m_entries = entries;
        setDocuments(rows);
    }
    // State 2 follows both success and failure; a failure keeps the old rows.
    setState(2);
}

void HistoryListDocuments::deleteHistory()
{
    auto *call = new WSDocLoaningMgmt(this, "1onGeleteLoanHistoryDone(bool)");
    if (!call->deleteLoanHistory(account()->patronToken()))
        delete call;
}

void HistoryListDocuments::onGeleteLoanHistoryDone(bool success)
{
    if (success)
        clear();
}

QList<WSTDocumentLoanHistoryEntry> HistoryListDocuments::sortedHistoryEntries(
    const QList<WSTDocumentLoanHistoryEntry> &entries, int option) const
{
    QList<WSTDocumentLoanHistoryEntry> sorted = entries;
    if (option == 0) {
        // The sort is stable, so entries with equal dates keep their incoming order.
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const WSTDocumentLoanHistoryEntry &a, const WSTDocumentLoanHistoryEntry &b) {
                return a.loanDate() > b.loanDate();
            });
    } else if (option == 1) {
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const WSTDocumentLoanHistoryEntry &a, const WSTDocumentLoanHistoryEntry &b) {
                return a.returnDate() > b.returnDate();
            });
    }
    return sorted;
}
