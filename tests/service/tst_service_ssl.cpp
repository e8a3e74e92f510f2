/*
 * Tests SslWarnings, which turns TLS certificate errors into a question for the screen, remembers
 * accepted certificates in settings and logs each error batch. Two TlsStandin servers use
 * different test certificates for the same host. FormScreen runs every question in a nested event
 * loop, as a modal form would, and signals formShown from inside it so each test answers through
 * answerForm. init gives each test an empty INI file through the settings provider, plus a new
 * screen and a new SslWarnings; cleanup takes them down again. main adds "-jsonLog" to the
 * application's arguments, so SSL batches also land in the request log.
 */
#include "korvaneaccess.h"
#include "networkaccessmanager.h"
#include "screen.h"
#include "sslwarnings.h"
#include "tlsstandin.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The certificate form as the screen would show it: modal, answered by the test.
class Form : public QObject
{
public:
    // The warning text handed to the screen, kept so tests can inspect it.
    QString text;
    // Set by FormScreen. Calling it delivers the answer and ends that form's event loop.
    std::function<void(bool proceed, bool remember)> answer;
};

// Number of forms waiting for an answer. It goes up when a form opens and down exactly once, on
// its answer or when its loop ends without one.
int openForms = 0;

// Runs each certificate question as a modal form would, in an event loop of its own, and tells
// the test about it; the answer is given when the test answers, the loop ends after that.
class FormScreen : public QObject, public RecordingScreen
{
    Q_OBJECT
public:
    // The base class records the question with an empty callback, so only the answer lambda below
    // ever replies. formShown is queued, so it fires from inside loop.exec(), while the form
    // counts as open. The QPointer skips the signal if the form is already gone.
    void askAboutCertificates(
        const QString &warningText, const CertificateAnswered &answered) override
    {
        RecordingScreen::askAboutCertificates(warningText, {});
        Form form;
        form.text = warningText;
        QEventLoop loop;
        bool done = false;
        // done makes a second answer a no-op, so answered() and the counter change only once per
        // form.
        form.answer = [&](bool proceed, bool remember) {
            if (done)
                return;
            done = true;
            --openForms;
            answered({ proceed, remember });
            loop.quit();
        };
        ++openForms;
        QMetaObject::invokeMethod(
            this,
            [this, f = QPointer<Form>(&form)] {
                if (f)
                    emit formShown(f);
            },
            Qt::QueuedConnection);
        loop.exec();
        if (!done)
            --openForms;
    }

signals:
    void formShown(Form *form);
};

// The form's answer captures the local loop and done flag by reference, so this must be called
// while askAboutCertificates is still running.
void answerForm(Form *form, bool proceed, bool remember)
{
    form->answer(proceed, remember);
}

int visibleForms()
{
    return openForms;
}

} // namespace

class TestServiceSsl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void warningText();
    void logText();
    void proceedWithoutRemembering();
    void rememberedCertificateIsAcceptedSilently();
    void rememberedOnlyForItsHost();
    void otherCertificateGetsAForm();
    void ignoreFlagAloneAcceptsNothing();
    void abortFailsTheReply();
    void secondReplyWaitsForTheOpenForm();
    void secondReplyWithOtherCertificateGetsItsOwnForm();
    void replyOwnerGoesWhileFormIsOpen_data();
    void replyOwnerGoesWhileFormIsOpen();
    void managerHandsOffToConnectedReceiver();
    void managerShowsFormWithoutReceiver();
    void nobodyToAskAcceptsNothing();

private:
    // Fetches url through a fresh manager (no connection or session reuse) whose certificate
    // errors go to m_warnings; returns the reply, finished.
    std::unique_ptr<QNetworkAccessManager> manager();
    QNetworkReply *get(QNetworkAccessManager *nam, const QString &url);
    bool waitFinished(QNetworkReply *reply);

    QTemporaryDir m_dir;
    TestCertificate m_cert;
    TestCertificate m_otherCert;
    std::unique_ptr<TlsStandin> m_server;
    std::unique_ptr<TlsStandin> m_otherServer;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<SslWarnings> m_warnings;
    std::unique_ptr<FormScreen> m_screen;
    // Number of times SslWarnings fetched settings. managerHandsOffToConnectedReceiver requires
    // zero.
    int m_providerCalls = 0;
};

