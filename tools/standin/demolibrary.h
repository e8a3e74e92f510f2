#pragma once

#include "demodata.h"
#include "hostiletexts.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// A library service that behaves like a real one, over the demo data: sign-in with card numbers
// and PINs, tokens that expire, the catalogue with its categories, channels and searches, and
// lending with limits, hold queues, reservations when a held book comes back, due dates, history,
// the wish list and messages. It knows nothing of HTTP: `answer` takes one JSON-RPC method and
// its parameters and gives the reply object. State lives as long as the object.
class DemoLibrary
{
public:
    // Error codes of the service's error answers.
    enum ErrorCode {
        BadParameters = 400,
        InvalidToken = 401,
        NotFound = 404,
        RuleViolation = 490,
        MethodNotFound = -32601,
    };

    DemoLibrary();
    DemoLibrary(const DemoLibrary &) = delete;
    DemoLibrary &operator=(const DemoLibrary &) = delete;

    // The reply to one call: {"result": value} or {"error": {"code": n, "msg": text}}.
    // `method` is "Service.method"; `version` is the service version of the request path
    // ("/api/<version>/rpc"), empty for the default path.
    QVariantMap answer(
        const QString &method, const QVariantList &params, const QString &version = QString());
    bool handles(const QString &method) const;

    const demo::DemoData &data() const { return m_data; }

    // The hostile demo library: its catalogue, channels and patrons carry the hostile texts
    // (`demo::makeHostile`), and every patron's messages hold one of them each, as subject and
    // as text. Call before the first request.
    void useHostileTexts(const demo::HostileTargets &targets);
    bool hasHostileTexts() const { return !m_hostileTexts.isEmpty(); }

    // The service's clock. Until set, the system clock; once set, it stands still except when
    // advanced, so tests decide when loans fall due and reservations run out.
    QDateTime currentTime() const;
    void setCurrentTime(const QDateTime &time);
    void advanceTime(qint64 msecs);

    // How long a sign-in stays valid: `sticky` sign-ins last longer.
    void setTokenLifetime(qint64 msecs, qint64 stickyMsecs);
    // A library whose own lending system is down answers sign-ins with ILS_SERVICE_DOWN.
    void setLibraryServiceDown(const QString &libraryId, bool down);
    // Confirms an address that waits for confirmation, as the patron's mail link would.
    bool confirmPendingEmail(const QString &libraryId, const QString &card);

    // What the patrons changed, as JSON: loans and returns, holds, reservations, wishes, ratings,
    // reading history, documents' user properties (bookmarks, reading position), messages read or
    // deleted and account settings. The demo data and sign-ins are not in it.
    QByteArray saveState() const;
    // Takes back what saveState() gave, in place of the patrons' present state. A state that is
    // not such JSON, or that names patrons, libraries or documents this library lacks, changes
    // nothing: false, with the reason in `error`.
    bool restoreState(const QByteArray &state, QString *error);

    // The catalogue token of a library while nobody is signed in: "<nature>:libraryID:<id>".
    QString libraryToken(const QString &libraryId) const;
    // One document as the given token sees it (its book status depends on the patron); empty
    // when the document or the token is unknown.
    QVariantMap documentRecord(const QString &documentId, const QString &token = QString());

private:
    struct Outcome
    {
        QVariant result;
        int errorCode = 0;
        QString errorMessage;
        Outcome() = default;
        Outcome(const QVariant &value) // NOLINT: replies read best as `return {value};`
            : result(value)
        { }
        static Outcome fail(int code, const QString &message)
        {
            Outcome o;
            o.errorCode = code;
            o.errorMessage = message;
            return o;
        }
    };
    // Who is calling: a signed-in patron, a library (signed out), a bare nature, or nobody valid.
    struct Caller
    {
        enum Kind { Invalid, Nature, Library, Patron } kind = Invalid;
        int library = -1;
        QString patronKey;
        Outcome refusal;
    };
    struct Loan
    {
        QString documentId;
        qint64 loanDate = 0;
        qint64 dueDate = 0;
    };
    struct Reservation
    {
        QString documentId;
        qint64 created = 0;
        qint64 expires = 0;
    };
    struct HistoryEntry
    {
        QString documentId;
        qint64 loanDate = 0;
        qint64 returnDate = -1; // still on loan
    };
    struct WishEntry
    {
        QString documentId;
        qint64 created = 0;
    };
    struct Message
    {
        QString id;
        QString subject;
        QString text;
        QString type;
        QString documentId;
        qint64 expiration = 0;
        qint64 created = 0;
        bool read = false;
        bool archived = false;
    };
    struct PatronState
    {
        QList<Loan> loans;
        QList<Reservation> reservations;
        QList<HistoryEntry> history;
        QList<WishEntry> wishes;
        QList<Message> messages;
        QString email;
        bool emailVerified = false;
        QVariantMap settings;
        QHash<QString, QVariantMap> userProperties;
        QHash<QString, int> votes;
    };
    struct HoldEntry
    {
        QString patronKey;
        qint64 created = 0;
    };
    struct Search
    {
        QString token;
        QStringList documentIds;
    };
    using Handler = std::function<Outcome(DemoLibrary *, const QVariantList &)>;

