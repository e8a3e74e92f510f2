#include "demodata.h"
#include "demolibrary.h"
#include "demolibraryserver.h"
#include "digitallibrary.h"
#include "historylistdocuments.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "networkaccessmanager.h"
#include "networksettled.h"
#include "notificationfeed.h"
#include "queuelistdocuments.h"
#include "screen.h"
#include "standinserver.h"
#include "wishlistdocuments.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Used as the default nature id and the account's nature name, and passed in the direct sign-in
// that otherPatronToken makes.
const QString Nature = QStringLiteral("nimbo-us");
// A library without a Twitter name, so that no feed leaves the loopback address.
const QString LibraryId = QStringLiteral("1002");

const QString LoanMethod = QStringLiteral("WSDocLoaningMgmt.loanDocument");
const QString ReturnMethod = QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument");
const QString AddHoldMethod = QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue");
const QString RemoveHoldMethod = QStringLiteral("WSDocLoaningMgmt.removeDocumentFromHoldQueue");
const QString AddWishMethod = QStringLiteral("WSDocMgmtNimbo.addDocumentToWishList");
const QString RemoveWishMethod = QStringLiteral("WSDocMgmtNimbo.removeDocumentFromWishList");
const QString GetDocumentMethod = QStringLiteral("WSDocMgmt.getDocument");
const QString LoansMethod = QStringLiteral("WSDocLoaningMgmt.getLoanedDocuments");
const QString WishListMethod = QStringLiteral("WSDocMgmtNimbo.getWishList");
const QString HistoryMethod = QStringLiteral("WSDocLoaningMgmt.getLoanHistory");
const QString HoldsMethod = QStringLiteral("WSDocLoaningMgmt.getDocumentsInHoldQueue");
const QString ChangeEmailMethod = QStringLiteral("WSUserMgmt.changeUserEmail");
const QString VerifyEmailMethod = QStringLiteral("WSUserMgmt.requestEmailVerification");
const QString SettingsMethod = QStringLiteral("WSUserMgmt.changeUserSettingsWithValidation");
const QString VoteMethod = QStringLiteral("WSDiscussionMgmt.postVoteForDocument");
const QString MarkReadMethod = QStringLiteral("WSMessagingMgmt.markMessageRead");
const QString ArchiveMethod = QStringLiteral("WSMessagingMgmt.markMessageArchived");
const QString DeleteHistoryMethod = QStringLiteral("WSDocLoaningMgmt.deleteLoanHistory");

// View-type key of the loans list; an action given this key treats the loans list as the one on
// show, which reloadsAfterActions expects not to reload.
const QString LoansKey = QStringLiteral("MyBooks::loanedDocuments");

// Full text of the refusal for a book whose last copy another patron took; borrowRefusals hands
// only the part after "Error Code 490 : " to setError, and the rows that expect this raw text show
// the prefix comes back in the box.
const QString TakenError = QStringLiteral(
    "Error Code 490 : the patron document status was CAN_HOLD and not one of CAN_LOAN,RESERVATION");
// Box text expected instead of TakenError when the re-read document shows the book as CAN_HOLD or
// LOAN; with CAN_LOAN or RESERVATION the raw error is shown.
const QString TakenText
    = QStringLiteral("Couldnot borrow the book. The book was already borrowed by another patron.");
// Refusal for a busy fulfilment; with BusyText it follows the same rule as TakenError: CAN_HOLD on
// re-read gives BusyText, CAN_LOAN keeps the raw error.
const QString BusyError
    = QStringLiteral("Error Code 490 : FAILURE_FULFILLMENT_INDIVIDUAL_POSITION");
const QString BusyText = QStringLiteral("Couldnot borrow the book right now. Please try later.");

// Setting keys the settings request must carry; emailCodes and emailNotificationsOff compare the
// request's second parameter against these three keys.
const QString ReservationKey
    = QStringLiteral("com.zandrel.user.settings.messaging.getEmail.reservation-created-email");
const QString NotifyKey
    = QStringLiteral("com.zandrel.user.settings.messaging.getEmail.notify-email");
const QString PendingKey = QStringLiteral("patron.email.pending");

// The settings as texts: the request writes an empty text as null.
QMap<QString, QString> texts(const QVariant &settings)
{
    QMap<QString, QString> map;
    const QVariantMap values = settings.toMap();
    // QVariant::toString turns a null value and an empty string alike into an empty QString, so
    // expected maps can write QString() for either.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

QVariantMap named(const QString &name)
{
    return QVariantMap { { QStringLiteral("name"), name } };
}

} // namespace

// One Qt Test case whose slots run in declaration order; init and cleanup wrap each one, renewing
// the demo, the sign-in and the box recorder, and restoring the loan timers.
class TestBookActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void silentRefusals();
    void borrowAndReturn();
    void wishRoundTrip();
    void holdRoundTrip();
    // A _data slot supplies the rows that QFETCH reads in the test of the same name; each row runs
    // the test once with its own init and cleanup.
    void borrowRefusals_data();
    void borrowRefusals();
    void borrowTakenByAnotherPatron();
    void vetoSendsNothing_data();
    void vetoSendsNothing();
    void queuedVetoIsNotAsked();
    void returnErrorShownOnce();
    void secondReturnWhileOneWaits();
    void secondBorrowWhileOneWaits();
    void callerAndListGoDuringBorrow();
    void callerAndListGoDuringWish();
    void expiryReceiverMayDeleteList();
    void expiredLoanReturnedAutomatically();
    void reloadsAfterActions_data();
    void reloadsAfterActions();
    void statusTextsFollowLists();
    void emailCodes_data();
    void emailCodes();
    void emailInputChecked_data();
    void emailInputChecked();
    void emailNotificationsOff();
    void emailSettingsRefused();
    void rating();
    void messagesAndHistory();
    void bookTitle();
    void emailOffline();

private:
    // The demo patron's view of a document.
    QString statusOf(const QString &documentId) const;
    // Reads the status from the demo rather than through the account, so it gives the server's
    // view even while the account's lists have not reloaded.
    QString statusOf(const QString &documentId, const QString &token) const;
    // A document of the library whose status is `status` and whose copies are `copies` (any
    // number for 0), not among `skip`.
    QString findDocument(
        const QString &status, int copies = 0, const QStringList &skip = QStringList()) const;
    // Signs a further patron of the library in on the stand-in directly and returns the token.
    QString otherPatronToken(int patron = 1);
    // Waits until the four patron lists have finished loading.
    bool waitForLists();
    // Counts only requests since the last clearRequests; init calls it after sign-in, so login and
    // list traffic are not counted.
    int requestCount(const QString &method) const { return m_server.requestsFor(method).size(); }
    QStringList boxTexts(const QString &title) const;

    // Null if the account's myBooks property holds no MyBooks.
    MyBooks *lists() const;
    LoanedDocuments *loans() const { return lists()->loanedDocuments(); }

    // Lives for the whole run; init points it at each new DemoLibrary through serveDemoLibrary.
    StandinServer m_server;
    // Replaced in init only after the new demo is served, so the old one is destroyed once the
    // server has switched away from it.
    std::unique_ptr<DemoLibrary> m_demo;
    // Kept so the temporary folder set as APPDATA exists until the run ends.
    std::unique_ptr<QTemporaryDir> m_appData;
    // Created in init and reset in cleanup, so boxTexts sees only the current test's boxes.
    std::unique_ptr<RecordingScreen> m_boxes;
    // The account singleton; taken in initTestCase, not owned here.
    DigitalLibrary *m_account = nullptr;
};

