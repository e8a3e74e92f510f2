// Figures for the service layer, each as a ratio to what Qt does on its own:
//  - JsonCodec parse and write of a reply of about 1 MB against QJsonDocument's parse alone, its
//    parse followed by toVariant (Qt's own way to the same tree), and its write;
//  - batches of sequential non-blocking calls against the stand-in service against bare
//    QNetworkAccessManager POSTs of the same body with the same headers to the same endpoint.
#include "benchtiming.h"
#include "jsoncodec.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "standinserver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextStream>

#include <functional>
#include <vector>

namespace {

QByteArray makeReply(int targetBytes)
{
    QVariantList documents;
    QByteArray json;
    for (int i = 0; json.size() < targetBytes; ++i) {
        QVariantMap doc;
        doc.insert("id", QStringLiteral("doc-%1").arg(i));
        doc.insert("title", QString::fromUtf8("Über die Bücher, Band %1 — «Vol. %1»").arg(i));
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
    return QJsonDocument::fromVariant(QVariantMap { { "result", documents } })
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out.setRealNumberPrecision(3);
    out.setRealNumberNotation(QTextStream::FixedNotation);

    const QByteArray reply = makeReply(1 << 20);
    const QString replyText = QString::fromUtf8(reply);
    const QVariantMap decoded = JsonCodec::instance()->parseJson(replyText);

    const int cpu = bench::pinToOneCpu();
    const int rounds = 15;
    bench::printMethod(out, cpu, rounds);

    // Each side starts from the reply's bytes and ends with a tree it can read.
    volatile qsizetype sink = 0;
    const std::vector<bench::Figure> parse = bench::compare(
        {
            { {}, [&] { sink = JsonCodec::instance()->parseJsonUtf8(reply).size(); } },
            { {}, [&] { sink = QJsonDocument::fromJson(reply).object().size(); } },
            { {}, [&] { sink = QJsonDocument::fromJson(reply).toVariant().toMap().size(); } },
        },
        rounds);
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    const std::vector<bench::Figure> write = bench::compare(
        {
            { {}, [&] { sink = JsonCodec::instance()->streamJson(decoded).toUtf8().size(); } },
            { {}, [&] { sink = doc.toJson(QJsonDocument::Compact).size(); } },
        },
        rounds);

    out << "reply size: " << reply.size() << " bytes\n";
    out << "JsonCodec parse (UTF-8 bytes to QVariant tree): " << bench::describe(parse[0]) << '\n';
    out << "  QJsonDocument::fromJson alone:                " << bench::describe(parse[1])
        << ", ratio " << bench::ratio(parse[0], parse[1]) << '\n';
    out << "  QJsonDocument::fromJson then toVariant:       " << bench::describe(parse[2])
        << ", ratio " << bench::ratio(parse[0], parse[2]) << '\n';
    out << "JsonCodec write: " << bench::describe(write[0])
        << ", QJsonDocument write: " << bench::describe(write[1]) << ", ratio "
        << bench::ratio(write[0], write[1]) << '\n';
    out.flush();

    StandinServer server;
    if (!server.start()) {
        out << "cannot start the stand-in\n";
        return 1;
    }
    server.setResult("WSBench.ping", QVariantMap { { "ok", true } });
    NetworkAccessManager::setProbePort(server.probePort());
    KorvaneAccess::instance(server.url());
    NetworkAccessManager *manager = NetworkAccessManager::instance();
    if (!manager->isNetworkAvailable()) {
        out << "stand-in not reachable\n";
        return 1;
    }

    // Both sides send the same body with the same headers to the same endpoint and read the
    // whole answer; each round is a batch of calls.
    const int batch = 50;
    QNetworkAccessManager bare;
    QNetworkRequest request(server.url().resolved(QUrl("/json/rpc")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    request.setRawHeader("User-Agent", QCoreApplication::applicationName().toLatin1());
    const QByteArray body = R"({"method":"WSBench.ping","params":[]})";
    const std::vector<bench::Figure> calls = bench::compare(
        {
            { {},
                [&] {
                    sequentialCalls(batch, [](QEventLoop &loop) {
                        KorvaneCall *call
                            = KorvaneAccess::instance()->createCall("WSBench", "ping", {});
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
    out << "  bare POSTs:  " << bench::describe(calls[1]) << ", ratio (call / bare) "
        << bench::ratio(calls[0], calls[1]) << '\n';
    return 0;
}
