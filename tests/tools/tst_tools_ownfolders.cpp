#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <memory>

namespace {

const char ProbeVariable[] = "TOOLS_OWNFOLDERS_PROBE";
const char ProbeLeftFile[] = "left-by-probe";

// The variables that name where a user's own files go; a developer's environment may set them.
const QStringList HomeVariables { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
    "XDG_STATE_HOME", "APPDATA", "QML_DISK_CACHE_PATH" };

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString qmlCacheFile(const QString &folder)
{
    QDirIterator it(
        folder, { QStringLiteral("*.qmlc") }, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// Writes where the tests' programs write: the standard locations, the program's data and
// documents folders, the home itself, a QML engine's disk cache; asks for the session bus (the
// keyring's way). Prints each place as "name<TAB>path".
int probeMain(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const auto report
        = [&out](const QString &name, const QString &path) { out << name << '\t' << path << '\n'; };
    const auto writeIn = [&report](const QString &name, const QString &folder) {
        if (!QDir().mkpath(folder) || !writeFile(QDir(folder).filePath("probe"), name.toUtf8()))
            return false;
        report(name, folder);
        return true;
    };

    const struct
    {
        const char *name;
        QStandardPaths::StandardLocation location;
    } locations[] = {
        { "GenericDataLocation", QStandardPaths::GenericDataLocation },
        { "AppDataLocation", QStandardPaths::AppDataLocation },
        { "GenericConfigLocation", QStandardPaths::GenericConfigLocation },
        { "ConfigLocation", QStandardPaths::ConfigLocation },
        { "GenericCacheLocation", QStandardPaths::GenericCacheLocation },
        { "CacheLocation", QStandardPaths::CacheLocation },
        { "DocumentsLocation", QStandardPaths::DocumentsLocation },
    };
    for (const auto &location : locations) {
        if (!writeIn(location.name, QStandardPaths::writableLocation(location.location)))
            return 1;
    }
    if (!writeIn("home", QDir::homePath()))
        return 1;
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!writeIn("state", state.isEmpty() ? QDir::homePath() + "/.local/state" : state))
        return 1;
    // The program's data folder: $APPDATA where it names a folder, else the generic one.
    QString data = qEnvironmentVariable("APPDATA");
    if (data.isEmpty() || !QFileInfo(data).isDir())
        data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!writeIn("data", data + "/VelloxDigitalLibrary"))
        return 1;
    if (!writeIn("documents",
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                + "/My Digital Editions"))
        return 1;

    {
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ownfolders.qml")));
        std::unique_ptr<QObject> object(component.create());
        if (!object) {
            qWarning().noquote() << component.errorString();
            return 1;
        }
    }
    QString cache = qEnvironmentVariable("QML_DISK_CACHE_PATH");
    if (cache.isEmpty())
        cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/qmlcache";
    report("qmlcache", qmlCacheFile(cache));

    report("bus", QDBusConnection::sessionBus().isConnected() ? "connected" : "none");
    report("temporary", QDir::tempPath());
    if (qEnvironmentVariable(ProbeVariable) == QLatin1String("leave")) {
        if (!writeFile(QDir::temp().filePath(ProbeLeftFile), "left")
            || !writeFile(QDir::home().filePath(ProbeLeftFile), "left"))
            return 1;
    }
    return 0;
}

bool inside(const QString &path, const QString &folder)
{
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

QStringList contents(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

class TestOwnFolders : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void nothingOutsideItsOwnFolders_data();
    void nothingOutsideItsOwnFolders();
    void leftoversNamedOnlyFromTheTemporaryFolder();
    void everyTestRunsInFoldersOfItsOwn();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Runs the probe through the wrapper with `environment`; its output by name.
    QHash<QString, QString> runProbe(
        const QProcessEnvironment &environment, QByteArray *errors, int *status);

    std::unique_ptr<QTemporaryDir> m_dir;
    // Stands for the developer's own session bus; counts who knocks.
    QLocalServer m_bus;
    int m_busCalls = 0;
};

void TestOwnFolders::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("sentinel")));
    QVERIFY(QDir().mkpath(path("tmp")));
    m_bus.close();
    m_bus.disconnect();
    QVERIFY2(m_bus.listen(path("bus")), qPrintable(m_bus.errorString()));
    m_busCalls = 0;
    connect(&m_bus, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_bus.nextPendingConnection()) {
            ++m_busCalls;
            socket->abort();
            socket->deleteLater();
        }
    });
}

QHash<QString, QString> TestOwnFolders::runProbe(
    const QProcessEnvironment &environment, QByteArray *errors, int *status)
{
    QProcess wrapper;
    wrapper.setProcessEnvironment(environment);
    wrapper.start(QStringLiteral(OWN_TEMPORARY_FOLDER),
        { QStringLiteral("probe"), QCoreApplication::applicationFilePath() });
    // The bus stand-in answers from this loop while the probe runs.
    const bool ended = QTest::qWaitFor(
        [&wrapper] { return wrapper.state() == QProcess::NotRunning; }, EventWaitMs);
    *errors = wrapper.readAllStandardError();
    *status = ended && wrapper.exitStatus() == QProcess::NormalExit ? wrapper.exitCode() : -1;
    QHash<QString, QString> places;
    for (const QByteArray &line : wrapper.readAllStandardOutput().split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab > 0)
            places.insert(QString::fromUtf8(line.left(tab)), QString::fromUtf8(line.mid(tab + 1)));
    }
    return places;
}

