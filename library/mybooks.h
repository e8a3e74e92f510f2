#pragma once

#include <QObject>
#include <QStringList>

class DigitalLibrary;
class HistoryListDocuments;
class LoanedDocuments;
class NotificationFeed;
class QueueListDocuments;
class TwitterFeed;
class WishListDocuments;
Q_MOC_INCLUDE("loaneddocuments.h")
Q_MOC_INCLUDE("wishlistdocuments.h")
Q_MOC_INCLUDE("historylistdocuments.h")
Q_MOC_INCLUDE("queuelistdocuments.h")
Q_MOC_INCLUDE("twitterfeed.h")
Q_MOC_INCLUDE("notificationfeed.h")

// The signed-in patron's lists: loans, wish list, reading history, holds with reservations, the
// library's tweets and the message centre. Decides which of them load again after a sign-in,
// a refresh or a book action, and empties them when the sign-in closes.
class MyBooks : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *loanedDocuments READ loanedDocumentsObject CONSTANT)
    Q_PROPERTY(QObject *wishListDocuments READ wishListDocumentsObject CONSTANT)
    Q_PROPERTY(QObject *historyListDocuments READ historyListDocumentsObject CONSTANT)
    Q_PROPERTY(QObject *queueListDocuments READ queueListDocumentsObject CONSTANT)
    Q_PROPERTY(QObject *twitterFeed READ twitterFeedObject CONSTANT)
    Q_PROPERTY(QObject *notificationFeed READ notificationFeedObject CONSTANT)

public:
    // Keys of the four patron lists, as QML passes them for the list on show.
    static const char *const LoanedDocumentsKey; // "MyBooks::loanedDocuments"
    static const char *const WishListDocumentsKey; // "MyBooks::wishListDocuments"
    static const char *const HistoryListDocumentsKey; // "MyBooks::historyListDocuments"
    static const char *const QueueListDocumentsKey; // "MyBooks::queueListDocuments"

    // The lists of the given account, the program's one account when none is given.
    explicit MyBooks(DigitalLibrary *account = nullptr, QObject *parent = nullptr);
    ~MyBooks() override;

    LoanedDocuments *loanedDocuments() const { return m_loans; }
    WishListDocuments *wishListDocuments() const { return m_wishList; }
    HistoryListDocuments *historyListDocuments() const { return m_history; }
    QueueListDocuments *queueListDocuments() const { return m_holds; }
    TwitterFeed *twitterFeed() const { return m_twitterFeed; }
    NotificationFeed *notificationFeed() const { return m_notificationFeed; }

public slots:
    // Reloads every patron list whose key is not in `except` (and is not loading now), then
    // both feeds.
    void reload(const QStringList &except);
    void reload();
    // Empties the four patron lists and the messages; the tweets stay.
    void clear();

private:
    QObject *loanedDocumentsObject() const;
    QObject *wishListDocumentsObject() const;
    QObject *historyListDocumentsObject() const;
    QObject *queueListDocumentsObject() const;
    QObject *twitterFeedObject() const;
    QObject *notificationFeedObject() const;

    LoanedDocuments *m_loans = nullptr;
    WishListDocuments *m_wishList = nullptr;
    HistoryListDocuments *m_history = nullptr;
    QueueListDocuments *m_holds = nullptr;
    TwitterFeed *m_twitterFeed = nullptr;
    NotificationFeed *m_notificationFeed = nullptr;
};
