/*
 * Loads the patron's holds and reservations with two WSDocLoaningMgmt calls, collects both answers
 * in a shared Pending record, and copies them into the model only when both are finished. Each
 * answer handler accepts only the call of the current Pending, marks its part done and restarts
 * the short merge timer; timerEvent then runs mergeResults, which keeps polling until
 * Pending::isComplete() holds. The reservations handler also removes expired reservations on the
 * service with blocking calls, so it checks that the model and the load still exist after each
 * one. After each merge a reminder timer repeats the available-to-borrow notice while reservations
 * exist.
 */
#include "queuelistdocuments.h"

#include "digitallibrary.h"
#include "screen.h"
#include "serviceclock.h"

#include "wsbase.h"
#include "wsloanservices.h"

#include <QTimerEvent>

bool QueueListDocuments::Pending::isComplete() const
{
    // A call counts as finished once its answer was handled, or once its wrapper is gone
    // without one (an aborted call). The reservations slot may wait in a blocking call.
    const bool holdsFinished = holdsDone || !holdsCall;
    // inReservations keeps the reservations part open while its handler is still inside the loop
    // of blocking removals, even if the wrapper has been deleted meanwhile.
    const bool reservationsFinished = reservationsDone || (!reservationsCall && !inReservations);
    return holdsFinished && reservationsFinished;
}

QueueListDocuments::QueueListDocuments(DigitalLibrary *account, QObject *parent)
    : BookListModel(account, parent)
{
    // A sign-out drops the load in progress; see onLoggedOut.
    connect(this->account(), &DigitalLibrary::loggedOut, this, &QueueListDocuments::onLoggedOut);
}

QueueListDocuments::~QueueListDocuments()
{
    // Aborts the calls still pending for this model before it is destroyed.
    WSBase::abortPendingCalls(this);
}

QHash<int, QByteArray> QueueListDocuments::roleNames() const
{
    QHash<int, QByteArray> names = BookListModel::roleNames();
    names.insert(BookQueueDateRole, "bookQueueDate");
    names.insert(BookGuaranteedAvailabilityDateRole, "bookGuaranteedAvailabilityDate");
    names.insert(BookAvailableInHowManyDaysRole, "bookAvailableInHowManyDays");
    names.insert(BookExpirationDateRole, "bookExpirationDate");
    names.insert(BookExpiresInHowManyDaysRole, "bookExpiresInHowManyDays");
    return names;
}

QVariant QueueListDocuments::data(const QModelIndex &index, int role) const
{
    const QList<WSTDocument> rows = documents();
    // Rows come from the base model's document list; an index outside it gives an empty value for
    // every role.
    if (!index.isValid() || index.column() != 0 || index.row() < 0 || index.row() >= rows.size())
        return QVariant();
    // Only the five roles from BookQueueDateRole to BookExpiresInHowManyDaysRole are answered
    // here; the range test depends on their numbers being consecutive, and every other role goes
    // to the base model.
    if (role < BookQueueDateRole || role > BookExpiresInHowManyDaysRole)
        return BookListModel::data(index, role);

    const WSTDocument &document = rows.at(index.row());
    const WSTDocumentHoldQueueEntry *hold = nullptr;
    // A document found among the holds is treated as a hold even if it also appears among the
    // reservations; the reservation is then not looked up.
    for (const WSTDocumentHoldQueueEntry &entry : m_holds) {
        if (isSameDocument(entry.document(), document)) {
            hold = &entry;
            break;
        }
    }
    const WSTDocumentReservation *reservation = nullptr;
    if (!hold) {
        for (const WSTDocumentReservation &entry : m_reservations) {
            if (isSameDocument(entry.document(), document)) {
                reservation = &entry;
                break;
            }
        }
    }

    // Day counts use QDateTime::daysTo, which counts midnights crossed: from Monday 23:00 to
    // Tuesday 01:00 it gives 1, and a date already past gives a negative number.
    const QDateTime now = ServiceClock::currentTime();
    switch (role) {
    case BookQueueDateRole:
        return hold ? hold->creationDate()
                    : (reservation ? reservation->creationDate() : WSTRecord::toDateTime({}));
    case BookGuaranteedAvailabilityDateRole:
        return hold ? hold->guaranteedAvailabilityDate() : QDateTime();
    case BookAvailableInHowManyDaysRole:
        return hold ? int(now.daysTo(hold->guaranteedAvailabilityDate())) : 0;
    case BookExpirationDateRole:
        return reservation ? reservation->expirationDate() : QDateTime();
    case BookExpiresInHowManyDaysRole:
        return reservation ? int(now.daysTo(reservation->expirationDate())) : 0;
    }
    return QVariant();
}

