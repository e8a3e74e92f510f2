// What the look at a record's file costs beside its write: this PC's library writes each changed
// record only over what it last read or wrote of it, so before the write it reads the file and
// compares its digest, and looks once more as the new file takes the name. For 1,000 small
// records and for 20 records of 600 KB, changed and written at a tick and at the library's
// close, it prints CPU time per record of:
//   the look: the file read whole and its digest compared, twice (before the write and as the
//     new file takes the name), as the index does;
//   the write alone: the same bytes written as the index writes them (a new file, flushed to the
//     disk and renamed over the name), without any look;
//   the index's whole write: the look, the record's text made and the write, with the listeners
//     told.
// Then another program saves one record about every 5 ms while the index writes it 1,000 times
// (a change here each time): it reads the record, counts its own saves in a value of its own and
// renames its new file over the record. It prints how many of its saves were lost (written over
// without being read): at most 1 % should be, with names swapped at once and on a file system
// that cannot swap them (as FAT; stood in for).
// The look should cost at most a tenth of the index's write without it (the whole write less
// the look), which is what a change cost before the look. CPU time, not wall time: the flush
// waits for the disk without using the CPU. Prints figures; never fails.

#include "benchtiming.h"
#include "deviceproviderregistry.h"
#include "dplib.h"
#include "dpqt.h"
#include "filepartition.h"
#include "libraryindex.h"
#include "libraryrecords.h"
#include "localdevice.h"
#include "urlpaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <atomic>
#include <cerrno>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

double cpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Shape
{
    const char *name;
    int records;
    int valueBytes; // the size of a private value each record holds
};

// This PC's files on a file system that cannot swap two names at once.
class NoSwap : public devices::LocalFileAccess
{
protected:
    int swapNames(int, const QByteArray &, const QByteArray &) override { return EINVAL; }
};

// The other program's count of its saves in a record's text.
QRegularExpressionMatch countIn(const QString &text)
{
    static const QRegularExpression count(QStringLiteral("<d xmlns=\"o\">(\\d+)</d>"));
    return count.match(text);
}

// The other program: saves the record at `path` about every 5 ms until told to stop, each time
// adding one to its count in the record; gives the number of its saves.
int saveMeanwhile(const QString &path, const std::atomic<bool> &stop)
{
    int saves = 0;
    while (!stop) {
        QFile in(path);
        if (in.open(QIODevice::ReadOnly)) {
            QString text = QString::fromUtf8(in.readAll());
            in.close();
            const QRegularExpressionMatch m = countIn(text);
            if (m.hasMatch()) {
                text.replace(m.capturedStart(1), m.capturedLength(1),
                    QString::number(m.captured(1).toInt() + 1));
                QFile out(path + QStringLiteral(".saving"));
                if (out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) > 0 && out.flush()
                    && ::rename(QFile::encodeName(out.fileName()).constData(),
                           QFile::encodeName(path).constData())
                        == 0)
                    ++saves;
            }
        }
        ::usleep(5000);
    }
    return saves;
}

