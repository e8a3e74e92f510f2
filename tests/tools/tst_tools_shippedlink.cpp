// This build links the project's libraries as shared ones; it also links the two programs as the
// shipped build does, with the libraries' own objects in static archives (as-shipped/), so that
// what breaks that link (a function defined in two libraries, a library that another needs but
// does not name) breaks this build too. The programs so linked carry none of the shared
// libraries, hold the same compiled-in resources (QML, pictures), and start as the test build's
// do: the main program signs in, shows its main view and loads every QML file it may show.

#include "demolibrary.h"
#include "demolibraryserver.h"
#include "programwait.h"
#include "standinserver.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestToolsShippedLink : public QObject
{
    Q_OBJECT
private slots:
    void linkedAsShipped_data();
    void linkedAsShipped();
    void resourcesLinked_data();
    void resourcesLinked();
    void mainViewShown_data();
    void mainViewShown();
    void everyComponentLoaded_data();
    void everyComponentLoaded();
};

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.output = process.readAll();
    return result;
}

// The resource trees a file sets up as it starts: each compiled-in resource file, and the QML
// compiled ahead, has an initializer of that name.
QStringList resourceInitializers(const QString &nm, const QString &file, QString *failure)
{
    const Run symbols = run(nm, { QStringLiteral("-C"), QStringLiteral("--defined-only"), file });
    if (symbols.exitCode != 0) {
        *failure = file + QStringLiteral(": ") + QString::fromLocal8Bit(symbols.output);
        return {};
    }
    QStringList names;
    const QRegularExpression initializer(
        QStringLiteral(R"( T (qInitResources_\w+)\(\)$)"), QRegularExpression::MultilineOption);
    for (auto it = initializer.globalMatch(QString::fromLocal8Bit(symbols.output)); it.hasNext();)
        names += it.next().captured(1);
    return names;
}

// What a view logs when its compiled-in QML misses a file, a module or a type.
const char *const MissingQml[]
    = { "could not load", "No such file or directory", "is not installed", "is not a type" };

// A home of the test's own with a saved sign-in against the stand-in service, for the main
// program of the given build folder. A failure to set it up fails the test.
struct SignedInHome
{
    explicit SignedInHome(const QString &folder);
    std::unique_ptr<QProcess> start(const QStringList &arguments) const;
    // Ends everything started on this home (the updater too) and waits for the program.
    void end(QProcess *running) const;

