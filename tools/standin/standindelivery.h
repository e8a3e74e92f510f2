#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

class DemoLibrary;
class StandinServer;

// The delivery paths of the stand-in service:
// - "/delivery/metadata?...&udid=<documentID>&...": the loan's order document, XML:
//     <orderDocument><documentID/><title/><format/><contentURL/></orderDocument>
//   (404 for an unknown document or an audiobook);
// - "/delivery/content?documentID=<id>": the book itself, an EPUB or PDF made by code;
// - "/delivery/redirect?documentID=<id>": a redirect page (an HTML 2.0 page with one link)
//   that leads to the content.
// Faults are injected with StandinServer::setPathFault on these paths, redirects here.
class StandinDelivery
{
public:
    // Both must outlive the server's answers.
    StandinDelivery(StandinServer &server, const DemoLibrary &library);

    // The content path answers with a 302: to itself (a loop) when `target` is "loop", to
    // `target` otherwise; an empty target ends the redirects.
    void setContentRedirect(const QString &target) { m_redirect = target; }
    // The redirect page links to this URL instead of the content.
    void setRedirectPageTarget(const QString &target) { m_pageTarget = target; }
    // The order documents name the redirect page instead of the content.
    void setOrderThroughRedirectPage(bool on) { m_throughPage = on; }

    QUrl metadataUrl(const QString &documentId) const;
    QUrl contentUrl(const QString &documentId) const;
    QUrl redirectPageUrl(const QString &documentId) const;

    // The book's bytes (made once, the same on every call); empty for an unknown id or an
    // audiobook.
    QByteArray bookBytes(const QString &documentId);
    QByteArray orderDocument(const QString &documentId) const;
    // "application/epub+zip" or "application/pdf"; empty when there is no book.
    QString bookFormat(const QString &documentId) const;

private:
    StandinServer &m_server;
    const DemoLibrary &m_library;
    QHash<QString, QByteArray> m_books;
    QString m_redirect;
    QString m_pageTarget;
    bool m_throughPage = false;
};
