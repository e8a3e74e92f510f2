/*
 * Declares the hashtag value type. The data class is only forward-declared, so the copy operations
 * and destructor are defined in the source, where it is complete.
 */
#pragma once

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class QTweetEntityHashtagData;

class QTweetEntityHashtag
{
public:
    QTweetEntityHashtag();
    QTweetEntityHashtag(const QTweetEntityHashtag &other);
    QTweetEntityHashtag &operator=(const QTweetEntityHashtag &other);
    ~QTweetEntityHashtag();

    QString text() const;
    void setText(const QString &text);
    int startIndex() const;
    void setStartIndex(int startIndex);
    int endIndex() const;
    void setEndIndex(int endIndex);

private:
    QSharedDataPointer<QTweetEntityHashtagData> d;
};

Q_DECLARE_METATYPE(QTweetEntityHashtag)
