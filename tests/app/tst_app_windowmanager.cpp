#include "apptestsupport.h"
#include "logindialog.h"
#include "networksettled.h"
#include "qmldialog.h"
#include "screen.h"
#include "widgetscreen.h"
#include "xservertestsupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <memory>

using namespace apptest;
using namespace xservertest;

namespace {

// The parent sets this to "dialog" for the child, and main() runs WindowManagerChild only on that
// exact value.
const char ChildModeVariable[] = "APP_WINDOWMANAGER_TEST_CHILD";

} // namespace

// In the child, on a real X server under the stand-in window manager: the sign-in dialog as
// start-up shows it and a dialog of QML, the sign-in dialog's drop-down list and a message box
// over each.
class WindowManagerChild : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void popupsOpenWhereTheDialogIs_data();
    void popupsOpenWhereTheDialogIs();

private:
    StandinFixture m_standin;
};

void WindowManagerChild::initTestCase()
{
    // The hand-shake and serverPosition talk to the xcb connection, so any other platform must
    // fail here rather than later.
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    // The manager sets _NET_SUPPORTING_WM_CHECK only after it holds the root's substructure
    // redirect, so map requests go through it from here on.
    QVERIFY(QTest::qWaitFor(
        [] { return hasRootProperty(qtConnection(), "_NET_SUPPORTING_WM_CHECK"); }, EventWaitMs));
    QVERIFY(m_standin.start());
    Screen::install(new WidgetScreen(qApp));
}

void WindowManagerChild::popupsOpenWhereTheDialogIs_data()
{
    QTest::addColumn<bool>("signIn");
    QTest::newRow("sign-in dialog") << true;
    QTest::newRow("QML dialog") << false;
}

