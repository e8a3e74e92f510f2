/*
 * Declares the URL entity value type. Its copy operations are defined in the source, where
 * QTweetEntityUrlData is complete, and Q_DECLARE_METATYPE lets it be held in a QVariant.
 */
#pragma once

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class QTweetEntityUrlData;

class QTweetEntityUrl
{
public:
    QTweetEntityUrl();
    QTweetEntityUrl(const QTweetEntityUrl &other);
    QTweetEntityUrl &operator=(const QTweetEntityUrl &other);
    ~QTweetEntityUrl();

    QString displayUrl() const;
    void setDisplayUrl(const QString &displayUrl);
    QString url() const;
    void setUrl(const QString &url);
    QString expandedUrl() const;
    void setExpandedUrl(const QString &expandedUrl);
    int startIndex() const;
    void setStartIndex(int startIndex);
    int endIndex() const;
    void setEndIndex(int endIndex);

private:
    QSharedDataPointer<QTweetEntityUrlData> d;
};

Q_DECLARE_METATYPE(QTweetEntityUrl)
