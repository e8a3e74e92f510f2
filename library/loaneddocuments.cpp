/*
 * Keeps the signed-in patron's current loans as a book list model and watches them for expiry.
 * load() fetches the loan records. onGetLoanedDocumentsDone rebuilds, in the same order, the rows,
 * the records in m_loanRecords and a per-row table of extension role values. Three timers drive
 * the rest: refresh reloads; expiry marks rows past their due time and queues them; return hands
 * the queue out through expiredBookReturnDue, then reloads. m_replacingRows lets only the model's
 * own row changes reset the views.
 */
#include "loaneddocuments.h"

#include <algorithm>

#include "digitallibrary.h"
#include "screen.h"
#include "serviceclock.h"

#include "networkaccessmanager.h"
#include "wsbase.h"
#include "wsloanservices.h"

#include <QPointer>
#include <QTimerEvent>

LoanedDocuments::LoanedDocuments(DigitalLibrary *account, QObject *parent)
    : BookListModel(account, parent)
{
    setSortingEnabled(false);
    // The expiry check runs from construction, before any sign-in; onLoggedOut stops it and
    // onLoggedIn starts it again.
    m_expiryTimer.start(m_expiryCheckInterval, this);

    connect(this, &BookListModel::sortOptionChanged, this, &LoanedDocuments::onSortOptionChanged);
    NetworkAccessManager *network = NetworkAccessManager::instance();
    connect(network, &NetworkAccessManager::networkAvailable, this, &LoanedDocuments::onNetworkUp);
    connect(
        network, &NetworkAccessManager::networkNotAvailable, this, &LoanedDocuments::onNetworkDown);
    connect(this->account(), &DigitalLibrary::loggedOut, this, &LoanedDocuments::onLoggedOut);
    connect(this->account(), &DigitalLibrary::loggedIn, this, &LoanedDocuments::onLoggedIn);
}

LoanedDocuments::~LoanedDocuments()
{
    WSBase::abortPendingCalls(this);
}

QHash<int, QByteArray> LoanedDocuments::roleNames() const
{
    QHash<int, QByteArray> names = BookListModel::roleNames();
    names.insert(BookDueDateRole, "bookDueDate");
    names.insert(BookLoanDateRole, "bookLoanDate");
    names.insert(BookDaysLeftRole, "bookDaysLeft");
    names.insert(HasBookExpiredRole, "hasBookExpired");
    names.insert(CatalogBookIDRole, "catalogBookID");
    for (auto it = m_extensionRoleNames.cbegin(); it != m_extensionRoleNames.cend(); ++it)
        names.insert(it.key(), it.value());
    return names;
}

QVariant LoanedDocuments::data(const QModelIndex &index, int role) const
{
    const QList<WSTDocument> rows = documents();
    if (!index.isValid() || index.column() != 0 || index.row() < 0 || index.row() >= rows.size())
        return QVariant();

    // Roles from FirstExtensionRole up are served first from the row's values set by setData, then
    // from the defaults, and otherwise as an invalid QVariant. The per-row table is checked
    // against its own size, which is separate from the documents list.
    if (role >= FirstExtensionRole) {
        if (index.row() < m_extensionValues.size()) {
            const QHash<int, QVariant> &values = m_extensionValues.at(index.row());
            auto it = values.constFind(role);
            if (it != values.constEnd())
                return it.value();
        }
        return m_extensionDefaults.value(role);
    }

    const QString documentId = rows.at(index.row()).documentID();
    switch (role) {
    case BookStatusRole:
        return QStringLiteral("LOAN");
    case BookDueDateRole:
        return loanRecordOf(documentId).dueDate();
    case BookLoanDateRole:
        return loanRecordOf(documentId).loanDate();
    case BookDaysLeftRole:
        // Whole days until the due date, negative once it has passed. A document without a loan
        // record gives 0, since daysTo returns 0 for an invalid date.
        return int(ServiceClock::currentTime().daysTo(loanRecordOf(documentId).dueDate()));
    case HasBookExpiredRole:
        return isDue(loanRecordOf(documentId).dueDate(), ServiceClock::currentTime());
    case CatalogBookIDRole:
        return catalogDocumentIdOf(documentId);
    default:
        return BookListModel::data(index, role);
    }
}

