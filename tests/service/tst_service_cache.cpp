/*
 * Tests the reply cache file and offline replay of service calls. Some cases call
 * KorvaneCallCache's static serialize, deserialize, fileNameFor and isCacheable directly. Others
 * build caches in a temporary folder and check file layout, permissions, and how damaged or
 * non-regular files are handled. offlineReplay makes real calls through KorvaneAccess against
 * StandinServer, then has the probe refuse connections so the network reads as down. initTestCase
 * must run first because it starts the server and points the network probe, timeout tick and
 * KorvaneAccess singleton at it.
 */
#include "jsoncodec.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "korvanecallcache.h"
#include "networkaccessmanager.h"
#include "standinserver.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Gives the raw 16-byte digest; fileNameFollowsServer hex-encodes it to predict the file name.
QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

// Each int is truncated to one char, so 0xff becomes the byte ff. This lets rows spell out
// four-byte count and length fields exactly.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The exact permission set the tests expect on a saved cache file.
constexpr QFileDevice::Permissions OwnerReadWrite
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QFileDevice::Permissions ownerAndOthers(const QString &path)
{
    // Ignore the user/group-alias bits Qt also reports.
    return QFileInfo(path).permissions()
        & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// Filled from one callResult signal. done stays false if the signal never comes, and replayed
// records isReplayed at the moment of the signal.
struct Outcome
{
    bool done = false;
    bool success = false;
    QString message;
    QString resultJSON;
    bool replayed = false;
};

} // namespace

class TestServiceCache : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void goldenBytes_data();
    void goldenBytes();
    void fileNameFollowsServer();
    void roundTripAndPermissions();
    void onlineStartDropsOldFile();
    void sameRequestSharesOneEntry();
    void damagedFile_data();
    void damagedFile();
    void notARegularFile_data();
    void notARegularFile();
    void allowList_data();
    void allowList();
    void offlineReplay();

private:
    Outcome run(const QString &service, const QString &method, const QVariantList &args);

    // Each case works in its own subfolder, and the whole directory is removed with the test
    // object.
    QTemporaryDir m_dir;
    StandinServer m_server;
};

void TestServiceCache::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A returned port of 0 counts as failure to start.
    QVERIFY(m_server.start() != 0);
    NetworkAccessManager::setProbePort(m_server.probePort());
    // Short probe intervals let the QTRY_VERIFY checks in offlineReplay see the availability
    // change quickly.
    NetworkAccessManager::setProbeIntervals(40, 40);
    KorvaneCallTimeoutTimer::setTickInterval(50);
    // The first call hands over the server URL. Later instance() calls in this file take no
    // argument.
    KorvaneAccess::instance(m_server.url());
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
}

void TestServiceCache::goldenBytes_data()
{
    QTest::addColumn<QByteArray>("keyA");
    QTest::addColumn<QByteArray>("valueA");
    QTest::addColumn<QByteArray>("expected");

    // With no entries the whole file is just a zero count.
    QTest::newRow("no entries") << QByteArray() << QByteArray() << bytes({ 0, 0, 0, 0 });
    const QByteArray key(16, 'k');
    // One entry: a count of 1, key length 16, the sixteen key bytes, value length 2, then "ab".
    QTest::newRow("one entry") << key << QByteArray("ab")
                               << bytes({ 0, 0, 0, 1, 0, 0, 0, 16 }) + key + bytes({ 0, 0, 0, 2 })
            + "ab";
    // A null value is written with length bytes ff ff ff ff, while the empty value below gets
    // length 0. The isNull check after the round trip tells them apart.
    QTest::newRow("null value") << key << QByteArray()
                                << bytes({ 0, 0, 0, 1, 0, 0, 0, 16 }) + key
            + bytes({ 0xff, 0xff, 0xff, 0xff });
    QTest::newRow("empty value") << key << QByteArray("")
                                 << bytes({ 0, 0, 0, 1, 0, 0, 0, 16 }) + key
            + bytes({ 0, 0, 0, 0 });
}

