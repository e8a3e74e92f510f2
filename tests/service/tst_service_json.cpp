/*
 * Pins the exact text that JsonCodec::streamJson writes and the values that parseJson reads back.
 * It also covers the path syntax of valueAtKeyPath and which values isNullValue treats as null.
 * The write rows fix compact output with keys in code-unit order. In those rows empty and null
 * strings become null, while string-list items stay as given. They also fix when numbers switch to
 * exponent form and how control characters are escaped. parse walks a parsed object by key path
 * and round-trips it through streamJson. The keyPath rows build one fixed root map and cover
 * dotted keys, bracketed index steps and their edge cases.
 */
#include "jsoncodec.h"

#include <QDateTime>
#include <QStringList>
#include <QTest>

class TestServiceJson : public QObject
{
    Q_OBJECT
private slots:
    void write_data();
    void write();
    void parse();
    void parseNotAnObject_data();
    void parseNotAnObject();
    void keyPath_data();
    void keyPath();
    void nullValues();
};

void TestServiceJson::write_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("json");

    // Inserted out of order on purpose: the output shows method before params, the map's own key
    // order.
    QVariantMap request;
    request.insert("params", QVariantList());
    request.insert("method", "WSDocMgmt.getDocument");
    QTest::newRow("key order, no spaces")
        << QVariant(request) << "{\"method\":\"WSDocMgmt.getDocument\",\"params\":[]}";

    QVariantMap cased;
    cased.insert("b", 1);
    cased.insert("B", 2);
    cased.insert("a", 3);
    // Keys are compared by UTF-16 code unit, so upper-case B sorts before a and b.
    QTest::newRow("keys by code unit") << QVariant(cased) << "{\"B\":2,\"a\":3,\"b\":1}";

    // An empty QString inside a variant list is written as null, the same as an invalid variant.
    QTest::newRow("empty text is null")
        << QVariant(QVariantList{QString(""), QVariant(), 7}) << "[null,null,7]";
    QTest::newRow("null text is null") << QVariant(QString()) << "null";
    QTest::newRow("invalid is null") << QVariant() << "null";
    // Items of a QStringList keep empty texts as "", unlike a QString inside a QVariantList.
    QTest::newRow("string list keeps empty texts")
        << QVariant(QStringList{"", "x"}) << "[\"\",\"x\"]";
    QTest::newRow("13-digit milliseconds")
        << QVariant(qlonglong(1700000000123LL)) << "1700000000123";
    // A whole-number double of 13 digits is written without a fraction or exponent, just like the
    // qlonglong above.
    QTest::newRow("double milliseconds") << QVariant(1700000000123.0) << "1700000000123";
    // The exponent form starts at 1e21; 1e20 is still written with all its digits.
    QTest::newRow("large number") << QVariant(1e21) << "1e+21";
    QTest::newRow("just below exponent") << QVariant(1e20) << "100000000000000000000";
    QTest::newRow("fraction") << QVariant(0.1) << "0.1";
    QTest::newRow("negative fraction") << QVariant(-2.5) << "-2.5";
    // 0.000001 stays in plain form, while 1.5e-7 switches to an exponent with no plus sign or
    // padding.
    QTest::newRow("small fraction") << QVariant(0.000001) << "0.000001";
    QTest::newRow("tiny fraction") << QVariant(1.5e-7) << "1.5e-7";
    // A value that is not finite is written as null.
    QTest::newRow("not finite") << QVariant(std::numeric_limits<double>::infinity()) << "null";
    QTest::newRow("int") << QVariant(-42) << "-42";
    QTest::newRow("uint") << QVariant(4294967295u) << "4294967295";
    QTest::newRow("bools") << QVariant(QVariantList{true, false}) << "[true,false]";
    QTest::newRow("non-ASCII as is")
        << QVariant(QString::fromUtf8("Bücher \u2122 ✓")) << QString::fromUtf8("\"Bücher \u2122 ✓\"");
    QTest::newRow("escapes")
        << QVariant(QString("a\"b\\c\nd\te\r\b\f")) << "\"a\\\"b\\\\c\\nd\\te\\r\\b\\f\"";
    QTest::newRow("control characters")
        << QVariant(QString(QChar(1)) + QChar(0x1f)) << "\"\\u0001\\u001f\"";
    QTest::newRow("slash not escaped") << QVariant(QString("a/b")) << "\"a/b\"";
    // The byte array is read as Latin-1 and cut at its first zero byte, so "cd" never appears.
    QTest::newRow("byte array as Latin-1 to first zero")
        << QVariant(QByteArray("ab\xe9\0cd", 6)) << QString::fromUtf8("\"abé\"");
    QTest::newRow("null date-time") << QVariant(QDateTime()) << "null";
    QVariantMap nested;
    nested.insert("list", QVariantList{QVariantMap{{"k", "v"}}, QVariantList{}});
    QTest::newRow("nested") << QVariant(nested) << "{\"list\":[{\"k\":\"v\"},[]]}";
}

void TestServiceJson::write()
{
    QFETCH(QVariant, value);
    QFETCH(QString, json);
    QCOMPARE(JsonCodec::instance()->streamJson(value), json);
}

