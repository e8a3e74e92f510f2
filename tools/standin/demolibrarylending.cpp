// The demo library's lending: loans and returns, hold queues, reservations, the loan history and
// the wish list, within the library's limits.

#include "demolibrary.h"
#include "demolibrary_p.h"

#include <algorithm>

using namespace demo;

// Lending actions start from the caller that resolvePatron finds in the first argument, and return
// its refusal when it is invalid. Most actions then look up the document id in m_documentIndex and
// check it with statusFor, refusing through statusRefusal unless the status is one the action
// accepts. Each patron's loans, reservations, history and wishes live in state(patronKey), while
// hold queues are shared in m_queues under "libraryIndex|documentId" keys. A loan prepends an open
// history entry that a return later closes, and returns and dropped reservations call settle.
// Listings go through rowsOf, which keeps entries whose document matches the types in the second
// argument and pairs each with its documentMap.
template <typename Entry, typename Row>
QVariantList DemoLibrary::rowsOf(
    const Caller &caller, const QVariant &sources, const QList<Entry> &entries, Row row)
{
    const QStringList kinds = texts(sources);
    QVariantList out;
    for (const Entry &e : entries) {
        // Stored entries are expected to name catalogued documents, as restoreState checks before
        // taking them in; an unknown id would read as index 0 here.
        const int index = m_documentIndex.value(e.documentId);
        if (typeMatches(kinds, m_data.documents.at(index)))
            out << row(e, documentMap(caller, index));
    }
    return out;
}

DemoLibrary::Outcome DemoLibrary::getLoanedDocuments(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    return { rowsOf(
        c, arg(p, 1), state(c.patronKey).loans, [&](const Loan &l, const QVariantMap &document) {
            // The loan's book is the catalogue's own document: the catalogue knows it by
            // that id (its details, related books and cover are asked for with it).
            return QVariantMap { { QStringLiteral("catalogDocumentID"), l.documentId },
                { QStringLiteral("document"), document },
                { QStringLiteral("loanDate"), timeMap(l.loanDate) },
                { QStringLiteral("dueDate"), timeMap(l.dueDate) } };
        }) };
}

DemoLibrary::Outcome DemoLibrary::loanDocument(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    // The -1 default marks an id the catalogue does not know, since every real index is 0 or more.
    const int index = m_documentIndex.value(id, -1);
    if (index < 0)
        return unknownDocument(id);
    const QString status = statusFor(c, id);
    // RESERVATION is accepted alongside CAN_LOAN so a patron can take a document they reserved;
    // the reservation is then dropped below.
    if (status != QLatin1String("CAN_LOAN") && status != QLatin1String("RESERVATION"))
        return statusRefusal(status, QStringLiteral("CAN_LOAN,RESERVATION"));
    const Library &library = m_data.libraries.at(c.library);
    PatronState &s = state(c.patronKey);
    // Only current loans count: with maxLoanedDocuments 3 and three loans out, a fourth is
    // refused.
    if (s.loans.size() >= library.maxLoanedDocuments) {
        return Outcome::fail(RuleViolation,
            QStringLiteral("the patron has reached the limit of %1 loaned "
                           "documents")
                .arg(library.maxLoanedDocuments));
    }
    // Taking up a reservation ends it, so the same document is not both loaned and reserved.
    dropDocument(s.reservations, id);
    Loan loan;
    loan.documentId = id;
    loan.loanDate = now();
    // The due date lies loanDays days of Day each after the loan date, e.g. 14 days later for
    // loanDays 14.
    loan.dueDate = loan.loanDate + library.loanDays * Day;
    s.loans << loan;
    HistoryEntry entry;
    entry.documentId = id;
    entry.loanDate = loan.loanDate;
    // Prepending keeps the newest loan first, so the return path, which scans from the front,
    // closes this entry rather than an older open one for the same document.
    s.history.prepend(entry);
    return { QVariantMap {
        { QStringLiteral("catalogDocumentID"), id },
        { QStringLiteral("document"), documentMap(c, index) },
        { QStringLiteral("loanDate"), timeMap(loan.loanDate) },
        { QStringLiteral("dueDate"), timeMap(loan.dueDate) } } };
}

