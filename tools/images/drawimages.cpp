// Draws the pictures of the main window's tab bar and busy indicators into a folder, as PNG.
// The pictures in Images/ are its output: run "drawimages Images" after changing a drawing.

#include "toolcommandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <QtMath>

#include <functional>

namespace {

// The colours shared by all the drawings below.
const QColor Light(0xff, 0xff, 0xff);
const QColor Dark(0x33, 0x33, 0x33);
const QColor Accent(0x46, 0x7f, 0xbe);

using Drawing = std::function<void(QPainter &, int size)>;

// The image starts fully transparent. The painter is ended before saving so that all drawing is in
// the image. The result is false when the PNG cannot be written.
bool save(const QDir &folder, const QString &name, int size, const Drawing &draw)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, size);
    painter.end();
    return image.save(folder.filePath(name), "PNG");
}

// Ten vertices alternate between an outer radius of 0.46s and an inner radius of 0.19s, 36° apart,
// starting straight up. For s = 64 the radii are 29.44 and 12.16, and the centre is (32, 33.92),
// 0.03s below the middle.
void star(QPainter &p, int s, const QColor &fill, const QColor &edge)
{
    QPainterPath path;
    const QPointF centre(s / 2.0, s / 2.0 + s * 0.03);
    for (int i = 0; i < 10; ++i) {
        const double radius = (i % 2 == 0) ? s * 0.46 : s * 0.19;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(centre.x() + radius * qCos(angle), centre.y() + radius * qSin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    // Round joins soften the points. For s = 64 the pen is 3.2 px wide.
    p.setPen(QPen(edge, s * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(path);
}

// Two cells and a gap make 0.84s, so start = 0.08s centres the grid. For s = 64: cell 24.32, gap
// 5.12, start 5.12. Colour a goes on the top-left and bottom-right cells.
void grid(QPainter &p, int s, const QColor &a, const QColor &b)
{
    const double cell = s * 0.38;
    const double gap = s * 0.08;
    const double start = (s - 2 * cell - gap) / 2;
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            p.setBrush((row + column) % 2 == 0 ? a : b);
            p.drawRoundedRect(
                QRectF(start + column * (cell + gap), start + row * (cell + gap), cell, cell),
                s * 0.06, s * 0.06);
        }
    }
}

// A lens ring in the upper left, and a round-capped handle running from its lower right toward the
// corner.
void magnifier(QPainter &p, int s, const QColor &lens, const QColor &handle)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(lens, s * 0.1));
    p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.5, s * 0.5));
    p.setPen(QPen(handle, s * 0.14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.86, s * 0.86));
}

// A cover, a page strip near the bottom and two text lines of different lengths, all in fractions
// of s.
void book(QPainter &p, int s, const QColor &cover, const QColor &pages)
{
    p.setPen(Qt::NoPen);
    p.setBrush(cover);
    p.drawRoundedRect(QRectF(s * 0.2, s * 0.1, s * 0.6, s * 0.8), s * 0.05, s * 0.05);
    p.setBrush(pages);
    p.drawRect(QRectF(s * 0.3, s * 0.72, s * 0.46, s * 0.1));
    p.setPen(QPen(pages, s * 0.05, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.36, s * 0.28), QPointF(s * 0.68, s * 0.28));
    p.drawLine(QPointF(s * 0.36, s * 0.42), QPointF(s * 0.62, s * 0.42));
}

// A ring of dots growing darker around the circle: turned, it reads as busy.
void dots(QPainter &p, int s, const QColor &colour)
{
    // The dots are 30° apart and start at the right. Because y grows downward they run clockwise,
    // and alpha rises from 0.15 at the first dot to 1.0 at the twelfth.
    p.setPen(Qt::NoPen);
    const int count = 12;
    for (int i = 0; i < count; ++i) {
        const double angle = 2 * M_PI * i / count;
        QColor c = colour;
        c.setAlphaF(0.15 + 0.85 * i / (count - 1));
        p.setBrush(c);
        const double radius = s * 0.38;
        const QPointF centre(s / 2.0 + radius * qCos(angle), s / 2.0 + radius * qSin(angle));
        p.drawEllipse(centre, s * 0.07, s * 0.07);
    }
}

