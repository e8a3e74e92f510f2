#include "demolibrary.h"
#include "demolibraryserver.h"
#include "programwait.h"
#include "singleinstance.h"
#include "standinserver.h"
#include "updatertestsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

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
    void updateThatDoesNotTakeIsNotRepeated();
    void updateWhoseFileWentIsFetchedAgain();
    void updateUnderAnotherNameIsFreed();
    void folderInUseBringsTheProgramBack();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // With a log file, the program's error output and that of what it starts (the updater, and
    // the program the updater starts again) go there.
    std::unique_ptr<QProcess> start(
        const QStringList &arguments, const QString &logFile = QString());
    // The program running now from the installation, which the updater started: its process id
    // from the single-instance lock it holds; 0 when none runs.
    qint64 runningProgram() const;
    static QStringList commandLine(qint64 pid);
    void stop(qint64 pid);
    // The command line of the starts here: against the stand-in, with the log on the error
    // output.
    QStringList serviceArguments() const;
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

    // The new program answers its version as the real one does, and otherwise writes down that
    // it ran, with which arguments.
    m_newProgram = QStringLiteral("#!/bin/sh\n[ \"$1\" = --version ] && { echo 'NimboSkyshelf "
                                  "99.0'; exit 0; }\necho \"new $*\" >> '%1'\n")
                       .arg(path("started"))
                       .toUtf8();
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

std::unique_ptr<QProcess> TestAppUpdate::start(const QStringList &arguments, const QString &logFile)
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
    if (!logFile.isEmpty())
        program->setStandardErrorFile(logFile, QIODevice::Append);
    program->start(path("install/NimboSkyshelf-PC"), arguments);
    return program;
}

qint64 TestAppUpdate::runningProgram() const
{
    QDirIterator it(
        path("run"), { "nimbo-*.lock" }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const qint64 pid = readFile(it.next()).split('\n').value(0).toLongLong();
        if (pid > 0 && ::kill(pid_t(pid), 0) == 0
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()
                == QFileInfo(path("install/NimboSkyshelf-PC")).canonicalFilePath())
            return pid;
    }
    return 0;
}

QStringList TestAppUpdate::commandLine(qint64 pid)
{
    QStringList arguments;
    const QByteArray text = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    for (const QByteArray &argument : text.split('\0'))
        arguments << QString::fromLocal8Bit(argument);
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

void TestAppUpdate::stop(qint64 pid)
{
    // Not a child of this test: it is gone once the system has reaped it.
    QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, EventWaitMs);
}

QStringList TestAppUpdate::serviceArguments() const
{
    return { "-printDebugOutput", "-korvane", m_server.url().toString() };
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
    m_running.push_back(start(serviceArguments()));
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
    // the new program with the command line the program was started with.
    const QStringList arguments = serviceArguments();
    auto second = start(arguments);
    QByteArray log;
    QVERIFY(runToEnd(second.get(), &log));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(log.contains("For installing we are using:"), log.constData());
    // The shell makes the file before it writes the line: wait for the line itself.
    QTRY_COMPARE_WITH_TIMEOUT(
        readFile(path("started")), "new " + arguments.join(' ').toUtf8() + "\n", EventWaitMs);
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

    const QStringList arguments = serviceArguments();
    auto second = start(arguments, path("second.log"));
    QByteArray unused;
    QVERIFY(runToEnd(second.get(), &unused));
    QCOMPARE(second->exitCode(), 0);
    // The updater refuses it and drops it; nothing new runs, and the old program is started
    // again as it was started, against the stand-in.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(updateFolder() + "/available/COPY"), EventWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(runningProgram() != 0, ProgramWaitMs);
    const qint64 restarted = runningProgram();
    QCOMPARE(commandLine(restarted), QStringList { path("install/NimboSkyshelf-PC") } + arguments);
    QVERIFY(!QFile::exists(path("started")));
    QVERIFY(readFile(path("install/NimboSkyshelf-PC")) == m_oldProgram);
    const QString updaterLog
        = QString::fromUtf8(readFile(updateFolder() + "/VelloxUpdaterLog.txt"));
    QVERIFY2(updaterLog.contains("Refusing to install NimboSkyshelf-PC"), qPrintable(updaterLog));
    QVERIFY(updaterLog.contains("No update was installed; starting the program that is there."));
    // It starts as any start does, with nothing to install.
    QTRY_VERIFY_WITH_TIMEOUT(
        readFile(path("second.log")).count("For downloading we are using:") == 1, ProgramWaitMs);
    QCOMPARE(readFile(path("second.log")).count("For installing we are using:"), 1);
    QVERIFY(!readFile(path("second.log")).contains("Could not launch"));
    stop(restarted);
}

