/*
 * A list model of the tweet texts fetched for the library's feed id. load() sets up one OAuth
 * client, reused across loads, from the library's settings or the shipped ones, and sends a
 * timeline request parented to the feed. userTimelineStatuses() replaces the rows and arms the
 * refresh timer, and timerEvent() loads again when it fires. The flag m_loaded keeps a second
 * load() from sending while one has already gone out.
 */
#include "twitterfeed.h"

#include "digitallibrary.h"
#include "librarylogging.h"

#include "oauthtwitter.h"
#include "qtweetstatus.h"
#include "qtweetusertimeline.h"
#include "transferwatchdog.h"
#include "twittersettings.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QTimerEvent>

namespace {

// An absent key gives the shipped default; a present one is used as it stands.
QByteArray credential(QSettings *settings, const char *key, const QByteArray &fallback)
{
    if (!settings || !settings->contains(QLatin1String(key)))
        return fallback;
    // The stored value is turned into a string and then into UTF-8 bytes, whatever type it was
    // saved as.
    return settings->value(QLatin1String(key)).toString().toUtf8();
}

} // namespace

namespace {
// The constructor copies both defaults, so a change to them reaches only feeds created afterwards.
QUrl defaultApiBase;
int defaultRefresh = TwitterFeed::DefaultRefreshInterval;
} // namespace

QUrl TwitterFeed::defaultApiBaseUrl()
{
    return defaultApiBase;
}

void TwitterFeed::setDefaultApiBaseUrl(const QUrl &url)
{
    defaultApiBase = url;
}

int TwitterFeed::defaultRefreshInterval()
{
    return defaultRefresh;
}

void TwitterFeed::setDefaultRefreshInterval(int ms)
{
    defaultRefresh = ms;
}

// The first request is sent from the constructor, so the static defaults must be set before a feed
// is created for them to apply to it.
TwitterFeed::TwitterFeed(DigitalLibrary *account, QObject *parent)
    : QAbstractListModel(parent)
    , m_account(account ? account : DigitalLibrary::instance())
    , m_refreshInterval(defaultRefresh)
    , m_apiBaseUrl(defaultApiBase)
{
    load();
}

TwitterFeed::~TwitterFeed()
{
    // Requests still on their way go before the client they were made with.
    qDeleteAll(findChildren<QTweetUserTimeline *>(Qt::FindDirectChildrenOnly));
    delete m_twitter;
}

int TwitterFeed::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tweets.size());
}

QVariant TwitterFeed::data(const QModelIndex &index, int role) const
{
    // Rows outside the list, and any role but the message, give an empty variant.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_tweets.size())
        return QVariant();
    if (role == TweetMessageRole)
        return decodeEntities(m_tweets.at(index.row()));
    return QVariant();
}

QHash<int, QByteArray> TwitterFeed::roleNames() const
{
    return { { TweetMessageRole, "tweetMessage" } };
}

QString TwitterFeed::lastTweet() const
{
    return m_tweets.isEmpty() ? QString() : m_tweets.first();
}

int TwitterFeed::size() const
{
    return int(m_tweets.size());
}

QString TwitterFeed::decodeEntities(const QString &text)
{
    QString decoded = text;
    decoded.replace(QLatin1String("&lt;"), QLatin1String("<"));
    decoded.replace(QLatin1String("&gt;"), QLatin1String(">"));
    decoded.replace(QLatin1String("&amp;"), QLatin1String("&"));
    decoded.replace(QLatin1String("&quot;"), QLatin1String("\""));
    decoded.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return decoded;
}

void TwitterFeed::setRefreshInterval(int ms)
{
    m_refreshInterval = ms;
    // A running timer is restarted, so the new interval counts from now. A stopped one keeps the
    // value for the start that follows the next answer.
    if (m_refreshTimer.isActive())
        m_refreshTimer.start(m_refreshInterval, this);
}

