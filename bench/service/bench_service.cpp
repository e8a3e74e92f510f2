// Figures for the service layer, each as a ratio to what Qt does on its own, on two shapes of a
// reply of about 1 MB: plain ASCII text, and text with many escapes and non-ASCII characters:
//  - JsonCodec parse and write against QJsonDocument's parse alone, its parse followed by
//    toVariant (Qt's own way to the same tree), and its write;
//  - a call's whole handling of its reply (reading the finished reply, checking and parsing it,
//    keeping it in the reply cache, building the result and reporting it) against
//    QJsonDocument::fromJson followed by toVariant (the same tree from the same reply), and
//    against fromJson alone;
//  - batches of sequential non-blocking calls against the stand-in service against bare
//    QNetworkAccessManager POSTs of the same body with the same headers to the same endpoint.
// Reading is timed until the tree can be read; trees are dropped after the clock stops, on both
// sides. The stand-in answers on a thread of its own, and the reply cache is on, as in the
// program.
#include "benchtiming.h"
#include "jsoncodec.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "standinthread.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

// Keeps the compiler from leaving out work whose result is otherwise unused.
volatile qsizetype g_sink = 0;

struct Shape
{
    const char *name;
    const char *method; // the stand-in's method that answers with this reply
    QByteArray reply;
};

// A reply of documents as the catalogue sends them, grown to about targetBytes.
QByteArray makeReply(int targetBytes, bool escaped)
{
    QVariantList documents;
    QByteArray json;
    for (int i = 0; json.size() < targetBytes; ++i) {
        QVariantMap doc;
        doc.insert("id", QStringLiteral("doc-%1").arg(i));
        if (escaped) {
            doc.insert("title",
                QString::fromUtf8("Über die Bücher, Band %1 — «Vol. %1» \"quoted\" \\ back\\slash")
                    .arg(i));
            doc.insert("description",
                QString::fromUtf8("Line one\nLine two\tTabbed\r\n日本語のテキスト 😀 "
                                  "Ελληνικά — ½ © € \u0001 </script>"));
        } else {
            doc.insert("title", QStringLiteral("About the books, volume %1 of the series").arg(i));
            doc.insert("description",
                QStringLiteral("A plain description of the book with some words in it, %1").arg(i));
        }
        doc.insert("authors", QVariantList { "A. Writer", "B. Author" });
        doc.insert("created", QVariantMap { { "time", 1700000000123.0 + i } });
        doc.insert("rating", 3.5 + (i % 3) * 0.25);
        doc.insert("available", i % 2 == 0);
        doc.insert("attributes", QVariantMap { { "pages", 100 + i }, { "language", "de" } });
        documents.append(doc);
        if (i % 256 == 0)
            json = QJsonDocument::fromVariant(QVariantMap { { "result", documents } })
                       .toJson(QJsonDocument::Compact);
    }
    return QJsonDocument::fromVariant(QVariantMap { { "id", 1 }, { "result", documents } })
        .toJson(QJsonDocument::Compact);
}

// Runs count calls one after the other, each waiting for its answer.
void sequentialCalls(int count, const std::function<void(QEventLoop &)> &start)
{
    for (int i = 0; i < count; ++i) {
        QEventLoop loop;
        start(loop);
        loop.exec();
    }
}

// One call of that method; the milliseconds from the moment its reply has fully arrived (the
// manager reports it finished, before the call hears of it) until the call reports its result.
// Negative when the call failed or the moments came in another order.
double replyHandling(const QString &method)
{
    double arrived = -1;
    double reported = -1;
    bool success = false;
    NetworkAccessManager *manager = NetworkAccessManager::instance();
    QEventLoop loop;
    const QMetaObject::Connection watch = QObject::connect(
        manager, &QNetworkAccessManager::finished, &loop, [&arrived] { arrived = bench::nowMs(); });
    KorvaneCall *call = KorvaneAccess::instance()->createCall("WSBench", method, { "token" });
    QObject::connect(call, &KorvaneCall::callResult, &loop,
        [&](const KorvaneCallResult &, bool ok, const QString &) {
            reported = bench::nowMs();
            success = ok;
            loop.quit();
        });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    call->call();
    loop.exec();
    QObject::disconnect(watch);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!success || arrived < 0 || reported < arrived)
        return -1;
    return reported - arrived;
}

// A side that reads the reply into a tree: timed until the tree can be read; the tree is
// dropped after the clock stops, as a call's result outlives its reading.
template <typename Parse> bench::Side untilReadable(Parse parse)
{
    return bench::Side([parse] {
        const double start = bench::nowMs();
        const auto tree = parse();
        const double ms = bench::nowMs() - start;
        g_sink = tree.isEmpty() ? 0 : 1;
        return ms;
    });
}

