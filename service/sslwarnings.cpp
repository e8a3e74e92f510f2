#include "sslwarnings.h"

#include "requestlog.h"
#include "screen.h"
#include "servicelogging.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QNetworkReply>
#include <QSet>
#include <QSettings>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>

namespace {

const QString IgnoreKey = QStringLiteral("ignoreSslErrors");
const QString AcceptedKey = QStringLiteral("acceptedSslCertificates");

SslWarnings::SettingsProvider &settingsProvider()
{
    static SslWarnings::SettingsProvider provider;
    return provider;
}

QString commonName(const QSslCertificate &certificate)
{
    return certificate.subjectInfo(QSslCertificate::CommonName).join(QLatin1String(", "));
}

// Keeps a reply alive while its sslErrors signal waits for the patron. Qt reads the reply's
// answer once the signal returns, so neither its owner's deletion (a call that times out or is
// cancelled meanwhile) nor a deleteLater may free it inside the form's event loop. Whatever was
// asked for meanwhile happens once the signal is over.
class ReplyHold : public QObject
{
public:
    explicit ReplyHold(QNetworkReply *reply)
        : m_reply(reply)
        , m_owner(reply->parent())
    {
        reply->setParent(this);
        reply->installEventFilter(this);
    }

    ~ReplyHold() override
    {
        if (!m_reply)
            return;
        m_reply->removeEventFilter(this);
        if (m_owner && !m_deleteAsked) {
            m_reply->setParent(m_owner);
            return;
        }
        m_reply->setParent(nullptr);
        // Posted now, delivered after the signal: the reply's owner is gone or asked for it.
        m_reply->deleteLater();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_reply && event->type() == QEvent::DeferredDelete) {
            m_deleteAsked = true;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QNetworkReply> m_reply;
    QPointer<QObject> m_owner;
    bool m_deleteAsked = false;
};

} // namespace

// One form on screen and the patron's answer to it, shared by every reply waiting for it.
struct SslWarnings::Session
{
    bool answered = false;
    bool proceed = false;
    QSet<QString> accepted; // certificate entries of the errors the form showed
};

void SslWarnings::setSettingsProvider(SettingsProvider provider)
{
    settingsProvider() = std::move(provider);
}

SslWarnings::SslWarnings(QObject *parent)
    : QObject(parent)
{ }

SslWarnings::~SslWarnings() = default;

bool SslWarnings::isFormOpen() const
{
    return m_current && !m_current->answered;
}

QString SslWarnings::certificateEntry(const QString &host, const QSslCertificate &certificate)
{
    return host + QLatin1String(" sha256:")
        + QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

QString SslWarnings::warningText(const QList<QSslError> &errors)
{
    QString text;
    for (int i = 0; i < errors.size(); ++i) {
        const QSslError &error = errors.at(i);
        const QString message = error.error() == QSslError::NoError
            ? QCoreApplication::translate("NetworkAccessManager", "Unspecified warning")
            : error.errorString();
        text += QString::number(i + 1) + QLatin1String(": ") + message + QLatin1Char('\n')
            + QLatin1String("    ") + commonName(error.certificate()) + QLatin1String("\n\n");
    }
    return text;
}

QString SslWarnings::logText(const QUrl &url, const QList<QSslError> &errors)
{
    QString text = QLatin1String("SSL Errors while accessing ")
        + RequestLog::maskUrl(url).toString() + QLatin1Char('\n');
    for (const QSslError &error : errors) {
        text += QLatin1String("  ") + error.errorString() + QLatin1Char('\n');
        text += QLatin1String("  Certificate CN: ") + commonName(error.certificate())
            + QLatin1Char('\n');
        text += QLatin1String("  Expiry Date   : ")
            + error.certificate().expiryDate().toString(Qt::TextDate) + QLatin1Char('\n');
    }
    return text + QLatin1Char('\n');
}

QSettings *SslWarnings::settings()
{
    if (!m_settings && settingsProvider())
        m_settings = settingsProvider()();
    return m_settings;
}

bool SslWarnings::rememberedForHost(const QString &host, const QList<QSslError> &errors)
{
    QSettings *store = settings();
    if (!store || errors.isEmpty() || !store->value(IgnoreKey, false).toBool())
        return false;
    const QStringList stored = store->value(AcceptedKey).toStringList();
    for (const QSslError &error : errors) {
        if (error.certificate().isNull()
            || !stored.contains(certificateEntry(host, error.certificate())))
            return false;
    }
    return true;
}

bool SslWarnings::acceptedBy(
    const Session &session, const QString &host, const QList<QSslError> &errors) const
{
    if (!session.proceed || errors.isEmpty())
        return false;
    for (const QSslError &error : errors) {
        if (error.certificate().isNull()
            || !session.accepted.contains(certificateEntry(host, error.certificate())))
            return false;
    }
    return true;
}

void SslWarnings::handle(QNetworkReply *reply, const QList<QSslError> &errors)
{
    if (!reply || m_aborted)
        return;
    QPointer<QNetworkReply> guard(reply);
    const QString host = reply->url().host();

    if (rememberedForHost(host, errors)) {
        reply->ignoreSslErrors(errors);
        return;
    }
    const ReplyHold hold(reply);
    for (;;) {
        if (isFormOpen()) {
            // Another reply's form is on screen. This reply waits for that answer here, inside
            // its own signal, and is let through only if the answer covered its certificates.
            const std::shared_ptr<Session> session = m_current;
            waitFor(session);
            if (!guard || m_aborted || !session->proceed)
                return;
            if (acceptedBy(*session, host, errors)) {
                guard->ignoreSslErrors(errors);
                return;
            }
            continue; // a certificate the patron has not seen: its own form
        }
        const std::shared_ptr<Session> session = runForm(host, errors);
        if (!session->proceed)
            return;
        if (guard)
            guard->ignoreSslErrors(errors);
        return;
    }
}

void SslWarnings::waitFor(const std::shared_ptr<Session> &session)
{
    if (session->answered)
        return;
    QEventLoop loop;
    connect(this, &SslWarnings::destroyed, &loop, &QEventLoop::quit);
    QMetaObject::Connection done
        = connect(this, &SslWarnings::formAnswered, &loop, [&loop, session] {
              if (session->answered)
                  loop.quit();
          });
    loop.exec();
    disconnect(done);
}

std::shared_ptr<SslWarnings::Session> SslWarnings::runForm(
    const QString &host, const QList<QSslError> &errors)
{
    auto session = std::make_shared<Session>();
    m_current = session;

    // The answer is taken when the form closes, not when the screen returns: replies waiting for
    // it run event loops nested inside the form's and must be able to finish first.
    QPointer<SslWarnings> self(this);
    const auto answered = [self, session, host, errors](const Screen::CertificateAnswer &answer) {
        if (!self || session->answered)
            return;
        self->takeAnswer(session, host, errors, answer);
    };
    Screen::instance()->askAboutCertificates(warningText(errors), answered);
    if (!session->answered) {
        // No answer (nobody to ask, or the application is quitting): nothing is accepted, and
        // the replies waiting for this form give up too.
        qCInfo(lcService) << "Certificate errors for" << host << "not accepted";
        session->answered = true;
        if (m_current == session)
            m_current.reset();
        emit formAnswered();
    }
    return session;
}

void SslWarnings::takeAnswer(const std::shared_ptr<Session> &session, const QString &host,
    const QList<QSslError> &errors, const Screen::CertificateAnswer &answer)
{
    session->answered = true;
    session->proceed = answer.proceed;
    if (session->proceed) {
        for (const QSslError &error : errors) {
            if (!error.certificate().isNull())
                session->accepted.insert(certificateEntry(host, error.certificate()));
        }
        QSettings *store = settings();
        if (answer.remember && store) {
            QStringList stored = store->value(AcceptedKey).toStringList();
            for (const QString &entry : std::as_const(session->accepted)) {
                if (!stored.contains(entry))
                    stored.append(entry);
            }
            store->setValue(AcceptedKey, stored);
            store->setValue(IgnoreKey, true);
            store->sync();
        }
    } else {
        m_aborted = true;
        QCoreApplication::quit();
    }
    if (m_current == session)
        m_current.reset();
    emit formAnswered();
}
