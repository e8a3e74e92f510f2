#pragma once

#include "oauth.h"
#include "twitterstandin.h"
#include "twittertestsupport.h"

#include <QOAuth1Signature>
#include <QUrlQuery>

// Checks the signature of a request the stand-in received with Qt's signer, over the address
// without its port as our client signs it. The query and a form body are both signed.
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
        addItems(request.body);

    QByteArray signature;
    for (const auto &field : authorizationFields(request.header("Authorization"))) {
        if (field.first == "oauth_signature")
            signature = field.second;
        else
            parameters.insert(QString::fromLatin1(field.first), QString::fromLatin1(field.second));
    }
    const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(request.path));
    const auto method = request.method == "POST" ? QOAuth1Signature::HttpRequestMethod::Post
                                                 : QOAuth1Signature::HttpRequestMethod::Get;
    const QOAuth1Signature oracle(url, QString::fromLatin1(consumerSecret),
        QString::fromLatin1(tokenSecret), method, parameters);
    return !signature.isEmpty() && signature == OAuth::percentEncode(oracle.hmacSha1().toBase64());
}
