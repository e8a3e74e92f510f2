/*
 * Tests the request log and the services-used log that sit behind KorvaneAccess. It covers line
 * formatting, backup-file naming, masking of secrets in JSON requests and replies, the on/off
 * lifecycle of the JSON log file, and the per-run list of service methods. initTestCase has to run
 * first. It starts a StandinServer, points the probe port at it and creates the KorvaneAccess
 * singleton with its URL. requestLogLifecycle then fetches that singleton with no argument and
 * makes a real call through it. All files go into one temporary directory shared by the tests.
 */
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "requestlog.h"
#include "standinserver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns an empty string when the file cannot be opened, so a missing file fails the comparison
// that follows rather than this helper.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// True only when the owner has both read and write and no group or other read or write bit is set.
// Execute bits are ignored.
bool ownerOnly(const QString &path)
{
    const QFileDevice::Permissions all = QFileInfo(path).permissions();
    return (all & (QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        == (QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && !(all
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                | QFileDevice::WriteOther));
}

} // namespace

class TestServiceRequestLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lineFormat();
    void backupName();
    void masking_data();
    void masking();
    void requestLogLifecycle();
    void servicesUsedLog();

private:
    // Every test writes below this directory. It is removed when the test object is destroyed.
    QTemporaryDir m_dir;
    StandinServer m_server;
};

// start() returning 0 is treated as failure. Setting the probe port and the URL both depend on a
// started server.
void TestServiceRequestLog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.start() != 0);
    NetworkAccessManager::setProbePort(m_server.probePort());
    KorvaneAccess::instance(m_server.url());
}

// A log line is "[", the default QDateTime text, "] - ", the message, then one newline. An
// embedded newline in the message is kept as it is.
void TestServiceRequestLog::lineFormat()
{
    const QDateTime when(QDate(2026, 3, 5), QTime(7, 8, 9));
    QCOMPARE(RequestLog::formatLine(when, "a\nb"), "[" + when.toString() + "] - a\nb\n");
    // Pins the default QDateTime text form, so any change to it shows up here rather than only in
    // log files.
    QCOMPARE(when.toString(), QStringLiteral("Thu Mar 5 07:08:09 2026"));
}

// The backup goes into a folder named after the base name plus "-Backup". Numbers in the time part
// are not padded: 07:08:09 becomes "7h-8m-9s".
void TestServiceRequestLog::backupName()
{
    const QDateTime when(QDate(2026, 3, 5), QTime(7, 8, 9));
    QCOMPARE(RequestLog::backupPath("/data/work/JSONLog.txt", when),
        QStringLiteral("/data/work/JSONLog-Backup/JSONLog (Mar 5 2026 at 7h-8m-9s).txt"));
    const QDateTime late(QDate(2026, 12, 14), QTime(23, 59, 30));
    // For "my.log.txt" the base name stops at the first dot ("my") and only the last suffix ".txt"
    // is kept. Hours are on a 24-hour clock, so 23:59:30 becomes "23h-59m-30s".
    QCOMPARE(RequestLog::backupPath("/data/my.log.txt", late),
        QStringLiteral("/data/my-Backup/my (Dec 14 2026 at 23h-59m-30s).txt"));
}

