/*
 * Exercises the widget implementation of the program's screen. Each test gets a fresh
 * WidgetScreen, installed as the Screen instance in init. cleanup clears the end-asked flag,
 * destroys the screen and checks that no override cursor is left. The calls under test block until
 * they are answered, so each test answers its box or form from inside that box's own event loop.
 * It does so with a zero-delay timer, a repeating timer, or a slot on the certificateFormShown
 * signal. Together the tests pin down the certificate form as built, plain-text messages, which
 * window a box opens over, nested wait cursors, and what happens once the end of the program was
 * asked.
 */
#include "sslerrorsdialog.h"
#include "sslwarnings.h"
#include "tlsstandin.h"
#include "widgetscreen.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <optional>

class TestUiScreen : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void certificateForm();
    void messageBoxShowsPlainText();
    void boxOverTheWindowActiveLast();
    void waitCursorNests();
    void certificateQuestion_data();
    void certificateQuestion();
    void steppingDownRestoresTheCursor();
    void certificateErrorsOfARealServer();
    void nothingWaitsOnceTheEndIsAsked_data();
    void nothingWaitsOnceTheEndIsAsked();

private:
    // Owned here and installed in init. It is reset in cleanup and in
    // steppingDownRestoresTheCursor, so its destruction can be checked to drop any wait cursor it
    // still held.
    std::unique_ptr<WidgetScreen> m_screen;
};

void TestUiScreen::init()
{
    m_screen = std::make_unique<WidgetScreen>();
    // Installed before each test, so that Screen::instance() in the tests reaches this screen and
    // not a silent one.
    Screen::install(m_screen.get());
}

void TestUiScreen::cleanup()
{
    // Cleared first, because nothingWaitsOnceTheEndIsAsked sets it. Left set, it would keep the
    // boxes of every later test from showing.
    Screen::setEndAsked(false);
    m_screen.reset();
    // Every test must leave the override-cursor stack empty, either through balanced WaitCursor
    // scopes or through the screen's destruction.
    QVERIFY(!QApplication::overrideCursor());
}

void TestUiScreen::certificateForm()
{
    // Checks the form as its setup builds it, before any warning text is put in. The 490 by 302
    // size and the unchecked box are the state it starts in.
    SSLErrorsDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("SSLErrorsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("SSL Warnings"));
    QCOMPARE(dialog.size(), QSize(490, 302));
    QCOMPARE(dialog.label->objectName(), QStringLiteral("label"));
    QVERIFY(dialog.label->wordWrap());
    QCOMPARE(dialog.label->text(),
        QStringLiteral("The following SSL warnings were encountered. Do you want to "
                       "Continue or Abort?"));
    QVERIFY(dialog.textEdit->isReadOnly());
    QCOMPARE(dialog.textEdit->frameShape(), QFrame::NoFrame);
    QCOMPARE(dialog.checkBox->text(), QStringLiteral("Ignore future SSL warnings"));
    QVERIFY(!dialog.checkBox->isChecked());
    QVERIFY(dialog.buttonBox->button(QDialogButtonBox::Ok));
    QVERIFY(dialog.buttonBox->button(QDialogButtonBox::Cancel));
}

void TestUiScreen::messageBoxShowsPlainText()
{
    // Titles in messages come from the service; markup in them must show as it is.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    // The message box blocks in its own loop. This zero-delay timer therefore fires from inside
    // that loop, once the box is up. It reads the box's format and text, then accepts the box so
    // that information() returns.
    QTimer::singleShot(0, this, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                format = box->textFormat();
                shown = box->text();
                box->accept();
            }
        }
    });
    Screen::instance()->information(
        QStringLiteral("Reserved Books"), QStringLiteral("<b>Title</b>"));
    // It must be PlainText rather than AutoText, because with AutoText the <b> tags would be taken
    // as rich text and shown bold.
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, QStringLiteral("<b>Title</b>"));
}