void QueueListDocuments::clear()
{
    // Besides the lists, the available-to-borrow flag is reset so the notice appears again after
    // the next load.
    BookListModel::clear();
    m_holds.clear();
    m_reservations.clear();
    m_rows.clear();
    m_availableMessageShown = false;
}

void QueueListDocuments::setReminderInterval(int ms)
{
    m_reminderInterval = ms;
    // Only a running reminder is restarted with the new interval; a stopped one picks it up when
    // the next merge starts it.
    if (m_reminderTimer.isActive())
        m_reminderTimer.start(m_reminderInterval, this);
}

void QueueListDocuments::load()
{
    DigitalLibrary *account = this->account();
    // m_loaded is set before any answer arrives, so a second load() while one is running does
    // nothing.
    if (m_loaded || !account->isSignedIn())
        return;
    m_loaded = true;
    // A merge still due from the previous load is cancelled; replacing m_pending makes that load's
    // late answers fail the sender test in the handlers.
    m_mergeTimer.stop();
    auto pending = std::make_shared<Pending>();
    m_pending = pending;

    // The slot as SLOT() names it, without blanks: the wrapper matches it by its text.
    auto *holdsCall = new WSDocLoaningMgmt(
        this, "1onGetDocumentsInHoldQueueDone(bool,QList<WSTDocumentHoldQueueEntry>)");
    auto *reservationsCall = new WSDocLoaningMgmt(
        this, "1onGetReservedDocumentsDone(bool,QList<WSTDocumentReservation>)");
    pending->holdsCall = holdsCall;
    pending->reservationsCall = reservationsCall;
    setState(1);
    // A wrapper that sends nothing goes at once; the merge then counts its part as finished.
    if (!holdsCall->getDocumentsInHoldQueue(account->patronToken(), account->vaultSearchSources()))
        delete holdsCall;
    if (!reservationsCall->getReservedDocuments(
            account->patronToken(), account->vaultSearchSources())) {
        delete reservationsCall;
    } else if (pending->reservationsCall) {
        // Connected only while the wrapper still exists; a second delivery of the same answer is
        // ignored, because the handler returns once reservationsDone or inReservations is set.
        connect(pending->reservationsCall.data(), &WSDocLoaningMgmt::getReservedDocumentsDone, this,
            &QueueListDocuments::onGetReservedDocumentsDone);
    }
    // A part that finished at once will bring no answer, so the timer is started here to begin
    // polling; mergeResults then waits for the other part.
    if (!pending->holdsCall || !pending->reservationsCall)
        m_mergeTimer.start(DefaultMergeInterval, this);
}

void QueueListDocuments::onGetDocumentsInHoldQueueDone(
    bool success, const QList<WSTDocumentHoldQueueEntry> &holdQueue)
{
    // An answer of an earlier, replaced load is not this load's.
    auto *call = qobject_cast<WSDocLoaningMgmt *>(sender());
    // A call with no sender, such as a direct call, is accepted; a repeated answer for the same
    // load is ignored once holdsDone is set.
    if (m_pending && !m_pending->holdsDone && (!call || call == m_pending->holdsCall)) {
        // A failed answer still finishes the holds part, but holdsReceived stays false, so
        // mergeResults can tell a failure from an empty queue.
        if (success) {
            for (const WSTDocumentHoldQueueEntry &entry : holdQueue)
                m_pending->rows.append(entry.document());
            m_pending->holds = holdQueue;
            m_pending->holdsReceived = true;
        }
        m_pending->holdsDone = true;
    }
    // Started for every answer, stale ones included; mergeResults does nothing without a current
    // Pending.
    m_mergeTimer.start(DefaultMergeInterval, this);
}

