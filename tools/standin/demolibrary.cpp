// The demo library's heart: the table of calls and their answers, the clock and tokens, the
// patrons' state, the stock with its hold queues and reservations, and the records of documents
// and libraries that the calls give.

#include "demolibrary.h"
#include "demolibrary_p.h"

#include <QLoggingCategory>

// Only method names are logged: parameters carry PINs, tokens and password digests.
Q_LOGGING_CATEGORY(lcDemoLibrary, "nimbo.standin.demo")

using namespace demo;

namespace {

const QString ReservationCreatedKey
    = QStringLiteral("com.zandrel.user.settings.messaging.getEmail.reservation-created-email");

} // namespace

DemoLibrary::DemoLibrary()
    : m_data(DemoData::make())
{
    // The index holds positions, so it matches m_data.documents only while that list keeps its
    // order and size; a duplicate id would keep only its last position.
    for (int i = 0; i < m_data.documents.size(); ++i)
        m_documentIndex.insert(m_data.documents.at(i).id, i);

    // Each handler takes the object as its first argument, so the stored function holds only the
    // member pointer and not this.
    const auto bind = [this](const char *method, Outcome (DemoLibrary::*f)(const QVariantList &)) {
        m_handlers.insert(QString::fromLatin1(method),
            [f](DemoLibrary *self, const QVariantList &p) { return (self->*f)(p); });
    };
    bind("WSKorvaneMgmt.getCompany", &DemoLibrary::getCompany);
    bind("WSLibraryMgmt.getStates", &DemoLibrary::getStates);
    bind("WSLibraryMgmt.getLibraryBranchesByState", &DemoLibrary::getLibraryBranchesByState);
    bind("WSLibraryMgmt.getLibraryByID", &DemoLibrary::getLibraryByID);
    bind("WSAuthNimbo.authenticatePatron", &DemoLibrary::authenticatePatron);
    bind("WSAuth.deAuthenticate", &DemoLibrary::deAuthenticate);
    bind("WSUserMgmt.getUser", &DemoLibrary::getUser);
    bind("WSUserMgmt.changeUserEmail", &DemoLibrary::changeUserEmail);
    bind("WSUserMgmt.requestEmailVerification", &DemoLibrary::requestEmailVerification);
    bind("WSUserMgmt.changeUserSettingsWithValidation",
        &DemoLibrary::changeUserSettingsWithValidation);
    bind("WSMessagingMgmt.getMessages", &DemoLibrary::getMessages);
    // The two message calls share one member with a flag that bind cannot pass, so they get their
    // own lambdas: markMessageRead passes false and markMessageArchived passes true.
    m_handlers.insert(QStringLiteral("WSMessagingMgmt.markMessageRead"),
        [](DemoLibrary *self, const QVariantList &p) { return self->markMessages(p, false); });
    m_handlers.insert(QStringLiteral("WSMessagingMgmt.markMessageArchived"),
        [](DemoLibrary *self, const QVariantList &p) { return self->markMessages(p, true); });
    bind("WSDocLoaningMgmt.getLoanedDocuments", &DemoLibrary::getLoanedDocuments);
    bind("WSDocLoaningMgmt.loanDocument", &DemoLibrary::loanDocument);
    bind("WSDocLoaningMgmt.returnLoanedDocument", &DemoLibrary::returnLoanedDocument);
    bind("WSDocLoaningMgmt.getDocumentsInHoldQueue", &DemoLibrary::getDocumentsInHoldQueue);
    bind("WSDocLoaningMgmt.addDocumentToHoldQueue", &DemoLibrary::addDocumentToHoldQueue);
    bind("WSDocLoaningMgmt.removeDocumentFromHoldQueue", &DemoLibrary::removeDocumentFromHoldQueue);
    bind("WSDocLoaningMgmt.getReservedDocuments", &DemoLibrary::getReservedDocuments);
    bind("WSDocLoaningMgmt.removeDocumentFromReservations",
        &DemoLibrary::removeDocumentFromReservations);
    bind("WSDocLoaningMgmt.getLoanHistory", &DemoLibrary::getLoanHistory);
    bind("WSDocLoaningMgmt.deleteLoanHistory", &DemoLibrary::deleteLoanHistory);
    bind("WSDocMgmtNimbo.getWishList", &DemoLibrary::getWishList);
    bind("WSDocMgmtNimbo.addDocumentToWishList", &DemoLibrary::addDocumentToWishList);
    bind("WSDocMgmtNimbo.removeDocumentFromWishList", &DemoLibrary::removeDocumentFromWishList);
    bind("WSDocMgmt.getDocument", &DemoLibrary::getDocument);
    bind("WSDocMgmt.getDocuments", &DemoLibrary::getDocuments);
    bind("WSDocMgmt.changeDocumentUserProperties", &DemoLibrary::changeDocumentUserProperties);
    bind("WSDocMgmt.getDocumentsInContentCategoryBySearchSource",
        &DemoLibrary::getDocumentsInContentCategoryBySearchSource);
    bind("WSDocMgmt.getDocumentsRelatedToDocument", &DemoLibrary::getDocumentsRelatedToDocument);
    bind("WSFeaturedContentMgmt.getActiveContentPresentations",
        &DemoLibrary::getActiveContentPresentations);
    bind("WSFeaturedContentMgmt.getContentPresentationDocuments",
        &DemoLibrary::getContentPresentationDocuments);
    bind("WSContentCategoryMgmt.getCatalogContentCategoryRootsBySearchSource",
        &DemoLibrary::getCategoryRoots);
    bind("WSContentCategoryMgmt.getChildrenBySearchSource", &DemoLibrary::getCategoryChildren);
    bind("WSSearchDocument.createBlockingSearch", &DemoLibrary::createBlockingSearch);
    bind("WSSearchDocument.getResultsBySearchID", &DemoLibrary::getResultsBySearchID);
    bind("WSDiscussionMgmt.postVoteForDocument", &DemoLibrary::postVoteForDocument);
}

