/*
 * Checks, with Qt Test, how the service record wrappers read values out of parsed JSON maps. Each
 * getter case parses a JSON literal with JsonCodec, wraps the map in one record type, calls one
 * accessor, and compares both the result and its QVariant meta type. Text, number, flag, map,
 * list, nested-record and attribute-key reads are covered, including missing, null and mistyped
 * input. The date cases need the process zone to be 5:30 ahead of UTC, and initTestCase checks
 * this before any other slot runs. Other slots pin down several things: lists that records build
 * once and keep, value copies, meta-type names looked up after KorvaneInterface::instance() has
 * run, and the attribute GUID and property tables.
 */
#include "documentattributes.h"
#include "jsoncodec.h"
#include "korvaneinterface.h"
#include "servicerecords.h"

#include <QMetaType>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <functional>
#include <type_traits>

// Records must not pass for one another.
static_assert(!std::is_convertible_v<WSTLibrary, WSTDocument>);
// WSTDocument(m) compiles throughout the file, so a failing assertion here means its map
// constructor is not explicit. In that case any QVariantMap could silently become a document. The
// build stops before any test runs.
static_assert(!std::is_convertible_v<QVariantMap, WSTDocument>);

namespace {

using Getter = std::function<QVariant(const QVariantMap &)>;

// Turns a JSON literal into the QVariantMap that every record type in these tests is built from.
QVariantMap parse(const char *json)
{
    bool ok = false;
    // The codec reports success through ok, not through the returned map, so the flag is the only
    // sign of a rejected literal.
    const QVariantMap map = JsonCodec::instance()->parseJson(QString::fromUtf8(json), &ok);
    // Q_ASSERT is compiled out when QT_NO_DEBUG is defined, so only debug builds stop on a literal
    // the codec rejects.
    Q_ASSERT(ok);
    return map;
}

// Maps a case label to a lambda that wraps the map in one record type and returns one accessor's
// result as a QVariant. The label is only a lookup key and is never split into a path. The
// QVariant keeps the accessor's C++ return type, which getters() compares, so changing a return
// type (for example size() from unsigned to int) fails those rows.
const QHash<QString, Getter> &getterTable()
{
    // A function-local static, built on the first call and shared by every row afterwards.
    static const QHash<QString, Getter> table = {
        { "document.documentID", [](auto &m) { return WSTDocument(m).documentID(); } },
        { "document.formatName", [](auto &m) { return WSTDocument(m).formatName(); } },
        { "document.numberOfVotes", [](auto &m) { return WSTDocument(m).numberOfVotes(); } },
        { "document.rating", [](auto &m) { return WSTDocument(m).rating(); } },
        { "document.userProperties", [](auto &m) { return WSTDocument(m).userProperties(); } },
        { "document.title", [](auto &m) { return WSTDocument(m).title(); } },
        { "document.author", [](auto &m) { return WSTDocument(m).author(); } },
        { "document.year", [](auto &m) { return WSTDocument(m).year(); } },
        { "document.size", [](auto &m) { return WSTDocument(m).size(); } },
        { "document.bookStatus", [](auto &m) { return WSTDocument(m).bookStatus(); } },
        { "document.isBorrowable", [](auto &m) { return WSTDocument(m).isBorrowable(); } },
        { "library.name", [](auto &m) { return WSTLibrary(m).name(); } },
        { "library.hasImage", [](auto &m) { return WSTLibrary(m).hasImage(); } },
        { "library.patronPin", [](auto &m) { return WSTLibrary(m).patronPin(); } },
        { "library.maxLoanTime", [](auto &m) { return WSTLibrary(m).maxLoanTime(); } },
        { "library.maxLoanedDocuments",
          [](auto &m) { return WSTLibrary(m).maxLoanedDocuments(); } },
        { "library.shelvesSearchSources",
          [](auto &m) { return WSTLibrary(m).shelvesSearchSources(); } },
        { "library.vaultSearchSources",
          [](auto &m) { return WSTLibrary(m).vaultSearchSources(); } },
        { "library.address.city", [](auto &m) { return WSTLibrary(m).address().city(); } },
        { "library.address.countryName",
          [](auto &m) { return WSTLibrary(m).address().countryName(); } },
        { "state.abbreviation", [](auto &m) { return WSTState(m).abbreviation(); } },
        { "branch.libraryID", [](auto &m) { return WSTLibraryBranch(m).libraryID(); } },
        { "nature.homeCountryName", [](auto &m) { return WSTNature(m).homeCountryName(); } },
        { "user.email", [](auto &m) { return WSTUser(m).email(); } },
        { "user.notificationEmail", [](auto &m) { return WSTUser(m).notificationEmail(); } },
        { "user.notifyOnReservationCreated",
          [](auto &m) { return WSTUser(m).notifyOnReservationCreated(); } },
        { "user.hasReservationCreatedSetting",
          [](auto &m) { return WSTUser(m).hasReservationCreatedSetting(); } },
        { "loan.catalogDocumentID",
          [](auto &m) { return WSTDocumentLoanRecord(m).catalogDocumentID(); } },
        { "loan.document.documentID",
          [](auto &m) { return WSTDocumentLoanRecord(m).document().documentID(); } },
        { "hold.document.title",
          [](auto &m) { return WSTDocumentHoldQueueEntry(m).document().title(); } },
        { "message.isRead", [](auto &m) { return WSTMessage(m).isRead(); } },
        { "message.isArchived", [](auto &m) { return WSTMessage(m).isArchived(); } },
        { "presentation.isActive", [](auto &m) { return WSTContentPresentation(m).isActive(); } },
        { "presentation.size", [](auto &m) { return WSTContentPresentation(m).size(); } },
        { "category.subtreeSize", [](auto &m) { return WSTContentCategory(m).subtreeSize(); } },
        { "history.totalCount", [](auto &m) { return WSTDocumentLoanHistory(m).totalCount(); } },
        { "searchPage.hasMore", [](auto &m) { return WSTSearchDocumentResultList(m).hasMore(); } },
        { "searchResult.udid", [](auto &m) { return WSTSearchDocumentResult(m).udid(); } },
    };
    return table;
}

// A date-time from its UTC text, for comparing instants.
QDateTime utc(const char *iso)
{
    // Qt::ISODateWithMs keeps the milliseconds, and toUTC puts every expected value in UTC, so
    // comparisons go by instant and not by the test zone's clock time.
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

} // namespace

// Qt Test runs each private slot as a test function. A slot named X_data supplies the rows for
// slot X, and initTestCase runs once before all the others.
class TestServiceRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void getters_data();
    void getters();
    void dates_data();
    void dates();
    void libraryCreatedFallback();
    void messageProperties();