void TestServiceCache::goldenBytes()
{
    QFETCH(QByteArray, keyA);
    QFETCH(QByteArray, valueA);
    QFETCH(QByteArray, expected);

    QMap<QByteArray, QByteArray> replies;
    // An empty key column means the map stays empty.
    if (!keyA.isEmpty())
        replies.insert(keyA, valueA);
    const QByteArray data = KorvaneCallCache::serialize(replies);
    QCOMPARE(data.toHex(' '), expected.toHex(' '));

    QMap<QByteArray, QByteArray> back;
    QVERIFY(KorvaneCallCache::deserialize(data, &back));
    QCOMPARE(back.keys(), replies.keys());
    if (!keyA.isEmpty())
        QCOMPARE(back.value(keyA).isNull(), valueA.isNull());
}

void TestServiceCache::fileNameFollowsServer()
{
    const QString location = "https://books.example.org";
    // The name is the lowercase hex MD5 of the location's Latin-1 bytes plus ".cache": 32 hex
    // digits and 6 more characters.
    const QString expected = QString::fromLatin1(md5(location.toLatin1()).toHex()) + ".cache";
    QCOMPARE(KorvaneCallCache::fileNameFor(location), expected);
    QCOMPARE(expected.size(), 32 + 6);
    QVERIFY(KorvaneCallCache::fileNameFor("https://other.example.org") != expected);
}

void TestServiceCache::roundTripAndPermissions()
{
    // This nested folder does not exist yet, so the constructor must create call_cache beneath it.
    const QString folder = m_dir.filePath("roundtrip/work");
    const QByteArray request
        = QString::fromUtf8(R"({"method":"WSSearchDocument.createBlockingSearch",)"
                            R"("params":["tok","Bücher é"]})")
              .toUtf8();
    {
        KorvaneCallCache cache(folder, "https://a.example", false);
        QVERIFY(QFileInfo(folder + "/call_cache").isDir());
        // reply hands back a writable entry for the request, creating it if missing. Here it is
        // assigned the server's answer.
        cache.reply(request) = R"({"result":{"searchID":"s1"}})";
        cache.reply("never answered"); // an offline miss leaves a null entry
        QVERIFY(cache.save());
        // The file must be readable and writable by its owner only. The folder additionally needs
        // owner execute so it can be entered.
        QCOMPARE(ownerAndOthers(cache.path()), OwnerReadWrite);
        QCOMPARE(ownerAndOthers(folder + "/call_cache"), OwnerReadWrite | QFileDevice::ExeOwner);
    }
    // Reopening for the same server with false as the last argument keeps the saved file. Both
    // entries come back, including the null one.
    KorvaneCallCache again(folder, "https://a.example", false);
    QCOMPARE(again.count(), 2);
    QCOMPARE(again.storedReply(request), QByteArray(R"({"result":{"searchID":"s1"}})"));
    QVERIFY(again.contains("never answered"));
    QVERIFY(again.storedReply("never answered").isEmpty());

    // Another server has its own file.
    KorvaneCallCache other(folder, "https://b.example", false);
    // A different server location maps to a different file name, so nothing from a.example appears
    // here.
    QCOMPARE(other.count(), 0);
    QVERIFY(other.path() != again.path());
}

void TestServiceCache::onlineStartDropsOldFile()
{
    const QString folder = m_dir.filePath("online");
    {
        KorvaneCallCache cache(folder, "https://a.example", false);
        cache.reply("r") = "x";
        QVERIFY(cache.save());
    }
    // With true as the last argument, the old file is expected to be deleted and the cache to
    // start empty.
    KorvaneCallCache online(folder, "https://a.example", true);
    QCOMPARE(online.count(), 0);
    QVERIFY(!QFile::exists(online.path()));
}

void TestServiceCache::sameRequestSharesOneEntry()
{
    KorvaneCallCache cache(m_dir.filePath("shared"), "https://a.example", false);
    cache.reply("same") = "first";
    // Writing the same request twice replaces the entry instead of adding one.
    cache.reply("same") = "second";
    QCOMPARE(cache.count(), 1);
    QCOMPARE(cache.storedReply("same"), QByteArray("second"));
}

