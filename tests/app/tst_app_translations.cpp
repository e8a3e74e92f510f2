/*
 * Tests the translation loader. uiLanguageName lowercases the VELLOX_LANGUAGE value and falls back
 * to the system locale's language name. installTranslations takes a program name and a folder,
 * then looks for the language's .qm file in a subfolder with the program's name or, only when that
 * subfolder is absent, in TS. Each install test rebuilds the temporary folder, sets the variable
 * and captures the loader's messages around the call. It then checks the returned translator, a
 * translated string and the exact messages. cleanup undoes the variable, the handler and any
 * installed translator after every row, so no row leaks into the next.
 */
#include "startupoptions.h"
#include "translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// Messages the capture handler collected; cleanup empties it after each row.
QStringList captured;
// The filter that was in place before this test's own, kept so it can be chained.
QLoggingCategory::CategoryFilter previousFilter = nullptr;

// The loader's messages go to the debug channel, which the test environment switches off.
void enableAppDebug(QLoggingCategory *category)
{
    // The earlier filter runs first so its settings still apply; debug output is then forced on
    // for the "app" category only.
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), "app") == 0)
        category->setEnabled(QtDebugMsg, true);
}

// Keeps only the text, so tests compare exact message strings regardless of type or context.
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    captured << message;
}

} // namespace

class TestAppTranslations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void languageName_data();
    void languageName();
    void install_data();
    void install();
    void corruptCatalogueLeavesEnglish();
    void fileNamedLikeOwnFolderIsNoFolder();
    void cleanup();

private:
    void placeCatalogue(const QString &folder, const QByteArray &content);
    QByteArray m_catalogue;
    // A guarded pointer, so it reads as null when nothing was installed or the translator is gone.
    QPointer<QTranslator> m_translator;
    // Stands for the folder beside the program; its contents are rebuilt by each test.
    QTemporaryDir m_dir;
};

void TestAppTranslations::initTestCase()
{
    QFile file(GERMAN_QM);
    QVERIFY2(file.open(QIODevice::ReadOnly), GERMAN_QM);
    // Read once and reused as the content of every german.qm the tests place.
    m_catalogue = file.readAll();
    QVERIFY(!m_catalogue.isEmpty());
    // installFilter returns the filter it replaces, which enableAppDebug then calls first.
    previousFilter = QLoggingCategory::installFilter(enableAppDebug);
}

void TestAppTranslations::cleanup()
{
    qunsetenv("VELLOX_LANGUAGE");
    qInstallMessageHandler(nullptr);
    captured.clear();
    // Removing the translator before deleting it keeps the next row starting in untranslated
    // English.
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator.data();
    }
}

void TestAppTranslations::languageName_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("name");
    // The fallback expectation: the system locale's language name lowercased, for example "german"
    // on a German system.
    const QString system = QLocale::languageToString(QLocale::system().language()).toLower();
    QTest::newRow("upper case") << "GERMAN"
                                << "german";
    QTest::newRow("mixed case") << "English"
                                << "english";
    QTest::newRow("any name") << "Klingon"
                              << "klingon";
    QTest::newRow("empty: the system's") << "" << system;
    QTest::newRow("unset: the system's") << QString() << system;
}

void TestAppTranslations::languageName()
{
    QFETCH(QString, environment);
    QFETCH(QString, name);
    // A null string means the variable is unset, which differs from the empty value of the
    // previous row; both must give the system's name.
    if (environment.isNull())
        qunsetenv("VELLOX_LANGUAGE");
    else
        qputenv("VELLOX_LANGUAGE", environment.toUtf8());
    QCOMPARE(uiLanguageName(), name);
}

