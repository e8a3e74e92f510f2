/*
 * Declares the media entity value type. SizeKind's numbers double as indexes into the four stored
 * sizes, so Large to Thumb must stay 0 to 3 in order, and a new kind needs a bigger array and a
 * wider range check in the source.
 */
#pragma once

#include <QMetaType>
#include <QSharedDataPointer>
#include <QSize>
#include <QString>

class QTweetEntityMediaData;

class QTweetEntityMedia
{
public:
    QTweetEntityMedia();
    QTweetEntityMedia(const QTweetEntityMedia &other);
    QTweetEntityMedia &operator=(const QTweetEntityMedia &other);
    ~QTweetEntityMedia();

    enum SizeKind {
        Large = 0,
        Medium = 1,
        Small = 2,
        Thumb = 3,
    };

    // Returns QSize(-1, -1) both for an unset slot and for a kind outside the four.
    QSize size(SizeKind kind) const;
    // A kind outside the four is ignored.
    void setSize(SizeKind kind, const QSize &size);
    QString idString() const;
    void setIdString(const QString &idString);
    QString mediaUrl() const;
    void setMediaUrl(const QString &mediaUrl);
    QString mediaUrlHttps() const;
    void setMediaUrlHttps(const QString &mediaUrlHttps);
    QString url() const;
    void setUrl(const QString &url);
    QString displayUrl() const;
    void setDisplayUrl(const QString &displayUrl);
    QString expandedUrl() const;
    void setExpandedUrl(const QString &expandedUrl);
    int startIndex() const;
    void setStartIndex(int startIndex);
    int endIndex() const;
    void setEndIndex(int endIndex);

private:
    QSharedDataPointer<QTweetEntityMediaData> d;
};

Q_DECLARE_METATYPE(QTweetEntityMedia)
