#pragma once

#include "oauth.h"

#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
Q_MOC_INCLUDE(<QNetworkAccessManager>)

// The Twitter client: the request signer together with the network access manager through
// which every request made with it is sent (not owned).
class OAuthTwitter : public OAuth
{
    Q_OBJECT
    Q_PROPERTY(QNetworkAccessManager *networkAccessManager READ networkAccessManager WRITE
            setNetworkAccessManager)

public:
    // Opens an address in the desktop's browser; supplied by the program, since this library
    // has no user interface.
    using UrlOpener = std::function<bool(const QUrl &)>;

    explicit OAuthTwitter(QObject *parent = nullptr);
    OAuthTwitter(QNetworkAccessManager *netManager, QObject *parent = nullptr);
    OAuthTwitter(
        const QByteArray &consumerKey, const QByteArray &consumerSecret, QObject *parent = nullptr);
    ~OAuthTwitter() override;

    void setNetworkAccessManager(QNetworkAccessManager *netManager);
    QNetworkAccessManager *networkAccessManager() const;

    // The REST API server and the server of the sign-in pages; by default those of the
    // settings file shipped beside the program.
    QUrl apiBaseUrl() const;
    void setApiBaseUrl(const QUrl &url);
    QUrl webBaseUrl() const;
    void setWebBaseUrl(const QUrl &url);
    // An address on the API server: the base address followed by the path.
    QUrl apiUrl(const QString &path) const;
    QUrl webUrl(const QString &path) const;

    // How long the PIN sign-in waits for a reply, 5000 ms by default.
    int authorizationTimeout() const;
    void setAuthorizationTimeout(int milliseconds);

    void setUrlOpener(const UrlOpener &opener);

public Q_SLOTS:
    void authorizeXAuth(const QString &username, const QString &password);
    void authorizePin();
    void requestAccessToken(const QString &pin);

Q_SIGNALS:
    void authorizeXAuthFinished();
    void authorizeXAuthError();
    void authorizePinAuthenticate();
    void authorizePinFinished();

protected:
    virtual void requestAuthorization();

private Q_SLOTS:
    void finishedAuthorization();

private:
    // Posts an empty-bodied form to the web server and waits for the answer; null on time-out
    // or when this object went away meanwhile.
    QByteArray postAndWait(const QUrl &url, bool *ok);

    QPointer<QNetworkAccessManager> m_netManager;
    QUrl m_apiBaseUrl;
    QUrl m_webBaseUrl;
    int m_authorizationTimeout = 5000;
    UrlOpener m_urlOpener;
};
