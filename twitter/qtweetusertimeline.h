/*
 * A request object for one account's timeline. Its properties mirror fetch's arguments, so QML or
 * other callers can set them once and call get(). The call returns at once, and the statuses
 * arrive later through parsedStatuses, once the base class hands the parsed reply to
 * parseJsonFinished.
 */
#pragma once

#include "qtweetnetbase.h"
#include "qtweetstatus.h"

#include <QList>
#include <QString>

// The statuses of one account, newest first.
class QTweetUserTimeline : public QTweetNetBase
{
    Q_OBJECT
    Q_PROPERTY(qint64 userID READ userID WRITE setUserID)
    Q_PROPERTY(QString screenName READ screenName WRITE setScreenName)
    Q_PROPERTY(qint64 sinceID READ sinceID WRITE setSinceID)
    Q_PROPERTY(qint64 maxID READ maxID WRITE setMaxID)
    Q_PROPERTY(int count READ count WRITE setCount)
    Q_PROPERTY(int page READ page WRITE setPage)
    Q_PROPERTY(bool trimUser READ isTrimUser WRITE setTrimUser)
    Q_PROPERTY(bool includeEntities READ isIncludeEntities WRITE setIncludeEntities)
    Q_PROPERTY(bool includeRts READ isIncludeRts WRITE setIncludeRts)
    Q_PROPERTY(bool excludeReplies READ isExcludeReplies WRITE setExcludeReplies)
    Q_PROPERTY(bool contributorDetails READ isContributorsDetails WRITE setContributorsDetails)

public:
    explicit QTweetUserTimeline(QObject *parent = nullptr);
    // With no OAuthTwitter, requestUrl falls back to TwitterSettings' default API address.
    QTweetUserTimeline(OAuthTwitter *oauthTwitter, QObject *parent = nullptr);

    // Sends the request and returns at once; only the non-zero, non-empty and true values
    // go into the query. The stored properties are not changed.
    void fetch(qint64 userid = 0, const QString &screenName = QString(), qint64 sinceid = 0,
        qint64 maxid = 0, int count = 0, int page = 0, bool trimUser = false,
        bool includeRts = false, bool includeEntities = false, bool excludeReplies = false,
        bool contributorDetails = false);
    // fetch() with the stored properties.
    void get();

    // The address fetch() requests.
    QUrl requestUrl(qint64 userid, const QString &screenName, qint64 sinceid, qint64 maxid,
        int count, int page, bool trimUser, bool includeRts, bool includeEntities,
        bool excludeReplies, bool contributorDetails) const;

    qint64 userID() const { return m_userid; }
    // The setters only store the value. They send nothing and emit no signal, and the properties
    // have no NOTIFY, so QML bindings on them are not refreshed.
    void setUserID(qint64 userid) { m_userid = userid; }
    QString screenName() const { return m_screenName; }
    void setScreenName(const QString &screenName) { m_screenName = screenName; }
    qint64 sinceID() const { return m_sinceid; }
    void setSinceID(qint64 sinceid) { m_sinceid = sinceid; }
    qint64 maxID() const { return m_maxid; }
    void setMaxID(qint64 maxid) { m_maxid = maxid; }
    int count() const { return m_count; }
    // Only 0 is left out of the query. Any other value, negative ones included, is sent as it is,
    // for example "count=-1".
    void setCount(int count) { m_count = count; }
    int page() const { return m_page; }
    void setPage(int page) { m_page = page; }
    bool isTrimUser() const { return m_trimUser; }
    void setTrimUser(bool trimUser) { m_trimUser = trimUser; }
    bool isIncludeEntities() const { return m_includeEntities; }
    void setIncludeEntities(bool includeEntities) { m_includeEntities = includeEntities; }
    bool isIncludeRts() const { return m_includeRts; }
    void setIncludeRts(bool includeRts) { m_includeRts = includeRts; }
    bool isExcludeReplies() const { return m_excludeReplies; }
    void setExcludeReplies(bool excludeReplies) { m_excludeReplies = excludeReplies; }
    // The property is named contributorDetails, but it is read and written through
    // isContributorsDetails and setContributorsDetails.
    bool isContributorsDetails() const { return m_contributorDetails; }
    void setContributorsDetails(bool contributorDetails)
    {
        m_contributorDetails = contributorDetails;
    }

Q_SIGNALS:
    // Emitted once for each array reply, possibly with an empty list, in the array's order.
    void parsedStatuses(const QList<QTweetStatus> &statuses);

protected Q_SLOTS:
    // Called by the base class with the decoded reply body.
    void parseJsonFinished(const QJsonDocument &jsonDoc) override;

private:
    // Every field starts at the value that keeps its parameter out of the query.
    qint64 m_userid = 0;
    QString m_screenName;
    qint64 m_sinceid = 0;
    qint64 m_maxid = 0;
    int m_count = 0;
    int m_page = 0;
    bool m_trimUser = false;
    bool m_includeEntities = false;
    bool m_includeRts = false;
    bool m_excludeReplies = false;
    bool m_contributorDetails = false;
};
