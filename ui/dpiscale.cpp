/*
 * Turns 96-DPI lengths into screen pixels; each factor and each dialog side is clamped so that
 * nothing ends up smaller than given.
 */
#include "dpiscale.h"

#include <QtMath>

#include <algorithm>

namespace {
constexpr double referenceDpi = 96.0;
}

DpiScale DpiScale::fromDpi(double dpiX, double dpiY)
{
    return { std::max(1.0, dpiX / referenceDpi), std::max(1.0, dpiY / referenceDpi) };
}

DpiScale DpiScale::current()
{
    // The reference DPI gives 1 on both axes.
    return fromDpi(referenceDpi, referenceDpi);
}

int DpiScale::scaled(double factor, int length)
{
    return qRound(factor * length);
}

QSize DpiScale::dialogSize(const QSize &size, double dpiX, double dpiY)
{
    // At 144 DPI a 400 px side becomes 600; at 72 DPI it stays 400.
    const double w = std::max<double>(size.width(), size.width() * dpiX / referenceDpi);
    const double h = std::max<double>(size.height(), size.height() * dpiY / referenceDpi);
    return { qRound(w), qRound(h) };
}