void TestBookActions::initTestCase()
{
    // The program's one account is the one the lists follow; its data folder is ours.
    m_appData = std::make_unique<QTemporaryDir>();
    QVERIFY(m_appData->isValid());
    qputenv("APPDATA", QFile::encodeName(m_appData->path()));
    qApp->setProperty("CacheDirectoryName", QStringLiteral("/BookActions/"));
    // Both statics are set before DigitalLibrary::instance() is called further down.
    DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);
    DigitalLibrary::setDefaultNatureId(Nature);
    m_demo = std::make_unique<DemoLibrary>();
    // Serves a first demo so the probe and the service URL reach a live server; init serves a new
    // one before each test.
    serveDemoLibrary(m_server, *m_demo);
    // A zero return from start is treated as a failed start.
    QVERIFY(m_server.start() != 0);
    // Availability is judged by probing this port; emailOffline later stops accepting on it to
    // make the network look down.
    NetworkAccessManager::setProbePort(m_server.probePort());
    KorvaneAccess::instance(m_server.url());
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
    m_account = DigitalLibrary::instance();
    m_account->setAutoSaveLogin(false);
    // Fails early if the account exposes no MyBooks through its myBooks property, since every list
    // helper depends on it.
    QVERIFY(lists());
}

void TestBookActions::init()
{
    // A fresh demo library for every test, so that loans and holds start from nothing.
    auto demo = std::make_unique<DemoLibrary>();
    // One year in milliseconds: 365 × 24 × 3600 × 1000 = 31,536,000,000, which exceeds int range,
    // hence the LL suffix; it is passed as both lifetimes.
    const qint64 year = 365LL * 24 * 3600 * 1000;
    demo->setTokenLifetime(year, year);
    serveDemoLibrary(m_server, *demo);
    m_demo = std::move(demo);
    m_server.clearFaults();
    // Every method a test gives a fixed result or error (loan, return, getDocument, email change,
    // settings) is listed, so such setups do not leak into the next test; delays go through
    // clearFaults.
    for (const QString &method :
        { LoanMethod, ReturnMethod, GetDocumentMethod, ChangeEmailMethod, SettingsMethod })
        m_server.removeMethod(method);
    m_boxes = std::make_unique<RecordingScreen>();

    // close(false) must succeed when a session is open; some tests sign out themselves.
    if (m_account->isSignedIn())
        QVERIFY(m_account->close(false));
    m_account->setNatureName(Nature);
    const demo::Library &library
        = m_demo->data().libraries.at(m_demo->data().libraryIndex(LibraryId));
    // Signs in as the library's first patron; otherPatronToken defaults to index 1, a different
    // patron of the same library.
    QVERIFY(m_account->login(LibraryId, library.patrons.at(0).card, library.patrons.at(0).pin));
    // The login starts the list loads; waiting for them before clearing boxes and requests keeps
    // their traffic out of each test's counts.
    QVERIFY(waitForLists());
    m_boxes->clear();
    m_server.clearRequests();
}

void TestBookActions::cleanup()
{
    // Drops the lambdas tests connected to the account, such as the check-in vetoes, whose
    // by-reference captures would dangle in later tests.
    disconnect(m_account, nullptr, this, nullptr);
    LoanedDocuments *loanList = loans();
    // Tests shorten these timers to tens of milliseconds; restoring them keeps automatic returns
    // from firing during later tests.
    loanList->setReturnDelay(LoanedDocuments::DefaultReturnDelay);
    loanList->setExpiryCheckInterval(LoanedDocuments::DefaultExpiryCheckInterval);
    m_boxes.reset();
}

MyBooks *TestBookActions::lists() const
{
    // The lists are reached through the account's dynamic myBooks property, not a typed getter.
    return qobject_cast<MyBooks *>(m_account->property("myBooks").value<QObject *>());
}

QString TestBookActions::statusOf(const QString &documentId) const
{
    return statusOf(documentId, m_account->patronToken());
}

QString TestBookActions::statusOf(const QString &documentId, const QString &token) const
{
    return WSTDocument(m_demo->documentRecord(documentId, token)).bookStatus();
}

QString TestBookActions::findDocument(
    const QString &status, int copies, const QStringList &skip) const
{
    const demo::DemoData &data = m_demo->data();
    const demo::Library &library = data.libraries.at(data.libraryIndex(LibraryId));
    for (const demo::Document &d : data.documents) {
        if (skip.contains(d.id))
            continue;
        // With copies above 0 only documents with exactly that many copies in this library pass;
        // the hold tests ask for 1 so a single loan by another patron leaves no copy free.
        if (copies > 0 && library.copies.value(d.id) != copies)
            continue;
        // The status is read per document for the signed-in patron, so books this test already
        // borrowed or wished no longer match CAN_LOAN or CAN_WISH.
        if (statusOf(d.id) == status)
            return d.id;
    }
    // Empty when no document matches; callers that check it use isEmpty.
    return QString();
}

QString TestBookActions::otherPatronToken(int patron)
{
    const demo::Library &library
        = m_demo->data().libraries.at(m_demo->data().libraryIndex(LibraryId));
    // Calls the demo's sign-in answer directly, bypassing server and account, so the account's own
    // session is untouched; arguments are library id, card, pin, nature and true.
    const QVariantMap reply = m_demo->answer(QStringLiteral("WSAuthNimbo.authenticatePatron"),
        { LibraryId, library.patrons.at(patron).card, library.patrons.at(patron).pin, Nature,
            true });
    // Empty if the reply carries no result.token.
    return reply.value(QStringLiteral("result")).toMap().value(QStringLiteral("token")).toString();
}

bool TestBookActions::waitForLists()
{
    MyBooks *books = lists();
    const QList<BookListModel *> models { books->loanedDocuments(), books->wishListDocuments(),
        books->historyListDocuments(), books->queueListDocuments() };
    for (BookListModel *model : models) {
        // Each model gets its own EventWaitMs timeout and must reach state 2; the first model
        // still short of it is named in the warning and stops the wait.
        if (!QTest::qWaitFor([model] { return model->state() == 2; }, EventWaitMs)) {
            qWarning() << "still loading:" << model->metaObject()->className();
            return false;
        }
    }
    return true;
}

QStringList TestBookActions::boxTexts(const QString &title) const
{
    QStringList texts;
    // Keeps the order the boxes were shown in, so tests can compare with an exact list, including
    // a box with empty text.
    for (const RecordingScreen::Message &m : m_boxes->messages()) {
        if (m.title == title)
            texts << m.text;
    }
    return texts;
}

