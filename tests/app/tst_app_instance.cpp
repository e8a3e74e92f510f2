#include "messagehandler.h"
#include "pcapplication.h"
#include "singleinstancepeer.h"
#include "startup.h"

#include "apptestsupport.h"
#include "fulldisk.h"
#include "notplainfiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QtEndian>

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSysInfo>

#include <csignal>
#include <cstdio>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString TestId = QStringLiteral("test-instance-id");
const char ChildModeVariable[] = "APP_INSTANCE_TEST_CHILD";

// Child: holds the running instance in the folder given as argument, prints each message it
// takes, and ends on "SHUTDOWN". A second argument keeps it busy for that many milliseconds
// before it turns to its messages, as a copy busy with a long piece of work is.
int runHolder(const QString &folder, int busyMs = 0)
{
    SingleInstancePeer peer(TestId, folder);
    QTextStream out(stdout);
    if (peer.isRunning()) {
        out << "running elsewhere" << Qt::endl;
        return 3;
    }
    QObject::connect(&peer, &SingleInstancePeer::messageReceived, [&out](const QString &m) {
        out << "message " << m << Qt::endl;
        if (m == QLatin1String("SHUTDOWN"))
            QCoreApplication::quit();
    });
    out << "holding" << Qt::endl;
    QThread::msleep(busyMs);
    return QCoreApplication::exec();
}

// Child: a second start that hands the message given as second argument to the running instance.
int runSender(const QString &folder, const QString &message)
{
    SingleInstancePeer peer(TestId, folder);
    if (!peer.isRunning())
        return 4;
    return peer.sendMessage(message, EventWaitMs) ? 0 : 1;
}

// Child: the program object asked to start again as it ends. The second run (same environment,
// same arguments) notes whether it became the running instance.
int runRestart(int argc, char *argv[])
{
    PCApplication app(TestId, argc, argv);
    const QDir dir(qEnvironmentVariable("APP_RESTART_DIR"));
    QFile first(dir.filePath("first"));
    if (first.exists()) {
        QFile second(dir.filePath("second"));
        if (!second.open(QIODevice::WriteOnly))
            return 1;
        second.write(app.isRunning() ? "another instance runs" : "running instance");
        second.write(app.arguments().size() == 1 ? ", no arguments" : ", arguments");
        return 0;
    }
    if (!first.open(QIODevice::WriteOnly))
        return 1;
    app.setProperty("Restart", true);
    return 0;
}

// Child: a later start of the program, in the runtime folder of its environment. Prints each box
// it was shown, answered with Ok, as "box <title>: <text>" on a line of its own.
int runStart(int argc, char *argv[])
{
    PCApplication app(TestId, argc, argv);
    QTextStream out(stdout);
    if (!app.isRunning()) {
        out << "running instance" << Qt::endl;
        return 5;
    }
    apptest::BoxAnswerer answerer;
    const int code = startup::handOverStart(app);
    for (qsizetype i = 0; i < answerer.texts.size(); ++i)
        out << "box " << answerer.titles.at(i) << ": "
            << QString(answerer.texts.at(i)).replace('\n', ' ') << Qt::endl;
    return code;
}

// The lock file the instances of the id use in that folder.
QString lockPathIn(const QString &folder, const QString &id = TestId)
{
    return SingleInstancePeer(id, folder).lockFilePath();
}

// Waits until the child has said a line or ended.
bool saidOrEnded(QProcess *child)
{
    return QTest::qWaitFor(
        [child] {
            return child->state() == QProcess::NotRunning || child->canReadLine()
                || child->waitForReadyRead(50);
        },
        EventWaitMs);
}

// The name of this program, as a lock file names it.
QString programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Makes a folder of this user alone in the parent, as a runtime folder is; empty on failure.
QString makePrivateFolder(const QString &parent, const QString &name)
{
    const QString path = QDir(parent).filePath(name);
    return QDir(parent).mkdir(name)
            && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        ? path
        : QString();
}

// Writes a lock file as QLockFile writes it, naming the process, its program and its host.
bool plantLock(const QString &path, qint64 pid, const QString &program, const QString &host)
{
    QFile lock(path);
    return lock.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        && lock.write(QStringLiteral("%1\n%2\n%3\n").arg(pid).arg(program, host).toUtf8()) > 0;
}