DemoLibrary::Outcome DemoLibrary::returnLoanedDocument(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    if (!m_documentIndex.contains(id))
        return unknownDocument(id);
    PatronState &s = state(c.patronKey);
    int loan = -1;
    // The loop keeps the last matching index, so if the document appears twice the most recently
    // added loan is the one removed.
    for (int i = 0; i < s.loans.size(); ++i)
        loan = s.loans.at(i).documentId == id ? i : loan;
    if (loan < 0)
        return statusRefusal(statusFor(c, id), QStringLiteral("LOAN,EXPIRED"));
    s.loans.removeAt(loan);
    for (HistoryEntry &h : s.history) {
        // A negative returnDate marks a loan still out; only the first such entry, the newest,
        // gets today's date.
        if (h.documentId == id && h.returnDate < 0) {
            h.returnDate = now();
            break;
        }
    }
    // settle runs only after the loan is gone and the history is closed, so it sees the copy as
    // back in the library.
    settle(c.library, id);
    return { true };
}

DemoLibrary::Outcome DemoLibrary::getDocumentsInHoldQueue(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QStringList sources = texts(arg(p, 1));
    const Library &library = m_data.libraries.at(c.library);
    // Queue keys read "libraryIndex|documentId", so for library 3 the prefix "3|" picks only that
    // library's queues.
    const QString prefix = QStringLiteral("%1|").arg(c.library);
    struct Row
    {
        qint64 created;
        QVariantMap map;
    };
    QList<Row> rows;
    for (auto it = m_queues.cbegin(); it != m_queues.cend(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const QString id = it.key().mid(prefix.size());
        const int index = m_documentIndex.value(id);
        if (!typeMatches(sources, m_data.documents.at(index)))
            continue;
        // Position is zero-based here and is reported one-based below.
        for (int position = 0; position < it->size(); ++position) {
            if (it->at(position).patronKey != c.patronKey)
                continue;
            // A rough promise: the copies come back in due-date order, one loan period apart.
            QList<qint64> dues;
            // Due dates are collected from every patron of the same library who has this document
            // on loan.
            for (auto pit = m_patrons.cbegin(); pit != m_patrons.cend(); ++pit) {
                if (libraryOf(pit.key()) != c.library)
                    continue;
                for (const Loan &l : pit->loans) {
                    if (l.documentId == id)
                        dues << l.dueDate;
                }
            }
            std::sort(dues.begin(), dues.end());
            qint64 guaranteed = now();
            if (!dues.isEmpty()) {
                // With two sorted due dates d1 and d2, positions 0 and 1 get d1 and d2, position 2
                // gets d1 plus one loan period, and position 3 gets d2 plus one period. A past due
                // date is raised to now, and with no copies out the date is simply now.
                guaranteed = std::max(now(), dues.at(position % dues.size()))
                    + (position / dues.size()) * library.loanDays * Day;
            }
            // The document map is left empty here and filled in after sorting, from the stored
            // documentID.
            rows << Row { it->at(position).created,
                QVariantMap { { QStringLiteral("document"), QVariant() },
                    { QStringLiteral("documentID"), id },
                    { QStringLiteral("position"), position + 1 },
                    { QStringLiteral("creationDate"), timeMap(it->at(position).created) },
                    { QStringLiteral("guaranteedAvailabilityDate"), timeMap(guaranteed) } } };
        }
    }
    // Rows from different queues are ordered by when the hold was placed; equal times keep their
    // queue walk order.
    std::stable_sort(
        rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.created < b.created; });
    QVariantList out;
    for (Row &row : rows) {
        const int index
            = m_documentIndex.value(row.map.value(QStringLiteral("documentID")).toString());
        row.map.insert(QStringLiteral("document"), documentMap(c, index));
        out << row.map;
    }
    return { out };
}