void TestServiceCache::damagedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray key(16, 'k');
    // A valid entry body: key length 16, the key, value length 1, "v".
    const QByteArray good = bytes({ 0, 0, 0, 16 }) + key + bytes({ 0, 0, 0, 1 }) + "v";

    // The count claims about two billion entries but only one follows.
    QTest::newRow("huge count") << bytes({ 0x7f, 0xff, 0xff, 0xff }) + good;
    // Read as signed, this count is negative.
    QTest::newRow("negative count") << bytes({ 0xff, 0xff, 0xff, 0xfe }) + good;
    // Two entries are announced but only one is present, so the first entry parses and then the
    // data runs out.
    QTest::newRow("count beyond entries") << bytes({ 0, 0, 0, 2 }) + good;
    // Only two of the four count bytes are present.
    QTest::newRow("short count") << bytes({ 0, 0 });
    // The value length says 9, but only 3 bytes follow.
    QTest::newRow("value cut short")
        << bytes({ 0, 0, 0, 1, 0, 0, 0, 16 }) + key + bytes({ 0, 0, 0, 9 }) + "abc";
    QTest::newRow("huge value length")
        << bytes({ 0, 0, 0, 1, 0, 0, 0, 16 }) + key + bytes({ 0x7f, 0xff, 0xff, 0xf0 }) + "abc";
    // A three-byte key is rejected because keys are expected to be 16-byte digests.
    QTest::newRow("key not a digest")
        << bytes({ 0, 0, 0, 1, 0, 0, 0, 3 }) + "abc" + bytes({ 0, 0, 0, 1 }) + "v";
}

void TestServiceCache::damagedFile()
{
    QFETCH(QByteArray, content);
    QMap<QByteArray, QByteArray> replies;
    // On failure the output map must stay empty, even for the row where one good entry was parsed
    // first.
    QVERIFY(!KorvaneCallCache::deserialize(content, &replies));
    QVERIFY(replies.isEmpty());

    // The data tag gives each row its own folder, so rows never read each other's files.
    const QString folder = m_dir.filePath(QString("damaged/") + QTest::currentDataTag());
    QDir().mkpath(folder + "/call_cache");
    QFile file(folder + "/call_cache/" + KorvaneCallCache::fileNameFor("https://a.example"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Besides silencing the warning, ignoreMessage makes the row fail if the warning is never
    // emitted.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Dropping damaged reply cache"));
    KorvaneCallCache cache(folder, "https://a.example", false);
    QCOMPARE(cache.count(), 0);
}

void TestServiceCache::notARegularFile_data()
{
    // 0 a named pipe, 1 a link to an endless device, 2 a link to a file elsewhere.
    QTest::addColumn<int>("kind");
    QTest::newRow("named pipe") << 0;
    QTest::newRow("link to a device") << 1;
    QTest::newRow("link to a file") << 2;
}

void TestServiceCache::notARegularFile()
{
    QFETCH(int, kind);
    const QString folder = m_dir.filePath(QString("irregular/") + QTest::currentDataTag());
    QDir().mkpath(folder + "/call_cache");
    const QString path
        = folder + "/call_cache/" + KorvaneCallCache::fileNameFor("https://a.example");
    // A valid one-entry cache sits outside call_cache. If the cache followed the link in row 2 it
    // would load one entry, and a save through the link would overwrite this file.
    const QString outside = folder + "/elsewhere";
    QMap<QByteArray, QByteArray> kept;
    kept.insert(QByteArray(16, 'k'), "{}");
    const QByteArray outsideBytes = KorvaneCallCache::serialize(kept);
    {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(outsideBytes);
    }
    switch (kind) {
    case 0:
        // Opening a FIFO for reading blocks until a writer appears, so the cache has to notice it
        // is not a regular file.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        break;
    case 1:
        // /dev/zero never ends, so reading it to its end would not finish.
        QVERIFY(QFile::link("/dev/zero", path));
        break;
    case 2:
        QVERIFY(QFile::link(outside, path));
        break;
    }

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("reply cache that is"));
    {
        KorvaneCallCache cache(folder, "https://a.example", false);
        // Zero entries even for the link to a valid file: the link is not followed.
        QCOMPARE(cache.count(), 0);
        cache.reply("{\"method\":\"WSTest.getX\",\"params\":[]}") = "{\"result\":1}";
        QVERIFY(cache.save());
    }
    // After saving, the link or pipe has been replaced by a regular file.
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(QFileInfo(path).isFile());
    QFile file(outside);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file the link pointed to is left byte for byte unchanged.
    QCOMPARE(file.readAll(), outsideBytes);
    KorvaneCallCache again(folder, "https://a.example", false);
    // Reopening finds exactly the one entry saved above.
    QCOMPARE(again.count(), 1);
}

void TestServiceCache::allowList_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("cacheable");

    QTest::newRow("document") << "WSDocMgmt"
                              << "getDocument" << true;
    QTest::newRow("loans") << "WSDocLoaningMgmt"
                           << "getLoanedDocuments" << true;
    QTest::newRow("states") << "WSLibraryMgmt"
                            << "getStates" << true;
    QTest::newRow("search") << "WSSearchDocument"
                            << "createBlockingSearch" << true;
    QTest::newRow("search page") << "WSSearchDocument"
                                 << "getResultsBySearchID" << true;
    QTest::newRow("sign-in") << "WSAuthNimbo"
                             << "authenticatePatron" << false;
    QTest::newRow("sign-out") << "WSAuth"
                              << "deAuthenticate" << false;
    QTest::newRow("borrow") << "WSDocLoaningMgmt"
                            << "loanDocument" << false;
    QTest::newRow("return") << "WSDocLoaningMgmt"
                            << "returnLoanedDocument" << false;
    QTest::newRow("hold") << "WSDocLoaningMgmt"
                          << "addDocumentToHoldQueue" << false;
    QTest::newRow("wish") << "WSDocMgmtNimbo"
                          << "addDocumentToWishList" << false;
    QTest::newRow("vote") << "WSDiscussionMgmt"
                          << "postVoteForDocument" << false;
    QTest::newRow("mark read") << "WSMessagingMgmt"
                               << "markMessageRead" << false;
    QTest::newRow("e-mail") << "WSUserMgmt"
                            << "changeUserEmail" << false;
    QTest::newRow("settings") << "WSUserMgmt"
                              << "changeUserSettingsWithValidation" << false;
    QTest::newRow("history delete") << "WSDocLoaningMgmt"
                                    << "deleteLoanHistory" << false;
    // A method starting with "get" followed by a lower-case letter is not treated as a read.
    QTest::newRow("lower-case after get") << "WSX"
                                          << "getaway" << false;
    // createBlockingSearch counts as cacheable only under WSSearchDocument.
    QTest::newRow("search creation elsewhere") << "WSX"
                                               << "createBlockingSearch" << false;
}