// Child: the fatal-only handler lets nothing through but a fatal message, then aborts.
int runFatal()
{
    qInstallMessageHandler(fatalOnlyMessageHandler);
    qDebug("a debug message");
    qInfo("an info message");
    qWarning("a warning");
    qCritical("a critical message");
    qFatal("broken beyond repair: %d", 42);
    return 0;
}

} // namespace

class TestAppInstance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondInstanceHandsItsMessage();
    void staleLockOfDeadProcess();
    void oldLockOfLiveProcessHolds();
    void releaseLetsTheNextStartRun();
    void malformedMessagesAreDropped();
    void fatalHandler();
    void restartStartsTheProgramAgain();
    void privateFolderOnly_data();
    void privateFolderOnly();
    void onlyALiveHolderMeansAnotherInstance_data();
    void onlyALiveHolderMeansAnotherInstance();
    void nothingAtTheLocksNameHoldsAStart_data();
    void nothingAtTheLocksNameHoldsAStart();
    void aStartNobodyAnswersIsTold_data();
    void aStartNobodyAnswersIsTold();
    void aBusyRunningCopyIsWaitedFor();
    void startsAtOnceGiveOneCopy_data();
    void startsAtOnceGiveOneCopy();
    void shutdownWhereNoCopyRuns_data();
    void shutdownWhereNoCopyRuns();

private:
    QProcess *startHolder(const QStringList &arguments = {});
    QProcess *startChild(const QByteArray &mode, const QStringList &arguments);
    // The number of a process that ended.
    qint64 deadProcess();
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<QProcess>> m_children;
};

void TestAppInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestAppInstance::cleanup()
{
    for (auto &child : m_children) {
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished(EventWaitMs);
        }
    }
    m_children.clear();
    m_dir.reset();
    m_env = QProcessEnvironment::systemEnvironment();
}

QProcess *TestAppInstance::startChild(const QByteArray &mode, const QStringList &arguments)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment env = m_env;
    env.insert(ChildModeVariable, QString::fromLatin1(mode));
    child->setProcessEnvironment(env);
    child->start(QCoreApplication::applicationFilePath(), arguments);
    if (!child->waitForStarted(EventWaitMs))
        return nullptr;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

QProcess *TestAppInstance::startHolder(const QStringList &arguments)
{
    QProcess *p
        = startChild("holder", arguments.isEmpty() ? QStringList { m_dir->path() } : arguments);
    if (!p)
        return nullptr;
    if (!saidOrEnded(p) || p->readLine().trimmed() != "holding")
        return nullptr;
    return p;
}

qint64 TestAppInstance::deadProcess()
{
    QProcess *child = startChild("none", {});
    const qint64 pid = child ? child->processId() : 0;
    return child && child->waitForFinished(EventWaitMs) ? pid : 0;
}

void TestAppInstance::secondInstanceHandsItsMessage()
{
    QProcess *first = startHolder();
    QVERIFY(first);

    SingleInstancePeer second(TestId, m_dir->path());
    QVERIFY(second.isRunning());
    QVERIFY(second.sendMessage("ACTIVATE", EventWaitMs));
    QVERIFY(first->waitForReadyRead(EventWaitMs) || first->canReadLine());
    QCOMPARE(first->readLine().trimmed(), QByteArray("message ACTIVATE"));

    // Text beyond ASCII arrives whole.
    QVERIFY(second.sendMessage(QString::fromUtf8("Grüße"), EventWaitMs));
    QVERIFY(first->waitForReadyRead(EventWaitMs) || first->canReadLine());
    QCOMPARE(QString::fromUtf8(first->readLine().trimmed()), QString::fromUtf8("message Grüße"));

    QVERIFY(second.sendMessage("SHUTDOWN", EventWaitMs));
    QVERIFY(first->waitForFinished(EventWaitMs));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);

    // The first one gone, the next start is the running instance.
    SingleInstancePeer third(TestId, m_dir->path());
    QVERIFY(!third.isRunning());
}

