/*
 * Tests the custom QML items and widgets: Label's text conversion and link handling,
 * NativeScrollBar and its binding to a real QScrollBar, TextBrowserItem's links and context menu,
 * a plain TextBrowser fed unsanitised markup, and MirrorItem following its source. Most tests load
 * AllItems.qml through load(), which registers the scroll bar type and prepares the view as the
 * main window does. initTestCase sends desktop URL handling for web, mail, file and javascript
 * schemes to a LinkRecorder, and cleanupTestCase removes those handlers, so links the items let
 * out are recorded, never opened.
 */
#include "hostiletexts.h"
#include "label.h"
#include "mirroritem.h"
#include "nativescrollbar.h"
#include "textbrowseritem.h"
#include "uibase.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

// Stands in for the desktop's browser: records what the link opener lets out.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    // URLs in the order they reached the handler; tests clear it before clicking.
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

QUrl allItemsUrl()
{
    // UI_TEST_DIR is a string literal, joined to the file name at compile time.
    return QUrl::fromLocalFile(QStringLiteral(UI_TEST_DIR "/AllItems.qml"));
}

} // namespace

class TestUiItems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void scrollBarTypeComesWithTheMainWindow();
    void everyItemLoadsWithoutWarning();

    void labelText_data();
    void labelText();
    void labelProperties();
    void labelLinkOpensThroughOpener();
    void labelContentHeightFollowsWidth();

    void scrollBarRequestsOnlyUserMoves();
    void scrollBarBinding();

    void textBrowserLinksAndMenu();
    void textBrowserLoadsNothing_data();
    void textBrowserLoadsNothing();

    void mirrorFollowsItsSource();

private:
    QQuickItem *load(QQuickWidget &view);

    QTcpServer m_listener;
    LinkRecorder m_links;
    // A file whose openings are counted; textBrowserLoadsNothing requires zero.
    demo::TrapFile m_trap;
    // A local listener named in hostile markup; a pending connection would mean the browser tried
    // to fetch it.
    QTcpServer m_beacon;
};

void TestUiItems::initTestCase()
{
    pointServiceAtLoopback(m_listener);
    // QDesktopServices calls m_links.open for each of these schemes, so no external program is
    // started.
    for (const char *scheme : { "http", "https", "mailto", "file", "javascript" })
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_links, "open");
}

void TestUiItems::cleanupTestCase()
{
    for (const char *scheme : { "http", "https", "mailto", "file", "javascript" })
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// Returns null when the window is never exposed; callers QVERIFY the result before use.
QQuickItem *TestUiItems::load(QQuickWidget &view)
{
    NativeScrollBar::registerType(); // as the main window does
    UIBase::instance()->prepareQMLView(&view);
    view.setSource(allItemsUrl());
    view.resize(400, 320);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view, EventWaitMs))
        return nullptr;
    return view.rootObject();
}

// UIBase::instance() alone does not register the scroll bar type, so a component using it must
// fail; after registerType it loads, and a second registerType call must not break that.
void TestUiItems::scrollBarTypeComesWithTheMainWindow()
{
    UIBase::instance();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    const QByteArray qml = "import QtQuick 2.0\nimport com.vellox.ui 1.0\nNativeScrollBar {}\n";
    component.setData(qml, QUrl(QStringLiteral("file:///scrollbar.qml")));
    QVERIFY(component.isError());

    NativeScrollBar::registerType();
    NativeScrollBar::registerType(); // a second window registers nothing more
    QQmlComponent again(&engine);
    again.setData(qml, QUrl(QStringLiteral("file:///scrollbar2.qml")));
    std::unique_ptr<QObject> bar(again.create());
    QVERIFY2(bar, qPrintable(again.errorString()));
}

void TestUiItems::everyItemLoadsWithoutWarning()
{
    // Collects messages across the whole scope, the view's destruction at the inner closing brace
    // included, so warnings during teardown also fail the test.
    WarningCollector warnings;
    {
        QQuickWidget view;
        QQuickItem *root = load(view);
        QVERIFY(root);
        QCOMPARE(view.status(), QQuickWidget::Ready);
        for (const char *name : { "label", "browser", "scrollBar", "freeScrollBar", "mirror" })
            QVERIFY2(root->findChild<QQuickItem *>(QString::fromLatin1(name)), name);
        // A frame drawn with every item in it.
        const QImage frame = view.grabFramebuffer();
        QVERIFY(!frame.isNull());
    }
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join('\n')));
}

