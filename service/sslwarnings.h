#pragma once

#include "screen.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>

#include <functional>
#include <memory>

class QNetworkReply;
class QSettings;
class QSslCertificate;
class QUrl;

// Decides about the certificate errors of a reply while its sslErrors signal is being delivered:
// Qt applies ignoreSslErrors() only from inside that signal, so every reply that needs the
// patron's answer waits for it inside its own handle() call.
//
// A certificate the patron accepted with "Ignore future SSL warnings" is remembered with its
// host and SHA-256 fingerprint and accepted silently only for that host.
class SslWarnings : public QObject
{
    Q_OBJECT
public:
    // The settings file that keeps the remembered certificates. It belongs to the library
    // account, a layer above this one, which installs the provider.
    using SettingsProvider = std::function<QSettings *()>;
    static void setSettingsProvider(SettingsProvider provider);

    explicit SslWarnings(QObject *parent = nullptr);
    ~SslWarnings() override;

    // Call from a slot connected to the reply's sslErrors signal.
    void handle(QNetworkReply *reply, const QList<QSslError> &errors);

    bool isFormOpen() const;
    // True once the patron chose Abort: the program is ending and no form opens again.
    bool hasAborted() const { return m_aborted; }

    // The warning text of the form: "1: <error>\n    <common name>\n\n" per error.
    static QString warningText(const QList<QSslError> &errors);
    // The request-log entry of a batch of errors.
    static QString logText(const QUrl &url, const QList<QSslError> &errors);
    // How a remembered certificate is stored: "<host> sha256:<hex fingerprint>".
    static QString certificateEntry(const QString &host, const QSslCertificate &certificate);

signals:
    // The form on screen has been answered; replies waiting for it decide now.
    void formAnswered();

private:
    struct Session;

    QSettings *settings();
    bool rememberedForHost(const QString &host, const QList<QSslError> &errors);
    bool acceptedBy(
        const Session &session, const QString &host, const QList<QSslError> &errors) const;
    std::shared_ptr<Session> runForm(const QString &host, const QList<QSslError> &errors);
    void takeAnswer(const std::shared_ptr<Session> &session, const QString &host,
        const QList<QSslError> &errors, const Screen::CertificateAnswer &answer);
    void waitFor(const std::shared_ptr<Session> &session);

    QPointer<QSettings> m_settings;
    std::shared_ptr<Session> m_current;
    bool m_aborted = false;
};