bool LoanedDocuments::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only extension roles can be set, and only on rows the last successful load created; anything
    // else is refused with false.
    if (role < FirstExtensionRole || !index.isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= m_extensionValues.size())
        return false;
    m_extensionValues[index.row()].insert(role, value);
    emit dataChanged(index, index, { role });
    return true;
}

Qt::ItemFlags LoanedDocuments::flags(const QModelIndex &) const
{
    // Every index is reported editable; setData does the filtering.
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

void LoanedDocuments::clear()
{
    m_loanRecords.clear();
    m_extensionValues.clear();
    m_lastLoadComplete = false;
    setLoanListKnown(false);
    // Raised around the base clear, so a resetModel reached from it passes the filter below.
    m_replacingRows = true;
    BookListModel::clear();
    m_replacingRows = false;
}

void LoanedDocuments::resetModel()
{
    // Resets asked for from outside are dropped: the views keep their items. When the rows
    // themselves change, the views must hear it.
    if (m_replacingRows)
        BookListModel::resetModel();
}

void LoanedDocuments::setCheckForExpiredBooks(bool check)
{
    if (m_checkForExpiredBooks == check)
        return;
    m_checkForExpiredBooks = check;
    emit checkForExpiredBooksChanged();
}

void LoanedDocuments::markCheckForExpiredBooks()
{
    setCheckForExpiredBooks(true);
}

void LoanedDocuments::setLoanListKnown(bool known)
{
    if (m_loanListKnown == known)
        return;
    m_loanListKnown = known;
    emit loanListKnownChanged();
}

WSTDocumentLoanRecord LoanedDocuments::loanRecordOf(const QString &id) const
{
    // A linear search matching either the document id or the catalogue id. The first match wins,
    // and no match gives an empty record.
    for (const WSTDocumentLoanRecord &record : m_loanRecords) {
        if (record.document().documentID() == id || record.catalogDocumentID() == id)
            return record;
    }
    return WSTDocumentLoanRecord();
}

bool LoanedDocuments::isLoaned(const QString &documentID) const
{
    return !loanRecordOf(documentID).isEmpty();
}

QString LoanedDocuments::catalogDocumentIdOf(const QString &bookId) const
{
    // A document id maps to its record's catalogue id, and a catalogue id maps to itself. Records
    // are tried in order; an unknown id gives an empty string.
    for (const WSTDocumentLoanRecord &record : m_loanRecords) {
        if (record.document().documentID() == bookId)
            return record.catalogDocumentID();
        if (record.catalogDocumentID() == bookId)
            return bookId;
    }
    return QString();
}

bool LoanedDocuments::isDue(const QDateTime &dueDate, const QDateTime &now)
{
    // A due date equal to now already counts as due.
    return !(dueDate > now);
}

bool LoanedDocuments::isExpired(const WSTDocumentLoanRecord &record) const
{
    // A document with no loan record counts as expired.
    return record.isEmpty() || isDue(record.dueDate(), ServiceClock::currentTime());
}

bool LoanedDocuments::isLoanExpired(const QString &id) const
{
    return isExpired(loanRecordOf(id));
}

void LoanedDocuments::addExtraRoleNames(const QHash<int, QByteArray> &roleNames)
{
    for (auto it = roleNames.cbegin(); it != roleNames.cend(); ++it) {
        // Keys below FirstExtensionRole are skipped, so the built-in roles cannot be renamed.
        if (it.key() >= FirstExtensionRole)
            m_extensionRoleNames.insert(it.key(), it.value());
    }
}

void LoanedDocuments::setExtraRoleDefaults(const QHash<int, QVariant> &defaults)
{
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        if (it.key() >= FirstExtensionRole)
            m_extensionDefaults.insert(it.key(), it.value());
    }
}

void LoanedDocuments::setExpiryCheckInterval(int ms)
{
    m_expiryCheckInterval = ms;
    // A running timer restarts at once with the new interval, counting from now. A stopped one
    // keeps the value for its next start.
    if (m_expiryTimer.isActive())
        m_expiryTimer.start(m_expiryCheckInterval, this);
}

void LoanedDocuments::setRefreshInterval(int ms)
{
    m_refreshInterval = ms;
    if (m_refreshTimer.isActive())
        m_refreshTimer.start(m_refreshInterval, this);
}

