#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The Twitter client's settings shipped beside the program in "twitter.ini": the library
// feed's default credentials and the addresses of the Twitter servers. Read at run time, so
// that nothing of it is built into the program.
struct TwitterSettings
{
    static const char *const consumerKeyKey; // "Twitter/consumerKey"
    static const char *const consumerSecretKey; // "Twitter/consumerSecret"
    static const char *const oauthTokenKey; // "Twitter/oauthToken"
    static const char *const oauthTokenSecretKey; // "Twitter/oauthTokenSecret"
    static const char *const apiBaseUrlKey; // "Twitter/apiBaseUrl"
    static const char *const webBaseUrlKey; // "Twitter/webBaseUrl"

    QByteArray consumerKey;
    QByteArray consumerSecret;
    QByteArray oauthToken;
    QByteArray oauthTokenSecret;
    QUrl apiBaseUrl;
    QUrl webBaseUrl;

    static QString fileName();
    // The file beside the running program.
    static QString shippedFilePath();
    static TwitterSettings load();
    // A missing file or key gives empty credentials and the real server addresses; an address
    // that is not a plain http or https server address is replaced by the real one.
    static TwitterSettings load(const QString &filePath);

    static QUrl defaultApiBaseUrl();
    static QUrl defaultWebBaseUrl();
    // The address if it names an http or https server without query or fragment, else
    // the fallback.
    static QUrl checkedBaseUrl(const QUrl &url, const QUrl &fallback);
};