// True for exactly the names registered in the constructor; any other name would get a
// MethodNotFound error from answer().
bool DemoLibrary::handles(const QString &method) const
{
    return m_handlers.contains(method);
}

QVariantMap DemoLibrary::answer(
    const QString &method, const QVariantList &params, const QString &version)
{
    qCDebug(lcDemoLibrary) << "call" << method;
    Outcome outcome;
    // An unknown method gets the JSON-RPC "method not found" code, -32601, and no handler runs.
    const auto handler = m_handlers.constFind(method);
    if (handler == m_handlers.constEnd()) {
        outcome = Outcome::fail(MethodNotFound, QStringLiteral("method not found: %1").arg(method));
    } else {
        // The version is set only while the handler runs, so handlers can read it, and it is
        // cleared afterwards so a later call without a version never sees this one's.
        m_version = version;
        outcome = (*handler)(this, params);
        m_version.clear();
    }
    // Any nonzero code replaces the result with an error object. For example,
    // unknownDocument("doc-9999") becomes {"error": {"code": 404, "msg": "no document with the id
    // doc-9999"}}.
    if (outcome.errorCode != 0) {
        qCDebug(lcDemoLibrary) << "refused" << method << outcome.errorCode;
        return QVariantMap { { QStringLiteral("error"),
            QVariantMap { { QStringLiteral("code"), outcome.errorCode },
                { QStringLiteral("msg"), outcome.errorMessage } } } };
    }
    return QVariantMap { { QStringLiteral("result"), outcome.result } };
}

// ---- clock and tokens ---------------------------------------------------------------------

qint64 DemoLibrary::now() const
{
    // -1 means the system clock; any other value is a frozen instant that only setCurrentTime or
    // advanceTime move.
    return m_fixedTime >= 0 ? m_fixedTime : QDateTime::currentMSecsSinceEpoch();
}

QDateTime DemoLibrary::currentTime() const
{
    return QDateTime::fromMSecsSinceEpoch(now());
}

void DemoLibrary::setCurrentTime(const QDateTime &time)
{
    // An invalid QDateTime hands the clock back to the system clock.
    m_fixedTime = time.isValid() ? time.toMSecsSinceEpoch() : -1;
}

void DemoLibrary::advanceTime(qint64 msecs)
{
    // Starting from the system clock, this also freezes it: advancing 86400000 ms sets the clock
    // one day ahead of the present moment, and from then on it stands still.
    m_fixedTime = now() + msecs;
}

// Both in milliseconds; until set, two hours and fourteen days.
void DemoLibrary::setTokenLifetime(qint64 msecs, qint64 stickyMsecs)
{
    m_tokenLifetime = msecs;
    m_stickyTokenLifetime = stickyMsecs;
}