    void resetBookStatus();
    void sameDocument();
    void recordLists_data();
    void recordLists();

    void companyNatures();
    void companyNaturesRetryAndKeep();
    void historyKeptLists();
    void categoryDocumentsIDs();
    void searchResults();

    void plainResults();
    void registeredTypeNames();

    void attributeTable();
    void attributeSpotRows_data();
    void attributeSpotRows();
};

// Aborts the run unless local time is 5:30 ahead of UTC. The date expectations below are stated as
// UTC instants but checked against local clock times shifted by that amount.
void TestServiceRecords::initTestCase()
{
    // The date cases assume a zone well away from UTC (see the test's environment).
    const QDateTime probe(QDate(2015, 7, 15), QTime(0, 0), Qt::UTC);
    // 5 * 3600 + 30 * 60 is 19800 seconds, the offset every local-time expectation in this file
    // relies on.
    QCOMPARE(probe.toLocalTime().offsetFromUtc(), 5 * 3600 + 30 * 60);
}

void TestServiceRecords::getters_data()
{
    // The getter column is a key into getterTable. The expected QVariant must match in meta type
    // as well as in value.
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariant>("expected");

    // Appends one data row; the JSON goes in as bytes and is parsed only inside getters().
    auto row = [](const char *name, const char *getter, const char *json, const QVariant &v) {
        QTest::newRow(name) << QString::fromLatin1(getter) << QByteArray(json) << v;
    };

    // Texts.
    row("text present", "document.documentID", R"({"documentID":"d1"})", QString("d1"));
    // A missing key, null, an object or a list all read as empty text rather than as some string
    // form of the value.
    row("text missing", "document.documentID", R"({})", QString());
    row("text null", "document.documentID", R"({"documentID":null})", QString());
    row("text from object", "document.documentID", R"({"documentID":{"a":1}})", QString());
    row("text from list", "document.documentID", R"({"documentID":["a"]})", QString());
    // A number is turned into its decimal text: 42 reads as "42".
    row("text from number", "document.documentID", R"({"documentID":42})", QString("42"));
    // formatName reads name inside the format object. When format is itself text, as in the next
    // row, the path cannot go further and gives empty text.
    row("text by path", "document.formatName", R"({"format":{"name":"MP3"}})", QString("MP3"));
    row("text path through text", "document.formatName", R"({"format":"MP3"})", QString());
    // Title, author and year are read from the attributes object under GUID keys. These keys are
    // the same strings that attributeSpotRows pins to AttrTitle, AttrAuthor and AttrYear.
    row("attribute title",
        "document.title", R"({"attributes":{"65534960-94f7-4cb8-b473-d2ce34740f44":"Emma"}})",
        QString("Emma"));
    row("attribute author", "document.author",
        R"({"attributes":{"20514d7d-7591-49a4-a62d-f5c02a8f5edd":"Austen"}})", QString("Austen"));
    row("attribute year", "document.year",
        R"({"attributes":{"264a88e1-62df-4291-95bd-e1c8ae3ed544":"1815"}})", QString("1815"));
    row("attribute missing", "document.title", R"({"attributes":{}})", QString());
    // An attributes value that is a list, not an object, gives empty text instead of failing.
    row("attributes not an object", "document.title", R"({"attributes":[1,2]})", QString());

    // Numbers.
    row("int present", "document.numberOfVotes", R"({"numberOfVotes":12})", 12);
    // Null or an object reads as 0, not as an error.
    row("int null", "document.numberOfVotes", R"({"numberOfVotes":null})", 0);
    row("int from object", "document.numberOfVotes", R"({"numberOfVotes":{}})", 0);
    // Fractions are rounded, not truncated: 2.6 gives 3.
    row("int rounds", "document.numberOfVotes", R"({"numberOfVotes":2.6})", 3);
    // Values past the int range are clamped: 1e300 gives INT_MAX, not an overflowed or zero value.
    row("int beyond range", "document.numberOfVotes", R"({"numberOfVotes":1e300})", INT_MAX);
    // maxLoanTime reads amount inside the maxLoanTime object. A bare number under maxLoanTime, as
    // in the next row, gives 0.
    row("int by path", "library.maxLoanTime", R"({"maxLoanTime":{"amount":14}})", 14);
    row("int path missing", "library.maxLoanTime", R"({"maxLoanTime":14})", 0);
    row("int plain", "library.maxLoanedDocuments", R"({"maxLoanedDocuments":5})", 5);
    // The rating reads cumulativeVotes.stars and is clamped to 0..5: 4 stays 4, 7 gives 5, -2
    // gives 0, and 1e300 gives 5.
    row("rating in bounds", "document.rating", R"({"cumulativeVotes":{"stars":4}})", 4);
    row("rating above", "document.rating", R"({"cumulativeVotes":{"stars":7}})", 5);
    row("rating below", "document.rating", R"({"cumulativeVotes":{"stars":-2}})", 0);
    row("rating huge", "document.rating", R"({"cumulativeVotes":{"stars":1e300}})", 5);
    row("rating missing", "document.rating", R"({})", 0);
    row("rating null", "document.rating", R"({"cumulativeVotes":null})", 0);
    // size() returns an unsigned value, so these rows expect uint. A negative stored size, -5,
    // reads as 0u.
    row("size present", "document.size",
        R"({"attributes":{"5f254a1a-4c36-4dbf-9afe-6ae6b1f53466":1234}})", 1234u);
    row("size missing", "document.size", R"({"attributes":{}})", 0u);
    row("size negative", "document.size",
        R"({"attributes":{"5f254a1a-4c36-4dbf-9afe-6ae6b1f53466":-5}})", 0u);
    row("category subtree", "category.subtreeSize", R"({"subtreeSize":30})", 30);
    row("presentation size", "presentation.size", R"({"size":25})", 25);
    // A text total that is not a number reads as 0.
    row("history total", "history.totalCount", R"({"totalCount":"x"})", 0);

    // Flags.
    row("bool true", "library.hasImage", R"({"hasImage":true})", true);
    row("bool false", "library.hasImage", R"({"hasImage":false})", false);
    row("bool missing", "library.patronPin", R"({})", false);
    row("bool null", "library.patronPin", R"({"patronPin":null})", false);
    row("bool from object", "library.patronPin", R"({"patronPin":{"a":true}})", false);
    // The message and presentation flags use keys without the "is" prefix: read, archived and
    // active.
    row("message read", "message.isRead", R"({"read":true})", true);
    row("message archived key", "message.isArchived", R"({"archived":true})", true);
    row("presentation active key", "presentation.isActive", R"({"active":true})", true);
    row("search has more", "searchPage.hasMore", R"({"hasMore":true})", true);

    // Book status.
    row("status", "document.bookStatus",
        R"({"attributes":{"2f02429a-4102-4990-a6a4-1eb96b8a2a48":"HOLD"}})", QString("HOLD"));
    // Across these rows, isBorrowable is true for exactly CAN_LOAN and RESERVATION. It is false
    // for lower-case reservation, LOAN, CAN_HOLD and a missing status, so the match is
    // case-sensitive.
    row("borrowable CAN_LOAN", "document.isBorrowable",
        R"({"attributes":{"2f02429a-4102-4990-a6a4-1eb96b8a2a48":"CAN_LOAN"}})", true);
    row("borrowable RESERVATION", "document.isBorrowable",
        R"({"attributes":{"2f02429a-4102-4990-a6a4-1eb96b8a2a48":"RESERVATION"}})", true);
    row("not borrowable lower case", "document.isBorrowable",
        R"({"attributes":{"2f02429a-4102-4990-a6a4-1eb96b8a2a48":"reservation"}})", false);
    row("not borrowable LOAN", "document.isBorrowable",
        R"({"attributes":{"2f02429a-4102-4990-a6a4-1eb96b8a2a48":"LOAN"}})", false);
    row("not borrowable CAN_HOLD", "document.isBorrowable",
        R"({"attributes":{"2f02429a-4102-4990-a6a4-1eb96b8a2a48":"CAN_HOLD"}})", false);
    row("not borrowable without status", "document.isBorrowable", R"({})", false);

    // Maps, lists, records.
    row("map present", "document.userProperties", R"({"userProperties":{"a":"b"}})",
        QVariantMap{ { "a", "b" } });
    row("map from text", "document.userProperties", R"({"userProperties":"x"})", QVariantMap());
    row("map from list", "document.userProperties", R"({"userProperties":[{"a":1}]})",
        QVariantMap());
    // Shelves and vault sources read searchSources.SHELVES.searchSources and
    // searchSources.VAULT.searchSources respectively.
    row("string list", "library.shelvesSearchSources",
        R"({"searchSources":{"SHELVES":{"searchSources":["a","b"]}}})",
        QStringList{ "a", "b" });
    // List elements that are numbers are turned into text: [1,"b"] gives "1","b".
    row("string list of numbers", "library.vaultSearchSources",
        R"({"searchSources":{"VAULT":{"searchSources":[1,"b"]}}})", QStringList{ "1", "b" });
    // Text is not wrapped into a one-element list; it gives an empty list.
    row("string list from text", "library.shelvesSearchSources",
        R"({"searchSources":{"SHELVES":{"searchSources":"abc"}}})", QStringList());
    row("string list missing", "library.vaultSearchSources", R"({"searchSources":{}})",
        QStringList());
    // A nested object becomes a document record. Text under document gives an empty record, whose
    // documentID is empty.
    row("record present", "loan.document.documentID", R"({"document":{"documentID":"d7"}})",
        QString("d7"));
    row("record from text", "loan.document.documentID", R"({"document":"d7"})", QString());
    row("record missing", "hold.document.title", R"({})", QString());
    row("address city", "library.address.city", R"({"address":{"city":"Ghent"}})",
        QString("Ghent"));
    // The country name comes from countryCode, matched regardless of case: "be" gives Belgium.
    // With no address at all the name is "Unknown".
    row("address country lower case", "library.address.countryName",
        R"({"address":{"countryCode":"be"}})", QString("Belgium"));
    row("address without country", "library.address.countryName", R"({})", QString("Unknown"));
    // A nature's country name is looked up from its homeCountry code in the same way.
    row("nature country", "nature.homeCountryName", R"({"homeCountry":"CA"})",
        QString("Canada"));
    row("plain text keys", "state.abbreviation", R"({"abbreviation":"OH"})", QString("OH"));
    row("branch library", "branch.libraryID", R"({"libraryID":"L1"})", QString("L1"));
    row("loan catalogue id", "loan.catalogDocumentID", R"({"catalogDocumentID":"c1"})",
        QString("c1"));
    // udid sits inside sourceSpecificProperties, not at the top level of the result.
    row("search udid", "searchResult.udid", R"({"sourceSpecificProperties":{"udid":"u9"}})",
        QString("u9"));

    // User settings: the keys carry dots of their own and are read whole.
    row("user email key", "user.email", R"({"EMail":"a@b.c"})", QString("a@b.c"));
    // Both setting names contain dots and are looked up as single keys inside settings. The
    // notify-email value wins when it is non-empty.
    row("notify email", "user.notificationEmail",
        R"({"settings":{"com.zandrel.user.settings.messaging.getEmail.notify-email":"n@x.y",
                        "patron.email.pending":"p@x.y"}})",
        QString("n@x.y"));
    // An empty notify-email value falls back to the patron.email.pending key.
    row("notify email empty, pending used", "user.notificationEmail",
        R"({"settings":{"com.zandrel.user.settings.messaging.getEmail.notify-email":"",
                        "patron.email.pending":"p@x.y"}})",
        QString("p@x.y"));
    row("notify email, both missing", "user.notificationEmail", R"({"settings":{}})", QString());
    // Nested objects that spell out patron, email and pending are not the flat key and give empty
    // text.
    row("notify email, nested form is not the key", "user.notificationEmail",
        R"({"settings":{"patron":{"email":{"pending":"p@x.y"}}}})", QString());
    // hasReservationCreatedSetting reports whether the key exists, so a stored false still gives
    // true. notifyOnReservationCreated returns the stored value itself.
    row("reservation setting false", "user.hasReservationCreatedSetting",
        R"({"settings":{"com.zandrel.user.settings.messaging.getEmail.reservation-created-email":
            false}})",
        true);
    row("reservation setting value false", "user.notifyOnReservationCreated",
        R"({"settings":{"com.zandrel.user.settings.messaging.getEmail.reservation-created-email":
            false}})",
        false);
    row("reservation setting value true", "user.notifyOnReservationCreated",
        R"({"settings":{"com.zandrel.user.settings.messaging.getEmail.reservation-created-email":
            true}})",
        true);
    row("reservation setting missing", "user.hasReservationCreatedSetting", R"({"settings":{}})",
        false);
}

