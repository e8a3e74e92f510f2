// The demo library as a whole: its answer to an unknown method, the same data in every run, and
// the patrons' state kept between runs.

#include "demolibrarytestsupport.h"
#include "demoshelf.h"

#include <QSet>
#include <QTest>
#include <QTimeZone>

using namespace demo;
using namespace demotest;

// Each test slot runs against its own library: QtTest calls init before every slot and cleanup
// after it, and m_lib and m_start, used below but not declared here, come from DemoLibraryFixture.
class TestStandinDemoLibrary : public QObject, public DemoLibraryFixture
{
    Q_OBJECT

private slots:
    void init() { startLibrary(); }
    void cleanup() { stopLibrary(); }

    void unknownMethod();
    void sameDataEveryRun();
    void stateSurvivesARestart();
    // QtTest runs damagedStateChangesNothing once for each row this function adds, fetching that
    // row's state and reason.
    void damagedStateChangesNothing_data();
    void damagedStateChangesNothing();

private:
    // Everything a patron sees of their account, lists and the given documents.
    QVariantMap patronView(const QString &token, const QStringList &documentIds);
};

// Gathers the answers of the read-only calls into one map, so a patron's whole view can be
// compared with a single QCOMPARE before and after a restart.
QVariantMap TestStandinDemoLibrary::patronView(const QString &token, const QStringList &documentIds)
{
    QVariantMap view {
        { "user", result(QStringLiteral("WSUserMgmt.getUser"), { token }) },
        { "loans",
            result(
                QStringLiteral("WSDocLoaningMgmt.getLoanedDocuments"), { token, QVariantList() }) },
        { "holds",
            result(QStringLiteral("WSDocLoaningMgmt.getDocumentsInHoldQueue"),
                { token, QVariantList() }) },
        { "reservations",
            result(QStringLiteral("WSDocLoaningMgmt.getReservedDocuments"),
                { token, QVariantList() }) },
        { "history",
            result(QStringLiteral("WSDocLoaningMgmt.getLoanHistory"),
                { token, QVariantList(), QVariant(), QVariant(), 0, -1 }) },
        { "wishes",
            result(QStringLiteral("WSDocMgmtNimbo.getWishList"), { token, QVariantList() }) },
        { "messages",
            result(QStringLiteral("WSMessagingMgmt.getMessages"), { token, false, true, -1, -1 }) },
    };
    // Each document id becomes a key beside the fixed ones. A repeated id in documentIds gives a
    // single key, because insert replaces the earlier value.
    for (const QString &id : documentIds)
        view.insert(id, result(QStringLiteral("WSDocMgmt.getDocument"), { token, id }));
    return view;
}

// The library reports which method names it dispatches. A name it does not handle is answered with
// an error map whose code is checked here.
void TestStandinDemoLibrary::unknownMethod()
{
    QVERIFY(m_lib->handles(QStringLiteral("WSDocLoaningMgmt.getLoanedDocuments")));
    QVERIFY(!m_lib->handles(QStringLiteral("WSDocLoaningMgmt.nothing")));
    const QVariantMap e = error(QStringLiteral("WSDocLoaningMgmt.nothing"), {});
    QCOMPARE(e.value(QStringLiteral("code")).toInt(), -32601);
}

void TestStandinDemoLibrary::sameDataEveryRun()
{
    // A second library, built on its own and set to the same clock, must produce the same
    // catalogue, so nothing in the generated data may vary between constructions.
    DemoLibrary other;
    other.setCurrentTime(m_start);
    // The token is issued by m_lib but also passed to other. If other rejected it, its empty
    // record would differ from m_lib's and the comparison would fail.
    const QString token = m_lib->libraryToken("1002");
    for (const char *id : { "doc-0001", "doc-0150", "doc-0300" }) {
        QCOMPARE(other.documentRecord(QString::fromLatin1(id), token),
            m_lib->documentRecord(QString::fromLatin1(id), token));
    }
    QCOMPARE(other.data().libraries.at(3).copies, m_lib->data().libraries.at(3).copies);
    // A token the library never issued yields an empty record, not a document.
    QVERIFY(m_lib->documentRecord(QStringLiteral("doc-0001"), QStringLiteral("bad")).isEmpty());
}

