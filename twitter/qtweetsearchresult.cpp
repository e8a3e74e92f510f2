/*
 * Stores one search hit in a shared record behind a QSharedDataPointer, with copy-on-write setters
 * and non-copying getters. The string overload of setCreatedAt rearranges a fixed-position date
 * into the form QDate's text parser reads, parses the time separately and stores both as UTC, or a
 * null QDateTime when either part fails.
 */
#include "qtweetsearchresult.h"

#include <QSharedData>

class QTweetSearchResultData : public QSharedData
{
public:
    // Null until a setter runs, and null again after a string that does not parse.
    QDateTime createdAt;
    QString fromUser;
    qint64 id = 0;
    QString lang;
    QString profileImageUrl;
    QString source;
    QString text;
    QString toUser;
};

QTweetSearchResult::QTweetSearchResult()
    : d(new QTweetSearchResultData)
{ }

QTweetSearchResult::QTweetSearchResult(const QTweetSearchResult &other) = default;

QTweetSearchResult &QTweetSearchResult::operator=(const QTweetSearchResult &other) = default;

QTweetSearchResult::~QTweetSearchResult() = default;

QDateTime QTweetSearchResult::createdAt() const
{
    return d->createdAt;
}

QString QTweetSearchResult::fromUser() const
{
    return d->fromUser;
}

void QTweetSearchResult::setFromUser(const QString &fromUser)
{
    d->fromUser = fromUser;
}

qint64 QTweetSearchResult::id() const
{
    return d->id;
}

void QTweetSearchResult::setId(qint64 id)
{
    d->id = id;
}

QString QTweetSearchResult::lang() const
{
    return d->lang;
}

void QTweetSearchResult::setLang(const QString &lang)
{
    d->lang = lang;
}

QString QTweetSearchResult::profileImageUrl() const
{
    return d->profileImageUrl;
}

void QTweetSearchResult::setProfileImageUrl(const QString &profileImageUrl)
{
    d->profileImageUrl = profileImageUrl;
}

QString QTweetSearchResult::source() const
{
    return d->source;
}

void QTweetSearchResult::setSource(const QString &source)
{
    d->source = source;
}

QString QTweetSearchResult::text() const
{
    return d->text;
}

void QTweetSearchResult::setText(const QString &text)
{
    d->text = text;
}

QString QTweetSearchResult::toUser() const
{
    return d->toUser;
}

void QTweetSearchResult::setToUser(const QString &toUser)
{
    d->toUser = toUser;
}

void QTweetSearchResult::setCreatedAt(const QDateTime &createdAt)
{
    d->createdAt = createdAt;
}

void QTweetSearchResult::setCreatedAt(const QString &twitterDate)
{
    // The offset is ignored; the time is taken as UTC.
    const QString dateText = twitterDate.mid(0, 3) + QLatin1Char(' ') + twitterDate.mid(8, 3)
        + QLatin1Char(' ') + twitterDate.mid(5, 2) + QLatin1Char(' ') + twitterDate.mid(12, 4);
    // For "Sat, 31 Jul 2010 14:11:31 +0000" the pieces at 0, 8, 5 and 12 give "Sat Jul 31 2010",
    // and characters 17 to 24 give "14:11:31"; positions are fixed, so a shifted field reads the
    // wrong pieces.
    const QDate date = QDate::fromString(dateText, Qt::TextDate);
    const QTime time = QTime::fromString(twitterDate.mid(17, 8), Qt::TextDate);
    // Both parts must be valid; otherwise the stored time is cleared rather than left at its old
    // value.
    if (date.isValid() && time.isValid())
        d->createdAt = QDateTime(date, time, Qt::UTC);
    else
        d->createdAt = QDateTime();
}