// The other program's saves while the index writes the record 1,000 times, and how many of them
// the record counts at the end.
std::pair<int, int> savesKept(devices::FileAccess *access)
{
    QTemporaryDir docs;
    devices::FilePartition::setLocalFileAccess(access);
    devices::DeviceProviderRegistry registry;
    devices::PrimaryDeviceProvider::Options options;
    options.documentsFolder = docs.path();
    options.deviceType = QStringLiteral("standalone");
    devices::PrimaryDeviceProvider provider(&registry, options);
    const QString folder = devices::fileUrlForPath(provider.localDevice()->documentFolderPath());
    dplib::getPartitionLibrary(provider.localDevice()->getPartition(0));
    devices::LibraryImpl *index = devices::openLibrary(folder);
    while (index && !index->isLoaded())
        index->tick();
    if (!index)
        return { 0, 0 };
    dp::ref<dplib::ContentRecord> record = index->createContentRecord(
        qStringToDpString(folder + QStringLiteral("shared.epub")), nullptr);
    record->setPrivateData("o", "d", "0");
    index->writeQueued();
    const QString path = provider.localDevice()->documentFolderPath()
        + QStringLiteral("/Manifest/shared.epub.xml");
    std::atomic<bool> stop { false };
    int saves = 0;
    std::thread other([&] { saves = saveMeanwhile(path, stop); });
    for (int i = 0; i < 1000; ++i) {
        record->setLastRead(qStringToDpString(QStringLiteral("m1:e:2:%1").arg(i)));
        index->tick();
    }
    stop = true;
    other.join();
    devices::closeAllLibraries();
    devices::FilePartition::setLocalFileAccess(nullptr);
    QFile in(path);
    const QByteArray text = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    const QRegularExpressionMatch m = countIn(QString::fromUtf8(text));
    return { saves, m.hasMatch() ? m.captured(1).toInt() : 0 };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each save of the other program found is logged; the figures are what counts here.
    QLoggingCategory::setFilterRules(QStringLiteral("vellox.devices.info=false"));
    QTextStream out(stdout);
    const int rounds = bench::option(app.arguments(), QStringLiteral("--rounds"), 11);
    const int cpu = bench::pinToOneCpu();
    bench::printMethod(out, cpu, rounds);
    out << "CPU time of this thread per record, in microseconds: median (min .. max) of the "
           "rounds.\n";

    const Shape shapes[] = {
        { "small records", 1000, 0 },
        { "600 KB records", 20, 600 * 1024 },
    };
    // --saves alone measures only the other program's saves.
    const bool savesOnly = app.arguments().contains(QStringLiteral("--saves"));
    for (const Shape &shape : shapes) {
        if (savesOnly)
            break;
        QTemporaryDir docs;
        devices::DeviceProviderRegistry registry;
        devices::PrimaryDeviceProvider::Options options;
        options.documentsFolder = docs.path();
        options.deviceType = QStringLiteral("standalone");
        devices::PrimaryDeviceProvider provider(&registry, options);
        dpio::Partition *partition = provider.localDevice()->getPartition(0);
        auto *files = dynamic_cast<devices::FilePartition *>(partition);
        const QString folder
            = devices::fileUrlForPath(provider.localDevice()->documentFolderPath());

        devices::LibraryImpl *index = nullptr;
        const auto open = [&] {
            dplib::getPartitionLibrary(partition);
            index = devices::openLibrary(folder);
            while (index && !index->isLoaded())
                index->tick();
        };
        open();
        if (!index || !files) {
            out << "no library for this PC\n";
            return 0;
        }
        QStringList urls;
        const QString value(shape.valueBytes, QLatin1Char('v'));
        for (int i = 0; i < shape.records; ++i) {
            const QString url = folder + QStringLiteral("book%1.epub").arg(i);
            dp::ref<dplib::ContentRecord> record
                = index->createContentRecord(qStringToDpString(url), nullptr);
            record->setMetadata("DC.title", qStringToDpString(QStringLiteral("Book %1").arg(i)));
            if (shape.valueBytes > 0)
                record->setPrivateData("o", "notes", qStringToDpString(value));
            urls << index->recordFolder() + QStringLiteral("book%1.epub.xml").arg(i);
        }
        index->writeQueued();

        int turn = 0;
        const auto change = [&] {
            ++turn;
            for (int i = 0; i < shape.records; ++i) {
                const QString url = folder + QStringLiteral("book%1.epub").arg(i);
                dp::ref<dplib::ContentRecord> record
                    = index->getContentRecordByURL(qStringToDpString(url));
                record->setLastRead(
                    qStringToDpString(QStringLiteral("m1:e:%1:%2").arg(turn).arg(i)));
            }
        };
        const auto timed = [](const std::function<void()> &work) {
            const double start = cpuMs();
            work();
            return cpuMs() - start;
        };
        // The look, as the index looks: read whole, digest compared.
        std::vector<QByteArray> digests;
        QByteArray bytes;
        const auto look = [&] {
            for (int i = 0; i < shape.records; ++i) {
                for (int twice = 0; twice < 2; ++twice) {
                    if (files->lookAtSmallFile(urls.at(i), &bytes)
                        != devices::FilePartition::SmallFile::Read)
                        continue;
                    if (devices::RecordState::digestOfFile(bytes) != digests.at(std::size_t(i)))
                        digests[std::size_t(i)] = devices::RecordState::digestOfFile(bytes);
                }
            }
        };
        std::vector<QByteArray> texts;
        const auto takeTexts = [&] {
            texts.clear();
            digests.clear();
            for (const QString &url : std::as_const(urls)) {
                files->lookAtSmallFile(url, &bytes);
                texts.push_back(bytes);
                digests.push_back(devices::RecordState::digestOfFile(bytes));
            }
        };
        const auto writeAlone = [&] {
            QString error;
            for (int i = 0; i < shape.records; ++i)
                files->writeSmallFile(urls.at(i), texts.at(std::size_t(i)), {}, &error);
        };

        const std::vector<bench::Figure> atTick = bench::compare(
            {
                bench::Side([&] {
                    change();
                    return timed([&] { index->tick(); });
                }),
                bench::Side([&] {
                    takeTexts();
                    return timed(look);
                }),
                bench::Side([&] {
                    takeTexts();
                    return timed(writeAlone);
                }),
            },
            rounds);
        // The library opened and closed around it, as for the index's close.
        const auto atCloseOf = [&](const std::function<void()> &work) {
            open();
            takeTexts();
            const double ms = timed(work);
            devices::closeAllLibraries();
            return ms;
        };
        const std::vector<bench::Figure> atClose = bench::compare(
            {
                bench::Side([&] {
                    open();
                    change();
                    return timed([] { devices::closeAllLibraries(); });
                }),
                bench::Side([&] { return atCloseOf(look); }),
                bench::Side([&] { return atCloseOf(writeAlone); }),
            },
            rounds);
        devices::closeAllLibraries();

        const auto perRecord = [&](bench::Figure f) {
            const double k = 1000.0 / shape.records;
            f.median *= k;
            f.low *= k;
            f.high *= k;
            return QStringLiteral("%1 us (%2 .. %3)")
                .arg(f.median, 0, 'f', 1)
                .arg(f.low, 0, 'f', 1)
                .arg(f.high, 0, 'f', 1);
        };
        for (const auto &[moment, figures] :
            { std::pair { "at a tick", atTick }, std::pair { "at the close", atClose } }) {
            out << shape.name << " (" << shape.records << "), " << moment << ":\n"
                << "  the look (twice)     " << perRecord(figures[1]) << "\n"
                << "  the write alone      " << perRecord(figures[2]) << "\n"
                << "  the index's write    " << perRecord(figures[0]) << "\n"
                << "  look / write alone   " << bench::ratio(figures[1], figures[2]) << "\n"
                << "  look / index's write without it   "
                << QString::number(
                       figures[1].median / (figures[0].median - figures[1].median), 'f', 3)
                << " (target: at most 0.10)\n";
        }
        out.flush();
    }

    NoSwap noSwap;
    for (const auto &[name, access] :
        { std::pair<const char *, devices::FileAccess *> { "names swapped at once", nullptr },
            std::pair<const char *, devices::FileAccess *> {
                "no swap (as FAT), compared again before the rename", &noSwap } }) {
        const auto [saves, kept] = savesKept(access);
        out << "another program saving about every 5 ms during 1,000 writes, " << name << ": "
            << saves - kept << " of its " << saves << " saves lost ("
            << QString::number(saves > 0 ? 100.0 * (saves - kept) / saves : 0.0, 'f', 1)
            << " %; target: at most 1 %)\n";
        out.flush();
    }
    return 0;
}