void LoanedDocuments::setReturnDelay(int ms)
{
    m_returnDelay = ms;
    if (m_returnTimer.isActive())
        m_returnTimer.start(m_returnDelay, this);
}

bool LoanedDocuments::isNetworkAvailable()
{
    return NetworkAccessManager::instance()->isNetworkAvailable();
}

void LoanedDocuments::load()
{
    DigitalLibrary *account = this->account();
    if (m_loaded || !account->isSignedIn())
        return;
    // Set before the call, so further load() calls return until a refresh tick, a network change
    // or a return clears it.
    m_loaded = true;
    // The slot as SLOT() names it, without blanks: the wrapper matches it by its text.
    auto *call = new WSDocLoaningMgmt(
        this, "1onGetLoanedDocumentsDone(bool,QList<WSTDocumentLoanRecord>)");
    setState(1);
    if (!call->getLoanedDocuments(account->patronToken(), account->vaultSearchSources())) {
        delete call;
        // A call that cannot start is answered as a failure: the rows stay and the refresh timer
        // restarts there.
        onGetLoanedDocumentsDone(false, {});
        return;
    }
    // The refresh period counts from this request. The answer stops the timer and starts it again
    // from the time of the answer.
    m_refreshTimer.stop();
    m_refreshTimer.start(m_refreshInterval, this);
}

void LoanedDocuments::onGetLoanedDocumentsDone(
    bool success, const QList<WSTDocumentLoanRecord> &recList)
{
    m_refreshTimer.stop();
    // Cleared first, so a failed answer also leaves it false.
    m_lastLoadComplete = false;
    if (success) {
        m_replacingRows = true;
        m_loanRecords.clear();
        m_extensionValues.clear();
        BookListModel::clear();

        QList<WSTDocument> rows;
        rows.reserve(recList.size());
        for (const WSTDocumentLoanRecord &record : recList) {
            rows.append(record.document());
            m_loanRecords.append(record);
        }
        // One empty table per record, so values set on rows before the reload are lost.
        m_extensionValues = QVector<QHash<int, QVariant>>(recList.size());
        // A fresh list makes every expired loan eligible for the return queue again.
        m_handedToReturn.clear();
        setDocuments(rows);
        m_replacingRows = false;
        // Complete only when every record carries a document id; an empty list counts as complete.
        m_lastLoadComplete = std::all_of(
            recList.cbegin(), recList.cend(), [](const WSTDocumentLoanRecord &record) {
                return !record.document().documentID().isEmpty();
            });
        setLoanListKnown(true);

        const int count = rowCount();
        if (count != m_numberOfBooksInLoanedList) {
            m_numberOfBooksInLoanedList = count;
            emit numberOfBooksInLoanedListChanged();
        }
        // With a maximum of 5, four rows allow another loan and five do not.
        const bool canLoanMore = count < account()->maxLoanedDocuments();
        if (canLoanMore != m_canLoanMoreBooks) {
            m_canLoanMoreBooks = canLoanMore;
            emit canLoanMoreBooksChanged();
        }
    }
    // A failed call keeps the rows, records and counts: it says nothing about the loans.
    setState(2);
    m_refreshTimer.start(m_refreshInterval, this);
}

void LoanedDocuments::onNetworkUp()
{
    // Calls still pending for this model are aborted before the reload is requested. The reload
    // happens only if the network is reported available.
    WSBase::abortPendingCalls(this);
    if (isNetworkAvailable()) {
        m_loaded = false;
        load();
    }
}

void LoanedDocuments::onNetworkDown()
{
    m_refreshTimer.stop();
}

void LoanedDocuments::onLoggedIn()
{
    ServiceClock::observeSignIn();
    if (!m_expiryTimer.isActive())
        m_expiryTimer.start(m_expiryCheckInterval, this);
}

void LoanedDocuments::onLoggedOut()
{
    m_expiryTimer.stop();
    m_refreshTimer.stop();
}

void LoanedDocuments::onSortOptionChanged()
{
    // resetModel here is filtered by m_replacingRows, so the views are reset directly after
    // sorting.
    sortDocuments(sortOption());
    beginResetModel();
    endResetModel();
}