void TestAppUpdate::updateThatDoesNotTakeIsNotRepeated()
{
    // The new program answers an older version than it was published as: the copy is taken back,
    // and the program comes back as it was started; the update is tried at a few starts, then
    // given up.
    const QByteArray notTaking
        = QByteArray(m_newProgram).replace("NimboSkyshelf 99.0", "NimboSkyshelf 98.0");
    QVERIFY(notTaking != m_newProgram);
    writeFile(path("server/pc/NimboSkyshelf-PC"), notTaking);
    publish(path("server/pc"),
        descriptionXml({ updateXml("99.0", { sourceXml("NimboSkyshelf-PC", notTaking) }, "COPY") }),
        m_key);
    runUntilAnnounced();
    if (QTest::currentTestFailed())
        return;

    const QStringList arguments = serviceArguments();
    auto second = start(arguments, path("second.log"));
    QByteArray unused;
    QVERIFY(runToEnd(second.get(), &unused));
    QCOMPARE(second->exitCode(), 0);
    // Each failed install starts the program again, which tries once more, until it gives up.
    QTRY_VERIFY_WITH_TIMEOUT(
        readFile(updateFolder() + "/install-tries").split('\n').value(0).trimmed()
            == QByteArray::number(4),
        4 * ProgramWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(runningProgram() != 0, ProgramWaitMs);
    const qint64 restarted = runningProgram();
    QCOMPARE(commandLine(restarted), QStringList { path("install/NimboSkyshelf-PC") } + arguments);
    const QString updaterLog
        = QString::fromUtf8(readFile(updateFolder() + "/VelloxUpdaterLog.txt"));
    QCOMPARE(updaterLog.count("The update to version 99.0 did not take: "), 3);
    QVERIFY(!updaterLog.contains("Finished installing updates."));
    QVERIFY(readFile(path("install/NimboSkyshelf-PC")) == m_oldProgram);
    QCOMPARE(QDir(path("install")).entryList(QDir::Files | QDir::Hidden),
        QStringList({ "NimboSkyshelf-PC", "VelloxUpdater", "VelloxUpdater.ini" }));
    QVERIFY(!QFile::exists(path("started")));
    QVERIFY(readFile(path("second.log")).contains("could not be installed after 3 tries"));
    // The update's file no longer takes room, and the check that this start runs does not fetch
    // it again.
    const QString prepared = updateFolder() + "/available/NimboSkyshelf-PC";
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(prepared), ProgramWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(updateFolder() + "/VelloxUpdaterLog.txt")
                                 .contains("Update-source NimboSkyshelf-PC of version 99.0 was "
                                           "given up after installs that failed; it is not "
                                           "downloaded again."),
        ProgramWaitMs);
    QVERIFY(!QFile::exists(prepared));
    stop(restarted);

    // Once the installation folder changes, the update is fetched and offered again.
    QVERIFY(QFile::setPermissions(path("install"),
        QFile::permissions(path("install")) ^ (QFile::ReadOther | QFile::ExeOther)));
    runUntilAnnounced();
    QCOMPARE(readFile(prepared), notTaking);
}

