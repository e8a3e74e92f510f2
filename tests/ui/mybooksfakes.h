/*
 * Objects the My Books pages read from their context. Each patron list is a model of named-value
 * rows whose roles come from a fixed name list, so a test can set any field by name. FakeAccount
 * owns the lists and feeds and counts refreshes and history deletions. FakeWindow records each
 * window call, in order, as one joined string. FakeReader lets a test plug a device in and move
 * books to it. MyBooksContext owns one of each and installs them under ui, digitalLibrary,
 * eReaderManager and network.
 */
#pragma once

#include "bookstatustexts.h"
#include "viewfakes.h"

#include <QAbstractListModel>
#include <QQmlContext>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

// What the My Books pages see of the program around them, in test form.

// A patron's list: rows of named values, the roles taken from the names in use.
class FakePatronBooks : public CountingListModel
{
    Q_OBJECT
    Q_PROPERTY(int state MEMBER m_state NOTIFY stateChanged)
    Q_PROPERTY(bool loadDone MEMBER m_loadDone NOTIFY stateChanged)
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)
    Q_PROPERTY(bool hasLoadMore MEMBER m_hasLoadMore NOTIFY hasLoadMoreChanged)
    Q_PROPERTY(QStringList sortOptions READ sortOptions CONSTANT)
    Q_PROPERTY(int sortOption MEMBER m_sortOption NOTIFY sortOptionChanged)
    Q_PROPERTY(bool sortingEnabled MEMBER m_sortingEnabled CONSTANT)
    Q_PROPERTY(QStringList filterOptions READ filterOptions CONSTANT)
    Q_PROPERTY(QStringList filter MEMBER m_filter NOTIFY filterChanged)
    Q_PROPERTY(bool filteringEnabled READ filteringEnabled CONSTANT)
    Q_PROPERTY(bool canLoanMoreBooks MEMBER m_canLoanMore NOTIFY canLoanMoreBooksChanged)
    Q_PROPERTY(bool canQueueMoreBooks MEMBER m_canQueueMore NOTIFY canQueueMoreBooksChanged)

public:
    explicit FakePatronBooks(bool sorting, QObject *parent = nullptr)
        : CountingListModel(parent)
        , m_sortingEnabled(sorting)
    {
        const char *names[] = { "bookTitle", "bookID", "bookAuthor", "bookPublishedYear",
            "bookRating", "bookFormat", "bookStatus", "isBookFiltered", "catalogBookID",
            "bookDaysLeft", "hasBookExpired", "isBookDownloaded", "bookDownloadProgress",
            "isBookMostRecentlyRead", "bookAvailableInHowManyDays", "bookExpiresInHowManyDays",
            "bookReturnDate" };
        // Numbers the names from Qt::UserRole in array order: "bookTitle" is Qt::UserRole,
        // "bookID" Qt::UserRole + 1, and so on to "bookReturnDate".
        int role = Qt::UserRole;
        for (const char *name : names)
            m_roles.insert(role++, name);
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size() || !m_roles.contains(role))
            return QVariant();
        // Turns the role number back into its name and reads that key from the row's map. For
        // example, Qt::UserRole + 1 reads row["bookID"]; a missing key gives an invalid QVariant,
        // which QML sees as undefined.
        return m_rows.at(index.row()).value(QString::fromLatin1(m_roles.value(role)));
    }
    QHash<int, QByteArray> roleNames() const override { return m_roles; }

    int size() const { return int(m_rows.size()); }
    QStringList sortOptions() const
    {
        return { QStringLiteral("Title"), QStringLiteral("Author"), QStringLiteral("Rating"),
            QStringLiteral("Newest") };
    }
    // Filtering is off for every patron list, so no filter options are offered.
    QStringList filterOptions() const { return {}; }
    bool filteringEnabled() const { return false; }

    // A row: "bookID" and "bookTitle" at least; a value left out reads as undefined.
    Q_INVOKABLE void append(const QVariantMap &row)
    {
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size()));
        m_rows.append(row);
        endInsertRows();
        emit sizeChanged();
    }
    Q_INVOKABLE void setValue(int row, const QString &name, const QVariant &value)
    {
        // insert replaces an existing value. The row is not range-checked. dataChanged names no
        // roles, so the view re-reads every field of that row.
        m_rows[row].insert(name, value);
        emit dataChanged(index(row), index(row));
    }
    Q_INVOKABLE void clear()
    {
        // Resets even when already empty, unlike FakeBookList::clearBooks, so sizeChanged always
        // fires.
        beginResetModel();
        m_rows.clear();
        endResetModel();
        emit sizeChanged();
    }

signals:
    void stateChanged();
    void sizeChanged();
    void hasLoadMoreChanged();
    void sortOptionChanged();
    void filterChanged();
    void canLoanMoreBooksChanged();
    void canQueueMoreBooksChanged();
    void numberOfBooksInLoanedListChanged();
    void numberOfBooksInHoldListChanged();
    void numberOfBooksInReservedListChanged();