// Removing first means repeated calls never list a library twice, and a call with false clears it.
void DemoLibrary::setLibraryServiceDown(const QString &libraryId, bool down)
{
    m_downLibraries.removeAll(libraryId);
    if (down)
        m_downLibraries << libraryId;
}

// For library 1001 of nature "nimbo-us" this gives "nimbo-us:libraryID:1001"; an unknown id gives
// an empty string, which resolve() refuses.
QString DemoLibrary::libraryToken(const QString &libraryId) const
{
    const int i = m_data.libraryIndex(libraryId);
    if (i < 0)
        return QString();
    return QStringLiteral("%1:libraryID:%2").arg(m_data.libraries.at(i).natureId, libraryId);
}

// Tries the token kinds in a fixed order, and the first match decides the caller: a patron
// session, then a library token, then a bare nature id; an empty token is refused before any
// lookup.
DemoLibrary::Caller DemoLibrary::resolve(const QVariant &tokenValue)
{
    Caller c;
    const QString token = tokenValue.toString();
    if (token.isEmpty()) {
        c.refusal = Outcome::fail(InvalidToken, QStringLiteral("a token is required"));
        return c;
    }
    const auto session = m_sessions.constFind(token);
    if (session != m_sessions.constEnd()) {
        // Expiry is checked against now(), so advancing a frozen clock past a session's end makes
        // its token fail even though the session stays in m_sessions.
        if (session->expires <= now()) {
            c.refusal = Outcome::fail(InvalidToken, QStringLiteral("the token has expired"));
            return c;
        }
        c.kind = Caller::Patron;
        c.patronKey = session->patronKey;
        c.library = libraryOf(c.patronKey);
        // Settling before the handler runs hands copies freed since the last call (returns, lapsed
        // reservations) to the next patrons in the hold queues, so the call sees current stock.
        settleAll(c.library);
        return c;
    }
    const QString marker = QStringLiteral(":libraryID:");
    const int at = token.indexOf(marker);
    // at > 0 needs a nature part before the marker, and that nature must be the library's own, so
    // "nimbo-ca:libraryID:1001" is refused.
    if (at > 0) {
        const int i = m_data.libraryIndex(token.mid(at + marker.size()));
        if (i >= 0 && m_data.libraries.at(i).natureId == token.left(at)) {
            c.kind = Caller::Library;
            c.library = i;
            settleAll(i);
            return c;
        }
    }
    // A bare nature caller keeps library -1, so calls that depend on a library, such as statusFor,
    // give nothing library-specific.
    if (m_data.nature(token)) {
        c.kind = Caller::Nature;
        return c;
    }
    c.refusal = Outcome::fail(InvalidToken, QStringLiteral("the token is not valid"));
    return c;
}

// Library and nature tokens are turned into Invalid with their own refusal; a token that resolve()
// already refused keeps its original refusal.
DemoLibrary::Caller DemoLibrary::resolvePatron(const QVariant &token)
{
    Caller c = resolve(token);
    if (c.kind == Caller::Nature || c.kind == Caller::Library) {
        c.kind = Caller::Invalid;
        c.refusal
            = Outcome::fail(InvalidToken, QStringLiteral("the call needs a signed-in patron"));
    }
    return c;
}

// ---- patrons --------------------------------------------------------------------------------

int DemoLibrary::libraryOf(const QString &patronKey) const
{
    // Patron keys are "<library id>:<card>"; the part before the first colon names the library, so
    // "1001:10010002" gives the index of library 1001, and an unknown id gives -1.
    return m_data.libraryIndex(patronKey.section(QLatin1Char(':'), 0, 0));
}

const Patron *DemoLibrary::patron(const QString &patronKey) const
{
    const int library = libraryOf(patronKey);
    if (library < 0)
        return nullptr;
    // Everything after the first colon, so "1001:10010002" gives card "10010002".
    const QString card = patronKey.section(QLatin1Char(':'), 1);
    for (const Patron &p : m_data.libraries.at(library).patrons) {
        if (p.card == card)
            return &p;
    }
    return nullptr;
}

