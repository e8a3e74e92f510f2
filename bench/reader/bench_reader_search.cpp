// In-book search of a long EPUB (about 300 screens at 600 x 800 and 12 px) with a word planted
// in every third chapter: the reader's sliced search through its search model, next to the
// engine's own text search over the same laid-out pages in one warm process of its command-line
// tool (enginescript.h). Each round searches a book opened afresh (untimed) on both sides, so
// neither finds page text left over from an earlier round.
//
// The reader searches in slices with pauses between them, for the patron's sake; its figure is
// the time spent inside the slices, each slice timed from the event that starts it to the model
// reset that ends it, on the same clock that times the engine's search from command to answer.
// Both sides pinned to one CPU, warmed up, interleaved and rotated. Prints figures, ratios last;
// never fails. Option: --rounds N.

#include "benchtiming.h"
#include "devicestartup.h"
#include "ebook.h"
#include "ebooksearchmodel.h"
#include "ebooksupport.h"
#include "enginescript.h"
#include "fixturebooks.h"
#include "platformwindow.h"
#include "volumesource.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 800;
constexpr int kFontSize = 12;
const char kWord[] = "zebra";

class NoVolumes : public devices::VolumeSource
{
public:
    QList<devices::Volume> volumes() const override { return {}; }
};

// Adds up the time the search model spends in its slices: a slice after the first starts with
// the model's timer event and ends with the reset that publishes its hits.
class SliceClock : public QObject
{
public:
    explicit SliceClock(EBookSearchModel *model)
        : m_model(model)
    {
        model->installEventFilter(this);
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            if (m_sliceStart >= 0) {
                m_total += bench::nowMs() - m_sliceStart;
                m_sliceStart = -1;
                ++m_slices;
            }
        });
    }

    // The whole search; the first slice runs inside search() itself.
    void search(const QString &word)
    {
        m_total = 0;
        m_slices = 0;
        m_sliceStart = bench::nowMs();
        m_model->search(word);
        while (m_model->isSearching())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    double total() const { return m_total; }
    int slices() const { return m_slices; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_model && event->type() == QEvent::Timer && m_sliceStart < 0)
            m_sliceStart = bench::nowMs();
        return false;
    }

private:
    EBookSearchModel *m_model;
    double m_sliceStart = -1;
    double m_total = 0;
    int m_slices = 0;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    int rounds = 11;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds"))
            rounds = std::max(1, arguments[++i].toInt());
    }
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
    const QString script = dir.filePath(QStringLiteral("engine.js"));
    fixtures::writeFile(script, bench::engineScript(kWidth, kHeight, kFontSize));
    bench::EngineProcess engine(script, { epub });
    const bool haveEngine = engine.available();

    const int cpu = bench::pinToOneCpu();
    std::unique_ptr<EBook> book;
    std::unique_ptr<SliceClock> clock;
    std::vector<double> readerSlices;
    int hits = 0, slices = 0;
    QString engineHits;
    std::vector<bench::Side> sides {
        { [&] {
             clock.reset();
             book = std::make_unique<EBook>();
             book->load(epub);
             book->resizePage(kWidth, kHeight);
             book->updateCurrentPage();
             book->lastPositon(); // laid out before the clock starts, as on the engine's side
             clock = std::make_unique<SliceClock>(book->searchModel());
         },
            [&] {
                clock->search(QString::fromLatin1(kWord));
                readerSlices.push_back(clock->total());
                hits = book->searchModel()->rowCount();
                slices = clock->slices();
            } },
    };
    if (haveEngine) {
        // Warmed up by a search in a book opened before; the timed search is that of a book
        // opened afresh, as on the reader's side.
        const QString search = QStringLiteral("search %1").arg(kWord);
        sides.push_back({ [&, search] {
                             if (!engine.restart(QStringLiteral("open 0"))
                                 || engine.ask(search).isEmpty())
                                 out << "the engine failed\n";
                             engine.ask(QStringLiteral("open 0"));
                         },
            [&, search] { engineHits = engine.ask(search); } });
    }
    constexpr int warmUp = 2;
    std::vector<bench::Figure> figures = bench::compare(sides, rounds, warmUp);
    // The reader's figure is the time inside its slices, not the wall time with its pauses.
    readerSlices.erase(readerSlices.begin(), readerSlices.begin() + warmUp);
    figures[0] = bench::summarise(readerSlices);
    clock.reset();
    book.reset();

    out << "Search for \"" << kWord << "\" in a 300-page EPUB: reader " << hits << " hits in "
        << slices << " slices, " << bench::describe(figures[0], 1) << " inside its slices";
    if (haveEngine)
        out << "; engine " << engineHits << " hits, " << bench::describe(figures[1], 1);
    out << "\n";
    bench::printMethod(out, cpu, rounds, warmUp);
    if (haveEngine)
        out << "ratio search EPUB (reader / engine): " << bench::ratio(figures[0], figures[1])
            << "\n";
    else
        out << "the engine's command-line tool is not installed: no ratio\n";
    out.flush();
    return 0;
}