// Without links the text is kept apart from line feeds becoming spaces. With links it is
// HTML-escaped and only http, https and mailto URLs become anchors; javascript, file and ftp stay
// plain, and a URL holding a quote is not linked at all, its quote escaped.
void TestUiItems::labelText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("links");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Opening hours" << false << "Opening hours";
    QTest::newRow("line feeds") << "one\ntwo\nthree" << false << "one two three";
    QTest::newRow("markup without links stays text")
        << "<b>bold</b> https://a.example" << false << "<b>bold</b> https://a.example";
    QTest::newRow("three words") << "see https://example.org/a now" << true
                                 << "see <a href=\"https://example.org/a\">"
                                    "https://example.org/a</a> now";
    QTest::newRow("http") << "http://example.org" << true
                          << "<a href=\"http://example.org\">http://example.org</a>";
    QTest::newRow("less-than") << "<script>x</script> 1<2" << true
                               << "&lt;script&gt;x&lt;/script&gt; 1&lt;2";
    QTest::newRow("ampersand in link")
        << "https://example.org/?a=1&b=2" << true
        << "<a href=\"https://example.org/?a=1&amp;b=2\">https://example.org/?a=1&amp;b=2</a>";
    QTest::newRow("quote breaks out of link")
        << "https://example.org/\"onmouseover=alert(1)" << true
        << "https://example.org/&quot;onmouseover=alert(1)";
    QTest::newRow("javascript") << "javascript://alert(1)" << true << "javascript://alert(1)";
    QTest::newRow("file") << "file:///etc/passwd" << true << "file:///etc/passwd";
    QTest::newRow("ftp") << "ftp://example.org/x" << true << "ftp://example.org/x";
    QTest::newRow("mailto") << "write mailto:desk@example.org" << true
                            << "write <a href=\"mailto:desk@example.org\">"
                               "mailto:desk@example.org</a>";
    QTest::newRow("line feed around link")
        << "a\nhttps://example.org\nb" << true
        << "a <a href=\"https://example.org\">https://example.org</a> b";
}

void TestUiItems::labelText()
{
    QFETCH(QString, text);
    QFETCH(bool, links);
    QFETCH(QString, expected);
    QCOMPARE(Label::convertText(text, links), expected);

    Label label;
    label.setExternalLinkOpen(links);
    label.setText(text);
    QCOMPARE(label.text(), expected);
    // Link mode also switches the QLabel to rich text, which is why the escaping is needed; plain
    // mode shows the text literally.
    QCOMPARE(label.label()->textFormat(), links ? Qt::RichText : Qt::PlainText);
}

void TestUiItems::labelProperties()
{
    Label label;
    QFont pointFont = label.label()->font();
    // A point-sized font has pixel size -1; only then must fontSize read -1.
    if (pointFont.pixelSize() < 0)
        QCOMPARE(label.fontSize(), qreal(-1));

    QSignalSpy colour(&label, &Label::colorChanged);
    label.setColor(QColor(QStringLiteral("#666666")));
    label.setColor(QColor(QStringLiteral("#666666")));
    // setColor notifies only on a real change, and the colour is written into the label's style
    // sheet.
    QCOMPARE(colour.count(), 1);
    QVERIFY(label.label()->styleSheet().contains(QStringLiteral("color: #666666;")));

    QSignalSpy size(&label, &Label::fontSizeChanged);
    label.setFontSize(13.7);
    label.setFontSize(13);
    QCOMPARE(size.count(), 2);
    QCOMPARE(label.fontSize(), qreal(13));

    QSignalSpy text(&label, &Label::textChanged);
    label.setText(QStringLiteral("see https://example.org"));
    label.setText(QStringLiteral("see https://example.org"));
    // setText notifies on every call, even with the same text.
    QCOMPARE(text.count(), 2);

    // The switch takes effect at the next write of the text.
    label.setExternalLinkOpen(true);
    QCOMPARE(label.text(), QStringLiteral("see https://example.org"));
    label.setText(QStringLiteral("see https://example.org"));
    QVERIFY(label.text().contains(QStringLiteral("<a href=")));

    QSignalSpy wrap(&label, &Label::wordWrapChanged);
    label.setWordWrap(false);
    // Word wrap starts off, so writing false changes nothing and sends no signal.
    QCOMPARE(wrap.count(), 0);
    label.setWordWrap(true);
    QCOMPARE(wrap.count(), 1);
}