void TestAppInstance::staleLockOfDeadProcess()
{
    QProcess *first = startHolder();
    QVERIFY(first);
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(EventWaitMs));

    // The lock and the socket file of the dead process are left behind; neither blocks a start.
    SingleInstancePeer next(TestId, m_dir->path());
    QVERIFY(QFileInfo::exists(next.lockFilePath()));
    QVERIFY(!next.isRunning());

    // And the new running instance takes the message of a later start.
    QSignalSpy received(&next, &SingleInstancePeer::messageReceived);
    QProcess *sender = startChild("sender", { m_dir->path(), "ACTIVATE" });
    QVERIFY(sender);
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QString("ACTIVATE"));
    QTRY_COMPARE(sender->state(), QProcess::NotRunning);
    QCOMPARE(sender->exitCode(), 0);
}

void TestAppInstance::oldLockOfLiveProcessHolds()
{
    QProcess *first = startHolder();
    QVERIFY(first);
    SingleInstancePeer probe(TestId, m_dir->path());
    QFile lock(probe.lockFilePath());
    QVERIFY(lock.open(QIODevice::ReadWrite));
    QVERIFY(lock.setFileTime(
        QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    lock.close();

    SingleInstancePeer second(TestId, m_dir->path());
    QVERIFY(second.isRunning());
    QVERIFY(second.sendMessage("SHUTDOWN", EventWaitMs));
    QVERIFY(first->waitForFinished(EventWaitMs));
    QCOMPARE(first->exitCode(), 0);
}

void TestAppInstance::releaseLetsTheNextStartRun()
{
    SingleInstancePeer first(TestId, m_dir->path());
    QVERIFY(!first.isRunning());
    first.release();
    QVERIFY(!QFileInfo::exists(first.socketPath()));
    QProcess *next = startHolder();
    QVERIFY(next);
    SingleInstancePeer second(TestId, m_dir->path());
    QVERIFY(second.sendMessage("SHUTDOWN", EventWaitMs));
    QVERIFY(next->waitForFinished(EventWaitMs));
}

void TestAppInstance::malformedMessagesAreDropped()
{
    SingleInstancePeer running(TestId, m_dir->path());
    QVERIFY(!running.isRunning());
    QSignalSpy received(&running, &SingleInstancePeer::messageReceived);

    // A length beyond the limit closes the connection unanswered.
    QLocalSocket huge;
    huge.connectToServer(running.socketPath());
    QVERIFY(huge.waitForConnected(EventWaitMs));
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(quint32(1u << 30), frame.data());
    huge.write(frame + "xyz");
    QVERIFY(huge.waitForBytesWritten(EventWaitMs));
    QTRY_COMPARE(huge.state(), QLocalSocket::UnconnectedState);

    // A message cut short is never taken.
    QLocalSocket cut;
    cut.connectToServer(running.socketPath());
    QVERIFY(cut.waitForConnected(EventWaitMs));
    qToBigEndian(quint32(8), frame.data());
    cut.write(frame + "ACTI");
    QVERIFY(cut.waitForBytesWritten(EventWaitMs));
    cut.disconnectFromServer();
    // Its connection is read to the end and gone.
    QTRY_VERIFY(running.findChildren<QLocalSocket *>().isEmpty());
    QCOMPARE(received.size(), 0);

    // The running instance still takes good messages, and says so.
    QLocalSocket good;
    good.connectToServer(running.socketPath());
    QVERIFY(good.waitForConnected(EventWaitMs));
    qToBigEndian(quint32(8), frame.data());
    good.write(frame + "ACTIVATE");
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QString("ACTIVATE"));
    QTRY_COMPARE(good.bytesAvailable(), qint64(1));
}

void TestAppInstance::fatalHandler()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ChildModeVariable, "fatal");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(EventWaitMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.readAllStandardError(), QByteArray("Fatal Error: broken beyond repair: 42\n"));
    QCOMPARE(child.readAllStandardOutput(), QByteArray());
}

void TestAppInstance::restartStartsTheProgramAgain()
{
    QVERIFY(QDir(m_dir->path()).mkdir("run"));
    QVERIFY(QFile::setPermissions(
        m_dir->filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ChildModeVariable, "restart");
    env.insert("APP_RESTART_DIR", m_dir->path());
    env.insert("XDG_RUNTIME_DIR", m_dir->filePath("run"));
    env.insert("VELLOX_LANGUAGE", "english");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), { "-some", "argument" });
    QVERIFY(child.waitForFinished(EventWaitMs));
    QCOMPARE(child.exitCode(), 0);
    // The first run gave up the running instance before it started the second.
    const auto written = [this] {
        QFile second(m_dir->filePath("second"));
        return second.open(QIODevice::ReadOnly) ? second.readAll() : QByteArray();
    };
    QTRY_COMPARE(written(), QByteArray("running instance, arguments"));
}