void TestUiScreen::boxOverTheWindowActiveLast()
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // A window of the program that was active closes just before a box opens: no window is
    // active until the window system gives the focus back, and the box still belongs to the
    // window that was active before.
    auto *other = new QWidget;
    other->resize(200, 100);
    other->show();
    other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(other));
    // Deleting the active window leaves the application with no active window until the window
    // system moves the focus on. The next line confirms this, and it is the moment at which the
    // box must fall back to the window that was active before.
    delete other;
    QVERIFY(!QApplication::activeWindow());
    QWindow *over = nullptr;
    QPoint centre;
    // Arms a one-shot check that runs inside the box's modal loop. It records the box's transient
    // parent and centre, then accepts the box. It is armed again before each information() call,
    // because each timer fires once.
    const auto look = [&] {
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            over = box && box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
            centre = box ? box->geometry().center() : QPoint();
            if (box)
                box->accept();
        });
    };
    look();
    Screen::instance()->information(QStringLiteral("Title"), QStringLiteral("Text"));
    QCOMPARE(over, window.windowHandle());
    // Checked by the box's centre rather than its exact geometry, since the box's size follows its
    // text and style.
    QVERIFY2(window.geometry().contains(centre), "the box opens over the window");
    // A window no longer shown is nobody's to open a box over.
    window.hide();
    // Seeded with the hidden window's handle, so that the comparison to null passes only if the
    // timer ran and found no parent.
    over = window.windowHandle();
    look();
    Screen::instance()->information(QStringLiteral("Title"), QStringLiteral("Text"));
    QCOMPARE(over, nullptr);
}

void TestUiScreen::waitCursorNests()
{
    {
        // WaitCursor is a scope guard that pushes a wait cursor and pops it on leaving. After the
        // inner guard ends, the outer one still holds its cursor, so the cursors count up and down
        // rather than toggle.
        const Screen::WaitCursor outer;
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            const Screen::WaitCursor inner;
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        QVERIFY(QApplication::overrideCursor());
    }
    QVERIFY(!QApplication::overrideCursor());
}

void TestUiScreen::certificateQuestion_data()
{
    // Each row fixes which button the form's handler clicks and whether the remember box is ticked
    // first.
    QTest::addColumn<bool>("proceed");
    QTest::addColumn<bool>("remember");
    QTest::newRow("proceed") << true << false;
    QTest::newRow("proceed and remember") << true << true;
    QTest::newRow("abort") << false << false;
}

void TestUiScreen::certificateQuestion()
{
    QFETCH(bool, proceed);
    QFETCH(bool, remember);
    QString text;
    QString proceedText;
    QString abortText;
    Qt::CursorShape cursor = Qt::BlankCursor;
    std::optional<Screen::CertificateAnswer> answerWhenClosed;
    std::optional<Screen::CertificateAnswer> answer;
    connect(
        m_screen.get(), &WidgetScreen::certificateFormShown, this, [&](SSLErrorsDialog *dialog) {
            text = dialog->textEdit->toPlainText();
            proceedText = dialog->buttonBox->button(QDialogButtonBox::Ok)->text();
            abortText = dialog->buttonBox->button(QDialogButtonBox::Cancel)->text();
            // Read while the WaitCursor below is held. The test expects an arrow here, so the
            // screen puts one over the wait cursor while the form is up.
            cursor = QApplication::overrideCursor()->shape();
            dialog->checkBox->setChecked(remember);
            // The answer is there as soon as the form closes, before the form's loop ends.
            connect(dialog, &QDialog::finished, this, [&] { answerWhenClosed = answer; });
            dialog->buttonBox->button(proceed ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
                ->click();
        });

    const Screen::WaitCursor waiting; // a blocking call's wait around the question
    int answers = 0;
    // The callback must run exactly once. It must also have run before the form's finished signal
    // is handled, which answerWhenClosed records.
    m_screen->askAboutCertificates(
        QStringLiteral("1: warning\n    host\n\n"), [&](const Screen::CertificateAnswer &given) {
            ++answers;
            answer = given;
        });
    QCOMPARE(answers, 1);
    QVERIFY(answer);
    QVERIFY(answerWhenClosed);
    QCOMPARE(answer->proceed, proceed);
    QCOMPARE(answer->remember, remember);
    QCOMPARE(text, QStringLiteral("1: warning\n    host\n\n"));
    QCOMPARE(proceedText, QStringLiteral("Proceed"));
    QCOMPARE(abortText, QStringLiteral("Abort"));
    QCOMPARE(cursor, Qt::ArrowCursor);
    // The arrow is gone again; the call's wait cursor is back.
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

void TestUiScreen::steppingDownRestoresTheCursor()
{
    // Two begins with no matching ends. Destroying the screen must pop both, or the cursor would
    // stay after the screen is gone.
    m_screen->beginWait();
    m_screen->beginWait();
    QVERIFY(QApplication::overrideCursor());
    m_screen.reset();
    QVERIFY(!QApplication::overrideCursor());
    // Nothing installed any more: the lower libraries see a silent screen.
    const Screen::WaitCursor waiting;
    QVERIFY(!QApplication::overrideCursor());
}

void TestUiScreen::certificateErrorsOfARealServer()
{
    // A real TLS handshake against a local server, so the SSL errors that raise the form come from
    // Qt's network stack.
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TestCertificate cert = TestCertificate::make(dir.path(), "main", "127.0.0.1");
    QVERIFY(!cert.isNull());
    TlsStandin server(cert);
    QVERIFY(server.start());
    QSettings settings(dir.filePath("DigitalLibrary.ini"), QSettings::IniFormat);
    // SslWarnings reads and stores the remember choice through this provider. Pointing it at a
    // file in the temporary folder keeps the choice inside the test, and the provider is cleared
    // at the end.
    SslWarnings::setSettingsProvider([&settings] { return &settings; });
    SslWarnings warnings;

    int forms = 0;
    connect(
        m_screen.get(), &WidgetScreen::certificateFormShown, this, [&](SSLErrorsDialog *dialog) {
            ++forms;
            QVERIFY(dialog->textEdit->toPlainText().startsWith("1: "));
            dialog->checkBox->setChecked(true);
            dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        });
    // Makes one request with its own access manager, so the second call opens a fresh connection.
    // It returns TimeoutError when the reply has not finished within EventWaitMs.
    const auto fetch = [&] {
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(server.url())));
        connect(reply, &QNetworkReply::sslErrors, &warnings,
            [&, reply](const QList<QSslError> &errors) { warnings.handle(reply, errors); });
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // isFinished is checked first, because a reply that already ended before the spy existed
        // would never emit finished again.
        const bool done = reply->isFinished() || finished.wait(EventWaitMs);
        const QNetworkReply::NetworkError error = reply->error();
        delete reply;
        return done ? error : QNetworkReply::TimeoutError;
    };
    QCOMPARE(fetch(), QNetworkReply::NoError);
    QCOMPARE(forms, 1);
    QVERIFY(settings.value("ignoreSslErrors").toBool());
    // Remembered: a fresh connection passes without a form.
    QCOMPARE(fetch(), QNetworkReply::NoError);
    QCOMPARE(forms, 1);
    // Cleared so that later tests do not reach the settings object, which dies with this function.
    SslWarnings::setSettingsProvider({});
}