// Runs one getter row: looks up the lambda by its label, feeds it the parsed map, and checks type,
// then value.
void TestServiceRecords::getters()
{
    QFETCH(QString, getter);
    QFETCH(QByteArray, json);
    QFETCH(QVariant, expected);

    // The label is printed on failure. Calling the default std::function that value() returns for
    // an unknown label would throw std::bad_function_call instead.
    QVERIFY2(getterTable().contains(getter), qPrintable(getter));
    const QVariant actual = getterTable().value(getter)(parse(json.constData()));
    // Comparing meta types first catches a changed return type, for example int against uint, that
    // QVariant equality between numbers could still accept.
    QCOMPARE(actual.metaType(), expected.metaType());
    QCOMPARE(actual, expected);
}

// Expected values are UTC instants built with utc(), and they are compared by milliseconds since
// the epoch.
void TestServiceRecords::dates_data()
{
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QDateTime>("expected");

    // Missing, null, non-numeric and out-of-range dates in these rows all fall back to this
    // instant, 0 ms.
    const QDateTime epoch = utc("1970-01-01T00:00:00.000Z");
    // 1436918400000 ms is 2015-07-15T00:00:00 UTC.
    QTest::newRow("due date") << "loan.dueDate"
                              << QByteArray(R"({"dueDate":{"time":1436918400000}})")
                              << utc("2015-07-15T00:00:00.000Z");
    QTest::newRow("due date missing") << "loan.dueDate" << QByteArray("{}") << epoch;
    QTest::newRow("due date null") << "loan.dueDate" << QByteArray(R"({"dueDate":null})") << epoch;
    QTest::newRow("due date text") << "loan.dueDate"
                                   << QByteArray(R"({"dueDate":{"time":"soon"}})") << epoch;
    // 1e300 ms is not clamped; it gives the epoch like a missing date.
    QTest::newRow("due date beyond range")
        << "loan.dueDate" << QByteArray(R"({"dueDate":{"time":1e300}})") << epoch;
    // Milliseconds survive the conversion: the trailing 123 shows up as .123.
    QTest::newRow("loan date ms") << "loan.loanDate"
                                  << QByteArray(R"({"loanDate":{"time":1436918400123}})")
                                  << utc("2015-07-15T00:00:00.123Z");
    // 86400000 ms is exactly one day after the epoch.
    QTest::newRow("history return") << "historyEntry.returnDate"
                                    << QByteArray(R"({"returnDate":{"time":86400000}})")
                                    << utc("1970-01-02T00:00:00.000Z");
    QTest::newRow("hold guaranteed") << "hold.guaranteedAvailabilityDate"
                                     << QByteArray(R"({"guaranteedAvailabilityDate":{"time":0}})")
                                     << epoch;
    QTest::newRow("reservation expiry")
        << "reservation.expirationDate"
        << QByteArray(R"({"expirationDate":{"time":1436918400000}})")
        << utc("2015-07-15T00:00:00.000Z");
    // 1000 ms is one second after the epoch.
    QTest::newRow("wish created") << "wish.creationDate"
                                  << QByteArray(R"({"creationDate":{"time":1000}})")
                                  << utc("1970-01-01T00:00:01.000Z");
    // Presentation times are read as a bare number under creationTime. The other date fields read
    // a time member inside an object.
    QTest::newRow("presentation direct")
        << "presentation.creationTime" << QByteArray(R"({"creationTime":1436918400000})")
        << utc("2015-07-15T00:00:00.000Z");
    // The object form that the other dates use is not read for presentations and gives the epoch.
    QTest::newRow("presentation under time is not read")
        << "presentation.creationTime"
        << QByteArray(R"({"creationTime":{"time":1436918400000}})") << epoch;
    // A stored 0 gives the epoch. A missing or null created value gives the fixed fallback checked
    // in libraryCreatedFallback instead.
    QTest::newRow("library created 0") << "library.created" << QByteArray(R"({"created":0})")
                                       << epoch;
}

