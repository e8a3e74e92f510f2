#include "demolibrary.h"
#include "demolibraryserver.h"
#include "programwait.h"
#include "standinserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

// The program itself, started as users start it, against the stand-in service.
class TestAppProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void shutdownWithoutRunningInstance();
    void versionAnswersAlone();
    void secondStartHandsOverAndShutdownEndsCleanly();
    void staleLockOfKilledProgram();
    void shutdownFromATerminalWithoutDisplay();
    void shutdownWhileSignInShowsAMessage_data();
    void shutdownWhileSignInShowsAMessage();
    void savedSignInIsReplayed();
    void anotherUsersFilesInTheTemporaryFolder();

private:
    std::unique_ptr<QProcess> start(const QStringList &arguments);
    QString home() const { return m_dir->filePath("home"); }

    StandinServer m_server;
    DemoLibrary m_demo;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<QProcess>> m_running;
    // Changes to the environment the program starts with.
    QHash<QString, QString> m_environment;
};

void TestAppProgram::initTestCase()
{
    serveDemoLibrary(m_server, m_demo);
    QVERIFY(m_server.start() != 0);
}

void TestAppProgram::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char *folder : { "home/Documents", "appdata", "run", "config", "data", "cache" })
        QVERIFY(QDir(m_dir->path()).mkpath(folder));
    QVERIFY(QFile::setPermissions(
        m_dir->filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestAppProgram::cleanup()
{
    for (auto &p : m_running) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(EventWaitMs);
        }
    }
    m_running.clear();
    // The updater that each start launches may outlive the program; its folders are in ours.
    const bool ended = endProcessesWithEnvironment(
        "APPDATA=" + QFile::encodeName(m_dir->filePath("appdata")));
    m_dir.reset();
    m_environment.clear();
    QVERIFY(ended);
}

std::unique_ptr<QProcess> TestAppProgram::start(const QStringList &arguments)
{
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home());
    env.insert("APPDATA", m_dir->filePath("appdata"));
    env.insert("XDG_RUNTIME_DIR", m_dir->filePath("run"));
    env.insert("XDG_CONFIG_HOME", m_dir->filePath("config"));
    env.insert("XDG_DATA_HOME", m_dir->filePath("data"));
    env.insert("XDG_CACHE_HOME", m_dir->filePath("cache"));
    // The updater beside the program looks for updates in an empty folder, never outside.
    env.insert("VELLOX_UPDATE_SERVER", m_dir->filePath("updates"));
    // No keyring: the saved sign-in's key stays in the data folder.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("VELLOX_LANGUAGE");
    for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it) {
        if (it.value().isNull())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    program->setProcessEnvironment(env);
    program->start(PROGRAM_PATH, arguments);
    return program;
}