void TestBookActions::silentRefusals()
{
    const QString book = findDocument(QStringLiteral("CAN_LOAN"));
    // Every refusal here is decided before any request: the final loop checks that none of the six
    // action methods was called, and no box may appear.
    QVERIFY(!book.isEmpty());

    // An empty id.
    QVERIFY(!m_account->checkout(QString()));
    QVERIFY(!m_account->checkin(QString()));
    QVERIFY(!m_account->wish(QString()));
    QVERIFY(!m_account->unwish(QString()));
    QVERIFY(!m_account->hold(QString()));
    QVERIFY(!m_account->unhold(QString()));
    // A book that is not on loan, and one that is not held.
    QVERIFY(!m_account->checkin(book));
    QVERIFY(!m_account->unhold(book));

    // Nobody signed in.
    QVERIFY(m_account->close(false));
    QVERIFY(!m_account->checkout(book));
    // The two-argument form with a view type is refused the same way.
    QVERIFY(!m_account->checkin(book, LoansKey));
    QVERIFY(!m_account->wish(book));
    QVERIFY(!m_account->unwish(book));
    QVERIFY(!m_account->hold(book));
    QVERIFY(!m_account->unhold(book));

    for (const QString &method : { LoanMethod, ReturnMethod, AddWishMethod, RemoveWishMethod,
             AddHoldMethod, RemoveHoldMethod })
        QCOMPARE(requestCount(method), 0);
    QVERIFY(m_boxes->messages().isEmpty());
}

void TestBookActions::borrowAndReturn()
{
    const QString book = findDocument(QStringLiteral("CAN_LOAN"));
    QVERIFY(!book.isEmpty());
    // The spies start after the search, so only the actions below are counted.
    QSignalSpy modified(m_account, &DigitalLibrary::documentModified);
    QSignalSpy checkedOut(m_account, &DigitalLibrary::bookCheckedOut);
    QSignalSpy checkedIn(m_account, &DigitalLibrary::bookCheckedIn);
    QStringList aboutToReturn;
    // A receiver that leaves the veto as it is and only records which documents it was asked
    // about.
    connect(m_account, &DigitalLibrary::aboutToCheckInBook, this,
        [&](const WSTDocument &document, bool &, QString &) {
            aboutToReturn << document.documentID();
        });

    QVERIFY(m_account->checkout(book));
    QCOMPARE(statusOf(book), QStringLiteral("LOAN"));
    QCOMPARE(modified.size(), 1);
    // documentModified carries the master id as its first argument and the document as its second.
    const WSTDocument announced = modified.at(0).at(1).value<WSTDocument>();
    QCOMPARE(announced.documentID(), book);
    QCOMPARE(announced.bookStatus(), QStringLiteral("LOAN"));
    QCOMPARE(modified.at(0).at(0).toString(), announced.documentMasterID());
    QCOMPARE(checkedOut.size(), 1);
    QCOMPARE(checkedOut.at(0).at(0).value<WSTDocument>().documentID(), book);
    // The loans list fills only after a reload, hence QTRY; waitForLists then lets every reload
    // finish before the next step.
    QTRY_VERIFY(loans()->contains(book));
    QVERIFY(waitForLists());

    // Already on loan: no second call.
    QVERIFY(m_account->checkout(book));
    QCOMPARE(requestCount(LoanMethod), 1);

    QVERIFY(m_account->checkin(book));
    // The veto signal was asked once, for this book.
    QCOMPARE(aboutToReturn, QStringList { book });
    QCOMPARE(requestCount(ReturnMethod), 1);
    QCOMPARE(statusOf(book), QStringLiteral("CAN_LOAN"));
    QCOMPARE(checkedIn.size(), 1);
    QCOMPARE(checkedIn.at(0).at(0).value<WSTDocument>().bookStatus(), QStringLiteral("CAN_LOAN"));
    // bookCheckedIn carries the re-read document first and the id second.
    QCOMPARE(checkedIn.at(0).at(1).toString(), book);
    QCOMPARE(modified.size(), 2);
    QCOMPARE(modified.at(1).at(1).value<WSTDocument>().bookStatus(), QStringLiteral("CAN_LOAN"));
    QTRY_VERIFY(!loans()->contains(book));
    QVERIFY(m_boxes->messages().isEmpty());
}

void TestBookActions::wishRoundTrip()
{
    const QString book = findDocument(QStringLiteral("CAN_WISH"));
    QVERIFY(!book.isEmpty());
    QSignalSpy modified(m_account, &DigitalLibrary::documentModified);

    QVERIFY(m_account->wish(book));
    QCOMPARE(statusOf(book), QStringLiteral("WISH"));
    QCOMPARE(modified.size(), 1);
    QCOMPARE(modified.at(0).at(1).value<WSTDocument>().bookStatus(), QStringLiteral("WISH"));
    QTRY_VERIFY(lists()->wishListDocuments()->contains(book));
    QVERIFY(waitForLists());
    // Wishing a book already on the wish list is accepted without a request.
    QVERIFY(m_account->wish(book));
    QCOMPARE(requestCount(AddWishMethod), 1);

    QVERIFY(m_account->unwish(book));
    QCOMPARE(statusOf(book), QStringLiteral("CAN_WISH"));
    QCOMPARE(modified.size(), 2);
    QCOMPARE(modified.at(1).at(1).value<WSTDocument>().bookStatus(), QStringLiteral("CAN_WISH"));
    QTRY_VERIFY(!lists()->wishListDocuments()->contains(book));
    QVERIFY(m_boxes->messages().isEmpty());

    // Removing always asks the service, which refuses a book that is not on the list.
    QVERIFY(!m_account->unwish(book));
    // Two requests: the earlier successful removal and this refused one.
    QCOMPARE(requestCount(RemoveWishMethod), 2);
    QCOMPARE(boxTexts(QStringLiteral("Remove from wish list error")).size(), 1);
    QVERIFY(boxTexts(QStringLiteral("Remove from wish list error"))
                .first()
                .startsWith(QStringLiteral("Error Code ")));

    // A book the library owns cannot be wished for.
    const QString owned = findDocument(QStringLiteral("CAN_LOAN"));
    // The service refuses, one box appears, and documentModified stays at the two earlier
    // announcements.
    QVERIFY(!m_account->wish(owned));
    QCOMPARE(boxTexts(QStringLiteral("Add to wish list error")).size(), 1);
    QCOMPARE(modified.size(), 2);
}

void TestBookActions::holdRoundTrip()
{
    const QString book = findDocument(QStringLiteral("CAN_LOAN"), 1);
    QVERIFY(!book.isEmpty());
    const QString other = otherPatronToken();
    QVERIFY(!other.isEmpty());
    // The other patron borrows the only copy through the demo, leaving the book CAN_HOLD for the
    // signed-in patron.
    m_demo->answer(LoanMethod, { other, book });
    QCOMPARE(statusOf(book), QStringLiteral("CAN_HOLD"));
    QSignalSpy modified(m_account, &DigitalLibrary::documentModified);

    QVERIFY(m_account->hold(book, QStringLiteral("MyBooks::wishListDocuments")));
    QCOMPARE(statusOf(book), QStringLiteral("HOLD"));
    QCOMPARE(modified.size(), 1);
    QCOMPARE(modified.at(0).at(1).value<WSTDocument>().bookStatus(), QStringLiteral("HOLD"));
    QTRY_VERIFY(lists()->queueListDocuments()->contains(book));
    QVERIFY(waitForLists());
    // Holding a book already held is accepted without a request.
    QVERIFY(m_account->hold(book));
    QCOMPARE(requestCount(AddHoldMethod), 1);

    QVERIFY(m_account->unhold(book));
    QCOMPARE(statusOf(book), QStringLiteral("CAN_HOLD"));
    QCOMPARE(modified.size(), 2);
    QCOMPARE(modified.at(1).at(1).value<WSTDocument>().bookStatus(), QStringLiteral("CAN_HOLD"));
    QTRY_VERIFY(!lists()->queueListDocuments()->contains(book));
    QVERIFY(waitForLists());
    // Unlike unwish, unhold of a book no longer held refuses without a request, leaving the count
    // at 1.
    QVERIFY(!m_account->unhold(book));
    QCOMPARE(requestCount(RemoveHoldMethod), 1);
    QVERIFY(m_boxes->messages().isEmpty());

    // A book that can be borrowed cannot be held.
    const QString free = findDocument(QStringLiteral("CAN_LOAN"));
    QVERIFY(!m_account->hold(free));
    const QStringList refusals = boxTexts(QStringLiteral("Add to hold list error"));
    QCOMPARE(refusals.size(), 1);
    // The hold refusal shows the raw service text, prefix included.
    QCOMPARE(refusals.first(),
        QStringLiteral("Error Code 490 : the patron document status was CAN_LOAN and not one of "
                       "CAN_HOLD"));
}

