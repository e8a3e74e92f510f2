#include "demolibrary.h"
#include "demolibraryserver.h"
#include "digitallibrary.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "networksettled.h"
#include "screen.h"
#include "searchmodel.h"
#include "standinserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The nature and the two demo libraries the tests use; signIn always uses the first patron of
// LibraryId.
const QString Nature = QStringLiteral("nimbo-us");
const QString LibraryId = QStringLiteral("1001");
const QString OtherLibraryId = QStringLiteral("1002");
// The sign-in and sign-out methods that tests script; init removes any scripted answer for both,
// so by default the demo library answers them.
const QString AuthMethod = QStringLiteral("WSAuthNimbo.authenticatePatron");
const QString DeAuthMethod = QStringLiteral("WSAuth.deAuthenticate");

// Permission bits of a path, setuid, setgid and sticky included (mask 07777), for comparison with
// modes such as 0700 or 0600. stat follows symbolic links, and a path that cannot be read gives 0,
// which matches no expected mode.
mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Result codes arrive as objects with a name member: named("SUCCESS") gives { name: "SUCCESS" }.
QVariantMap named(const QString &name)
{
    return QVariantMap { { QStringLiteral("name"), name } };
}

// A sign-in answer as the platform sends it; empty names leave their member out.
QVariantMap authAnswer(const QString &resultCode, const QString &patronCode, const QString &token,
    const QString &userName = QStringLiteral("1001:10010001"))
{
    // The user name, locale and timestamp members are always present. The default user name is
    // library id, colon, card, the form userName() splits.
    QVariantMap answer { { QStringLiteral("authenticatedUserName"), userName },
        { QStringLiteral("locale"), QStringLiteral("en_US") },
        { QStringLiteral("timestamp"), 1700000000000.0 } };
    // Leaving members out lets rows test answers with no result code, no patron code or no token.
    if (!resultCode.isEmpty())
        answer.insert(QStringLiteral("resultCode"), named(resultCode));
    if (!patronCode.isEmpty())
        answer.insert(QStringLiteral("patronAuthResultCode"), named(patronCode));
    if (!token.isEmpty())
        answer.insert(QStringLiteral("token"), token);
    return answer;
}

} // namespace

// QTest runs the private slots in declaration order, and each slot ending in _data supplies the
// rows for the slot of the same name without that suffix.
class TestLibraryAccount : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once before all tests; init and cleanup run around each test function and
    // around each of its data rows.
    void initTestCase();
    void init();
    void cleanup();

    void dataFolder_data();
    void dataFolder();
    void settingsFileNotRegular_data();
    void settingsFileNotRegular();
    void answerJudgement_data();
    void answerJudgement();
    void savedSignInAfterSuccessOnly();
    void savedSignInReplayed();
    void legacyPlainPin();
    void unreadableSavedPin();
    void incompleteSignInSendsNothing();
    void signInWhileSignedIn_data();
    void signInWhileSignedIn();
    void closeWhenServiceRefuses();
    void closeAndLogout();
    void userName_data();
    void userName();
    void tokens();
    void libraryProperties();
    void failedLibraryLookup();
    void stateCodes();
    void stateLibraries();
    void company();
    void autoSaveLoginLock();
    void clearLogin();
    void fromScript();
    void rightElideClip_data();
    void rightElideClip();
    void refresh();
    void modelsCreatedOnce_data();
    void modelsCreatedOnce();
    void refreshReloadsCatalogue();

private:
    // Returns an account that saves its sign-in; the caller owns it.
    std::unique_ptr<DigitalLibrary> makeAccount();
    // Look up a patron of a demo library by index. at() needs both the library id and the patron
    // index to exist.
    QString pinOf(const QString &libraryId, int patron = 0) const;
    QString cardOf(const QString &libraryId, int patron = 0) const;
    // Signs the account in at the first demo library with its first patron.
    bool signIn(DigitalLibrary &account);

    // m_server and m_demo live for the whole program, so sessions the demo library records persist
    // across tests. m_appData and m_boxes are made new in init and dropped in cleanup.
    StandinServer m_server;
    DemoLibrary m_demo;
    std::unique_ptr<QTemporaryDir> m_appData;
    std::unique_ptr<RecordingScreen> m_boxes;
};

// Order matters: the demo library is served and the server started before its probe port and URL
// go to the network manager and the service access, and network availability is checked only after
// that.
void TestLibraryAccount::initTestCase()
{
    // The saved PIN's key stays in a key file: tests never reach a desktop keyring.
    DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);
    // Accounts with no nature of their own fall back to this one; tokens() and savedSignInReplayed
    // depend on it.
    DigitalLibrary::setDefaultNatureId(Nature);
    serveDemoLibrary(m_server, m_demo);
    QVERIFY(m_server.start() != 0);
    NetworkAccessManager::setProbePort(m_server.probePort());
    KorvaneAccess::instance(m_server.url());
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
}

// Points APPDATA at a new temporary folder each time, so no test sees a settings file or saved
// sign-in left by another.
void TestLibraryAccount::init()
{
    m_appData = std::make_unique<QTemporaryDir>();
    QVERIFY(m_appData->isValid());
    qputenv("APPDATA", QFile::encodeName(m_appData->path()));
    // The data folder is APPDATA with this name appended, as dataFolder checks.
    qApp->setProperty("CacheDirectoryName", QStringLiteral("/NimboSkyshelf/PC/"));
    m_boxes = std::make_unique<RecordingScreen>();
    m_server.clearFaults();
    // Without these removals, an answer scripted by one test would be served to the next.
    m_server.removeMethod(AuthMethod);
    m_server.removeMethod(DeAuthMethod);
    m_server.clearRequests();
    // refresh() is refused within this many seconds after start-up. Tests that need a refresh set
    // 0 and then put 60 back, because the setting is static and shared by every account.
    DigitalLibrary::setRefreshInterval(60);
}

void TestLibraryAccount::cleanup()
{
    // The recorder and the temporary folder go with each test; the next init makes both again.
    m_boxes.reset();
    m_appData.reset();
}

// On a fresh account this keeps saving on. autoSaveLoginLock shows that turning saving off cannot
// be undone, and that signing in or creating a model fixes the setting.
std::unique_ptr<DigitalLibrary> TestLibraryAccount::makeAccount()
{
    auto account = std::make_unique<DigitalLibrary>();
    account->setAutoSaveLogin(true);
    return account;
}

// The demo library's PIN for the patron at that index.
QString TestLibraryAccount::pinOf(const QString &libraryId, int patron) const
{
    const auto &data = m_demo.data();
    return data.libraries.at(data.libraryIndex(libraryId)).patrons.at(patron).pin;
}