void TestUiScreen::nothingWaitsOnceTheEndIsAsked_data()
{
    // kind is also the first word of the expected warning, which the pattern below is built from.
    QTest::addColumn<QString>("kind");
    QTest::newRow("information") << "box";
    QTest::newRow("question") << "question";
    QTest::newRow("certificate question") << "certificate question";
}

// Once another start asked for the end nobody answers: nothing is shown or waits, and the log
// has what would have been told. A box that opens all the same is closed, so that the test ends.
void TestUiScreen::nothingWaitsOnceTheEndIsAsked()
{
    QFETCH(QString, kind);
    QStringList shown;
    QTimer watch;
    // Looks every 20 ms for a modal dialog. Any dialog it finds is counted as shown and rejected,
    // so a failure ends the test instead of hanging it.
    connect(&watch, &QTimer::timeout, this, [&shown] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            shown << dialog->windowTitle();
            dialog->reject();
        }
    });
    watch.start(20);
    Screen::setEndAsked(true);
    // The warning must name the kind and carry the text unescaped. If no such warning is emitted,
    // ignoreMessage fails the test.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^%1 not shown, the program ends without waiting for an "
                                          "answer: .* - <b>Told</b>$")
                               .arg(kind)));
    bool answeredOk = false;
    int certificateAnswers = 0;
    if (kind == QLatin1String("box")) {
        m_screen->information(QStringLiteral("Title"), QStringLiteral("<b>Told</b>"));
    } else if (kind == QLatin1String("question")) {
        answeredOk = m_screen->question(QStringLiteral("Title"), QStringLiteral("<b>Told</b>"));
    } else {
        m_screen->askAboutCertificates(QStringLiteral("<b>Told</b>"),
            [&](const Screen::CertificateAnswer &) { ++certificateAnswers; });
    }
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char('\n'))));
    // A question that is never shown must read as no, and the certificate callback must not run at
    // all.
    QVERIFY(!answeredOk);
    QCOMPARE(certificateAnswers, 0);
}

QTEST_MAIN(TestUiScreen)
#include "tst_ui_screen.moc"
