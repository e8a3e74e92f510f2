// Loading the library index of a folder of 1,000 books (records and thumbnails made here), as a
// ratio to listing, reading and parsing the same record files with QXmlStreamReader alone. Runs
// without a display (offscreen). Prints figures; never fails.

#include "benchtiming.h"
#include "devicelibrary.h"
#include "devicemanager.h"
#include "devicestartup.h"
#include "dplib.h"
#include "ebooksupport.h"
#include "libraryindex.h"
#include "platformwindow.h"
#include "urlpaths.h"
#include "volumesource.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>

namespace {

constexpr int kBooks = 1000;

class NoVolumes : public devices::VolumeSource
{
public:
    QList<devices::Volume> volumes() const override { return {}; }
};

// With a comment the record is no longer plain (elements, attributes and text alone): the
// index then writes it back once when reading it, to know that its changes can be saved.
QByteArray recordText(int i, bool comment = false)
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<contentRecord xmlns=\"%1\">%4\n"
        " <addDate>2024-01-31T09:05:00Z</addDate>\n"
        " <metadata><dc:title xmlns:dc=\"%2\">Book %3</dc:title>"
        "<dc:creator xmlns:dc=\"%2\">Author %3</dc:creator></metadata>\n"
        " <lastRead><date>2024-02-01T10:00:00Z</date><bookmark>m1:e:2:%3</bookmark></lastRead>\n"
        " <privateData><documentID xmlns=\"vellox\">doc-%3</documentID>"
        "<fontSize xmlns=\"vellox-PC\">14</fontSize></privateData>\n"
        "</contentRecord>\n")
        .arg(QLatin1String(dplib::kLibraryNamespace), QLatin1String(dplib::kDublinCoreNamespace))
        .arg(i)
        .arg(comment ? QLatin1String("<!-- kept by another program -->") : QLatin1String())
        .toUtf8();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

// The reference: list the record folder, then read and parse every record file with a bare
// QXmlStreamReader pass, as the index must at the least.
int parseAlone(const QString &manifest)
{
    int elements = 0;
    const QStringList names = QDir(manifest).entryList(QDir::Files, QDir::NoSort);
    for (const QString &name : names) {
        QFile f(manifest + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(f.readAll());
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement)
                ++elements;
        }
    }
    return elements;
}

// The process's peak resident memory so far (VmHWM), in KiB; 0 when unknown.
qint64 peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir docs;
    const QString folder = docs.path() + QStringLiteral("/My Digital Editions/");
    QDir().mkpath(folder + QStringLiteral("Manifest"));
    QDir().mkpath(folder + QStringLiteral("Tags"));
    QDir().mkpath(folder + QStringLiteral("Thumbnails"));
    QImage thumb(60, 80, QImage::Format_RGB32);
    thumb.fill(Qt::darkCyan);
    for (int i = 0; i < kBooks; ++i) {
        const QString stem = QStringLiteral("book%1.epub").arg(i);
        if (!writeFile(
                folder + QStringLiteral("Manifest/") + stem + QStringLiteral(".xml"), recordText(i))
            || !thumb.save(
                folder + QStringLiteral("Thumbnails/") + stem + QStringLiteral(".png"))) {
            out << "cannot write the fixture folder\n";
            return 0;
        }
    }

    devices::PlatformWindow::instance()->setVolumeSource(new NoVolumes);
    devices::PrimaryDeviceProvider::Options options;
    options.documentsFolder = docs.path();
    options.deviceType = QStringLiteral("standalone");
    devices::DeviceStartup::instance()->setPrimaryOptions(options);
    EBookSupport::instance();
    Device *device = DeviceManager::instance()->device(0);
    if (!device) {
        out << "no device for this PC\n";
        return 0;
    }

    // Each round of the index side opens the library afresh: the one of the round before is
    // closed untimed.
    DeviceLibrary *library = nullptr;
    const auto closeLibrary = [&library] {
        delete library;
        library = nullptr;
        devices::closeAllLibraries();
    };
    int count = -1;
    bool loaded = true;
    int elements = 0;
    const int cpu = bench::pinToOneCpu();
    const int rounds = 21;
    // The index loaded, against the bare parse, over the record files as they stand.
    const auto measure = [&] {
        const std::vector<bench::Figure> figures = bench::compare(
            {
                { closeLibrary,
                    [&] {
                        library = DeviceLibrary::forDevice(device);
                        loaded = library && library->waitUntilLoaded(600000) && loaded;
                        count = library ? library->count() : -1;
                    } },
                { {}, [&] { elements = parseAlone(folder + QStringLiteral("Manifest")); } },
            },
            rounds);
        closeLibrary();
        return figures;
    };
    const std::vector<bench::Figure> figures = measure();
    if (!loaded || count != kBooks) {
        out << "the library did not load all " << kBooks << " books (" << count << ")\n";
        return 0;
    }

    bench::printMethod(out, cpu, rounds);
    out << "Both sides list the record folder and read every record file; the index keeps "
           "each record's values and tells the library view (DeviceLibrary), the reference "
           "only counts the elements.\n";
    out << "  library index of " << count << " books: " << bench::describe(figures[0], 1) << "\n";
    out << "  QXmlStreamReader alone over the same " << kBooks
        << " record files: " << bench::describe(figures[1], 1) << " (" << elements
        << " elements)\n";
    out << "ratio index / parse alone: " << bench::ratio(figures[0], figures[1]) << "\n";

    // The same records, each with a comment.
    for (int i = 0; i < kBooks; ++i) {
        if (!writeFile(
                folder + QStringLiteral("Manifest/book%1.epub.xml").arg(i), recordText(i, true))) {
            out << "cannot write the fixture folder\n";
            return 0;
        }
    }
    const std::vector<bench::Figure> commented = measure();
    if (!loaded || count != kBooks) {
        out << "the library did not load all " << kBooks << " books with a comment (" << count
            << ")\n";
        return 0;
    }
    out << "  library index of " << count
        << " books, each record with a comment: " << bench::describe(commented[0], 1) << "\n";
    out << "  QXmlStreamReader alone over them: " << bench::describe(commented[1], 1) << "\n";
    out << "ratio index / parse alone, records with a comment: "
        << bench::ratio(commented[0], commented[1]) << "\n";

    // A record file of 1.5 GB beside the others (sparse: it takes no room on disk). It is
    // skipped unread: the load takes as long and as much memory as without it.
    QFile huge(folder + QStringLiteral("Manifest/huge.epub.xml"));
    if (!huge.open(QIODevice::WriteOnly) || !huge.resize(qint64(1536) << 20)) {
        out << "cannot make the sparse record file\n";
        return 0;
    }
    huge.close();
    const qint64 peakBefore = peakMemoryKiB();
    const double start = bench::nowMs();
    library = DeviceLibrary::forDevice(device);
    loaded = library && library->waitUntilLoaded(600000);
    count = library ? library->count() : -1;
    const double took = bench::nowMs() - start;
    closeLibrary();
    out << "library index of " << count
        << " books beside a 1.5 GB record file: " << (loaded ? "" : "NOT LOADED, ")
        << QString::number(took, 'f', 1) << " ms, peak memory " << peakMemoryKiB() / 1024
        << " MiB (" << peakBefore / 1024 << " MiB before)\n";
    return 0;
}
