/*
 * Serves generated PNG images on the "/delivery/img" path: book covers and library logos painted
 * from a hash of the id, so the same id always gives the same picture. serveCovers registers one
 * path handler that parses the query, chooses the size with servedCoverSize, asks the caller's
 * predicates whether an image exists and encodes the result with pngBytes. serveDemoCovers
 * supplies those predicates from a DemoLibrary.
 */
#include "standincovers.h"

#include "demolibrary.h"
#include "standinserver.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QPainter>
#include <QUrlQuery>

namespace standincovers {

namespace {

// A stable seed per id: the same cover in every run.
quint32 seedOf(const QString &id)
{
    // The seed is the big-endian value of the first four SHA-1 bytes. Each byte is cast through
    // quint8 first, so a negative char value does not sign-extend into the upper bits.
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1);
    return (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16)
        | (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3]));
}

// A transparent 1 x 1 image, sent for a book without a cover.
QImage onePixel()
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QSize servedCoverSize(const QString &sizeWord)
{
    // The words are matched exactly and with case, so "large" falls through to an empty, invalid
    // size.
    if (sizeWord == QLatin1String("LARGE"))
        return QSize(320, 448);
    if (sizeWord.isEmpty() || sizeWord == QLatin1String("NORMAL"))
        return QSize(172, 262);
    if (sizeWord == QLatin1String("SMALL"))
        return QSize(100, 138);
    return QSize();
}

// For NORMAL (172 x 262), the spine is 15 px wide, the title block sits at (28, 32) with size 114
// x 52, and the motif square sits at (43, 131) with size 86 x 86. Seed 0x12345678 gives base hue
// 216, motif hue 3 and shape 0x123 % 3 = 0, an ellipse.
QImage drawCover(const QString &documentId, const QSize &size)
{
    const quint32 seed = seedOf(documentId);
    QImage image(size, QImage::Format_RGB32);
    const QColor base = QColor::fromHsv(int(seed % 360), 140, 170);
    image.fill(base);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = size.width();
    const int h = size.height();
    // A spine band, a title block and a motif whose shape follows the seed.
    painter.fillRect(QRect(0, 0, w / 12 + 1, h), base.darker(160));
    painter.fillRect(QRect(w / 6, h / 8, w * 2 / 3, h / 5), base.lighter(150));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv(int((seed >> 9) % 360), 200, 220));
    const QRect motif(w / 4, h / 2, w / 2, w / 2);
    switch ((seed >> 20) % 3) {
    case 0:
        painter.drawEllipse(motif);
        break;
    case 1:
        painter.drawRect(motif);
        break;
    default: {
        const QPolygon triangle(
            { QPoint(motif.center().x(), motif.top()), motif.bottomLeft(), motif.bottomRight() });
        painter.drawPolygon(triangle);
        break;
    }
    }
    // The painter must end before the image is returned, so that no drawing is still pending on
    // it.
    painter.end();
    return image;
}

QImage drawLogo(const QString &libraryId)
{
    const quint32 seed = seedOf(libraryId);
    // The size is fixed at 200 x 80. Only the rounded square's hue depends on the id; the two grey
    // bars are the same for every library.
    QImage image(200, 80, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv(int(seed % 360), 180, 180));
    painter.drawRoundedRect(QRect(8, 8, 64, 64), 12, 12);
    painter.fillRect(QRect(84, 24, 100, 12), Qt::darkGray);
    painter.fillRect(QRect(84, 44, 70, 10), Qt::gray);
    painter.end();
    return image;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded into `bytes` through the buffer, which writes straight into that array.
    image.save(&buffer, "PNG");
    return bytes;
}

void serveCovers(
    StandinServer &server, const HasImage &documentHasCover, const HasImage &libraryHasLogo)
{
    server.setPathHandler(QStringLiteral("/delivery/img"),
        [documentHasCover, libraryHasLogo](const StandinRequest &request) {
            const QUrlQuery query(request.query);
            const QString type = query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded);
            if (type == QLatin1String("DOCUMENTIMAGE")) {
                const QString id
                    = query.queryItemValue(QStringLiteral("documentID"), QUrl::FullyDecoded);
                const QSize size = servedCoverSize(
                    query.queryItemValue(QStringLiteral("size"), QUrl::FullyDecoded));
                // These are checked before the predicate is asked: an empty id or a size word such
                // as "HUGE" gives 400, not an image.
                if (id.isEmpty() || !size.isValid())
                    return StandinReply::raw("bad cover request\n", "text/plain", 400);
                // A missing predicate counts as no cover, so the 1 x 1 image is sent rather than
                // an error.
                const bool has = documentHasCover && documentHasCover(id);
                return StandinReply::raw(
                    pngBytes(has ? drawCover(id, size) : onePixel()), "image/png");
            }
            if (type == QLatin1String("library")) {
                const QString id
                    = query.queryItemValue(QStringLiteral("libraryID"), QUrl::FullyDecoded);
                // Unlike covers, a library without a logo, an empty id and a missing predicate all
                // answer 404.
                if (id.isEmpty() || !libraryHasLogo || !libraryHasLogo(id))
                    return StandinReply::raw("no logo\n", "text/plain", 404);
                return StandinReply::raw(pngBytes(drawLogo(id)), "image/png");
            }
            // Type words are compared exactly, so "documentimage" lands here.
            return StandinReply::raw("unknown image type\n", "text/plain", 400);
        });
}

void serveDemoCovers(StandinServer &server, const DemoLibrary &library)
{
    // The lambdas capture only this pointer, so the library is shared rather than copied and is
    // read afresh on each request.
    const DemoLibrary *lib = &library;
    serveCovers(
        server,
        [lib](const QString &id) {
            const int index = lib->data().documentIndex(id);
            return index >= 0 && index % 13 != 12 && !lib->data().documents.at(index).coverless;
        },
        [lib](const QString &id) {
            const int index = lib->data().libraryIndex(id);
            return index >= 0 && lib->data().libraries.at(index).hasImage;
        });
}

} // namespace standincovers
