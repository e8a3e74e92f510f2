/*
 * Checks formatFileSize, which turns a byte count given as text into a size line: a value up to
 * 1024 of a unit stays in that unit, a larger one moves up with decimals cut rather than rounded,
 * and empty, non-numeric, fractional or negative input gives an empty string.
 */
#include "filesize.h"

#include <QTest>

// The size line of the book details dialogs.
class TestUiFileSize : public QObject
{
    Q_OBJECT

private slots:
    void sizeText_data();
    void sizeText();
};

// Bytes go in as strings because the function parses text; 1600/1024 = 1.5625 shows as 1.56, and
// 2*1024 - 1 = 2047 gives 1.999..., cut to 1.99 rather than rounded to 2.00.
void TestUiFileSize::sizeText_data()
{
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("text");

    const qint64 kb = 1024;
    const qint64 mb = 1024 * kb;
    const qint64 gb = 1024 * mb;
    const auto row = [](const char *name, qint64 bytes, const char *text) {
        QTest::newRow(name) << QString::number(bytes) << QString::fromLatin1(text);
    };
    row("zero", 0, "0 Bytes");
    row("below a KB", 512, "512 Bytes");
    row("exactly a KB stays bytes", kb, "1024 Bytes");
    row("cut, not rounded", 1600, "1.56 KB");
    row("one decimal in full", 1536, "1.5 KB");
    row("two decimals exact", 1792, "1.75 KB");
    row("cut to zeros", 2049, "2.00 KB");
    row("just under the next decimal", 2 * kb - 1, "1.99 KB");
    row("exactly a MB stays KB", mb, "1024 KB");
    row("megabytes", 3 * mb + mb / 4, "3.25 MB");
    row("exactly a GB stays MB", gb, "1024 MB");
    row("gigabytes", 5 * gb + gb / 2 + 1, "5.50 GB");
    // 40 GB is 42949672960 bytes, beyond 32 bits, so the count must be parsed and divided as a
    // 64-bit integer.
    row("beyond 32 bits", 40 * gb, "40 GB");
    // Surrounding blanks are ignored, while a decimal point or a minus sign makes the input
    // invalid.
    QTest::newRow("blanks around") << QStringLiteral(" 1536 ") << QStringLiteral("1.5 KB");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("no number") << QStringLiteral("big") << QString();
    QTest::newRow("fraction") << QStringLiteral("1536.5") << QString();
    QTest::newRow("negative") << QStringLiteral("-5") << QString();
}

void TestUiFileSize::sizeText()
{
    QFETCH(QString, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatFileSize(bytes), text);
}

QTEST_GUILESS_MAIN(TestUiFileSize)
#include "tst_ui_filesize.moc"
