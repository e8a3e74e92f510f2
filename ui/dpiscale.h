#pragma once

// The pair of factors that turn sizes given for a 96-DPI screen into screen pixels.
struct DpiScale
{
    double x = 1.0;
    double y = 1.0;

    static DpiScale current() { return {}; }
    static int scaled(double factor, int length) { return int(factor * length + 0.5); }
};