// Runs one date row through its own table of QDateTime-returning accessors.
void TestServiceRecords::dates()
{
    QFETCH(QString, getter);
    QFETCH(QByteArray, json);
    QFETCH(QDateTime, expected);

    static const QHash<QString, std::function<QDateTime(const QVariantMap &)>> dateGetters = {
        { "loan.dueDate", [](auto &m) { return WSTDocumentLoanRecord(m).dueDate(); } },
        { "loan.loanDate", [](auto &m) { return WSTDocumentLoanRecord(m).loanDate(); } },
        { "historyEntry.returnDate",
          [](auto &m) { return WSTDocumentLoanHistoryEntry(m).returnDate(); } },
        { "hold.guaranteedAvailabilityDate",
          [](auto &m) { return WSTDocumentHoldQueueEntry(m).guaranteedAvailabilityDate(); } },
        { "reservation.expirationDate",
          [](auto &m) { return WSTDocumentReservation(m).expirationDate(); } },
        { "wish.creationDate", [](auto &m) { return WSTWishListEntry(m).creationDate(); } },
        { "presentation.creationTime",
          [](auto &m) { return WSTContentPresentation(m).creationTime(); } },
        { "library.created", [](auto &m) { return WSTLibrary(m).created(); } },
    };
    QVERIFY(dateGetters.contains(getter));
    const QDateTime actual = dateGetters.value(getter)(parse(json.constData()));
    // Fallbacks must be valid QDateTime values at 0 ms, never an invalid date.
    QVERIFY(actual.isValid());
    // Every accessor returns local time, so callers get clock times in the user's zone while the
    // instant stays the same.
    QCOMPARE(actual.timeSpec(), Qt::LocalTime);
    QCOMPARE(actual.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
}

// A missing or null created value gives a fixed local midnight, not a UTC one. At +5:30 that
// midnight is 18:30 UTC on the previous day.
void TestServiceRecords::libraryCreatedFallback()
{
    // The zone of this test is 5:30 ahead of UTC.
    for (const char *json : { "{}", R"({"created":null})" }) {
        const QDateTime created = WSTLibrary(parse(json)).created();
        QCOMPARE(created.timeSpec(), Qt::LocalTime);
        QCOMPARE(created.date(), QDate(2011, 1, 1));
        QCOMPARE(created.time(), QTime(0, 0));
        QCOMPARE(created.toUTC(), utc("2010-12-31T18:30:00.000Z"));
    }
    // A due date at 00:00 UTC shows as 05:30 local. This confirms that the accessor converts the
    // instant rather than labelling the UTC clock time as local.
    const QDateTime due =
        WSTDocumentLoanRecord(parse(R"({"dueDate":{"time":1436918400000}})")).dueDate();
    QCOMPARE(due.time(), QTime(5, 30));
}

// properties() gives two entries in both cases: the documents text, then the expiration date. With
// neither stored, these are empty text and a date at 0 ms.
void TestServiceRecords::messageProperties()
{
    const QVariantList none = WSTMessage(parse("{}")).properties();
    QCOMPARE(none.size(), 2);
    QCOMPARE(none.at(0), QVariant(QString()));
    QCOMPARE(none.at(1).toDateTime().toMSecsSinceEpoch(), 0);

    // Here expirationDate is a bare millisecond number, not an object with time.
    const QVariantList full =
        WSTMessage(parse(R"({"properties":{"documents":"d1,d2","expirationDate":1436918400000}})"))
            .properties();
    QCOMPARE(full.size(), 2);
    QCOMPARE(full.at(0).toString(), QString("d1,d2"));
    QCOMPARE(full.at(1).toDateTime(), utc("2015-07-15T00:00:00.000Z"));
}

// resetBookStatus clears only the status attribute; the title in the same attributes object and
// the top-level documentID stay.
void TestServiceRecords::resetBookStatus()
{
    WSTDocument document(parse(R"({"documentID":"d1","attributes":{
        "2f02429a-4102-4990-a6a4-1eb96b8a2a48":"LOAN",
        "65534960-94f7-4cb8-b473-d2ce34740f44":"Emma"}})"));
    const WSTDocument before = document;
    document.resetBookStatus();
    QCOMPARE(document.bookStatus(), QString());
    QCOMPARE(document.title(), QString("Emma"));
    QCOMPARE(document.documentID(), QString("d1"));
    QCOMPARE(before.bookStatus(), QString("LOAN")); // copies are values

    // On a default record the reset still leaves an attributes key in the map.
    WSTDocument bare;
    bare.resetBookStatus();
    QCOMPARE(bare.bookStatus(), QString());
    QVERIFY(bare.contains("attributes"));

    // When attributes holds text, the reset must not fail, and the status still reads empty
    // afterwards.
    WSTDocument odd(parse(R"({"attributes":"not an object"})"));
    odd.resetBookStatus();
    QCOMPARE(odd.bookStatus(), QString());
}

