// Figures for the catalogue search: a search of 500 results paged through to its end by the
// search model against the stand-in service, in wall time and calls, as a ratio to the same
// calls made bare through the service wrappers.
#include "cataloguesupport.h"
#include "digitallibrary.h"
#include "documentattributes.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "searchmodel.h"
#include "standinserver.h"
#include "wscatalogueservices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>

namespace {

constexpr int Results = 500;

QVariantMap documentMap(const QString &id)
{
    QVariantMap attributes;
    attributes.insert(documentAttributeGuid(AttrTitle), QStringLiteral("The <b>Book</b> ") + id);
    attributes.insert(documentAttributeGuid(AttrAuthor), QStringLiteral("A. Writer"));
    attributes.insert(documentAttributeGuid(AttrYear), QStringLiteral("2011"));
    return QVariantMap { { QStringLiteral("documentID"), id },
        { QStringLiteral("documentMasterID"), id }, { QStringLiteral("attributes"), attributes } };
}

QVariantMap resultPage(int first, int count)
{
    QVariantList results;
    const int end = std::min(Results, first + count);
    for (int i = first; i < end; ++i) {
        results.append(QVariantMap { { QStringLiteral("sourceSpecificProperties"),
            QVariantMap { { QStringLiteral("udid"), QStringLiteral("doc-%1").arg(i) } } } });
    }
    return QVariantMap { { QStringLiteral("searchID"), QStringLiteral("search-1") },
        { QStringLiteral("hasMore"), end < Results },
        { QStringLiteral("totalNumberOfResults"), Results },
        { QStringLiteral("numberOfResults"), int(results.size()) },
        { QStringLiteral("results"), results } };
}

void serve(StandinServer &server)
{
    server.setMethodHandler(
        QStringLiteral("WSSearchDocument.createBlockingSearch"), [](const StandinRequest &request) {
            return StandinReply::result(resultPage(0, request.params.value(3).toInt()));
        });
    server.setMethodHandler(
        QStringLiteral("WSSearchDocument.getResultsBySearchID"), [](const StandinRequest &request) {
            return StandinReply::result(
                resultPage(request.params.value(2).toInt(), request.params.value(3).toInt()));
        });
    server.setMethodHandler(
        QStringLiteral("WSDocMgmt.getDocuments"), [](const StandinRequest &request) {
            QVariantList documents;
            for (const QVariant &id : request.params.value(1).toList())
                documents.append(documentMap(id.toString()));
            return StandinReply::result(documents);
        });
}

// Runs the loop until an answer quits it; false when none came in time.
bool waitIn(QEventLoop &loop)
{
    QTimer timeout;
    timeout.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    timeout.start(30000);
    loop.exec();
    return !timedOut;
}

// Receives the wrappers' answers of the bare run.
class BareReceiver : public QObject
{
    Q_OBJECT
public:
    WSTSearchDocumentResultList page;
    bool ok = false;
    QEventLoop *loop = nullptr;

public slots:
    void onPage(bool success, const WSTSearchDocumentResultList &list)
    {
        ok = success;
        page = list;
        loop->quit();
    }
    void onDocuments(bool success, const QList<WSTDocument> &)
    {
        ok = success;
        loop->quit();
    }
};

bool bareRun(const QString &token, const QStringList &sources)
{
    BareReceiver receiver;
    QEventLoop loop;
    receiver.loop = &loop;
    int held = 0;
    bool more = true;
    bool first = true;
    while (more) {
        // The slot texts are compared with the Done signals as written.
        // clang-format off
        auto *search = new WSSearchDocument(&receiver, SLOT(onPage(bool,WSTSearchDocumentResultList)));
        // clang-format on
        const bool sent = first
            ? search->createBlockingSearch(token, QStringLiteral("book"), sources, 25, Results,
                documentAttributeGuid(AttrTitle), false, {}, {}, {})
            : search->getResultsBySearchID(token, receiver.page.searchID(), held, 25);
        if (!sent || !waitIn(loop))
            return false;
        if (!receiver.ok)
            return false;
        first = false;
        QStringList ids;
        for (const WSTSearchDocumentResult &entry : receiver.page.results())
            ids.append(entry.udid());
        // clang-format off
        auto *documents = new WSDocMgmt(&receiver, SLOT(onDocuments(bool,QList<WSTDocument>)));
        // clang-format on
        if (!documents->getDocuments(token, ids) || !waitIn(loop))
            return false;
        held += int(ids.size());
        more = receiver.page.hasMore();
    }
    return held == Results;
}

bool modelRun(int *rows)
{
    SearchModel model;
    QEventLoop loop;
    QObject::connect(&model, &SearchModel::searchDone, &loop, &QEventLoop::quit);
    model.search(QStringLiteral("book"));
    if (!waitIn(loop))
        return false;
    while (model.hasLoadMore()) {
        model.loadMore();
        if (!waitIn(loop))
            return false;
    }
    *rows = model.rowCount();
    return model.rowCount() == Results;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dataDir;
    qputenv("APPDATA", dataDir.path().toUtf8());
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    StandinServer server;
    if (server.start() == 0) {
        out << "the stand-in did not start\n";
        return 0;
    }
    serve(server);
    NetworkAccessManager::setProbePort(server.probePort());
    KorvaneAccess::instance(server.url());
    NetworkAccessManager::instance();
    const QString token = DigitalLibrary::instance()->token();
    const QStringList sources { QLatin1String(SearchSource::LibraryStock) };

    const int runs = 5;
    double bestModel = 1e300;
    double bestBare = 1e300;
    int modelCalls = 0;
    int bareCalls = 0;
    int rows = 0;
    for (int i = 0; i <= runs; ++i) {
        server.clearRequests();
        QElapsedTimer clock;
        clock.start();
        const bool modelOk = modelRun(&rows);
        const double modelMs = clock.nsecsElapsed() / 1e6;
        modelCalls = int(server.requests().size());

        server.clearRequests();
        clock.restart();
        const bool bareOk = bareRun(token, sources);
        const double bareMs = clock.nsecsElapsed() / 1e6;
        bareCalls = int(server.requests().size());
        if (!modelOk || !bareOk) {
            out << "a run did not reach the end of the search (model rows " << rows << ")\n";
            return 0;
        }
        if (i == 0)
            continue; // warm-up
        bestModel = std::min(bestModel, modelMs);
        bestBare = std::min(bestBare, bareMs);
    }

    out << "search of " << Results << " results paged to the end, best of " << runs << " runs\n";
    out << "  search model: " << QString::number(bestModel, 'f', 1) << " ms, " << modelCalls
        << " calls, " << rows << " rows\n";
    out << "  bare calls:   " << QString::number(bestBare, 'f', 1) << " ms, " << bareCalls
        << " calls\n";
    out << "  ratio (model / bare): wall time "
        << QString::number(bestModel / std::max(bestBare, 0.001), 'f', 2) << ", calls "
        << QString::number(double(modelCalls) / std::max(bareCalls, 1), 'f', 2) << "\n";
    return 0;
}

#include "bench_catalogue.moc"