// A patron's state is made on first use and kept from then on. The returned reference points into
// m_patrons, so it stays valid only until that hash next grows.
DemoLibrary::PatronState &DemoLibrary::state(const QString &patronKey)
{
    auto it = m_patrons.find(patronKey);
    if (it != m_patrons.end())
        return *it;

    PatronState s;
    // A key that matches no demo patron still gets a state, but an empty one with no messages.
    if (const Patron *p = patron(patronKey)) {
        s.email = p->email;
        s.emailVerified = p->emailVerified;
        if (!p->email.isEmpty())
            s.settings.insert(NotifyEmailKey, p->email);
        // Patron 3 of each library has switched reservation mails off; patron 4 never chose.
        if (p->notifyOnReservation || p->card.endsWith(QLatin1String("3")))
            s.settings.insert(ReservationCreatedKey, p->notifyOnReservation);
        Message welcome;
        // Message ids come from one counter shared by all patrons, so they are unique across the
        // whole run.
        welcome.id = QStringLiteral("msg-%1").arg(m_nextMessage++);
        welcome.subject
            = QStringLiteral("Welcome to %1").arg(m_data.libraries.at(libraryOf(patronKey)).name);
        welcome.text = QStringLiteral("Hello %1, you can borrow e-books and audiobooks from our "
                                      "digital shelves at any time.")
                           .arg(p->firstName);
        welcome.type = QStringLiteral("GENERAL");
        welcome.created = now();
        s.messages << welcome;
        // Each hostile text is the subject of one message, with the next text as its body,
        // wrapping around: with three texts the pairs are (0,1), (1,2), (2,0). With no texts, only
        // the welcome message is made.
        const int count = int(m_hostileTexts.size());
        for (int i = 0; i < count; ++i) {
            Message m;
            m.id = QStringLiteral("msg-%1").arg(m_nextMessage++);
            m.subject = m_hostileTexts.at(i).text;
            m.text = m_hostileTexts.at((i + 1) % count).text;
            m.type = QStringLiteral("GENERAL");
            m.created = now();
            s.messages << m;
        }
    }
    return *m_patrons.insert(patronKey, s);
}

// Alters the demo data in place and keeps the texts for messages; patron states made before this
// call keep the messages they already have.
void DemoLibrary::useHostileTexts(const HostileTargets &targets)
{
    makeHostile(m_data, targets);
    m_hostileTexts = hostileTexts(targets);
}

// Makes the patron's state if needed, and prepends, so the newest message comes first.
void DemoLibrary::postMessage(const QString &patronKey, const QString &subject, const QString &text,
    const QString &type, const QString &documentId, qint64 expiration)
{
    PatronState &s = state(patronKey);
    Message m;
    m.id = QStringLiteral("msg-%1").arg(m_nextMessage++);
    m.subject = subject;
    m.text = text;
    m.type = type;
    m.documentId = documentId;
    m.expiration = expiration;
    m.created = now();
    s.messages.prepend(m);
}

// ---- stock, queues and reservations --------------------------------------------------------

int DemoLibrary::copiesOf(int library, const QString &documentId) const
{
    // A negative library index or an absent document counts as zero copies.
    return library < 0 ? 0 : m_data.libraries.at(library).copies.value(documentId, 0);
}

int DemoLibrary::loansOf(int library, const QString &documentId) const
{
    // Readers outside the demo's patrons hold some copies for good.
    int n = library < 0 ? 0 : m_data.libraries.at(library).lentElsewhere.value(documentId, 0);
    // Each loan a patron of this library has counts until the book is returned, even after its due
    // date has passed.
    for (auto it = m_patrons.cbegin(); it != m_patrons.cend(); ++it) {
        if (libraryOf(it.key()) != library)
            continue;
        for (const Loan &l : it->loans)
            n += l.documentId == documentId ? 1 : 0;
    }
    return n;
}

// Only unexpired reservations hold a copy; a lapsed one frees it without being removed from the
// list.
int DemoLibrary::activeReservationsOf(int library, const QString &documentId) const
{
    const qint64 t = now();
    int n = 0;
    for (auto it = m_patrons.cbegin(); it != m_patrons.cend(); ++it) {
        if (libraryOf(it.key()) != library)
            continue;
        for (const Reservation &r : it->reservations)
            n += (r.documentId == documentId && r.expires > t) ? 1 : 0;
    }
    return n;
}

// operator[] creates an empty queue when there is none, so this is only for callers about to add
// to it; queueAt is the read-only lookup. Keys look like "0|doc-0101" for the first library.
QList<DemoLibrary::HoldEntry> &DemoLibrary::queueOf(int library, const QString &documentId)
{
    return m_queues[QStringLiteral("%1|%2").arg(library).arg(documentId)];
}