void TestBookActions::borrowRefusals_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("rereadStatus");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("announced");

    // Each row pairs a loan error with the status the stubbed getDocument returns.
    // documentModified is expected when that status is CAN_HOLD or LOAN; the friendly text
    // replaces the raw error only for the taken and busy errors with such a status. The limit rows
    // show any other error stays raw either way.
    QTest::newRow("taken, now on hold") << TakenError << "CAN_HOLD" << TakenText << true;
    QTest::newRow("taken, now on loan") << TakenError << "LOAN" << TakenText << true;
    QTest::newRow("taken, still free") << TakenError << "CAN_LOAN" << TakenError << false;
    QTest::newRow("taken, reserved") << TakenError << "RESERVATION" << TakenError << false;
    QTest::newRow("busy, now on hold") << BusyError << "CAN_HOLD" << BusyText << true;
    QTest::newRow("busy, still free") << BusyError << "CAN_LOAN" << BusyError << false;
    const QString limit
        = QStringLiteral("Error Code 490 : the patron has reached the limit of 4 loaned documents");
    QTest::newRow("other refusal, on hold") << limit << "CAN_HOLD" << limit << true;
    QTest::newRow("other refusal, still free") << limit << "CAN_LOAN" << limit << false;
}

void TestBookActions::borrowRefusals()
{
    QFETCH(QString, error);
    QFETCH(QString, rereadStatus);
    QFETCH(QString, text);
    QFETCH(bool, announced);

    const QString book = findDocument(QStringLiteral("CAN_LOAN"));
    const QString prefix = QStringLiteral("Error Code 490 : ");
    QVERIFY(error.startsWith(prefix));
    m_server.setError(LoanMethod, 490, error.mid(prefix.size()));
    // The stubbed getDocument answer is the demo's real record with only the book status replaced,
    // so everything else matches the demo.
    QVariantMap document = m_demo->documentRecord(book, m_account->patronToken());
    QVariantMap attributes = document.value(QStringLiteral("attributes")).toMap();
    attributes.insert(QLatin1String(demo::attr::BookStatus), rereadStatus);
    document.insert(QStringLiteral("attributes"), attributes);
    m_server.setResult(GetDocumentMethod, document);
    QSignalSpy modified(m_account, &DigitalLibrary::documentModified);
    QSignalSpy checkedOut(m_account, &DigitalLibrary::bookCheckedOut);

    QVERIFY(!m_account->checkout(book));
    // Exactly one re-read of the document follows the refused loan.
    QCOMPARE(requestCount(GetDocumentMethod), 1);
    QCOMPARE(boxTexts(QStringLiteral("Borrowing Error")), QStringList { text });
    // One box in total, whatever the row.
    QCOMPARE(m_boxes->messages().size(), 1);
    QCOMPARE(modified.size(), announced ? 1 : 0);
    if (announced)
        QCOMPARE(modified.at(0).at(1).value<WSTDocument>().bookStatus(), rereadStatus);
    QCOMPARE(checkedOut.size(), 0);
}

void TestBookActions::borrowTakenByAnotherPatron()
{
    // The patron saw the book free; another patron took the last copy first.
    const QString book = findDocument(QStringLiteral("CAN_LOAN"), 1);
    QVERIFY(!book.isEmpty());
    // No stubs here: the demo itself refuses the loan and answers the re-read, so its own refusal
    // must map to TakenText and CAN_HOLD.
    m_demo->answer(LoanMethod, { otherPatronToken(), book });
    QSignalSpy modified(m_account, &DigitalLibrary::documentModified);

    QVERIFY(!m_account->checkout(book));
    QCOMPARE(boxTexts(QStringLiteral("Borrowing Error")), QStringList { TakenText });
    QCOMPARE(modified.size(), 1);
    QCOMPARE(modified.at(0).at(1).value<WSTDocument>().bookStatus(), QStringLiteral("CAN_HOLD"));
    QCOMPARE(statusOf(book), QStringLiteral("CAN_HOLD"));
}

void TestBookActions::vetoSendsNothing_data()
{
    QTest::addColumn<QString>("reason");
    QTest::newRow("with a reason") << "The book is being downloaded.";
    QTest::newRow("without a reason") << "";
}

void TestBookActions::vetoSendsNothing()
{
    QFETCH(QString, reason);
    const QString book = findDocument(QStringLiteral("CAN_LOAN"));
    QVERIFY(m_account->checkout(book));
    QTRY_VERIFY(loans()->contains(book));
    QVERIFY(waitForLists());
    QSignalSpy checkedIn(m_account, &DigitalLibrary::bookCheckedIn);
    QSignalSpy modified(m_account, &DigitalLibrary::documentModified);
    connect(m_account, &DigitalLibrary::aboutToCheckInBook, this,
        [reason](const WSTDocument &, bool &allow, QString &why) {
            allow = false;
            why = reason;
        });

    // A vetoed return reports false, sends nothing and shows the receiver's reason as the box
    // text, even when it is empty.
    QVERIFY(!m_account->checkin(book));
    QCOMPARE(requestCount(ReturnMethod), 0);
    QCOMPARE(boxTexts(QStringLiteral("Returning Error")), QStringList { reason });
    QCOMPARE(statusOf(book), QStringLiteral("LOAN"));
    QCOMPARE(checkedIn.size(), 0);
    QCOMPARE(modified.size(), 0);
}

void TestBookActions::queuedVetoIsNotAsked()
{
    // The veto needs a direct receiver: a queued one could only see the arguments after the
    // return, through references that are gone by then. Qt refuses to queue them.
    const QString book = findDocument(QStringLiteral("CAN_LOAN"));
    QVERIFY(m_account->checkout(book));
    QTRY_VERIFY(loans()->contains(book));
    QVERIFY(waitForLists());
    int asked = 0;
    connect(
        m_account, &DigitalLibrary::aboutToCheckInBook, this,
        [&asked](const WSTDocument &, bool &allow, QString &) {
            ++asked;
            allow = false;
        },
        Qt::QueuedConnection);
    // ignoreMessage also requires this warning: the test fails if Qt never prints it.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("Cannot queue arguments of type 'bool&'")));
    // With the veto receiver never called, the return goes ahead and the book is CAN_LOAN again.
    QVERIFY(m_account->checkin(book));
    // Any queued call would be delivered here; asked staying 0 shows none was posted.
    QCoreApplication::processEvents();
    QCOMPARE(asked, 0);
    QCOMPARE(statusOf(book), QStringLiteral("CAN_LOAN"));
}