private:
    QHash<int, QByteArray> m_roles;
    QList<QVariantMap> m_rows;
    // Starts at state 2 with loading done, so a page shows its list without waiting for a load.
    int m_state = 2;
    bool m_loadDone = true;
    bool m_hasLoadMore = false;
    int m_sortOption = 0;
    bool m_sortingEnabled = false;
    QStringList m_filter;
    bool m_canLoanMore = true;
    bool m_canQueueMore = true;
};

// The wish list knows its total on the service as a property, the history by a call.
class FakeWishList : public FakePatronBooks
{
    Q_OBJECT
    Q_PROPERTY(int totalSize READ size NOTIFY sizeChanged)
public:
    // Sorting on. totalSize reads the rows held, so it rises with append and falls with clear.
    FakeWishList()
        : FakePatronBooks(true)
    { }
};

class FakeHistory : public FakePatronBooks
{
    Q_OBJECT
public:
    // Sorting off; totalSize is offered as a call, not a property.
    FakeHistory()
        : FakePatronBooks(false)
    { }
    Q_INVOKABLE int totalSize() const { return size(); }
};

class FakeFeed : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int unreadMessageCount MEMBER unread NOTIFY changed)
    Q_PROPERTY(int size MEMBER size NOTIFY changed)
public:
    // Plain fields: a write from C++ must be followed by emitting changed for the view to update.
    int unread = 0;
    int size = 0;
signals:
    void changed();
};

class FakeMyBooks : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *loanedDocuments READ loans CONSTANT)
    Q_PROPERTY(QObject *queueListDocuments READ holds CONSTANT)
    Q_PROPERTY(QObject *wishListDocuments READ wishes CONSTANT)
    Q_PROPERTY(QObject *historyListDocuments READ history CONSTANT)
    Q_PROPERTY(QObject *notificationFeed READ messages CONSTANT)
    Q_PROPERTY(QObject *twitterFeed READ tweets CONSTANT)

public:
    QObject *loans() { return &m_loans; }
    QObject *holds() { return &m_holds; }
    QObject *wishes() { return &m_wishes; }
    QObject *history() { return &m_history; }
    QObject *messages() { return &m_messages; }
    QObject *tweets() { return &m_tweets; }

private:
    // The loans list has sorting off and the holds list sorting on.
    FakePatronBooks m_loans { false };
    FakePatronBooks m_holds { true };
    FakeWishList m_wishes;
    FakeHistory m_history;
    FakeFeed m_messages;
    FakeFeed m_tweets;
};

// The account: the patron's lists, the status texts from the real table, and the calls counted.
class FakeAccount : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *myBooks READ myBooks CONSTANT)
    Q_PROPERTY(int maxLoanedDocuments READ maxLoanedDocuments CONSTANT)
    Q_PROPERTY(bool historySupported MEMBER m_historySupported NOTIFY libraryInfoChanged)
    Q_PROPERTY(int refreshCalls MEMBER m_refreshCalls NOTIFY countsChanged)
    Q_PROPERTY(int deleteHistoryCalls MEMBER m_deleteHistoryCalls NOTIFY countsChanged)

public:
    QObject *myBooks() { return &m_myBooks; }
    int maxLoanedDocuments() const { return 5; }
    // Reads the same field as the historySupported property, so a test that sets the property also
    // changes this answer.
    Q_INVOKABLE bool supportsLoanHistory() const { return m_historySupported; }
    Q_INVOKABLE void refreshMyBooks()
    {
        ++m_refreshCalls;
        emit countsChanged();
    }
    Q_INVOKABLE void deleteReadingHistory()
    {
        ++m_deleteHistoryCalls;
        emit countsChanged();
    }
    Q_INVOKABLE QString buttonTextForStatus(const QString &status)
    {
        return BookStatusTexts::buttonText(status);
    }
    Q_INVOKABLE QString buttonTypeForStatus(const QString &status)
    {
        return BookStatusTexts::buttonType(status, lendingSlots());
    }
    Q_INVOKABLE QString bookStatusFooterText(const QString &status)
    {
        return BookStatusTexts::footer(status, lendingSlots());
    }
    // Stands for a borrow done in a details dialog.
    Q_INVOKABLE void announceCheckout() { emit bookCheckedOut(); }

signals:
    void bookCheckedOut();
    void libraryInfoChanged();
    void countsChanged();

private:
    static LendingSlots lendingSlots()
    {
        LendingSlots counts;
        counts.maxLoanedDocuments = 5;
        counts.canLoanMore = true;
        counts.canQueue = true;
        return counts;
    }
    FakeMyBooks m_myBooks;
    bool m_historySupported = true;
    int m_refreshCalls = 0;
    int m_deleteHistoryCalls = 0;
};

