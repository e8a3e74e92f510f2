// Figures for the catalogue search: a search of 500 results paged through to its end by the
// search model against the stand-in service, in wall time and calls, as a ratio to the same
// calls made bare through the service wrappers. Two shapes of the documents' texts: plain, and
// with escapes and non-ASCII characters. The stand-in answers on a thread of its own, and the
// reply cache is on, as in the program.
#include "benchtiming.h"
#include "cataloguesupport.h"
#include "digitallibrary.h"
#include "documentattributes.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "searchmodel.h"
#include "standinthread.h"
#include "wscatalogueservices.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>

namespace {

// Total results the served search holds; resultPage never goes past it, hasMore turns false once a
// page reaches it, and both runs succeed only when they end with exactly this many.
constexpr int Results = 500;

// Builds one entry of a getDocuments answer, with the id used as both documentID and
// documentMasterID and the title, author and year attributes keyed by their GUIDs. With escaped
// set, the title carries quotes, a backslash, a newline, non-ASCII letters and an emoji, and the
// author ends in a tab; otherwise the texts are ASCII, markup tags included.
QVariantMap documentMap(const QString &id, bool escaped)
{
    QVariantMap attributes;
    if (escaped) {
        attributes.insert(documentAttributeGuid(AttrTitle),
            QString::fromUtf8("Das \"Buch\" — «Über» \\ 日本語 😀\n") + id);
        attributes.insert(documentAttributeGuid(AttrAuthor), QString::fromUtf8("Æ. Wrïter\t"));
    } else {
        attributes.insert(
            documentAttributeGuid(AttrTitle), QStringLiteral("The <b>Book</b> ") + id);
        attributes.insert(documentAttributeGuid(AttrAuthor), QStringLiteral("A. Writer"));
    }
    attributes.insert(documentAttributeGuid(AttrYear), QStringLiteral("2011"));
    return QVariantMap { { QStringLiteral("documentID"), id },
        { QStringLiteral("documentMasterID"), id }, { QStringLiteral("attributes"), attributes } };
}

// Gives at most count results starting at first, cut at Results, each identified only by its udid.
// Example: first 475 and count 50 give end 500, so 25 entries "doc-475" to "doc-499" and hasMore
// false; first 500 gives an empty page.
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

// Installs handlers for the three methods both runs call. createBlockingSearch takes its fourth
// parameter as the page size and always starts at 0. getResultsBySearchID takes its third as the
// offset and its fourth as the count. getDocuments takes its second as the id list; escaped is
// captured by value.
void serve(StandinServer &server, bool escaped)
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
        QStringLiteral("WSDocMgmt.getDocuments"), [escaped](const StandinRequest &request) {
            QVariantList documents;
            for (const QVariant &id : request.params.value(1).toList())
                documents.append(documentMap(id.toString(), escaped));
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
    // Allows thirty seconds for each answer.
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
    // Keeps the page so that the next loop step can read its searchID, its results and hasMore.
    void onPage(bool success, const WSTSearchDocumentResultList &list)
    {
        ok = success;
        page = list;
        loop->quit();
    }
    // Only the success flag is kept; the documents themselves are dropped.
    void onDocuments(bool success, const QList<WSTDocument> &)
    {
        ok = success;
        loop->quit();
    }
};

// Pages through the search with the service wrappers alone. A blocking search with page size 25
// comes first, then getResultsBySearchID from offset held, and after each page a getDocuments call
// for that page's udids. With 500 results that is 20 search calls and 20 document calls.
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
        // A call that could not be sent, or an answer that did not come in time, ends the run as
        // false instead of blocking.
        if (!sent || !waitIn(loop))
            return false;
        if (!receiver.ok)
            return false;
        // Cleared only after the first answer, so that every later step asks by the searchID that
        // answer carried.
        first = false;
        QStringList ids;
        for (const WSTSearchDocumentResult &entry : receiver.page.results())
            ids.append(entry.udid());
        // clang-format off
        auto *documents = new WSDocMgmt(&receiver, SLOT(onDocuments(bool,QList<WSTDocument>)));
        // clang-format on
        if (!documents->getDocuments(token, ids) || !waitIn(loop))
            return false;
        // held counts the ids asked for so far and serves as the next page's offset.
        held += int(ids.size());
        more = receiver.page.hasMore();
    }
    return held == Results;
}

// Runs the same search through SearchModel, waiting for searchDone after search and after each
// loadMore until hasLoadMore is false. rows is set only when every wait succeeded.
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
    // Points APPDATA at a temporary folder before the application object exists, so the program's
    // data lands there.
    qputenv("APPDATA", dataDir.path().toUtf8());
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    bench::StandinThread standin;
    // When the server thread cannot start, the bench prints why and still exits with status 0.
    if (!standin.start()) {
        out << "the stand-in did not start\n";
        return 0;
    }
    NetworkAccessManager::setProbePort(standin.probePort());
    KorvaneAccess *access = KorvaneAccess::instance(standin.url());
    access->setDirectory(QDir(dataDir.filePath("updates")));
    access->setCallCacheEnabled(true);
    NetworkAccessManager::instance();
    const QString token = DigitalLibrary::instance()->token();
    const QStringList sources { QLatin1String(SearchSource::LibraryStock) };

    // The CPU it pins to is reported later by printMethod.
    const int cpu = bench::pinToOneCpu();
    const int rounds = 7;
    const int warmUp = 2;
    QStringList ratios;
    for (const bool escaped : { false, true }) {
        const char *shape = escaped ? "escaped" : "plain";
        // Reinstalls the handlers on the server's thread, so escaped selects the texts for both
        // runs of this shape.
        standin.run([escaped](StandinServer &server) { serve(server, escaped); });
        // clear is each round's setup and served is read right after the round, so the call counts
        // cover the last round only.
        const auto clear = [&standin] { standin.run([](StandinServer &s) { s.clearRequests(); }); };
        const auto served = [&standin] {
            return standin.run([](StandinServer &s) { return int(s.requests().size()); });
        };
        int modelCalls = 0;
        int bareCalls = 0;
        int rows = 0;
        bool allOk = true;
        const std::vector<bench::Figure> figures = bench::compare(
            {
                { clear,
                    [&] {
                        // modelRun is evaluated first, so every round still runs after a failure,
                        // while a single failure keeps allOk false.
                        allOk = modelRun(&rows) && allOk;
                        modelCalls = served();
                    } },
                { clear,
                    [&] {
                        allOk = bareRun(token, sources) && allOk;
                        bareCalls = served();
                    } },
            },
            rounds, warmUp);
        if (!allOk) {
            out << "a run did not reach the end of the search (model rows " << rows << ")\n";
            return 0;
        }
        out << "search of " << Results << " results paged to the end, " << shape << " texts\n";
        out << "  search model: " << bench::describe(figures[0], 1) << ", " << modelCalls
            << " calls, " << rows << " rows\n";
        out << "  bare calls:   " << bench::describe(figures[1], 1) << ", " << bareCalls
            << " calls\n";
        out.flush();
        // The calls ratio divides by at least 1, so a bare run that made no calls does not divide
        // by zero.
        ratios << QStringLiteral("%1 texts (model / bare): wall time %2, calls %3")
                      .arg(QLatin1String(shape), bench::ratio(figures[0], figures[1]),
                          QString::number(double(modelCalls) / std::max(bareCalls, 1), 'f', 2));
    }
    bench::printMethod(out, cpu, rounds, warmUp);
    out << "Ratios (of medians):\n";
    for (const QString &line : std::as_const(ratios))
        out << "  " << line << '\n';
    return 0;
}

#include "bench_catalogue.moc"