void TestAppTranslations::placeCatalogue(const QString &folder, const QByteArray &content)
{
    QVERIFY(QDir(m_dir.path()).mkpath(folder));
    // The file is always named german.qm, so a row asking for "french" finds the folder but no
    // catalogue.
    QFile file(QDir(m_dir.filePath(folder)).filePath("german.qm"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void TestAppTranslations::install_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("folders"); // folders beside the program
    QTest::addColumn<QString>("catalogueIn"); // where german.qm lies
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("message");

    QTest::newRow("own folder") << "GERMAN" << QStringList { "NimboPCTS" } << "NimboPCTS" << true
                                << "Installed translations from %1/NimboPCTS/german.qm";
    QTest::newRow("TS when the own folder is missing")
        << "german" << QStringList { "TS" } << "TS" << true
        << "Installed translations from %1/TS/german.qm";
    // The own folder exists but holds nothing, and TS is then not consulted even though it has the
    // catalogue.
    QTest::newRow("own folder only, even when TS has it")
        << "German" << QStringList { "NimboPCTS", "TS" } << "TS" << false
        << "No translations found for german";
    QTest::newRow("no folder") << "german" << QStringList() << "" << false
                               << "No translations found for german";
    QTest::newRow("no catalogue for the language")
        << "french" << QStringList { "NimboPCTS" } << "NimboPCTS" << false
        << "No translations found for french";
    // English needs no catalogue, so nothing is installed and no message is logged.
    QTest::newRow("English needs none")
        << "ENGLISH" << QStringList { "NimboPCTS" } << "NimboPCTS" << false << "";
}

void TestAppTranslations::install()
{
    QFETCH(QString, language);
    QFETCH(QStringList, folders);
    QFETCH(QString, catalogueIn);
    QFETCH(bool, installed);
    QFETCH(QString, message);

    QVERIFY(m_dir.isValid());
    // Removing and recreating the folder stops folders from an earlier row from changing this
    // row's lookup.
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.path()));
    for (const QString &folder : std::as_const(folders))
        QVERIFY(QDir(m_dir.path()).mkpath(folder));
    if (!catalogueIn.isEmpty())
        placeCatalogue(catalogueIn, m_catalogue);

    qputenv("VELLOX_LANGUAGE", language.toUtf8());
    qInstallMessageHandler(capture);
    // The handler is installed only around this call, so only the loader's own messages are
    // captured.
    QTranslator *translator = installTranslations("NimboPCTS", m_dir.path());
    m_translator = translator;
    qInstallMessageHandler(nullptr);

    QCOMPARE(translator != nullptr, installed);
    // "Jul" in context "main" becomes "Juli" only while the German catalogue is installed.
    QCOMPARE(QCoreApplication::translate("main", "Jul"), installed ? "Juli" : "Jul");
    QCOMPARE(
        captured, message.isEmpty() ? QStringList() : QStringList { message.arg(m_dir.path()) });
    if (installed) {
        // The month of the build number follows the translation.
        QStringList months { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
            QCoreApplication::translate("main", "Jul"), "Aug", "Sep", "Oct", "Nov", "Dec" };
        // The month list now holds "Juli" in seventh place, while the date text still says "Jul".
        QCOMPARE(buildNumber("Jul 16 2015", months), 735460);
    }
}

void TestAppTranslations::corruptCatalogueLeavesEnglish()
{
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.path()));
    // Bytes that are no catalogue: the loader reports it cannot load, returns null and leaves the
    // strings in English.
    placeCatalogue("NimboPCTS", "this is not a catalogue");
    qputenv("VELLOX_LANGUAGE", "german");
    qInstallMessageHandler(capture);
    m_translator = installTranslations("NimboPCTS", m_dir.path());
    qInstallMessageHandler(nullptr);
    QVERIFY(!m_translator);
    QCOMPARE(captured, QStringList { "Could not load translations for german" });
    QCOMPARE(QCoreApplication::translate("main", "Jul"), QString("Jul"));
}

void TestAppTranslations::fileNamedLikeOwnFolderIsNoFolder()
{
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.path()));
    // An empty file carrying the own folder's name does not count as that folder, so the lookup
    // falls through to TS.
    QFile notAFolder(m_dir.filePath("NimboPCTS"));
    QVERIFY(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    placeCatalogue("TS", m_catalogue);
    qputenv("VELLOX_LANGUAGE", "german");
    qInstallMessageHandler(capture);
    m_translator = installTranslations("NimboPCTS", m_dir.path());
    qInstallMessageHandler(nullptr);
    QVERIFY(m_translator);
    QCOMPARE(captured,
        QStringList { QString("Installed translations from %1/TS/german.qm").arg(m_dir.path()) });
}

QTEST_GUILESS_MAIN(TestAppTranslations)
#include "tst_app_translations.moc"
