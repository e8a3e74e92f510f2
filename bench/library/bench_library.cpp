// Figures for the book lists and the cover cache:
//  - sorting a list of 10,000 documents by each option, as a ratio to std::sort of the same keys
//    taken out beforehand (the list reads its keys from the records itself);
//  - cover cache hits served per second from disk, by look-up and by request.
#include "bookcoveraccess.h"
#include "booklistmodel.h"
#include "digitallibrary.h"
#include "documentattributes.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

class BenchList : public BookListModel
{
public:
    BenchList() { setSortingEnabled(false); }
    using BookListModel::setDocuments;
    void load() override { }
};

QList<WSTDocument> makeDocuments(int count)
{
    static const char *const words[] = { "river", "Stone", "night", "Garden", "winter", "Äpfel",
        "light", "Shadow", "sea", "Fire", "glass", "Road" };
    QRandomGenerator random(20261214);
    QList<WSTDocument> documents;
    documents.reserve(count);
    for (int i = 0; i < count; ++i) {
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

// Best of a few runs after one warm-up; prepare() runs before each run, untimed.
double bestMs(int runs, const std::function<void()> &prepare, const std::function<void()> &work)
{
    prepare();
    work();
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        work();
        best = qMin(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    qputenv("APPDATA", root.path().toUtf8());
    QGuiApplication app(argc, argv);
    app.setProperty("CacheDirectoryName", QStringLiteral("/Bench/"));
    DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);

    QTextStream out(stdout);
    const int count = 10000;
    const QList<WSTDocument> documents = makeDocuments(count);
    BenchList list;

    out << "Sorting " << count << " documents (best of 5, ms; ratio to std::sort of the keys)\n";
    const QStringList names = { "Title", "Author", "Rating", "Newest" };
    for (int option = 0; option < 4; ++option) {
        const double listMs = bestMs(
            5, [&] { list.setDocuments(documents); }, [&] { list.sortDocuments(option); });

        std::vector<QString> textKeys;
        std::vector<int> ratingKeys;
        std::vector<QString> texts;
        std::vector<int> ratings;
        for (const WSTDocument &document : documents) {
            texts.push_back(option == 0 ? document.title()
                    : option == 1       ? document.author()
                                        : document.year());
            ratings.push_back(document.rating());
        }
        const double stdMs = bestMs(
            5,
            [&] {
                textKeys = texts;
                ratingKeys = ratings;
            },
            [&] {
                if (option == 2)
                    std::sort(ratingKeys.begin(), ratingKeys.end(), std::greater<int>());
                else if (option == 3)
                    std::sort(textKeys.begin(), textKeys.end(), std::greater<QString>());
                else
                    std::sort(textKeys.begin(), textKeys.end());
            });
        out << QStringLiteral("  %1: list %2 ms, std::sort %3 ms, ratio %4\n")
                   .arg(names.at(option), -7)
                   .arg(listMs, 0, 'f', 3)
                   .arg(stdMs, 0, 'f', 3)
                   .arg(stdMs > 0 ? listMs / stdMs : 0.0, 0, 'f', 2);
    }
    out.flush();

    // Cover cache hits: files written once, then read back.
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    const int covers = 200;
    for (int i = 0; i < covers; ++i) {
        QImage image(BookCoverImageAccess::coverSize(1), QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i % 360, 150, 200));
        image.save(cache->cacheFilePath(QStringLiteral("cover-%1").arg(i), 1), "PNG");
    }

    int hits = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000) {
        for (int i = 0; i < covers; ++i)
            hits += !cache->cachedCover(QStringLiteral("cover-%1").arg(i), 1).isNull();
    }
    const double lookupsPerSecond = hits * 1000.0 / qMax<qint64>(1, clock.elapsed());

    // The whole request path: a downloader per request, answered from disk by the event loop.
    int requested = 0;
    clock.restart();
    while (clock.elapsed() < 1000) {
        for (int i = 0; i < covers; ++i) {
            cache->requestCover(QStringLiteral("cover-%1").arg(i), 1, nullptr, nullptr);
            ++requested;
        }
        // Answered through the event loop; answered downloaders leave the registry.
        while (cache->pendingDownloads() > 0)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double requestsPerSecond = requested * 1000.0 / qMax<qint64>(1, clock.elapsed());

    out << QStringLiteral("Cover cache, %1 files of 86 x 131 on disk\n").arg(covers);
    out << QStringLiteral("  look-ups served: %1 per second\n").arg(lookupsPerSecond, 0, 'f', 0);
    out << QStringLiteral("  requests answered from disk: %1 per second\n")
               .arg(requestsPerSecond, 0, 'f', 0);
    out.flush();
    return 0;
}
