#include "updatenotifier.h"

#include "fulldisk.h"
#include "notplainfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using vellox::UpdateNotifier;

// The notifier against a stand-in updater: a script that writes down how it was started.
class TestAppUpdateNotifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void versionNumber_data();
    void versionNumber();
    void watching_data();
    void watching();
    void handover_data();
    void handover();
    void failureShownOnceThenQuiet();
    void countStartsAfresh_data();
    void countStartsAfresh();
    void givenUpFileKeptWhileInstalling();
    void updaterNameHasNoSuffix();
    void downloadRunsInTheBackground_data();
    void downloadRunsInTheBackground();
    void tryThatCannotBeCountedIsNotMade_data();
    void tryThatCannotBeCountedIsNotMade();
    void notesInPlaceOfSomethingElse_data();
    void notesInPlaceOfSomethingElse();
    void notesReplacedWhileWatching_data();
    void notesReplacedWhileWatching();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    void installUpdater();
    void writeMarker(const QString &name);
    QStringList calls() const;
    QByteArray readFile(const QString &name) const;
    std::unique_ptr<UpdateNotifier> makeNotifier(int poll = 50, int recheck = 600000);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAppUpdateNotifier::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Skyshelf Test"));
    QCoreApplication::setApplicationVersion(QStringLiteral("PC-1.51.735677"));
}

void TestAppUpdateNotifier::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath("program"));
    QVERIFY(QDir(m_dir->path()).mkpath("tmp"));
    QVERIFY(QDir(m_dir->path()).mkpath("updates"));
}

void TestAppUpdateNotifier::cleanup()
{
    m_dir.reset();
}