// isSameDocument compares documentID only and is case-sensitive. D1 matches D1 despite the extra
// title, but not d1.
void TestServiceRecords::sameDocument()
{
    const WSTDocument a(parse(R"({"documentID":"D1","title":"x"})"));
    const WSTDocument b(parse(R"({"documentID":"D1"})"));
    const WSTDocument c(parse(R"({"documentID":"d1"})"));
    QVERIFY(isSameDocument(a, b));
    QVERIFY(!isSameDocument(a, c));
    // Two records without any documentID compare as the same document.
    QVERIFY(isSameDocument(WSTDocument(), WSTDocumentLoanRecord().document()));
}

// Each list element becomes one record. Elements that are not objects still take their place as
// empty records, so positions are kept. A value that is not a list gives no records.
void TestServiceRecords::recordLists_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("objects") << QByteArray(R"({"v":[{"documentID":"a"},{"documentID":"b"}]})")
                             << QStringList{ "a", "b" };
    QTest::newRow("text in the middle")
        << QByteArray(R"({"v":[{"documentID":"a"},"x",{"documentID":"c"}]})")
        << QStringList{ "a", "", "c" };
    QTest::newRow("null element") << QByteArray(R"({"v":[null]})") << QStringList{ "" };
    QTest::newRow("empty list") << QByteArray(R"({"v":[]})") << QStringList();
    QTest::newRow("object, not list") << QByteArray(R"({"v":{"documentID":"a"}})")
                                      << QStringList();
    QTest::newRow("text, not list") << QByteArray(R"({"v":"abc"})") << QStringList();
    QTest::newRow("missing") << QByteArray("{}") << QStringList();
}