// The option must have been added by main. The probe port is set to the main server's port so that
// isNetworkAvailable reports true.
void TestServiceSsl::initTestCase()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    QVERIFY(QCoreApplication::arguments().contains("-jsonLog"));
    QVERIFY(m_dir.isValid());
    m_cert = TestCertificate::make(m_dir.path(), "main", "127.0.0.1");
    m_otherCert = TestCertificate::make(m_dir.path(), "other", "127.0.0.1");
    QVERIFY(!m_cert.isNull());
    QVERIFY(!m_otherCert.isNull());
    m_server = std::make_unique<TlsStandin>(m_cert);
    m_otherServer = std::make_unique<TlsStandin>(m_otherCert);
    QVERIFY(m_server->start());
    QVERIFY(m_otherServer->start());
    // The service's server is the stand-in; its port answers the reachability probe too.
    NetworkAccessManager::setProbePort(m_server->serverPort());
    KorvaneAccess::instance(QUrl(m_server->url()));
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
}

void TestServiceSsl::init()
{
    // Removing the file first keeps remembered certificates from leaking between tests.
    const QString path = m_dir.filePath("DigitalLibrary.ini");
    QFile::remove(path);
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    m_providerCalls = 0;
    // The provider hands out the current test's settings and counts each request.
    SslWarnings::setSettingsProvider([this] {
        ++m_providerCalls;
        return m_settings.get();
    });
    m_screen = std::make_unique<FormScreen>();
    m_warnings = std::make_unique<SslWarnings>();
}

// Objects are released in the reverse order to init. The provider is cleared before the settings
// it returns are destroyed.
void TestServiceSsl::cleanup()
{
    m_warnings.reset();
    m_screen.reset();
    SslWarnings::setSettingsProvider({});
    m_settings.reset();
}

std::unique_ptr<QNetworkAccessManager> TestServiceSsl::manager()
{
    return std::make_unique<QNetworkAccessManager>();
}

// m_warnings is the context object, so the connection ends when that SslWarnings is destroyed in
// cleanup.
QNetworkReply *TestServiceSsl::get(QNetworkAccessManager *nam, const QString &url)
{
    QNetworkReply *reply = nam->get(QNetworkRequest(QUrl(url)));
    connect(reply, &QNetworkReply::sslErrors, m_warnings.get(),
        [this, reply](const QList<QSslError> &errors) { m_warnings->handle(reply, errors); });
    return reply;
}

// A reply that has already finished returns true at once, since a spy created afterwards would
// never see its finished signal.
bool TestServiceSsl::waitFinished(QNetworkReply *reply)
{
    if (reply->isFinished())
        return true;
    QSignalSpy finished(reply, &QNetworkReply::finished);
    return finished.wait(EventWaitMs);
}

void TestServiceSsl::warningText()
{
    const QSslError first(QSslError::SelfSignedCertificate, m_cert.certificate);
    const QSslError none(QSslError::NoError, m_cert.certificate);
    const QString expected = "1: " + first.errorString() + "\n    127.0.0.1\n\n"
        + "2: Unspecified warning\n    127.0.0.1\n\n";
    QCOMPARE(SslWarnings::warningText({ first, none }), expected);
}