void TestUiItems::labelLinkOpensThroughOpener()
{
    QQuickWidget view;
    QQuickItem *root = load(view);
    QVERIFY(root);
    auto *label = root->findChild<Label *>(QStringLiteral("label"));
    QVERIFY(label);
    m_links.opened.clear();
    QSignalSpy clicked(label, &Label::clicked);

    // Find the link's place from the label's own layout: the first point whose press hits it.
    const QFontMetrics metrics(label->label()->font());
    // The click lands 10 pixels past the width of "Read ", the words in front of the link.
    const int linkStart = metrics.horizontalAdvance(QStringLiteral("Read "));
    const QPointF inLink(label->label()->contentsRect().left() + linkStart + 10,
        label->label()->contentsRect().center().y());
    const QPoint where = label->mapToScene(inLink).toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, {}, where);
    QTRY_COMPARE(m_links.opened, QList<QUrl> { QUrl(QStringLiteral("https://example.org/news")) });
    // Over the link the cursor must be the pointing hand, and a link click must not emit clicked.
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(clicked.count(), 0);

    // A click on the plain words opens nothing; the label reports it.
    QTest::mouseClick(&view, Qt::LeftButton, {}, label->mapToScene(QPointF(2, 5)).toPoint());
    QCOMPARE(m_links.opened.size(), 1);
    QCOMPARE(clicked.count(), 1);
}

// At 60 wide the ten words wrap to several lines and at 1000 wide to one, so the height must fall
// to a third or less; unwrapped, the height is one line whatever the width.
void TestUiItems::labelContentHeightFollowsWidth()
{
    Label label;
    label.setFontSize(13);
    label.setWordWrap(true);
    label.setSize(QSizeF(60, 20));
    label.setText(QStringLiteral("one two three four five six seven eight nine ten"));
    const qreal narrow = label.contentHeight();
    QSignalSpy changed(&label, &Label::contentHeightChanged);
    label.setWidth(1000);
    QCOMPARE(changed.count(), 1);
    QVERIFY2(label.contentHeight() * 3 <= narrow,
        qPrintable(QStringLiteral("%1 %2").arg(label.contentHeight()).arg(narrow)));
    // Unwrapped, it is one line at any width.
    label.setWordWrap(false);
    const qreal line = label.contentHeight();
    label.setWidth(60);
    QCOMPARE(label.contentHeight(), line);
}

// scrollRequest is emitted only for the user's moves (trough clicks, wheel), never for value
// writes from QML or C++, while valueChanged fires on every write, the same value included.
void TestUiItems::scrollBarRequestsOnlyUserMoves()
{
    QQuickWidget view;
    QQuickItem *root = load(view);
    QVERIFY(root);
    auto *bar = root->findChild<NativeScrollBar *>(QStringLiteral("freeScrollBar"));
    QVERIFY(bar);
    QSignalSpy requests(bar, &NativeScrollBar::scrollRequest);
    QSignalSpy values(bar, &NativeScrollBar::valueChanged);

    QQmlExpression write(qmlContext(bar), bar, QStringLiteral("value = 30"));
    write.evaluate();
    QCOMPARE(bar->value(), 30);
    QCOMPARE(values.count(), 1);
    QCOMPARE(requests.count(), 0);

    // Writing the same value still notifies, and still requests nothing.
    bar->setValue(30);
    QCOMPARE(values.count(), 2);
    QCOMPARE(requests.count(), 0);

    // A click into the trough below the handle pages down, as the user asked.
    const QPoint below = bar->mapToScene(QPointF(bar->width() / 2, bar->height() - 20)).toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, {}, below);
    QTRY_VERIFY(!requests.isEmpty());
    // One page down from 30 lands on 40, both in the request and in the bar's value.
    QCOMPARE(requests.first().first().toInt(), 40);
    QCOMPARE(bar->value(), 40);

    // The wheel is the user too.
    requests.clear();
    // A downward notch (-120 on y) sent straight to the bar; sendEvent delivers it at once, so
    // requests is checked without waiting.
    QWheelEvent wheel(QPointF(bar->width() / 2, 20),
        bar->mapToGlobal(QPointF(bar->width() / 2, 20)), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(bar, &wheel);
    QVERIFY(!requests.isEmpty());
    QVERIFY(requests.last().first().toInt() > 40);
}

