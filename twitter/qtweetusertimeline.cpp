/*
 * Builds the user-timeline GET address from the given arguments, sends it through QTweetNetBase,
 * and turns a JSON array reply into a status list emitted by parsedStatuses. fetch takes the
 * values as arguments, while get passes the object's stored properties, so the two paths share one
 * address builder. The reply reaches this class through the overridden parseJsonFinished.
 */
#include "qtweetusertimeline.h"

#include "oauthtwitter.h"
#include "qtweetjson.h"
#include "twittersettings.h"

#include <QByteArrayList>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

QTweetUserTimeline::QTweetUserTimeline(QObject *parent)
    : QTweetNetBase(parent)
{ }

QTweetUserTimeline::QTweetUserTimeline(OAuthTwitter *oauthTwitter, QObject *parent)
    : QTweetNetBase(oauthTwitter, parent)
{ }

QUrl QTweetUserTimeline::requestUrl(qint64 userid, const QString &screenName, qint64 sinceid,
    qint64 maxid, int count, int page, bool trimUser, bool includeRts, bool includeEntities,
    bool excludeReplies, bool contributorDetails) const
{
    const QString path = QStringLiteral("/1.1/statuses/user_timeline.json");
    // The base is the attached OAuthTwitter's API address if there is one, otherwise the default
    // from TwitterSettings. Resolving the absolute path replaces any path the default base has.
    QUrl url = oauthTwitter() ? oauthTwitter()->apiUrl(path)
                              : TwitterSettings::defaultApiBaseUrl().resolved(QUrl(path));

    // Built by hand so that the query is exactly what gets signed.
    QByteArrayList items;
    // Zero, empty and false all mean "leave out". For example, userid 0, screenName "abc" and
    // count 20 give the query "screen_name=abc&count=20".
    if (userid != 0)
        items << "user_id=" + QByteArray::number(userid);
    if (!screenName.isEmpty())
        items << "screen_name=" + OAuth::percentEncode(screenName.toUtf8());
    if (sinceid != 0)
        items << "since_id=" + QByteArray::number(sinceid);
    if (maxid != 0)
        items << "max_id=" + QByteArray::number(maxid);
    if (count != 0)
        items << "count=" + QByteArray::number(count);
    if (page != 0)
        items << "page=" + QByteArray::number(page);
    if (trimUser)
        items << "trim_user=true";
    if (includeRts)
        items << "include_rts=true";
    if (includeEntities)
        items << "include_entities=true";
    if (excludeReplies)
        items << "exclude_replies=true";
    if (contributorDetails)
        items << "contributor_details=true";

    if (!items.isEmpty())
        url.setQuery(QString::fromLatin1(items.join('&')), QUrl::StrictMode);
    return url;
}

void QTweetUserTimeline::fetch(qint64 userid, const QString &screenName, qint64 sinceid,
    qint64 maxid, int count, int page, bool trimUser, bool includeRts, bool includeEntities,
    bool excludeReplies, bool contributorDetails)
{
    sendGet(requestUrl(userid, screenName, sinceid, maxid, count, page, trimUser, includeRts,
        includeEntities, excludeReplies, contributorDetails));
}

void QTweetUserTimeline::get()
{
    fetch(m_userid, m_screenName, m_sinceid, m_maxid, m_count, m_page, m_trimUser, m_includeRts,
        m_includeEntities, m_excludeReplies, m_contributorDetails);
}

void QTweetUserTimeline::parseJsonFinished(const QJsonDocument &jsonDoc)
{
    // A reply that is not an array emits nothing at all.
    if (!jsonDoc.isArray())
        return;
    emit parsedStatuses(QTweetJson::toStatusList(jsonDoc.array()));
}
