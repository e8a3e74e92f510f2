#include "apptestsupport.h"
#include "logindialog.h"
#include "pcappwindow.h"
#include "widgetscreen.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QQuickItem>
#include <QRegularExpression>

#include <cmath>

using namespace apptest;

namespace {

const QString Hudson = QStringLiteral("Hudson Falls Public Library");

// Searches by object name anywhere under the root, and returns null while the QML has not loaded.
QQuickItem *qmlItem(const PCAppWindow &window, const char *name)
{
    QQuickItem *root = window.view()->rootObject();
    return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

// Unlike a checked click, this dereferences the item at once, so callers must pass one that
// exists.
void clickItem(const PCAppWindow &window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseMove(window.view(), centre.toPoint());
    QTest::mousePress(window.view(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTest::mouseRelease(window.view(), Qt::LeftButton, Qt::NoModifier, centre.toPoint(), 20);
}

} // namespace

// The patron's road into the program: the sign-in dialog driven with real input against the
// stand-in service, then the main window with the patron's name and the five tabs.
class TestSignIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wrongPinShowsRefusalAndNoWindow();
    void signInShowsMainWindow();

private:
    // Chooses the demo library and types the card and PIN, as a patron does.
    bool fillIn(LoginDialog &dialog, const QString &pin);

    StandinFixture m_standin;
    // The program's own screen, as main installs it: real message boxes.
    WidgetScreen m_screen;
};

void TestSignIn::initTestCase()
{
    // Installed before any dialog so the refusal appears as a real message box.
    Screen::install(&m_screen);
    QVERIFY(m_standin.start());
}

// Each list fills only after the previous choice, so every step waits up to EventWaitMs for its
// entry (country, then NY, then the library) and returns false at the first one that never appears
// or can't be chosen.
bool TestSignIn::fillIn(LoginDialog &dialog, const QString &pin)
{
    auto *country = dialog.findChild<QComboBox *>(QStringLiteral("cmbCountry"));
    auto *states = dialog.findChild<QComboBox *>(QStringLiteral("cmbStates"));
    auto *libraries = dialog.findChild<QComboBox *>(QStringLiteral("cmbLibraries"));
    auto *card = dialog.findChild<QLineEdit *>(QStringLiteral("txtUserName"));
    auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("txtPassword"));
    auto *terms = dialog.findChild<QCheckBox *>(QStringLiteral("checkLegalTerms"));
    if (!QTest::qWaitFor([&] { return country->findText(UsEntry) >= 0; }, EventWaitMs))
        return false;
    if (!chooseEntry(country, UsEntry))
        return false;
    if (!QTest::qWaitFor([&] { return states->findText(QStringLiteral("NY")) >= 0; }, EventWaitMs))
        return false;
    if (!chooseEntry(states, QStringLiteral("NY")))
        return false;
    if (!QTest::qWaitFor([&] { return libraries->findText(Hudson) >= 0; }, EventWaitMs))
        return false;
    // A disabled card field after choosing the library also counts as failure.
    if (!chooseEntry(libraries, Hudson) || !card->isEnabled())
        return false;
    QTest::mouseClick(card, Qt::LeftButton);
    QTest::keyClicks(card, QStringLiteral("10010002"));
    QTest::mouseClick(password, Qt::LeftButton);
    QTest::keyClicks(password, pin);
    QTest::mouseClick(terms, Qt::LeftButton);
    // Success needs the terms box checked and the card number as typed; the PIN is not read back.
    return terms->isChecked() && card->text() == QLatin1String("10010002");
}

void TestSignIn::wrongPinShowsRefusalAndNoWindow()
{
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
    QVERIFY(fillIn(dialog, QStringLiteral("9999")));

    // Its titles and texts lists record each message box shown.
    BoxAnswerer boxes;
    auto *login = dialog.findChild<QPushButton *>(QStringLiteral("cmdLogin"));
    QTest::mouseClick(login, Qt::LeftButton);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.titles.first(), QStringLiteral("Unable to Login"));
    QCOMPARE(boxes.texts.first(), QStringLiteral("Invalid id or Password."));
    // The login button comes back after the refusal.
    QTRY_VERIFY(login->isEnabled());
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.result() != QDialog::Accepted);
    QVERIFY(!DigitalLibrary::instance()->isSignedIn());
    QVERIFY(!PCAppWindow::instance());
}

