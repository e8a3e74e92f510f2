// The tools that write into a folder they are given: asked how to use them, or given an option
// they do not know, they say how and write nothing, the option never taken for the folder.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestToolsCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void usage_data();
    void usage();
};

void TestToolsCommandLine::usage_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // Whether it is the help asked for (on the standard output, status 0), else a refusal (on the
    // standard error, another status).
    QTest::addColumn<bool>("asked");
    const QList<QPair<const char *, QString>> programs {
        { "drawimages", QStringLiteral(DRAWIMAGES_PROGRAM) },
        { "make-fixture-books", QStringLiteral(MAKE_FIXTURE_BOOKS_PROGRAM) },
        { "screenshots", QStringLiteral(SCREENSHOTS_PROGRAM) },
    };
    for (const auto &[name, program] : programs) {
        QTest::addRow("%s --help", name) << program << QStringList { "--help" } << true;
        QTest::addRow("%s -h", name) << program << QStringList { "-h" } << true;
        QTest::addRow("%s --bogus", name) << program << QStringList { "--bogus" } << false;
        QTest::addRow("%s --bogus folder", name)
            << program << QStringList { "--bogus", "folder" } << false;
    }
}

void TestToolsCommandLine::usage()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, asked);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess run;
    run.setWorkingDirectory(work.path());
    // The usage needs no display: asked for on a machine without one, it is given all the same.
    // (A refusal may need one: a program with a GUI reads its own options only after Qt has
    // taken its own, a platform or a style, from the command line.)
    if (asked) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" })
            environment.remove(QLatin1String(name));
        run.setProcessEnvironment(environment);
    }
    run.start(program, arguments);
    const bool ended = run.waitForFinished(EventWaitMs);
    if (!ended) {
        run.kill();
        run.waitForFinished(EventWaitMs);
    }
    const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(run.readAllStandardError());
    const QString said = QStringLiteral("standard output:\n%1\nstandard error:\n%2").arg(out, err);
    QVERIFY2(ended, qPrintable("it did not end; " + said));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    const QStringList written
        = QDir(work.path())
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QVERIFY2(written.isEmpty(), qPrintable("it wrote " + written.join(", ") + "; " + said));
    const QString usage = QStringLiteral("Usage: %1").arg(program);
    if (asked) {
        QVERIFY2(out.startsWith(usage), qPrintable(said));
        QCOMPARE(run.exitCode(), 0);
    } else {
        QVERIFY2(err.contains(QLatin1String("'bogus'")) && err.contains(usage), qPrintable(said));
        QVERIFY(run.exitCode() != 0);
    }
}

QTEST_GUILESS_MAIN(TestToolsCommandLine)
#include "tst_tools_commandline.moc"