// The demo library's card number for the patron at that index.
QString TestLibraryAccount::cardOf(const QString &libraryId, int patron) const
{
    const auto &data = m_demo.data();
    return data.libraries.at(data.libraryIndex(libraryId)).patrons.at(patron).card;
}

// Sets the nature before login, which takes library id, card and PIN. The result is true only when
// the answer is accepted and carries a token (see answerJudgement).
bool TestLibraryAccount::signIn(DigitalLibrary &account)
{
    account.setNatureName(Nature);
    return account.login(LibraryId, cardOf(LibraryId), pinOf(LibraryId));
}

// Each row picks how APPDATA is set, whether the folder name is set, which base is expected, and
// any extra preparation.
void TestLibraryAccount::dataFolder_data()
{
    // appData: 0 usable, 1 unset, 2 empty, 3 missing, 4 a file, 5 read-only.
    QTest::addColumn<int>("appData");
    QTest::addColumn<bool>("withName");
    QTest::addColumn<bool>("expectAppData");
    // setup: 0 nothing more, 1 the per-user base does not exist yet, 2 an older, looser data
    // folder is there already.
    QTest::addColumn<int>("setup");

    // expectAppData is true only when APPDATA names an existing, writable folder. Every other case
    // falls back to XDG_DATA_HOME.
    QTest::newRow("APPDATA and name") << 0 << true << true << 0;
    QTest::newRow("APPDATA, fallback name") << 0 << false << true << 0;
    QTest::newRow("unset") << 1 << true << false << 0;
    QTest::newRow("empty") << 2 << true << false << 0;
    QTest::newRow("missing folder") << 3 << true << false << 0;
    QTest::newRow("a file") << 4 << true << false << 0;
    QTest::newRow("read-only") << 5 << false << false << 0;
    // setup 1 points XDG_DATA_HOME at a nested path that does not exist yet, so the account has to
    // create it on its way.
    QTest::newRow("base made on the way") << 1 << true << false << 1;
    QTest::newRow("base made, fallback name") << 1 << false << false << 1;
    QTest::newRow("older loose folder") << 0 << true << true << 2;
}

void TestLibraryAccount::dataFolder()
{
    QFETCH(int, appData);
    QFETCH(bool, withName);
    QFETCH(bool, expectAppData);
    QFETCH(int, setup);

    // root ignores permission bits, so the 0500 folder would still be writable and the row's
    // fallback would not happen.
    if (appData == 5 && ::geteuid() == 0)
        QSKIP("root writes to read-only folders");
    QTemporaryDir root;
    const QString appDataPath = root.filePath(QStringLiteral("appdata"));
    // Both bases sit under a temporary root, so nothing outside it is touched.
    const QString xdgData
        = root.filePath(setup == 1 ? QStringLiteral("home/.local/share") : QStringLiteral("xdg"));
    QVERIFY(QDir().mkpath(appDataPath));
    // Only setup 1 leaves the XDG base uncreated.
    if (setup != 1)
        QVERIFY(QDir().mkpath(xdgData));
    // XDG_DATA_HOME is process-wide, so it is saved here and put back at the end.
    const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(xdgData));
    switch (appData) {
    case 0:
        qputenv("APPDATA", QFile::encodeName(appDataPath));
        break;
    case 1:
        qunsetenv("APPDATA");
        break;
    case 2:
        // Set, but empty.
        qputenv("APPDATA", "");
        break;
    case 3:
        // A path under the root that is never created.
        qputenv("APPDATA", QFile::encodeName(root.filePath(QStringLiteral("none"))));
        break;
    case 4: {
        // The QFile closes when the block ends, leaving an empty regular file where a folder is
        // expected.
        QFile file(root.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        qputenv("APPDATA", QFile::encodeName(file.fileName()));
        break;
    }
    case 5:
        // 0500 gives the owner read and search rights but no write.
        QVERIFY(::chmod(QFile::encodeName(appDataPath).constData(), 0500) == 0);
        qputenv("APPDATA", QFile::encodeName(appDataPath));
        break;
    }
    // With no property set, the account uses its fallback name.
    if (!withName)
        qApp->setProperty("CacheDirectoryName", QVariant());

    // With the fallback name there is no separator: a base of root/xdg gives root/xdg with the
    // name joined straight on, a sibling of xdg rather than a child.
    const QString base = expectAppData ? appDataPath : xdgData;
    // The name is appended as it stands: the fallback brings no separator of its own.
    const QString expected = withName ? base + QStringLiteral("/NimboSkyshelf/PC")
                                      : base + QStringLiteral("VelloxDigitalLibrary");
    // A folder made beforehand with 0755, so the test can see the account tighten it to 0700.
    if (setup == 2) {
        QVERIFY(QDir().mkpath(expected));
        QVERIFY(::chmod(QFile::encodeName(expected).constData(), 0755) == 0);
    }
    {
        // The account lives in this block so it is gone before the permission and environment are
        // restored.
        DigitalLibrary account;
        QCOMPARE(account.dataDirectory().absolutePath(), expected);
        QVERIFY(QFileInfo(expected).isDir());
        // The data folder ends at 0700 whatever was there before, including setup 2's 0755.
        QCOMPARE(modeOf(expected), mode_t(0700));
        // The middle folder the account made is also 0700. Setup 2 made it through mkpath, so its
        // mode there is not the account's.
        if (withName && setup != 2)
            QCOMPARE(modeOf(base + QStringLiteral("/NimboSkyshelf")), mode_t(0700));
        // The base and the folders above it are left as they are.
        if (setup == 1) {
            // umask can only be read by setting it, so it is set to 0 and put back at once.
            // Folders that mkpath makes get 0777 minus the mask: a mask of 022 gives 0755.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            // With the fallback name the base itself is not even made (the folder is its
            // sibling).
            if (withName)
                QCOMPARE(modeOf(xdgData), mode_t(0777 & ~mask));
            // The folders above the base, home/.local and home, keep the umask mode rather than
            // 0700.
            QCOMPARE(modeOf(QFileInfo(xdgData).absolutePath()), mode_t(0777 & ~mask));
            QCOMPARE(modeOf(root.filePath(QStringLiteral("home"))), mode_t(0777 & ~mask));
        }
        // The settings file is DigitalLibrary.ini inside the data folder.
        QCOMPARE(QFileInfo(account.settings()->fileName()).absoluteFilePath(),
            expected + QStringLiteral("/DigitalLibrary.ini"));
        // A write and sync must succeed and leave the file readable and writable only by its
        // owner.
        account.settings()->setValue(QStringLiteral("EBook/BookID"), QStringLiteral("x"));
        account.settings()->sync();
        QCOMPARE(account.settings()->status(), QSettings::NoError);
        QCOMPARE(modeOf(account.settings()->fileName()), mode_t(0600));
    }
    ::chmod(QFile::encodeName(appDataPath).constData(), 0700);
    // The chmod just above gives the read-only row's folder back its write bit so the temporary
    // root can be removed; then XDG_DATA_HOME is restored.
    qputenv("XDG_DATA_HOME", oldXdg);
}

