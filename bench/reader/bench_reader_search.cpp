// In-book search of a long EPUB (about 300 screens at 600 x 800 and 12 px) with a word planted
// in every third chapter: the reader's sliced search through its search model, next to the
// engine's own text search over the same laid-out pages (the command-line tool's script runner,
// which times only its page searches). The reader's figure is the time spent inside its slices:
// the wall time of the whole search less its pauses between slices. Prints figures; never fails.

#include "devicestartup.h"
#include "ebook.h"
#include "ebooksearchmodel.h"
#include "ebooksupport.h"
#include "fixturebooks.h"
#include "platformwindow.h"
#include "volumesource.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 800;
constexpr int kFontSize = 12;
constexpr int kRounds = 5;
constexpr int kPauseMs = 200;
const char kWord[] = "zebra";

class NoVolumes : public devices::VolumeSource
{
public:
    QList<devices::Volume> volumes() const override { return {}; }
};

struct Run
{
    double ms = -1;
    int hits = 0;
    int slices = 0;
};

Run runReader(const QString &file)
{
    Run r;
    EBook book;
    if (!book.load(file))
        return r;
    book.resizePage(kWidth, kHeight);
    book.updateCurrentPage();
    book.lastPositon(); // the layout is done before the clock starts, as on the tool's side
    auto *model = book.searchModel();
    int slices = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&slices] { ++slices; });
    QElapsedTimer t;
    t.start();
    model->search(QString::fromLatin1(kWord));
    while (model->isSearching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    r.ms = t.nsecsElapsed() / 1e6 - double(std::max(0, slices - 1)) * kPauseMs;
    r.hits = model->rowCount();
    r.slices = slices;
    return r;
}

Run runTool(const QString &tool, const QString &script, const QString &file)
{
    Run r;
    QProcess p;
    p.start(tool, { QStringLiteral("run"), script, file, QString::fromLatin1(kWord) });
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return r;
    const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).simplified().split(' ');
    if (parts.size() == 2) {
        r.hits = parts[0].toInt();
        r.ms = parts[1].toDouble();
    }
    return r;
}

double median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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

    const QString epub = dir.filePath(QStringLiteral("search.epub"));
    auto chapters = fixtures::sampleChapters(30, 94);
    for (int c = 0; c < chapters.size(); c += 3)
        chapters[c].paragraphs[c % 94] += QStringLiteral(" a %1 here.").arg(kWord);
    if (!fixtures::writeEpub(epub, QStringLiteral("Search"), chapters)) {
        out << "could not write the bench book\n";
        return 0;
    }
    // The tool lays the book out as the reader does, then times its page searches alone.
    const QString script = dir.filePath(QStringLiteral("search.js"));
    fixtures::writeFile(script,
        QStringLiteral("var doc = new Document(scriptArgs[0]);\n"
                       "if (doc.isReflowable()) doc.layout(%1, %2, %3);\n"
                       "var n = doc.countPages(), hits = 0, t0 = Date.now();\n"
                       "for (var i = 0; i < n; ++i) hits += doc.loadPage(i).search(scriptArgs[1])"
                       ".length;\n"
                       "print(hits + ' ' + (Date.now() - t0));\n")
            .arg(kWidth)
            .arg(kHeight)
            .arg(kFontSize)
            .toUtf8());

    const QString tool = fixtures::engineTool();
    runReader(epub); // warm-up, not counted
    std::vector<double> ours, theirs;
    Run last, lastTool;
    for (int round = 0; round < kRounds; ++round) {
        last = runReader(epub);
        ours.push_back(last.ms);
        if (!tool.isEmpty()) {
            lastTool = runTool(tool, script, epub);
            theirs.push_back(lastTool.ms);
        }
    }
    const double o = median(ours), t = median(theirs);
    out << "book  hits  slices  search-ms  tool-hits  tool-search-ms  ratio\n";
    out << QStringLiteral("EPUB %1 %2 %3 %4 %5 %6\n")
               .arg(last.hits, 5)
               .arg(last.slices, 7)
               .arg(o, 10, 'f', 1)
               .arg(lastTool.hits, 10)
               .arg(t, 15, 'f', 1)
               .arg(o >= 0 && t > 0 ? QString::number(o / t, 'f', 2) : QStringLiteral("n/a"), 6);
    if (tool.isEmpty())
        out << "the engine's command-line tool is not installed: no ratio\n";
    else
        out << "medians of " << kRounds << " interleaved rounds after a warm-up; the reader's "
            << "time leaves out its " << kPauseMs << " ms pauses between slices\n";
    out.flush();
    return 0;
}
