#pragma once

#include <QSize>

// The pair of factors that turn sizes given for a 96-DPI screen into screen pixels.
struct DpiScale
{
    double x = 1.0;
    double y = 1.0;

    // The factors of a screen with the given DPI: DPI / 96 on each axis, never below 1.
    static DpiScale fromDpi(double dpiX, double dpiY);

    // The factors on screen. Qt lays out windows in device-independent pixels and scales them to
    // the screen itself, so views and painted items see 1 on both axes at any DPI.
    static DpiScale current();

    // A length given at 96 DPI, times a factor, to the nearest whole pixel.
    static int scaled(double factor, int length);

    // A dialog size given at 96 DPI on a screen of the given DPI: each side times DPI / 96, never
    // smaller than given, to the nearest whole pixel.
    static QSize dialogSize(const QSize &size, double dpiX, double dpiY);
};
