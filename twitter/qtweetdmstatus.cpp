/*
 * Holds one direct message as a value type. The fields live in a QTweetDMStatusData that
 * QSharedDataPointer shares among copies, so copying is cheap, and a setter called on a shared
 * copy detaches it before writing. Every getter and setter reads or writes one field with no
 * checks. The defaulted copy, assignment and destructor only manage the shared reference. The
 * sender and the recipient each appear as a full QTweetUser and also as a separate screen name and
 * id. All of these are set independently, so nothing keeps them in agreement.
 */
#include "qtweetdmstatus.h"

#include <QSharedData>

// Ids stay 0, strings empty and the date a null QDateTime until they are set.
class QTweetDMStatusData : public QSharedData
{
public:
    QDateTime createdAt;
    QString senderScreenName;
    QTweetUser sender;
    QString text;
    QString recipientScreenName;
    qint64 id = 0;
    QTweetUser recipient;
    qint64 recipientId = 0;
    qint64 senderId = 0;
};

// Each new object gets its own data block; the defaulted copy operations below share it instead.
QTweetDMStatus::QTweetDMStatus()
    : d(new QTweetDMStatusData)
{ }

QTweetDMStatus::QTweetDMStatus(const QTweetDMStatus &other) = default;

QTweetDMStatus &QTweetDMStatus::operator=(const QTweetDMStatus &other) = default;

QTweetDMStatus::~QTweetDMStatus() = default;

QDateTime QTweetDMStatus::createdAt() const
{
    return d->createdAt;
}

QString QTweetDMStatus::senderScreenName() const
{
    return d->senderScreenName;
}

void QTweetDMStatus::setSenderScreenName(const QString &senderScreenName)
{
    d->senderScreenName = senderScreenName;
}

QTweetUser QTweetDMStatus::sender() const
{
    return d->sender;
}

void QTweetDMStatus::setSender(const QTweetUser &sender)
{
    d->sender = sender;
}

QString QTweetDMStatus::text() const
{
    return d->text;
}

void QTweetDMStatus::setText(const QString &text)
{
    d->text = text;
}

QString QTweetDMStatus::recipientScreenName() const
{
    return d->recipientScreenName;
}

void QTweetDMStatus::setRecipientScreenName(const QString &recipientScreenName)
{
    d->recipientScreenName = recipientScreenName;
}

qint64 QTweetDMStatus::id() const
{
    return d->id;
}

void QTweetDMStatus::setId(qint64 id)
{
    d->id = id;
}

QTweetUser QTweetDMStatus::recipient() const
{
    return d->recipient;
}

void QTweetDMStatus::setRecipient(const QTweetUser &recipient)
{
    d->recipient = recipient;
}

qint64 QTweetDMStatus::recipientId() const
{
    return d->recipientId;
}

void QTweetDMStatus::setRecipientId(qint64 recipientId)
{
    d->recipientId = recipientId;
}

qint64 QTweetDMStatus::senderId() const
{
    return d->senderId;
}

void QTweetDMStatus::setSenderId(qint64 senderId)
{
    d->senderId = senderId;
}

void QTweetDMStatus::setCreatedAt(const QDateTime &createdAt)
{
    d->createdAt = createdAt;
}

void QTweetDMStatus::setCreatedAt(const QString &twitterDate)
{
    // The text is turned into a QDateTime by QTweetUser::twitterDateToQDateTime, and that function
    // decides the result for text it cannot read.
    d->createdAt = QTweetUser::twitterDateToQDateTime(twitterDate);
}
