#pragma once

#include <QDir>
#include <QObject>
#include <QUrl>
#include <QVariantList>

class KorvaneCall;

// The process-wide access point to the service: fixes the server for the whole run, knows the
// work folder, holds the switches of the request log and the offline reply cache, and makes
// calls.
class KorvaneAccess : public QObject
{
    Q_OBJECT
public:
    // Used when the program is given no usable server.
    static constexpr const char *DefaultServerUrl = "https://www.korvane.com";

    // The first call fixes the server; the argument of every later call is ignored.
    static KorvaneAccess *instance(const QUrl &server = QUrl());

    ~KorvaneAccess() override;

    QUrl serverUrl() const;
    // The server a given URL stands for: the URL itself when it is an http or https address with
    // a host, else the built-in default.
    static QUrl usableServerUrl(const QUrl &given);
    Q_INVOKABLE QString korvaneLocation() const;

    KorvaneCall *createCall(
        const QString &service, const QString &method, const QVariantList &arguments);

    void setDirectory(const QDir &directory);
    QDir directory() const;

    // The offline reply cache: replies stored while online answer calls made while offline.
    void setCallCacheEnabled(bool enabled);
    bool isCallCacheEnabled() const;

    // The request log: every request and reply body, one time-stamped entry each, secrets
    // masked. The file name is fixed once the log is on.
    void setLogFileName(const QString &path);
    QString logFileName() const;
    void setLoggingEnabled(bool on);
    bool isLoggingEnabled() const;
    void log(const QString &text);

private:
    explicit KorvaneAccess(const QUrl &server);

    QUrl m_server;
    QString m_logFileName;
    bool m_loggingEnabled = false;
    bool m_callCacheEnabled = false;
    QDir m_directory;
};
