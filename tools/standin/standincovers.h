#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class DemoLibrary;
class StandinServer;

// Cover images of the stand-in service on "/delivery/img":
// - "type=DOCUMENTIMAGE&documentID=<id>&size=LARGE|NORMAL|SMALL": a PNG cover drawn by code for
//   a book that has one, a 1 x 1 PNG for a book without one (what the real service sends);
// - "type=library&libraryID=<id>": a drawn logo, or 404 for a library without one.
// Drawing uses shapes only, so it works under a plain QCoreApplication (no fonts needed).
namespace standincovers {

using HasImage = std::function<bool(const QString &id)>;

// The pixel size served for a size word; NORMAL for a missing word, an empty size for an unknown
// one. The sizes differ from the client's own classes, so the client really scales.
QSize servedCoverSize(const QString &sizeWord);

// The same picture for the same id and size on every call.
QImage drawCover(const QString &documentId, const QSize &size);
QImage drawLogo(const QString &libraryId);

QByteArray pngBytes(const QImage &image);

void serveCovers(StandinServer &server, const HasImage &documentHasCover,
    const HasImage &libraryHasLogo = HasImage());

// Covers for the documents of the demo library: every catalogue document has one except every
// thirteenth (index 12, 25, ...) and those marked coverless; unknown ids get the 1 x 1 image.
// Logos as the library records say. The library must outlive the server's answers.
void serveDemoCovers(StandinServer &server, const DemoLibrary &library);

} // namespace standincovers