void TestAppInstance::privateFolderOnly_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<bool>("deep");
    // "runtime": how $XDG_RUNTIME_DIR stands; "foreign": the temporary folder's usual names are
    // taken by another user; "deep": the data folder is too deep for a socket address.
    QTest::newRow("no runtime folder, names taken by another user") << "unset" << true << false;
    QTest::newRow("runtime folder open to others") << "open" << false << false;
    QTest::newRow("runtime folder of another user") << "foreign" << true << false;
    QTest::newRow("no runtime folder, deep data folder") << "unset" << false << true;
}

void TestAppInstance::privateFolderOnly()
{
    QFETCH(QString, runtime);
    QFETCH(bool, foreign);
    QFETCH(bool, deep);
    constexpr uid_t otherUser = 65534;
    if ((foreign || runtime == "foreign") && ::getuid() != 0)
        QSKIP("giving files to another user needs root");
    const QDir dir(m_dir->path());
    const QString temporary = dir.filePath("tmp");
    QVERIFY(dir.mkpath("tmp"));
    QVERIFY(QFile::setPermissions(temporary, QFile::Permissions(0x7777)));
    QString appData = dir.filePath("appdata");
    if (deep) {
        while (appData.size() < 120)
            appData += "/a-rather-long-folder-name";
    }
    QVERIFY(QDir().mkpath(appData));
    m_env.insert("TMPDIR", temporary);
    m_env.insert("APPDATA", appData);
    m_env.insert("XDG_DATA_HOME", appData);
    m_env.remove("XDG_RUNTIME_DIR");
    const QByteArray user = qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER");
    if (runtime == "open" || runtime == "foreign") {
        const QString folder = dir.filePath("run");
        QVERIFY(dir.mkpath("run"));
        QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7777)));
        if (runtime == "foreign")
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), otherUser, otherUser), 0);
        m_env.insert("XDG_RUNTIME_DIR", folder);
    }

    // Another user's lock, held by a live process of the program's name, and a socket that
    // answers every message, under the names the program would use in the temporary folder.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(TestId.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    QLockFile plantedLock(temporary + "/nimbo-" + key + ".lock");
    QLocalServer planted;
    if (foreign) {
        const QString runtimeFallback = temporary + "/runtime-" + QString::fromLocal8Bit(user);
        QVERIFY(QDir().mkpath(runtimeFallback));
        QCOMPARE(::chown(QFile::encodeName(runtimeFallback).constData(), otherUser, otherUser), 0);
        QVERIFY(plantedLock.tryLock(0));
        QCOMPARE(
            ::chown(QFile::encodeName(plantedLock.fileName()).constData(), otherUser, otherUser),
            0);
        QVERIFY(planted.listen(temporary + "/nimbo-" + key + ".sock"));
        QCOMPARE(
            ::chown(QFile::encodeName(planted.fullServerName()).constData(), otherUser, otherUser),
            0);
    }

    // The program still starts, and a second start still hands over to it.
    QProcess *first = startHolder({ QString() });
    QVERIFY(first);
    QProcess *second = startChild("sender", { QString(), "ACTIVATE" });
    QVERIFY(second);
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(first->waitForReadyRead(30000) || first->canReadLine());
    QCOMPARE(first->readLine().trimmed(), QByteArray("message ACTIVATE"));
    QVERIFY(!planted.waitForNewConnection(0));
    QProcess *third = startChild("sender", { QString(), "SHUTDOWN" });
    QVERIFY(third);
    QVERIFY(first->waitForFinished(30000));
    QCOMPARE(first->exitCode(), 0);
    // Nothing was put in the temporary folder.
    if (!foreign)
        QCOMPARE(QDir(temporary).entryList(
                     QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
            QStringList());
}

