/*
 * Declares the holds-and-reservations list model: date roles on top of BookListModel, counters
 * exposed as properties, and the Pending record that one load() fills from two parallel service
 * answers. m_pending points at the current load's record; a handler holding its own copy keeps
 * that record alive while it waits, and a merge or a sign-out clears the pointer. Two QBasicTimers
 * drive the work: m_mergeTimer polls for a finished load, and m_reminderTimer repeats the notice
 * about books ready to borrow.
 */
#pragma once

#include "booklistmodel.h"

#include "servicerecords.h"

#include <QBasicTimer>
#include <QList>
#include <QPointer>

#include <memory>

class WSDocLoaningMgmt;

// The patron's holds (books waiting in a queue) and reservations (held books ready to borrow
// until they expire). Both are asked for in parallel and merged once both answers are in.
class QueueListDocuments : public BookListModel
{
    Q_OBJECT
    Q_PROPERTY(bool canQueueMoreBooks READ canQueueMoreBooks NOTIFY canQueueMoreBooksChanged)
    Q_PROPERTY(int numberOfBooksInHoldList READ numberOfBooksInHoldList NOTIFY
            numberOfBooksInHoldListChanged)
    Q_PROPERTY(int numberOfBooksInReservedList READ numberOfBooksInReservedList NOTIFY
            numberOfBooksInReservedListChanged)

public:
    // The five values are consecutive; data() answers the range from BookQueueDateRole to
    // BookExpiresInHowManyDaysRole itself and passes every other role to BookListModel.
    enum Roles {
        BookQueueDateRole = 132,
        BookGuaranteedAvailabilityDateRole = 133,
        BookAvailableInHowManyDaysRole = 134,
        BookExpirationDateRole = 135,
        BookExpiresInHowManyDaysRole = 136,
    };

    // In milliseconds: the merge is retried every 10 ms while a load is incomplete, and the
    // reminder comes every 3,600,000 ms, one hour.
    static constexpr int DefaultMergeInterval = 10;
    static constexpr int DefaultReminderInterval = 3600000;

    explicit QueueListDocuments(DigitalLibrary *account = nullptr, QObject *parent = nullptr);
    ~QueueListDocuments() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    void clear() override;

    bool canQueueMoreBooks() const { return m_canQueueMoreBooks; }
    int numberOfBooksInHoldList() const { return m_numberOfBooksInHoldList; }
    // Reads the list size, not m_numberOfBooksInReservedList, so it is current even before the
    // change signal is sent.
    int numberOfBooksInReservedList() const { return int(m_reservations.size()); }

    QList<WSTDocumentHoldQueueEntry> holds() const { return m_holds; }
    QList<WSTDocumentReservation> reservations() const { return m_reservations; }

    bool isLoaded() const { return m_loaded; }
    // Setting false lets the next load() ask the service again; true makes load() return without a
    // request.
    void setLoaded(bool loaded) { m_loaded = loaded; }

    // The hourly reminder; tests shorten it.
    void setReminderInterval(int ms);
    int reminderInterval() const { return m_reminderInterval; }
    bool isReminderActive() const { return m_reminderTimer.isActive(); }

    // Public so it can be run directly; it does nothing without a current load and re-arms the
    // merge timer while that load is incomplete.
    void mergeResults();

public slots:
    void load() override;
    void onGetDocumentsInHoldQueueDone(
        bool success, const QList<WSTDocumentHoldQueueEntry> &holdQueue);
    void onGetReservedDocumentsDone(
        bool success, const QList<WSTDocumentReservation> &reservedDocuments);
    void onLoggedOut();

signals:
    void canQueueMoreBooksChanged();
    void numberOfBooksInHoldListChanged();
    void numberOfBooksInReservedListChanged();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // The two answers of one load, collected until both are in.
    struct Pending
    {
        QList<WSTDocumentHoldQueueEntry> holds;
        QList<WSTDocument> rows;
        QList<WSTDocumentReservation> reservations;
        QString expiredText;
        // The QPointers turn null when a wrapper is deleted, which isComplete reads as that call
        // having ended.
        QPointer<WSDocLoaningMgmt> holdsCall;
        QPointer<WSDocLoaningMgmt> reservationsCall;
        bool holdsDone = false;
        bool reservationsDone = false;
        // True while the reservations handler runs its blocking removals; keeps the load
        // incomplete and stops a second entry into the handler.
        bool inReservations = false;
        // Which answers arrived at all; with neither, the load says nothing about the holds.
        bool holdsReceived = false;
        bool reservationsReceived = false;

        bool isComplete() const;
    };

    void showInformation(const QString &text);

    bool m_loaded = false;
    QList<WSTDocumentHoldQueueEntry> m_holds;
    bool m_canQueueMoreBooks = false;
    QList<WSTDocument> m_rows;
    QList<WSTDocumentReservation> m_reservations;
    QString m_expiredText;
    // Lets mergeResults show the notice once; clear() resets it, while the reminder timer repeats
    // the notice on its own.
    bool m_availableMessageShown = false;
    QBasicTimer m_mergeTimer;
    QBasicTimer m_reminderTimer;
    int m_numberOfBooksInHoldList = 0;
    int m_numberOfBooksInReservedList = 0;
    // Shared so that a handler can keep its own load's record while m_pending moves on to a newer
    // load or is reset.
    std::shared_ptr<Pending> m_pending;
    int m_reminderInterval = DefaultReminderInterval;
};
