/*
 * Declares the direct-message value type: getters and setters over a QSharedDataPointer, so copies
 * share data until one is changed. The copy members are only declared here and are defaulted in
 * the source, where the data class is complete. Q_DECLARE_METATYPE lets the type be held in a
 * QVariant.
 */
#pragma once

#include "qtweetuser.h"
#include <QDateTime>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class QTweetDMStatusData;

class QTweetDMStatus
{
public:
    QTweetDMStatus();
    QTweetDMStatus(const QTweetDMStatus &other);
    QTweetDMStatus &operator=(const QTweetDMStatus &other);
    ~QTweetDMStatus();

    // Both overloads write the same field, so the last one called wins.
    void setCreatedAt(const QDateTime &createdAt);
    // Reads Twitter's date form, for example "Wed Aug 27 13:08:45 +0000 2008".
    void setCreatedAt(const QString &twitterDate);
    QDateTime createdAt() const;
    QString senderScreenName() const;
    void setSenderScreenName(const QString &senderScreenName);
    QTweetUser sender() const;
    void setSender(const QTweetUser &sender);
    QString text() const;
    void setText(const QString &text);
    QString recipientScreenName() const;
    void setRecipientScreenName(const QString &recipientScreenName);
    qint64 id() const;
    void setId(qint64 id);
    QTweetUser recipient() const;
    void setRecipient(const QTweetUser &recipient);
    qint64 recipientId() const;
    void setRecipientId(qint64 recipientId);
    qint64 senderId() const;
    void setSenderId(qint64 senderId);

private:
    QSharedDataPointer<QTweetDMStatusData> d;
};

Q_DECLARE_METATYPE(QTweetDMStatus)