void TestBookActions::returnErrorShownOnce()
{
    const QString first = findDocument(QStringLiteral("CAN_LOAN"));
    // skip excludes the first book, so the two loans are of different documents.
    const QString second = findDocument(QStringLiteral("CAN_LOAN"), 0, { first });
    QVERIFY(m_account->checkout(first));
    QVERIFY(m_account->checkout(second));
    QTRY_VERIFY(loans()->contains(first) && loans()->contains(second));
    QVERIFY(waitForLists());
    const QString title = QStringLiteral("Returning Error");
    const QString refusal = QStringLiteral("Error Code 490 : the loan cannot be returned now");

    // Automatic returns that keep failing show one box between two successful returns.
    m_server.setError(ReturnMethod, 490, QStringLiteral("the loan cannot be returned now"));
    // The signal is emitted directly instead of waiting for the expiry timer; three failing
    // automatic returns send three requests but show one box.
    emit loans()->expiredBookReturnDue(first);
    emit loans()->expiredBookReturnDue(second);
    emit loans()->expiredBookReturnDue(first);
    QCOMPARE(requestCount(ReturnMethod), 3);
    QCOMPARE(boxTexts(title), QStringList { refusal });

    // A return the patron asked for always says why it failed.
    QVERIFY(!m_account->checkin(first));
    // A manual failure adds its box regardless of the automatic ones.
    QCOMPARE(boxTexts(title).size(), 2);

    // A successful return opens the way for the next box.
    m_server.removeMethod(ReturnMethod);
    QVERIFY(m_account->checkin(second));
    // The successful return shows no box, leaving the count at 2.
    QCOMPARE(boxTexts(title).size(), 2);
    QTRY_VERIFY(!loans()->contains(second));
    QVERIFY(waitForLists());
    m_server.setError(ReturnMethod, 490, QStringLiteral("the loan cannot be returned now"));
    emit loans()->expiredBookReturnDue(first);
    emit loans()->expiredBookReturnDue(first);
    // After the success the next automatic failure shows a box again (3), and the one after it is
    // silent.
    QCOMPARE(boxTexts(title).size(), 3);
    QCOMPARE(statusOf(first), QStringLiteral("LOAN"));
}

void TestBookActions::secondReturnWhileOneWaits()
{
    // An expired loan, queued for the automatic return.
    const QString book = findDocument(QStringLiteral("CAN_LOAN"));
    // The demo clock is set 60 days back for the checkout, so the loan counts as expired once the
    // clock is back at now.
    m_demo->setCurrentTime(QDateTime::currentDateTimeUtc().addDays(-60));
    QVERIFY(m_account->checkout(book));
    m_demo->setCurrentTime(QDateTime::currentDateTimeUtc());
    QTRY_VERIFY(loans()->contains(book));
    QVERIFY(waitForLists());
    // A 20 ms expiry check puts the expired book in the return queue quickly; cleanup restores the
    // default.
    loans()->setExpiryCheckInterval(20);
    QTRY_VERIFY(loans()->returnQueue().contains(book));

    // While the service takes its time with the patron's return, the automatic return of the
    // same loan comes due: nothing more is sent and nothing is reported.
    StandinFault slow;
    // The 300 ms delay keeps the manual return waiting while the 50 ms timer fires; secondRan
    // being true afterwards shows checkin keeps the event loop turning while it waits.
    slow.delayMs = 300;
    m_server.setFault(ReturnMethod, slow);
    bool secondResult = true;
    bool secondRan = false;
    QTimer::singleShot(50, this, [&] {
        // The automatic return's call for the same loan, made while the manual one waits; it must
        // return false without sending a request.
        secondResult = m_account->returnBook(book, true, QString(), true);
        secondRan = true;
    });
    QVERIFY(m_account->checkin(book));
    QVERIFY(secondRan);
    QVERIFY(!secondResult);
    QCOMPARE(requestCount(ReturnMethod), 1);
    QCOMPARE(statusOf(book), QStringLiteral("CAN_LOAN"));

    // Returned: it leaves the queue, and the rows that show it until the reload answers do
    // not queue it again.
    QVERIFY(!loans()->returnQueue().contains(book));
    QVERIFY(!loans()->isReturnPending());
    QTRY_VERIFY(!loans()->contains(book));
    QCOMPARE(requestCount(ReturnMethod), 1);
    QVERIFY(boxTexts(QStringLiteral("Returning Error")).isEmpty());
}

void TestBookActions::secondBorrowWhileOneWaits()
{
    const QString book = findDocument(QStringLiteral("CAN_LOAN"));
    StandinFault slow;
    slow.delayMs = 300;
    m_server.setFault(LoanMethod, slow);
    bool secondResult = true;
    bool secondRan = false;
    // Same timing as above: the second checkout runs inside the first one's wait and is refused
    // without a second request or a box.
    QTimer::singleShot(50, this, [&] {
        secondResult = m_account->checkout(book);
        secondRan = true;
    });
    QVERIFY(m_account->checkout(book));
    QVERIFY(secondRan);
    QVERIFY(!secondResult);
    QCOMPARE(requestCount(LoanMethod), 1);
    QCOMPARE(statusOf(book), QStringLiteral("LOAN"));
    QVERIFY(m_boxes->messages().isEmpty());
}

void TestBookActions::callerAndListGoDuringBorrow()
{
    // The item that called the borrow holds the book's id. While the borrow waits for the
    // service, the lists reload (the one that showed the book among them), the item is
    // destroyed and the book is clicked again.
    struct Caller
    {
        QString bookId;
    };
    const QString book = findDocument(QStringLiteral("CAN_LOAN"));
    // The id handed to checkout lives in this object, which the timer deletes while checkout still
    // waits for the service.
    auto *caller = new Caller { book };
    StandinFault slow;
    slow.delayMs = 300;
    m_server.setFault(LoanMethod, slow);
    QSignalSpy checkedOut(m_account, &DigitalLibrary::bookCheckedOut);
    QSignalSpy wishListReset(lists()->wishListDocuments(), &QAbstractItemModel::modelReset);
    bool duringWait = false;
    bool secondResult = true;
    QTimer::singleShot(50, this, [&] {
        duringWait = true;
        // The reload resets at least the wish list model, as wishListReset confirms after the
        // call.
        lists()->reload(QStringList());
        delete caller;
        caller = nullptr;
        secondResult = m_account->checkout(book);
    });
    // caller is still valid here because the timer runs only after checkout has started waiting.
    QVERIFY(m_account->checkout(caller->bookId));
    QVERIFY(duringWait);
    QVERIFY(!caller);
    QVERIFY(!secondResult);
    QVERIFY(!wishListReset.isEmpty());

    // One borrow, told once, and nothing reported as failed.
    QCOMPARE(checkedOut.size(), 1);
    QCOMPARE(requestCount(LoanMethod), 1);
    QCOMPARE(statusOf(book), QStringLiteral("LOAN"));
    QVERIFY(m_boxes->messages().isEmpty());
    QVERIFY(waitForLists());
    QTRY_VERIFY(loans()->contains(book));
    // Still one after the lists reload: the borrow is not announced again.
    QCOMPARE(checkedOut.size(), 1);
}