void TestServiceCache::allowList()
{
    QFETCH(QString, service);
    QFETCH(QString, method);
    QFETCH(bool, cacheable);
    QCOMPARE(KorvaneCallCache::isCacheable(service, method), cacheable);
}

Outcome TestServiceCache::run(
    const QString &service, const QString &method, const QVariantList &args)
{
    Outcome outcome;
    // QPointer becomes null if the call object is deleted, so the handler checks it before asking
    // isReplayed.
    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall(service, method, args);
    connect(call, &KorvaneCall::callResult, this,
        [&outcome, call](const KorvaneCallResult &result, bool success, const QString &message) {
            outcome.done = true;
            outcome.replayed = call && call->isReplayed();
            outcome.success = success;
            outcome.message = message;
            outcome.resultJSON = result.resultJSON();
        });
    // If call() returns false there is no waiting, and outcome keeps whatever the signal set so
    // far. A timeout marks the outcome with "no outcome".
    if (call->call() && !QTest::qWaitFor([&] { return outcome.done; }, EventWaitMs))
        outcome.message = QStringLiteral("no outcome");
    return outcome;
}

void TestServiceCache::offlineReplay()
{
    KorvaneAccess *access = KorvaneAccess::instance();
    const QString work = m_dir.filePath("replay");
    // The cache file will live under this folder's call_cache.
    access->setDirectory(QDir(work));
    access->setCallCacheEnabled(true);

    m_server.setResult("WSDocMgmt.getDocument", QVariantMap { { "title", "Emma" } });
    m_server.setResult("WSDocLoaningMgmt.loanDocument", QVariantMap { { "loaned", true } });
    // Gives this read a failing online answer, so no reply for it is stored.
    m_server.setError("WSDocMgmt.getDocuments", 490, "Bad token");

    const QVariantList docArgs { "tok", "doc-1" };
    const Outcome online = run("WSDocMgmt", "getDocument", docArgs);
    QVERIFY(online.success);
    QVERIFY(!online.replayed);
    QVERIFY(run("WSDocLoaningMgmt", "loanDocument", docArgs).success);
    QVERIFY(!run("WSDocMgmt", "getDocuments", { "tok", QStringList { "a" } }).success);

    // The server becomes unreachable.
    m_server.setProbeAccepting(false);
    // Refusing probe connections makes the manager report offline, and QTRY_VERIFY polls until it
    // does.
    QTRY_VERIFY(!NetworkAccessManager::instance()->isNetworkAvailable());
    // Clearing the request log lets the final check show that no offline call reached the server.
    m_server.clearRequests();

    const Outcome replayed = run("WSDocMgmt", "getDocument", docArgs);
    QVERIFY(replayed.success);
    // The caller learns that this is what the service said earlier, not what it holds now.
    QVERIFY(replayed.replayed);
    // The replayed JSON is exactly what the server returned online.
    QCOMPARE(replayed.resultJSON, QStringLiteral(R"({"title":"Emma"})"));

    const QString noNetwork = "Network not available at this moment to process this call.";
    const Outcome borrow = run("WSDocLoaningMgmt", "loanDocument", docArgs);
    QVERIFY(!borrow.success); // a change never succeeds offline
    QCOMPARE(borrow.message, noNetwork);
    QVERIFY(!borrow.replayed);
    // A read that failed online has no stored answer, so offline it fails like any other miss.
    const Outcome failedBefore = run("WSDocMgmt", "getDocuments", { "tok", QStringList { "a" } });
    QVERIFY(!failedBefore.success);
    QCOMPARE(failedBefore.message, noNetwork);
    // doc-2 was never fetched online, so there is nothing to replay.
    const Outcome never = run("WSDocMgmt", "getDocument", { "tok", "doc-2" });
    QVERIFY(!never.success);
    QCOMPARE(never.message, noNetwork);
    QVERIFY(!never.replayed);
    QVERIFY(m_server.requests().isEmpty());

    // Saved at exit: the read that succeeded, and null entries for the two offline misses of
    // read methods; nothing of the change or of the failed read.
    const QString path = KorvaneCallCache::instance()->path();
    // The file is expected to exist only once the singleton is released, which writes it.
    KorvaneCallCache::release();
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(work).absoluteFilePath("call_cache"));
    // false keeps the file that was just written, so it can be inspected.
    KorvaneCallCache saved(work, access->korvaneLocation(), false);
    // Rebuilds request bytes through the same JsonCodec as the calls, since lookups only match
    // identical bytes.
    const auto body = [](const QString &method, const QVariantList &args) {
        return JsonCodec::instance()
            ->streamJson(QVariantMap { { "method", method }, { "params", args } })
            .toUtf8();
    };
    // The three entries are the getDocument doc-1 reply plus null entries for the two offline read
    // misses.
    QCOMPARE(saved.count(), 3);
    QVERIFY(!saved.storedReply(body("WSDocMgmt.getDocument", docArgs)).isEmpty());
    QVERIFY(!saved.contains(body("WSDocLoaningMgmt.loanDocument", docArgs)));
    QVERIFY(saved.contains(body("WSDocMgmt.getDocuments", { "tok", QStringList { "a" } })));
    // The failed online read stored nothing, so this key exists only because of its later offline
    // miss, which left the value null.
    QVERIFY(
        saved.storedReply(body("WSDocMgmt.getDocuments", { "tok", QStringList { "a" } })).isNull());

    // Turns the probe back on and disables the cache, so the shared singleton and server end in
    // their starting state.
    m_server.setProbeAccepting(true);
    QTRY_VERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
    access->setCallCacheEnabled(false);
}

QTEST_GUILESS_MAIN(TestServiceCache)
#include "tst_service_cache.moc"