void TestAppUpdate::updateWhoseFileWentIsFetchedAgain()
{
    // The prepared file goes (removed by the patron, or a cleaner) before the next start: that
    // start's install finds nothing to install and costs no try. The program comes back, its
    // check fetches the file again, and the start after that installs it. The release is not
    // given up for installs that never ran.
    runUntilAnnounced();
    if (QTest::currentTestFailed())
        return;
    const QString available = updateFolder() + "/available";
    const QString prepared = available + "/NimboSkyshelf-PC";
    QVERIFY(QFile::remove(prepared));

    const QStringList arguments = serviceArguments();
    auto second = start(arguments, path("second.log"));
    QByteArray unused;
    QVERIFY(runToEnd(second.get(), &unused));
    QCOMPARE(second->exitCode(), 0);
    const auto updaterLog = [this] { return readFile(updateFolder() + "/VelloxUpdaterLog.txt"); };
    const QByteArray givenUp = "was given up after installs that failed";
    // The check puts the file in place first, its marker last.
    QTRY_VERIFY_WITH_TIMEOUT(
        (readFile(prepared) == m_newProgram && QFile::exists(available + "/COPY"))
            || updaterLog().contains(givenUp),
        ProgramWaitMs);
    QVERIFY2(!updaterLog().contains(givenUp), updaterLog().constData());
    QCOMPARE(updaterLog().count("Required update file NimboSkyshelf-PC was not found"), 1);
    QCOMPARE(readFile(path("second.log")).count("For installing we are using:"), 1);
    QVERIFY(!readFile(path("second.log")).contains("could not be installed after"));
    QCOMPARE(readFile(updateFolder() + "/install-tries").split('\n').value(0).toInt(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(runningProgram() != 0, ProgramWaitMs);
    const qint64 restarted = runningProgram();
    QCOMPARE(commandLine(restarted), QStringList { path("install/NimboSkyshelf-PC") } + arguments);
    stop(restarted);

    auto third = start(arguments);
    QVERIFY(runToEnd(third.get(), &unused));
    QTRY_COMPARE_WITH_TIMEOUT(
        readFile(path("started")), "new " + arguments.join(' ').toUtf8() + "\n", ProgramWaitMs);
    QCOMPARE(readFile(path("install/NimboSkyshelf-PC")), m_newProgram);
}

void TestAppUpdate::updateUnderAnotherNameIsFreed()
{
    // Published under another name than the program file's: a copy beside the program would not
    // make it the new version. The program's check does not fetch it.
    QFile::remove(path("server/pc/NimboSkyshelf-PC"));
    writeFile(path("server/pc/NimboSkyshelf"), m_newProgram);
    publish(path("server/pc"),
        descriptionXml({ updateXml("99.0", { sourceXml("NimboSkyshelf", m_newProgram) }, "COPY") }),
        m_key);
    const QByteArray refused = "Refusing update-source NimboSkyshelf: a COPY update replaces the "
                               "program NimboSkyshelf-PC and is published under its file name. It "
                               "will not be installed.";
    const auto updaterLog = [this] { return readFile(updateFolder() + "/VelloxUpdaterLog.txt"); };
    const QByteArray separator(32, '=');
    // The download runs that started, all ended.
    const auto downloadRunsEnded = [&](int runs) {
        const QByteArray log = updaterLog();
        return log.count("Started looking for updates") == runs
            && log.trimmed().endsWith(separator);
    };
    auto first = start(serviceArguments(), path("first.log"));
    QTRY_VERIFY_WITH_TIMEOUT(downloadRunsEnded(1), ProgramWaitMs);
    QVERIFY2(updaterLog().contains(refused), updaterLog().constData());
    QVERIFY2(!updaterLog().contains("Download started at"), updaterLog().constData());
    const QString available = updateFolder() + "/available";
    QCOMPARE(QDir(available).entryList(QDir::Files | QDir::Hidden), QStringList());
    shutDown(first.get());
    if (QTest::currentTestFailed())
        return;

    // One that an earlier run prepared (a run not told the program, as an earlier program
    // started) is refused at the next start, and its file goes at once; the program comes back
    // as it was started, and its check does not fetch the update again.
    for (const char *file : { "NimboSkyshelf", "VelloxUpdates.xml", "VelloxUpdates.xml.sig" })
        QVERIFY(QFile::copy(path("server/pc/") + file, available + '/' + file));
    writeFile(available + "/VelloxUpdates.url", QFile::encodeName(path("server/pc")));
    writeFile(available + "/COPY", "NimboSkyshelf");
    const QStringList arguments = serviceArguments();
    auto second = start(arguments, path("second.log"));
    QByteArray unused;
    QVERIFY(runToEnd(second.get(), &unused));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(readFile(path("second.log")).contains("For installing we are using:"));
    QTRY_VERIFY_WITH_TIMEOUT(downloadRunsEnded(2), ProgramWaitMs);
    const QByteArray log = updaterLog();
    QCOMPARE(log.count("Could not copy update-source NimboSkyshelf: a COPY update replaces the "
                       "program NimboSkyshelf-PC and is published under its file name."),
        1);
    QCOMPARE(log.count(refused), 2);
    QVERIFY2(!log.contains("Download started at"), log.constData());
    QCOMPARE(QDir(available).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(readFile(path("install/NimboSkyshelf-PC")) == m_oldProgram);
    QCOMPARE(QDir(path("install")).entryList(QDir::Files | QDir::Hidden),
        QStringList({ "NimboSkyshelf-PC", "VelloxUpdater", "VelloxUpdater.ini" }));
    QVERIFY(!QFile::exists(path("started")));
    QTRY_VERIFY_WITH_TIMEOUT(runningProgram() != 0, ProgramWaitMs);
    const qint64 restarted = runningProgram();
    QCOMPARE(commandLine(restarted), QStringList { path("install/NimboSkyshelf-PC") } + arguments);
    QCOMPARE(readFile(path("second.log")).count("For installing we are using:"), 1);
    stop(restarted);
}

void TestAppUpdate::folderInUseBringsTheProgramBack()
{
    runUntilAnnounced();
    if (QTest::currentTestFailed())
        return;
    writeFile(path("install/VelloxUpdater.ini"),
        "[Updates]\nPublicKey=" + m_key.publicKey()
            + "\nInstallPauseMilliseconds=0\nInstallLockWaitMilliseconds=1000\n");
    // Another run of the updater holds the installation folder for longer than an install waits
    // (its lock lies where the program's updaters keep theirs).
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path("run")));
    auto held = std::make_unique<vellox::SingleInstance>(path("install"));
    qputenv("XDG_RUNTIME_DIR", runtime);
    QVERIFY(held->lockPath().startsWith(path("run")));
    QVERIFY(held->tryLock());

    // The start hands over; the install gives up waiting and starts the program that is there,
    // which comes up and does not hand over again while the folder is still in use.
    const QStringList arguments = serviceArguments();
    auto second = start(arguments, path("second.log"));
    QByteArray unused;
    QVERIFY(runToEnd(second.get(), &unused));
    QCOMPARE(second->exitCode(), 0);
    const auto starts = [this](const char *mode) {
        return readFile(path("second.log")).count(QByteArray("For ") + mode + " we are using:");
    };
    QTRY_VERIFY_WITH_TIMEOUT(starts("downloading") > 0 || starts("installing") > 1, ProgramWaitMs);
    QCOMPARE(starts("installing"), 1);
    QCOMPARE(starts("downloading"), 1);
    const qint64 restarted = runningProgram();
    QVERIFY(restarted != 0);
    QCOMPARE(commandLine(restarted), QStringList { path("install/NimboSkyshelf-PC") } + arguments);
    const QString updaterLog
        = QString::fromUtf8(readFile(updateFolder() + "/VelloxUpdaterLog.txt"));
    QCOMPARE(updaterLog.count("was still in use after 1 s, so nothing was installed"), 1);
    QVERIFY(readFile(path("install/NimboSkyshelf-PC")) == m_oldProgram);
    // That start did not count as a try.
    QCOMPARE(readFile(updateFolder() + "/install-tries").split('\n').value(0).toInt(), 0);
    stop(restarted);

    // Once the folder is let go, the next start installs the update. The download run of the
    // program that came back may still be going (on a busy machine it can take long): the install
    // waits for it, as it does by default.
    held.reset();
    writeFile(path("install/VelloxUpdater.ini"),
        "[Updates]\nPublicKey=" + m_key.publicKey() + "\nInstallPauseMilliseconds=0\n"
            + "InstallLockWaitMilliseconds=" + QByteArray::number(ProgramWaitMs) + "\n");
    auto third = start(arguments);
    QVERIFY(runToEnd(third.get(), &unused));
    QTRY_COMPARE_WITH_TIMEOUT(
        readFile(path("started")), "new " + arguments.join(' ').toUtf8() + "\n", ProgramWaitMs);
    QCOMPARE(readFile(path("install/NimboSkyshelf-PC")), m_newProgram);
}

QTEST_MAIN(TestAppUpdate)
#include "tst_app_update.moc"
