#include "messagehandler.h"
#include "pcapplication.h"
#include "singleinstancepeer.h"

#include "fulldisk.h"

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
#include <QtEndian>

#include <QRegularExpression>
#include <QScopeGuard>

#include <csignal>
#include <cstdio>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString TestId = QStringLiteral("test-instance-id");
const char ChildModeVariable[] = "APP_INSTANCE_TEST_CHILD";

// Child: holds the running instance in the folder given as argument, prints each message it
// takes, and ends on "SHUTDOWN".
int runHolder(const QString &folder)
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

private:
    QProcess *startHolder(const QStringList &arguments = {});
    QProcess *startChild(const QByteArray &mode, const QStringList &arguments);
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
    const bool holding = QTest::qWaitFor(
        [p] {
            return p->state() == QProcess::NotRunning || p->canReadLine()
                || p->waitForReadyRead(50);
        },
        EventWaitMs);
    if (!holding || p->readLine().trimmed() != "holding")
        return nullptr;
    return p;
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
    // "lock": what keeps the lock from being taken at once; "held": whether the start holds the
    // lock after all, so that a later start hands over to it.
    QTest::addColumn<QString>("lock");
    QTest::addColumn<bool>("held");
    // The limit of a file's size stands in for a full disk: it holds for every user, as a full
    // disk does.
    QTest::newRow("no room on the disk") << "no room" << false;
    // What a start cut off between making its lock and writing it leaves.
    QTest::newRow("empty lock left behind") << "empty" << true;
    // A live start between making its lock and writing its name in it: it holds the file's lock,
    // as a lock file's holder does from the moment it has made it. The start hands over to it.
    QTest::newRow("empty lock a live start holds") << "empty, held" << false;
}

void TestAppInstance::onlyALiveHolderMeansAnotherInstance()
{
    // A start that cannot tell that another live process holds the lock runs: had it ended, the
    // program would not start at all, and say nothing. One that can tell hands over, and takes
    // the lock from nobody.
    QFETCH(QString, lock);
    QFETCH(bool, held);
    const QString lockPath = SingleInstancePeer(TestId, m_dir->path()).lockFilePath();
    QVERIFY(!lockPath.isEmpty());
    QVERIFY(!QFileInfo::exists(lockPath));
    std::unique_ptr<SingleInstancePeer> start;
    if (lock == "no room") {
        FileSizeLimit noRoom;
        QVERIFY(noRoom.isValid());
        QVERIFY(noRoom.set(1));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^Cannot make the lock of the running instance .* - starting "
                               "without one$"));
        start = std::make_unique<SingleInstancePeer>(TestId, m_dir->path());
    } else {
        QFile empty(lockPath);
        QVERIFY(empty.open(QIODevice::WriteOnly));
        if (lock == "empty, held") {
            QCOMPARE(::flock(empty.handle(), LOCK_EX | LOCK_NB), 0);
            start = std::make_unique<SingleInstancePeer>(TestId, m_dir->path());
            QVERIFY(start->isRunning());
            // Its lock is left to it.
            QVERIFY(QFileInfo::exists(lockPath));
            QCOMPARE(QFileInfo(lockPath).size(), 0);
            return;
        }
        empty.close();
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^The lock of the running instance .* names no process; it is "
                               "cleared$"));
        start = std::make_unique<SingleInstancePeer>(TestId, m_dir->path());
    }
    QVERIFY(!start->isRunning());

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

int main(int argc, char *argv[])
{
    const QByteArray mode = qgetenv(ChildModeVariable);
    if (mode == "restart")
        return runRestart(argc, argv);
    if (!mode.isEmpty()) {
        QCoreApplication app(argc, argv);
        if (mode == "holder")
            return runHolder(app.arguments().value(1));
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