void TestAppInstance::onlyALiveHolderMeansAnotherInstance_data()
{
    // "lock": what keeps the lock from being taken at once; "room": whether the disk has room;
    // "running": whether the start takes it for another instance's; "held": whether the start
    // holds the lock after all, so that a later start hands over to it; "logged": what it logs.
    QTest::addColumn<QString>("lock");
    QTest::addColumn<bool>("room");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QStringList>("logged");
    const QString cannotMake = QStringLiteral(
        "^Cannot make the lock of the running instance .* - starting without one$");
    const QString namesNone
        = QStringLiteral("^The lock of the running instance .* names no process; it is cleared$");
    const QString holderGone = QStringLiteral(
        "^The lock of the running instance .* was left by process \\d+, which is gone; it is "
        "cleared$");
    // The limit of a file's size stands in for a full disk: it holds for every user, as a full
    // disk does.
    QTest::newRow("no room on the disk")
        << "none" << false << false << false << QStringList { cannotMake };
    // What a start cut off between making its lock and writing it leaves.
    QTest::newRow("empty lock left behind")
        << "empty" << true << false << true << QStringList { namesNone };
    // A live start between making its lock and writing its name in it: it holds the file's lock,
    // as a lock file's holder does from the moment it has made it. The start hands over to it.
    QTest::newRow("empty lock a live start holds")
        << "empty, held" << true << true << false << QStringList();
    // A copy that was killed, on a full disk, where the lock cannot be cleared the usual way (a
    // file beside it is written first): the start runs, without a lock as it cannot make one.
    QTest::newRow("no room, lock of a process that died")
        << "dead" << false << false << false << QStringList { holderGone, cannotMake };
    // And a start killed as it cleared it left the lock it clears it by.
    QTest::newRow("no room, lock of a process that died, cleared by a start that died")
        << "dead, clearing left" << false << false << false
        << QStringList { holderGone, cannotMake };
    // Its number went to another program.
    QTest::newRow("no room, lock of a live process that is not the program")
        << "other program" << false << false << false << QStringList { holderGone, cannotMake };
    // A copy killed in a sandbox of its own, where every start gets the same number: the lock
    // names the start itself, which does not hold it.
    QTest::newRow("lock naming the start's own number")
        << "own number" << true << false << true << QStringList { holderGone };
    // Processes of another host cannot be looked at: it is taken for a live holder.
    QTest::newRow("lock of a process on another host")
        << "other host" << true << true << false << QStringList();
    QTest::newRow("no room, lock of a process on another host")
        << "other host" << false << true << false << QStringList();
}

void TestAppInstance::onlyALiveHolderMeansAnotherInstance()
{
    // A start that cannot tell that another live process holds the lock runs: had it ended, the
    // program would not start at all, and say nothing. One that can tell hands over, and takes
    // the lock from nobody.
    QFETCH(QString, lock);
    QFETCH(bool, room);
    QFETCH(bool, running);
    QFETCH(bool, held);
    QFETCH(QStringList, logged);
    const QString lockPath = lockPathIn(m_dir->path());
    QVERIFY(!lockPath.isEmpty());
    QVERIFY(!QFileInfo::exists(lockPath));
    const QString program = programName();
    const QString host = QSysInfo::machineHostName();
    QFile planted(lockPath);
    if (lock == "empty" || lock == "empty, held") {
        QVERIFY(planted.open(QIODevice::WriteOnly));
        if (lock == "empty, held")
            QCOMPARE(::flock(planted.handle(), LOCK_EX | LOCK_NB), 0);
        else
            planted.close();
    } else if (lock.startsWith("dead")) {
        const qint64 dead = deadProcess();
        QVERIFY(dead > 0);
        QVERIFY(plantLock(lockPath, dead, program, host));
        QFile clearing(lockPath + ".rmlock");
        if (lock == "dead, clearing left")
            QVERIFY(clearing.open(QIODevice::WriteOnly));
    } else if (lock == "other program") {
        // A live process of this user (a holder elsewhere) that runs another program.
        const QString elsewhere = makePrivateFolder(m_dir->path(), "elsewhere");
        QVERIFY(!elsewhere.isEmpty());
        const QProcess *other = startHolder({ elsewhere });
        QVERIFY(other);
        QVERIFY(plantLock(lockPath, other->processId(), "NimboSkyshelf-PC", host));
    } else if (lock == "own number") {
        QVERIFY(plantLock(lockPath, QCoreApplication::applicationPid(), program, host));
    } else if (lock == "other host") {
        QVERIFY(
            plantLock(lockPath, QCoreApplication::applicationPid(), program, "other-host.invalid"));
    }
    const auto contents = [&lockPath] {
        QFile read(lockPath);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    };
    const QByteArray left = contents();

    for (const QString &line : logged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(line));
    std::unique_ptr<SingleInstancePeer> start;
    {
        FileSizeLimit noRoom;
        QVERIFY(noRoom.isValid());
        if (!room)
            QVERIFY(noRoom.set(1));
        start = std::make_unique<SingleInstancePeer>(TestId, m_dir->path());
    }
    QCOMPARE(start->isRunning(), running);
    if (running) {
        // Its lock is left to it, as it was.
        QCOMPARE(notplain::kindAt(lockPath), QString("file"));
        QCOMPARE(contents(), left);
        return;
    }

    // The next start hands over to it when it holds the lock; else it runs on its own too.
    QSignalSpy received(start.get(), &SingleInstancePeer::messageReceived);
    QProcess *next = startChild("sender", { m_dir->path(), "ACTIVATE" });
    QVERIFY(next);
    // This process's event loop takes the message meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(next->state(), QProcess::NotRunning, EventWaitMs);
    QCOMPARE(next->exitCode(), held ? 0 : 4);
    QCOMPARE(received.size(), held ? 1 : 0);
    if (held)
        QCOMPARE(received.at(0).at(0).toString(), QString("ACTIVATE"));
}