void TestStandinDemoLibrary::stateSurvivesARestart()
{
    // A shelf with loans, history, a hold, a reservation and wishes; then a rating, a bookmark and
    // reading position, a message read and one deleted, and changed account settings.
    const DemoShelf shelf
        = fillDemoShelf(*m_lib, QStringLiteral("1001"), QStringLiteral("10010002"),
            QStringLiteral("2222"), QStringLiteral("10010003"), QStringLiteral("3333"));
    // The steps below take the first loan and rely on every list being filled, so an incomplete
    // shelf would make them meaningless.
    QVERIFY(shelf.isComplete());
    const QString token = signIn("1001", 1);
    const QString book = shelf.loans.first();
    // The four stars are read back from the saved view further down, proving that the vote reaches
    // the document record.
    QCOMPARE(result(QStringLiteral("WSDiscussionMgmt.postVoteForDocument"),
                 { token, book, QVariantMap { { "stars", "4" } } }),
        QVariant(true));
    // These properties are later compared as they stand, so the restore must keep the nested list
    // and map and the double 12.0 unchanged.
    const QVariantMap properties { { "bookmarks", QVariantList { "m1:p:3", "m2:p:9" } },
        { "position", QVariantMap { { "page", 12.0 }, { "at", "p:17" } } } };
    QCOMPARE(result(QStringLiteral("WSDocMgmt.changeDocumentUserProperties"),
                 { token, book, false, properties }),
        QVariant(true));
    const QVariantList messages = valueOf(
        result(QStringLiteral("WSMessagingMgmt.getMessages"), { token, false, true, -1, -1 })
            .toMap(),
        "messages")
                                      .toList();
    // Two messages are needed: the first is marked read and the second archived.
    QVERIFY(messages.size() >= 2);
    QCOMPARE(result(QStringLiteral("WSMessagingMgmt.markMessageRead"),
                 { token, QVariantList { valueOf(messages.at(0).toMap(), "ID") }, true }),
        QVariant(true));
    QCOMPARE(result(QStringLiteral("WSMessagingMgmt.markMessageArchived"),
                 { token, QVariantList { valueOf(messages.at(1).toMap(), "ID") }, true }),
        QVariant(true));
    // Only the call's success is checked here. The changed setting is compared through the user
    // entry of patronView.
    QVERIFY(result(QStringLiteral("WSUserMgmt.changeUserSettingsWithValidation"),
        { token, QVariantMap { { "patron.reading.fontSize", "large" } } })
                .isValid());

    const QStringList documents
        = shelf.loans + shelf.history + shelf.holds + shelf.reservations + shelf.wishes;
    // Both views are taken before the state is saved, and each serves as the reference for a new
    // sign-in after the restore.
    const QVariantMap before = patronView(token, documents);
    const QString other = signIn("1001", 2);
    const QVariantMap otherBefore = patronView(other, documents);
    const QByteArray state = m_lib->saveState();

    // The next run of the service: sign-ins are not kept, the rest is.
    delete m_lib;
    // A fresh library on the same clock plays the next run of the service. It starts with none of
    // the old library's data until restoreState supplies it.
    m_lib = new DemoLibrary;
    m_lib->setCurrentTime(m_start);
    QString error;
    QVERIFY2(m_lib->restoreState(state, &error), qPrintable(error));
    QCOMPARE(error, QString());
    // The old token must be refused with InvalidToken, because sign-ins are not part of the saved
    // state.
    QCOMPARE(call(QStringLiteral("WSUserMgmt.getUser"), { token })
                 .value(QStringLiteral("error"))
                 .toMap()
                 .value(QStringLiteral("code"))
                 .toInt(),
        int(DemoLibrary::InvalidToken));
    // A new sign-in with the same arguments must see exactly the earlier view, and so must the
    // second session.
    QCOMPARE(patronView(signIn("1001", 1), documents), before);
    QCOMPARE(patronView(signIn("1001", 2), documents), otherBefore);
    QCOMPARE(valueOf(before.value(book).toMap(), "personalVotes", "stars").toInt(), 4);
    QCOMPARE(before.value(book).toMap().value("userProperties").toMap(), properties);
    // Saving right after the restore and the reads must give byte-for-byte the same state, so
    // restoring and saving round-trip without loss.
    QCOMPARE(m_lib->saveState(), state);

    // New messages do not take the ids of kept ones.
    const QString later = signIn("1001", 3);
    const QVariantList laterMessages = valueOf(
        result(QStringLiteral("WSMessagingMgmt.getMessages"), { later, false, true, -1, -1 })
            .toMap(),
        "messages")
                                           .toList();
    // The ids of the messages listed before the save. None of them may reappear among the messages
    // seen after the restore.
    QSet<QString> ids;
    for (const QVariant &m : messages)
        ids.insert(valueOf(m.toMap(), "ID").toString());
    for (const QVariant &m : laterMessages)
        QVERIFY(!ids.contains(valueOf(m.toMap(), "ID").toString()));
}