QList<DemoLibrary::HoldEntry> DemoLibrary::queueAt(int library, const QString &documentId) const
{
    return m_queues.value(QStringLiteral("%1|%2").arg(library).arg(documentId));
}

// Hands every free copy of the document to the head of its hold queue as a reservation.
void DemoLibrary::settle(int library, const QString &documentId)
{
    // With no queue there is nothing to hand out, and returning here keeps settle from creating an
    // empty queue.
    const QString key = QStringLiteral("%1|%2").arg(library).arg(documentId);
    if (!m_queues.contains(key))
        return;
    // Free copies are owned copies less loans and active reservations. For example, 2 copies with
    // 1 loan and no reservations leave 1, so only the head of the queue gets a reservation and the
    // others keep waiting.
    int free = copiesOf(library, documentId) - loansOf(library, documentId)
        - activeReservationsOf(library, documentId);
    const Library &lib = m_data.libraries.at(library);
    const int index = m_documentIndex.value(documentId, -1);
    while (free > 0 && !m_queues[key].isEmpty()) {
        // Entries are taken from the front, so holds are served in the order they joined the
        // queue.
        const HoldEntry head = m_queues[key].takeFirst();
        PatronState &s = state(head.patronKey);
        dropDocument(s.reservations, documentId);
        Reservation r;
        r.documentId = documentId;
        r.created = now();
        r.expires = r.created + lib.reservationDays * Day;
        s.reservations << r;
        // If the document is not in the catalogue, the message names its id instead of a title.
        const QString title = index >= 0 ? m_data.documents.at(index).title : documentId;
        postMessage(head.patronKey, QStringLiteral("Your held book is ready"),
            QStringLiteral("\"%1\" is waiting for you. Borrow it within %2 days.")
                .arg(title)
                .arg(lib.reservationDays),
            QStringLiteral("RESERVATION"), documentId, r.expires);
        --free;
    }
    // Empty queues are removed, so that settleAll and the contains() check above skip them.
    if (m_queues[key].isEmpty())
        m_queues.remove(key);
}

void DemoLibrary::settleAll(int library)
{
    if (library < 0)
        return;
    const QString prefix = QStringLiteral("%1|").arg(library);
    // The keys are copied first because settle() removes entries from m_queues during the loop.
    const QStringList keys = m_queues.keys();
    for (const QString &key : keys) {
        // The "|" in the prefix keeps index 3 from matching the keys of index 30.
        if (key.startsWith(prefix))
            settle(library, key.mid(prefix.size()));
    }
}

// The patron's own relation to the document is checked first: loan, then unexpired reservation,
// hold, wish. Only without any of these does the answer come from the stock.
QString DemoLibrary::statusFor(const Caller &caller, const QString &documentId)
{
    if (caller.library < 0)
        return QString();
    const qint64 t = now();
    if (caller.kind == Caller::Patron) {
        const PatronState &s = state(caller.patronKey);
        for (const Loan &l : s.loans) {
            if (l.documentId == documentId)
                return l.dueDate > t ? QStringLiteral("LOAN") : QStringLiteral("EXPIRED");
        }
        for (const Reservation &r : s.reservations) {
            if (r.documentId == documentId && r.expires > t)
                return QStringLiteral("RESERVATION");
        }
        const QList<HoldEntry> queue = queueAt(caller.library, documentId);
        for (const HoldEntry &h : queue) {
            if (h.patronKey == caller.patronKey)
                return QStringLiteral("HOLD");
        }
        for (const WishEntry &w : s.wishes) {
            if (w.documentId == documentId)
                return QStringLiteral("WISH");
        }
    }
    // No copies means the book can only be wished for. Free copies with an empty queue can be
    // loaned. Anything else can only be held.
    const int copies = copiesOf(caller.library, documentId);
    if (copies == 0)
        return QStringLiteral("CAN_WISH");
    const int free = copies - loansOf(caller.library, documentId)
        - activeReservationsOf(caller.library, documentId);
    // A free copy with people still in the queue belongs to them, because settle hands it out on
    // the next resolve, so the answer is CAN_HOLD.
    if (free > 0 && queueAt(caller.library, documentId).isEmpty())
        return QStringLiteral("CAN_LOAN");
    return QStringLiteral("CAN_HOLD");
}

