/*
 * Declares an implicitly shared value type for one search hit whose data class lives in the .cpp;
 * copies share a record until a setter writes.
 */
#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class QTweetSearchResultData;

class QTweetSearchResult
{
public:
    QTweetSearchResult();
    QTweetSearchResult(const QTweetSearchResult &other);
    QTweetSearchResult &operator=(const QTweetSearchResult &other);
    ~QTweetSearchResult();

    // Stores the given time unchanged; the string overload below parses instead.
    void setCreatedAt(const QDateTime &createdAt);
    // Reads the search date form, for example "Sat, 31 Jul 2010 14:11:31 +0000".
    void setCreatedAt(const QString &twitterDate);
    QDateTime createdAt() const;
    QString fromUser() const;
    void setFromUser(const QString &fromUser);
    qint64 id() const;
    void setId(qint64 id);
    QString lang() const;
    void setLang(const QString &lang);
    QString profileImageUrl() const;
    void setProfileImageUrl(const QString &profileImageUrl);
    QString source() const;
    void setSource(const QString &source);
    QString text() const;
    void setText(const QString &text);
    QString toUser() const;
    void setToUser(const QString &toUser);

private:
    // A non-const access through this pointer detaches first when other copies share the record.
    QSharedDataPointer<QTweetSearchResultData> d;
};

Q_DECLARE_METATYPE(QTweetSearchResult)