    QString program;
    StandinServer server;
    DemoLibrary demo;
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

SignedInHome::SignedInHome(const QString &folder)
    : program(
        QDir(QStringLiteral(BUILD_DIR)).filePath(folder + QStringLiteral("/NimboSkyshelf-PC")))
{
    [this] {
        serveDemoLibrary(server, demo);
        QVERIFY(server.start() != 0);
        QVERIFY(dir.isValid());
        for (const char *path : { "home/Documents", "appdata/NimboSkyshelf/PC", "run", "config",
                 "data", "cache", "updates" })
            QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(path)));
        QVERIFY(QFile::setPermissions(
            dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile settings(dir.filePath("appdata/NimboSkyshelf/PC/DigitalLibrary.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // The library's feed asks the stand-in, never the real Twitter server.
        settings.write("[login]\nlibraryID=1001\nuserName=10010002\npassword=2222\n"
                       "nature=nimbo-us\n[Twitter]\napiBaseUrl="
            + server.url().toString().toUtf8() + "\n");
    }();
    env.insert("HOME", dir.filePath("home"));
    env.insert("APPDATA", dir.filePath("appdata"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    // The updater beside the program looks for updates in an empty folder, never outside.
    env.insert("VELLOX_UPDATE_SERVER", dir.filePath("updates"));
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("VELLOX_LANGUAGE");
}

std::unique_ptr<QProcess> SignedInHome::start(const QStringList &arguments) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->start(program, arguments);
    return process;
}

void SignedInHome::end(QProcess *running) const
{
    endProcessesWithEnvironment("APPDATA=" + QFile::encodeName(dir.filePath("appdata")));
    running->waitForFinished(EventWaitMs);
}

} // namespace

void TestToolsShippedLink::linkedAsShipped_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("program") << QStringLiteral("NimboSkyshelf-PC")
                             << QStringList { QStringLiteral("--version") };
    // Without arguments it says how it is used.
    QTest::newRow("updater") << QStringLiteral("VelloxUpdater") << QStringList();
}

void TestToolsShippedLink::linkedAsShipped()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const QDir build(QStringLiteral(BUILD_DIR));
    const QString tested = build.filePath(QStringLiteral("bin/") + program);
    const QString shipped = build.filePath(QStringLiteral("as-shipped/") + program);
    QVERIFY2(QFileInfo(shipped).isExecutable(),
        qPrintable(shipped + QStringLiteral(": not linked as the shipped build links it")));

    // None of the project's shared libraries: their objects are in the program.
    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    QVERIFY2(!readelf.isEmpty(), "readelf (binutils, which scripts/install-deps installs)");
    const QStringList projectLibraries = QDir(QStringLiteral(SHARED_LIBRARY_DIR))
                                             .entryList({ QStringLiteral("*.so") }, QDir::Files);
    QVERIFY(!projectLibraries.isEmpty());
    for (const QString &file : { tested, shipped }) {
        const Run dynamic = run(readelf, { QStringLiteral("-d"), QStringLiteral("-W"), file });
        QCOMPARE(dynamic.exitCode, 0);
        QStringList needed;
        const QRegularExpression entry(
            QStringLiteral(R"(\(NEEDED\).*: \[(.*)\]$)"), QRegularExpression::MultilineOption);
        for (auto it = entry.globalMatch(QString::fromLocal8Bit(dynamic.output)); it.hasNext();)
            needed += it.next().captured(1);
        QVERIFY(!needed.isEmpty());
        bool linksProjectLibrary = false;
        for (const QString &library : projectLibraries)
            linksProjectLibrary |= needed.contains(library);
        QVERIFY2(linksProjectLibrary == (file == tested),
            qPrintable(file + QStringLiteral(" needs ") + needed.join(QStringLiteral(", "))));
    }

    // It starts as the test build's program does.
    const Run fromTests = run(tested, arguments);
    const Run asShipped = run(shipped, arguments);
    QVERIFY2(asShipped.exitCode >= 0, asShipped.output.constData());
    QCOMPARE(asShipped.exitCode, fromTests.exitCode);
    QCOMPARE(QString::fromLocal8Bit(asShipped.output).replace(shipped, QStringLiteral("PROGRAM")),
        QString::fromLocal8Bit(fromTests.output).replace(tested, QStringLiteral("PROGRAM")));
}

void TestToolsShippedLink::resourcesLinked_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("program") << QStringLiteral("NimboSkyshelf-PC");
    QTest::newRow("updater") << QStringLiteral("VelloxUpdater");
}