void LoanedDocuments::timerEvent(QTimerEvent *event)
{
    QStringList titles;
    // A receiver of bookExpired or of the return may delete this list.
    QPointer<LoanedDocuments> self(this);
    if (event->timerId() == m_expiryTimer.timerId()) {
        checkExpiredBooks(&titles);
    } else if (event->timerId() == m_refreshTimer.timerId()) {
        refreshTick();
    } else if (event->timerId() == m_returnTimer.timerId()) {
        returnExpiredBooks();
    } else {
        BookListModel::timerEvent(event);
        return;
    }
    // The message follows the timer's work, and only if the list still exists. titles stays empty
    // for the refresh and return timers, so they show no box.
    if (self)
        showExpiredMessage(titles);
}

void LoanedDocuments::checkExpiredBooks(QStringList *titles)
{
    // A receiver of bookExpired may reload the list, so walk a copy and check each row again.
    const QList<WSTDocumentLoanRecord> records = m_loanRecords;
    QPointer<LoanedDocuments> self(this);
    for (int i = 0; i < records.size(); ++i) {
        const WSTDocumentLoanRecord &record = records.at(i);
        if (!isExpired(record))
            continue;
        const QString documentId = record.document().documentID();
        // The copy may no longer match the rows. A row is refreshed and its title collected only
        // if the same index still holds the same document.
        const bool rowStillShown
            = i < m_loanRecords.size() && m_loanRecords.at(i).document().documentID() == documentId;
        if (rowStillShown) {
            const QModelIndex row = index(i, 0);
            const QString title = data(row, BookTitleRole).toString();
            if (!titles->contains(title))
                titles->append(title);
            emit dataChanged(row, row);
        }
        // A record without a document cannot be returned.
        if (!documentId.isEmpty() && !m_returnQueue.contains(documentId)
            && !m_handedToReturn.contains(documentId)) {
            // Ids already queued, or handed out since the last successful reload, are not queued
            // again. Each new id restarts the return timer, so the queue goes out only once
            // m_returnDelay passes without a further expiry.
            m_returnQueue.append(documentId);
            m_returnTimer.stop();
            m_returnTimer.start(m_returnDelay, this);
        }
        // Emitted on every tick for every expired record, even one with an empty id or one already
        // queued. The loop stops at once if a receiver deleted the list.
        emit bookExpired(documentId);
        if (!self)
            return;
    }
}

void LoanedDocuments::refreshTick()
{
    WSBase::abortPendingCalls(this);
    if (isNetworkAvailable()) {
        m_loaded = false;
        load();
    }
    // Allows the expired-books message once more per refresh period, even when offline.
    m_expiredMessageShown = false;
}

void LoanedDocuments::returnExpiredBooks()
{
    // The wait cursor stays through all the receivers and the reload.
    const Screen::WaitCursor waitCursor;
    m_returnTimer.stop();
    const QStringList ids = m_returnQueue;
    m_returnQueue.clear();
    // Recorded as handed out before the signals, so expiry checks reached from the receivers do
    // not queue them again until a successful reload clears the list.
    m_handedToReturn += ids;
    QPointer<LoanedDocuments> self(this);
    for (const QString &id : ids) {
        emit expiredBookReturnDue(id);
        if (!self)
            break;
    }
    if (self)
        onNetworkUp();
}

void LoanedDocuments::noteReturned(const QString &documentId)
{
    // The document leaves the queue and is not queued again until the next successful reload. The
    // return timer stops once nothing is queued.
    m_returnQueue.removeAll(documentId);
    if (!m_handedToReturn.contains(documentId))
        m_handedToReturn.append(documentId);
    if (m_returnQueue.isEmpty())
        m_returnTimer.stop();
}

void LoanedDocuments::showExpiredMessage(const QStringList &titles)
{
    // Shown at most once between refresh ticks, with one title per line.
    if (titles.isEmpty() || m_expiredMessageShown)
        return;
    // Set before the box opens: its event loop runs further ticks.
    m_expiredMessageShown = true;
    Screen::instance()->information(tr("Expired Books"),
        tr("The following book's loan periods have expired and will automatically be returned "
           "to the library.\n\n")
            + titles.join(QLatin1Char('\n')));
}
