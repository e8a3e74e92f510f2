// This build links the project's libraries as shared ones; it also links the two programs as the
// shipped build does, with the libraries' own objects in static archives (as-shipped/), so that
// what breaks that link (a function defined in two libraries, a library that another needs but
// does not name) breaks this build too. The programs so linked carry none of the shared
// libraries, and start as the test build's do.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

class TestToolsShippedLink : public QObject
{
    Q_OBJECT
private slots:
    void linkedAsShipped_data();
    void linkedAsShipped();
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

QTEST_GUILESS_MAIN(TestToolsShippedLink)
#include "tst_tools_shippedlink.moc"