void TestLibraryAccount::settingsFileNotRegular_data()
{
    // What lies at the settings file's name: 0 a named pipe, 1 a link to an endless device,
    // 2 a link to a file elsewhere.
    QTest::addColumn<int>("kind");
    QTest::newRow("named pipe") << 0;
    QTest::newRow("link to a device") << 1;
    QTest::newRow("link to a file") << 2;
}

// Whatever sits at the settings file's name, the account must start with empty settings and must
// not touch the thing the name points to.
void TestLibraryAccount::settingsFileNotRegular()
{
    QFETCH(int, kind);
    QString settingsPath;
    {
        // A throwaway account, used only to learn the settings path; it is gone before the file is
        // replaced.
        DigitalLibrary probe;
        settingsPath = probe.settings()->fileName();
    }
    // The file is removed so a pipe or link can take its name.
    QFile::remove(settingsPath);
    const QString outside = m_appData->filePath(QStringLiteral("elsewhere.ini"));
    {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Settings the account must neither read through the link nor overwrite.
        file.write("[login]\nusername=other\n");
    }
    switch (kind) {
    case 0:
        // Opening a FIFO for reading blocks until a writer appears, so a plain open would hang.
        QVERIFY(::mkfifo(QFile::encodeName(settingsPath).constData(), 0600) == 0);
        break;
    case 1:
        // /dev/zero never ends, so reading it through the link would not finish.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), settingsPath));
        break;
    case 2:
        QVERIFY(QFile::link(outside, settingsPath));
        break;
    }

    // Starts without blocking, with empty settings that are written to a file of its own.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings file is not a regular file"));
    {
        // Starts with no keys, and a write reaches a file of its own.
        DigitalLibrary account;
        QVERIFY(account.settings()->allKeys().isEmpty());
        account.settings()->setValue(QStringLiteral("EBook/BookID"), QStringLiteral("x"));
        account.settings()->sync();
        QCOMPARE(account.settings()->status(), QSettings::NoError);
    }
    // The pipe or link has been replaced by a regular file with mode 0600.
    const QFileInfo info(settingsPath);
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isFile());
    QCOMPARE(modeOf(settingsPath), mode_t(0600));
    // The link's target still holds exactly what was written above.
    QFile outsideFile(outside);
    QVERIFY(outsideFile.open(QIODevice::ReadOnly));
    QCOMPARE(outsideFile.readAll(), QByteArray("[login]\nusername=other\n"));
}

// The rows lay down the rules. An answer is accepted when either code names SUCCESS, and it signs
// in only when it also has a token. ILS_SERVICE_DOWN gives the "not available" text.
// UNEXPECTED_ERROR, an error answer or HTTP 500 give "try again". Any other refusal, including an
// unknown or missing code, gives the invalid id text.
void TestLibraryAccount::answerJudgement_data()
{
    QTest::addColumn<int>("callFails"); // 0 answers, 1 error answer, 2 HTTP 500
    QTest::addColumn<QString>("resultCode");
    QTest::addColumn<QString>("patronCode");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");

    const QString invalid = QStringLiteral("Invalid id or Password.");
    const QString down = QStringLiteral("Library server currently not available.");
    const QString again = QStringLiteral("Please try again.");
    QTest::newRow("success") << 0 << "SUCCESS"
                             << "SUCCESS"
                             << "tok" << true << QString();
    // A SUCCESS result code is accepted even when the patron code says AUTHENTICATION_FAILURE.
    QTest::newRow("success flag wins over code") << 0 << "SUCCESS"
                                                 << "AUTHENTICATION_FAILURE"
                                                 << "tok" << true << QString();
    // Accepted with no box, but login returns false and nothing is saved, because there is no
    // token.
    QTest::newRow("success without token") << 0 << "SUCCESS"
                                           << "SUCCESS" << QString() << true << QString();
    QTest::newRow("wrong pin") << 0 << "FAILURE"
                               << "AUTHENTICATION_FAILURE" << QString() << false << invalid;
    // A token in a refused answer does not sign the patron in.
    QTest::newRow("wrong pin, with token") << 0 << "FAILURE"
                                           << "AUTHENTICATION_FAILURE"
                                           << "tok" << false << invalid;
    QTest::newRow("unknown code name") << 0 << "FAILURE"
                                       << "LOCKED" << QString() << false << invalid;
    QTest::newRow("no code") << 0 << "FAILURE" << QString() << QString() << false << invalid;
    QTest::newRow("lending system down") << 0 << "FAILURE"
                                         << "ILS_SERVICE_DOWN" << QString() << false << down;
    // A patron code of SUCCESS is also accepted when the result code is FAILURE.
    QTest::newRow("code SUCCESS, flag false") << 0 << "FAILURE"
                                              << "SUCCESS"
                                              << "tok" << true << QString();
    QTest::newRow("code SUCCESS, flag false, no token")
        << 0 << "FAILURE"
        << "SUCCESS" << QString() << true << QString();
    QTest::newRow("unexpected error") << 0 << "FAILURE"
                                      << "UNEXPECTED_ERROR"
                                      << "tok" << false << again;
    QTest::newRow("error answer") << 1 << QString() << QString() << QString() << false << again;
    QTest::newRow("server error") << 2 << QString() << QString() << QString() << false << again;
}

