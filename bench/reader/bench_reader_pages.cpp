// Open-to-first-page and page-turn times of the reader for a 300-page EPUB and a 300-page PDF,
// next to the engine's own command-line renderer drawing the same pages at the same size.
// Prints figures; never fails.

#include "devicestartup.h"
#include "ebook.h"
#include "ebooksupport.h"
#include "platformwindow.h"
#include "volumesource.h"
#include "fixturebooks.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 800;
constexpr int kFontSize = 12;
constexpr int kTurns = 50;

class NoVolumes : public devices::VolumeSource
{
public:
    QList<devices::Volume> volumes() const override { return {}; }
};

struct Figures
{
    double openMs = -1;
    double turnMs = -1;
    int pages = 0;
};

Figures measureReader(const QString &file)
{
    Figures f;
    EBook book;
    QElapsedTimer t;
    t.start();
    if (!book.load(file))
        return f;
    book.resizePage(kWidth, kHeight);
    book.updateCurrentPage();
    f.openMs = t.nsecsElapsed() / 1e6;
    f.pages = int(book.lastPositon());
    t.restart();
    int turns = 0;
    for (; turns < kTurns && book.nextPage(); ++turns) { }
    f.turnMs = turns ? t.nsecsElapsed() / 1e6 / turns : -1;
    return f;
}

double runTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(tool, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return -1;
    return t.nsecsElapsed() / 1e6;
}

Figures measureTool(const QString &tool, const QString &file, bool epub, const QString &out)
{
    Figures f;
    QStringList base = { QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
        QStringLiteral("pnm"), QStringLiteral("-o"), out, QStringLiteral("-w"),
        QString::number(kWidth), QStringLiteral("-h"), QString::number(kHeight) };
    if (epub)
        base << QStringLiteral("-W") << QString::number(kWidth) << QStringLiteral("-H")
             << QString::number(kHeight) << QStringLiteral("-S") << QString::number(kFontSize);
    // Best of three runs, as for a warm cache.
    auto best = [&](const QString &pages) {
        double b = -1;
        for (int i = 0; i < 3; ++i) {
            const double ms = runTool(tool, base + QStringList { file, pages });
            if (ms >= 0 && (b < 0 || ms < b))
                b = ms;
        }
        return b;
    };
    f.openMs = best(QStringLiteral("1"));
    // Many pages in one run, so the start-up and layout cost drop out of the difference.
    constexpr int toolPages = 200;
    const double many = best(QStringLiteral("1-%1").arg(toolPages + 1));
    if (f.openMs >= 0 && many > f.openMs)
        f.turnMs = (many - f.openMs) / toolPages;
    return f;
}

QString ratio(double ours, double theirs)
{
    if (ours < 0 || theirs <= 0)
        return QStringLiteral("n/a");
    return QString::number(ours / theirs, 'f', 2);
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

    const QString tool = fixtures::engineTool();
    const QString sink = dir.filePath(QStringLiteral("page.pnm"));
    out << "book   pages  open-ms  turn-ms  tool-open-ms  tool-turn-ms  open-ratio  turn-ratio\n";
    for (const auto &[name, file, isEpub] :
        { std::tuple<QString, QString, bool> { QStringLiteral("EPUB"), epub, true },
            std::tuple<QString, QString, bool> { QStringLiteral("PDF"), pdf, false } }) {
        const Figures ours = measureReader(file);
        Figures theirs;
        if (!tool.isEmpty())
            theirs = measureTool(tool, file, isEpub, sink);
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
                   .arg(name, -6)
                   .arg(ours.pages, 5)
                   .arg(ours.openMs, 8, 'f', 1)
                   .arg(ours.turnMs, 8, 'f', 2)
                   .arg(theirs.openMs, 13, 'f', 1)
                   .arg(theirs.turnMs, 13, 'f', 2)
                   .arg(ratio(ours.openMs, theirs.openMs), 11)
                   .arg(ratio(ours.turnMs, theirs.turnMs), 11);
    }
    if (tool.isEmpty())
        out << "the engine's command-line tool is not installed: no ratios\n";
    out.flush();
    return 0;
}