// Logged form: the URL, the indented error, the certificate CN, its expiry date in Qt::TextDate,
// then a blank line.
void TestServiceSsl::logText()
{
    const QSslError error(QSslError::SelfSignedCertificate, m_cert.certificate);
    const QString expected = "SSL Errors while accessing https://127.0.0.1:1/x\n  "
        + error.errorString() + "\n  Certificate CN: 127.0.0.1\n  Expiry Date   : "
        + m_cert.certificate.expiryDate().toString(Qt::TextDate) + "\n\n";
    QCOMPARE(SslWarnings::logText(QUrl("https://127.0.0.1:1/x"), { error }), expected);

    // The loan download carries the patron's token in its query; it never reaches the log.
    const QUrl loan("https://127.0.0.1:1/delivery/metadata?token=SeCrEt4242&udid=d1"
                    "&tokenType=vendorID&patronToken=x%2By");
    const QString text = SslWarnings::logText(loan, { error });
    // The values of token and patronToken are masked, including the percent-encoded one. udid and
    // tokenType stay.
    QVERIFY(text.startsWith("SSL Errors while accessing https://127.0.0.1:1/delivery/metadata"
                            "?token=*****&udid=d1&tokenType=vendorID&patronToken=*****\n"));
    QVERIFY(!text.contains("SeCrEt4242"));
}

// Answering proceed without remember accepts this connection only; the screen's waitDepth is back
// to zero afterwards.
void TestServiceSsl::proceedWithoutRemembering()
{
    QStringList shownTexts;
    connect(m_screen.get(), &FormScreen::formShown, this, [&](Form *dialog) {
        shownTexts << dialog->text;
        answerForm(dialog, true, false);
    });

    auto nam = manager();
    QNetworkReply *reply = get(nam.get(), m_server->url());
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), m_server->body);
    QCOMPARE(shownTexts.size(), 1);
    QVERIFY(shownTexts.first().startsWith("1: "));
    QVERIFY(shownTexts.first().contains("127.0.0.1"));
    QCOMPARE(m_screen->waitDepth(), 0);

    // Not remembered: the next connection is warned about again.
    auto nam2 = manager();
    QNetworkReply *again = get(nam2.get(), m_server->url());
    QVERIFY(waitFinished(again));
    QCOMPARE(again->error(), QNetworkReply::NoError);
    QCOMPARE(shownTexts.size(), 2);
    // Nothing at all is written to settings when remember is false.
    QVERIFY(!m_settings->value("ignoreSslErrors").toBool());
    QVERIFY(m_settings->value("acceptedSslCertificates").toStringList().isEmpty());
}

// Proceed with remember sets the flag and stores exactly one entry built by certificateEntry from
// host and certificate. A later fresh connection then passes without a form.
void TestServiceSsl::rememberedCertificateIsAcceptedSilently()
{
    int forms = 0;
    connect(m_screen.get(), &FormScreen::formShown, this, [&](Form *dialog) {
        ++forms;
        answerForm(dialog, true, true);
    });
    auto nam = manager();
    QNetworkReply *reply = get(nam.get(), m_server->url());
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(forms, 1);
    QVERIFY(m_settings->value("ignoreSslErrors").toBool());
    const QStringList stored = m_settings->value("acceptedSslCertificates").toStringList();
    QCOMPARE(
        stored, QStringList { SslWarnings::certificateEntry("127.0.0.1", m_cert.certificate) });

    auto nam2 = manager();
    QNetworkReply *silent = get(nam2.get(), m_server->url());
    QVERIFY(waitFinished(silent));
    QCOMPARE(silent->error(), QNetworkReply::NoError);
    QCOMPARE(forms, 1);
}

void TestServiceSsl::rememberedOnlyForItsHost()
{
    m_settings->setValue("ignoreSslErrors", true);
    m_settings->setValue("acceptedSslCertificates",
        QStringList { SslWarnings::certificateEntry("localhost", m_cert.certificate) });
    int forms = 0;
    connect(m_screen.get(), &FormScreen::formShown, this, [&](Form *dialog) {
        ++forms;
        answerForm(dialog, false, false);
    });
    auto nam = manager();
    QNetworkReply *reply = get(nam.get(), m_server->url("127.0.0.1"));
    QVERIFY(waitFinished(reply));
    QCOMPARE(forms, 1);
    QVERIFY(reply->error() != QNetworkReply::NoError);
}