DemoLibrary::Outcome DemoLibrary::addDocumentToHoldQueue(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    if (!m_documentIndex.contains(id))
        return unknownDocument(id);
    const QString status = statusFor(c, id);
    if (status != QLatin1String("CAN_HOLD"))
        return statusRefusal(status, QStringLiteral("CAN_HOLD"));
    const Library &library = m_data.libraries.at(c.library);
    // Holds are counted across every queue of this library, not just this document's.
    int holds = 0;
    const QString prefix = QStringLiteral("%1|").arg(c.library);
    for (auto it = m_queues.cbegin(); it != m_queues.cend(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        for (const HoldEntry &h : *it)
            holds += h.patronKey == c.patronKey ? 1 : 0;
    }
    if (holds >= library.maxHeldDocuments) {
        return Outcome::fail(RuleViolation,
            QStringLiteral("the patron has reached the limit of %1 held "
                           "documents")
                .arg(library.maxHeldDocuments));
    }
    // The new hold goes to the back of the queue with the current time.
    queueOf(c.library, id).append(HoldEntry { c.patronKey, now() });
    // Listing the holds again, with no type filter argument, gives the new row its position and
    // guaranteed date; only the row for this document is returned, or an empty map if none
    // matches.
    const Outcome all = getDocumentsInHoldQueue(QVariantList { arg(p, 0) });
    for (const QVariant &row : all.result.toList()) {
        if (row.toMap().value(QStringLiteral("documentID")).toString() == id)
            return { row };
    }
    return { QVariantMap() };
}

DemoLibrary::Outcome DemoLibrary::removeDocumentFromHoldQueue(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    if (!m_documentIndex.contains(id))
        return unknownDocument(id);
    QList<HoldEntry> &queue = queueOf(c.library, id);
    const auto before = queue.size();
    // Every entry of this patron is removed from this document's queue.
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                    [&](const HoldEntry &h) { return h.patronKey == c.patronKey; }),
        queue.end());
    // If nothing was removed, the queue that queueOf handed back is dropped when empty before
    // refusing, so no empty key stays in m_queues.
    if (queue.size() == before) {
        if (queue.isEmpty())
            m_queues.remove(QStringLiteral("%1|%2").arg(c.library).arg(id));
        return statusRefusal(statusFor(c, id), QStringLiteral("HOLD"));
    }
    // Leaving a queue frees no copy, so nothing else changes hands.
    if (queue.isEmpty())
        m_queues.remove(QStringLiteral("%1|%2").arg(c.library).arg(id));
    return { true };
}

DemoLibrary::Outcome DemoLibrary::getReservedDocuments(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    // Reservations that ran out stay listed until the patron removes them.
    return { rowsOf(c, arg(p, 1), state(c.patronKey).reservations,
        [](const Reservation &r, const QVariantMap &document) {
            return QVariantMap { { QStringLiteral("document"), document },
                { QStringLiteral("creationDate"), timeMap(r.created) },
                { QStringLiteral("expirationDate"), timeMap(r.expires) } };
        }) };
}

DemoLibrary::Outcome DemoLibrary::removeDocumentFromReservations(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    if (!m_documentIndex.contains(id))
        return unknownDocument(id);
    // dropDocument reports whether a reservation for this document was found and removed; if not,
    // the real status is reported against RESERVATION.
    if (!dropDocument(state(c.patronKey).reservations, id))
        return statusRefusal(statusFor(c, id), QStringLiteral("RESERVATION"));
    // Once the reservation is gone, settle gets a chance to hand the document on.
    settle(c.library, id);
    return { true };
}