void TestStandinDemoLibrary::damagedStateChangesNothing_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QString>("reason");

    // The damaged states come from a separate library for patron 1002 on a fixed clock, so every
    // row starts from the same good bytes.
    DemoLibrary library;
    library.setCurrentTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()));
    const DemoShelf shelf
        = fillDemoShelf(library, QStringLiteral("1002"), QStringLiteral("10020002"),
            QStringLiteral("2222"), QStringLiteral("10020003"), QStringLiteral("3333"));
    QVERIFY(shelf.isComplete());
    const QByteArray good = library.saveState();
    // These checks make sure the text each row replaces is really present. Otherwise replace would
    // change nothing and the row would test the good state.
    QVERIFY(good.contains(shelf.loans.first().toUtf8()));
    QVERIFY(good.contains("\"patron\": \"1002:10020002\""));
    // Returns a copy of the good state with every occurrence of from replaced, leaving good itself
    // untouched for the next row.
    const auto replaced = [&good](const QByteArray &from, const QByteArray &to) {
        QByteArray changed = good;
        changed.replace(from, to);
        return changed;
    };

    // Keeps the first half of the bytes, for example 500 of 1000, which leaves the JSON
    // unterminated.
    QTest::newRow("cut short") << good.left(good.size() / 2) << "not JSON";
    QTest::newRow("empty") << QByteArray() << "not JSON";
    QTest::newRow("a list") << QByteArray("[]") << "not an object";
    QTest::newRow("another format")
        << replaced("nimbo-standin-demo-state-1", "nimbo-standin-demo-state-9") << "format";
    QTest::newRow("unknown patron")
        << replaced("1002:10020002", "1002:99999999") << "not a patron of the demo library";
    QTest::newRow("unknown document")
        << replaced(shelf.loans.first().toUtf8(), "doc-9999") << "no document with the id";
    // Puts a text value on loanDate and moves the original value onto a new key x, so the JSON
    // stays valid and only the type is wrong.
    QTest::newRow("time as text") << replaced("\"loanDate\": ", "\"loanDate\": \"1\" , \"x\": ")
                                  << "is not a whole number";
    QTest::newRow("queue of another library") << replaced("\"library\": \"1002\"",
        "\"library\": \"1003\"") << "is not a patron of the library";
    QTest::newRow("queue with a card the library lacks")
        << replaced("\"patron\": \"1002:10020002\"", "\"patron\": \"1002:99999999\"")
        << "is not a patron of the library";
    // Same trick: wishes becomes a number, and the original list moves to a key w.
    QTest::newRow("number for a list")
        << replaced("\"wishes\": [", "\"wishes\": 5, \"w\": [") << "is not a list";
}

void TestStandinDemoLibrary::damagedStateChangesNothing()
{
    QFETCH(QByteArray, state);
    QFETCH(QString, reason);

    const QString token = signIn("1001", 0);
    // A loan on m_lib before the restore, so a restore that applied part of the bad state would
    // show up in the saved bytes or the status.
    const QString book = documentsWithCopies("1001", 2).first();
    QVERIFY(result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { token, book }).isValid());
    const QByteArray before = m_lib->saveState();

    QString error;
    QVERIFY(!m_lib->restoreState(state, &error));
    // The error text must contain the row's fragment, and on failure the full text is printed.
    QVERIFY2(error.contains(reason), qPrintable(error));
    // A refused restore must leave everything as it was: the saved state stays identical and the
    // book is still on loan.
    QCOMPARE(m_lib->saveState(), before);
    QCOMPARE(statusOf(token, book), QString("LOAN"));
}

QTEST_GUILESS_MAIN(TestStandinDemoLibrary)
#include "tst_standin_demolibrary.moc"