void TestLibraryAccount::answerJudgement()
{
    QFETCH(int, callFails);
    QFETCH(QString, resultCode);
    QFETCH(QString, patronCode);
    QFETCH(QString, token);
    QFETCH(bool, accepted);
    QFETCH(QString, message);

    // callFails 1 scripts an error answer. callFails 2 scripts an answer and also adds an
    // HttpStatus 500 fault for the method.
    if (callFails == 1) {
        m_server.setError(AuthMethod, 500, QStringLiteral("internal"));
    } else {
        m_server.setResult(AuthMethod, authAnswer(resultCode, patronCode, token));
        if (callFails == 2) {
            StandinFault fault;
            fault.kind = StandinFault::HttpStatus;
            fault.httpStatus = 500;
            m_server.setFault(AuthMethod, fault);
        }
    }
    auto account = makeAccount();
    account->setNatureName(Nature);
    QSignalSpy patronInfo(account.get(), &DigitalLibrary::patronInfoChanged);
    QSignalSpy loggedIn(account.get(), &DigitalLibrary::loggedIn);

    // For "success without token": accepted is true but the token is empty, so login and
    // isSignedIn are false, loggedIn does not fire and nothing is saved, yet patronInfoChanged
    // fires once.
    const bool signedIn = accepted && !token.isEmpty();
    QCOMPARE(
        account->login(LibraryId, QStringLiteral("10010001"), QStringLiteral("pin")), signedIn);
    QCOMPARE(account->isSignedIn(), signedIn);
    QCOMPARE(account->patronToken(), signedIn ? token : QString());
    QCOMPARE(patronInfo.count(), accepted ? 1 : 0);
    QCOMPARE(loggedIn.count(), signedIn ? 1 : 0);
    QCOMPARE(account->hasSavedLogin(), signedIn);
    // Rows with no message show no box. The others show exactly one, titled "Unable to Login".
    if (message.isEmpty()) {
        QVERIFY2(m_boxes->messages().isEmpty(), qPrintable(m_boxes->texts().join('|')));
    } else {
        QCOMPARE(m_boxes->messages().size(), 1);
        QCOMPARE(m_boxes->messages().first().title, QStringLiteral("Unable to Login"));
        QCOMPARE(m_boxes->messages().first().text, message);
    }
    // A signed-in patron has the library loaded.
    QCOMPARE(account->libraryID(), signedIn ? LibraryId : QString());
    // The PIN is kept only while signed in.
    QCOMPARE(account->password(), signedIn ? QStringLiteral("pin") : QString());
}

void TestLibraryAccount::savedSignInAfterSuccessOnly()
{
    // A wrong PIN (the right one with "0" appended) is refused, and no part of the sign-in, PIN
    // included, is saved.
    auto account = makeAccount();
    account->setNatureName(Nature);
    const QString pin = pinOf(LibraryId);
    QVERIFY(!account->login(LibraryId, cardOf(LibraryId), pin + QStringLiteral("0")));
    QCOMPARE(m_boxes->texts(), QStringList { QStringLiteral("Invalid id or Password.") });
    QVERIFY(!account->hasSavedLogin());
    QVERIFY(account->settings()->value(QStringLiteral("login/password")).toString().isEmpty());

    QSignalSpy loggedIn(account.get(), &DigitalLibrary::loggedIn);
    // The correct PIN saves library, card and nature, and the PIN sealed under a "v1:" prefix.
    QVERIFY(account->login(LibraryId, cardOf(LibraryId), pin));
    QCOMPARE(loggedIn.count(), 1);
    QVERIFY(account->hasSavedLogin());
    const QString fileName = account->settings()->fileName();
    // A separate QSettings on the same file shows what is on disk.
    QSettings saved(fileName, QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("login/libraryID")).toString(), LibraryId);
    QCOMPARE(saved.value(QStringLiteral("login/userName")).toString(), cardOf(LibraryId));
    QCOMPARE(saved.value(QStringLiteral("login/nature")).toString(), Nature);
    const QString stored = saved.value(QStringLiteral("login/password")).toString();
    QVERIFY2(stored.startsWith(QLatin1String("v1:")), qPrintable(stored));

    // The PIN is nowhere in the file, nor in any other file of the folder.
    const QDir folder = account->dataDirectory();
    // Every file, hidden ones included, is searched for the PIN's UTF-8 bytes, the key file among
    // them.
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(folder.filePath(entry));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(pin.toUtf8()), qPrintable(entry));
    }
    QCOMPARE(modeOf(fileName), mode_t(0600));
    // The key file, like the settings, is readable and writable only by its owner.
    QCOMPARE(modeOf(folder.filePath(QStringLiteral("pin.key"))), mode_t(0600));
    QCOMPARE(account->userName(), cardOf(LibraryId));
    // The authenticated name is library id, colon, card, as the demo library answers it.
    QCOMPARE(account->authenticatedUserName(), LibraryId + ':' + cardOf(LibraryId));
    QVERIFY(!account->userEmail().isEmpty());
}

void TestLibraryAccount::savedSignInReplayed()
{
    {
        // A first account saves a sign-in and is closed locally. Its scope ends it before a second
        // account reads the file.
        auto first = makeAccount();
        QVERIFY(signIn(*first));
        QVERIFY(first->close(false));
    }
    m_server.clearRequests();
    auto account = makeAccount();
    // The new account has no nature yet, but the saved sign-in makes login() with no arguments
    // replay it and take the saved nature, emitting natureNameChanged once.
    QVERIFY(account->natureName().isEmpty());
    QVERIFY(account->hasSavedLogin());
    QSignalSpy natureChanged(account.get(), &DigitalLibrary::natureNameChanged);
    QVERIFY(account->login());
    QCOMPARE(natureChanged.count(), 1);
    QCOMPARE(account->natureName(), Nature);
    const auto sent = m_server.requestsFor(AuthMethod);
    QCOMPARE(sent.size(), 1);
    // The sign-in parameters in order: library id, card, PIN, nature, then true.
    QCOMPARE(sent.first().params.value(0).toString(), LibraryId);
    QCOMPARE(sent.first().params.value(1).toString(), cardOf(LibraryId));
    QCOMPARE(sent.first().params.value(2).toString(), pinOf(LibraryId));
    QCOMPARE(sent.first().params.value(3).toString(), Nature);
    QCOMPARE(sent.first().params.value(4).toBool(), true);
    QVERIFY(account->close(false));

    // A PIN given without library and card still takes the saved sign-in, saved PIN included.
    m_server.clearRequests();
    // The typed PIN is ignored and the saved one is sent.
    QVERIFY(account->login(QString(), QString(), QStringLiteral("typed")));
    QCOMPARE(
        m_server.requestsFor(AuthMethod).value(0).params.value(2).toString(), pinOf(LibraryId));

    // An empty saved nature reads as the default one.
    QVERIFY(account->close(false));
    // The nature set on the account before the replay is replaced as well.
    account->settings()->setValue(QStringLiteral("login/nature"), QString());
    account->setNatureName(QStringLiteral("nimbo-ca"));
    QVERIFY(account->login());
    QCOMPARE(account->natureName(), Nature);
}