void TestOwnFolders::nothingOutsideItsOwnFolders_data()
{
    // The variables that point into the developer's own folders; the others are not set.
    QTest::addColumn<QStringList>("pointed");

    QTest::newRow("home only") << QStringList { "HOME" };
    QTest::newRow("XDG homes") << QStringList { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
        "XDG_CACHE_HOME", "XDG_STATE_HOME" };
    QTest::newRow("APPDATA") << QStringList { "HOME", "APPDATA" };
    QTest::newRow("QML cache folder") << QStringList { "HOME", "QML_DISK_CACHE_PATH" };
    QTest::newRow("all of them") << HomeVariables;
}

// A test that writes where a user's programs write, started as CTest starts it by a developer
// whose own folders are the sentinel's, writes only in folders of its own that are gone when
// it ends, and never reaches the developer's session bus.
void TestOwnFolders::nothingOutsideItsOwnFolders()
{
    QFETCH(QStringList, pointed);
    const QString sentinel = path("sentinel");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : HomeVariables) {
        environment.remove(name);
        if (pointed.contains(name)) {
            const QString folder = sentinel + '/' + name.toLower();
            QVERIFY(QDir().mkpath(folder));
            environment.insert(name, folder);
        }
    }
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("bus"));
    environment.insert("TMPDIR", path("tmp"));
    environment.insert(ProbeVariable, "probe");
    // The probe's QML cache is looked for, whether or not the developer turned it off.
    environment.remove("QML_DISABLE_DISK_CACHE");

    QByteArray errors;
    int status = 0;
    const QHash<QString, QString> places = runProbe(environment, &errors, &status);
    QVERIFY2(status == 0, errors.constData());

    QStringList written = contents(sentinel);
    written.removeIf([](const QString &entry) { return QFileInfo(entry).isDir(); });
    QVERIFY2(written.isEmpty(),
        qPrintable("written in the developer's own folders: " + written.join(", ")));
    QCOMPARE(m_busCalls, 0);
    QCOMPARE(places.value("bus"), QString("none"));

    const QString temporary = places.value("temporary");
    QVERIFY2(inside(temporary, path("tmp")), qPrintable(temporary));
    const QString own = QFileInfo(temporary).path();
    QVERIFY2(inside(own, path("tmp")), qPrintable(own));
    QVERIFY(!places.value("qmlcache").isEmpty());
    for (auto place = places.cbegin(); place != places.cend(); ++place) {
        if (place.key() == "bus" || place.key() == "temporary")
            continue;
        // Beside the temporary folder, not in it: its leftovers stay the test's own.
        QVERIFY2(inside(place.value(), own) && !inside(place.value(), temporary),
            qPrintable(place.key() + " at " + place.value() + " outside the test's own " + own));
    }
    QVERIFY2(!errors.contains("left this"), errors.constData());
    QVERIFY2(contents(path("tmp")).isEmpty(), qPrintable(contents(path("tmp")).join(", ")));
}

// The wrapper names what a test left in its temporary folder, not what its programs wrote in
// the home of their own.
void TestOwnFolders::leftoversNamedOnlyFromTheTemporaryFolder()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", path("tmp"));
    environment.insert("HOME", path("sentinel"));
    environment.insert(ProbeVariable, "leave");

    QByteArray errors;
    int status = 0;
    runProbe(environment, &errors, &status);
    QVERIFY2(status == 0, errors.constData());
    QVERIFY2(errors.contains("note: probe left this in its temporary folder"), errors.constData());
    QCOMPARE(errors.count(ProbeLeftFile), 1);
    QVERIFY2(errors.contains(QByteArray("\n  ") + ProbeLeftFile), errors.constData());
    QVERIFY2(contents(path("tmp")).isEmpty(), qPrintable(contents(path("tmp")).join(", ")));
}

// Every test CTest knows is started through the wrapper, so that none writes into the
// developer's own folders.
void TestOwnFolders::everyTestRunsInFoldersOfItsOwn()
{
    // CTest rewrites its log in the folder it reads, where the suite may be running: it reads a
    // copy of the build folder's test files instead.
    const QDir build(QStringLiteral(BUILD_DIR));
    const QDir copy(path("ctest"));
    QDirIterator files(build.path(), { QStringLiteral("CTestTestfile.cmake") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString target = copy.filePath(build.relativeFilePath(files.next()));
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QVERIFY2(QFile::copy(files.filePath(), target), qPrintable(target));
    }
    QProcess ctest;
    ctest.setWorkingDirectory(copy.path());
    ctest.start(QStringLiteral(CTEST_COMMAND), { QStringLiteral("--show-only=json-v1") });
    QVERIFY(
        QTest::qWaitFor([&ctest] { return ctest.state() == QProcess::NotRunning; }, EventWaitMs));
    QCOMPARE(ctest.exitCode(), 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(ctest.readAllStandardOutput(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));

    const QJsonArray tests = document.object().value("tests").toArray();
    QStringList names;
    for (const QJsonValue &test : tests) {
        const QString name = test["name"].toString();
        const QJsonArray command = test["command"].toArray();
        names << name;
        QVERIFY2(command.size() > 2 && command[0].toString() == OWN_TEMPORARY_FOLDER
                && command[1].toString() == name,
            qPrintable(name + " runs as " + QJsonDocument(command).toJson(QJsonDocument::Compact)));
    }
    QVERIFY2(names.contains(QCoreApplication::applicationName()), qPrintable(names.join(", ")));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(ProbeVariable))
        return probeMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestOwnFolders test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tools_ownfolders.moc"
