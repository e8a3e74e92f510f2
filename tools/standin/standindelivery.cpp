/*
 * Serves loan delivery for the demo library over three paths of a StandinServer: the order
 * document as XML, the book content, and an HTML page that links to the content. The constructor
 * registers handlers that capture `this`, so the object must stay alive for as long as the server
 * may answer. Book formats come from the library's document records. Books are generated once
 * through the fixture writers and cached by id, and the redirect settings change what the content
 * path and the order document point at.
 */
#include "standindelivery.h"

#include "demolibrary.h"
#include "fixturebooks.h"
#include "standinserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QXmlStreamWriter>

namespace {

QString queryValue(const StandinRequest &request, const QString &key)
{
    return QUrlQuery(request.query).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

StandinDelivery::StandinDelivery(StandinServer &server, const DemoLibrary &library)
    : m_server(server)
    , m_library(library)
{
    // Only "udid" is read here; the other query items that metadataUrl adds are ignored.
    server.setPathHandler(QStringLiteral("/delivery/metadata"), [this](const StandinRequest &r) {
        const QByteArray order = orderDocument(queryValue(r, QStringLiteral("udid")));
        if (order.isEmpty())
            return StandinReply::raw("no such loan\n", "text/plain", 404);
        return StandinReply::raw(order, "application/xml");
    });
    server.setPathHandler(QStringLiteral("/delivery/content"), [this](const StandinRequest &r) {
        const QString id = queryValue(r, QStringLiteral("documentID"));
        // A set redirect takes over every content request, whatever the id, and no book is sent.
        if (!m_redirect.isEmpty()) {
            StandinReply reply = StandinReply::raw(QByteArray(), "text/plain", 302);
            // "loop" points back at this same content URL, so a client that follows redirects
            // never reaches a book while the setting stays.
            const QString target
                = m_redirect == QLatin1String("loop") ? contentUrl(id).toString() : m_redirect;
            // An explicit Location keeps the server from adding its default one to a 3xx answer.
            reply.headers.append({ "Location", target.toUtf8() });
            return reply;
        }
        const QByteArray book = bookBytes(id);
        if (book.isEmpty())
            return StandinReply::raw("no such book\n", "text/plain", 404);
        return StandinReply::raw(book, bookFormat(id).toLatin1());
    });
    server.setPathHandler(QStringLiteral("/delivery/redirect"), [this](const StandinRequest &r) {
        const QString id = queryValue(r, QStringLiteral("documentID"));
        // The target is escaped below, so an `&` between query items appears as `&amp;` in the
        // link.
        const QString target = m_pageTarget.isEmpty() ? contentUrl(id).toString() : m_pageTarget;
        QByteArray page = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">"
                          "<html><head><title>Moved</title></head><body><p><a href=\"";
        page += target.toHtmlEscaped().toUtf8();
        page += "\">here</a></p></body></html>";
        return StandinReply::raw(page, "text/html");
    });
}

QUrl StandinDelivery::metadataUrl(const QString &documentId) const
{
    QUrl url = m_server.url();
    url.setPath(QStringLiteral("/delivery/metadata"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), QStringLiteral("demo"));
    query.addQueryItem(
        QStringLiteral("exporter"), QStringLiteral("com.zandrel.exporter.fulfillmenttoken"));
    query.addQueryItem(QStringLiteral("udid"), documentId);
    query.addQueryItem(QStringLiteral("tokenType"), QStringLiteral("vendorID"));
    url.setQuery(query);
    return url;
}

QUrl StandinDelivery::contentUrl(const QString &documentId) const
{
    QUrl url = m_server.url();
    url.setPath(QStringLiteral("/delivery/content"));
    url.setQuery(
        QStringLiteral("documentID=") + QString::fromLatin1(QUrl::toPercentEncoding(documentId)));
    return url;
}

QUrl StandinDelivery::redirectPageUrl(const QString &documentId) const
{
    // Host, port and query are the same as the content URL's and only the path differs, so the
    // redirect handler reads the same documentID.
    QUrl url = contentUrl(documentId);
    url.setPath(QStringLiteral("/delivery/redirect"));
    return url;
}

QString StandinDelivery::bookFormat(const QString &documentId) const
{
    const int index = m_library.data().documentIndex(documentId);
    if (index < 0)
        return QString();
    const QString format = m_library.data().documents.at(index).format;
    // Any other recorded format, such as an audiobook's, maps to an empty string, which the
    // callers treat as "no book".
    if (format == QLatin1String("EPUB"))
        return QStringLiteral("application/epub+zip");
    if (format == QLatin1String("PDF"))
        return QStringLiteral("application/pdf");
    return QString();
}

QByteArray StandinDelivery::orderDocument(const QString &documentId) const
{
    const QString format = bookFormat(documentId);
    if (format.isEmpty())
        return QByteArray();
    // The index is valid here, because a non-empty format means documentIndex found the id.
    const auto &doc = m_library.data().documents.at(m_library.data().documentIndex(documentId));
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("orderDocument"));
    xml.writeTextElement(QStringLiteral("documentID"), doc.id);
    xml.writeTextElement(QStringLiteral("title"), doc.title);
    xml.writeTextElement(QStringLiteral("format"), format);
    // The order names either the redirect page or the content itself, following
    // setOrderThroughRedirectPage at the time of the request.
    xml.writeTextElement(QStringLiteral("contentURL"),
        (m_throughPage ? redirectPageUrl(doc.id) : contentUrl(doc.id)).toString());
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QByteArray StandinDelivery::bookBytes(const QString &documentId)
{
    // Only successful builds are cached, so a failed build is tried again on the next call.
    const auto cached = m_books.constFind(documentId);
    if (cached != m_books.constEnd())
        return *cached;
    const QString format = bookFormat(documentId);
    if (format.isEmpty())
        return QByteArray();
    const auto &doc = m_library.data().documents.at(m_library.data().documentIndex(documentId));
    // The directory and the file in it are removed when `dir` goes out of scope, which happens
    // after the bytes have been read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book"));
    bool ok = false;
    if (format == QLatin1String("application/epub+zip")) {
        ok = fixtures::writeEpub(path, doc.title, fixtures::sampleChapters(3, 4));
    } else {
        QList<fixtures::PdfPage> pages = fixtures::samplePages(3);
        ok = fixtures::writePdf(path, doc.title, pages);
    }
    QFile file(path);
    if (!ok || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = file.readAll();
    m_books.insert(documentId, bytes);
    return bytes;
}
