#pragma once

#include <QAbstractListModel>
#include <QBasicTimer>
#include <QList>
#include <QStringList>
#include <QUrl>

class DigitalLibrary;
class OAuthTwitter;
class QNetworkAccessManager;
#include "qtweetstatus.h"

// The library's recent tweets, newest first, read from the Twitter account named in the library
// record. The newest one also feeds the library banner.
class TwitterFeed : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString lastTweet READ lastTweet NOTIFY lastTweetChanged)
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)

public:
    enum Roles { TweetMessageRole = 33 };

    static constexpr int DefaultRefreshInterval = 600000;

    explicit TwitterFeed(DigitalLibrary *account = nullptr, QObject *parent = nullptr);
    ~TwitterFeed() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString lastTweet() const;
    int size() const;
    bool isLoaded() const { return m_loaded; }

    // Only &lt; &gt; &amp; &quot; and &nbsp;, in that order, each step on the result of the last.
    // The library banner reads the newest tweet through it: the feed writes & < > as entities.
    Q_INVOKABLE static QString decodeEntities(const QString &text);

    // How long after an answer the feed asks again.
    int refreshInterval() const { return m_refreshInterval; }
    void setRefreshInterval(int ms);
    // The Twitter API server; empty keeps the one of the library's settings
    // ("Twitter/apiBaseUrl"), else the client's own (from the shipped settings). New feeds start
    // with the default one.
    QUrl apiBaseUrl() const { return m_apiBaseUrl; }
    void setApiBaseUrl(const QUrl &url) { m_apiBaseUrl = url; }
    static QUrl defaultApiBaseUrl();
    static void setDefaultApiBaseUrl(const QUrl &url);
    static int defaultRefreshInterval();
    static void setDefaultRefreshInterval(int ms);

public slots:
    void load();
    void reload();
    void userTimelineStatuses(const QList<QTweetStatus> &tweetStatusList);

signals:
    void lastTweetChanged();
    void sizeChanged();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    DigitalLibrary *m_account;
    bool m_loaded = false;
    QStringList m_tweets;
    QBasicTimer m_refreshTimer;
    int m_refreshInterval = DefaultRefreshInterval;
    QUrl m_apiBaseUrl;
    OAuthTwitter *m_twitter = nullptr;
    QNetworkAccessManager *m_networkManager = nullptr;
};
