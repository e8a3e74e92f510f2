#include "windowsystemposition.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

std::optional<QPoint> windowSystemPosition(QWindow *window)
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") || !window
        || !window->handle())
        return std::nullopt;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    const xcb_window_t native = xcb_window_t(window->winId());
    // Only a window on screen: before its frame is, the window manager may not have placed it
    // yet, and moving the window where it is then would ask to stay there.
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, native), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable)
        return std::nullopt;
    xcb_get_geometry_reply_t *geometry
        = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, native), nullptr);
    if (!geometry)
        return std::nullopt;
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, native, geometry->root, 0, 0), nullptr);
    std::free(geometry);
    if (!reply)
        return std::nullopt;
    const QPoint pixels(reply->dst_x, reply->dst_y);
    std::free(reply);
    const qreal ratio = window->devicePixelRatio();
    if (ratio <= 0 || qFuzzyCompare(ratio, 1.0))
        return pixels;
    return QPoint(int(std::lround(pixels.x() / ratio)), int(std::lround(pixels.y() / ratio)));
}

void followWindowSystemPosition(QWidget *topLevel)
{
    QWindow *window = topLevel && topLevel->isWindow() ? topLevel->windowHandle() : nullptr;
    const std::optional<QPoint> real = windowSystemPosition(window);
    if (!real)
        return;
    // The widget and its window each keep a position; pop-ups go by the window's.
    const QRect geometry = topLevel->geometry();
    if (*real != geometry.topLeft())
        topLevel->move(*real - (geometry.topLeft() - topLevel->pos()));
    if (*real != window->position())
        window->setPosition(*real);
}