void QueueListDocuments::onGetReservedDocumentsDone(
    bool success, const QList<WSTDocumentReservation> &reservedDocuments)
{
    // This local copy of the shared pointer keeps the load's record alive even if a sign-out
    // resets m_pending while a removal waits.
    const std::shared_ptr<Pending> pending = m_pending;
    auto *call = qobject_cast<WSDocLoaningMgmt *>(sender());
    if (!pending || pending->reservationsDone || pending->inReservations
        || (call && call != pending->reservationsCall))
        return;
    pending->inReservations = true;
    if (success) {
        pending->reservationsReceived = true;
        // The removals wait for the service, and meanwhile anything may happen: walk a copy,
        // and stop when this model or this load is gone.
        // The removals are made for the patron whose reservations these are, even when a
        // sign-out comes while one waits.
        const QString token = account()->patronToken();
        const QList<WSTDocumentReservation> reservations = reservedDocuments;
        QPointer<QueueListDocuments> self(this);
        for (const WSTDocumentReservation &reservation : reservations) {
            // A reservation whose expiration is still ahead is kept; one at or past the current
            // time is removed on the service instead of being shown.
            if (ServiceClock::currentTime() < reservation.expirationDate()) {
                pending->rows.append(reservation.document());
                pending->reservations.append(reservation);
                continue;
            }
            // A dropped load (sign-out) removes nothing more; the next load finds the rest.
            if (pending != m_pending)
                break;
            const WSTDocument document = reservation.document();
            // Each removal uses its own wrapper and a blocking call, so the requests go out one at
            // a time.
            WSDocLoaningMgmt removal;
            const bool removed
                = removal.removeDocumentFromReservations(token, document.documentID());
            if (!self)
                return;
            // Only what the service confirmed is reported as removed.
            if (removed)
                pending->expiredText += document.title() + QLatin1Char('\n');
        }
    }
    // Reached after a failed answer too, so this part counts as done and the merge can go ahead
    // with the holds only; the merge timer is not started for a load that has been replaced.
    pending->reservationsDone = true;
    pending->inReservations = false;
    if (pending == m_pending)
        m_mergeTimer.start(DefaultMergeInterval, this);
}

void QueueListDocuments::onLoggedOut()
{
    m_mergeTimer.stop();
    // A load of the closed sign-in would otherwise stay "loading" for good, and every later
    // reload would skip the holds.
    if (m_pending) {
        m_pending.reset();
        setState(2);
    }
}

void QueueListDocuments::timerEvent(QTimerEvent *event)
{
    // Each merge also restarts the reminder, so the hourly notice counts from the last merge.
    if (event->timerId() == m_mergeTimer.timerId()) {
        m_mergeTimer.stop();
        mergeResults();
        m_reminderTimer.start(m_reminderInterval, this);
    } else if (event->timerId() == m_reminderTimer.timerId()) {
        m_reminderTimer.stop();
        // The reminder restarts itself each time, whether or not there was anything to say.
        if (!m_reservations.isEmpty())
            showInformation(tr("One or more book(s) are available to borrow."));
        m_reminderTimer.start(m_reminderInterval, this);
    } else {
        BookListModel::timerEvent(event);
    }
}

void QueueListDocuments::mergeResults()
{
    if (!m_pending)
        return;
    // Until both parts are finished, the merge is retried every DefaultMergeInterval milliseconds.
    if (!m_pending->isComplete()) {
        m_mergeTimer.start(DefaultMergeInterval, this);
        setState(1);
        return;
    }

    // m_pending is emptied before anything is shown, so handlers and merges that run inside the
    // message boxes below find no current load.
    const std::shared_ptr<Pending> pending = std::move(m_pending);
    if (!pending->holdsReceived && !pending->reservationsReceived) {
        // Both calls failed: keep what was known rather than report no holds.
        m_loaded = true;
        setState(2);
        return;
    }
    m_holds = pending->holds;
    m_rows = pending->rows;
    m_reservations = pending->reservations;
    m_expiredText = pending->expiredText;

    m_loaded = true;
    // setDocuments gets the hold documents first, then the unexpired reservations, in the order
    // the answers listed them.
    setDocuments(m_rows);

    if (!m_expiredText.isEmpty()) {
        const QString text
            = tr("Following book(s) have expired and removed from hold list :- \n") + m_expiredText;
        m_expiredText.clear();
        Screen::instance()->information(tr("Expired Books"), text);
    }

    // Example: with maxHeldDocuments 5, four holds give true and five give false; the signal goes
    // out only when the value changes.
    const bool canQueueMore = m_holds.size() < account()->maxHeldDocuments();
    if (canQueueMore != m_canQueueMoreBooks) {
        m_canQueueMoreBooks = canQueueMore;
        emit canQueueMoreBooksChanged();
    }
    if (m_holds.size() != m_numberOfBooksInHoldList) {
        m_numberOfBooksInHoldList = int(m_holds.size());
        emit numberOfBooksInHoldListChanged();
    }
    // numberOfBooksInReservedList() reads the list itself; this counter only decides when the
    // signal is sent.
    if (m_reservations.size() != m_numberOfBooksInReservedList) {
        m_numberOfBooksInReservedList = int(m_reservations.size());
        emit numberOfBooksInReservedListChanged();
    }
    if (!m_reservations.isEmpty() && !m_availableMessageShown) {
        // Set before the box opens: its event loop runs further merges.
        m_availableMessageShown = true;
        showInformation(tr("One or more book(s) are available to borrow."));
    }
    setState(2);
}

void QueueListDocuments::showInformation(const QString &text)
{
    Screen::instance()->information(tr("Information"), text);
}