void TestLibraryAccount::legacyPlainPin()
{
    // Writes the sign-in as older settings held it, with the PIN in plain text.
    const QString pin = pinOf(LibraryId);
    QString fileName;
    {
        DigitalLibrary probe;
        fileName = probe.settings()->fileName();
    }
    {
        // QSettings writes to disk when destroyed, so the block ends before the account reads the
        // file.
        QSettings old(fileName, QSettings::IniFormat);
        old.setValue(QStringLiteral("login/libraryID"), LibraryId);
        old.setValue(QStringLiteral("login/userName"), cardOf(LibraryId));
        old.setValue(QStringLiteral("login/password"), pin);
        old.setValue(QStringLiteral("login/nature"), Nature);
    }
    auto account = makeAccount();
    // The plain PIN is sent as it is and rewritten sealed, after which the file no longer holds
    // it.
    QVERIFY(account->login());
    QCOMPARE(m_server.requestsFor(AuthMethod).value(0).params.value(2).toString(), pin);
    const QString stored = QSettings(fileName, QSettings::IniFormat)
                               .value(QStringLiteral("login/password"))
                               .toString();
    QVERIFY2(stored.startsWith(QLatin1String("v1:")), qPrintable(stored));
    QVERIFY(!stored.contains(pin));

    // A wrong old PIN is refused by the library, and the patron is told so.
    QVERIFY(account->close(false));
    // A plain saved PIN is still sent even when wrong; the library refuses it and the usual box is
    // shown.
    account->settings()->setValue(QStringLiteral("login/password"), QStringLiteral("0000x"));
    QVERIFY(!account->login());
    QCOMPARE(m_boxes->texts(), QStringList { QStringLiteral("Invalid id or Password.") });
}

void TestLibraryAccount::unreadableSavedPin()
{
    // Removing the key file after a saved sign-in leaves a sealed PIN that cannot be opened.
    auto account = makeAccount();
    QVERIFY(signIn(*account));
    QVERIFY(account->close(false));
    // The key is gone: the sealed PIN cannot be opened and is not sent as anything else.
    QVERIFY(QFile::remove(account->dataDirectory().filePath(QStringLiteral("pin.key"))));
    m_server.clearRequests();
    QTest::ignoreMessage(QtWarningMsg, "The saved PIN cannot be opened; it is ignored");
    // login fails without any request and without a box; the warning is the only sign.
    QVERIFY(!account->login());
    QVERIFY(m_server.requestsFor(AuthMethod).isEmpty());
    QVERIFY(m_boxes->messages().isEmpty());
}

void TestLibraryAccount::incompleteSignInSendsNothing()
{
    // With no saved sign-in to fill the gaps, login with nothing, with only a library, or with
    // only a card returns false before any call, box or signal.
    auto account = makeAccount();
    QSignalSpy patronInfo(account.get(), &DigitalLibrary::patronInfoChanged);
    QVERIFY(!account->hasSavedLogin());
    QVERIFY(!account->login());
    QVERIFY(!account->login(LibraryId));
    QVERIFY(!account->login(QString(), cardOf(LibraryId)));
    QVERIFY(m_server.requestsFor(AuthMethod).isEmpty());
    QVERIFY(m_boxes->messages().isEmpty());
    QCOMPARE(patronInfo.count(), 0);
}

void TestLibraryAccount::signInWhileSignedIn_data()
{
    QTest::addColumn<QString>("libraryId");
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("same");
    // Only the first row repeats the signed-in library and card; the PIN given does not matter.
    QTest::newRow("same") << LibraryId << QStringLiteral("10010001") << true;
    QTest::newRow("other card") << LibraryId << QStringLiteral("10010002") << false;
    QTest::newRow("other library") << OtherLibraryId << QStringLiteral("10010001") << false;
    QTest::newRow("empty") << QString() << QString() << false;
}

void TestLibraryAccount::signInWhileSignedIn()
{
    QFETCH(QString, libraryId);
    QFETCH(QString, card);
    QFETCH(bool, same);
    // Confirms that the "same" row's card really is the first patron's.
    QCOMPARE(cardOf(LibraryId), QStringLiteral("10010001"));
    auto account = makeAccount();
    QVERIFY(signIn(*account));
    const QString token = account->patronToken();
    m_server.clearRequests();
    QSignalSpy patronInfo(account.get(), &DigitalLibrary::patronInfoChanged);
    QSignalSpy loggedIn(account.get(), &DigitalLibrary::loggedIn);
    // While signed in, login returns true only for the same library and card. In no row does it
    // send a request, emit a signal, show a box or change the token, and empty texts do not replay
    // the saved sign-in.
    QCOMPARE(account->login(libraryId, card, QStringLiteral("whatever")), same);
    QVERIFY(m_server.requests().isEmpty());
    QCOMPARE(patronInfo.count(), 0);
    QCOMPARE(loggedIn.count(), 0);
    QCOMPARE(account->patronToken(), token);
    QVERIFY(m_boxes->messages().isEmpty());
}

void TestLibraryAccount::closeWhenServiceRefuses()
{
    // With the sign-out method refused, close() with its default argument and logout() both return
    // false and leave the patron fully signed in.
    auto account = makeAccount();
    QVERIFY(signIn(*account));
    const QString token = account->patronToken();
    m_server.setError(DeAuthMethod, 500, QStringLiteral("refused"));
    QSignalSpy patronInfo(account.get(), &DigitalLibrary::patronInfoChanged);
    QSignalSpy loggedOut(account.get(), &DigitalLibrary::loggedOut);

    QVERIFY(!account->close());
    QVERIFY(!account->logout());
    QVERIFY(account->isSignedIn());
    QCOMPARE(account->patronToken(), token);
    QCOMPARE(account->userName(), cardOf(LibraryId));
    QCOMPARE(account->password(), pinOf(LibraryId));
    QCOMPARE(patronInfo.count(), 0);
    QCOMPARE(loggedOut.count(), 0);
    // Each refusal is told.
    QCOMPARE(m_boxes->messages().size(), 2);
    QCOMPARE(m_boxes->messages().first().title, QStringLiteral("Unable to Logout"));
    // The sign-out call carries the patron token as its first parameter.
    QCOMPARE(m_server.requestsFor(DeAuthMethod).value(0).params.value(0).toString(), token);
}

void TestLibraryAccount::closeAndLogout()
{
    auto account = makeAccount();
    // Neither works before a sign-in.
    QVERIFY(!account->close(false));
    QVERIFY(!account->logout());

    QVERIFY(signIn(*account));
    m_server.clearRequests();
    QSignalSpy patronInfo(account.get(), &DigitalLibrary::patronInfoChanged);
    QSignalSpy loggedOut(account.get(), &DigitalLibrary::loggedOut);
    // close(false) sends nothing. It clears card and PIN and emits patronInfoChanged once, but not
    // loggedOut.
    QVERIFY(account->close(false));
    QVERIFY(m_server.requests().isEmpty());
    QCOMPARE(patronInfo.count(), 1);
    QCOMPARE(loggedOut.count(), 0);
    QVERIFY(!account->isSignedIn());
    QVERIFY(account->userName().isEmpty());
    QVERIFY(account->password().isEmpty());
    // Library, nature and saved sign-in survive.
    QCOMPARE(account->libraryID(), LibraryId);
    QCOMPARE(account->natureName(), Nature);
    QVERIFY(account->hasSavedLogin());

    QVERIFY(signIn(*account));
    const QString token = account->patronToken();
    m_server.clearRequests();
    // logout sends one sign-out with the token, emits loggedOut and keeps the saved sign-in.
    QVERIFY(account->logout());
    QCOMPARE(loggedOut.count(), 1);
    QCOMPARE(m_server.requestsFor(DeAuthMethod).size(), 1);
    QCOMPARE(m_server.requestsFor(DeAuthMethod).first().params.value(0).toString(), token);
    QVERIFY(!account->isSignedIn());
    QVERIFY(account->hasSavedLogin());
    QVERIFY(m_boxes->messages().isEmpty());
    // The service has ended the session: the old token no longer works.
    QCOMPARE(m_demo.answer(QStringLiteral("WSUserMgmt.getUser"), { token })
                 .contains(QStringLiteral("error")),
        true);
}

