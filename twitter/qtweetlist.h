/*
 * Declares an implicitly shared value type for a list's fields, whose data class stays out of the
 * header; a copy shares one record until either side calls a setter.
 */
#pragma once

#include "qtweetuser.h"
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

/* Defined only in qtweetlist.cpp, so every special member that touches it is declared here and
   defined there. */
class QTweetListData;

class QTweetList
{
public:
    QTweetList();
    QTweetList(const QTweetList &other);
    QTweetList &operator=(const QTweetList &other);
    ~QTweetList();

    QString mode() const;
    void setMode(const QString &mode);
    QString description() const;
    void setDescription(const QString &description);
    bool following() const;
    void setFollowing(bool following);
    int memberCount() const;
    void setMemberCount(int memberCount);
    QString fullName() const;
    void setFullName(const QString &fullName);
    int subscriberCount() const;
    void setSubscriberCount(int subscriberCount);
    QString slug() const;
    void setSlug(const QString &slug);
    QString name() const;
    void setName(const QString &name);
    qint64 id() const;
    void setId(qint64 id);
    QString uri() const;
    void setUri(const QString &uri);
    QTweetUser user() const;
    void setUser(const QTweetUser &user);

private:
    QSharedDataPointer<QTweetListData> d;
};

Q_DECLARE_METATYPE(QTweetList)