// Two arrows chasing each other round a circle: data on its way.
void arrows(QPainter &p, int s, const QColor &colour)
{
    // Arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. The two arcs
    // span 20°–150° and 200°–330°, and a head sits at each end, 150° and 330°.
    const QRectF ring(s * 0.16, s * 0.16, s * 0.68, s * 0.68);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, s * 0.09, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(ring, 20 * 16, 130 * 16);
    p.drawArc(ring, 200 * 16, 130 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double r = ring.width() / 2;
    const QPointF c = ring.center();
    for (double degrees : { 150.0, 330.0 }) {
        const double a = qDegreesToRadians(degrees);
        // The sine is negated because screen y grows downward.
        const QPointF tip(c.x() + r * qCos(a), c.y() - r * qSin(a));
        const QPointF along(-qSin(a), -qCos(a)); // direction of travel (counter-clockwise)
        const QPointF out(qCos(a), -qSin(a));
        QPolygonF head;
        // The tip reaches 0.14s ahead along the arc, with a base 0.24s wide across it.
        head << tip + along * s * 0.14 << tip + out * s * 0.12 << tip - out * s * 0.12;
        p.drawPolygon(head);
    }
}

// A rounded body with a tail under its left part.
void bubble(QPainter &p, int s, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(s * 0.05, s * 0.1, s * 0.9, s * 0.62), s * 0.18, s * 0.18);
    QPolygonF tail;
    tail << QPointF(s * 0.25, s * 0.68) << QPointF(s * 0.22, s * 0.95)
         << QPointF(s * 0.48, s * 0.7);
    p.drawPolygon(tail);
}

} // namespace

// The command line takes exactly one folder. A bad command line returns 2 from parse(), and a
// folder or picture that cannot be written returns 1.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Draws the pictures of the main window's tab bar and busy indicators into FOLDER."));
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
        QStringLiteral("The folder the pictures are written into (made when missing)."));
    if (const std::optional<int> status = toolcommandline::parse(parser, 1, 1))
        return *status;
    QTextStream err(stderr);
    QDir folder(parser.positionalArguments().constFirst());
    if (!folder.mkpath(QStringLiteral("."))) {
        err << "cannot make " << folder.path() << '\n';
        return 1;
    }
    // Tab-bar icons are 64 px, the two busy indicators 80 px and the tweet indicator 24 px.
    const int icon = 64;
    // With &= every picture is still attempted after one fails, and the failure is reported once
    // at the end.
    bool ok = true;
    ok &= save(folder, QStringLiteral("kiosk_tabbar_featured.png"), icon,
        [](QPainter &p, int s) { star(p, s, Light, Light); });
    ok &= save(folder, QStringLiteral("kiosk_tabbar_featured_active.png"), icon,
        [](QPainter &p, int s) { star(p, s, Accent, Accent); });
    ok &= save(folder, QStringLiteral("kiosk_tabbar_categories.png"), icon,
        [](QPainter &p, int s) { grid(p, s, Light, Light); });
    ok &= save(folder, QStringLiteral("kiosk_tabbar_categories_active.png"), icon,
        [](QPainter &p, int s) { grid(p, s, Accent, Dark); });
    ok &= save(folder, QStringLiteral("kiosk_tabbar_search.png"), icon,
        [](QPainter &p, int s) { magnifier(p, s, Light, Light); });
    ok &= save(folder, QStringLiteral("kiosk_tabbar_search_active.png"), icon,
        [](QPainter &p, int s) { magnifier(p, s, Accent, Dark); });
    ok &= save(folder, QStringLiteral("kiosk_tabbar_mybooks.png"), icon,
        [](QPainter &p, int s) { book(p, s, Light, QColor(0x44, 0x44, 0x44)); });
    ok &= save(folder, QStringLiteral("kiosk_tabbar_mybooks_active.png"), icon,
        [](QPainter &p, int s) { book(p, s, Accent, Light); });
    ok &= save(folder, QStringLiteral("network-in-use.png"), 80,
        [](QPainter &p, int s) { arrows(p, s, Light); });
    ok &= save(
        folder, QStringLiteral("busy-icon.png"), 80, [](QPainter &p, int s) { dots(p, s, Dark); });
    ok &= save(folder, QStringLiteral("kiosk_indicator_tweet.png"), 24,
        [](QPainter &p, int s) { bubble(p, s, Accent); });
    if (!ok) {
        err << "cannot write the pictures into " << folder.path() << '\n';
        return 1;
    }
    return 0;
}
