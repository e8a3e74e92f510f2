#pragma once

#include "oauth.h"
#include "twitterstandin.h"
#include "twittertestsupport.h"

#include <QOAuth1Signature>
#include <QUrlQuery>

// Checks the signature of a request the stand-in received with Qt's signer, as a server would:
// over the address the request was sent to, its port included, with the query and a form body
// (whose "+" is a space) decoded.
inline bool signatureVerifies(const TwitterStandin::Request &request,
    const QByteArray &consumerSecret, const QByteArray &tokenSecret)
{
    QMultiMap<QString, QVariant> parameters;
    auto addItems = [&parameters](const QByteArray &encoded) {
        const auto items = QUrlQuery(QString::fromLatin1(encoded)).queryItems(QUrl::FullyDecoded);
        for (const auto &item : items)
            parameters.insert(item.first, item.second);
    };
    addItems(request.query);
    if (request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
        addItems(QByteArray(request.body).replace('+', "%20"));

    QByteArray signature;
    for (const auto &field : authorizationFields(request.header("Authorization"))) {
        if (field.first == "oauth_signature")
            signature = field.second;
        else
            parameters.insert(QString::fromLatin1(field.first), QString::fromLatin1(field.second));
    }
    const QUrl url(QStringLiteral("http://") + QString::fromLatin1(request.header("Host"))
        + QString::fromLatin1(request.path));
    const auto method = request.method == "POST" ? QOAuth1Signature::HttpRequestMethod::Post
                                                 : QOAuth1Signature::HttpRequestMethod::Get;
    const QOAuth1Signature oracle(url, QString::fromLatin1(consumerSecret),
        QString::fromLatin1(tokenSecret), method, parameters);
    return !signature.isEmpty() && signature == OAuth::percentEncode(oracle.hmacSha1().toBase64());
}