void TestLibraryAccount::userName_data()
{
    // userName drops everything up to the first colon: "1001:10010001:X" gives "10010001:X", and a
    // name with no colon gives an empty one.
    QTest::addColumn<QString>("authenticated");
    QTest::addColumn<QString>("expected");
    QTest::newRow("library and card") << "1001:10010001"
                                      << "10010001";
    QTest::newRow("three parts") << "1001:10010001:X"
                                 << "10010001:X";
    QTest::newRow("no colon") << "10010001" << QString();
}

void TestLibraryAccount::userName()
{
    QFETCH(QString, authenticated);
    QFETCH(QString, expected);
    // The scripted answer carries the row's authenticated name in place of the default.
    m_server.setResult(AuthMethod,
        authAnswer(QStringLiteral("SUCCESS"), QStringLiteral("SUCCESS"), QStringLiteral("tok"),
            authenticated));
    auto account = makeAccount();
    QVERIFY(signIn(*account));
    QCOMPARE(account->userName(), expected);
    QCOMPARE(account->authenticatedUserName(), authenticated);
}

void TestLibraryAccount::tokens()
{
    // Before any library, both tokens are the default nature.
    auto account = makeAccount();
    QSignalSpy libraryInfo(account.get(), &DigitalLibrary::libraryInfoChanged);
    QCOMPARE(account->libraryToken(), Nature);
    QCOMPARE(account->token(), Nature);
    QVERIFY(account->patronToken().isEmpty());

    account->setNatureName(Nature);
    QVERIFY(account->connectToLibrary(Nature, LibraryId));
    QCOMPARE(libraryInfo.count(), 1);
    // After connecting, the library token is nature, ":libraryID:", id: "nimbo-us:libraryID:1001".
    const QString libraryToken = Nature + QStringLiteral(":libraryID:") + LibraryId;
    QCOMPARE(account->libraryToken(), libraryToken);
    QCOMPARE(account->token(), libraryToken);
    // The same library again needs no call.
    m_server.clearRequests();
    // A library id already connected returns true with no call and no signal, even with another
    // nature given.
    QVERIFY(account->connectToLibrary(QStringLiteral("other"), LibraryId));
    QVERIFY(m_server.requests().isEmpty());
    QCOMPARE(libraryInfo.count(), 1);

    // While signed in, token() is the patron token; after logout it is the library token again.
    QVERIFY(signIn(*account));
    QVERIFY(!account->patronToken().isEmpty());
    QCOMPARE(account->token(), account->patronToken());
    QCOMPARE(account->libraryToken(), libraryToken);
    QVERIFY(account->logout());
    QCOMPARE(account->token(), libraryToken);
}