void TestSignIn::signInShowsMainWindow()
{
    {
        // Scoped so the dialog is destroyed before the main window is built.
        LoginDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, EventWaitMs));
        QVERIFY(fillIn(dialog, QStringLiteral("2222")));
        QTest::mouseClick(
            dialog.findChild<QPushButton *>(QStringLiteral("cmdLogin")), Qt::LeftButton);
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QVERIFY(DigitalLibrary::instance()->isSignedIn());

    // The window's QML loads without a single warning.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    PCAppWindow window;
    QCOMPARE(PCAppWindow::instance(), &window);
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window, EventWaitMs));
    QCOMPARE(window.view()->status(), QQuickWidget::Ready);
    QCOMPARE(window.minimumSize(), QSize(1010, 700));

    QQuickItem *userName = qmlItem(window, "userName");
    QVERIFY(userName);
    // The label joins the library id and card number with a colon, e.g. "1001:10010002".
    QTRY_COMPARE(userName->property("text").toString(), QStringLiteral("1001:10010002"));
    QVERIFY(userName->isVisible());

    // The tabs and names arrays are parallel, indexed 0 to 4.
    const char *tabs[] = { "featuredTab", "browseTab", "searchTab", "myBooksTab", "eBookTab" };
    const QString names[] = { "Featured", "Browse", "Search", "MyBooks", "EBook" };
    for (int i = 0; i < 5; ++i) {
        QQuickItem *tab = qmlItem(window, tabs[i]);
        QVERIFY2(tab, tabs[i]);
        QCOMPARE(tab->property("text").toString(), names[i]);
        // The reader's tab shows only while a book is open.
        QCOMPARE(tab->isVisible(), i != 4);
    }
    QCOMPARE(window.currentTabIndex(), 0);
    QCOMPARE(window.currentTabName(), QStringLiteral("Featured"));

    // A click on a tab shows its page.
    for (int i : { 1, 2, 3, 0 }) {
        // Visits 1, 2, 3 and back to 0, so each click moves away from the tab shown before it.
        clickItem(window, qmlItem(window, tabs[i]));
        QTRY_COMPARE(window.currentTabIndex(), i);
        QCOMPARE(window.currentTabName(), names[i]);
        // The main view's page index follows the tab index.
        QTRY_COMPARE(qmlItem(window, "mainView")->property("currentIndex").toInt(), i);
    }

    // At the smallest size with a book open the tab bar is full: the name gives way, clear of the
    // reader's tab, the network picture and About.
    window.showNormal();
    // Resizes to the 1010×700 minimum checked above.
    window.resize(window.minimumSize());
    window.setEBookFileName(QStringLiteral("/tmp/book.epub"));
    QQuickItem *eBookTab = qmlItem(window, "eBookTab");
    QTRY_VERIFY(eBookTab->isVisible());
    const auto sceneRect = [](QQuickItem *item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    // The tab bar spans the whole minimum width.
    QTRY_COMPARE(qmlItem(window, "appWindowTabBar")->width(), 1010.0);
    // The tab row lays the shown tab out at its next polish.
    QTRY_VERIFY(eBookTab->x() > qmlItem(window, "myBooksTab")->x());
    QTRY_VERIFY(sceneRect(qmlItem(window, "networkActivity")).left() > sceneRect(eBookTab).right());
    const QRectF name = sceneRect(userName);
    QVERIFY(name.width() > 0);
    // Builds a failure message with the name's horizontal extent and the other item's.
    const auto apart = [&](const char *other) {
        const QRectF rect = sceneRect(qmlItem(window, other));
        return QStringLiteral("name at %1..%2, %3 at %4..%5")
                              .arg(name.left())
                              .arg(name.right())
                              .arg(QLatin1String(other))
                              .arg(rect.left())
                              .arg(rect.right())
            .toUtf8();
    };
    // The name starts at least 10 px right of the reader's tab.
    QVERIFY2(name.left() >= sceneRect(eBookTab).right() + 10, apart("eBookTab").constData());
    // Clear of the circle the turning picture sweeps.
    QQuickItem *activity = qmlItem(window, "networkActivity");
    const QPointF turnCentre = activity->mapToScene(
        QPointF(activity->width() / 2, activity->height() / 2));
    // The picture turns about its centre, so a square one sweeps a circle of radius width×1/√2; a
    // 24 px picture, for instance, reaches about 16.97 px right of its centre.
    QVERIFY2(name.left() >= turnCentre.x() + activity->width() * M_SQRT1_2,
        apart("networkActivity").constData());
    QVERIFY2(name.right() <= sceneRect(qmlItem(window, "aboutButton")).left(), apart("aboutButton").constData());
    // Truncated confirms the name was elided to fit.
    QVERIFY(userName->property("truncated").toBool());
    window.clearEBookFileName();
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Named and versioned before the tests run, as the program's own startup does.
    QCoreApplication::setApplicationName(QStringLiteral("Nimbo\u2122 Skyshelf PC App"));
    QCoreApplication::setApplicationVersion(QStringLiteral("PC-1.51.1"));
    TestSignIn test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_signin.moc"
