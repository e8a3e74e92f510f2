/*
 * Qt Test case for the shared QML containers, loaded from containers.qml into a fresh QQuickWidget
 * for each test. init builds the main window first, then prepares and loads the view, and fails
 * the test on any warning that names a resource QML file. cleanup tears the two down in reverse
 * order. Tests reach the scene only through call(), which invokes a root function by name, and
 * through the properties and invokables of the items named tabWidget and viewStack. Pages returned
 * by push are held in QPointers, so a test sees a page's destruction as the pointer turning null.
 */
#include "pcappwindow.h"
#include "uibase.h"

#include <QApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QRegularExpression>
#include <QTest>

// The shared QML containers: the dialogs' tab widget and the navigation stack of the tabs.
class TestContainers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tabWidgetKeepsFirstTabCurrent();
    void tabWidgetInsertMakesItCurrent();
    void viewStackPushAndPop();
    void viewStackTwoQuickPops();
    void viewStackReset();

private:
    // Root item of the loaded scene; valid only between init and cleanup, while m_view exists.
    QQuickItem *root() const { return m_view->rootObject(); }
    QVariant call(
        const char *function, const QVariant &a = QVariant(), const QVariant &b = QVariant());

    std::unique_ptr<PCAppWindow> m_window;
    std::unique_ptr<QQuickWidget> m_view;
};

void TestContainers::init()
{
    // The window gives every view prepared while it exists "ui" and the font sizes.
    m_window = std::make_unique<PCAppWindow>();
    m_view = std::make_unique<QQuickWidget>();
    UIBase::instance()->prepareQMLView(m_view.get());
    // Armed before setSource, so warnings raised while the scene loads fail the test too, not only
    // those raised later.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    m_view->setSource(QUrl(QStringLiteral("qrc:/QML/containers.qml")));
    QCOMPARE(m_view->status(), QQuickWidget::Ready);
    m_view->resize(600, 400);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get(), EventWaitMs));
}

void TestContainers::cleanup()
{
    // The view goes before the window, so the scene is destroyed while what the window gave it
    // still exists.
    m_view.reset();
    m_window.reset();
}

// Chooses the invocation by which arguments are valid: none, a only, or both. A valid b with an
// invalid a still sends both. The result stays an invalid QVariant when the root has no such
// function.
QVariant TestContainers::call(const char *function, const QVariant &a, const QVariant &b)
{
    QVariant result;
    if (!b.isValid() && !a.isValid())
        QMetaObject::invokeMethod(root(), function, Q_RETURN_ARG(QVariant, result));
    else if (!b.isValid())
        QMetaObject::invokeMethod(
            root(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a));
    else
        QMetaObject::invokeMethod(root(), function, Q_RETURN_ARG(QVariant, result),
            Q_ARG(QVariant, a), Q_ARG(QVariant, b));
    return result;
}

void TestContainers::tabWidgetKeepsFirstTabCurrent()
{
    QObject *tabs = root()->findChild<QObject *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    call("addTab", QStringLiteral("Messages"));
    call("addTab", QStringLiteral("Twitter Feed"));
    // addTab leaves the current tab where it was: after two adds, index 0 is still current.
    QCOMPARE(tabs->property("currentTab").toInt(), 0);
}

void TestContainers::tabWidgetInsertMakesItCurrent()
{
    QObject *tabs = root()->findChild<QObject *>(QStringLiteral("tabWidget"));
    call("addTab", QStringLiteral("One"));
    call("addTab", QStringLiteral("Three"));
    // Inserting "Two" between "One" and "Three" makes its index, 1, current, unlike addTab.
    call("insertTab", 1, QStringLiteral("Two"));
    QCOMPARE(tabs->property("currentTab").toInt(), 1);
}

void TestContainers::viewStackPushAndPop()
{
    QObject *stack = root()->findChild<QObject *>(QStringLiteral("viewStack"));
    QVERIFY(stack);
    QVERIFY(!stack->property("backButtonRequired").toBool());
    // push returns the new page as a QVariant holding a QQuickItem pointer. With one page there is
    // nothing to go back to.
    QPointer<QQuickItem> first = call("push").value<QQuickItem *>();
    QVERIFY(!stack->property("backButtonRequired").toBool());
    QPointer<QQuickItem> second = call("push").value<QQuickItem *>();
    QCOMPARE(stack->property("tabCount").toInt(), 2);
    QVERIFY(stack->property("backButtonRequired").toBool());
    QVariant current;
    QMetaObject::invokeMethod(stack, "currentItem", Q_RETURN_ARG(QVariant, current));
    QCOMPARE(current.value<QQuickItem *>(), second.data());

    // The flag follows the page count at once, before the slide that removes the page has run.
    QMetaObject::invokeMethod(stack, "pop");
    QVERIFY(!stack->property("backButtonRequired").toBool());
    // The page above goes once the slide has ended.
    QTRY_VERIFY(!second);
    QCOMPARE(stack->property("tabCount").toInt(), 1);
    QVERIFY(first);
    // At the first page pop does nothing.
    QMetaObject::invokeMethod(stack, "pop");
    // Longer than a slide lasts (nothing tells of a slide that does not happen).
    QTest::qWait(400);
    QVERIFY(first);
    QCOMPARE(stack->property("tabCount").toInt(), 1);
}

void TestContainers::viewStackTwoQuickPops()
{
    QObject *stack = root()->findChild<QObject *>(QStringLiteral("viewStack"));
    QPointer<QQuickItem> first = call("push").value<QQuickItem *>();
    QPointer<QQuickItem> second = call("push").value<QQuickItem *>();
    QPointer<QQuickItem> third = call("push").value<QQuickItem *>();
    // The second pop comes before the first slide ends; both pages must still go, leaving only the
    // first.
    QMetaObject::invokeMethod(stack, "pop");
    QMetaObject::invokeMethod(stack, "pop");
    QTRY_VERIFY(!second && !third);
    QCOMPARE(stack->property("tabCount").toInt(), 1);
    QVERIFY(first);
}

void TestContainers::viewStackReset()
{
    QObject *stack = root()->findChild<QObject *>(QStringLiteral("viewStack"));
    QPointer<QQuickItem> first = call("push").value<QQuickItem *>();
    // Resetting takes effect at once: tabCount is 0 and currentItem is null right after the call,
    // with no slide to wait for.
    QMetaObject::invokeMethod(stack, "resetViewStack");
    QCOMPARE(stack->property("tabCount").toInt(), 0);
    QVariant current;
    QMetaObject::invokeMethod(stack, "currentItem", Q_RETURN_ARG(QVariant, current));
    QVERIFY(current.value<QQuickItem *>() == nullptr);
    // The pages stay; their owner decides.
    QVERIFY(first);
}

QTEST_MAIN(TestContainers)
#include "tst_app_containers.moc"
