// Opening a book (load, layout, page count, first page drawn) and turning pages in the reader,
// for a 300-page EPUB and a 300-page PDF whose pages carry text and a picture each, next to the
// engine's own open, layout, page count and first page in one warm process of its command-line
// tool (enginescript.h), drawing the same pages at the same size in RGB. Both sides are warm,
// timed by this process's clock, pinned to one CPU, warmed up, interleaved and rotated.
//
// Then the memory with the EPUB open: the program started with a saved sign-in against the
// stand-in, the book opened in its reading view and paged through to the end (reader-memory),
// next to the smallest Qt Quick widget program showing an empty QML window (minimal-quick); the
// figure is each process's peak resident memory. Under xvfb-run both draw as on a desktop (the
// program picks Qt Quick's software renderer where no graphics card answers; the minimal program
// runs as Qt starts it and again with that renderer, and the ratio against the one on the
// program's renderer is marked as the same renderer); without a display both run offscreen with
// the software scene renderer.
//
// Prints figures, ratios last; never fails. Options: --rounds N; --memory-rounds N (0: none);
// --keep DIR (the books and the engine's script stay in a folder below DIR); --reader-memory PATH
// (the reading program of another build, for figures before a change).

#include "benchtiming.h"
#include "devicestartup.h"
#include "ebook.h"
#include "ebooksupport.h"
#include "enginescript.h"
#include "fixturebooks.h"
#include "platformwindow.h"
#include "scenerenderer.h"
#include "standinprocess.h"
#include "volumesource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>
#include <QUrl>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>
#include <vector>

extern char **environ;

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

// A picture of the page's own: a sky, hills and a sun, with grain, so that it neither repeats
// nor packs away to nothing.
QImage pagePicture(int page)
{
    QImage image(480, 270, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor::fromHsv((page * 37) % 360, 90, 230));
    sky.setColorAt(1, QColor::fromHsv((page * 37 + 40) % 360, 40, 255));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 120));
    p.drawEllipse(QPointF(80 + page % 300, 70), 36, 36);
    for (int hill = 0; hill < 3; ++hill) {
        p.setBrush(QColor::fromHsv(100 + hill * 15, 120, 90 + hill * 40));
        p.drawEllipse(QPointF(hill * 190 + (page * 13) % 80, 300), 220, 120 - hill * 20);
    }
    p.end();
    QRandomGenerator grain(quint32(page + 1));
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int d = int(grain.bounded(17)) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d, 255),
                qBound(0, qBlue(c) + d, 255));
        }
    }
    return image;
}

// A 300-page PDF as a word processor writes it: embedded fonts, a heading, a picture and
// paragraphs of text on every page.
bool writeIllustratedPdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setTitle(QStringLiteral("Bench"));
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&writer))
        return false;
    const QList<fixtures::EpubChapter> text = fixtures::sampleChapters(pages, 4);
    QFont heading(QStringLiteral("DejaVu Serif"), 16, QFont::Bold);
    QFont body(QStringLiteral("DejaVu Serif"), 10);
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !writer.newPage())
            return false;
        p.setFont(heading);
        p.drawText(QRectF(60, 50, 492, 30), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("%1, page %2").arg(text[i].title).arg(i + 1));
        p.drawImage(QRectF(60, 95, 492, 277), pagePicture(i));
        p.setFont(body);
        p.drawText(QRectF(60, 390, 492, 350), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
            text[i].paragraphs.join(QStringLiteral("\n\n")));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
        p.drawText(QRectF(60, 750, 492, 20), Qt::AlignHCenter, QString::number(i + 1));
    }
    return p.end();
}

// The reader's open: the book read through the device's partition, laid out, its pages counted
// (the page total is shown at once) and its first page drawn.
int openInReader(EBook &book, const QString &file)
{
    if (!book.load(file))
        return -1;
    book.resizePage(kWidth, kHeight);
    book.updateCurrentPage();
    return int(book.lastPositon());
}

