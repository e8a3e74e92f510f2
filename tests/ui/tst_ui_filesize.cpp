#include "filesize.h"

#include <QTest>

// The size text of the book dialogs.
class TestFileSize : public QObject
{
    Q_OBJECT

private slots:
    void sizes_data();
    void sizes();
    void texts_data();
    void texts();
};

void TestFileSize::sizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing") << qint64(0) << "0 Bytes";
    QTest::newRow("bytes") << qint64(512) << "512 Bytes";
    // "Above" one unit: the unit itself still counts in the smaller one.
    QTest::newRow("one KB") << qint64(1024) << "1024 Bytes";
    QTest::newRow("just above one KB") << qint64(1025) << "1.00 KB";
    QTest::newRow("one and three quarters") << qint64(1792) << "1.75 KB";
    QTest::newRow("a half, two digits") << qint64(1536) << "1.50 KB";
    QTest::newRow("cut, not rounded up") << qint64(2049) << "2.00 KB";
    QTest::newRow("cut below the next hundredth") << qint64(1023 + 1024) << "1.99 KB";
    QTest::newRow("one MB") << qint64(1024 * 1024) << "1024.00 KB";
    QTest::newRow("megabytes") << qint64(5 * 1024 * 1024 + 256 * 1024) << "5.25 MB";
    QTest::newRow("gigabytes") << qint64(3) * 1024 * 1024 * 1024 + 512 * 1024 * 1024 << "3.50 GB";
    QTest::newRow("many gigabytes") << qint64(2048) * 1024 * 1024 * 1024 << "2048.00 GB";
}

void TestFileSize::sizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(formatFileSize(bytes), expected);
}

void TestFileSize::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole number") << "1792"
                                  << "1.75 KB";
    QTest::newRow("blanks around") << " 512 "
                                   << "512 Bytes";
    QTest::newRow("written as decimal") << "1792.0"
                                        << "1.75 KB";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no number") << "large"
                               << "";
    QTest::newRow("negative") << "-5"
                              << "";
    QTest::newRow("not finite") << "inf"
                                << "";
}

void TestFileSize::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(formatFileSize(text), expected);
}

QTEST_APPLESS_MAIN(TestFileSize)
#include "tst_ui_filesize.moc"