// With a QScrollBar as proxy, maximum and page size mirror it and values pass both ways, the
// proxy's moves counting as user requests. setProxyScrollBar ignores null and objects that are no
// scroll bar, and rebinding cuts the earlier proxy off in both directions.
void TestUiItems::scrollBarBinding()
{
    QQuickWidget view;
    QQuickItem *root = load(view);
    QVERIFY(root);
    auto *bar = root->findChild<NativeScrollBar *>(QStringLiteral("scrollBar"));
    auto *browser = root->findChild<TextBrowserItem *>(QStringLiteral("browser"));
    QVERIFY(bar && browser);
    auto *browserBar = qobject_cast<QScrollBar *>(browser->verticalScrollBar());
    QVERIFY(browserBar);
    QCOMPARE(bar->proxyScrollBar(), browserBar);
    QVERIFY(browserBar->maximum() > 0);
    QCOMPARE(bar->maximum(), browserBar->maximum());
    QCOMPARE(bar->pageSize(), browserBar->pageStep());

    // The bound bar moving reaches QML as a request; the item's bar follows it.
    QSignalSpy requests(bar, &NativeScrollBar::scrollRequest);
    browserBar->setValue(25);
    QCOMPARE(bar->value(), 25);
    QCOMPARE(requests.count(), 1);
    // And the other way round.
    bar->setValue(10);
    QCOMPARE(browserBar->value(), 10);

    // Nothing but a scroll bar binds.
    QSignalSpy proxy(bar, &NativeScrollBar::proxyChanged);
    bar->setProxyScrollBar(nullptr);
    // browser is an object but not a scroll bar, so it is ignored like nullptr.
    bar->setProxyScrollBar(browser);
    bar->setProxyScrollBar(browserBar);
    QCOMPARE(proxy.count(), 0);
    QCOMPARE(bar->proxyScrollBar(), browserBar);

    // Rebound to another browser, the first one's bar no longer follows.
    TextBrowserItem other;
    other.setSize(QSizeF(300, 100));
    // Sixty lines in a 100 pixel tall item give the new bar a range, so setting 5 on it is not
    // clamped to 0.
    other.setHtml(QStringLiteral("<p>%1</p>").arg(QStringLiteral("Row<br>").repeated(60)));
    auto *otherBar = qobject_cast<QScrollBar *>(other.verticalScrollBar());
    bar->setProxyScrollBar(otherBar);
    QCOMPARE(proxy.count(), 1);
    bar->setValue(5);
    QCOMPARE(otherBar->value(), 5);
    QCOMPARE(browserBar->value(), 10);
    browserBar->setValue(3);
    QCOMPARE(bar->value(), 5);
}