void TestServiceJson::parse()
{
    bool ok = false;
    const QVariantMap map = JsonCodec::instance()->parseJson(
        "{\"format\":{\"name\":\"EPUB\"},\"attributes\":[true,null],\"n\":1700000000123,"
        "\"s\":\"\\u00e9\"}",
        &ok);
    QVERIFY(ok);
    // Parsed keys come back in sorted order, whatever order the text had.
    QCOMPARE(map.keys(), QStringList({"attributes", "format", "n", "s"}));
    QCOMPARE(valueAtKeyPath("format.name", map).toString(), QString("EPUB"));
    QCOMPARE(valueAtKeyPath("attributes", map).toList().size(), 2);
    QCOMPARE(valueAtKeyPath("attributes.[0]", map), QVariant(true));
    // A JSON null inside an array reads back as an invalid QVariant.
    QVERIFY(!valueAtKeyPath("attributes.[1]", map).isValid());
    // A path step past a string value gives an invalid result.
    QVERIFY(!valueAtKeyPath("format.name.x", map).isValid());
    // A 13-digit number keeps its exact value when read as a long long.
    QCOMPARE(valueAtKeyPath("n", map).toLongLong(), 1700000000123LL);
    QCOMPARE(valueAtKeyPath("s", map).toString(), QString::fromUtf8("é"));

    // What the codec writes it reads back unchanged.
    QCOMPARE(JsonCodec::instance()->parseJson(JsonCodec::instance()->streamJson(map)), map);
}

void TestServiceJson::parseNotAnObject_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wellFormed");
    QTest::newRow("empty") << "" << false;
    // Well-formed JSON that is not an object gives an empty map with ok true.
    QTest::newRow("array") << "[1,2]" << true;
    QTest::newRow("html") << "<html><body>Bad gateway</body></html>" << false;
    QTest::newRow("truncated") << "{\"result\":{\"a\":" << false;
    QTest::newRow("garbage") << "\x01\x02" << false;
}

void TestServiceJson::parseNotAnObject()
{
    QFETCH(QString, text);
    QFETCH(bool, wellFormed);
    // ok starts as the opposite of the expected value, so the comparison proves that parseJson
    // writes it in every case.
    bool ok = !wellFormed;
    const QVariantMap map = JsonCodec::instance()->parseJson(text, &ok);
    QVERIFY(map.isEmpty());
    QCOMPARE(ok, wellFormed);
}

void TestServiceJson::keyPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("key") << "a" << QVariant(QString("x"));
    QTest::newRow("nested key") << "m.k" << QVariant(1.0);
    QTest::newRow("missing key") << "nope" << QVariant();
    QTest::newRow("missing nested") << "m.nope.deeper" << QVariant();
    QTest::newRow("index") << "l.[1]" << QVariant(QString("second"));
    // A missing closing bracket is still accepted as an index step.
    QTest::newRow("index without closing bracket") << "l.[1" << QVariant(QString("second"));
    QTest::newRow("index out of range") << "l.[2]" << QVariant();
    // Negative indexes give an invalid result rather than counting from the end.
    QTest::newRow("negative index") << "l.[-1]" << QVariant();
    QTest::newRow("index not a number") << "l.[x]" << QVariant();
    // A key can follow an index step directly, with no dot between them.
    QTest::newRow("key after index") << "objs.[0]name" << QVariant(QString("first"));
    // With a dot after the index, the step between is an empty key, so nothing is found.
    QTest::newRow("dot after index looks up empty key") << "objs.[0].name" << QVariant();
    QTest::newRow("key step on a list") << "l.k" << QVariant();
    QTest::newRow("index step on a map") << "m.[0]" << QVariant();
    // A top-level key containing brackets is found as a plain key.
    QTest::newRow("key holding brackets") << "b[1]" << QVariant(QString("bracketed"));
    // A QStringList is not walked into, so an index step on it gives nothing.
    QTest::newRow("string list ends the walk") << "sl.[0]" << QVariant();
}

void TestServiceJson::keyPath()
{
    QFETCH(QString, path);
    QFETCH(QVariant, expected);
    QVariantMap root;
    root.insert("a", "x");
    root.insert("m", QVariantMap{{"k", 1.0}});
    root.insert("l", QVariantList{"first", "second"});
    root.insert("objs", QVariantList{QVariantMap{{"name", "first"}}});
    root.insert("b[1]", "bracketed");
    root.insert("sl", QStringList{"s"});
    const QVariant value = valueAtKeyPath(path, root);
    // Validity is compared first, so an expected miss passes without comparing two invalid
    // variants.
    QCOMPARE(value.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(value, expected);
}

void TestServiceJson::nullValues()
{
    QVERIFY(!valueAtKeyPath("", QVariant()).isValid());
    // An empty path returns the root itself, here the integer 5.
    QCOMPARE(valueAtKeyPath("", QVariant(5)), QVariant(5));
    QVERIFY(isNullValue(QVariant()));
    QVERIFY(isNullValue(QVariant(QString())));
    // A null QString counts as null, but an empty one does not.
    QVERIFY(!isNullValue(QVariant(QString(""))));
    QVERIFY(isNullValue(QVariant(QByteArray())));
    QVERIFY(isNullValue(QVariant(QDateTime())));
    // Zero is a value, not a null.
    QVERIFY(!isNullValue(QVariant(0)));
}

QTEST_GUILESS_MAIN(TestServiceJson)
#include "tst_service_json.moc"
