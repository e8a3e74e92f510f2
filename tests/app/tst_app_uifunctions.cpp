/*
 * Tests three helpers from uifunctions with data rows. milliSecondsToHHMMSS turns a decimal
 * millisecond string into a time of day that wraps every 24 hours, with text that is not a number
 * giving zero. cursorShapeForName maps exact Qt cursor names to their shape and sends every other
 * name to ArrowCursor. fileContents returns text only for plain resource paths, and a null string
 * for anything else.
 */
#include "uifunctions.h"

#include <QTest>

class TestUiFunctions : public QObject
{
    Q_OBJECT

private slots:
    void milliSecondsToHHMMSS_data();
    void milliSecondsToHHMMSS();
    void cursorShape_data();
    void cursorShape();
    void fileContents_data();
    void fileContents();
};

void TestUiFunctions::milliSecondsToHHMMSS_data()
{
    QTest::addColumn<QString>("milliseconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << "0"
                          << "00:00:00";
    QTest::newRow("1h 2m 3s") << "3723000"
                              << "01:02:03";
    // Partial seconds are cut off, not rounded: 999 ms is still 00:00:00.
    QTest::newRow("below a second") << "999"
                                    << "00:00:00";
    QTest::newRow("last second of a day") << "86399999"
                                          << "23:59:59";
    // 86400000 ms is exactly 24 h, so the hours wrap back to 00.
    QTest::newRow("a day wraps") << "86400000"
                                 << "00:00:00";
    QTest::newRow("a day and 1h") << "90000000"
                                  << "01:00:00";
    QTest::newRow("no number") << "abc"
                               << "00:00:00";
    QTest::newRow("empty") << ""
                           << "00:00:00";
    // Only whole numbers parse; "1000.5" counts as no number and gives zero, not one second.
    QTest::newRow("fraction is no number") << "1000.5"
                                           << "00:00:00";
    // 4294967296000 ms is 4294967296 s; minus 49710 whole days leaves 23296 s, which is 6 h 28 min
    // 16 s. The value needs more than 32 bits.
    QTest::newRow("beyond 32 bits") << "4294967296000"
                                    << "06:28:16";
    // A negative time lands in the day before: -1 s shows as 23:59:59.
    QTest::newRow("before 1970") << "-1000"
                                 << "23:59:59";
}

void TestUiFunctions::milliSecondsToHHMMSS()
{
    QFETCH(QString, milliseconds);
    QFETCH(QString, expected);
    QCOMPARE(uifunctions::milliSecondsToHHMMSS(milliseconds), expected);
}

void TestUiFunctions::cursorShape_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("shape");

    // The names run in the order of Qt::CursorShape values 0 to 21, so each name's index is its
    // expected shape.
    const char *names[] = { "ArrowCursor", "UpArrowCursor", "CrossCursor", "WaitCursor",
        "IBeamCursor", "SizeVerCursor", "SizeHorCursor", "SizeBDiagCursor", "SizeFDiagCursor",
        "SizeAllCursor", "BlankCursor", "SplitVCursor", "SplitHCursor", "PointingHandCursor",
        "ForbiddenCursor", "WhatsThisCursor", "BusyCursor", "OpenHandCursor", "ClosedHandCursor",
        "DragCopyCursor", "DragMoveCursor", "DragLinkCursor" };
    for (int value = 0; value < int(std::size(names)); ++value)
        QTest::newRow(names[value]) << QString::fromLatin1(names[value]) << value;
    QTest::newRow("unknown") << "HandCursor" << int(Qt::ArrowCursor);
    QTest::newRow("case matters") << "pointinghandcursor" << int(Qt::ArrowCursor);
    QTest::newRow("empty") << "" << int(Qt::ArrowCursor);
    // BitmapCursor is a shape value but is not accepted as a name.
    QTest::newRow("bitmap is no name") << "BitmapCursor" << int(Qt::ArrowCursor);
}

void TestUiFunctions::cursorShape()
{
    QFETCH(QString, name);
    QFETCH(int, shape);
    QCOMPARE(int(uifunctions::cursorShapeForName(name)), shape);
}

void TestUiFunctions::fileContents_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");

    // The resource's expected text, with its non-ASCII characters given as UTF-8 bytes so decoding
    // is checked too.
    const QString page = QString::fromUtf8("<p>Licence \xe2\x80\x94 \xc3\xa9t\xc3\xa9</p>\n");
    QTest::newRow("resource") << ":/testdata/page.html" << page;
    // A "./" segment is accepted, but any ".." is refused even when it resolves back inside.
    QTest::newRow("resource with a dot folder") << ":/testdata/./page.html" << page;
    QTest::newRow("missing resource") << ":/testdata/none.html" << QString();
    QTest::newRow("file outside") << "/etc/passwd" << QString();
    QTest::newRow("relative path") << "page.html" << QString();
    QTest::newRow("climbing out") << ":/../etc/passwd" << QString();
    QTest::newRow("climbing inside") << ":/testdata/../testdata/page.html" << QString();
    // URL forms and ordinary file paths are refused, whatever they point to.
    QTest::newRow("qrc url") << "qrc:/testdata/page.html" << QString();
    QTest::newRow("file url") << "file:///etc/passwd" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestUiFunctions::fileContents()
{
    QFETCH(QString, fileName);
    QFETCH(QString, expected);
    QCOMPARE(uifunctions::fileContents(fileName), expected);
}

QTEST_GUILESS_MAIN(TestUiFunctions)
#include "tst_app_uifunctions.moc"
