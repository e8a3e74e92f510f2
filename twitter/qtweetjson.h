#pragma once

#include <QList>

class QJsonArray;
class QJsonObject;
class QJsonValue;
class QTweetEntityHashtag;
class QTweetEntityMedia;
class QTweetEntityUrl;
class QTweetEntityUserMentions;
class QTweetPlace;
class QTweetStatus;
class QTweetUser;

// Readers of the REST API's JSON. They never fail: a member that is missing or of another
// type keeps its start value.
namespace QTweetJson {

QList<QTweetStatus> toStatusList(const QJsonArray &array);
QTweetStatus toStatus(const QJsonObject &object);
QTweetUser toUser(const QJsonObject &object);
QTweetPlace toPlace(const QJsonObject &object);
QTweetEntityUrl toUrlEntity(const QJsonObject &object);
QTweetEntityHashtag toHashtagEntity(const QJsonObject &object);
QTweetEntityUserMentions toUserMentionsEntity(const QJsonObject &object);
QTweetEntityMedia toMediaEntity(const QJsonObject &object);

// Numbers from the network, converted without overflow: whole numbers that JSON carries
// exactly stay exact, anything else is cut toward zero and clamped to the type's range.
qint64 toInt64(const QJsonValue &value);
int toInt(const QJsonValue &value);

} // namespace QTweetJson