// A static archive gives the linker only what something calls, and nothing calls the resource
// initializers: they run as the program starts. So the shipped build links them as objects of
// their own, and the program copy here must hold each one that the test build's program loads
// with the project's libraries.
void TestToolsShippedLink::resourcesLinked()
{
    QFETCH(QString, program);
    const QDir build(QStringLiteral(BUILD_DIR));
    const QString tested = build.filePath(QStringLiteral("bin/") + program);
    const QString shipped = build.filePath(QStringLiteral("as-shipped/") + program);
    const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    QVERIFY2(!nm.isEmpty(), "nm (binutils, which scripts/install-deps installs)");

    // The project's libraries the test build's program loads, as ldd lists them.
    QProcess loader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    loader.setProcessEnvironment(environment);
    loader.start(tested, QStringList());
    QVERIFY(loader.waitForFinished(600000));
    QCOMPARE(loader.exitCode(), 0);
    const QString libraryDir = QDir(QStringLiteral(SHARED_LIBRARY_DIR)).canonicalPath();
    QStringList expected;
    QString failure;
    const QRegularExpression loaded(
        QStringLiteral(R"(=> (\S+) \(0x)"), QRegularExpression::MultilineOption);
    for (auto it = loaded.globalMatch(QString::fromLocal8Bit(loader.readAllStandardOutput()));
         it.hasNext();) {
        const QString library = QFileInfo(it.next().captured(1)).canonicalFilePath();
        if (library.startsWith(libraryDir + QLatin1Char('/')))
            expected += resourceInitializers(nm, library, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    expected += resourceInitializers(nm, tested, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    if (program == QLatin1String("NimboSkyshelf-PC"))
        QVERIFY2(!expected.isEmpty(), "the program's libraries compile in its QML");

    const QStringList held = resourceInitializers(nm, shipped, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QStringList missing;
    for (const QString &name : std::as_const(expected)) {
        if (!held.contains(name))
            missing += name;
    }
    QVERIFY2(missing.isEmpty(),
        qPrintable(shipped + QStringLiteral(" lacks the resources of ")
            + missing.join(QStringLiteral(", "))));
}

void TestToolsShippedLink::mainViewShown_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("test build") << QStringLiteral("bin");
    QTest::newRow("as shipped") << QStringLiteral("as-shipped");
}

// The program signs in with a saved sign-in against the stand-in service and shows its main
// view, whose QML comes from the resources compiled into it.
void TestToolsShippedLink::mainViewShown()
{
    QFETCH(QString, folder);
    SignedInHome home(folder);
    if (QTest::currentTestFailed())
        return;
    auto running = home.start({ "-printDebugOutput", "-korvane", home.server.url().toString() });
    // Whatever fails below, nothing started here (the updater too) outlives the test.
    const auto cleanup = qScopeGuard([&] { home.end(running.get()); });
    QByteArray log;
    QVERIFY2(waitForLog(running.get(), "Running the event loop", &log), log.constData());
    QVERIFY2(log.contains("Signed in as"), log.constData());
    QVERIFY2(!log.contains("could not load"), log.constData());

    auto shutdown = home.start({ "-shutdown" });
    QByteArray shutdownLog;
    QVERIFY(runToEnd(shutdown.get(), &shutdownLog));
    QVERIFY2(runToEnd(running.get(), &log), log.constData());
    QCOMPARE(running->exitStatus(), QProcess::NormalExit);
    QVERIFY2(running->exitCode() == 0, log.constData());
    // Nor did any of its views miss a file, a module or a type of the compiled-in QML.
    for (const char *missing : MissingQml)
        QVERIFY2(!log.contains(missing), log.constData());
}

void TestToolsShippedLink::everyComponentLoaded_data()
{
    mainViewShown_data();
}

// The main view is not all the program shows: its dialogs, the reading view and the boxes load
// their QML when they first open, and a type that only they use may be missing from the program
// as linked. Its check of the build loads every QML file compiled into it once it has signed in
// and shown its main window, with the types registered as for the patron.
void TestToolsShippedLink::everyComponentLoaded()
{
    QFETCH(QString, folder);
    SignedInHome home(folder);
    if (QTest::currentTestFailed())
        return;
    auto running = home.start(
        { "-printDebugOutput", "-korvane", home.server.url().toString(), "-checkQml" });
    const auto cleanup = qScopeGuard([&] { home.end(running.get()); });
    QByteArray log;
    QVERIFY2(runToEnd(running.get(), &log), log.constData());
    QVERIFY2(log.contains("Signed in as"), log.constData());
    // What the check tells: each error, then how many files loaded.
    QByteArrayList report;
    for (const QByteArray &line : log.split('\n')) {
        if (line.startsWith("Not loaded: ") || line.startsWith("Loaded "))
            report += line;
    }
    // Every file of the program's QML folder, so none was left out of the check.
    const qsizetype files = QDir(QStringLiteral(QML_SOURCE_DIR))
                                .entryList({ QStringLiteral("*.qml") }, QDir::Files)
                                .size();
    QVERIFY(files > 0);
    QVERIFY2(report
            == QByteArrayList { QStringLiteral("Loaded %1 of %1 QML files").arg(files).toUtf8() },
        (report.isEmpty() ? log : report.join('\n')).constData());
    QCOMPARE(running->exitStatus(), QProcess::NormalExit);
    QVERIFY2(running->exitCode() == 0, log.constData());
    for (const char *missing : MissingQml)
        QVERIFY2(!log.contains(missing), log.constData());
}

QTEST_GUILESS_MAIN(TestToolsShippedLink)
#include "tst_tools_shippedlink.moc"