    // Account and sign-in
    Outcome getCompany(const QVariantList &p);
    Outcome getStates(const QVariantList &p);
    Outcome getLibraryBranchesByState(const QVariantList &p);
    Outcome getLibraryByID(const QVariantList &p);
    Outcome authenticatePatron(const QVariantList &p);
    Outcome deAuthenticate(const QVariantList &p);
    Outcome getUser(const QVariantList &p);
    Outcome changeUserEmail(const QVariantList &p);
    Outcome requestEmailVerification(const QVariantList &p);
    Outcome changeUserSettingsWithValidation(const QVariantList &p);
    Outcome getMessages(const QVariantList &p);
    Outcome markMessages(const QVariantList &p, bool archive);

    // Lending
    Outcome getLoanedDocuments(const QVariantList &p);
    Outcome loanDocument(const QVariantList &p);
    Outcome returnLoanedDocument(const QVariantList &p);
    Outcome getDocumentsInHoldQueue(const QVariantList &p);
    Outcome addDocumentToHoldQueue(const QVariantList &p);
    Outcome removeDocumentFromHoldQueue(const QVariantList &p);
    Outcome getReservedDocuments(const QVariantList &p);
    Outcome removeDocumentFromReservations(const QVariantList &p);
    Outcome getLoanHistory(const QVariantList &p);
    Outcome deleteLoanHistory(const QVariantList &p);
    Outcome getWishList(const QVariantList &p);
    Outcome addDocumentToWishList(const QVariantList &p);
    Outcome removeDocumentFromWishList(const QVariantList &p);

    // Catalogue
    Outcome getDocument(const QVariantList &p);
    Outcome getDocuments(const QVariantList &p);
    Outcome changeDocumentUserProperties(const QVariantList &p);
    Outcome getDocumentsInContentCategoryBySearchSource(const QVariantList &p);
    Outcome getDocumentsRelatedToDocument(const QVariantList &p);
    Outcome getActiveContentPresentations(const QVariantList &p);
    Outcome getContentPresentationDocuments(const QVariantList &p);
    Outcome getCategoryRoots(const QVariantList &p);
    Outcome getCategoryChildren(const QVariantList &p);
    Outcome createBlockingSearch(const QVariantList &p);
    Outcome getResultsBySearchID(const QVariantList &p);
    Outcome postVoteForDocument(const QVariantList &p);

    // Helpers
    qint64 now() const;
    Caller resolve(const QVariant &token);
    Caller resolvePatron(const QVariant &token);
    PatronState &state(const QString &patronKey);
    const demo::Patron *patron(const QString &patronKey) const;
    int libraryOf(const QString &patronKey) const;
    int copiesOf(int library, const QString &documentId) const;
    int loansOf(int library, const QString &documentId) const;
    int activeReservationsOf(int library, const QString &documentId) const;
    QList<HoldEntry> &queueOf(int library, const QString &documentId);
    QList<HoldEntry> queueAt(int library, const QString &documentId) const;
    void settle(int library, const QString &documentId);
    void settleAll(int library);
    QString statusFor(const Caller &caller, const QString &documentId);
    QVariantMap documentMap(const Caller &caller, int documentIndex);
    // One row(entry, document map) for each entry of a patron's list whose document is of one
    // of the kinds in sources.
    template <typename Entry, typename Row>
    QVariantList rowsOf(
        const Caller &caller, const QVariant &sources, const QList<Entry> &entries, Row row);
    Outcome statusRefusal(const QString &status, const QString &allowed) const;
    static Outcome unknownDocument(const QString &documentId);
    QList<int> filtered(const Caller &caller, const QVariant &sources, const QList<int> &docs);
    void sortDocuments(QList<int> &docs, const QString &sortKey, bool descending);
    QVariantList page(const Caller &caller, const QList<int> &docs, int first, int count);
    QVariantMap searchPage(const Caller &caller, const Search &search, int first, int count);
    QStringList subtree(const QString &categoryId) const;
    QVariantMap categoryMap(const Caller &caller, const QVariant &sources, int categoryIndex);
    void postMessage(const QString &patronKey, const QString &subject, const QString &text,
        const QString &type, const QString &documentId, qint64 expiration);
    QVariantMap libraryMap(const demo::Library &library) const;
    static QVariantMap timeMap(qint64 msecs);

    demo::DemoData m_data;
    QList<demo::HostileText> m_hostileTexts;
    QHash<QString, int> m_documentIndex;
    QHash<QString, Handler> m_handlers;

    struct Session
    {
        QString patronKey;
        qint64 expires = 0;
    };
    QHash<QString, Session> m_sessions;
    QHash<QString, PatronState> m_patrons; // "<library id>:<card>"
    QHash<QString, QList<HoldEntry>> m_queues; // "<library index>|<document id>"
    QHash<QString, Search> m_searches;
    QList<QString> m_downLibraries;
    QString m_version; // of the call being answered
    qint64 m_fixedTime = -1;
    qint64 m_tokenLifetime = 2 * 3600 * 1000LL;
    qint64 m_stickyTokenLifetime = 14 * 24 * 3600 * 1000LL;
    int m_nextMessage = 1;
    int m_nextSearch = 1;
};