void TestAppInstance::nothingAtTheLocksNameHoldsAStart_data()
{
    // "name": where it stands, beside the lock's name; "kind": what stands there (notplain::plant);
    // "deadLock": whether a lock left by a process that died is there too, which is cleared by way
    // of the name beside it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("deadLock");
    QTest::newRow("pipe at the lock's name") << ""
                                             << "pipe" << false;
    QTest::newRow("folder at the lock's name") << ""
                                               << "folder" << false;
    QTest::newRow("socket at the lock's name") << ""
                                               << "socket" << false;
    QTest::newRow("link to a pipe at the lock's name") << ""
                                                       << "link" << false;
    QTest::newRow("pipe where a dead holder's lock is cleared from") << ".rmlock"
                                                                     << "pipe" << true;
    // Where a clearing that died left its lock too, the clearing of that one is cleared from a
    // name beside it in turn.
    QTest::newRow("pipe where a dead clearing's lock is cleared from") << ".rmlock.rmlock"
                                                                       << "pipe" << true;
}

void TestAppInstance::nothingAtTheLocksNameHoldsAStart()
{
    // None of it is the program's lock: it is set aside and logged, never opened to wait on, and
    // the start takes the lock.
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, deadLock);
    const QString lockPath = lockPathIn(m_dir->path());
    const QString planted = lockPath + name;
    const QString outside = m_dir->filePath("outside-pipe");
    if (kind == "link")
        QVERIFY(notplain::plant(outside, "pipe"));
    QVERIFY(notplain::plant(planted, kind, outside));
    if (deadLock) {
        const qint64 dead = deadProcess();
        QVERIFY(dead > 0);
        // Each name between the lock's and the planted one holds a lock of that dead process.
        for (QString left = lockPath; left != planted; left += ".rmlock")
            QVERIFY(plantLock(left, dead, programName(), QSysInfo::machineHostName()));
    }
    // A start that waits on the pipe is let go, long after it should have gone on, and fails.
    PipeWatch watch(kind == "link" ? outside : planted);

    QProcess *holder = startHolder();
    QVERIFY2(!watch.released(), "the start waited on the pipe");
    QVERIFY(holder);
    QCOMPARE(notplain::kindAt(planted + ".damaged"), kind);
    if (kind == "link")
        QCOMPARE(notplain::kindAt(outside), QString("pipe"));
    QCOMPARE(notplain::kindAt(lockPath), QString("file"));

    // It is the running instance: a later start hands over to it.
    QProcess *sender = startChild("sender", { m_dir->path(), "SHUTDOWN" });
    QVERIFY(sender);
    QVERIFY(sender->waitForFinished(EventWaitMs));
    QCOMPARE(sender->exitCode(), 0);
    QVERIFY(holder->waitForFinished(EventWaitMs));
    QCOMPARE(holder->exitCode(), 0);
    const QByteArray log = holder->readAllStandardError();
    QVERIFY2(log.contains(QFile::encodeName(
                 planted + " is not a plain file; set aside as " + planted + ".damaged")),
        log.constData());
}

