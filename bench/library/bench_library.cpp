// Figures for the book lists and the cover cache:
//  - sorting a list of 10,000 documents by each option, as a ratio to std::sort of the same keys,
//    key reading from the records (one look-up in the attribute map per row, as the list reads
//    them) and row moves counted on both sides;
//  - cover cache hits served per second from disk, by look-up and by request.
#include "benchtiming.h"
#include "bookcoveraccess.h"
#include "booklistmodel.h"
#include "digitallibrary.h"
#include "documentattributes.h"
#include "servicerecords.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// A BookListModel that does not load anything and starts with sorting turned off, so setDocuments
// only takes the rows in and the benchmark alone decides when sortDocuments orders them.
class BenchList : public BookListModel
{
public:
    BenchList() { setSortingEnabled(false); }
    using BookListModel::setDocuments;
    // Left empty so the list never fetches documents of its own; its rows come only through
    // setDocuments.
    void load() override { }
};

// Builds count records with title, author, year and publisher attributes and a star count. The
// fixed seed gives every run the same documents, so figures from different runs sort the same
// input.
QList<WSTDocument> makeDocuments(int count)
{
    static const char *const words[] = { "river", "Stone", "night", "Garden", "winter", "Äpfel",
        "light", "Shadow", "sea", "Fire", "glass", "Road" };
    // Years come out as 1900 + bounded(126), so 1900..2025, and stars as bounded(6), so 0..5.
    QRandomGenerator random(20261214);
    QList<WSTDocument> documents;
    documents.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Picks one of the 12 words; the mixed case and the non-ASCII word make the text keys
        // differ in more than lower-case ASCII.
        const auto word = [&random] { return QString::fromUtf8(words[random.bounded(12)]); };
        QVariantMap attributes {
            { documentAttributeGuid(AttrTitle),
                QStringLiteral("%1 %2 %3").arg(word(), word()).arg(random.bounded(1000)) },
            { documentAttributeGuid(AttrAuthor), QStringLiteral("%1 %2").arg(word(), word()) },
            { documentAttributeGuid(AttrYear), QString::number(1900 + random.bounded(126)) },
            { documentAttributeGuid(AttrPublisher), word() },
        };
        documents.append(WSTDocument(QVariantMap {
            { QStringLiteral("documentID"), QStringLiteral("doc-%1").arg(i) },
            { QStringLiteral("attributes"), attributes },
            { QStringLiteral("cumulativeVotes"),
                QVariantMap { { QStringLiteral("stars"), random.bounded(6) } } },
        }));
    }
    return documents;
}

} // namespace