void TestBookActions::callerAndListGoDuringWish()
{
    // The same for an action that names the list it was started from.
    struct Caller
    {
        QString bookId;
        QString viewType;
    };
    const QString book = findDocument(QStringLiteral("CAN_WISH"));
    QVERIFY(!book.isEmpty());
    // The view type lives in the deleted object as well as the id.
    auto *caller = new Caller { book, QStringLiteral("MyBooks::wishListDocuments") };
    StandinFault slow;
    slow.delayMs = 300;
    m_server.setFault(AddWishMethod, slow);
    QSignalSpy modified(m_account, &DigitalLibrary::documentModified);
    bool secondResult = true;
    QTimer::singleShot(50, this, [&] {
        lists()->reload(QStringList());
        delete caller;
        caller = nullptr;
        secondResult = m_account->wish(book);
    });
    QVERIFY(m_account->wish(caller->bookId, caller->viewType));
    QVERIFY(!caller);
    QVERIFY(!secondResult);
    QCOMPARE(requestCount(AddWishMethod), 1);
    // One announcement, with the WISH status, for the one request.
    QCOMPARE(modified.size(), 1);
    QCOMPARE(modified.at(0).at(1).value<WSTDocument>().bookStatus(), QStringLiteral("WISH"));
    QVERIFY(m_boxes->messages().isEmpty());
    QVERIFY(waitForLists());
    QTRY_VERIFY(lists()->wishListDocuments()->contains(book));
}

void TestBookActions::expiryReceiverMayDeleteList()
{
    const QString book = findDocument(QStringLiteral("CAN_LOAN"));
    m_demo->setCurrentTime(QDateTime::currentDateTimeUtc().addDays(-60));
    QVERIFY(m_account->checkout(book));
    m_demo->setCurrentTime(QDateTime::currentDateTimeUtc());
    QTRY_VERIFY(loans()->contains(book));
    QVERIFY(waitForLists());

    // A list of its own, closed by the first receiver that hears of the expired book.
    auto *list = new LoanedDocuments();
    list->onGetLoanedDocumentsDone(true, loans()->loanRecords());
    // QPointer becomes null once the list is deleted, so the QTRY check can tell the receiver has
    // run.
    QPointer<LoanedDocuments> guard(list);
    connect(list, &LoanedDocuments::bookExpired, this, [&guard] { delete guard.data(); });
    list->setExpiryCheckInterval(10);
    QTRY_VERIFY(!guard);
    // The deleted list leaves no Expired Books box behind.
    QVERIFY(boxTexts(QStringLiteral("Expired Books")).isEmpty());
}

void TestBookActions::expiredLoanReturnedAutomatically()
{
    // Borrowed two months ago: the loan has run out.
    const QString book = findDocument(QStringLiteral("CAN_LOAN"));
    m_demo->setCurrentTime(QDateTime::currentDateTimeUtc().addDays(-60));
    QVERIFY(m_account->checkout(book));
    m_demo->setCurrentTime(QDateTime::currentDateTimeUtc());
    QTRY_VERIFY(loans()->contains(book));
    QVERIFY(waitForLists());
    QVERIFY(loans()->isLoanExpired(book));

    QSignalSpy checkedIn(m_account, &DigitalLibrary::bookCheckedIn);
    QStringList vetoAsked;
    connect(m_account, &DigitalLibrary::aboutToCheckInBook, this,
        [&](const WSTDocument &document, bool &, QString &) {
            vetoAsked << document.documentID();
        });
    // A short delay and interval let the automatic return happen within QTRY's wait; cleanup
    // restores the defaults.
    loans()->setReturnDelay(20);
    loans()->setExpiryCheckInterval(20);

    QTRY_COMPARE(checkedIn.size(), 1);
    // The automatic return asks the veto once, just as a manual one does.
    QCOMPARE(vetoAsked, QStringList { book });
    QCOMPARE(checkedIn.at(0).at(1).toString(), book);
    QCOMPARE(statusOf(book), QStringLiteral("CAN_LOAN"));
    QTRY_VERIFY(!loans()->contains(book));
    QVERIFY(boxTexts(QStringLiteral("Returning Error")).isEmpty());
}

void TestBookActions::reloadsAfterActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("viewType");
    // The list on show keeps its rows; a borrow reloads every list.
    QTest::addColumn<QString>("kept");

    const QString wishKey = QStringLiteral("MyBooks::wishListDocuments");
    const QString holdsKey = QStringLiteral("MyBooks::queueListDocuments");
    // An empty kept matches no list key, so every list must reload; rows with a view type keep
    // that list's rows.
    QTest::newRow("borrow") << "checkout"
                            << ""
                            << "";
    QTest::newRow("return, no view") << "checkin"
                                     << ""
                                     << "";
    QTest::newRow("return from the loans") << "checkin" << LoansKey << LoansKey;
    QTest::newRow("return from the wish list") << "checkin" << wishKey << wishKey;
    QTest::newRow("wish from the holds") << "wish" << holdsKey << holdsKey;
    QTest::newRow("unwish from the wish list") << "unwish" << wishKey << wishKey;
    QTest::newRow("hold, no view") << "hold"
                                   << ""
                                   << "";
    QTest::newRow("unhold from the holds") << "unhold" << holdsKey << holdsKey;
    QTest::newRow("unhold from the loans") << "unhold" << LoansKey << LoansKey;
}

void TestBookActions::reloadsAfterActions()
{
    QFETCH(QString, action);
    QFETCH(QString, viewType);
    QFETCH(QString, kept);

    // A book in the state the action needs.
    QString book;
    if (action == QLatin1String("checkout") || action == QLatin1String("checkin")) {
        book = findDocument(QStringLiteral("CAN_LOAN"));
        if (action == QLatin1String("checkin")) {
            QVERIFY(m_account->checkout(book));
            QTRY_VERIFY(loans()->contains(book));
        }
    } else if (action.endsWith(QLatin1String("wish"))) {
        book = findDocument(QStringLiteral("CAN_WISH"));
        if (action == QLatin1String("unwish"))
            QVERIFY(m_account->wish(book));
    } else {
        // For the hold actions another patron takes the single copy, so the book becomes CAN_HOLD.
        book = findDocument(QStringLiteral("CAN_LOAN"), 1);
        m_demo->answer(LoanMethod, { otherPatronToken(), book });
        if (action == QLatin1String("unhold")) {
            QVERIFY(m_account->hold(book));
            QTRY_VERIFY(lists()->queueListDocuments()->contains(book));
        }
    }
    QVERIFY(!book.isEmpty());
    QVERIFY(waitForLists());
    // Cleared after the setup, so only the action's own reloads are counted.
    m_server.clearRequests();

    // As QML calls them; borrowing takes no view type.
    bool done = false;
    if (action == QLatin1String("checkout")) {
        QVERIFY(QMetaObject::invokeMethod(
            m_account, "checkout", Q_RETURN_ARG(bool, done), Q_ARG(QString, book)));
    } else {
        // The action string is the invokable's name, so each row calls a different method with the
        // id and the view type.
        QVERIFY(QMetaObject::invokeMethod(m_account, action.toLatin1().constData(),
            Q_RETURN_ARG(bool, done), Q_ARG(QString, book), Q_ARG(QString, viewType)));
    }
    QVERIFY(done);
    QVERIFY(m_boxes->messages().isEmpty());

    const QList<QPair<QString, QString>> listCalls { { LoansKey, LoansMethod },
        { QStringLiteral("MyBooks::wishListDocuments"), WishListMethod },
        { QStringLiteral("MyBooks::historyListDocuments"), HistoryMethod },
        { QStringLiteral("MyBooks::queueListDocuments"), HoldsMethod } };
    for (const auto &list : listCalls) {
        // Every list other than kept must request at least once; QTRY waits for the reloads to go
        // out.
        if (list.first != kept)
            QTRY_VERIFY2(requestCount(list.second) >= 1, qPrintable(list.second));
    }
    // After all reloads have answered, the kept list still has sent no request.
    QVERIFY(waitForLists());
    for (const auto &list : listCalls) {
        if (list.first == kept)
            QCOMPARE(requestCount(list.second), 0);
    }
}