DemoLibrary::Outcome DemoLibrary::unknownDocument(const QString &documentId)
{
    return Outcome::fail(NotFound, QStringLiteral("no document with the id %1").arg(documentId));
}

DemoLibrary::Outcome DemoLibrary::statusRefusal(const QString &status, const QString &allowed) const
{
    return Outcome::fail(RuleViolation,
        QStringLiteral("the patron document status was %1 and not one of %2").arg(status, allowed));
}

// ---- records --------------------------------------------------------------------------------

QVariantMap DemoLibrary::timeMap(qint64 msecs)
{
    // Times in records are wrapped as {"time": msecs}.
    return QVariantMap { { QStringLiteral("time"), msecs } };
}

QVariantMap DemoLibrary::documentMap(const Caller &caller, int documentIndex)
{
    const Document &d = m_data.documents.at(documentIndex);
    QVariantMap attributes;
    attributes.insert(QLatin1String(attr::Title), d.title);
    // The subtitle attribute is present only when the document has one.
    if (!d.subtitle.isEmpty())
        attributes.insert(QLatin1String(attr::Subtitle), d.subtitle);
    attributes.insert(QLatin1String(attr::Author), d.author);
    attributes.insert(QLatin1String(attr::Publisher), d.publisher);
    attributes.insert(QLatin1String(attr::Year), d.year);
    attributes.insert(QLatin1String(attr::Isbn), d.isbn);
    attributes.insert(QLatin1String(attr::Language), d.language);
    attributes.insert(QLatin1String(attr::Description), d.description);
    // The uint size is widened to qint64 before it goes into the QVariant.
    attributes.insert(QLatin1String(attr::Size), qint64(d.size));
    attributes.insert(QLatin1String(attr::PrimaryCategoryId), d.categoryId);
    // Genre is the category's name, and it is left out when the category id is not in the tree.
    const int category = m_data.categoryIndex(d.categoryId);
    if (category >= 0)
        attributes.insert(QLatin1String(attr::Genre), m_data.categories.at(category).name);
    attributes.insert(QLatin1String(attr::AvailableAsEpub), d.format == QLatin1String("EPUB"));
    attributes.insert(QLatin1String(attr::AvailableAsPdf), d.format == QLatin1String("PDF"));
    attributes.insert(QLatin1String(attr::AvailableAsMp3), d.isAudiobook());
    attributes.insert(QLatin1String(attr::AgeRestricted), d.ageRestricted);
    // Audiobooks carry narrator and duration and no page count; other formats carry only the page
    // count.
    if (d.isAudiobook()) {
        attributes.insert(QLatin1String(attr::Narrator), d.narrator);
        attributes.insert(QLatin1String(attr::Duration), d.duration);
    } else {
        attributes.insert(QLatin1String(attr::NumberOfPages), d.pages);
    }
    // A caller with no library gets no book status attribute.
    const QString status = statusFor(caller, d.id);
    if (!status.isEmpty())
        attributes.insert(QLatin1String(attr::BookStatus), status);

    // Votes of the patrons of this run join the catalogue's own.
    int votes = d.votes;
    // The catalogue's vote count times its average stars rebuilds its star total, so patrons'
    // votes can be added to it.
    int starSum = d.votes * d.stars;
    for (auto it = m_patrons.cbegin(); it != m_patrons.cend(); ++it) {
        const auto vote = it->votes.constFind(d.id);
        if (vote != it->votes.cend()) {
            ++votes;
            starSum += *vote;
        }
    }

    QVariantMap map;
    map.insert(QStringLiteral("documentID"), d.id);
    map.insert(QStringLiteral("documentMasterID"), d.masterId);
    map.insert(QStringLiteral("displayName"), d.title);
    map.insert(QStringLiteral("format"), nameMap(d.format));
    map.insert(QStringLiteral("numberOfVotes"), votes);
    // Rounded average: 10 catalogue votes at 4 stars plus one patron vote of 1 give (41 + 5) / 11
    // = 4; with no votes, 0.
    map.insert(QStringLiteral("cumulativeVotes"),
        QVariantMap {
            { QStringLiteral("stars"), votes == 0 ? 0 : (starSum + votes / 2) / votes } });
    map.insert(QStringLiteral("attributes"), attributes);
    QVariantMap userProperties;
    // Non-patron callers get an empty userProperties map and no personalVotes.
    if (caller.kind == Caller::Patron) {
        const PatronState &s = state(caller.patronKey);
        userProperties = s.userProperties.value(d.id);
        const auto own = s.votes.constFind(d.id);
        if (own != s.votes.cend())
            map.insert(
                QStringLiteral("personalVotes"), QVariantMap { { QStringLiteral("stars"), *own } });
    }
    map.insert(QStringLiteral("userProperties"), userProperties);
    return map;
}