// A click on the Licence anchor must send its URL to the handler, and after
// setOpenUrlsExternally(false) the same click records nothing; the widget's own vertical bar is
// always off.
void TestUiItems::textBrowserLinksAndMenu()
{
    QQuickWidget view;
    QQuickItem *root = load(view);
    QVERIFY(root);
    auto *browser = root->findChild<TextBrowserItem *>(QStringLiteral("browser"));
    QVERIFY(browser);
    QVERIFY(browser->html().contains(QStringLiteral("Licence")));
    QCOMPARE(browser->browser()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    m_links.opened.clear();

    QTextCursor anchor = browser->browser()->document()->find(QStringLiteral("Licence"));
    QVERIFY(!anchor.isNull());
    QTextCursor inside(browser->browser()->document());
    // Two characters into the anchor text, so the caret rectangle lies inside the link, not on its
    // edge.
    inside.setPosition(anchor.selectionStart() + 2);
    const QRect caret = browser->browser()->cursorRect(inside);
    // cursorRect is in viewport coordinates; it is mapped to the browser widget, whose coordinates
    // the item then maps to the scene.
    QPointF local = browser->browser()->viewport()->mapTo(browser->browser(), caret.center());
    QTest::mouseClick(&view, Qt::LeftButton, {}, browser->mapToScene(local).toPoint());
    QTRY_COMPARE(
        m_links.opened, QList<QUrl> { QUrl(QStringLiteral("https://example.org/licence")) });

    // Switched off, a link opens nothing.
    browser->setOpenUrlsExternally(false);
    QTest::mouseClick(&view, Qt::LeftButton, {}, browser->mapToScene(local).toPoint());
    QCoreApplication::processEvents();
    QCOMPARE(m_links.opened.size(), 1);

    // The context menu opens from the event loop, after the click has been handled.
    const QPoint plain = browser->mapToScene(QPointF(150, 80)).toPoint();
    QTest::mouseClick(&view, Qt::RightButton, {}, plain);
    // Checked straight after the click: no popup yet, which shows the menu waits for the event
    // loop.
    QVERIFY(!QApplication::activePopupWidget());
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    QPointer<QWidget> menu = QApplication::activePopupWidget();
    menu->close();
    QTRY_VERIFY(!menu); // deleted once closed
}

// Rows come from hostileTexts given the trap path and a local http URL; only texts naming one of
// the two are kept, so every row can be judged by the open counter or a pending connection.
void TestUiItems::textBrowserLoadsNothing_data()
{
    QTest::addColumn<QString>("markup");
    QVERIFY(m_trap.isValid());
    // Listens only once, so the port named in the rows stays the same.
    if (!m_beacon.isListening())
        QVERIFY(m_beacon.listen(QHostAddress::LocalHost));
    QUrl beacon;
    beacon.setScheme(QStringLiteral("http"));
    beacon.setHost(QStringLiteral("127.0.0.1"));
    beacon.setPort(m_beacon.serverPort());
    beacon.setPath(QStringLiteral("/beacon/"));
    // The texts that name the trap file or the listener; /dev/zero would not end on a fault.
    for (const demo::HostileText &hostile : demo::hostileTexts({ m_trap.path(), beacon })) {
        if (hostile.text.contains(m_trap.path()) || hostile.text.contains(beacon.toString()))
            QTest::newRow(qPrintable(hostile.name)) << hostile.text;
    }
}

// The browser itself, given markup that never went through the sanitiser, draws it without
// reading a file or fetching an address that the markup names.
void TestUiItems::textBrowserLoadsNothing()
{
    QFETCH(QString, markup);
    TextBrowser browser;
    browser.resize(400, 300);
    browser.setHtml(markup);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    // grab forces a paint, so any image in the markup would be requested before the checks.
    browser.grab();
    // Runs pending events so a started connection would reach the listener before it is checked.
    QCoreApplication::processEvents();
    QCOMPARE(m_trap.openings(), 0);
    QVERIFY(!m_beacon.hasPendingConnections());
}

// The mirror must show a snapshot of the label and take its size; setting the same source again
// does not notify, and deleting the source clears it, notifies once, empties the snapshot and
// zeroes the implicit size while the view still draws.
void TestUiItems::mirrorFollowsItsSource()
{
    QQuickWidget view;
    QQuickItem *root = load(view);
    QVERIFY(root);
    auto *mirror = root->findChild<MirrorItem *>(QStringLiteral("mirror"));
    auto *label = root->findChild<Label *>(QStringLiteral("label"));
    QVERIFY(mirror && label);
    QCOMPARE(mirror->sourceItem(), label);
    QVERIFY(!mirror->snapshot().isNull());
    QCOMPARE(mirror->implicitWidth(), label->width());
    QCOMPARE(mirror->implicitHeight(), label->height());

    QSignalSpy changed(mirror, &MirrorItem::sourceItemChanged);
    mirror->setSourceItem(label);
    QCOMPARE(changed.count(), 0);

    delete label;
    QCOMPARE(changed.count(), 1);
    QVERIFY(!mirror->sourceItem());
    QVERIFY(mirror->snapshot().isNull());
    QCOMPARE(mirror->implicitWidth(), 0.0);
    QCOMPARE(mirror->implicitHeight(), 0.0);
    QVERIFY(!view.grabFramebuffer().isNull());
}

QTEST_MAIN(TestUiItems)
#include "tst_ui_items.moc"