void TestLibraryAccount::libraryProperties()
{
    auto account = makeAccount();
    // Before a library is connected these are empty or zero.
    QCOMPARE(account->name(), QString());
    QCOMPARE(account->countryName(), QString());
    QCOMPARE(account->creationYear(), 0);
    QCOMPARE(account->maxLoanedDocuments(), 0);
    QVERIFY(!account->supportsLoanHistory());

    account->setNatureName(Nature);
    QVERIFY(account->connectToLibrary(Nature, LibraryId));
    // The values read through the meta-object come from the demo library's record for LibraryId.
    const auto &demo = m_demo.data().libraries.at(m_demo.data().libraryIndex(LibraryId));
    QCOMPARE(account->property("id").toString(), LibraryId);
    QCOMPARE(account->property("name").toString(), demo.name);
    QCOMPARE(account->property("city").toString(), demo.city);
    QCOMPARE(account->property("state").toString(), demo.state);
    QCOMPARE(account->property("countryCode").toString(), QStringLiteral("US"));
    QCOMPARE(account->property("countryName").toString(), QStringLiteral("United States"));
    QCOMPARE(account->property("maxLoanedDocuments").toInt(), demo.maxLoanedDocuments);
    QCOMPARE(account->property("maxHeldDocuments").toInt(), demo.maxHeldDocuments);
    QCOMPARE(account->property("requiresPatronPassword").toBool(), demo.patronPin);
    // Both property names give the same value.
    QCOMPARE(account->property("maxReservationTime"), account->property("maxHoldReservationTime"));
    QCOMPARE(account->creationYear(), account->creationDate().date().year());
    QVERIFY(account->creationYear() >= 2010);
    QCOMPARE(account->supportsLoanHistory(), demo.supportsLoanHistory);

    // The logo and cover URLs are built on the server's host under /delivery/img, with their query
    // items in the order shown.
    const QUrl logo(account->logoImageURL());
    QCOMPARE(logo.path(), QStringLiteral("/delivery/img"));
    QCOMPARE(logo.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(QUrlQuery(logo).queryItems(),
        (QList<QPair<QString, QString>> { { "type", "library" }, { "libraryID", LibraryId } }));
    const QUrl cover(account->mediumCover(QStringLiteral("42")));
    QCOMPARE(cover.path(), QStringLiteral("/delivery/img"));
    QCOMPARE(QUrlQuery(cover).queryItems(),
        (QList<QPair<QString, QString>> {
            { "documentID", "42" }, { "type", "DOCUMENTIMAGE" }, { "size", "NORMAL" } }));
    // Big and small covers differ from the medium one only in the size item.
    QVERIFY(account->bigCover(QStringLiteral("42")).endsWith(QLatin1String("size=LARGE")));
    QVERIFY(account->smallCover(QStringLiteral("42")).endsWith(QLatin1String("size=SMALL")));
}

void TestLibraryAccount::failedLibraryLookup()
{
    auto account = makeAccount();
    QSignalSpy libraryInfo(account.get(), &DigitalLibrary::libraryInfoChanged);
    // An unknown library id is refused, emits nothing and leaves the library id empty.
    QVERIFY(!account->connectToLibrary(Nature, QStringLiteral("9999")));
    QCOMPARE(libraryInfo.count(), 0);
    QVERIFY(account->libraryID().isEmpty());

    // The sign-in still succeeds when its library cannot be read.
    m_server.setError(QStringLiteral("WSLibraryMgmt.getLibraryByID"), 500, QStringLiteral("x"));
    // Signing in still succeeds while the library lookup errors, but the library stays unset.
    QVERIFY(signIn(*account));
    QVERIFY(account->libraryID().isEmpty());
    QCOMPARE(libraryInfo.count(), 0);
    // init removes only the sign-in and sign-out answers, so without this the error would reach
    // later tests.
    m_server.removeMethod(QStringLiteral("WSLibraryMgmt.getLibraryByID"));
}

void TestLibraryAccount::stateCodes()
{
    auto account = makeAccount();
    // The state codes for a known nature. An empty or unknown nature gives an empty list.
    QCOMPARE(account->stateCodes(Nature),
        (QStringList { QStringLiteral("CA"), QStringLiteral("NY"), QStringLiteral("TX"),
            QStringLiteral("WA") }));
    QCOMPARE(account->stateCodes(QString()), QStringList());
    QCOMPARE(account->stateCodes(QStringLiteral("unknown")), QStringList());
}

void TestLibraryAccount::stateLibraries()
{
    auto account = makeAccount();
    account->setNatureName(Nature);
    // A lower-case name sorts where its upper-case form would.
    const auto pairs = account->librariesInState(QStringLiteral("NY"));
    // Pairs are name then id. The lower-case name comes before the second NY library because 'e'
    // precedes 'h' when case is ignored, though a plain comparison would put upper-case 'H' first.
    QCOMPARE(pairs.size(), 2);
    QCOMPARE(pairs.at(0).first, QStringLiteral("elm ridge community library"));
    QCOMPARE(pairs.at(0).second, OtherLibraryId);
    QCOMPARE(pairs.at(1).second, LibraryId);

    // What QML reads: an array of objects, or null.
    QJSEngine engine;
    // stateLibraries returns a QVariant that becomes an array of objects with id and name. An
    // empty or invalid state gives null, and an unknown state gives an empty array.
    const QJSValue list = engine.toScriptValue(account->stateLibraries(QStringLiteral("NY")));
    QVERIFY(list.isArray());
    QCOMPARE(list.property(QStringLiteral("length")).toInt(), 2);
    QCOMPARE(list.property(0).property(QStringLiteral("id")).toString(), OtherLibraryId);
    QCOMPARE(list.property(1).property(QStringLiteral("name")).toString(),
        QStringLiteral("Hudson Falls Public Library"));
    QVERIFY(engine.toScriptValue(account->stateLibraries(QString())).isNull());
    QVERIFY(engine.toScriptValue(account->stateLibraries(QVariant())).isNull());
    const QJSValue none = engine.toScriptValue(account->stateLibraries(QStringLiteral("ZZ")));
    QVERIFY(none.isArray());
    QCOMPARE(none.property(QStringLiteral("length")).toInt(), 0);

    // Through the meta-object, as QML calls it.
    QVariant viaMeta;
    // Callable by name with a QVariant argument; "CA" has one library.
    QVERIFY(QMetaObject::invokeMethod(account.get(), "stateLibraries",
        Q_RETURN_ARG(QVariant, viaMeta), Q_ARG(QVariant, QStringLiteral("CA"))));
    QCOMPARE(viaMeta.toList().size(), 1);
}

void TestLibraryAccount::company()
{
    auto account = makeAccount();
    QSignalSpy natures(account.get(), &DigitalLibrary::countryNatureListChanged);
    // An empty key is refused at once.
    QVERIFY(!account->requestCompany(QString()));
    QVERIFY(account->requestCompany(DigitalLibrary::companyKey()));
    // The answer comes asynchronously: one signal carrying the two natures.
    QVERIFY(natures.wait(5000));
    const auto list = natures.first().first().value<QList<WSTNature>>();
    QCOMPARE(list.size(), 2);
    QStringList ids;
    for (const WSTNature &n : list)
        ids << n.name();
    QVERIFY2(ids.contains(Nature), qPrintable(ids.join(',')));

    // A failed company call publishes nothing.
    QVERIFY(account->requestCompany(QStringLiteral("nobody")));
    // Waits for the second company request, then for the network to settle, so a late signal would
    // have been counted.
    QTRY_COMPARE(m_server.requestsFor(QStringLiteral("WSKorvaneMgmt.getCompany")).size(), 2);
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(natures.count(), 1);
}

void TestLibraryAccount::autoSaveLoginLock()
{
    {
        // Saving is on by default. Once turned off it stays off, so the sign-in that follows is
        // not saved.
        DigitalLibrary account;
        QVERIFY(account.autoSaveLogin());
        account.setAutoSaveLogin(false);
        account.setAutoSaveLogin(true);
        QVERIFY(!account.autoSaveLogin());
        // Not saved, and not replayed.
        QVERIFY(signIn(account));
        QVERIFY(!account.hasSavedLogin());
        QVERIFY(account.close(false));
    }
    {
        // Leaves a saved sign-in for the next account.
        auto saving = makeAccount();
        QVERIFY(signIn(*saving));
        QVERIFY(saving->close(false));
    }
    {
        // With saving off the saved sign-in is still seen, but login() does not replay it and
        // sends nothing.
        DigitalLibrary account;
        account.setAutoSaveLogin(false);
        QVERIFY(account.hasSavedLogin());
        m_server.clearRequests();
        QVERIFY(!account.login());
        QVERIFY(m_server.requestsFor(AuthMethod).isEmpty());
    }
    {
        // Once signed in, the setting is fixed.
        DigitalLibrary account;
        // After a sign-in the setting can no longer be turned off.
        QVERIFY(signIn(account));
        account.setAutoSaveLogin(false);
        QVERIFY(account.autoSaveLogin());
    }
}

void TestLibraryAccount::clearLogin()
{
    auto account = makeAccount();
    QVERIFY(signIn(*account));
    QVERIFY(account->hasSavedLogin());
    // The four login keys stay in the file but are emptied, and hasSavedLogin turns false.
    account->clearLogin();
    QVERIFY(!account->hasSavedLogin());
    QSettings saved(account->settings()->fileName(), QSettings::IniFormat);
    for (const char *key :
        { "login/libraryID", "login/userName", "login/password", "login/nature" }) {
        QVERIFY(saved.contains(QLatin1String(key)));
        QVERIFY(saved.value(QLatin1String(key)).toString().isEmpty());
    }
    account->settings()->setValue(QStringLiteral("Categories/Filter"), QStringLiteral("x"));
    // clearCategoriesFilter empties the saved category filter.
    account->clearCategoriesFilter();
    QCOMPARE(account->settings()->value(QStringLiteral("Categories/Filter")).toString(), QString());
}

void TestLibraryAccount::fromScript()
{
    // What the QML pages do with "digitalLibrary".
    auto account = makeAccount();
    QJSEngine engine;
    // The engine must not delete an account that the unique_ptr owns.
    QJSEngine::setObjectOwnership(account.get(), QJSEngine::CppOwnership);
    engine.globalObject().setProperty(
        QStringLiteral("digitalLibrary"), engine.newQObject(account.get()));
    // Evaluates a script and logs any error it throws, so a failed comparison shows why.
    const auto run = [&engine](const QString &script) {
        const QJSValue value = engine.evaluate(script);
        if (value.isError())
            qWarning() << script << value.toString();
        return value;
    };
    QCOMPARE(run(QStringLiteral("digitalLibrary.loggedIn")).toBool(), false);
    QCOMPARE(run(QStringLiteral("digitalLibrary.token")).toString(), Nature);
    QCOMPARE(
        run(QStringLiteral("digitalLibrary.stateLibraries(undefined) === null")).toBool(), true);
    QCOMPARE(run(QStringLiteral("digitalLibrary.stateLibraries('') === null")).toBool(), true);
    // Property writes from script go through the setter.
    run(QStringLiteral("digitalLibrary.natureName = 'nimbo-us'"));
    QCOMPARE(account->natureName(), Nature);
    QCOMPARE(
        run(QStringLiteral("digitalLibrary.stateLibraries('NY')[1].id")).toString(), LibraryId);
    QCOMPARE(run(QStringLiteral("digitalLibrary.stateCodes('nimbo-us').length")).toInt(), 4);
    // The overloads with fewer texts.
    QCOMPARE(run(QStringLiteral("digitalLibrary.login('1001')")).toBool(), false);
    // The one-text overload fails without a request, as incompleteSignInSendsNothing does in C++.
    QVERIFY(m_server.requestsFor(AuthMethod).isEmpty());
    QCOMPARE(run(QStringLiteral("digitalLibrary.login('1001', '%1', '%2')")
                     .arg(cardOf(LibraryId), pinOf(LibraryId)))
                 .toBool(),
        true);
    QCOMPARE(run(QStringLiteral("digitalLibrary.loggedIn")).toBool(), true);
    QCOMPARE(run(QStringLiteral("digitalLibrary.name")).toString(),
        QStringLiteral("Hudson Falls Public Library"));
    // close(false) from script signs out locally, just as in C++.
    QCOMPARE(run(QStringLiteral("digitalLibrary.close(false)")).toBool(), true);
    QCOMPARE(run(QStringLiteral("digitalLibrary.loggedIn")).toBool(), false);
    // Garbage collection runs while the account is alive; the C++ ownership set above keeps the
    // engine from deleting it.
    engine.collectGarbage();
}

void TestLibraryAccount::rightElideClip_data()
{
    // Rules from the rows: a negative n or a text no longer than n stays unchanged. An n under 3
    // appends "..." to the whole text. Otherwise the first n-3 characters are kept: "abcdef" with
    // 4 gives "a...", and with 3 gives "...".
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    QTest::newRow("six to four") << "abcdef" << 4 << "a...";
    QTest::newRow("three to three") << "abc" << 3 << "abc";
    QTest::newRow("negative") << "abc" << -1 << "abc";
    QTest::newRow("six to two") << "abcdef" << 2 << "abcdef...";
    QTest::newRow("six to zero") << "abcdef" << 0 << "abcdef...";
    QTest::newRow("six to three") << "abcdef" << 3 << "...";
    QTest::newRow("longer limit") << "abc" << 75 << "abc";
}

void TestLibraryAccount::rightElideClip()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, expected);
    DigitalLibrary account;
    QCOMPARE(account.rightElideClip(text, n), expected);
}

