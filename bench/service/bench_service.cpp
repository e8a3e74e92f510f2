// Figures for the service layer, each as a ratio to what Qt does on its own:
//  - JsonCodec parse and write of a reply of about 1 MB against QJsonDocument's parse and write;
//  - sequential non-blocking calls per second against the stand-in service against bare
//    QNetworkAccessManager POSTs to the same endpoint.
#include "jsoncodec.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "standinserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextStream>

#include <functional>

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

// One warm-up, then the best of a few runs.
double bestMs(int runs, const std::function<void()> &work)
{
    work();
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        best = qMin(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

double callsPerSecond(int count, const std::function<void(QEventLoop &)> &start)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        QEventLoop loop;
        start(loop);
        loop.exec();
    }
    return count / (clock.nsecsElapsed() / 1e9);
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

    volatile qsizetype sink = 0;
    const double codecParse = bestMs(
        5, [&] { sink = JsonCodec::instance()->parseJson(QString::fromUtf8(reply)).size(); });
    const double qtParse
        = bestMs(5, [&] { sink = QJsonDocument::fromJson(reply).object().size(); });
    const double codecWrite
        = bestMs(5, [&] { sink = JsonCodec::instance()->streamJson(decoded).toUtf8().size(); });
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    const double qtWrite = bestMs(5, [&] { sink = doc.toJson(QJsonDocument::Compact).size(); });

    out << "reply size: " << reply.size() << " bytes\n";
    out << "JsonCodec parse: " << codecParse << " ms, QJsonDocument parse: " << qtParse
        << " ms, ratio " << codecParse / qtParse << '\n';
    out << "JsonCodec write: " << codecWrite << " ms, QJsonDocument write: " << qtWrite
        << " ms, ratio " << codecWrite / qtWrite << '\n';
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

    const int count = 500;
    const double callRate = callsPerSecond(count, [](QEventLoop &loop) {
        KorvaneCall *call = KorvaneAccess::instance()->createCall("WSBench", "ping", {});
        QObject::connect(call, &KorvaneCall::callResult, &loop, &QEventLoop::quit);
        call->call();
    });

    QNetworkAccessManager bare;
    QNetworkRequest request(server.url().resolved(QUrl("/json/rpc")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    const QByteArray body = R"({"method":"WSBench.ping","params":[]})";
    const double bareRate = callsPerSecond(count, [&](QEventLoop &loop) {
        QNetworkReply *r = bare.post(request, body);
        QObject::connect(r, &QNetworkReply::finished, &loop, [r, &loop] {
            r->readAll();
            r->deleteLater();
            loop.quit();
        });
    });

    out << "non-blocking calls: " << callRate << " per s, bare POSTs: " << bareRate
        << " per s, ratio " << callRate / bareRate << '\n';
    return 0;
}