int main(int argc, char *argv[])
{
    // An existing QT_QPA_PLATFORM is kept; only an empty one becomes offscreen, so the benchmark
    // runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    // Set before the application is made, so anything reading APPDATA afterwards writes inside the
    // temporary directory, which is removed when root goes out of scope.
    qputenv("APPDATA", root.path().toUtf8());
    QGuiApplication app(argc, argv);
    app.setProperty("CacheDirectoryName", QStringLiteral("/Bench/"));
    DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);

    QTextStream out(stdout);
    const int count = 10000;
    const QList<WSTDocument> documents = makeDocuments(count);
    BenchList list;

    // Pinned before any timing, so both sides of every comparison run on the same CPU.
    const int cpu = bench::pinToOneCpu();
    const int rounds = 21;
    bench::printMethod(out, cpu, rounds);
    out << "Sorting " << count
        << " documents; both sides take the rows in, read every row's key from its record and "
           "move the rows into order (list: setDocuments then sortDocuments; std::sort: key "
           "and row pairs sorted, rows written back)\n";
    const QStringList names = { "Title", "Author", "Rating", "Newest" };
    const QString attributesKey = QStringLiteral("attributes");
    const QString votesKey = QStringLiteral("cumulativeVotes");
    const QString starsKey = QStringLiteral("stars");
    QStringList ratios;
    for (int option = 0; option < 4; ++option) {
        // Options 0 and 1 read the title and author; 2 and 3 both get the year guid, but 2
        // (Rating) never uses it and 3 (Newest) sorts the year downwards.
        const QString guid = documentAttributeGuid(option == 0 ? AttrTitle
                : option == 1                                  ? AttrAuthor
                                                               : AttrYear);
        QList<WSTDocument> sorted;
        const std::vector<bench::Figure> figures = bench::compare(
            {
                { {},
                    [&] {
                        // setDocuments is inside the timed part, so each round sorts the rows in
                        // their original order rather than ones a previous round already sorted.
                        list.setDocuments(documents);
                        list.sortDocuments(option);
                    } },
                { {},
                    [&] {
                        // The reference side copies the rows in too, so both sides pay for taking
                        // them.
                        const QList<WSTDocument> rows = documents;
                        if (option == 2) {
                            std::vector<std::pair<int, qsizetype>> keys;
                            keys.reserve(std::size_t(rows.size()));
                            for (qsizetype i = 0; i < rows.size(); ++i) {
                                const int stars = WSTRecord::toInt(
                                    WSTRecord::toVariantMap(rows.at(i).value(votesKey))
                                        .value(starsKey));
                                // Stars are clamped to 0..5 (a stored 7 counts as 5). std::sort is
                                // not stable, so rows with equal stars come out in no set order.
                                keys.emplace_back(qBound(0, stars, 5), i);
                            }
                            std::sort(keys.begin(), keys.end(),
                                [](const auto &a, const auto &b) { return a.first > b.first; });
                            sorted.clear();
                            sorted.reserve(rows.size());
                            for (const auto &k : keys)
                                sorted.append(rows.at(k.second));
                        } else {
                            std::vector<std::pair<QString, qsizetype>> keys;
                            keys.reserve(std::size_t(rows.size()));
                            for (qsizetype i = 0; i < rows.size(); ++i) {
                                keys.emplace_back(WSTRecord::toText(WSTRecord::toVariantMap(
                                                      rows.at(i).value(attributesKey))
                                                                        .value(guid)),
                                    i);
                            }
                            // Every year is a four-digit number between 1900 and 2025, so
                            // comparing the year text downwards gives the same order as comparing
                            // the numbers.
                            if (option == 3)
                                std::sort(keys.begin(), keys.end(),
                                    [](const auto &a, const auto &b) { return a.first > b.first; });
                            else
                                std::sort(keys.begin(), keys.end(),
                                    [](const auto &a, const auto &b) { return a.first < b.first; });
                            sorted.clear();
                            sorted.reserve(rows.size());
                            for (const auto &k : keys)
                                sorted.append(rows.at(k.second));
                        }
                    } },
            },
            rounds);
        // A field width of -7 left-aligns the option name in seven characters, so the figures line
        // up in columns.
        out << QStringLiteral("  %1: list %2, std::sort %3\n")
                   .arg(names.at(option), -7)
                   .arg(bench::describe(figures[0]), bench::describe(figures[1]));
        ratios << QStringLiteral("sorting by %1 (list / std::sort): %2")
                      .arg(names.at(option), bench::ratio(figures[0], figures[1]));
    }
    out.flush();

    // Cover cache hits: files written once, then read back.
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    // Each of the 200 covers is saved as a PNG at the cache's own path for size 1, so every
    // look-up that follows should be a hit.
    const int covers = 200;
    for (int i = 0; i < covers; ++i) {
        QImage image(BookCoverImageAccess::coverSize(1), QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i % 360, 150, 200));
        image.save(cache->cacheFilePath(QStringLiteral("cover-%1").arg(i), 1), "PNG");
    }

    int hits = 0;
    QElapsedTimer clock;
    clock.start();
    // Full passes over all 200 covers repeat until a second has gone by. The last pass still
    // finishes, so the rate divides by the time actually elapsed. Only non-null images count as
    // hits.
    while (clock.elapsed() < 1000) {
        for (int i = 0; i < covers; ++i)
            hits += !cache->cachedCover(QStringLiteral("cover-%1").arg(i), 1).isNull();
    }
    // qMax keeps the divisor at least 1. For example, 400,000 hits in 1,250 ms give 320,000 per
    // second.
    const double lookupsPerSecond = hits * 1000.0 / qMax<qint64>(1, clock.elapsed());

    // The whole request path: a downloader per request, answered from disk by the event loop.
    int requested = 0;
    clock.restart();
    while (clock.elapsed() < 1000) {
        for (int i = 0; i < covers; ++i) {
            // No receiver is given; the request is made only so that it can be answered.
            cache->requestCover(QStringLiteral("cover-%1").arg(i), 1, nullptr, nullptr);
            ++requested;
        }
        // Answered through the event loop; answered downloaders leave the registry.
        while (cache->pendingDownloads() > 0)
            QCoreApplication::processEvents();
        // processEvents called here does not run deferred deletions, so objects scheduled with
        // deleteLater during the pass are freed here. Without this they would pile up for the
        // whole second.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double requestsPerSecond = requested * 1000.0 / qMax<qint64>(1, clock.elapsed());

    out << QStringLiteral("Cover cache, %1 files of 86 x 131 on disk\n").arg(covers);
    out << QStringLiteral("  look-ups served: %1 per second\n").arg(lookupsPerSecond, 0, 'f', 0);
    out << QStringLiteral("  requests answered from disk: %1 per second\n")
               .arg(requestsPerSecond, 0, 'f', 0);
    out << "Ratios (of medians):\n";
    // The ratios gathered in the sorting loop are printed last, so they appear together after all
    // the figures.
    for (const QString &line : std::as_const(ratios))
        out << "  " << line << '\n';
    out.flush();
    return 0;
}