// The remembered certificate passes silently, while the other certificate on the same host still
// gets a form.
void TestServiceSsl::otherCertificateGetsAForm()
{
    m_settings->setValue("ignoreSslErrors", true);
    m_settings->setValue("acceptedSslCertificates",
        QStringList { SslWarnings::certificateEntry("127.0.0.1", m_cert.certificate) });
    int forms = 0;
    connect(m_screen.get(), &FormScreen::formShown, this, [&](Form *dialog) {
        ++forms;
        answerForm(dialog, true, false);
    });
    auto nam = manager();
    QNetworkReply *same = get(nam.get(), m_server->url());
    QVERIFY(waitFinished(same));
    QCOMPARE(same->error(), QNetworkReply::NoError);
    QCOMPARE(forms, 0);

    auto nam2 = manager();
    QNetworkReply *other = get(nam2.get(), m_otherServer->url());
    QVERIFY(waitFinished(other));
    QCOMPARE(other->error(), QNetworkReply::NoError);
    QCOMPARE(forms, 1);
}

// The flag without any stored entry still leads to a form.
void TestServiceSsl::ignoreFlagAloneAcceptsNothing()
{
    m_settings->setValue("ignoreSslErrors", true);
    int forms = 0;
    connect(m_screen.get(), &FormScreen::formShown, this, [&](Form *dialog) {
        ++forms;
        answerForm(dialog, true, false);
    });
    auto nam = manager();
    QNetworkReply *reply = get(nam.get(), m_server->url());
    QVERIFY(waitFinished(reply));
    QCOMPARE(forms, 1);
}

// Declining with remember set stores nothing and marks SslWarnings as aborted. After that, later
// batches fail without asking.
void TestServiceSsl::abortFailsTheReply()
{
    int forms = 0;
    connect(m_screen.get(), &FormScreen::formShown, this, [&](Form *dialog) {
        ++forms;
        answerForm(dialog, false, true);
    });
    auto nam = manager();
    QNetworkReply *reply = get(nam.get(), m_server->url());
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    QVERIFY(m_warnings->hasAborted());
    QVERIFY(!m_settings->contains("acceptedSslCertificates"));

    // While the program winds down no further form opens; the reply fails.
    auto nam2 = manager();
    QNetworkReply *later = get(nam2.get(), m_server->url());
    QVERIFY(waitFinished(later));
    QVERIFY(later->error() != QNetworkReply::NoError);
    QCOMPARE(forms, 1);
}

// While the first form is open, a second request to the same server is started. Its errors must
// find the form open and be held by handle rather than opening a second form. The timer polls
// every 10 ms and answers only once they have arrived.
void TestServiceSsl::secondReplyWaitsForTheOpenForm()
{
    // Two managers, so the second handshake does not wait behind the first one's thread.
    auto nam1 = manager();
    auto nam2 = manager();
    QNetworkReply *second = nullptr;
    bool secondArrived = false;
    int forms = 0;
    QString shownText;
    int formsWhenAnswered = -1;
    connect(m_screen.get(), &FormScreen::formShown, this, [&](Form *dialog) {
        ++forms;
        shownText = dialog->text;
        second = nam2->get(QNetworkRequest(QUrl(m_server->url())));
        connect(second, &QNetworkReply::sslErrors, m_warnings.get(),
            [&, reply = second](const QList<QSslError> &errors) {
                secondArrived = true;
                QVERIFY(m_warnings->isFormOpen());
                m_warnings->handle(reply, errors);
            });
        // Parented to the form, so the timer is destroyed when askAboutCertificates returns.
        auto *poll = new QTimer(dialog);
        connect(poll, &QTimer::timeout, dialog, [&, dialog] {
            if (!secondArrived)
                return;
            // A value of 1 here shows that the second batch did not open a form of its own.
            formsWhenAnswered = visibleForms();
            answerForm(dialog, true, false);
        });
        poll->start(10);
    });
    QNetworkReply *first = get(nam1.get(), m_server->url());
    QVERIFY(waitFinished(first));
    QCOMPARE(first->error(), QNetworkReply::NoError);
    QVERIFY(second);
    QVERIFY(waitFinished(second));
    QVERIFY(secondArrived);
    QCOMPARE(second->error(), QNetworkReply::NoError);
    QCOMPARE(forms, 1);
    QCOMPARE(formsWhenAnswered, 1);
    QVERIFY(shownText.startsWith("1: "));
}