void TestAppInstance::aStartNobodyAnswersIsTold_data()
{
    // "lock": who holds the lock and does not answer; "mode": the start ("start" shows a box,
    // "shutdown", from a terminal, none).
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QByteArray>("mode");
    // A live process holds it (a copy that hangs, say), and listens to nobody.
    QTest::newRow("live holder that does not answer") << "live" << QByteArray("start");
    // A copy on another computer that shares the profile.
    QTest::newRow("holder on another host") << "other host" << QByteArray("start");
    QTest::newRow("-shutdown, live holder that does not answer")
        << "live" << QByteArray("shutdown");
}

void TestAppInstance::aStartNobodyAnswersIsTold()
{
    // The start cannot run beside the holder, nor hand over to it: the patron is told why, and
    // where the lock lies, and the start ends with an error.
    QFETCH(QString, lock);
    QFETCH(QByteArray, mode);
    const QString run = makePrivateFolder(m_dir->path(), "run");
    QVERIFY(!run.isEmpty());
    // "-shutdown" is handed over as the program's, by the program's id.
    const QString lockPath = lockPathIn(
        run, mode == "shutdown" ? QString::fromLatin1(PCApplication::ApplicationId) : TestId);
    QLockFile live(lockPath);
    if (lock == "live")
        QVERIFY(live.tryLock(0));
    else
        QVERIFY(plantLock(
            lockPath, QCoreApplication::applicationPid(), programName(), "other-host.invalid"));

    m_env.insert("XDG_RUNTIME_DIR", run);
    m_env.insert("VELLOX_LANGUAGE", "english");
    QProcess *start = startChild(mode, {});
    QVERIFY(start);
    QVERIFY(start->waitForFinished(EventWaitMs));
    const QString output = QString::fromUtf8(start->readAllStandardOutput());
    QCOMPARE(start->exitStatus(), QProcess::NormalExit);
    QVERIFY2(start->exitCode() != 0, qPrintable(output));
    if (mode == "shutdown") {
        QCOMPARE(output, QString());
        QVERIFY(QFileInfo(lockPath).isFile());
        return;
    }
    const QStringList boxes = output.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith("box Program Not Answering: The program seems to be "
                                      "running already, but it does not answer."),
        qPrintable(output));
    QVERIFY2(boxes.first().contains(lockPath), qPrintable(output));
    // The lock is left to its holder.
    QVERIFY(QFileInfo(lockPath).isFile());
}

void TestAppInstance::aBusyRunningCopyIsWaitedFor()
{
    // A copy busy for longer than a start gives it to be reached (a long piece of work, a loaded
    // machine) has the message in its socket and takes it once it turns to it: the start is no
    // reason to tell the patron it does not answer.
    const QString run = makePrivateFolder(m_dir->path(), "run");
    QVERIFY(!run.isEmpty());
    QProcess *holder = startHolder({ run, "8000" });
    QVERIFY(holder);

    m_env.insert("XDG_RUNTIME_DIR", run);
    m_env.insert("VELLOX_LANGUAGE", "english");
    QProcess *start = startChild("start", {});
    QVERIFY(start);
    QVERIFY(start->waitForFinished(EventWaitMs));
    const QString output = QString::fromUtf8(start->readAllStandardOutput());
    QCOMPARE(start->exitStatus(), QProcess::NormalExit);
    QVERIFY2(start->exitCode() == 0, qPrintable(output));
    QCOMPARE(output, QString());
    QVERIFY(QTest::qWaitFor([holder] { return holder->canReadLine(); }, EventWaitMs));
    QCOMPARE(holder->readLine().trimmed(), QByteArray("message ACTIVATE"));
}

void TestAppInstance::startsAtOnceGiveOneCopy_data()
{
    // "left": what the copy before left at the lock's name.
    QTest::addColumn<QString>("left");
    QTest::newRow("nothing") << "nothing";
    // The copy before is killed: its lock names a process that died.
    QTest::newRow("lock of a copy that died") << "dead";
    QTest::newRow("empty lock") << "empty";
}

