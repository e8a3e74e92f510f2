// Loading the library index of a folder of 1,000 books (records and thumbnails made here), as a
// ratio to listing, reading and parsing the same record files with QXmlStreamReader alone, for
// each shape of record: plain (elements, attributes and text), with a document type, and with a
// value in a CDATA section. A record that is not plain is written back once when it is read, to
// prove that its changes can be saved; the index remembers the records it proved (by a digest of
// their text, in a file of its own), so that a later start takes them without doing so again.
// Both starts are measured: a later one, and the first after every record changed. Runs without
// a display (offscreen). Prints figures; never fails.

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

enum class Shape { Plain, DocumentType, CData };

QByteArray recordText(int i, Shape shape)
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n%4"
        "<contentRecord xmlns=\"%1\">\n"
        " <addDate>2024-01-31T09:05:00Z</addDate>\n"
        " <metadata><dc:title xmlns:dc=\"%2\">Book %3</dc:title>"
        "<dc:creator xmlns:dc=\"%2\">Author %3</dc:creator>%5</metadata>\n"
        " <lastRead><date>2024-02-01T10:00:00Z</date><bookmark>m1:e:2:%3</bookmark></lastRead>\n"
        " <privateData><documentID xmlns=\"vellox\">doc-%3</documentID>"
        "<fontSize xmlns=\"vellox-PC\">14</fontSize></privateData>\n"
        "</contentRecord>\n")
        .arg(QLatin1String(dplib::kLibraryNamespace), QLatin1String(dplib::kDublinCoreNamespace))
        .arg(i)
        .arg(shape == Shape::DocumentType ? QLatin1String("<!DOCTYPE contentRecord>\n")
                                          : QLatin1String())
        .arg(shape == Shape::CData
                ? QStringLiteral("<dc:description xmlns:dc=\"%1\"><![CDATA[A <b>book</b> of %2."
                                 "]]></dc:description>")
                      .arg(QLatin1String(dplib::kDublinCoreNamespace))
                      .arg(i)
                : QString())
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
        if (!writeFile(folder + QStringLiteral("Manifest/") + stem + QStringLiteral(".xml"),
                recordText(i, Shape::Plain))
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
    const QString proofs = docs.path() + QStringLiteral("/library-proofs");
    devices::setRecordProofFile(proofs);
    EBookSupport::instance();
    Device *device = DeviceManager::instance()->device(0);
    if (!device) {
        out << "no device for this PC\n";
        return 0;
    }

    // Each round of the index side opens the library afresh, as a start does: the one of the
    // round before is closed untimed, and for a first start the proofs are forgotten with it.
    const QString libraryKey = devices::fileUrlForPath(folder.chopped(1)) + QLatin1Char('/');
    DeviceLibrary *library = nullptr;
    const auto closeLibrary = [&library] {
        delete library;
        library = nullptr;
        devices::closeAllLibraries();
    };
    int count = -1;
    bool loaded = true;
    int proven = 0;
    int elements = 0;
    const int cpu = bench::pinToOneCpu();
    const int rounds = 21;
    // The index loaded, against the bare parse, over the record files as they stand.
    const auto measure = [&](bool firstStart) {
        const std::vector<bench::Figure> figures = bench::compare(
            {
                { [&] {
                     closeLibrary();
                     if (firstStart)
                         QFile::remove(proofs);
                 },
                    [&] {
                        library = DeviceLibrary::forDevice(device);
                        loaded = library && library->waitUntilLoaded(600000) && loaded;
                        count = library ? library->count() : -1;
                        devices::LibraryImpl *index = devices::openLibrary(libraryKey);
                        proven = index ? index->recordsProvenWhenRead() : -1;
                    } },
                { {}, [&] { elements = parseAlone(folder + QStringLiteral("Manifest")); } },
            },
            rounds);
        closeLibrary();
        return figures;
    };

    bench::printMethod(out, cpu, rounds);
    out << "Both sides list the record folder and read every record file; the index keeps "
           "each record's values and tells the library view (DeviceLibrary), the reference "
           "only counts the elements. Each round of the index is a start: the library is "
           "opened afresh.\n";
    struct Run
    {
        Shape shape;
        bool firstStart;
        const char *name;
    };
    const Run runs[] = {
        { Shape::Plain, false, "plain records" },
        { Shape::DocumentType, false, "records with a document type, a later start" },
        { Shape::DocumentType, true, "records with a document type, the first start" },
        { Shape::CData, false, "records with a CDATA value, a later start" },
        { Shape::CData, true, "records with a CDATA value, the first start" },
    };
    QStringList ratios;
    Shape written = Shape::Plain;
    for (const Run &run : runs) {
        if (run.shape != written) {
            for (int i = 0; i < kBooks; ++i) {
                if (!writeFile(folder + QStringLiteral("Manifest/book%1.epub.xml").arg(i),
                        recordText(i, run.shape))) {
                    out << "cannot write the fixture folder\n";
                    return 0;
                }
            }
            written = run.shape;
        }
        const std::vector<bench::Figure> figures = measure(run.firstStart);
        if (!loaded || count != kBooks) {
            out << "the library did not load all " << kBooks << " books, " << run.name << " ("
                << count << ")\n";
            return 0;
        }
        out << "  " << run.name << ": library index of " << count
            << " books: " << bench::describe(figures[0], 1) << ", " << proven
            << " proven when read in the last round; QXmlStreamReader alone: "
            << bench::describe(figures[1], 1) << " (" << elements << " elements)\n";
        ratios << QStringLiteral("index / parse alone, %1: %2")
                      .arg(QLatin1String(run.name), bench::ratio(figures[0], figures[1]));
    }
    for (const QString &r : std::as_const(ratios))
        out << "ratio " << r << "\n";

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
