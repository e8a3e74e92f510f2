/*
 * Declares the user-mention value type with a getter and setter for each field. The user id is a
 * qint64, so ids beyond 32 bits fit, and the copy members are defined in the source, where the
 * data class is complete.
 */
#pragma once

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class QTweetEntityUserMentionsData;

class QTweetEntityUserMentions
{
public:
    QTweetEntityUserMentions();
    QTweetEntityUserMentions(const QTweetEntityUserMentions &other);
    QTweetEntityUserMentions &operator=(const QTweetEntityUserMentions &other);
    ~QTweetEntityUserMentions();

    QString screenName() const;
    void setScreenName(const QString &screenName);
    QString name() const;
    void setName(const QString &name);
    qint64 userid() const;
    void setUserid(qint64 userid);
    int startIndex() const;
    void setStartIndex(int startIndex);
    int endIndex() const;
    void setEndIndex(int endIndex);

private:
    QSharedDataPointer<QTweetEntityUserMentionsData> d;
};

Q_DECLARE_METATYPE(QTweetEntityUserMentions)