// recordListFromVariant takes the raw value under v. A missing key gives an invalid QVariant,
// which yields an empty list.
void TestServiceRecords::recordLists()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, ids);
    const QList<WSTDocument> documents =
        recordListFromVariant<WSTDocument>(parse(json.constData()).value("v"));
    QStringList actual;
    for (const WSTDocument &d : documents)
        actual.append(d.documentID());
    QCOMPARE(actual, ids);
}

// Traced: US and us both display as United States, so n3 replaces n1. XX and QQ both display as
// Unknown, so n5 replaces n4. Canada sorts first.
void TestServiceRecords::companyNatures()
{
    const WSTCompany company(parse(R"({"natures":[
        {"name":"n1","homeCountry":"US"},
        {"name":"n2","homeCountry":"CA"},
        {"name":"n3","homeCountry":"us"},
        {"name":"n4","homeCountry":"XX"},
        {"name":"n5","homeCountry":"QQ"}]})"));
    const QList<WSTNature> natures = company.natures();
    QStringList names, countries;
    for (const WSTNature &n : natures) {
        names.append(n.name());
        countries.append(n.homeCountryName());
    }
    // Sorted by shown name, one per name, the last one winning.
    QCOMPARE(countries, QStringList({ "Canada", "United States", "Unknown" }));
    QCOMPARE(names, QStringList({ "n2", "n3", "n5" }));
}

// natures() keeps its built list only when that list is non-empty, and copies made after building
// share it.
void TestServiceRecords::companyNaturesRetryAndKeep()
{
    WSTCompany company(parse(R"({"natures":[]})"));
    QVERIFY(company.natures().isEmpty());
    // This copy is taken while nothing is kept, so it later reads its own map, which still holds
    // an empty natures list.
    const WSTCompany copyBefore = company;

    // An empty result is not kept: the next call builds again.
    company.insert("natures", QVariantList{ QVariantMap{ { "name", "n1" },
                                                         { "homeCountry", "DE" } } });
    QCOMPARE(company.natures().size(), 1);
    QCOMPARE(copyBefore.natures().size(), 0);

    // A filled list is kept, also in copies made afterwards.
    const WSTCompany copyAfter = company;
    // Once a filled list is kept, changes to the map under natures are no longer seen.
    company.insert("natures", QVariantList());
    QCOMPARE(company.natures().size(), 1);
    QCOMPARE(copyAfter.natures().first().name(), QString("n1"));
}

// documents() builds a map keyed as in the JSON. The text value under d3 becomes an empty record
// but keeps its key. entries() reads loan and return dates from their time members.
void TestServiceRecords::historyKeptLists()
{
    WSTDocumentLoanHistory page(parse(R"({"totalCount":2,
        "documents":{"d1":{"documentID":"d1"},"d2":{"documentID":"d2"},"d3":"x"},
        "entries":[{"documentID":"d1","loanDate":{"time":1000},"returnDate":{"time":2000}},
                   {"documentID":"d2"}]})"));
    QCOMPARE(page.totalCount(), 2);

    const QMap<QString, WSTDocument> documents = page.documents();
    QCOMPARE(documents.keys(), QStringList({ "d1", "d2", "d3" }));
    QCOMPARE(documents.value("d2").documentID(), QString("d2"));
    QVERIFY(documents.value("d3").isEmpty());

    const QList<WSTDocumentLoanHistoryEntry> entries = page.entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).loanDate().toMSecsSinceEpoch(), 1000);
    QCOMPARE(entries.at(0).returnDate().toMSecsSinceEpoch(), 2000);
    QCOMPARE(entries.at(1).documentID(), QString("d2"));

    // Built once per page.
    const WSTDocumentLoanHistory copy = page;
    page.insert("documents", QVariantMap());
    page.insert("entries", QVariantList());
    QCOMPARE(page.documents().size(), 3);
    QCOMPARE(page.entries().size(), 2);
    QCOMPARE(copy.entries().size(), 2);
}

// documentsIDs() turns numbers into text (2 gives "2") and keeps a non-empty result. Replacing the
// list afterwards changes nothing.
void TestServiceRecords::categoryDocumentsIDs()
{
    WSTContentCategory category(
        parse(R"({"ID":"c1","name":"Crime","size":3,"documentsIDs":["a",2,"c"]})"));
    QCOMPARE(category.ID(), QString("c1"));
    QCOMPARE(category.name(), QString("Crime"));
    QCOMPARE(category.size(), 3);
    QCOMPARE(category.documentsIDs(), QStringList({ "a", "2", "c" }));
    category.insert("documentsIDs", QVariantList{ "z" });
    QCOMPARE(category.documentsIDs(), QStringList({ "a", "2", "c" }));

    // An empty result is not kept, so a list inserted later is read.
    WSTContentCategory empty(parse(R"({"documentsIDs":[]})"));
    QVERIFY(empty.documentsIDs().isEmpty());
    empty.insert("documentsIDs", QVariantList{ "z" });
    QCOMPARE(empty.documentsIDs(), QStringList({ "z" }));
}

// results() depends on numberOfResults. When it is 0 or missing, the list is empty even though the
// array holds two entries.
void TestServiceRecords::searchResults()
{
    const char *results = R"("results":[{"sourceSpecificProperties":{"udid":"u1"}},
                                        {"sourceSpecificProperties":{"udid":"u2"}}])";
    // Splices one count fragment into otherwise fixed JSON, for example "numberOfResults":2 gives
    // {"numberOfResults":2,"results":[...],"searchID":"s1"}.
    const auto page = [&](const char *count) {
        return WSTSearchDocumentResultList(
            parse(QByteArray("{") + count + "," + results + ",\"searchID\":\"s1\"}"));
    };

    QVERIFY(page(R"("numberOfResults":0)").results().isEmpty());
    QVERIFY(page(R"("other":0)").results().isEmpty());

    WSTSearchDocumentResultList two = page(R"("numberOfResults":2,"totalNumberOfResults":9)");
    QCOMPARE(two.searchID(), QString("s1"));
    QCOMPARE(two.totalNumberOfResults(), 9);
    QCOMPARE(two.results().size(), 2);
    QCOMPARE(two.results().at(1).udid(), QString("u2"));
    // Holding numberOfResults entries, the list is kept.
    two.insert("results", QVariantList());
    QCOMPARE(two.results().size(), 2);

    // A kept list of the wrong length is rebuilt at every call.
    WSTSearchDocumentResultList three = page(R"("numberOfResults":3)");
    QCOMPARE(three.results().size(), 2);
    three.insert("results", QVariantList{ QVariantMap(), QVariantMap(), QVariantMap() });
    QCOMPARE(three.results().size(), 3);
}