void TestAppInstance::startsAtOnceGiveOneCopy()
{
    // Three starts at once, round after round: one runs, the others hand over to it. None clears
    // the lock another has just made, whatever the copy before left.
    QFETCH(QString, left);
    const QString lockPath = lockPathIn(m_dir->path());
    constexpr int Rounds = 6;
    constexpr int Starts = 3;
    for (int round = 0; round < Rounds; ++round) {
        if (left != "dead")
            QFile::remove(lockPath);
        if (left == "empty")
            QVERIFY(QFile(lockPath).open(QIODevice::WriteOnly));
        std::vector<QProcess *> starts;
        for (int i = 0; i < Starts; ++i) {
            QProcess *start = startChild("holder", { m_dir->path() });
            QVERIFY(start);
            starts.push_back(start);
        }
        QProcess *running = nullptr;
        for (QProcess *start : starts) {
            QVERIFY(saidOrEnded(start));
            const QByteArray said = start->readLine().trimmed();
            if (said == "holding") {
                QVERIFY2(!running, qPrintable(QStringLiteral("two copies in round %1").arg(round)));
                running = start;
            } else {
                QCOMPARE(said, QByteArray("running elsewhere"));
            }
        }
        QVERIFY2(running, qPrintable(QStringLiteral("no copy in round %1").arg(round)));
        // Killed, it leaves its lock behind.
        running->kill();
        QVERIFY(running->waitForFinished(EventWaitMs));
        for (QProcess *start : starts)
            QVERIFY(start->state() == QProcess::NotRunning || start->waitForFinished(EventWaitMs));
    }
}

void TestAppInstance::shutdownWhereNoCopyRuns_data()
{
    // "left": whether a copy that was killed left its lock; "room": whether the disk has room.
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("room");
    QTest::newRow("no lock") << false << true;
    QTest::newRow("lock of a copy that died") << true << true;
    QTest::newRow("no room, lock of a copy that died") << true << false;
}

void TestAppInstance::shutdownWhereNoCopyRuns()
{
    // There is nothing to end: "-shutdown" did what it was asked and says so by its exit code.
    // What a dead copy left is cleared, and nothing stays behind.
    QFETCH(bool, left);
    QFETCH(bool, room);
    const QString run = makePrivateFolder(m_dir->path(), "run");
    QVERIFY(!run.isEmpty());
    const QString lockPath = lockPathIn(run, QString::fromLatin1(PCApplication::ApplicationId));
    qint64 dead = 0;
    if (left) {
        dead = deadProcess();
        QVERIFY(dead > 0);
        QVERIFY(plantLock(lockPath, dead, programName(), QSysInfo::machineHostName()));
    }

    m_env.insert("XDG_RUNTIME_DIR", run);
    QProcess *shutdown = nullptr;
    {
        // The child keeps the limit it starts with.
        FileSizeLimit noRoom;
        QVERIFY(noRoom.isValid());
        if (!room)
            QVERIFY(noRoom.set(1));
        shutdown = startChild("shutdown", {});
    }
    QVERIFY(shutdown);
    QVERIFY(shutdown->waitForFinished(EventWaitMs));
    const QByteArray log = shutdown->readAllStandardError();
    QCOMPARE(shutdown->exitStatus(), QProcess::NormalExit);
    QVERIFY2(shutdown->exitCode() == 0, log.constData());
    QVERIFY(!QFileInfo::exists(lockPath));
    // Where the disk has room, Qt's own clearing clears it, without a word.
    if (left && !room)
        QVERIFY2(log.contains(QByteArray("was left by process ") + QByteArray::number(dead)
                     + ", which is gone; it is cleared"),
            log.constData());
}

int main(int argc, char *argv[])
{
    const QByteArray mode = qgetenv(ChildModeVariable);
    if (mode == "restart")
        return runRestart(argc, argv);
    if (mode == "start")
        return runStart(argc, argv);
    if (mode == "shutdown")
        return startup::handOverShutdown(argc, argv);
    if (!mode.isEmpty()) {
        QCoreApplication app(argc, argv);
        if (mode == "holder")
            return runHolder(app.arguments().value(1), app.arguments().value(2).toInt());
        if (mode == "fatal")
            return runFatal();
        if (mode == "sender")
            return runSender(app.arguments().value(1), app.arguments().value(2));
        return 2;
    }
    QCoreApplication app(argc, argv);
    TestAppInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_instance.moc"