// Every masked value becomes exactly "*****", whatever its length.
void TestServiceRequestLog::masking_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");

    // For authenticatePatron only the third parameter is masked. The library and patron
    // identifiers before it and the flags after it stay readable.
    QTest::newRow("sign-in PIN")
        << R"({"method":"WSAuthNimbo.authenticatePatron","params":["lib7","2100001","8642","nat",true]})"
        << R"({"method":"WSAuthNimbo.authenticatePatron","params":["lib7","2100001","*****","nat",true]})";
    // Here the first two parameters are masked and the e-mail address is kept.
    QTest::newRow("e-mail change")
        << R"({"method":"WSUserMgmt.changeUserEmail","params":["T0k3nValue99","9f86d081884c7d65","a@b.org"]})"
        << R"({"method":"WSUserMgmt.changeUserEmail","params":["*****","*****","a@b.org"]})";
    QTest::newRow("patron token")
        << R"({"method":"WSDocMgmt.getDocument","params":["T0k3nValue99","doc-1"]})"
        << R"({"method":"WSDocMgmt.getDocument","params":["*****","doc-1"]})";
    // A library-style token in first position is masked in the same way as a patron token.
    QTest::newRow("library token")
        << R"({"method":"WSSearchDocument.createBlockingSearch","params":["US:libraryID:7","x"]})"
        << R"({"method":"WSSearchDocument.createBlockingSearch","params":["*****","x"]})";
    // A state code in first position is not a token, so getStates passes through unchanged.
    QTest::newRow("no token in library look-up")
        << R"({"method":"WSLibraryMgmt.getStates","params":["US"]})"
        << R"({"method":"WSLibraryMgmt.getStates","params":["US"]})";
    // In replies, only the value of the "token" field is masked.
    QTest::newRow("token in a reply")
        << R"({"result":{"success":true,"token":"abcdef123456","authenticatedUserName":"7:21"}})"
        << R"({"result":{"success":true,"token":"*****","authenticatedUserName":"7:21"}})";
    // A value masked once is masked everywhere else in the same text, including inside a nested
    // array.
    QTest::newRow("token elsewhere in the same text")
        << R"({"method":"WSDocMgmt.getDocuments","params":["T0k3nValue99",["T0k3nValue99"]]})"
        << R"({"method":"WSDocMgmt.getDocuments","params":["*****",["*****"]]})";
    QTest::newRow("reply without secrets") << R"({"result":[1,2,{"a":"b"}]})"
                                           << R"({"result":[1,2,{"a":"b"}]})";
    // Text that is not JSON, or is truncated JSON, comes back unchanged rather than empty or
    // partly masked.
    QTest::newRow("plain text") << "Using Korvane at : https://x"
                                << "Using Korvane at : https://x";
    QTest::newRow("broken JSON") << R"({"method":"WSAuth.deAuthenticate","params":["tok)"
                                 << R"({"method":"WSAuth.deAuthenticate","params":["tok)";
}

void TestServiceRequestLog::masking()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(RequestLog::maskSecrets(text), masked);
}

void TestServiceRequestLog::requestLogLifecycle()
{
    KorvaneAccess *access = KorvaneAccess::instance();
    const QString path = m_dir.filePath("work/JSONLog.txt");
    // The log's parent folder has to exist before the old log is created below it.
    QDir().mkpath(m_dir.filePath("work"));

    // Off: nothing is written, no file made.
    access->setLogFileName(path);
    // The singleton is not yet enabled here, so even with a file name set, log() creates no file.
    access->log("not written");
    QVERIFY(!QFile::exists(path));
    QVERIFY(!access->isLoggingEnabled());

    // An old log is moved into the backup folder when the log is turned on.
    {
        // The file is closed at the end of this block, so its contents are on disk before enabling
        // the log moves it.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old run\n");
    }
    access->setLoggingEnabled(true);
    QVERIFY(access->isLoggingEnabled());
    // The backup name carries a timestamp, so it is matched with a wildcard and exactly one match
    // is required.
    const QStringList backups
        = QDir(m_dir.filePath("work/JSONLog-Backup")).entryList({ "JSONLog (*).txt" }, QDir::Files);
    QCOMPARE(backups.size(), 1);
    QCOMPARE(readAll(m_dir.filePath("work/JSONLog-Backup/" + backups.first())),
        QStringLiteral("old run\n"));

    // A fresh log starts with a separator of 57 '=' characters and then the server URL line, each
    // with the bracketed time prefix.
    const QStringList lines = readAll(path).split('\n');
    QVERIFY(lines.size() >= 2);
    QVERIFY(lines.at(0).startsWith('['));
    QVERIFY(lines.at(0).endsWith("] - " + QString(57, '=')));
    QVERIFY(lines.at(1).endsWith("] - Using Korvane at : " + access->serverUrl().toString()));
    QVERIFY(ownerOnly(path));

    // The name is fixed while the log is on.
    access->setLogFileName(m_dir.filePath("elsewhere.txt"));
    // The rename attempt is ignored while logging is on, so the same file keeps receiving lines.
    QCOMPARE(access->logFileName(), path);

    // A sign-in through the service: request and reply are logged, the PIN and token masked.
    m_server.setResult("WSAuthNimbo.authenticatePatron",
        QVariantMap { { "success", true }, { "token", "SeCrEtToKeN42" } });
    // The StandinServer returns the canned result set above. Both the logged request and the
    // logged reply must therefore go through masking.
    QPointer<KorvaneCall> call = access->createCall(
        "WSAuthNimbo", "authenticatePatron", { "lib7", "2100001", "8642", "nat", true });
    QVERIFY(call->blockingCall());
    const QString log = readAll(path);
    QVERIFY(log.contains("WSAuthNimbo.authenticatePatron"));
    QVERIFY(log.contains(R"("token":"*****")"));
    QVERIFY(!log.contains("8642"));
    QVERIFY(!log.contains("SeCrEtToKeN42"));
}