void TwitterFeed::load()
{
    // m_loaded is set only once a request has gone out. With an empty feed id it stays false, so a
    // later load() tries again.
    if (m_loaded)
        return;
    const QString screenName = m_account->twitterFeedID();
    if (screenName.isEmpty())
        return;

    // The library's own settings override the defaults shipped beside the program.
    const TwitterSettings shipped = TwitterSettings::load();
    QSettings *settings = m_account->settings();
    // The client and its network manager are made once. The credentials and the server are set
    // again on every load, so changed settings take effect at the next refresh.
    if (!m_twitter) {
        m_twitter = new OAuthTwitter();
        m_networkManager = new WatchedNetworkAccessManager(this);
        m_twitter->setNetworkAccessManager(m_networkManager);
    }
    m_twitter->setConsumerKey(
        credential(settings, TwitterSettings::consumerKeyKey, shipped.consumerKey));
    m_twitter->setConsumerSecret(
        credential(settings, TwitterSettings::consumerSecretKey, shipped.consumerSecret));
    m_twitter->setOAuthToken(
        credential(settings, TwitterSettings::oauthTokenKey, shipped.oauthToken));
    m_twitter->setOAuthTokenSecret(
        credential(settings, TwitterSettings::oauthTokenSecretKey, shipped.oauthTokenSecret));
    // The server, likewise: one given to this feed, else the library's settings, else the
    // shipped one that the client read.
    if (m_apiBaseUrl.isValid()) {
        m_twitter->setApiBaseUrl(m_apiBaseUrl);
    } else if (settings && settings->contains(QLatin1String(TwitterSettings::apiBaseUrlKey))) {
        m_twitter->setApiBaseUrl(
            QUrl(settings->value(QLatin1String(TwitterSettings::apiBaseUrlKey)).toString()));
    }

    // Parented to the feed, so the destructor can find and delete it while it is still pending.
    auto *timeline = new QTweetUserTimeline(m_twitter, this);
    connect(
        timeline, &QTweetUserTimeline::parsedStatuses, this, &TwitterFeed::userTimelineStatuses);
    // A failed request is gone as well; the statuses, when they come, come before this runs.
    connect(timeline, &QTweetNetBase::error, timeline, &QObject::deleteLater);
    connect(timeline, &QTweetNetBase::finished, timeline, &QObject::deleteLater);
    timeline->fetch(0, screenName, 0, 0, 40, 1, false, false, false, false, false);
    m_loaded = true;
}

void TwitterFeed::reload()
{
    m_loaded = false;
    load();
}

void TwitterFeed::userTimelineStatuses(const QList<QTweetStatus> &tweetStatusList)
{
    // A call that does not come from a timeline request is ignored.
    auto *timeline = qobject_cast<QTweetUserTimeline *>(sender());
    if (!timeline)
        return;
    qCInfo(lcLibrary).noquote() << QStringLiteral("Library feed %1: %2 tweets")
                                       .arg(m_account->twitterFeedID())
                                       .arg(tweetStatusList.size());
    // An empty answer keeps the tweets already shown, with no model reset, but the refresh timer
    // is still started. For example, three tweets held and zero received leaves three rows.
    if (!tweetStatusList.isEmpty()) {
        beginResetModel();
        m_tweets.clear();
        for (const QTweetStatus &status : tweetStatusList)
            m_tweets.append(status.text());
        endResetModel();
        emit lastTweetChanged();
        emit sizeChanged();
    }
    timeline->deleteLater();
    m_refreshTimer.start(m_refreshInterval, this);
}

void TwitterFeed::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_refreshTimer.timerId()) {
        QAbstractListModel::timerEvent(event);
        return;
    }
    // Stopped first, so the timer acts once per answer and is started again only when statuses
    // arrive.
    m_refreshTimer.stop();
    // Clearing the flag lets load() send even though an earlier request set it.
    m_loaded = false;
    load();
}