// Pins the default values of the two plain result types, both directly and through their
// registered meta types.
void TestServiceRecords::plainResults()
{
    const WSTPatronAuthResult auth;
    QCOMPARE(auth.success, false);
    QCOMPARE(auth.patronAuthResultCode, WSTPatronAuthResult::UNEXPECTED_ERROR);
    QCOMPARE(int(WSTPatronAuthResult::UNEXPECTED_ERROR), 3);
    QVERIFY(auth.authenticatedUserName.isEmpty());
    QVERIFY(auth.token.isEmpty());
    QVERIFY(auth.locale.isEmpty());
    QVERIFY(auth.timestamp.isNull());

    // A default WSTEmailChangeResult converts to -1, and SUCCESS converts to 5.
    QCOMPARE(int(WSTEmailChangeResult()), -1);
    QCOMPARE(int(WSTEmailChangeResult(WSTEmailChangeResult::SUCCESS)), 5);

    // The name lookups below follow this call and depend on the types being found by name after
    // it.
    KorvaneInterface::instance();
    // Constructing a QVariant from a meta type with nullptr data default-constructs the value, so
    // this checks that the registered type defaults as the plain one does.
    const QVariant viaMetaType(QMetaType::fromName("WSTEmailChangeResult"), nullptr);
    QCOMPARE(viaMetaType.value<WSTEmailChangeResult>().value(), -1);
    const QVariant authViaMetaType(QMetaType::fromName("WSTPatronAuthResult"), nullptr);
    QCOMPARE(authViaMetaType.value<WSTPatronAuthResult>().patronAuthResultCode,
             WSTPatronAuthResult::UNEXPECTED_ERROR);
}

// Each name must resolve to the same QMetaType as the C++ type and report back exactly that
// spelling, which includes the QList forms without spaces.
void TestServiceRecords::registeredTypeNames()
{
    KorvaneInterface::instance();
    const QList<QPair<const char *, QMetaType>> expected = {
        { "WSTPatronAuthResult", QMetaType::fromType<WSTPatronAuthResult>() },
        { "WSTDocument", QMetaType::fromType<WSTDocument>() },
        { "QList<WSTDocument>", QMetaType::fromType<QList<WSTDocument>>() },
        { "WSTContentPresentation", QMetaType::fromType<WSTContentPresentation>() },
        { "QList<WSTContentPresentation>", QMetaType::fromType<QList<WSTContentPresentation>>() },
        { "WSTLibrary", QMetaType::fromType<WSTLibrary>() },
        { "QList<WSTLibrary>", QMetaType::fromType<QList<WSTLibrary>>() },
        { "WSTLibraryBranch", QMetaType::fromType<WSTLibraryBranch>() },
        { "QList<WSTLibraryBranch>", QMetaType::fromType<QList<WSTLibraryBranch>>() },
        { "WSTSearchDocumentResult", QMetaType::fromType<WSTSearchDocumentResult>() },
        { "QList<WSTSearchDocumentResult>",
          QMetaType::fromType<QList<WSTSearchDocumentResult>>() },
        { "WSTSearchDocumentResultList", QMetaType::fromType<WSTSearchDocumentResultList>() },
        { "QList<WSTSearchDocumentResultList>",
          QMetaType::fromType<QList<WSTSearchDocumentResultList>>() },
        { "WSTDocumentLoanHistory", QMetaType::fromType<WSTDocumentLoanHistory>() },
        { "QList<WSTDocumentLoanHistory>", QMetaType::fromType<QList<WSTDocumentLoanHistory>>() },
        { "WSTDocumentLoanHistoryEntry", QMetaType::fromType<WSTDocumentLoanHistoryEntry>() },
        { "QList<WSTDocumentLoanHistoryEntry>",
          QMetaType::fromType<QList<WSTDocumentLoanHistoryEntry>>() },
        { "WSTDocumentLoanRecord", QMetaType::fromType<WSTDocumentLoanRecord>() },
        { "QList<WSTDocumentLoanRecord>", QMetaType::fromType<QList<WSTDocumentLoanRecord>>() },
        { "WSTDocumentHoldQueueEntry", QMetaType::fromType<WSTDocumentHoldQueueEntry>() },
        { "QList<WSTDocumentHoldQueueEntry>",
          QMetaType::fromType<QList<WSTDocumentHoldQueueEntry>>() },
        { "WSTMessage", QMetaType::fromType<WSTMessage>() },
        { "QList<WSTMessage>", QMetaType::fromType<QList<WSTMessage>>() },
        { "WSTContentCategory", QMetaType::fromType<WSTContentCategory>() },
        { "QList<WSTContentCategory>", QMetaType::fromType<QList<WSTContentCategory>>() },
        { "WSTWishListEntry", QMetaType::fromType<WSTWishListEntry>() },
        { "QList<WSTWishListEntry>", QMetaType::fromType<QList<WSTWishListEntry>>() },
        { "WSTAuthResult", QMetaType::fromType<WSTAuthResult>() },
        { "WSTDocumentList", QMetaType::fromType<WSTDocumentList>() },
        { "QList<WSTDocumentList>", QMetaType::fromType<QList<WSTDocumentList>>() },
        { "WSTUser", QMetaType::fromType<WSTUser>() },
        { "WSTUserNature", QMetaType::fromType<WSTUserNature>() },
        { "QList<WSTUserNature>", QMetaType::fromType<QList<WSTUserNature>>() },
        { "WSTEmailChangeResult", QMetaType::fromType<WSTEmailChangeResult>() },
        { "WSTCompany", QMetaType::fromType<WSTCompany>() },
        { "WSTUserSettingsChangeResult", QMetaType::fromType<WSTUserSettingsChangeResult>() },
        { "WSTState", QMetaType::fromType<WSTState>() },
        { "QList<WSTState>", QMetaType::fromType<QList<WSTState>>() },
    };
    // Pins the table at 38 pairs, so removing a pair from it fails here.
    QCOMPARE(expected.size(), 38);
    for (const auto &[name, type] : expected) {
        const QMetaType found = QMetaType::fromName(name);
        QVERIFY2(found.isValid(), name);
        QCOMPARE(found, type);
        QCOMPARE(QByteArray(found.name()), QByteArray(name));
    }

    // A record travels through QVariant whole, kept lists included.
    WSTSearchDocumentResultList page(
        parse(R"({"numberOfResults":1,"results":[{"sourceSpecificProperties":{"udid":"u"}}]})"));
    QCOMPARE(page.results().size(), 1);
    // QVariant::fromValue carries the record together with its kept results, and value<>() on the
    // other side still finds the udid.
    const QVariant carried = QVariant::fromValue(page);
    QCOMPARE(carried.metaType(), QMetaType::fromName("WSTSearchDocumentResultList"));
    QCOMPARE(carried.value<WSTSearchDocumentResultList>().results().at(0).udid(), QString("u"));
}