void TestAppProgram::shutdownWithoutRunningInstance()
{
    auto program
        = start({ "-printDebugOutput", "-shutdown", "-korvane", m_server.url().toString() });
    QByteArray log;
    QVERIFY(runToEnd(program.get(), &log));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    // Ended before the data folder or any service traffic.
    QCOMPARE(QDir(m_dir->filePath("appdata")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList());
    QVERIFY2(!log.contains("Library service"), log.constData());
    QCOMPARE(m_server.requests().size(), 0);
}

void TestAppProgram::versionAnswersAlone()
{
    // The updater asks this before it installs: the answer comes before anything else starts,
    // even beside a running instance.
    m_running.push_back(start({ "-printDebugOutput", "-korvane", m_server.url().toString() }));
    QByteArray runningLog;
    QVERIFY2(waitForLog(m_running.back().get(), "Showing the sign-in dialog", &runningLog),
        runningLog.constData());
    // The sign-in dialog asks for the countries as it shows; its first entry names none, so after
    // that it waits for the patron.
    QTRY_VERIFY(!m_server.requestsFor(QStringLiteral("WSKorvaneMgmt.getCompany")).isEmpty());
    const int requestsBefore = m_server.requests().size();
    const QStringList before
        = QDir(m_dir->filePath("appdata")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

    auto program = start({ "--version", "-printDebugOutput" });
    QByteArray log;
    QVERIFY(runToEnd(program.get(), &log));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    const QString output = QString::fromUtf8(program->readAllStandardOutput());
    QVERIFY2(QRegularExpression("^NimboSkyshelf \\d+\\.\\d+\\.\\d+\n$").match(output).hasMatch(),
        qPrintable(output));
    QVERIFY2(log.isEmpty(), log.constData());
    QCOMPARE(m_server.requests().size(), requestsBefore);
    QCOMPARE(QDir(m_dir->filePath("appdata")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        before);
    QCOMPARE(m_running.back()->state(), QProcess::Running);
}

void TestAppProgram::secondStartHandsOverAndShutdownEndsCleanly()
{
    // One of this program's books, left by an earlier profile.
    const QString library = home() + "/Documents/My Digital Editions";
    QVERIFY(QDir().mkpath(library + "/Manifest"));
    QFile manifest(library + "/Manifest/old.epub.xml");
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write("<dp:contentRecord xmlns:dp=\"urn:test\"><dp:privateData>"
                   "<documentID xmlns=\"vellox\">d1</documentID></dp:privateData>"
                   "</dp:contentRecord>");
    manifest.close();
    QFile book(library + "/old.epub");
    QVERIFY(book.open(QIODevice::WriteOnly));
    book.close();

    m_running.push_back(start({ "-printDebugOutput", "-korvane", m_server.url().toString() }));
    QProcess *first = m_running.back().get();
    QByteArray firstLog;
    // A fresh profile has no saved sign-in: the program waits in the sign-in dialog.
    QVERIFY2(waitForLog(first, "Showing the sign-in dialog", &firstLog), firstLog.constData());
    QVERIFY2(firstLog.contains(m_server.url().toString().toUtf8()), firstLog.constData());
    QVERIFY(!QFileInfo::exists(library + "/old.epub"));
    QVERIFY(QFileInfo(m_dir->filePath("appdata/NimboSkyshelf/PC/qml_pc_updates")).isDir());

    auto second = start({ "-printDebugOutput" });
    QByteArray secondLog;
    QVERIFY(runToEnd(second.get(), &secondLog));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(!secondLog.contains("Library service"), secondLog.constData());
    QVERIFY2(
        waitForLog(first, "Message from another start: ACTIVATE", &firstLog), firstLog.constData());

    auto third = start({ "-shutdown" });
    QByteArray thirdLog;
    QVERIFY(runToEnd(third.get(), &thirdLog));
    QCOMPARE(third->exitCode(), 0);
    QCOMPARE(thirdLog, QByteArray());

    // The running program ends on its own, with nothing left over (the sanitizers would fail it).
    QVERIFY(runToEnd(first, &firstLog));
    QVERIFY2(firstLog.contains("Message from another start: SHUTDOWN"), firstLog.constData());
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QVERIFY2(first->exitCode() == 0, firstLog.constData());
}

void TestAppProgram::staleLockOfKilledProgram()
{
    const QStringList arguments { "-printDebugOutput", "-korvane", m_server.url().toString() };
    m_running.push_back(start(arguments));
    QProcess *first = m_running.back().get();
    QByteArray log;
    QVERIFY2(waitForLog(first, "Showing the sign-in dialog", &log), log.constData());
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(EventWaitMs));

    m_running.push_back(start(arguments));
    QProcess *next = m_running.back().get();
    log.clear();
    QVERIFY2(waitForLog(next, "Showing the sign-in dialog", &log), log.constData());
    auto shutdown = start({ "-shutdown" });
    QByteArray shutdownLog;
    QVERIFY(runToEnd(shutdown.get(), &shutdownLog));
    QVERIFY(runToEnd(next, &log));
    QVERIFY2(next->exitCode() == 0, log.constData());
}

void TestAppProgram::shutdownFromATerminalWithoutDisplay()
{
    m_running.push_back(start({ "-printDebugOutput", "-korvane", m_server.url().toString() }));
    QProcess *first = m_running.back().get();
    QByteArray log;
    QVERIFY2(waitForLog(first, "Showing the sign-in dialog", &log), log.constData());

    // Another terminal, with no display at all: Qt would choose a platform that cannot start.
    // The hand-over needs no window.
    for (const char *variable : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        m_environment.insert(QString::fromLatin1(variable), QString());
    auto shutdown = start({ "-shutdown" });
    QByteArray shutdownLog;
    QVERIFY(runToEnd(shutdown.get(), &shutdownLog));
    QVERIFY2(shutdown->exitStatus() == QProcess::NormalExit && shutdown->exitCode() == 0,
        shutdownLog.constData());
    QVERIFY(runToEnd(first, &log));
    QVERIFY2(log.contains("Message from another start: SHUTDOWN"), log.constData());
    QVERIFY2(first->exitCode() == 0, log.constData());

    // With nobody running, the same ends at once too.
    auto alone = start({ "-shutdown" });
    QVERIFY(runToEnd(alone.get(), &shutdownLog));
    QVERIFY2(alone->exitStatus() == QProcess::NormalExit && alone->exitCode() == 0,
        shutdownLog.constData());
}

void TestAppProgram::shutdownWhileSignInShowsAMessage_data()
{
    // "reachable": the service answers (else nothing listens at its address); "savedPin": the
    // PIN of a saved sign-in, empty for none; "shown": what the program says as the message box
    // comes up.
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QByteArray>("savedPin");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("service not reachable")
        << false << QByteArray() << QByteArray("The library service cannot be reached");
    QTest::newRow("saved sign-in refused")
        << true << QByteArray("9999") << QByteArray("Sign-in failed: Invalid id or Password.");
}

void TestAppProgram::shutdownWhileSignInShowsAMessage()
{
    QFETCH(bool, reachable);
    QFETCH(QByteArray, savedPin);
    QFETCH(QByteArray, shown);

    QString url = m_server.url().toString();
    if (!reachable) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    }
    if (!savedPin.isEmpty()) {
        const QString data = m_dir->filePath("appdata/NimboSkyshelf/PC");
        QVERIFY(QDir().mkpath(data));
        QFile settings(data + "/DigitalLibrary.ini");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[login]\nlibraryID=1001\nuserName=10010002\npassword=" + savedPin
            + "\nnature=nimbo-us\n");
    }
    m_running.push_back(start({ "-printDebugOutput", "-korvane", url }));
    QProcess *first = m_running.back().get();
    QByteArray log;
    QVERIFY2(waitForLog(first, shown, &log), log.constData());

    auto shutdown = start({ "-shutdown" });
    QByteArray shutdownLog;
    QVERIFY(runToEnd(shutdown.get(), &shutdownLog));
    QCOMPARE(shutdown->exitCode(), 0);
    // The box closes and the program ends, without going on to another step of the sign-in.
    QVERIFY2(runToEnd(first, &log), log.constData());
    QVERIFY2(log.contains("Message from another start: SHUTDOWN"), log.constData());
    QVERIFY2(!log.contains("Showing the sign-in dialog"), log.constData());
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QVERIFY2(first->exitCode() == 0, log.constData());
}

void TestAppProgram::savedSignInIsReplayed()
{
    // A sign-in saved by an older version, PIN as it stood; and one of the program's books,
    // which stays: the profile is not fresh.
    const QString data = m_dir->filePath("appdata/NimboSkyshelf/PC");
    QVERIFY(QDir().mkpath(data));
    QFile settings(data + "/DigitalLibrary.ini");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The library's feed asks the stand-in, never the real Twitter server.
    settings.write("[login]\nlibraryID=1001\nuserName=10010002\npassword=2222\nnature=nimbo-us\n"
                   "[Twitter]\napiBaseUrl="
        + m_server.url().toString().toUtf8() + "\n");
    settings.close();
    const QString library = home() + "/Documents/My Digital Editions";
    QVERIFY(QDir().mkpath(library + "/Manifest"));
    QFile manifest(library + "/Manifest/kept.epub.xml");
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write("<r><dp:privateData><documentID xmlns=\"vellox\">d</documentID>"
                   "</dp:privateData></r>");
    manifest.close();

    m_server.clearRequests();
    m_running.push_back(
        start({ "-printDebugOutput", "-jsonLog", "-korvane", m_server.url().toString() }));
    QProcess *program = m_running.back().get();
    QByteArray log;
    QVERIFY2(waitForLog(program, "Running the event loop", &log), log.constData());
    QVERIFY2(log.contains("Signed in as"), log.constData());
    QVERIFY(!m_server.requestsFor("WSAuthNimbo.authenticatePatron").isEmpty());
    QVERIFY(QFileInfo::exists(library + "/Manifest/kept.epub.xml"));
    // The request log of -jsonLog in the update folder names the settings file it looked for.
    QFile requestLog(data + "/qml_pc_updates/JSONLog.txt");
    QVERIFY(requestLog.open(QIODevice::ReadOnly));
    QVERIFY(requestLog.readAll().contains(
        "Looking for DigitalLibrary.ini = " + QFileInfo(settings).absoluteFilePath().toUtf8()));

    auto shutdown = start({ "-shutdown" });
    QByteArray shutdownLog;
    QVERIFY(runToEnd(shutdown.get(), &shutdownLog));
    QVERIFY(runToEnd(program, &log));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QVERIFY2(program->exitCode() == 0, log.constData());
}

void TestAppProgram::anotherUsersFilesInTheTemporaryFolder()
{
    if (::getuid() != 0)
        QSKIP("giving files to another user needs root");
    constexpr uid_t otherUser = 65534;
    // No runtime folder (as after su or over ssh), and another user was first in the temporary
    // folder: Qt's own fallback for the runtime folder is theirs, and so are a lock, held by a
    // live process of the same name, and a socket under the names the program would use there.
    const QString temporary = m_dir->filePath("tmp");
    QVERIFY(QDir().mkpath(temporary));
    QVERIFY(QFile::setPermissions(temporary, QFile::Permissions(0x7777)));
    m_environment.insert("XDG_RUNTIME_DIR", QString());
    m_environment.insert("TMPDIR", temporary);
    const QString user = qEnvironmentVariable("USER", "root");
    const QString qtRuntime = temporary + "/runtime-" + user;
    QVERIFY(QDir().mkpath(qtRuntime));
    QCOMPARE(::chown(QFile::encodeName(qtRuntime).constData(), otherUser, otherUser), 0);
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash("1d9e6d37-ae3e-4944-8626-4592037087fb", QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    QLockFile lock(temporary + "/nimbo-" + key + ".lock");
    QVERIFY(lock.tryLock(0));
    QCOMPARE(::chown(QFile::encodeName(lock.fileName()).constData(), otherUser, otherUser), 0);
    QLocalServer planted;
    QVERIFY(planted.listen(temporary + "/nimbo-" + key + ".sock"));
    QCOMPARE(
        ::chown(QFile::encodeName(planted.fullServerName()).constData(), otherUser, otherUser), 0);
    int plantedConnections = 0;
    connect(&planted, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket *socket = planted.nextPendingConnection()) {
            ++plantedConnections;
            socket->write("\x06");
            socket->flush();
        }
    });

    // The program starts all the same, and a second start hands over to it.
    m_running.push_back(start({ "-printDebugOutput", "-korvane", m_server.url().toString() }));
    QProcess *first = m_running.back().get();
    QByteArray firstLog;
    QVERIFY2(waitForLog(first, "Showing the sign-in dialog", &firstLog), firstLog.constData());
    auto second = start({ "-printDebugOutput" });
    QByteArray secondLog;
    QVERIFY(runToEnd(second.get(), &secondLog));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(
        waitForLog(first, "Message from another start: ACTIVATE", &firstLog), firstLog.constData());
    auto shutdown = start({ "-shutdown" });
    QByteArray shutdownLog;
    QVERIFY(runToEnd(shutdown.get(), &shutdownLog));
    QVERIFY(runToEnd(first, &firstLog));
    QVERIFY2(first->exitCode() == 0, firstLog.constData());
    QCOMPARE(plantedConnections, 0);
    // Its runtime files are in a folder of its own in the data folder.
    const QFileInfo run(m_dir->filePath("appdata/NimboSkyshelf/PC/run"));
    QVERIFY(run.isDir());
    QCOMPARE(int(run.permissions() & 0x0077), 0);
}

QTEST_GUILESS_MAIN(TestAppProgram)
#include "tst_app_program.moc"