void TestAppUpdateNotifier::installUpdater()
{
    QFile script(path("program/VelloxUpdater"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // One line per start: the program's own path, then the arguments, written at once so that
    // the test never reads half a line.
    script.write(QStringLiteral("#!/bin/sh\nline=$(printf '%s' \"$0\"; "
                                "for a in \"$@\"; do printf ' [%s]' \"$a\"; done)\n"
                                "echo \"$line\" >> '%1'\n")
                     .arg(path("calls"))
                     .toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestAppUpdateNotifier::writeMarker(const QString &name)
{
    QVERIFY(QDir(path("updates")).mkpath("available"));
    QFile marker(path("updates/available/") + name);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write("nimbo");
}

QStringList TestAppUpdateNotifier::calls() const
{
    QFile file(path("calls"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray TestAppUpdateNotifier::readFile(const QString &name) const
{
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<UpdateNotifier> TestAppUpdateNotifier::makeNotifier(int poll, int recheck)
{
    auto notifier = std::make_unique<UpdateNotifier>(
        QStringLiteral("http://127.0.0.1:1/pc"), QStringLiteral("pc"));
    notifier->setProgramFolder(path("program"));
    notifier->setProgramPath(path("program/NimboSkyshelf-PC"));
    notifier->setProgramArguments({ "-korvane", "http://127.0.0.1:1/", "--app", "" });
    notifier->setTemporaryFolder(path("tmp"));
    notifier->setIntervals(poll, recheck);
    return notifier;
}

void TestAppUpdateNotifier::versionNumber_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("build version") << "PC-1.51.735677"
                                   << "1.51.735677";
    QTest::newRow("both ends") << "v2.0-beta"
                               << "2.0";
    QTest::newRow("plain") << "3"
                           << "3";
    QTest::newRow("no digit") << "PC-"
                              << "";
    QTest::newRow("empty") << ""
                           << "1.0";
}

void TestAppUpdateNotifier::versionNumber()
{
    QFETCH(QString, version);
    QFETCH(QString, expected);
    QCOMPARE(UpdateNotifier::versionNumber(version), expected);
}

void TestAppUpdateNotifier::watching_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<int>("poll");
    QTest::addColumn<int>("recheck");
    QTest::addColumn<int>("minimumStarts");

    // A marker turning up is announced by whichever timer looks first; without one the recheck
    // starts the downloader again with the same arguments.
    QTest::newRow("EXEC found by the poll") << "EXEC" << 20 << 600000 << 1;
    QTest::newRow("COPY found by the poll") << "COPY" << 20 << 600000 << 1;
    QTest::newRow("COPY found by the recheck") << "COPY" << 600000 << 40 << 1;
    QTest::newRow("no marker: rechecks start again") << "" << 20 << 30 << 3;
}

void TestAppUpdateNotifier::watching()
{
    QFETCH(QString, marker);
    QFETCH(int, poll);
    QFETCH(int, recheck);
    QFETCH(int, minimumStarts);

    installUpdater();
    auto notifier = makeNotifier(poll, recheck);
    QSignalSpy available(notifier.get(), &UpdateNotifier::updateIsAvailable);
    QVERIFY(!notifier->startUpdater(path("updates")));
    QVERIFY(notifier->isWatching());
    QTRY_VERIFY(calls().size() >= 1);
    const QString first = calls().first();
    QVERIFY2(first.contains("[--appName] [Skyshelf Test] [--updateUrl] [http://127.0.0.1:1/pc] "
                            "[--appVersion] [1.51.735677] [--updateDir] ["
                 + path("updates") + "]"),
        qPrintable(first));
    // The program names its own file, the only one beside the updater that what an install left
    // may be settled on.
    QVERIFY2(first.contains("[--app] [" + path("program/NimboSkyshelf-PC") + "]"),
        qPrintable(first));

    if (marker.isEmpty()) {
        QTRY_VERIFY(calls().size() >= minimumStarts);
        for (const QString &call : calls())
            QCOMPARE(call, first);
        QCOMPARE(available.count(), 0);
        QVERIFY(notifier->isWatching());
        return;
    }
    writeMarker(marker);
    QTRY_COMPARE(available.count(), 1);
    QVERIFY(!notifier->isWatching());
    // Later looks no longer happen: no second announcement, no further start.
    QVERIFY(calls().size() >= minimumStarts);
    // A start from before the announcement may still be on its way.
    const int starts = notifier->updaterStarts();
    QTRY_COMPARE(calls().size(), starts);
    // Three intervals later: nothing more (nothing else tells of a look that does not happen).
    QTest::qWait(3 * qMin(poll, recheck));
    QCOMPARE(available.count(), 1);
    QCOMPARE(notifier->updaterStarts(), starts);
    QCOMPARE(calls().size(), starts);
}

void TestAppUpdateNotifier::handover_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("updaterPresent");
    QTest::addColumn<int>("triesBefore");
    QTest::addColumn<bool>("install");
    QTest::addColumn<int>("triesAfter");
    QTest::addColumn<bool>("notice");

    // deferred: the install of the start before found the installation folder in use, and
    // started this one instead.
    QTest::addColumn<bool>("deferred");

    QTest::newRow("no update") << "" << true << 0 << false << 0 << false << false;
    QTest::newRow("no update clears old tries") << "" << true << 2 << false << 0 << false << false;
    QTest::newRow("prepared EXEC") << "EXEC" << true << 0 << true << 1 << false << false;
    QTest::newRow("prepared COPY") << "COPY" << true << 0 << true << 1 << false << false;
    QTest::newRow("install failed twice") << "EXEC" << true << 2 << true << 3 << false << false;
    QTest::newRow("install keeps failing") << "EXEC" << true << 3 << false << 4 << true << false;
    QTest::newRow("given up earlier") << "EXEC" << true << 4 << false << 4 << false << false;
    QTest::newRow("missing updater, prepared")
        << "EXEC" << false << 0 << false << 0 << false << false;
    QTest::newRow("missing updater, no update") << "" << false << 0 << false << 0 << false << false;
    QTest::newRow("folder was in use") << "COPY" << true << 1 << false << 1 << false << true;
    QTest::newRow("folder was in use, update gone")
        << "" << true << 1 << false << 0 << false << true;
}

void TestAppUpdateNotifier::handover()
{
    QFETCH(QString, marker);
    QFETCH(bool, updaterPresent);
    QFETCH(int, triesBefore);
    QFETCH(bool, install);
    QFETCH(int, triesAfter);
    QFETCH(bool, notice);
    QFETCH(bool, deferred);

    if (updaterPresent)
        installUpdater();
    if (!marker.isEmpty())
        writeMarker(marker);
    if (deferred) {
        QFile note(path("updates/install-deferred"));
        QVERIFY(note.open(QIODevice::WriteOnly));
    }
    if (triesBefore > 0) {
        QFile tries(path("updates/install-tries"));
        QVERIFY(tries.open(QIODevice::WriteOnly));
        tries.write(QByteArray::number(triesBefore));
    }
    // A copy left by an earlier run goes away; one that an install still runs from stays.
    QVERIFY(QDir(path("tmp")).mkpath("VelloxUpdater_pc-old"));
    QVERIFY(QDir(path("tmp")).mkpath("VelloxUpdater_pc-busy"));
    QLockFile busy(path("tmp/VelloxUpdater_pc-busy/VelloxUpdater.running"));
    QVERIFY(busy.tryLock(0));

    auto notifier = makeNotifier(600000, 600000);
    QCOMPARE(notifier->startUpdater(path("updates")), install);
    QCOMPARE(notifier->updaterStarts(), updaterPresent ? 1 : 0);
    QCOMPARE(notifier->isWatching(), !install);
    QCOMPARE(notifier->takeInstallFailureNotice(), notice);
    QVERIFY(!notifier->takeInstallFailureNotice());

    QFile tries(path("updates/install-tries"));
    // The count is the first line (the second names what it counts for).
    const int recorded = tries.open(QIODevice::ReadOnly) ? tries.readLine().trimmed().toInt() : 0;
    QCOMPARE(recorded, triesAfter);
    // A note is taken once: the next start hands over again.
    QVERIFY(!QFile::exists(path("updates/install-deferred")));

    QVERIFY(QFileInfo::exists(path("tmp/VelloxUpdater_pc-busy/VelloxUpdater.running")));
    QVERIFY(!QFileInfo::exists(path("tmp/VelloxUpdater_pc-old")));
    busy.unlock();
    QVERIFY(QDir(path("tmp/VelloxUpdater_pc-busy")).removeRecursively());
    const QFileInfoList copies
        = QDir(path("tmp")).entryInfoList({ "VelloxUpdater_pc-*" }, QDir::Dirs);
    if (!updaterPresent) {
        QCOMPARE(calls(), QStringList());
        QVERIFY(copies.isEmpty());
        return;
    }
    QTRY_COMPARE(calls().size(), 1);
    const QString call = calls().first();
    if (install) {
        // Started from its private copy, which equals the installed updater.
        QCOMPARE(copies.size(), 1);
        const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(copies.first().permissions() & others, QFileDevice::Permissions());
        QVERIFY(copies.first().permissions().testFlag(QFile::ExeOwner));
        const QString copy = copies.first().absoluteFilePath() + "/VelloxUpdater_pc";
        QVERIFY2(call.startsWith(copy + " "), qPrintable(call));
        // The program's own command line follows "--", to be given back when it starts again.
        QCOMPARE(call.mid(copy.size() + 1),
            QStringLiteral("[--app] [%1] [--updateDir] [%2] [--installUpdates] [%3] [--] "
                           "[-korvane] [http://127.0.0.1:1/] [--app] []")
                .arg(path("program/NimboSkyshelf-PC"), path("updates"), path("program")));
        QFile original(path("program/VelloxUpdater"));
        QFile copied(copy);
        QVERIFY(original.open(QIODevice::ReadOnly) && copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), original.readAll());
    } else {
        QVERIFY(copies.isEmpty());
        QVERIFY2(call.startsWith(path("program/VelloxUpdater") + " [--appName]"), qPrintable(call));
    }
}

void TestAppUpdateNotifier::failureShownOnceThenQuiet()
{
    // Starts in a row with an install that never clears the marker: a few tries, one notice, then
    // the program starts without trying again and nothing is announced for the given-up update.
    installUpdater();
    writeMarker("EXEC");
    QList<bool> handedOver;
    QList<bool> notices;
    for (int start = 0; start < UpdateNotifier::MaxInstallTries + 2; ++start) {
        auto notifier = makeNotifier(10, 600000);
        QSignalSpy available(notifier.get(), &UpdateNotifier::updateIsAvailable);
        handedOver << notifier->startUpdater(path("updates"));
        notices << notifier->takeInstallFailureNotice();
        if (!handedOver.last()) {
            // Several looks later (nothing else tells of an announcement that does not come).
            QTest::qWait(50);
            QCOMPARE(available.count(), 0);
        }
    }
    QCOMPARE(handedOver, QList<bool>({ true, true, true, false, false }));
    QCOMPARE(notices, QList<bool>({ false, false, false, true, false }));

    // Once the update is gone the count starts afresh.
    QVERIFY(QDir(path("updates/available")).removeRecursively());
    QVERIFY(!makeNotifier()->startUpdater(path("updates")));
    writeMarker("COPY");
    QVERIFY(makeNotifier()->startUpdater(path("updates")));
}

void TestAppUpdateNotifier::countStartsAfresh_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("tried");
    QTest::newRow("nothing changed") << "" << false;
    QTest::newRow("a newer release prepared") << "newer release" << true;
    QTest::newRow("installation folder made writable") << "writable" << true;
}

void TestAppUpdateNotifier::countStartsAfresh()
{
    // An update given up because the installation folder could not be written: what it was given
    // up for is remembered, and a change of either starts the count afresh.
    QFETCH(QString, change);
    QFETCH(bool, tried);
    installUpdater();
    writeMarker("COPY");
    const auto writeDescription = [this](const QByteArray &text) {
        QFile description(path("updates/available/VelloxUpdates.xml"));
        QVERIFY(description.open(QIODevice::WriteOnly));
        description.write(text);
    };
    writeDescription("<Updates><Update><Version>1.52</Version></Update></Updates>");
    const QFileDevice::Permissions writable = QFile::permissions(path("program"));
    QVERIFY(QFile::setPermissions(path("program"),
        writable
            & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther)));
    struct Restore
    {
        QString folder;
        QFileDevice::Permissions permissions;
        ~Restore() { QFile::setPermissions(folder, permissions); }
    } restore { path("program"), writable };

    // The prepared file the marker names; given up, it no longer takes room.
    writeMarker("nimbo");
    QList<bool> handedOver;
    for (int start = 0; start <= UpdateNotifier::MaxInstallTries; ++start)
        handedOver << makeNotifier(600000, 600000)->startUpdater(path("updates"));
    QCOMPARE(handedOver, QList<bool>({ true, true, true, false }));
    QVERIFY(!QFile::exists(path("updates/available/nimbo")));
    QVERIFY(QFile::exists(path("updates/available/COPY")));

    // The program runs on; meanwhile a check prepares a newer release, or the folder is fixed.
    auto running = makeNotifier(10, 600000);
    QSignalSpy available(running.get(), &UpdateNotifier::updateIsAvailable);
    QVERIFY(!running->startUpdater(path("updates")));
    if (change == "newer release")
        writeDescription("<Updates><Update><Version>1.53</Version></Update></Updates>");
    else if (change == "writable")
        QVERIFY(QFile::setPermissions(path("program"), writable));
    if (change == "writable") {
        // Its file is gone: it is fetched again and offered only once the updater prepared it.
        QTRY_COMPARE(running->updaterStarts(), 2);
        QVERIFY(running->lastArguments().contains(QStringLiteral("--updateUrl")));
        QVERIFY(!QFile::exists(path("updates/available/COPY")));
        QTest::qWait(50);
        QCOMPARE(available.count(), 0);
        writeMarker("nimbo");
        writeMarker("COPY");
    }
    if (tried) {
        QTRY_COMPARE(available.count(), 1);
    } else {
        QTest::qWait(50);
        QCOMPARE(available.count(), 0);
    }
    running.reset();

    QCOMPARE(makeNotifier()->startUpdater(path("updates")), tried);
    if (!tried)
        return;
    // Three tries again for what is new.
    handedOver.clear();
    for (int start = 1; start <= UpdateNotifier::MaxInstallTries; ++start)
        handedOver << makeNotifier(600000, 600000)->startUpdater(path("updates"));
    QCOMPARE(handedOver, QList<bool>({ true, true, false }));
}

void TestAppUpdateNotifier::givenUpFileKeptWhileInstalling()
{
    // The program started again while its last allowed install still runs (from a copy that holds
    // its lock): the update is given up, but its file is left to the install that reads it, and
    // freed at a later start.
    installUpdater();
    writeMarker("COPY");
    writeMarker("nimbo");
    {
        QFile tries(path("updates/install-tries"));
        QVERIFY(tries.open(QIODevice::WriteOnly));
        tries.write(QByteArray::number(UpdateNotifier::MaxInstallTries));
    }
    QVERIFY(QDir(path("tmp")).mkpath("VelloxUpdater_pc-busy"));
    QLockFile busy(path("tmp/VelloxUpdater_pc-busy/VelloxUpdater.running"));
    QVERIFY(busy.tryLock(0));

    auto notifier = makeNotifier(600000, 600000);
    QVERIFY(!notifier->startUpdater(path("updates")));
    QVERIFY(notifier->takeInstallFailureNotice());
    QVERIFY(QFile::exists(path("updates/available/nimbo")));
    QVERIFY(!QFile::exists(path("updates/given-up")));

    busy.unlock();
    QVERIFY(!makeNotifier(600000, 600000)->startUpdater(path("updates")));
    QVERIFY(!QFile::exists(path("updates/available/nimbo")));
    QVERIFY(QFile::exists(path("updates/available/COPY")));
    QVERIFY(QFile::exists(path("updates/given-up")));
}

void TestAppUpdateNotifier::updaterNameHasNoSuffix()
{
    QCOMPARE(UpdateNotifier::updaterFileName(), QStringLiteral("VelloxUpdater"));
    installUpdater();
    auto notifier = makeNotifier();
    QCOMPARE(notifier->updaterPath(true), path("program/VelloxUpdater"));
    const QString copy = notifier->updaterPath(false);
    QVERIFY(copy.endsWith("/VelloxUpdater_pc"));
    QVERIFY(QFileInfo(copy).isExecutable());
    notifier->removeTemporaryUpdater();
    QVERIFY(!QFileInfo::exists(copy));
}

QTEST_GUILESS_MAIN(TestAppUpdateNotifier)
#include "tst_app_updatenotifier.moc"

void TestAppUpdateNotifier::downloadRunsInTheBackground_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("lowest");

    // The download works beside the patron's screens; an install is what the patron waits for.
    QTest::newRow("download") << "" << true;
    QTest::newRow("install") << "EXEC" << false;
}

void TestAppUpdateNotifier::downloadRunsInTheBackground()
{
    QFETCH(QString, marker);
    QFETCH(bool, lowest);

    // The updater writes down its CPU priority, its parent and its folder.
    QFile script(path("program/VelloxUpdater"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nset -- $(cat /proc/$$/stat)\n"
                                "echo \"${19} $4 $(pwd)\" > '%1.part'\nmv '%1.part' '%1'\n")
                     .arg(path("probe"))
                     .toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (!marker.isEmpty())
        writeMarker(marker);

    auto notifier = makeNotifier(600000, 600000);
    QCOMPARE(notifier->startUpdater(path("updates")), !marker.isEmpty());
    QCOMPARE(notifier->updaterStarts(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path("probe")), 120000);
    QFile probe(path("probe"));
    QVERIFY(probe.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(probe.readAll().trimmed());
    QCOMPARE(
        line.section(QLatin1Char(' '), 0, 0).toInt(), lowest ? 19 : getpriority(PRIO_PROCESS, 0));
    // Not a child of the program: it may outlive it.
    QVERIFY(
        line.section(QLatin1Char(' '), 1, 1).toLongLong() != QCoreApplication::applicationPid());
    QCOMPARE(line.section(QLatin1Char(' '), 2), path("program"));
}

void TestAppUpdateNotifier::tryThatCannotBeCountedIsNotMade_data()
{
    QTest::addColumn<QString>("obstacle");
    // A folder in the count's place, or a disk without room for it (the limit of a file's size
    // stands in for it: it holds for every user, as a full disk does).
    QTest::newRow("folder in its place") << "folder";
    QTest::newRow("no room on the disk") << "no room";
}

void TestAppUpdateNotifier::tryThatCannotBeCountedIsNotMade()
{
    // An install that does not take starts the program again, which would install again at once
    // for ever: a start whose try cannot be counted makes none. The program comes up as it is and
    // the update waits for a start at which the count can be kept.
    QFETCH(QString, obstacle);
    // The updater's copy must be made while the disk has room for nothing larger.
    QFile updater(path("program/VelloxUpdater"));
    QVERIFY(updater.open(QIODevice::WriteOnly));
    updater.write("#!/bin/sh\n");
    updater.close();
    QVERIFY(updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    writeMarker("EXEC");
    const QString tries = path("updates/install-tries");

    FileSizeLimit noRoom;
    QVERIFY(noRoom.isValid());
    if (obstacle == "folder")
        QVERIFY(notplain::plant(tries, "folder"));
    else
        QVERIFY(noRoom.set(32));

    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("The update in .*/updates is not installed at this start: its try "
                           "cannot be counted in .*/updates/install-tries"));
    auto notifier = makeNotifier(600000, 600000);
    QVERIFY(!notifier->startUpdater(path("updates")));
    // The program goes on as at any start without an update: it looks for one and watches.
    QCOMPARE(notifier->updaterStarts(), 1);
    QCOMPARE(notifier->lastArguments().value(0), QStringLiteral("--appName"));
    QVERIFY(notifier->isWatching());
    QVERIFY(QFile::exists(path("updates/available/EXEC")));
    notifier.reset();

    // Once the count can be kept, the update is tried, and the try counted.
    noRoom.lift();
    if (notplain::kindAt(tries) == "folder")
        QVERIFY(QDir(tries).removeRecursively());
    QVERIFY(makeNotifier(600000, 600000)->startUpdater(path("updates")));
    QCOMPARE(readFile("updates/install-tries").split('\n').value(0), QByteArray("1"));
}

void TestAppUpdateNotifier::notesInPlaceOfSomethingElse_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("install");

    // What each note does at this start, with an update prepared (EXEC):
    // - install-tries: read and written; a count that cannot be read is no count, so the update
    //   waits for the next start;
    // - given-up: read, and written as the update is given up at this start (its tries are spent);
    // - install-deferred: a deferral only when the program's own note says so;
    // - available/EXEC: the prepared update's marker; in its place, no update is prepared;
    // - available/COPY: beside the plain EXEC marker, the update is installed by that one.
    const std::pair<const char *, bool> notes[]
        = { { "install-tries", false }, { "given-up", false }, { "install-deferred", true },
              { "available/EXEC", false }, { "available/COPY", true } };
    for (const auto &[note, install] : notes) {
        for (const char *kind : { "link", "pipe", "folder", "socket" })
            QTest::addRow("%s: %s", note, kind) << note << kind << install;
    }
}

void TestAppUpdateNotifier::notesInPlaceOfSomethingElse()
{
    // The notes of the update folder are read and written as the program's other own files:
    // never through a link, never waiting on a pipe; what stands at a note's name is set aside.
    QFETCH(QString, note);
    QFETCH(QString, kind);
    QFETCH(bool, install);
    installUpdater();
    if (note != "available/EXEC")
        writeMarker("EXEC");
    QVERIFY(QDir(path("updates")).mkpath("available"));
    QFile update(path("updates/available/nimbo"));
    QVERIFY(update.open(QIODevice::WriteOnly));
    update.close();
    if (note == "given-up") {
        QFile tries(path("updates/install-tries"));
        QVERIFY(tries.open(QIODevice::WriteOnly));
        tries.write(QByteArray::number(UpdateNotifier::MaxInstallTries));
    }
    const QByteArray patrons = "the patron's own file\n";
    QFile outside(path("outside"));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write(patrons);
    outside.close();
    const QString there = path("updates/" + note);
    QVERIFY(notplain::plant(there, kind, outside.fileName()));
    PipeWatch pipe(there);

    auto notifier = makeNotifier(600000, 600000);
    const bool handedOver = notifier->startUpdater(path("updates"));
    QVERIFY2(!pipe.released(), "the start waited on the pipe");
    QCOMPARE(readFile("outside"), patrons);
    QCOMPARE(notplain::kindAt(there + ".damaged"), kind);
    // The program came up, or handed over to an install.
    QCOMPARE(handedOver, install);
    QCOMPARE(notifier->updaterStarts(), 1);
    QCOMPARE(notifier->lastArguments().value(0),
        install ? QStringLiteral("--app") : QStringLiteral("--appName"));
    const QString now = notplain::kindAt(there);
    QVERIFY2(now.isEmpty() || now == "file", qPrintable(now));
    if (note == "given-up")
        QVERIFY(readFile("updates/given-up").startsWith("nimbo\n"));
}

void TestAppUpdateNotifier::notesReplacedWhileWatching_data()
{
    QTest::addColumn<QString>("note");
    QTest::newRow("install-tries") << "install-tries";
    QTest::newRow("given-up") << "given-up";
    QTest::newRow("available/COPY") << "available/COPY";
    QTest::newRow("available/EXEC") << "available/EXEC";
}

void TestAppUpdateNotifier::notesReplacedWhileWatching()
{
    // A pipe made at a note's name while the program runs: the next look neither waits on it
    // (the window would freeze) nor takes it for a prepared update.
    QFETCH(QString, note);
    installUpdater();
    auto notifier = makeNotifier(20, 600000);
    QSignalSpy available(notifier.get(), &UpdateNotifier::updateIsAvailable);
    QVERIFY(!notifier->startUpdater(path("updates")));
    QVERIFY(QDir(path("updates")).mkpath("available"));
    const QString there = path("updates/" + note);
    QVERIFY(notplain::plant(there, "pipe"));
    PipeWatch pipe(there);
    QTRY_COMPARE(notplain::kindAt(there + ".damaged"), QStringLiteral("pipe"));
    QVERIFY2(!pipe.released(), "a look waited on the pipe");
    QCOMPARE(available.count(), 0);
    QVERIFY(notifier->isWatching());
}