// Its standard output goes to the file named, or nowhere.
pid_t spawn(const QStringList &command, const QStringList &environment,
    const QString &output = QString())
{
    std::vector<QByteArray> args, env;
    for (const QString &a : command)
        args.push_back(QFile::encodeName(a));
    for (const QString &e : environment)
        env.push_back(e.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray outputPath
        = output.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(output);
    posix_spawn_file_actions_addopen(
        &actions, 1, outputPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : 0;
}

// Runs the command to its end; its peak resident memory in MB as it reports it, or -1 when it
// failed. The process tells its own figure: the kernel's count for a child (wait4) starts from
// the memory of the process that spawned it, this benchmark with its books, and would hide the
// child's own.
double peakMemoryMb(const QStringList &command, const QStringList &environment)
{
    QTemporaryFile output;
    if (!output.open())
        return -1;
    const pid_t pid = spawn(command, environment, output.fileName());
    if (pid <= 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    for (QByteArray line = output.readLine(); !line.isEmpty(); line = output.readLine()) {
        if (line.startsWith("VmHWM:")) {
            bool ok = false;
            const double kib = line.mid(6).trimmed().split(' ').value(0).toDouble(&ok);
            return ok ? kib / 1024.0 : -1;
        }
    }
    return -1;
}

QString describeMb(const bench::Figure &f)
{
    return QStringLiteral("%1 MB (%2 .. %3)")
        .arg(f.median, 0, 'f', 1)
        .arg(f.low, 0, 'f', 1)
        .arg(f.high, 0, 'f', 1);
}

// Each side's figures of the rounds after the warm-up.
std::vector<bench::Figure> measured(
    std::vector<std::vector<double>> samples, int warmUp)
{
    std::vector<bench::Figure> figures;
    for (auto &s : samples) {
        s.erase(s.begin(), s.begin() + std::min<std::ptrdiff_t>(warmUp, std::ptrdiff_t(s.size())));
        s.erase(std::remove_if(s.begin(), s.end(), [](double v) { return v < 0; }), s.end());
        figures.push_back(bench::summarise(s));
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    // The reader itself needs no screen; the programs of the memory figure get the caller's.
    const QByteArray callerPlatform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    int rounds = 11;
    int memoryRounds = 5;
    QString keep;
    QString readerMemory = QStringLiteral(READER_MEMORY_PATH);
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds"))
            rounds = std::max(1, arguments[++i].toInt());
        else if (arguments[i] == QLatin1String("--keep"))
            keep = arguments[++i];
        else if (arguments[i] == QLatin1String("--memory-rounds"))
            memoryRounds = std::max(0, arguments[++i].toInt());
        else if (arguments[i] == QLatin1String("--reader-memory"))
            readerMemory = arguments[++i];
    }
    QTemporaryDir dir(keep.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench-XXXXXX")
                                     : keep + QStringLiteral("/bench-XXXXXX"));
    dir.setAutoRemove(keep.isEmpty());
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
        || !writeIllustratedPdf(pdf, 300)) {
        out << "could not write the bench books\n";
        return 0;
    }
    const QString script = dir.filePath(QStringLiteral("engine.js"));
    fixtures::writeFile(script, bench::engineScript(kWidth, kHeight, kFontSize));
    bench::EngineProcess engine(script, { epub, pdf });
    const bool haveEngine = engine.available();

    const int cpu = bench::pinToOneCpu();
    std::vector<std::pair<QString, QString>> ratios;
    out << "Reader and engine, each in a warm process; " << QFileInfo(pdf).size() / 1024
        << " KiB of PDF\n";
    const QList<std::pair<QString, QString>> books { { QStringLiteral("EPUB"), epub },
        { QStringLiteral("PDF"), pdf } };
    for (int b = 0; b < books.size(); ++b) {
        const auto &[name, file] = books[b];
        std::unique_ptr<EBook> book;
        int pages = 0;
        QString enginePages;
        bool failed = false;
        std::vector<bench::Side> open {
            { [&] { book = std::make_unique<EBook>(); },
                [&] {
                    pages = openInReader(*book, file);
                    failed |= pages <= 0;
                } },
        };
        std::vector<bench::Side> turn {
            { [&] {
                 book = std::make_unique<EBook>();
                 openInReader(*book, file);
             },
                [&] {
                    for (int i = 0; i < kTurns; ++i)
                        failed |= !book->nextPage();
                } },
        };
        const QString openCommand = QStringLiteral("open %1").arg(b);
        if (haveEngine) {
            open.push_back({ [&] { failed |= !engine.restart(openCommand); },
                [&] { enginePages = engine.ask(openCommand); } });
            // Warmed up by turning pages of a book opened before; the timed turns are those of
            // a book opened afresh, as on the reader's side.
            turn.push_back({ [&] {
                                failed |= !engine.restart(openCommand)
                                    || engine.ask(QStringLiteral("turn %1").arg(kTurns)).isEmpty()
                                    || engine.ask(openCommand).isEmpty();
                            },
                [&] { engine.ask(QStringLiteral("turn %1").arg(kTurns)); } });
        }
        const std::vector<bench::Figure> opened = bench::compare(open, rounds);
        const std::vector<bench::Figure> turned = bench::compare(turn, rounds);
        book.reset();
        out << "  " << name << ", " << pages << " pages (engine: " << enginePages
            << "): open reader " << bench::describe(opened[0], 1);
        if (haveEngine)
            out << ", engine " << bench::describe(opened[1], 1);
        out << "\n  " << name << ": " << kTurns << " page turns reader "
            << bench::describe(turned[0], 1);
        if (haveEngine)
            out << ", engine " << bench::describe(turned[1], 1);
        out << "\n";
        if (failed)
            out << "  the reader or the engine failed on the " << name << " book\n";
        out.flush();
        if (haveEngine) {
            ratios.push_back({ QStringLiteral("open %1 (reader / engine)").arg(name),
                bench::ratio(opened[0], opened[1]) });
            ratios.push_back({ QStringLiteral("page turn %1 (reader / engine)").arg(name),
                bench::ratio(turned[0], turned[1]) });
        }
    }
    if (!haveEngine)
        out << "the engine's command-line tool is not installed: no ratios against it\n";
    bench::printMethod(out, cpu, rounds);

    // Memory: separate processes, one after the other, with data folders of their own.
    QTemporaryDir profile;
    for (const char *folder : { "home/Documents/My Digital Editions", "appdata/NimboSkyshelf/PC",
             "run", "config", "data", "cache", "updates" })
        QDir(profile.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(profile.filePath(QStringLiteral("run")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile settings(profile.filePath(QStringLiteral("appdata/NimboSkyshelf/PC/DigitalLibrary.ini")));
    const QString memoryBook
        = profile.filePath(QStringLiteral("home/Documents/My Digital Editions/bench.epub"));
    QProcess standin;
    QProcess twitter;
    QString url;
    bool twitterStarted = false;
    if (memoryRounds > 0 && settings.open(QIODevice::WriteOnly)
        && settings.write("[login]\nlibraryID=1001\nuserName=10010002\npassword=2222\n"
                          "nature=nimbo-us\n")
            > 0
        && QFile::copy(epub, memoryBook)) {
        settings.close();
        url = bench::startStandin(standin, QStringLiteral(STANDIN_PATH),
            { QStringLiteral("--port"), QStringLiteral("0") });
        twitterStarted = !url.isEmpty() && bench::startTwitterStandin(twitter, settings.fileName());
    }
    if (memoryRounds == 0) {
        out << "no memory figures asked for\n";
    } else if (url.isEmpty() || !twitterStarted) {
        out << "the stand-ins did not start: no memory figures\n";
    } else {
        QStringList environment;
        for (char **e = environ; *e; ++e) {
            const QString entry = QString::fromLocal8Bit(*e);
            if (entry.startsWith(QLatin1String("DBUS_SESSION_BUS_ADDRESS="))
                || entry.startsWith(QLatin1String("VELLOX_"))
                || entry.startsWith(QLatin1String("QML")) || entry.startsWith(QLatin1String("QT_"))
                || entry.startsWith(QLatin1String("HOME="))
                || entry.startsWith(QLatin1String("APPDATA="))
                || entry.startsWith(QLatin1String("XDG_")))
                continue;
            environment << entry;
        }
        const bool display = !qEnvironmentVariableIsEmpty("DISPLAY")
            && (callerPlatform.isEmpty() || callerPlatform == "xcb");
        if (!display)
            environment << QStringLiteral("QT_QPA_PLATFORM=offscreen")
                        << QStringLiteral("QT_QUICK_BACKEND=software");
        environment << QStringLiteral("HOME=") + profile.filePath(QStringLiteral("home"))
                    << QStringLiteral("APPDATA=") + profile.filePath(QStringLiteral("appdata"))
                    << QStringLiteral("XDG_RUNTIME_DIR=") + profile.filePath(QStringLiteral("run"))
                    << QStringLiteral("XDG_CONFIG_HOME=")
                + profile.filePath(QStringLiteral("config"))
                    << QStringLiteral("XDG_DATA_HOME=") + profile.filePath(QStringLiteral("data"))
                    << QStringLiteral("XDG_CACHE_HOME=") + profile.filePath(QStringLiteral("cache"))
                    << QStringLiteral("VELLOX_UPDATE_SERVER=")
                + QUrl::fromLocalFile(profile.filePath(QStringLiteral("updates"))).toString();
        std::vector<std::vector<double>> samples(3);
        const QStringList reader { readerMemory, url, memoryBook };
        const QStringList minimal { QStringLiteral(MINIMAL_PATH),
            QStringLiteral("--quit-when-shown") };
        // On a display the minimal program runs as Qt starts it and again with the software
        // renderer, which the program picks itself where no graphics card answers.
        const QStringList softwareEnvironment
            = environment + QStringList { QStringLiteral("QT_QUICK_BACKEND=software") };
        const int memoryWarmUp = 1;
        std::vector<bench::Side> sides {
            { nullptr, [&] { samples[0].push_back(peakMemoryMb(reader, environment)); } },
            { nullptr, [&] { samples[1].push_back(peakMemoryMb(minimal, environment)); } },
        };
        if (display)
            sides.push_back({ nullptr,
                [&] { samples[2].push_back(peakMemoryMb(minimal, softwareEnvironment)); } });
        else
            samples.pop_back();
        bench::compare(sides, memoryRounds, memoryWarmUp);
        const std::vector<bench::Figure> memory = measured(samples, memoryWarmUp);
        out << "Peak memory (" << (display ? "X display" : "offscreen, software scene")
            << "), medians of " << memoryRounds << " runs each after " << memoryWarmUp
            << " warm-up: program with the EPUB paged through " << describeMb(memory[0])
            << ", minimal Qt Quick program " << describeMb(memory[1]);
        if (display)
            out << ", the same with the software renderer " << describeMb(memory[2]);
        out << "\n";
        out.flush();
        const bool measuredAll = std::all_of(memory.begin(), memory.end(),
            [](const bench::Figure &figure) { return figure.median > 0; });
        if (measuredAll) {
            // Offscreen, both draw with the software renderer; on a display the program draws
            // as Qt starts the minimal program unless it picks the software renderer.
            const bool software = display && bench::programDrawsInSoftware(environment);
            const QString same = QStringLiteral(", the same renderer");
            ratios.push_back({ QStringLiteral("peak memory with the EPUB open (program / "
                                              "minimal Qt Quick program%1)")
                                   .arg(software ? QString() : same),
                bench::ratio(memory[0], memory[1]) });
            if (display)
                ratios.push_back({ QStringLiteral("peak memory with the EPUB open (program / "
                                                  "minimal Qt Quick program with the software "
                                                  "renderer%1)")
                                       .arg(software ? same : QString()),
                    bench::ratio(memory[0], memory[2]) });
        } else {
            out << "a memory run failed: no memory ratio\n";
        }
        bench::stopStandin(standin);
        bench::stopStandin(twitter);
    }

    for (const auto &[name, value] : ratios)
        out << "ratio " << name << ": " << value << "\n";
    out.flush();
    return 0;
}
