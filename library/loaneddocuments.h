#pragma once

#include "booklistmodel.h"

#include "servicerecords.h"

#include <QBasicTimer>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The patron's current loans. Row i always shows the document of loan record i (no sorting).
// Besides the loan roles it carries extension roles from 233 up whose names, defaults and
// per-row values another component (the reader) sets. It refreshes itself, finds loans past
// their due date, tells the patron and hands each expired loan to the automatic return.
class LoanedDocuments : public BookListModel
{
    Q_OBJECT
    Q_PROPERTY(bool canLoanMoreBooks READ canLoanMoreBooks NOTIFY canLoanMoreBooksChanged)
    Q_PROPERTY(int numberOfBooksInLoanedList READ numberOfBooksInLoanedList NOTIFY
            numberOfBooksInLoanedListChanged)
    Q_PROPERTY(bool checkForExpiredBooks READ checkForExpiredBooks WRITE setCheckForExpiredBooks
            NOTIFY checkForExpiredBooksChanged)
    Q_PROPERTY(bool loanListKnown READ isLoanListKnown NOTIFY loanListKnownChanged)

public:
    enum Roles {
        BookDueDateRole = 132,
        BookLoanDateRole = 133,
        BookDaysLeftRole = 134,
        HasBookExpiredRole = 135,
        CatalogBookIDRole = 136,
        FirstExtensionRole = 233,
    };

    static constexpr int DefaultExpiryCheckInterval = 30000;
    static constexpr int DefaultRefreshInterval = 300000;
    static constexpr int DefaultReturnDelay = 30000;

    explicit LoanedDocuments(DigitalLibrary *account = nullptr, QObject *parent = nullptr);
    ~LoanedDocuments() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    void clear() override;

    bool canLoanMoreBooks() const { return m_canLoanMoreBooks; }
    int numberOfBooksInLoanedList() const { return m_numberOfBooksInLoanedList; }
    bool checkForExpiredBooks() const { return m_checkForExpiredBooks; }
    void setCheckForExpiredBooks(bool check);
    // True once a load has succeeded since the last clear: until then an empty list means
    // "not known yet", never "no loans".
    bool isLoanListKnown() const { return m_loanListKnown; }
    // True when the last load answered and every loan in it named its document: only then does
    // the list say which loans the patron no longer has.
    bool isLastLoadComplete() const { return m_lastLoadComplete; }

    Q_INVOKABLE bool isLoaned(const QString &documentID) const;
    Q_INVOKABLE QString catalogDocumentIdOf(const QString &bookId) const;
    Q_INVOKABLE void markCheckForExpiredBooks();

    WSTDocumentLoanRecord loanRecordOf(const QString &id) const;
    bool isLoanExpired(const QString &id) const;
    QList<WSTDocumentLoanRecord> loanRecords() const { return m_loanRecords; }

    void addExtraRoleNames(const QHash<int, QByteArray> &roleNames);
    void setExtraRoleDefaults(const QHash<int, QVariant> &defaults);

    bool isLoaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }
    QStringList returnQueue() const { return m_returnQueue; }
    // A loan was returned: it leaves the return queue and is not queued again from the rows
    // that still show it until the next load.
    void noteReturned(const QString &documentId);

    // A loan is due when its due date is not after the service's current time.
    static bool isDue(const QDateTime &dueDate, const QDateTime &now);

    // The intervals; tests shorten them.
    void setExpiryCheckInterval(int ms);
    void setRefreshInterval(int ms);
    void setReturnDelay(int ms);
    int expiryCheckInterval() const { return m_expiryCheckInterval; }
    int refreshInterval() const { return m_refreshInterval; }
    int returnDelay() const { return m_returnDelay; }
    bool isExpiryCheckActive() const { return m_expiryTimer.isActive(); }
    bool isRefreshActive() const { return m_refreshTimer.isActive(); }
    bool isReturnPending() const { return m_returnTimer.isActive(); }

public slots:
    void load() override;
    void resetModel() override;
    void onGetLoanedDocumentsDone(bool success, const QList<WSTDocumentLoanRecord> &recList);
    void onNetworkUp();
    void onNetworkDown();
    void onLoggedIn();
    void onLoggedOut();
    void onSortOptionChanged();

signals:
    void checkForExpiredBooksChanged();
    void canLoanMoreBooksChanged();
    void numberOfBooksInLoanedListChanged();
    void bookExpired(const QString &expiredBookId);
    void loanListKnownChanged();
    // The automatic return of one expired loan is due. The account connects its return
    // operation here (directly: the return runs while the wait cursor shows).
    void expiredBookReturnDue(const QString &documentId);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    bool isExpired(const WSTDocumentLoanRecord &record) const;
    void checkExpiredBooks(QStringList *titles);
    void returnExpiredBooks();
    void refreshTick();
    void showExpiredMessage(const QStringList &titles);
    void setLoanListKnown(bool known);
    static bool isNetworkAvailable();

    bool m_loaded = false;
    bool m_checkForExpiredBooks = false;
    bool m_canLoanMoreBooks = false;
    QList<WSTDocumentLoanRecord> m_loanRecords;
    QVector<QHash<int, QVariant>> m_extensionValues;
    QHash<int, QVariant> m_extensionDefaults;
    QHash<int, QByteArray> m_extensionRoleNames;
    int m_numberOfBooksInLoanedList = 0;
    QBasicTimer m_expiryTimer;
    QBasicTimer m_refreshTimer;
    bool m_expiredMessageShown = false;
    QStringList m_returnQueue;
    // Ids handed to the return since the last successful load: the rows still show them until
    // the reload answers, and they must not be returned twice.
    QStringList m_handedToReturn;
    QBasicTimer m_returnTimer;
    bool m_loanListKnown = false;
    bool m_lastLoadComplete = false;
    // Set while the loans replace their own rows: only then does a reset go out.
    bool m_replacingRows = false;
    int m_expiryCheckInterval = DefaultExpiryCheckInterval;
    int m_refreshInterval = DefaultRefreshInterval;
    int m_returnDelay = DefaultReturnDelay;
};