// A second request with a different certificate arrives during the first form. Once the first is
// answered it gets a separate form, which the handler answers at once from the second call on.
void TestServiceSsl::secondReplyWithOtherCertificateGetsItsOwnForm()
{
    auto nam1 = manager();
    auto nam2 = manager();
    QNetworkReply *second = nullptr;
    bool secondArrived = false;
    QStringList texts;
    connect(m_screen.get(), &FormScreen::formShown, this, [&](Form *dialog) {
        texts << dialog->text;
        if (texts.size() > 1) {
            answerForm(dialog, true, false);
            return;
        }
        second = nam2->get(QNetworkRequest(QUrl(m_otherServer->url())));
        connect(second, &QNetworkReply::sslErrors, m_warnings.get(),
            [&, reply = second](const QList<QSslError> &errors) {
                secondArrived = true;
                m_warnings->handle(reply, errors);
            });
        auto *poll = new QTimer(dialog);
        connect(poll, &QTimer::timeout, dialog, [&, dialog] {
            if (secondArrived)
                answerForm(dialog, true, false);
        });
        poll->start(10);
    });
    QNetworkReply *first = get(nam1.get(), m_server->url());
    QVERIFY(waitFinished(first));
    QVERIFY(second);
    QVERIFY(waitFinished(second));
    QCOMPARE(first->error(), QNetworkReply::NoError);
    QCOMPARE(second->error(), QNetworkReply::NoError);
    // The patron answered for the first certificate only; the second was shown on its own.
    QCOMPARE(texts.size(), 2);
}

// The reply goes either with its owner, deleted immediately, or through its own deleteLater.
void TestServiceSsl::replyOwnerGoesWhileFormIsOpen_data()
{
    QTest::addColumn<bool>("deleteLater");
    QTest::newRow("owner deleted") << false;
    QTest::newRow("reply deleted later") << true;
}

void TestServiceSsl::replyOwnerGoesWhileFormIsOpen()
{
    // A call that times out, or is cancelled, while the patron still looks at the form deletes
    // itself and its reply from inside the form's event loop.
    QFETCH(bool, deleteLater);
    auto nam = manager();
    // The reply is made a child of owner, so deleting owner also deletes the reply.
    auto *owner = new QObject;
    QPointer<QNetworkReply> reply = get(nam.get(), m_server->url());
    reply->setParent(owner);
    bool aliveUntilAnswered = false;
    connect(m_screen.get(), &FormScreen::formShown, this, [&](Form *dialog) {
        // This runs inside the form's nested loop, while SslWarnings is still handling the reply's
        // errors.
        if (deleteLater) {
            reply->deleteLater();
        } else {
            delete owner;
            owner = nullptr;
        }
        // Qt still reads the reply once its signal returns: it must outlive the form.
        QTimer::singleShot(30, dialog, [&, dialog] {
            aliveUntilAnswered = !reply.isNull();
            answerForm(dialog, true, false);
        });
    });
    // Waits until the reply is really destroyed. In both rows it must still have existed when the
    // form was answered.
    QTRY_VERIFY(reply.isNull());
    QVERIFY(aliveUntilAnswered);
    // owner is null in the first row, where this does nothing; in the second row it frees the
    // owner.
    delete owner;
}

