/*
 * Checks how KorvaneInterface::countryName maps country codes to display names, and how installed
 * translators affect that. Two-letter codes and "int" match in any letter case. Blanks, other
 * lengths and codes not in its table all give "Unknown". FixedTranslator answers a single source
 * text, and only in the KorvaneInterface context. initTestCase installs the German one before any
 * look-up. laterCatalogueIgnored then shows that country names do not pick up catalogues installed
 * later, while the "Unknown" answer is translated on every call. The order of the two test
 * functions matters for this.
 */
#include "korvaneinterface.h"

#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

namespace {

// Stands in for an installed catalogue.
class FixedTranslator : public QTranslator
{
public:
    // Keeps the raw pointers, not copies, so the texts passed in must outlive the translator; the
    // string literals used here do.
    FixedTranslator(const char *source, const char *translation)
        : m_source(source), m_translation(translation)
    {
    }

    // Reports itself non-empty, since nothing is loaded into it from a catalogue file.
    bool isEmpty() const override { return false; }

    // Returns a null QString for every other text, so QCoreApplication falls back to other
    // translators or to the source text.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "KorvaneInterface") == 0 && qstrcmp(sourceText, m_source) == 0)
            return QString::fromUtf8(m_translation);
        return QString();
    }

private:
    const char *m_source;
    const char *m_translation;
};

} // namespace

class TestServiceCountries : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void names_data();
    void names();
    void laterCatalogueIgnored();

private:
    // Members are installed by address, so they must stay alive while installed; they live as long
    // as the test object.
    FixedTranslator m_germany{ "Germany", "Deutschland" };
    FixedTranslator m_unknown{ "Unknown", "Onbekend" };
    FixedTranslator m_france{ "France", "Frankrijk" };
};

void TestServiceCountries::initTestCase()
{
    // Catalogues count when they are installed before the first look-up.
    QCoreApplication::installTranslator(&m_germany);
}

void TestServiceCountries::names_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");

    QTest::newRow("US") << "US" << "United States";
    // Lower-case and mixed-case codes give the same name as upper case.
    QTest::newRow("us") << "us" << "United States";
    QTest::newRow("Us") << "Us" << "United States";
    QTest::newRow("int") << "int" << "International";
    // "int" matches without regard to case, like the two-letter codes.
    QTest::newRow("INT") << "INT" << "International";
    QTest::newRow("WO") << "WO" << "Unknown";
    QTest::newRow("XX") << "XX" << "Unknown";
    QTest::newRow("empty") << "" << "Unknown";
    QTest::newRow("null") << QString() << "Unknown";
    // The code is not trimmed, so a leading blank makes it unknown.
    QTest::newRow("leading blank") << " US" << "Unknown";
    // AN still has a name, while SS, CW, SX and BQ fall to "Unknown".
    QTest::newRow("AN kept") << "AN" << "Netherlands Antilles";
    QTest::newRow("SS") << "SS" << "Unknown";
    QTest::newRow("CW") << "CW" << "Unknown";
    QTest::newRow("SX") << "SX" << "Unknown";
    QTest::newRow("BQ") << "BQ" << "Unknown";
    // Lower-case input; the expected name contains a non-ASCII letter written as UTF-8 bytes.
    QTest::newRow("BL accent") << "bl" << QString::fromUtf8("Saint Barth\xc3\xa9lemy");
    QTest::newRow("AD first") << "AD" << "Andorra";
    QTest::newRow("ZW last two-letter") << "ZW" << "Zimbabwe";
    QTest::newRow("GS long") << "GS" << "South Georgia and the South Sandwich Islands";
    QTest::newRow("HK") << "HK" << "Hong Kong SAR China";
    QTest::newRow("CI") << "CI" << "Ivory Coast";
    QTest::newRow("VI") << "VI" << "U.S. Virgin Islands";
    // Gives the translated name, because m_germany was installed before the first look-up.
    QTest::newRow("translated") << "de" << "Deutschland";
    // Three-letter codes other than "int" are unknown.
    QTest::newRow("three letters other") << "USA" << "Unknown";
}

void TestServiceCountries::names()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(KorvaneInterface::instance()->countryName(code), name);
}

void TestServiceCountries::laterCatalogueIgnored()
{
    // Checked before installing m_france, which shows the untranslated name.
    QCOMPARE(KorvaneInterface::instance()->countryName("FR"), QString("France"));
    QCoreApplication::installTranslator(&m_france);
    // Still "France" after m_france is installed, because the name was already looked up.
    QCOMPARE(KorvaneInterface::instance()->countryName("FR"), QString("France"));

    // The default answer is translated at each look-up, in the same context.
    QCoreApplication::installTranslator(&m_unknown);
    QCOMPARE(KorvaneInterface::instance()->countryName("XX"), QString("Onbekend"));
    // Both test catalogues are removed, so they do not affect anything that runs after this check.
    QCoreApplication::removeTranslator(&m_unknown);
    QCoreApplication::removeTranslator(&m_france);

    // Empty texts are kept in place, not dropped or turned into null, so the list keeps three
    // items.
    QCOMPARE(KorvaneInterface::instance()->toVariantList({ "a", "", "c" }),
             QVariantList({ "a", "", "c" }));
}

QTEST_GUILESS_MAIN(TestServiceCountries)
#include "tst_service_countries.moc"