QString shapeLine(const char *what, const Shape &shape)
{
    return QStringLiteral("%1, %2 reply").arg(QLatin1String(what), QLatin1String(shape.name));
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir dataDir;
    qputenv("APPDATA", dataDir.path().toUtf8());
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out.setRealNumberPrecision(3);
    out.setRealNumberNotation(QTextStream::FixedNotation);

    const std::vector<Shape> shapes {
        { "plain", "getPlain", makeReply(1 << 20, false) },
        { "escaped", "getEscaped", makeReply(1 << 20, true) },
    };

    bench::StandinThread standin;
    if (!standin.start([&shapes](StandinServer &server) {
            for (const Shape &shape : shapes)
                server.setRawReply(
                    QStringLiteral("WSBench.") + QLatin1String(shape.method), shape.reply);
            server.setResult("WSBench.getPing", QVariantMap { { "ok", true } });
        })) {
        out << "cannot start the stand-in\n";
        return 1;
    }
    NetworkAccessManager::setProbePort(standin.probePort());
    KorvaneAccess *access = KorvaneAccess::instance(standin.url());
    access->setDirectory(QDir(dataDir.filePath("updates")));
    access->setCallCacheEnabled(true);
    NetworkAccessManager *manager = NetworkAccessManager::instance();
    if (!manager->isNetworkAvailable()) {
        out << "stand-in not reachable\n";
        return 1;
    }

    const int cpu = bench::pinToOneCpu();
    const int rounds = 21;
    QStringList ratios;

    for (const Shape &shape : shapes) {
        const QByteArray &reply = shape.reply;
        const QVariantMap decoded = JsonCodec::instance()->parseJsonUtf8(reply);
        // Each side starts from the reply's bytes and ends with a tree it can read.
        const auto codec = [&reply] { return JsonCodec::instance()->parseJsonUtf8(reply); };
        const auto qt = [&reply] { return QJsonDocument::fromJson(reply); };
        const auto qtVariant
            = [&reply] { return QJsonDocument::fromJson(reply).toVariant().toMap(); };
        const std::vector<bench::Figure> parse = bench::compare(
            { untilReadable(codec), untilReadable(qt), untilReadable(qtVariant) }, rounds);
        const QJsonDocument doc = QJsonDocument::fromJson(reply);
        const std::vector<bench::Figure> write = bench::compare(
            {
                { {},
                    [&] { g_sink = JsonCodec::instance()->streamJson(decoded).toUtf8().size(); } },
                { {}, [&] { g_sink = doc.toJson(QJsonDocument::Compact).size(); } },
            },
            rounds);
        bool handled = true;
        const QString method = QLatin1String(shape.method);
        const std::vector<bench::Figure> path = bench::compare(
            {
                bench::Side([&] {
                    const double ms = replyHandling(method);
                    handled = handled && ms >= 0;
                    return ms;
                }),
                untilReadable(qtVariant),
                untilReadable(qt),
            },
            rounds);
        if (!handled) {
            out << "a call of the " << shape.name << " reply failed\n";
            return 1;
        }

        out << shape.name << " reply, " << reply.size() << " bytes\n";
        out << "  JsonCodec parse (UTF-8 bytes to QVariant tree): " << bench::describe(parse[0])
            << '\n';
        out << "    QJsonDocument::fromJson alone:                " << bench::describe(parse[1])
            << '\n';
        out << "    QJsonDocument::fromJson then toVariant:       " << bench::describe(parse[2])
            << '\n';
        out << "  JsonCodec write: " << bench::describe(write[0])
            << ", QJsonDocument write: " << bench::describe(write[1]) << '\n';
        out << "  call's handling of the reply: " << bench::describe(path[0])
            << ", QJsonDocument::fromJson then toVariant: " << bench::describe(path[1])
            << ", fromJson alone: " << bench::describe(path[2]) << '\n';
        out.flush();
        ratios << shapeLine("JSON reading (JsonCodec / fromJson)", shape) + ": "
                + bench::ratio(parse[0], parse[1])
               << shapeLine("JSON reading (JsonCodec / fromJson then toVariant)", shape) + ": "
                + bench::ratio(parse[0], parse[2])
               << shapeLine("JSON writing (JsonCodec / QJsonDocument)", shape) + ": "
                + bench::ratio(write[0], write[1])
               << shapeLine("call path (reply handled / fromJson then toVariant)", shape) + ": "
                + bench::ratio(path[0], path[1])
               << shapeLine("call path (reply handled / fromJson)", shape) + ": "
                + bench::ratio(path[0], path[2]);
    }

    // Both sides send the same body with the same headers to the same endpoint and read the
    // whole answer; each round is a batch of calls.
    const int batch = 50;
    QNetworkAccessManager bare;
    QNetworkRequest request(standin.url().resolved(QUrl("/json/rpc")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    request.setRawHeader("User-Agent", QCoreApplication::applicationName().toLatin1());
    const QByteArray body = R"({"method":"WSBench.getPing","params":[]})";
    const std::vector<bench::Figure> calls = bench::compare(
        {
            { {},
                [&] {
                    sequentialCalls(batch, [](QEventLoop &loop) {
                        KorvaneCall *call
                            = KorvaneAccess::instance()->createCall("WSBench", "getPing", {});
                        QObject::connect(call, &KorvaneCall::callResult, &loop, &QEventLoop::quit);
                        call->call();
                    });
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                } },
            { {},
                [&] {
                    sequentialCalls(batch, [&](QEventLoop &loop) {
                        QNetworkReply *r = bare.post(request, body);
                        QObject::connect(r, &QNetworkReply::finished, &loop, [r, &loop] {
                            r->readAll();
                            r->deleteLater();
                            loop.quit();
                        });
                    });
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                } },
        },
        rounds);
    out << "sequential non-blocking calls, " << batch << " per round\n";
    out << "  KorvaneCall: " << bench::describe(calls[0]) << "\n";
    out << "  bare POSTs:  " << bench::describe(calls[1]) << "\n";
    ratios << QStringLiteral("sequential calls (KorvaneCall / bare POSTs): ")
            + bench::ratio(calls[0], calls[1]);

    bench::printMethod(out, cpu, rounds);
    out << "Ratios (of medians):\n";
    for (const QString &line : std::as_const(ratios))
        out << "  " << line << '\n';
    return 0;
}