void TestServiceRequestLog::servicesUsedLog()
{
    const QString path = m_dir.filePath("services.txt");
    {
        // The log lives only in this block, so its destruction comes before the file is read.
        ServicesUsedLog log(path, true);
        // In the type list a null QVariant is written as "null" and an int as "int".
        const QVariantList args { "T0k3nValue99", QVariant(), 3 };
        const QString request
            = R"({"method":"WSDocMgmt.getDocument","params":["T0k3nValue99",null,3]})";
        // The same method recorded three times yields one entry: method name with parameter types,
        // then the masked request, then a blank line.
        for (int i = 0; i < 3; ++i)
            log.record("WSDocMgmt.getDocument", args, request);
        log.record("WSAuth.deAuthenticate", { "T0k3nValue99" },
            R"({"method":"WSAuth.deAuthenticate","params":["T0k3nValue99"]})");
    }
    QCOMPARE(readAll(path),
        QStringLiteral("WSDocMgmt.getDocument(QString, null, int)\n"
                       R"({"method":"WSDocMgmt.getDocument","params":["*****",null,3]})"
                       "\n\n"
                       "WSAuth.deAuthenticate(QString)\n"
                       R"({"method":"WSAuth.deAuthenticate","params":["*****"]})"
                       "\n\n"));
    QVERIFY(ownerOnly(path));

    // The next run starts a new file.
    {
        // A new ServicesUsedLog on the same path replaces the previous run's contents instead of
        // appending.
        ServicesUsedLog log(path, true);
        log.record("WSLibraryMgmt.getStates", { "US" },
            R"({"method":"WSLibraryMgmt.getStates","params":["US"]})");
    }
    QCOMPARE(readAll(path),
        QStringLiteral("WSLibraryMgmt.getStates(QString)\n"
                       R"({"method":"WSLibraryMgmt.getStates","params":["US"]})"
                       "\n\n"));

    // Off: nothing is written.
    ServicesUsedLog off(m_dir.filePath("off.txt"), false);
    off.record("WSLibraryMgmt.getStates", { "US" }, "{}");
    QVERIFY(!QFile::exists(m_dir.filePath("off.txt")));
    // typeNames joins the QVariant type names with ", ".
    QCOMPARE(ServicesUsedLog::typeNames({ QStringList { "a" }, true, 1.5 }),
        QStringLiteral("QStringList, bool, double"));
}

QTEST_GUILESS_MAIN(TestServiceRequestLog)
#include "tst_service_requestlog.moc"