// The main window's functions that the pages call, recorded as "name|argument|..." in the order
// called: the My Books tests follow a page through several calls. The book list views' tests
// need only the messages and books shown (`FakeUi` in booklistfakes.h).
class FakeWindow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList calls MEMBER m_calls NOTIFY recorded)
    Q_PROPERTY(bool online MEMBER m_online NOTIFY onlineChanged)

public:
    Q_INVOKABLE void setCursor(QObject *, const QString &) { }
    // Reads this window's own flag, not the network context property, so a test must switch each
    // one the page consults.
    Q_INVOKABLE bool isNetworkAvailable() const { return m_online; }
    Q_INVOKABLE void showMessage(const QString &title, const QString &text)
    {
        // Example: showMessage("Error", "Offline") records "showMessage|Error|Offline".
        record({ QStringLiteral("showMessage"), title, text });
    }
    Q_INVOKABLE bool showBookDetailsDialog(const QString &bookId, const QString &viewType)
    {
        record({ QStringLiteral("details"), bookId, viewType });
        return true;
    }
    Q_INVOKABLE bool showBookDetailsDialog(const QString &bookId)
    {
        // Records an empty view type, so the call reads "details|book-1|" with a trailing bar.
        return showBookDetailsDialog(bookId, QString());
    }
    Q_INVOKABLE bool openBookForReading(const QString &bookId)
    {
        record({ QStringLiteral("read"), bookId });
        return true;
    }
    Q_INVOKABLE bool openBookForListening(const QString &bookId)
    {
        record({ QStringLiteral("listen"), bookId });
        return true;
    }
    Q_INVOKABLE void markBookForReopen(const QString &bookId)
    {
        record({ QStringLiteral("reopen"), bookId });
    }
    Q_INVOKABLE bool showMessageCenterDialog()
    {
        record({ QStringLiteral("messageCenter") });
        return true;
    }
    Q_INVOKABLE bool showAccountProfileDialog()
    {
        record({ QStringLiteral("accountProfile") });
        return true;
    }
    // Records "tab|" followed by the name.
    Q_INVOKABLE void requestTab(const QString &name) { record({ QStringLiteral("tab"), name }); }
    Q_INVOKABLE void clear()
    {
        m_calls.clear();
        emit recorded();
    }

signals:
    void recorded();
    void onlineChanged();
    void networkStatusChanged();

private:
    void record(const QStringList &call)
    {
        // Emits recorded after each call, so a test waiting on calls sees them one at a time, in
        // order.
        m_calls.append(call.join(QLatin1Char('|')));
        emit recorded();
    }
    QStringList m_calls;
    bool m_online = true;
};

// The reader's adaptor as far as the device goes: a test plugs an e-reader in and out.
class FakeReader : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isExternalDeviceConnected MEMBER m_connected NOTIFY externalDeviceConnected)
    Q_PROPERTY(QString externalDeviceName MEMBER m_name NOTIFY externalDeviceConnected)
    Q_PROPERTY(QStringList transferred MEMBER m_transferred NOTIFY externalDeviceConnected)

public:
    Q_INVOKABLE void plug(const QString &name)
    {
        // An empty name unplugs. Each plug starts with an empty device and clears the transfer
        // list, so earlier books never carry over.
        m_connected = !name.isEmpty();
        m_name = name;
        m_onDevice.clear();
        m_transferred.clear();
        emit externalDeviceConnected();
    }
    Q_INVOKABLE bool isBookOnExternalDevice(const QString &bookId) const
    {
        // False while no device is connected, even for a book transferred earlier.
        return m_connected && m_onDevice.contains(bookId);
    }
    // The copy lands at once; the page announces the change itself.
    Q_INVOKABLE void transferToDevice(const QString &bookId)
    {
        m_transferred.append(bookId);
        m_onDevice.insert(bookId);
    }

signals:
    void externalDeviceConnected();

private:
    bool m_connected = false;
    QString m_name;
    QSet<QString> m_onDevice;
    QStringList m_transferred;
};

// A public field: writing networkAvailable from QML emits networkAvailableChanged, while
// networkNotAvailable is sent only if a test emits it.
class FakeNetworkState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool networkAvailable MEMBER m_available NOTIFY networkAvailableChanged)
public:
    bool m_available = true;
signals:
    void networkAvailableChanged();
    void networkNotAvailable();
};

struct MyBooksContext
{
    FakeWindow ui;
    FakeAccount digitalLibrary;
    FakeReader reader;
    FakeNetworkState network;

    // The context keeps plain pointers to these members, so this struct must outlive every page
    // created under the context.
    void apply(QQmlContext *context)
    {
        context->setContextProperty(QStringLiteral("ui"), &ui);
        context->setContextProperty(QStringLiteral("digitalLibrary"), &digitalLibrary);
        context->setContextProperty(QStringLiteral("eReaderManager"), &reader);
        context->setContextProperty(QStringLiteral("network"), &network);
        setFontSizes(context);
    }
};
