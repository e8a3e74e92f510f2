#pragma once

// Fair timing for the benchmarks: both sides warm up, their rounds alternate (so a busy moment
// of the machine hits both alike), the process stays on one CPU, and each side is summed up by
// its median with the spread of its rounds.

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace bench {

// The number after an option ("--copies 5"), or the fallback.
inline int option(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

// Pins the process to the CPU it runs on now; gives that CPU, or -1 when pinning failed.
inline int pinToOneCpu()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

inline double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Figure
{
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Figure summarise(std::vector<double> samples)
{
    Figure f;
    if (samples.empty())
        return f;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    f.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    f.low = samples.front();
    f.high = samples.back();
    return f;
}

// One side of a comparison: prepare() runs untimed before each round, work() is timed. A side
// whose timed part lies inside a longer run (a reply's handling inside a whole network call)
// gives measure() instead, which runs once and answers the milliseconds of that part.
struct Side
{
    Side(std::function<void()> prepare, std::function<void()> work)
        : prepare(std::move(prepare))
        , work(std::move(work))
    { }
    explicit Side(std::function<double()> measure)
        : measure(std::move(measure))
    { }

    std::function<void()> prepare;
    std::function<void()> work;
    std::function<double()> measure;
};

// Runs every side warmUp times, then rounds rounds in which each side runs once, the order of
// the sides turning from round to round. Gives each side's figure in milliseconds.
inline std::vector<Figure> compare(const std::vector<Side> &sides, int rounds, int warmUp = 2)
{
    const auto once = [](const Side &side) {
        if (side.prepare)
            side.prepare();
        if (side.measure)
            return side.measure();
        const double start = nowMs();
        side.work();
        return nowMs() - start;
    };
    for (int i = 0; i < warmUp; ++i)
        for (const Side &side : sides)
            once(side);
    std::vector<std::vector<double>> samples(sides.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t s = (k + std::size_t(r)) % sides.size();
            samples[s].push_back(once(sides[s]));
        }
    }
    std::vector<Figure> figures;
    for (auto &s : samples)
        figures.push_back(summarise(std::move(s)));
    return figures;
}

inline QString describe(const Figure &f, int precision = 3)
{
    return QStringLiteral("%1 ms (%2 .. %3)")
        .arg(f.median, 0, 'f', precision)
        .arg(f.low, 0, 'f', precision)
        .arg(f.high, 0, 'f', precision);
}

inline QString ratio(const Figure &a, const Figure &b)
{
    return QString::number(b.median > 0 ? a.median / b.median : 0.0, 'f', 2);
}

inline void printMethod(QTextStream &out, int cpu, int rounds, int warmUp = 2)
{
    out << "Timing: " << warmUp << " warm-up runs per side, then " << rounds
        << " interleaved rounds; median (min .. max) wall time, ratios of medians; "
        << (cpu >= 0 ? QStringLiteral("pinned to CPU %1").arg(cpu)
                     : QStringLiteral("not pinned (sched_setaffinity failed)"))
        << "\n";
}

} // namespace bench
