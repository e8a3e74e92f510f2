/*
 * Routes every request the server's other handlers leave unanswered to the demo library. Methods
 * the library does not handle get a 404 error. The rest are answered with the version taken from
 * the request path. A reply map holding an "error" entry becomes an error reply built from its
 * code and msg; otherwise its "result" is returned.
 */
#include "demolibraryserver.h"

#include "demolibrary.h"
#include "standinserver.h"

#include <QRegularExpression>

void serveDemoLibrary(StandinServer &server, DemoLibrary &library)
{
    server.setFallbackHandler([&library](const StandinRequest &request) {
        if (!library.handles(request.rpcMethod)) {
            return StandinReply::error(
                404, QStringLiteral("Unknown method %1").arg(request.rpcMethod));
        }
        // "/api/<version>/rpc" names the service version the client speaks.
        static const QRegularExpression versioned(QStringLiteral("^/api/([^/]+)/rpc$"));
        // A path of /api/v3/rpc gives the version "v3"; any other path gives an empty version.
        const QRegularExpressionMatch match = versioned.match(request.path);
        const QVariantMap reply = library.answer(
            request.rpcMethod, request.params, match.hasMatch() ? match.captured(1) : QString());
        const auto error = reply.constFind(QStringLiteral("error"));
        if (error != reply.constEnd()) {
            const QVariantMap e = error->toMap();
            return StandinReply::error(
                e.value(QStringLiteral("code")), e.value(QStringLiteral("msg")).toString());
        }
        return StandinReply::result(reply.value(QStringLiteral("result")));
    });
}
