/*
 * Registers a sign-in page for each demo library on a StandinServer, plus a player page for each
 * audiobook. All handlers share one WebState through a shared pointer. The sign-in GET adds form
 * tokens to it, the POST checks those tokens and records sessions, and the player pages accept
 * only recorded session ids. Each handler copies its library or title, so it does not depend on
 * the loop's variables.
 */
#include "standinwebpages.h"

#include "demolibrary.h"
#include "standinserver.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QUrlQuery>

#include <memory>

namespace standinweb {

namespace {

const QByteArray SessionCookie = "sessionid_nimbo.us_zorv_patron";

struct WebState
{
    QSet<QString> formTokens;
    QHash<QString, QString> sessions; // session -> "<libraryId>:<card>"
};

// A random 64-bit number written in base 36, which is at most 13 letters and digits; it is used
// for both form tokens and session ids.
QString randomText()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

// The Cookie header lists "name=value" pairs separated by ';'. Matching on name plus '=' keeps
// "csrftokenX=1" from matching "csrftoken". A null string means the header or the cookie is
// absent.
QString cookieValue(const StandinRequest &request, const QByteArray &name)
{
    const QList<QByteArray> pieces = request.header("Cookie").split(';');
    for (const QByteArray &piece : pieces) {
        const QByteArray trimmed = piece.trimmed();
        if (trimmed.startsWith(name + '='))
            return QString::fromLatin1(trimmed.mid(name.size() + 1));
    }
    return QString();
}

QString formValue(const QUrlQuery &form, const QString &key)
{
    return form.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

void serveAudiobookPages(StandinServer &server, const DemoLibrary &library)
{
    auto state = std::make_shared<WebState>();
    const demo::DemoData &data = library.data();
    for (const demo::Library &l : data.libraries) {
        const QString base = QStringLiteral("/library/%1").arg(l.urlName);
        server.setPathHandler(base + "/login/", [state, l](const StandinRequest &r) {
            // A GET issues a fresh token, both in WebState and in the csrftoken cookie. Any other
            // method is handled as the form's submission.
            if (r.httpMethod == "GET") {
                const QString token = randomText();
                state->formTokens.insert(token);
                StandinReply page = StandinReply::raw(
                    "<html><body><form method=\"post\"></form></body></html>", "text/html");
                page.headers.append(qMakePair(QByteArray("Set-Cookie"),
                    QByteArray("csrftoken=") + token.toLatin1() + "; Path=/"));
                return page;
            }
            const QUrlQuery form(QString::fromUtf8(r.body));
            const QString token = formValue(form, QStringLiteral("csrfmiddlewaretoken"));
            // The posted token must be non-empty, issued here, and equal to the csrftoken cookie
            // that the same client sent back.
            if (token.isEmpty() || !state->formTokens.contains(token)
                || cookieValue(r, "csrftoken") != token)
                return StandinReply::raw("form expired\n", "text/plain", 403);
            QString card = formValue(form, QStringLiteral("username"));
            // Both spellings are accepted: with a library id "lib1", "lib1:123" becomes "123", and
            // "123" stays as it is.
            if (card.startsWith(l.id + QLatin1Char(':')))
                card = card.mid(l.id.size() + 1);
            const QString pin = formValue(form, QStringLiteral("password"));
            bool known = false;
            // A patron matches on card alone when the library has no patronPin, and otherwise on
            // both card and PIN.
            for (const demo::Patron &p : l.patrons)
                known = known || (p.card == card && (!l.patronPin || p.pin == pin));
            // The posted library_id must name this library, so a form sent to one library's page
            // cannot sign in to another.
            if (!known || formValue(form, QStringLiteral("library_id")) != l.id)
                return StandinReply::raw("wrong card or PIN\n", "text/plain", 403);
            // The new session maps to "<libraryId>:<card>". It goes back as an HttpOnly cookie
            // along with a redirect to /library/.
            const QString session = randomText();
            state->sessions.insert(session, l.id + QLatin1Char(':') + card);
            StandinReply reply = StandinReply::raw(QByteArray(), "text/html", 302);
            reply.headers.append(qMakePair(QByteArray("Location"), QByteArray("/library/")));
            reply.headers.append(qMakePair(QByteArray("Set-Cookie"),
                SessionCookie + '=' + session.toLatin1() + "; Path=/; HttpOnly"));
            return reply;
        });
        for (const demo::Document &d : data.documents) {
            if (!d.isAudiobook())
                continue;
            const QString path = base + "/audiobooks/" + d.id + "/";
            const QString title = d.title;
            server.setPathHandler(path, [state, title](const StandinRequest &r) {
                // The session is read from the auth_cookie query item, not from a Cookie header.
                const QString session
                    = QUrlQuery(r.query).queryItemValue(QStringLiteral("auth_cookie"));
                if (!state->sessions.contains(session))
                    return StandinReply::raw("sign in first\n", "text/plain", 403);
                return StandinReply::raw("<html><body><h1>" + title.toHtmlEscaped().toUtf8()
                        + "</h1><audio controls></audio></body></html>",
                    "text/html");
            });
        }
    }
}

} // namespace standinweb