// Every attribute GUID must be lower-case hex in 8-4-4-4-12 form, and 102 distinct GUIDs must be
// produced.
void TestServiceRecords::attributeTable()
{
    const QRegularExpression guidForm(QStringLiteral(
        "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QSet<QString> guids, names;
    for (int row = 0; row < documentAttributeCount; ++row) {
        const QString guid = documentAttributeGuid(row);
        QVERIFY2(guidForm.match(guid).hasMatch(), qPrintable(guid));
        guids.insert(guid);
    }
    QCOMPARE(guids.size(), 102);

    const QList<QPair<QString, QString>> properties = documentAttributeContextProperties();
    // There is one fewer property than GUIDs: 101, each starting with attr_ and all distinct. Row
    // 101 has a GUID but no property name.
    QCOMPARE(properties.size(), 101);
    for (const auto &property : properties) {
        QVERIFY(property.first.startsWith("attr_"));
        names.insert(property.first);
    }
    QCOMPARE(names.size(), 101);
    // Out-of-range rows, 102 and -1, give empty text rather than reading past the table.
    QCOMPARE(documentAttributeContextPropertyName(101), QString());
    QCOMPARE(documentAttributeGuid(102), QString());
    QCOMPARE(documentAttributeGuid(-1), QString());
    // The key path is "attributes." followed by the row's GUID, the same form the getter rows use
    // for the status.
    QCOMPARE(documentAttributeKeyPath(AttrBookStatus),
             QString("attributes.2f02429a-4102-4990-a6a4-1eb96b8a2a48"));
}

// Pins chosen rows to their property names and GUIDs, using the Attr constants where they exist.
// The constants, the GUID array and the property list must therefore agree on row positions.
void TestServiceRecords::attributeSpotRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("guid");

    QTest::newRow("0") << 0 << "attr_DefaultAttributes" << "b9f15a07-a417-49aa-bbda-f3d49148a408";
    // Property names are checked exactly as the table spells them; these row labels mark that
    // spelling as intended.
    QTest::newRow("2 spelling kept")
        << 2 << "attr_ArticalAttributes" << "204678db-98f1-45af-a863-29f2243b86ee";
    QTest::newRow("9 spelling kept")
        << 9 << "attr_PromotionalMeterialAttributes" << "69eaaf31-8e80-4096-ad4c-4e9941777721";
    QTest::newRow("15") << 15 << "attr_Price_Br" << "aaea0c2d-d55a-4896-be3b-6ba10f89e7d4";
    QTest::newRow("27 author") << int(AttrAuthor) << "attr_Author"
                               << "20514d7d-7591-49a4-a62d-f5c02a8f5edd";
    QTest::newRow("28 title") << int(AttrTitle) << "attr_Title"
                              << "65534960-94f7-4cb8-b473-d2ce34740f44";
    QTest::newRow("41 year") << int(AttrYear) << "attr_Year"
                             << "264a88e1-62df-4291-95bd-e1c8ae3ed544";
    QTest::newRow("87 size") << int(AttrSize) << "attr_Size"
                             << "5f254a1a-4c36-4dbf-9afe-6ae6b1f53466";
    QTest::newRow("96 status") << int(AttrBookStatus) << "attr_BookStatus"
                               << "2f02429a-4102-4990-a6a4-1eb96b8a2a48";
    QTest::newRow("97 mp3") << 97 << "attr_AvailableAsMp3"
                            << "23f1ae57-76af-4bbf-ad11-74f058124fa1";
    QTest::newRow("100 age") << 100 << "attr_AgeRestricted"
                             << "a0c1acf5-49b2-4231-ab0b-28f8470a9eb7";
    QTest::newRow("101 unnamed") << 101 << "" << "f0349cc1-4e2b-466c-a713-e241096cc214";
}

// Reads documentAttributeGuids directly and through the property functions. For named rows the
// property list index equals the table row.
void TestServiceRecords::attributeSpotRows()
{
    QFETCH(int, row);
    QFETCH(QString, property);
    QFETCH(QString, guid);
    QCOMPARE(QString::fromLatin1(documentAttributeGuids[row]), guid);
    QCOMPARE(documentAttributeContextPropertyName(row), property);
    if (!property.isEmpty()) {
        const auto properties = documentAttributeContextProperties();
        QCOMPARE(properties.at(row).first, property);
        QCOMPARE(properties.at(row).second, guid);
    }
}

// QTEST_GUILESS_MAIN supplies main with a QCoreApplication and no GUI. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestServiceRecords)
#include "tst_service_records.moc"
