/*
 * Tests of the kit's core types: null and empty dp::String, conversion between dp::String and
 * QString and between dp::Data and QByteArray, reference counting in dp::ref, and the table of
 * version information. Counted is a dp::Unknown that adds one to an outside counter when it is
 * destroyed. refCounting uses it to see exactly when an object dies.
 */
#include "dpcore.h"
#include "dpqt.h"

#include <QtTest>

namespace {

class Counted : public dp::Unknown
{
public:
    explicit Counted(int *deletions)
        : m_deletions(deletions)
    { }
    // The counter must outlive the object, since the destructor writes through the pointer.
    ~Counted() override { ++*m_deletions; }
    int getInterfaceID() override { return 99; }
    void *getOptionalInterface(const char *) override { return nullptr; }

private:
    int *m_deletions;
};

} // namespace

class TestKitCore : public QObject
{
    Q_OBJECT

private slots:
    void stringNullAndEmpty();
    void stringConversions_data();
    void stringConversions();
    void dataConversions();
    void refCounting();
    void versionTable();
};

void TestKitCore::stringNullAndEmpty()
{
    // A default String is both null and empty, and it converts to an empty byte array and to a
    // null QString.
    dp::String null;
    QVERIFY(null.isNull());
    QVERIFY(null.isEmpty());
    QCOMPARE(QByteArray(null.utf8()), QByteArray());
    QVERIFY(dpStringToQString(null).isNull());

    // A String made from an empty literal is empty but not null, yet it still compares equal to
    // the null one.
    dp::String empty("");
    QVERIFY(!empty.isNull());
    QVERIFY(empty.isEmpty());
    QVERIFY(empty == null);

    dp::String fromNullPointer(static_cast<const char *>(nullptr));
    QVERIFY(fromNullPointer.isNull());

    // With an explicit length the embedded NUL is kept, so the length is 3 and the String differs
    // from "a".
    dp::String withNul("a\0b", 3);
    QCOMPARE(withNul.length(), std::size_t(3));
    QVERIFY(withNul != dp::String("a"));
    QVERIFY(dp::String("file:///x").startsWith("file://"));
    QVERIFY(!dp::String("fil").startsWith("file://"));
}

void TestKitCore::stringConversions_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QStringLiteral("E_IO_READ");
    QTest::newRow("accents") << QStringLiteral("Élodie à la crème brûlée");
    QTest::newRow("cjk") << QStringLiteral("電子書籍");
    QTest::newRow("empty") << QString("");
}

void TestKitCore::stringConversions()
{
    QFETCH(QString, text);
    const dp::String s = qStringToDpString(text);
    // Exactly length() bytes are read from utf8(), so the check does not depend on a terminating
    // NUL.
    QCOMPARE(QByteArray(s.utf8(), qsizetype(s.length())), text.toUtf8());
    QCOMPARE(dpStringToQString(s), text);
    const dp::String copy = s;
    QVERIFY(copy == s);
}

void TestKitCore::dataConversions()
{
    QCOMPARE(dpDataToQByteArray(dp::Data()), QByteArray());
    // A default Data has no buffer at all, not just an empty one.
    QVERIFY(dp::Data().data() == nullptr);
    // The zero byte and the 0xff byte must survive both conversions, and the length must stay 7.
    const QByteArray bytes("\x00\x01\xff zip", 7);
    const dp::Data d = qByteArrayToDpData(bytes);
    QCOMPARE(d.length(), std::size_t(7));
    QCOMPARE(dpDataToQByteArray(d), bytes);
}

void TestKitCore::refCounting()
{
    int deletions = 0;
    {
        dp::ref<Counted> a(new Counted(&deletions));
        QCOMPARE(a->refCount(), 1);
        {
            dp::ref<Counted> b = a;
            dp::ref<dp::Unknown> c = b;
            // a, b and c all hold the same object, c through the base type, so the count is 3.
            // Moving b into moved leaves b empty and the count unchanged.
            QCOMPARE(a->refCount(), 3);
            dp::ref<Counted> moved = std::move(b);
            QVERIFY(!b);
            QCOMPARE(a->refCount(), 3);
        }
        // Leaving the inner block drops the references held by c and moved, which brings the count
        // back to 1.
        QCOMPARE(a->refCount(), 1);
        // If the count dropped to zero part way through the assignment, the object would be
        // deleted; the checks below show it survives.
        a = a; // self-assignment keeps the object
        QCOMPARE(deletions, 0);
        QCOMPARE(a->refCount(), 1);
    }
    QCOMPARE(deletions, 1);

    dp::ref<Counted> r(new Counted(&deletions));
    // Assigning a new object releases the old one, whose only reference was r, so it is deleted at
    // once.
    r = new Counted(&deletions);
    QCOMPARE(deletions, 2);
    r.reset();
    QCOMPARE(deletions, 3);
    QVERIFY(!r);
}

void TestKitCore::versionTable()
{
    QVERIFY(dp::getVersionInfo("nothing-here").isNull());
    // Setting a key that already exists replaces its value.
    dp::setVersionInfo("product", "Reader");
    QCOMPARE(dpStringToQString(dp::getVersionInfo("product")), QStringLiteral("Reader"));
    dp::setVersionInfo("product", "Other");
    QCOMPARE(dpStringToQString(dp::getVersionInfo("product")), QStringLiteral("Other"));
}

QTEST_GUILESS_MAIN(TestKitCore)
#include "tst_kit_core.moc"