// With a receiver connected to networkSslErrors, the shared manager hands the batch over. No form
// opens and settings are never requested.
void TestServiceSsl::managerHandsOffToConnectedReceiver()
{
    NetworkAccessManager *nam = NetworkAccessManager::instance();
    KorvaneAccess *access = KorvaneAccess::instance();
    access->setLogFileName(m_dir.filePath("JSONLog.txt"));
    access->setLoggingEnabled(true);
    int forms = 0;
    QObject scope; // the manager outlives this test; its connections must not
    connect(m_screen.get(), &FormScreen::formShown, &scope, [&] { ++forms; });

    QList<QSslError> received;
    QNetworkReply *receivedReply = nullptr;
    auto connection = connect(nam, &NetworkAccessManager::networkSslErrors, this,
        [&](QNetworkReply *reply, const QList<QSslError> &errors) {
            receivedReply = reply;
            received = errors;
            // The receiver accepts the errors itself, which is why the reply succeeds with no
            // form.
            reply->ignoreSslErrors(errors);
        });
    QNetworkReply *reply = nam->get(QNetworkRequest(QUrl(m_server->url())));
    QVERIFY(waitFinished(reply));
    // Disconnecting here leaves sslReceiverCount at 0 for managerShowsFormWithoutReceiver.
    disconnect(connection);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(receivedReply, reply);
    QVERIFY(!received.isEmpty());
    QCOMPARE(received.first().certificate(), m_cert.certificate);
    QCOMPARE(forms, 0);
    QCOMPARE(m_providerCalls, 0);

    // Started with -jsonLog: the batch is logged even though a receiver took it.
    QFile log(access->logFileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The bracketed time prefix shows the batch went through the request log enabled above.
    QVERIFY(text.contains("] - SSL Errors while accessing " + m_server->url() + "\n"));
    QVERIFY(text.contains("  Certificate CN: 127.0.0.1\n"));
    // The shared manager outlives the test, so the reply is deleted explicitly.
    reply->deleteLater();
}

// With no receiver, the shared manager falls back to the form. Clearing the connection cache
// forces a new handshake, so the silent second pass comes from the remembered certificate.
void TestServiceSsl::managerShowsFormWithoutReceiver()
{
    NetworkAccessManager *nam = NetworkAccessManager::instance();
    QCOMPARE(nam->sslReceiverCount(), 0);
    int forms = 0;
    QObject scope;
    connect(m_screen.get(), &FormScreen::formShown, &scope, [&](Form *dialog) {
        ++forms;
        answerForm(dialog, true, true);
    });
    QNetworkReply *reply = nam->get(QNetworkRequest(QUrl(m_server->url())));
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(forms, 1);
    reply->deleteLater();

    // Remembered: a fresh connection to the same host passes silently.
    nam->clearConnectionCache();
    QNetworkReply *again = nam->get(QNetworkRequest(QUrl(m_server->url())));
    QVERIFY(waitFinished(again));
    QCOMPARE(again->error(), QNetworkReply::NoError);
    QCOMPARE(forms, 1);
    again->deleteLater();
}

void TestServiceSsl::nobodyToAskAcceptsNothing()
{
    // No screen installed (a console run): the errors stay and the connection fails.
    m_screen.reset();
    auto nam = manager();
    QNetworkReply *reply = get(nam.get(), m_server->url());
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    QVERIFY(!m_warnings->hasAborted());
    QVERIFY(!m_warnings->isFormOpen());
    QVERIFY(!m_settings->contains("acceptedSslCertificates"));
}

// The program's own option "-jsonLog" is on the command line, as a run for support would have it.
int main(int argc, char **argv)
{
    // argv is copied so an extra pointer can be appended.
    std::vector<char *> arguments(argv, argv + argc);
    // A local array keeps the appended argument writable and alive for as long as app.
    char jsonLog[] = "-jsonLog";
    arguments.push_back(jsonLog);
    // QCoreApplication keeps a reference to count, so it must outlive app.
    int count = int(arguments.size());
    QCoreApplication app(count, arguments.data());
    TestServiceSsl test;
    // QTest receives the unchanged argc and argv, so "-jsonLog" is never parsed as a test option.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_service_ssl.moc"