void TestBookActions::statusTextsFollowLists()
{
    const int max = m_account->maxLoanedDocuments();
    QVERIFY(max > 1);
    QCOMPARE(m_account->buttonTypeForStatus(QStringLiteral("CAN_LOAN")), QStringLiteral("green"));
    // Whitespace around the status does not change the text.
    QCOMPARE(
        m_account->buttonTextForStatus(QStringLiteral(" CAN_LOAN ")), QStringLiteral("Borrow"));

    QStringList borrowed;
    for (int i = 0; i < max; ++i) {
        // Borrows max distinct books, waiting each time for the loans count to catch up.
        const QString book = findDocument(QStringLiteral("CAN_LOAN"), 0, borrowed);
        QVERIFY(m_account->checkout(book));
        borrowed << book;
        QVERIFY(waitForLists());
        QTRY_COMPARE(loans()->numberOfBooksInLoanedList(), i + 1);
    }
    // At the limit CAN_LOAN turns lightgreen with a footer and a description, and RESERVATION is
    // lightgreen too.
    QCOMPARE(
        m_account->buttonTypeForStatus(QStringLiteral("CAN_LOAN")), QStringLiteral("lightgreen"));
    QCOMPARE(m_account->bookStatusFooterText(QStringLiteral("CAN_LOAN")),
        QStringLiteral("Cannot borrow more books"));
    QVERIFY(m_account->bookStatusDescription(QStringLiteral("CAN_LOAN"))
                .startsWith(QStringLiteral("You have no vacant slot in your currently reading")));
    QCOMPARE(m_account->buttonTypeForStatus(QStringLiteral("RESERVATION")),
        QStringLiteral("lightgreen"));

    // One return frees a slot: the button is green again and the texts are empty.
    QVERIFY(m_account->checkin(borrowed.first()));
    QTRY_COMPARE(loans()->numberOfBooksInLoanedList(), max - 1);
    QCOMPARE(m_account->buttonTypeForStatus(QStringLiteral("CAN_LOAN")), QStringLiteral("green"));
    QVERIFY(m_account->bookStatusFooterText(QStringLiteral("CAN_LOAN")).isEmpty());
    QVERIFY(m_account->bookStatusDescription(QStringLiteral("CAN_LOAN")).isEmpty());
}

void TestBookActions::emailCodes_data()
{
    QTest::addColumn<QString>("codeName"); // empty: the call fails
    QTest::addColumn<QString>("text"); // empty: accepted
    QTest::addColumn<int>("code");

    // Rows with empty text are the accepted codes; an empty codeName makes the test answer the
    // change with error 500 instead of a result code.
    QTest::newRow("0 cannot be deleted") << "EMAIL_CANNOT_BE_DELETED"
                                         << "Email can't be change." << 0;
    QTest::newRow("1 in use") << "EMAIL_IN_USE"
                              << "EmailID already in Use." << 1;
    QTest::newRow("2 locked out") << "LOCKEDOUT"
                                  << "EmailID has been lockedout." << 2;
    QTest::newRow("4 password mismatch") << "PASSWORD_MISMATCH"
                                         << "Password Mismatches." << 4;
    QTest::newRow("5 success") << "SUCCESS"
                               << "" << 5;
    QTest::newRow("6 pending") << "SUCCESS_PENDING_CONFIRMATION"
                               << "" << 6;
    QTest::newRow("-1 call failed") << ""
                                    << "Please try again." << -1;
}

void TestBookActions::emailCodes()
{
    QFETCH(QString, codeName);
    QFETCH(QString, text);
    QFETCH(int, code);
    if (codeName.isEmpty()) {
        m_server.setError(ChangeEmailMethod, 500, QStringLiteral("internal error"));
    } else {
        m_server.setResult(
            ChangeEmailMethod, QVariantMap { { QStringLiteral("resultCode"), named(codeName) } });
    }
    QSignalSpy userChanged(m_account, &DigitalLibrary::userInfoChanged);
    const QString address = QStringLiteral("reader@elmridge.example");

    // Accepted exactly when the row expects no box.
    const bool accepted = m_account->setEmailNofiticationStatus(true, address);
    QCOMPARE(accepted, text.isEmpty());
    QCOMPARE(requestCount(ChangeEmailMethod), 1);
    // A refused change stops before the verification and settings requests and announces nothing.
    if (!accepted) {
        QCOMPARE(boxTexts(QStringLiteral("Unable to Change EmailID.")), QStringList { text });
        QCOMPARE(requestCount(VerifyEmailMethod), 0);
        QCOMPARE(requestCount(SettingsMethod), 0);
        QCOMPARE(userChanged.size(), 0);
        QVERIFY(!m_account->isUserNotified() || m_account->notificationEmail() != address);
        return;
    }
    QVERIFY(m_boxes->messages().isEmpty());
    QCOMPARE(requestCount(VerifyEmailMethod), 1);
    QCOMPARE(requestCount(SettingsMethod), 1);
    // The settings go as the second request parameter; texts turns them into strings, and the
    // address fills both the notify and pending keys.
    QCOMPARE(texts(m_server.requestsFor(SettingsMethod).first().params.value(1)),
        (QMap<QString, QString> { { ReservationKey, QStringLiteral("true") },
            { NotifyKey, address }, { PendingKey, address } }));
    QCOMPARE(userChanged.size(), 1);
    QVERIFY(m_account->notificatonStatus());
    QCOMPARE(m_account->notificationEmail(), address);
    Q_UNUSED(code);
}

void TestBookActions::emailInputChecked_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << ""
                           << "Email can't be empty.";
    QTest::newRow("no at sign") << "reader.example.org"
                                << "Email is not valid.";
    QTest::newRow("blank") << "read er@example.org"
                           << "Email is not valid.";
}