// An unknown document, or a token resolve() refuses, gives an empty map. An empty token gives a
// default caller with library -1, whose record has no book status.
QVariantMap DemoLibrary::documentRecord(const QString &documentId, const QString &token)
{
    const int index = m_documentIndex.value(documentId, -1);
    if (index < 0)
        return QVariantMap();
    Caller caller;
    if (!token.isEmpty()) {
        caller = resolve(token);
        if (caller.kind == Caller::Invalid)
            return QVariantMap();
    }
    return documentMap(caller, index);
}

QVariantMap DemoLibrary::libraryMap(const Library &l) const
{
    // Each library's home, support address and help page are derived from its urlName.
    const QString home = QStringLiteral("https://%1.library.example/").arg(l.urlName);
    const auto sources = [](const QStringList &list) {
        return QVariantMap { { QStringLiteral("searchSources"), list } };
    };
    const QStringList kinds { QLatin1String(source::Ebook), QLatin1String(source::Audiobook) };
    const QStringList stock = QStringList { QLatin1String(source::LibraryStock) } + kinds;
    QStringList search = stock;
    // The shop source goes right after LibraryStock, and only in the SEARCH list.
    if (l.allowDocumentSale)
        search.insert(1, QLatin1String(source::Shop));
    QVariantMap map;
    map.insert(QStringLiteral("ID"), l.id);
    map.insert(QStringLiteral("name"), l.name);
    map.insert(QStringLiteral("url"), home);
    map.insert(QStringLiteral("urlName"), l.urlName);
    map.insert(QStringLiteral("supportUrl"), home + QStringLiteral("help"));
    map.insert(
        QStringLiteral("supportEmail"), QStringLiteral("help@%1.library.example").arg(l.urlName));
    map.insert(QStringLiteral("twitterFeedID"), l.twitterFeedID);
    map.insert(QStringLiteral("hasImage"), l.hasImage);
    map.insert(QStringLiteral("patronPin"), l.patronPin);
    map.insert(QStringLiteral("allowGlobalCatalogSearch"), l.allowGlobalCatalogSearch);
    map.insert(QStringLiteral("allowPhysicalDocumentSearch"), l.allowPhysicalDocumentSearch);
    map.insert(QStringLiteral("allowDocumentSale"), l.allowDocumentSale);
    map.insert(QStringLiteral("supportsLoanHistory"), l.supportsLoanHistory);
    map.insert(QStringLiteral("maxLoanedDocuments"), l.maxLoanedDocuments);
    map.insert(QStringLiteral("maxHeldDocuments"), l.maxHeldDocuments);
    map.insert(QStringLiteral("maxLoanTime"),
        QVariantMap { { QStringLiteral("amount"), l.loanDays },
            { QStringLiteral("unit"), QStringLiteral("DAYS") } });
    map.insert(QStringLiteral("maxHoldReservationTime"),
        QVariantMap { { QStringLiteral("amount"), l.reservationDays },
            { QStringLiteral("unit"), QStringLiteral("DAYS") } });
    // Libraries whose created value is -1, such as 2003, have no created field.
    if (l.created >= 0)
        map.insert(QStringLiteral("created"), l.created);
    map.insert(QStringLiteral("address"),
        QVariantMap { { QStringLiteral("countryCode"), l.countryCode },
            { QStringLiteral("state"), l.state }, { QStringLiteral("city"), l.city } });
    // SHELVES and CATEGORIES list the library stock with both content kinds; VAULT lists only the
    // two content kinds.
    map.insert(QStringLiteral("searchSources"),
        QVariantMap { { QStringLiteral("SHELVES"), sources(stock) },
            { QStringLiteral("CATEGORIES"), sources(stock) },
            { QStringLiteral("SEARCH"), sources(search) },
            { QStringLiteral("VAULT"), sources(kinds) } });
    return map;
}