void WindowManagerChild::popupsOpenWhereTheDialogIs()
{
    QFETCH(bool, signIn);
    xcb_connection_t *connection = qtConnection();
    QVERIFY(connection);
    DigitalLibrary account;
    account.clearLogin();
    std::unique_ptr<QDialog> dialog;
    QPoint asked;
    if (signIn) {
        auto login = std::make_unique<LoginDialog>(nullptr, &account);
        const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
        // Example: available geometry 0,0 1280x1024 has centre (639,511), and a 400x300 dialog is
        // asked at (439,361).
        asked = desktop.center() - QPoint(login->width() / 2, login->height() / 2);
        login->move(asked);
        dialog = std::move(login);
    } else {
        // Centred on the screen as it shows.
        dialog = std::make_unique<QMLDialog>();
        // The QML dialog is not moved; asked is only computed for comparison.
        QRect centred(QPoint(), dialog->size());
        centred.moveCenter(QGuiApplication::primaryScreen()->geometry().center());
        asked = centred.topLeft();
    }

    // Qt reads the window's position while the manager holds its frame in the corner: this
    // thread takes no event until the manager has framed the window.
    setRootProperty(connection, HoldProperty, true);
    dialog->show();
    QDeadlineTimer framing(EventWaitMs);
    // The loop ends when Held appears or after EventWaitMs, and the QVERIFY below tells which.
    while (!hasRootProperty(connection, HeldProperty) && !framing.hasExpired())
        QThread::msleep(10);
    QVERIFY(hasRootProperty(connection, HeldProperty));
    // Held is cleared so the next data row waits for a fresh signal.
    setRootProperty(connection, HeldProperty, false);
    // Qt must first see the window at the frame's corner position, the stale position the later
    // checks guard against.
    QTRY_COMPARE(dialog->windowHandle()->position(), QPoint(0, 0));
    // The manager places the frame only on a new value of Place, so setting and deleting it at
    // once places it once and leaves the root clean.
    setRootProperty(connection, PlaceProperty, true);
    setRootProperty(connection, PlaceProperty, false);
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), EventWaitMs));
    QTRY_COMPARE(serverPosition(dialog->windowHandle()), asked);
    // Once on screen, the dialog knows where it is.
    QTRY_COMPARE(dialog->windowHandle()->position(), asked);
    QCOMPARE(dialog->pos(), asked);

    if (signIn) {
        auto *country = dialog->findChild<QComboBox *>(QStringLiteral("cmbCountry"));
        QVERIFY(country);
        // The country list fills after showing; three entries mark it complete.
        QVERIFY(QTest::qWaitFor([&] { return country->count() == 3; }, EventWaitMs));
        QVERIFY(waitForSettledNetwork());

        // The drop-down list opens on its button.
        QTest::mouseClick(country, Qt::LeftButton);
        QWidget *popup = country->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup, EventWaitMs));
        // The button in server coordinates is the dialog's server position plus the button's
        // offset in the dialog.
        const QRect button(
            serverGeometry(dialog.get()).topLeft() + country->mapTo(dialog.get(), QPoint()),
            country->size());
        const QRect list = serverGeometry(popup);
        // Within two pixels, the list must line up with the button's left edge and touch or
        // overlap it vertically.
        QVERIFY2(qAbs(list.left() - button.left()) <= 2 && list.top() <= button.bottom() + 2
                && list.bottom() >= button.top() - 2,
            qPrintable(QStringLiteral("list at %1,%2, its button at %3,%4")
                           .arg(list.x())
                           .arg(list.y())
                           .arg(button.x())
                           .arg(button.y())));
        QTest::keyClick(popup, Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
    }

    // A message box opens over the dialog.
    QRect box;
    // The modal box may run its own event loop inside the click, so this timer polls every 20 ms
    // from within it and accepts the box once it is exposed.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *message = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!message || !message->windowHandle() || !message->windowHandle()->isExposed())
            return;
        answer.stop();
        box = serverGeometry(message);
        message->accept();
    });
    answer.start(20);
    if (signIn) {
        auto *login = dialog->findChild<QPushButton *>(QStringLiteral("cmdLogin"));
        QVERIFY(login);
        QTest::mouseClick(login, Qt::LeftButton);
    } else {
        auto *qml = qobject_cast<QMLDialog *>(dialog.get());
        // Queued with a zero delay, showMessage runs inside QTRY_VERIFY's event processing below.
        QTimer::singleShot(0, qml, [qml] { qml->showMessage("Information", "Nothing new."); });
    }
    // The timer stops only after box has been captured.
    QTRY_VERIFY(!answer.isActive());
    const QRect area = serverGeometry(dialog.get());
    QVERIFY2(area.contains(box.center()),
        qPrintable(QStringLiteral("box at %1,%2, dialog at %3,%4")
                       .arg(box.x())
                       .arg(box.y())
                       .arg(area.x())
                       .arg(area.y())));
}

// Starts an X server and the stand-in window manager on it, and runs the child there.
class TestAppWindowManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dialogsUnderAWindowManager();

private:
    XvfbServer m_server;
};

void TestAppWindowManager::initTestCase()
{
    QString why;
    // Without a usable Xvfb the whole test skips with the reason instead of failing.
    if (!m_server.start(&why))
        QSKIP(qPrintable(why));
    QVERIFY(m_server.startWindowManager());
}

void TestAppWindowManager::cleanupTestCase()
{
    // Stops the manager first, then the server.
    m_server.stop();
}

void TestAppWindowManager::dialogsUnderAWindowManager()
{
    QProcess child;
    QProcessEnvironment env = m_server.environment();
    env.insert(ChildModeVariable, "dialog");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is killed if this test process dies.
    child.setChildProcessModifier(endWithParent);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(EventWaitMs));
    // Waits up to ten minutes while still processing events.
    QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 600000));
    const QByteArray output = child.readAll();
    QVERIFY2(
        child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // A manager that is still running did not crash under the child's windows.
    QVERIFY(m_server.windowManagerRuns());
}

int main(int argc, char *argv[])
{
    // startWindowManager restarts this program with the variable set.
    if (qEnvironmentVariableIsSet(WindowManagerVariable))
        return runWindowManager();
    if (qgetenv(ChildModeVariable) == "dialog") {
        // The child shows widgets and needs QApplication; the parent only manages processes.
        QApplication app(argc, argv);
        WindowManagerChild child;
        return QTest::qExec(&child, argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestAppWindowManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_windowmanager.moc"