void TestBookActions::emailInputChecked()
{
    QFETCH(QString, address);
    QFETCH(QString, text);
    QVERIFY(!m_account->setEmailNofiticationStatus(true, address));
    QCOMPARE(boxTexts(QStringLiteral("Unable to Change EmailID.")), QStringList { text });
    // Invalid input is rejected before any request at all.
    QCOMPARE(m_server.requests().size(), 0);
}

void TestBookActions::emailNotificationsOff()
{
    // The demo's first patron gets reservation mails.
    m_account->updateUserInformation();
    QVERIFY(m_account->isUserNotified());
    QVERIFY(m_account->notificatonStatus());

    QVERIFY(m_account->setEmailNofiticationStatus(false, QStringLiteral("ignored@example.org")));
    // Turning notifications off skips the change and verification and ignores the address given:
    // the settings send false and empty values.
    QCOMPARE(requestCount(ChangeEmailMethod), 0);
    QCOMPARE(requestCount(VerifyEmailMethod), 0);
    QCOMPARE(texts(m_server.requestsFor(SettingsMethod).first().params.value(1)),
        (QMap<QString, QString> { { ReservationKey, QStringLiteral("false") },
            { NotifyKey, QString() }, { PendingKey, QString() } }));
    QVERIFY(!m_account->notificatonStatus());
    QVERIFY(m_account->notificationEmail().isEmpty());
    QVERIFY(m_boxes->messages().isEmpty());
}

void TestBookActions::emailSettingsRefused()
{
    // A result code other than a success one is shown as "Please try again.".
    m_server.setResult(SettingsMethod,
        QVariantMap { { QStringLiteral("resultCode"), named(QStringLiteral("INVALID")) } });
    QVERIFY(!m_account->setEmailNofiticationStatus(false, QString()));
    QCOMPARE(boxTexts(QStringLiteral("Unable to Change EmailID.")),
        QStringList { QStringLiteral("Please try again.") });

    // A failing settings call also shows a box, making two.
    m_server.setError(SettingsMethod, 500, QStringLiteral("internal error"));
    QVERIFY(!m_account->setEmailNofiticationStatus(true, QStringLiteral("reader@example.org")));
    QCOMPARE(boxTexts(QStringLiteral("Unable to Change EmailID.")).size(), 2);
}

void TestBookActions::rating()
{
    const QString book = findDocument(QStringLiteral("CAN_LOAN"));
    QVERIFY(m_account->checkout(book));
    QTRY_VERIFY(loans()->contains(book));
    QSignalSpy rated(m_account, &DigitalLibrary::bookRated);

    QVERIFY(m_account->patronBookRating(book, 5));
    QCOMPARE(rated.size(), 1);
    const WSTDocument now(m_demo->documentRecord(book, m_account->patronToken()));
    // After the vote the account's counters match the demo's record for the book.
    QCOMPARE(m_account->numberOfVotes(), now.numberOfVotes());
    QCOMPARE(m_account->ratingCount(), now.rating());
    QVERIFY(m_account->numberOfVotes() > 0);
    const QVariantList sent = m_server.requestsFor(VoteMethod).first().params;
    // The stars go as the string "5" in a map in the third parameter.
    QCOMPARE(
        sent.value(2).toMap(), (QVariantMap { { QStringLiteral("stars"), QStringLiteral("5") } }));

    // A book that is not on loan sends an empty id, which the service refuses.
    const int votes = m_account->numberOfVotes();
    const int stars = m_account->ratingCount();
    const QString other = findDocument(QStringLiteral("CAN_LOAN"));
    QVERIFY(!m_account->patronBookRating(other, 3));
    QCOMPARE(requestCount(VoteMethod), 2);
    QCOMPARE(m_server.requestsFor(VoteMethod).last().params.value(1).toString(), QString());
    QCOMPARE(rated.size(), 1);
    QCOMPARE(m_account->numberOfVotes(), votes);
    QCOMPARE(m_account->ratingCount(), stars);
    QVERIFY(m_boxes->messages().isEmpty());
}

void TestBookActions::messagesAndHistory()
{
    NotificationFeed *feed = lists()->notificationFeed();
    QTRY_VERIFY(feed->rowCount() > 0);
    // Reads the messages from the demo directly to get a message id that exists.
    const QVariantList before = m_demo
                                    ->answer(QStringLiteral("WSMessagingMgmt.getMessages"),
                                        { m_account->patronToken(), false, true, 0, -1 })
                                    .value(QStringLiteral("result"))
                                    .toMap()
                                    .value(QStringLiteral("messages"))
                                    .toList();
    QVERIFY(!before.isEmpty());
    const QString messageId = before.first().toMap().value(QStringLiteral("ID")).toString();

    QVERIFY(m_account->markMessagesRead(messageId));
    QCOMPARE(requestCount(MarkReadMethod), 1);
    QTRY_VERIFY(m_server.requestsFor(QStringLiteral("WSMessagingMgmt.getMessages")).size() >= 1);
    // An unknown id is refused.
    QVERIFY(!m_account->markMessagesRead(QStringLiteral("no-such-message")));

    QVERIFY(!m_account->markMessagesArchived(QStringLiteral("no-such-message")));
    // Archiving an unknown id is refused without a request.
    QCOMPARE(requestCount(ArchiveMethod), 0);
    QTRY_VERIFY(feed->rowCount() > 0);
    const int rows = feed->rowCount();
    QVERIFY(m_account->markMessagesArchived(messageId));
    QCOMPARE(requestCount(ArchiveMethod), 1);
    // Archiving removes the row at once, without waiting for a reload.
    QCOMPARE(feed->rowCount(), rows - 1);

    m_account->deleteReadingHistory();
    QTRY_COMPARE(requestCount(DeleteHistoryMethod), 1);
    QVERIFY(m_account->close(false));
    // Signed out, no request goes out; waitForSettledNetwork lets any stray request arrive before
    // counting.
    m_account->deleteReadingHistory();
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(requestCount(DeleteHistoryMethod), 1);
}

void TestBookActions::bookTitle()
{
    const demo::Document &document = m_demo->data().documents.at(3);
    QCOMPARE(m_account->bookTitle(document.id), document.title);
    // An unknown id gives an empty title and no box.
    QVERIFY(m_account->bookTitle(QStringLiteral("no-such-document")).isEmpty());
    QVERIFY(m_boxes->messages().isEmpty());
}

void TestBookActions::emailOffline()
{
    // Last: the network comes back only after the probe finds the server again.
    NetworkAccessManager::setProbeIntervals(50, 50);
    m_server.setProbeAccepting(false);
    QTRY_VERIFY(!NetworkAccessManager::instance()->isNetworkAvailable());

    // With the network down the account refuses before any request and shows the Network Error
    // box.
    QVERIFY(!m_account->setEmailNofiticationStatus(true, QStringLiteral("reader@example.org")));
    QCOMPARE(boxTexts(QStringLiteral("Network Error")),
        QStringList { QStringLiteral("Please check your internet connection and try again") });
    QCOMPARE(requestCount(ChangeEmailMethod), 0);
    QCOMPARE(requestCount(SettingsMethod), 0);

    // The probe accepts again, and the test waits until the network is back.
    m_server.setProbeAccepting(true);
    QTRY_VERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
}

// Creates the application object that qApp refers to in initTestCase, then runs the slots.
QTEST_MAIN(TestBookActions)
#include "tst_library_actions.moc"