void TestLibraryAccount::refresh()
{
    // The interval is static, so setting 0 allows a refresh at once and setting 60 again refuses
    // the next.
    DigitalLibrary account;
    // Refused within the first minute after start-up.
    QVERIFY(!account.refresh());
    DigitalLibrary::setRefreshInterval(0);
    QVERIFY(account.refresh());
    DigitalLibrary::setRefreshInterval(60);
    QVERIFY(!account.refresh());
}

void TestLibraryAccount::modelsCreatedOnce_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::newRow("channels") << QByteArray("channels");
    QTest::newRow("rootCategory") << QByteArray("rootCategory");
    QTest::newRow("searchEngine") << QByteArray("searchEngine");
    QTest::newRow("myBooks") << QByteArray("myBooks");
}

void TestLibraryAccount::modelsCreatedOnce()
{
    // Each model property gives the same object on every read, parented to the account.
    QFETCH(QByteArray, property);
    DigitalLibrary account;
    QObject *first = account.property(property.constData()).value<QObject *>();
    QVERIFY(first);
    QCOMPARE(first->parent(), &account);
    QCOMPARE(account.property(property.constData()).value<QObject *>(), first);
    // Once a model exists, the saving choice is fixed.
    account.setAutoSaveLogin(false);
    QVERIFY(account.autoSaveLogin());
}

void TestLibraryAccount::refreshReloadsCatalogue()
{
    DigitalLibrary account;
    // Signs in, sets a search filter and creates the channel and category models, then waits for
    // the network to settle so their first loads are not counted.
    QVERIFY(signIn(account));
    SearchModel *search = account.searchEngine();
    search->setSearchFilter(QStringList { QStringLiteral("Available Now") });
    QCOMPARE(search->searchFilter(), QStringList { QStringLiteral("Available Now") });
    account.channels();
    account.rootCategory();
    QVERIFY(waitForSettledNetwork());
    m_server.clearRequests();

    // The interval is opened only for this one refresh.
    DigitalLibrary::setRefreshInterval(0);
    QVERIFY(account.refresh());
    DigitalLibrary::setRefreshInterval(60);
    // A new featured-content request shows that the catalogue reloaded.
    QTRY_VERIFY(
        !m_server.requestsFor(QStringLiteral("WSFeaturedContentMgmt.getActiveContentPresentations"))
             .isEmpty());
    // The refresh puts the search filter back to "All Titles" and empties the search model.
    QCOMPARE(search->searchFilter(), QStringList { QStringLiteral("All Titles") });
    QCOMPARE(search->rowCount(), 0);
    QVERIFY(account.close(false));
}

// QTEST_MAIN creates the application object that init's qApp refers to, then runs the slots.
QTEST_MAIN(TestLibraryAccount)
#include "tst_library_account.moc"