DemoLibrary::Outcome DemoLibrary::getLoanHistory(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    // Libraries without loan history refuse both reading and deleting it.
    if (!m_data.libraries.at(c.library).supportsLoanHistory)
        return Outcome::fail(RuleViolation, QStringLiteral("the library keeps no loan history"));
    const QStringList sources = texts(arg(p, 1));
    const QVariant lowValue = arg(p, 2).toMap().value(QStringLiteral("time"));
    const QVariant highValue = arg(p, 3).toMap().value(QStringLiteral("time"));
    // The bounds come from maps holding a "time" value; a missing low bound means 0 and a missing
    // high bound means now, and both ends are inclusive.
    const qint64 low = lowValue.isValid() ? lowValue.toLongLong() : 0;
    const qint64 high = highValue.isValid() ? highValue.toLongLong() : now();
    // A negative first index is raised to 0; pageEnd turns the filtered size, first and count into
    // the end of the page.
    const int first = std::max(number(p, 4, 0), 0);
    const int count = number(p, 5, -1);

    QList<HistoryEntry> entries;
    for (const HistoryEntry &h : state(c.patronKey).history) {
        const int index = m_documentIndex.value(h.documentId);
        if (h.loanDate >= low && h.loanDate <= high
            && typeMatches(sources, m_data.documents.at(index)))
            entries << h;
    }
    // Newest loans come first; the stable sort keeps the stored order for loans with equal dates.
    std::stable_sort(entries.begin(), entries.end(),
        [](const HistoryEntry &a, const HistoryEntry &b) { return a.loanDate > b.loanDate; });
    QVariantList rows;
    // Each document is described once in this map, however often it appears on the page.
    QVariantMap documents;
    const int end = pageEnd(entries.size(), first, count);
    for (int i = first; i < end; ++i) {
        const HistoryEntry &h = entries.at(i);
        QVariantMap row { { QStringLiteral("documentID"), h.documentId },
            { QStringLiteral("loanDate"), timeMap(h.loanDate) } };
        // Loans still out carry no returnDate key.
        if (h.returnDate >= 0)
            row.insert(QStringLiteral("returnDate"), timeMap(h.returnDate));
        rows << row;
        if (!documents.contains(h.documentId))
            documents.insert(h.documentId, documentMap(c, m_documentIndex.value(h.documentId)));
    }
    // totalCount is the number of filtered entries, not the size of the page.
    return { QVariantMap { { QStringLiteral("totalCount"), int(entries.size()) },
        { QStringLiteral("entries"), rows }, { QStringLiteral("documents"), documents } } };
}

DemoLibrary::Outcome DemoLibrary::deleteLoanHistory(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    if (!m_data.libraries.at(c.library).supportsLoanHistory)
        return Outcome::fail(RuleViolation, QStringLiteral("the library keeps no loan history"));
    // Loans still out stay in the history until they come back.
    QList<HistoryEntry> &history = state(c.patronKey).history;
    history.erase(std::remove_if(history.begin(), history.end(),
                      [](const HistoryEntry &h) { return h.returnDate >= 0; }),
        history.end());
    return { true };
}

DemoLibrary::Outcome DemoLibrary::getWishList(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    return { rowsOf(c, arg(p, 1), state(c.patronKey).wishes,
        [](const WishEntry &w, const QVariantMap &document) {
            return QVariantMap { { QStringLiteral("document"), document },
                { QStringLiteral("creationDate"), timeMap(w.created) } };
        }) };
}

DemoLibrary::Outcome DemoLibrary::addDocumentToWishList(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    const int index = m_documentIndex.value(id, -1);
    if (index < 0)
        return unknownDocument(id);
    const QString status = statusFor(c, id);
    if (status != QLatin1String("CAN_WISH"))
        return statusRefusal(status, QStringLiteral("CAN_WISH"));
    // The wish is stamped with the current time, and the same time is returned to the caller.
    WishEntry w { id, now() };
    state(c.patronKey).wishes << w;
    return { QVariantMap { { QStringLiteral("document"), documentMap(c, index) },
        { QStringLiteral("creationDate"), timeMap(w.created) } } };
}

DemoLibrary::Outcome DemoLibrary::removeDocumentFromWishList(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QString id = text(p, 1);
    if (!m_documentIndex.contains(id))
        return unknownDocument(id);
    // dropDocument's result tells whether the document was on the wish list; if not, the real
    // status is reported against WISH.
    if (!dropDocument(state(c.patronKey).wishes, id))
        return statusRefusal(statusFor(c, id), QStringLiteral("WISH"));
    return { true };
}
