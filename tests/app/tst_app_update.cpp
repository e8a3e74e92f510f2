#include "demolibrary.h"
#include "demolibraryserver.h"
#include "programwait.h"
#include "standinserver.h"
#include "updatertestsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The real program and the real updater: a signed update in a local update folder is found,
// announced, installed at the next start and the new program runs; a tampered one is refused.
class TestAppUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void updateInstalledAtNextStart();
    void tamperedUpdateRefused();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QProcess> start(const QStringList &arguments);
    QString updateFolder() const;
    // Starts the installed program, waits for the announcement and ends it.
    void runUntilAnnounced();
    void shutDown(QProcess *program);

    StandinServer m_server;
    DemoLibrary m_demo;
    SigningKey m_key;
    QByteArray m_oldProgram;
    QByteArray m_newProgram;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<QProcess>> m_running;
};

void TestAppUpdate::initTestCase()
{
    serveDemoLibrary(m_server, m_demo);
    QVERIFY(m_server.start() != 0);
    m_oldProgram = readFile(PROGRAM_PATH);
    QVERIFY(!m_oldProgram.isEmpty());
}

void TestAppUpdate::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char *folder :
        { "home/Documents", "appdata", "run", "config", "data", "cache", "install", "server/pc" })
        QVERIFY(QDir(m_dir->path()).mkpath(folder));
    QVERIFY(
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // An installation: the program, the updater beside it and the updater's key.
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    writeFile(path("install/NimboSkyshelf-PC"), m_oldProgram);
    QVERIFY(QFile::setPermissions(path("install/NimboSkyshelf-PC"), executable));
    QVERIFY(QFile::copy(UPDATER_PATH, path("install/VelloxUpdater")));
    QVERIFY(QFile::setPermissions(path("install/VelloxUpdater"), executable));
    writeFile(path("install/VelloxUpdater.ini"),
        "[Updates]\nPublicKey=" + m_key.publicKey() + "\nInstallPauseMilliseconds=0\n");

    // The new program writes down that it ran, with which arguments.
    m_newProgram
        = QStringLiteral("#!/bin/sh\necho \"new $*\" >> '%1'\n").arg(path("started")).toUtf8();
    writeFile(path("server/pc/NimboSkyshelf-PC"), m_newProgram);
    publish(path("server/pc"),
        descriptionXml(
            { updateXml("99.0", { sourceXml("NimboSkyshelf-PC", m_newProgram) }, "COPY") }),
        m_key);
}

void TestAppUpdate::cleanup()
{
    for (auto &p : m_running) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(EventWaitMs);
        }
    }
    m_running.clear();
    // The updater that each start launches may outlive the program; its folders are in ours.
    const bool ended = endProcessesWithEnvironment("APPDATA=" + QFile::encodeName(path("appdata")));
    m_dir.reset();
    QVERIFY(ended);
}

std::unique_ptr<QProcess> TestAppUpdate::start(const QStringList &arguments)
{
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", path("home"));
    env.insert("APPDATA", path("appdata"));
    env.insert("XDG_RUNTIME_DIR", path("run"));
    env.insert("XDG_CONFIG_HOME", path("config"));
    env.insert("XDG_DATA_HOME", path("data"));
    env.insert("XDG_CACHE_HOME", path("cache"));
    env.insert("TMPDIR", path("cache"));
    env.insert("VELLOX_UPDATE_SERVER", path("server"));
    env.insert("VELLOX_UPDATE_POLL_MS", "100");
    // The notifier reports its updater starts on the plain debug channel.
    env.insert("QT_LOGGING_RULES", "default.debug=true");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("VELLOX_LANGUAGE");
    program->setProcessEnvironment(env);
    program->start(path("install/NimboSkyshelf-PC"), arguments);
    return program;
}

QString TestAppUpdate::updateFolder() const
{
    QDirIterator it(m_dir->path(), { "qml_pc_updates" }, QDir::Dirs, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

void TestAppUpdate::shutDown(QProcess *program)
{
    auto shutdown = start({ "-shutdown" });
    QByteArray log;
    QVERIFY(runToEnd(shutdown.get(), &log));
    QVERIFY2(runToEnd(program, &log), log.constData());
    QCOMPARE(program->exitCode(), 0);
}

void TestAppUpdate::runUntilAnnounced()
{
    m_running.push_back(start({ "-printDebugOutput", "-korvane", m_server.url().toString() }));
    QProcess *program = m_running.back().get();
    QByteArray log;
    QVERIFY2(waitForLog(program, "Update Available", &log), log.constData());
    QVERIFY2(log.contains("For downloading we are using:"), log.constData());
    shutDown(program);
    QVERIFY(QFile::exists(updateFolder() + "/available/COPY"));
}

void TestAppUpdate::updateInstalledAtNextStart()
{
    runUntilAnnounced();
    if (QTest::currentTestFailed())
        return;

    // The next start hands over and ends before the sign-in; the updater installs and starts
    // the new program.
    auto second = start({ "-printDebugOutput", "-korvane", m_server.url().toString() });
    QByteArray log;
    QVERIFY(runToEnd(second.get(), &log));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(log.contains("For installing we are using:"), log.constData());
    // The shell makes the file before it writes the line: wait for the line itself.
    QTRY_COMPARE(readFile(path("started")), QByteArray("new \n"));
    QCOMPARE(readFile(path("install/NimboSkyshelf-PC")), m_newProgram);
    QVERIFY(!QFile::exists(updateFolder() + "/available/COPY"));
}

void TestAppUpdate::tamperedUpdateRefused()
{
    runUntilAnnounced();
    if (QTest::currentTestFailed())
        return;
    const QString prepared = updateFolder() + "/available/NimboSkyshelf-PC";
    QVERIFY(QFile::exists(prepared));
    writeFile(prepared, m_newProgram + "echo tampered\n");

    auto second = start({ "-printDebugOutput", "-korvane", m_server.url().toString() });
    QByteArray log;
    QVERIFY(runToEnd(second.get(), &log));
    QCOMPARE(second->exitCode(), 0);
    // The updater refuses it and drops it; nothing new runs and the old program stays.
    QTRY_VERIFY(!QFile::exists(updateFolder() + "/available/COPY"));
    QVERIFY(!QFile::exists(path("started")));
    QVERIFY(readFile(path("install/NimboSkyshelf-PC")) == m_oldProgram);

    m_running.push_back(start({ "-printDebugOutput", "-korvane", m_server.url().toString() }));
    QProcess *third = m_running.back().get();
    QByteArray thirdLog;
    QVERIFY2(waitForLog(third, "For downloading we are using:", &thirdLog), thirdLog.constData());
    QVERIFY(!thirdLog.contains("For installing we are using:"));
    QCOMPARE(third->state(), QProcess::Running);
    shutDown(third);
}

QTEST_MAIN(TestAppUpdate)
#include "tst_app_update.moc"
