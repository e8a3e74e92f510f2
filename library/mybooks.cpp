/*
 * Creates and owns the patron's four list models and two feeds for one account, and hands them to
 * QML as fixed QObject pointers. reload() works through the four lists in a fixed order. It skips
 * any list named in the exception list or in the Loading state, and aborts each list's pending
 * calls before it loads again. It then reloads both feeds. clear() aborts all pending calls before
 * emptying anything, so no late answer refills a list.
 */
#include "mybooks.h"

#include "historylistdocuments.h"
#include "loaneddocuments.h"
#include "notificationfeed.h"
#include "queuelistdocuments.h"
#include "serviceclock.h"
#include "twitterfeed.h"
#include "wishlistdocuments.h"

#include "networkaccessmanager.h"
#include "wsbase.h"

// These texts are what reload compares the exception list against, through QLatin1String, so
// callers must pass them unchanged.
const char *const MyBooks::LoanedDocumentsKey = "MyBooks::loanedDocuments";
const char *const MyBooks::WishListDocumentsKey = "MyBooks::wishListDocuments";
const char *const MyBooks::HistoryListDocumentsKey = "MyBooks::historyListDocuments";
const char *const MyBooks::QueueListDocumentsKey = "MyBooks::queueListDocuments";

namespace {
// reload compares each list's state() with this value and leaves a list in that state untouched,
// so its call in flight is neither aborted nor restarted.
constexpr int Loading = 1;
}

MyBooks::MyBooks(DigitalLibrary *account, QObject *parent)
    : QObject(parent)
{
    // Without Qt parents: they live exactly as long as this object and go in reverse order.
    m_loans = new LoanedDocuments(account);
    m_wishList = new WishListDocuments(account);
    m_history = new HistoryListDocuments(account);
    m_holds = new QueueListDocuments(account);
    m_twitterFeed = new TwitterFeed(account);
    m_notificationFeed = new NotificationFeed(account);
}

MyBooks::~MyBooks()
{
    delete m_notificationFeed;
    delete m_twitterFeed;
    delete m_holds;
    delete m_history;
    delete m_wishList;
    delete m_loans;
}

QObject *MyBooks::loanedDocumentsObject() const
{
    return m_loans;
}

QObject *MyBooks::wishListDocumentsObject() const
{
    return m_wishList;
}

QObject *MyBooks::historyListDocumentsObject() const
{
    return m_history;
}

QObject *MyBooks::queueListDocumentsObject() const
{
    return m_holds;
}

QObject *MyBooks::twitterFeedObject() const
{
    return m_twitterFeed;
}

QObject *MyBooks::notificationFeedObject() const
{
    return m_notificationFeed;
}

void MyBooks::reload()
{
    // An empty exception list: every patron list not loading now reloads.
    reload(QStringList());
}

void MyBooks::reload(const QStringList &except)
{
    // The account reloads right after a sign-in answer: the time to read the service's clock.
    ServiceClock::observeSignIn();
    // Aborting first keeps an older answer from arriving after the new one. setLoaded(false) sits
    // inside the network check, so offline the loans stay marked loaded as well as keeping their
    // rows.
    if (!except.contains(QLatin1String(LoanedDocumentsKey)) && m_loans->state() != Loading) {
        WSBase::abortPendingCalls(m_loans);
        // Offline the loans keep their rows.
        if (NetworkAccessManager::instance()->isNetworkAvailable()) {
            m_loans->setLoaded(false);
            m_loans->load();
        }
    }
    // The wish list and the history are emptied before loading, so they show no rows until the
    // answer comes; the holds below are not cleared.
    if (!except.contains(QLatin1String(WishListDocumentsKey)) && m_wishList->state() != Loading) {
        WSBase::abortPendingCalls(m_wishList);
        m_wishList->setLoaded(false);
        m_wishList->clear();
        m_wishList->load();
    }
    if (!except.contains(QLatin1String(HistoryListDocumentsKey)) && m_history->state() != Loading) {
        WSBase::abortPendingCalls(m_history);
        m_history->clear();
        m_history->setLoaded(false);
        m_history->load();
    }
    if (!except.contains(QLatin1String(QueueListDocumentsKey)) && m_holds->state() != Loading) {
        WSBase::abortPendingCalls(m_holds);
        // The merged answer replaces the rows.
        m_holds->setLoaded(false);
        m_holds->load();
    }
    // The feeds reload whatever except holds; NotificationFeed::reload aborts its own calls first.
    m_twitterFeed->reload();
    m_notificationFeed->reload();
}

void MyBooks::clear()
{
    // Answers still on their way belong to the sign-in that is closing: they must not fill the
    // lists again afterwards.
    WSBase::abortPendingCalls(m_loans);
    WSBase::abortPendingCalls(m_wishList);
    WSBase::abortPendingCalls(m_history);
    WSBase::abortPendingCalls(m_holds);
    WSBase::abortPendingCalls(m_notificationFeed);
    m_loans->clear();
    m_wishList->clear();
    m_history->clear();
    m_holds->clear();
    m_notificationFeed->clearMessages();
}
