// Open-to-first-page and page-turn times of the reader for a 300-page EPUB and a 300-page PDF,
// next to the engine's own command-line renderer drawing the same pages at the same size, in
// RGB, without its layout cache and without writing any page file. Both sides are warmed up,
// their rounds interleaved, and the process (with the tool it starts) is pinned to one CPU.
// The reader's open counts its whole layout, as the tool's does. Prints figures; never fails.

#include "devicestartup.h"
#include "ebook.h"
#include "ebooksupport.h"
#include "fixturebooks.h"
#include "platformwindow.h"
#include "volumesource.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sched.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 800;
constexpr int kFontSize = 12;
constexpr int kTurns = 50;
constexpr int kRounds = 7;

class NoVolumes : public devices::VolumeSource
{
public:
    QList<devices::Volume> volumes() const override { return {}; }
};

struct Run
{
    double openMs = -1;
    double turnMs = -1;
    int pages = 0;
};

Run runReader(const QString &file)
{
    Run r;
    EBook book;
    QElapsedTimer t;
    t.start();
    if (!book.load(file))
        return r;
    book.resizePage(kWidth, kHeight);
    book.updateCurrentPage();
    // The page count lays out the whole book, as the tool does before its first page.
    r.pages = int(book.lastPositon());
    r.openMs = t.nsecsElapsed() / 1e6;
    t.restart();
    int turns = 0;
    for (; turns < kTurns && book.nextPage(); ++turns) { }
    r.turnMs = turns ? t.nsecsElapsed() / 1e6 / turns : -1;
    return r;
}

double runTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(tool, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return t.nsecsElapsed() / 1e6;
}

// One run of the tool for the first page, one for the first page and kTurns more; the turn is
// their difference per page.
Run runTool(const QString &tool, const QString &file, bool epub)
{
    // No output file: the tool draws each page into memory and writes nothing.
    QStringList base = { QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-a"),
        QStringLiteral("-c"), QStringLiteral("rgb"), QStringLiteral("-w"), QString::number(kWidth),
        QStringLiteral("-h"), QString::number(kHeight) };
    if (epub)
        base << QStringLiteral("-W") << QString::number(kWidth) << QStringLiteral("-H")
             << QString::number(kHeight) << QStringLiteral("-S") << QString::number(kFontSize);
    Run r;
    r.openMs = runTool(tool, base + QStringList { file, QStringLiteral("1") });
    const double many
        = runTool(tool, base + QStringList { file, QStringLiteral("1-%1").arg(kTurns + 1) });
    if (r.openMs >= 0 && many >= 0)
        r.turnMs = (many - r.openMs) / kTurns;
    return r;
}

struct Stat
{
    double median = -1, low = -1, high = -1;
};

Stat stat(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    Stat s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.low = v.front();
    s.high = v.back();
    return s;
}

QString figure(const Stat &s, int decimals)
{
    if (s.median < 0)
        return QStringLiteral("n/a");
    return QStringLiteral("%1 (%2-%3)")
        .arg(s.median, 0, 'f', decimals)
        .arg(s.low, 0, 'f', decimals)
        .arg(s.high, 0, 'f', decimals);
}

QString ratio(const Stat &ours, const Stat &theirs)
{
    if (ours.median < 0 || theirs.median <= 0)
        return QStringLiteral("n/a");
    return QString::number(ours.median / theirs.median, 'f', 2);
}

// Pins the process, and so the tool it starts, to the CPU it runs on; -1 when it cannot.
int pinToOneCpu()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    QTemporaryDir docs;

    devices::PlatformWindow::instance()->setVolumeSource(new NoVolumes);
    devices::PrimaryDeviceProvider::Options options;
    options.documentsFolder = docs.path();
    options.deviceType = QStringLiteral("standalone");
    devices::DeviceStartup::instance()->setPrimaryOptions(options);
    EBookSupport::instance();

    const QString epub = dir.filePath(QStringLiteral("bench.epub"));
    const QString pdf = dir.filePath(QStringLiteral("bench.pdf"));
    // About 300 screens at 600 x 800 and 12 px.
    if (!fixtures::writeEpub(epub, QStringLiteral("Bench"), fixtures::sampleChapters(30, 94))
        || !fixtures::writePdf(pdf, QStringLiteral("Bench"), fixtures::samplePages(300))) {
        out << "could not write the bench books\n";
        return 0;
    }

    const int cpu = pinToOneCpu();
    const QString tool = fixtures::engineTool();
    out << "book   pages  open-ms (min-max)       turn-ms (min-max)    tool-open-ms (min-max)  "
           "tool-turn-ms (min-max)  open-ratio  turn-ratio\n";
    for (const auto &[name, file, isEpub] :
        { std::tuple<QString, QString, bool> { QStringLiteral("EPUB"), epub, true },
            std::tuple<QString, QString, bool> { QStringLiteral("PDF"), pdf, false } }) {
        // Warm-up of both sides, not counted.
        runReader(file);
        if (!tool.isEmpty())
            runTool(tool, file, isEpub);
        std::vector<double> open, turn, toolOpen, toolTurn;
        int pages = 0;
        for (int round = 0; round < kRounds; ++round) {
            const Run ours = runReader(file);
            open.push_back(ours.openMs);
            turn.push_back(ours.turnMs);
            pages = ours.pages;
            if (!tool.isEmpty()) {
                const Run theirs = runTool(tool, file, isEpub);
                toolOpen.push_back(theirs.openMs);
                toolTurn.push_back(theirs.turnMs);
            }
        }
        const Stat o = stat(open), t = stat(turn), to = stat(toolOpen), tt = stat(toolTurn);
        out << QStringLiteral("%1 %2  %3 %4 %5 %6 %7 %8\n")
                   .arg(name, -6)
                   .arg(pages, 5)
                   .arg(figure(o, 1), -22)
                   .arg(figure(t, 2), -20)
                   .arg(figure(to, 1), -23)
                   .arg(figure(tt, 2), -23)
                   .arg(ratio(o, to), 10)
                   .arg(ratio(t, tt), 11);
    }
    if (tool.isEmpty()) {
        out << "the engine's command-line tool is not installed: no ratios\n";
    } else {
        out << "fair: medians of " << kRounds << " interleaved rounds after a warm-up, "
            << (cpu >= 0 ? QStringLiteral("pinned to CPU %1").arg(cpu)
                         : QStringLiteral("not pinned (wall-clock time)"))
            << "; the tool draws in RGB at the same size with -a (no layout cache) and writes "
               "no files; the reader's open counts its layout\n";
    }
    out.flush();
    return 0;
}
