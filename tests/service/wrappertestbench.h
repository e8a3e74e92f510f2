#pragma once

#include "demolibrary.h"
#include "demolibraryserver.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "standinserver.h"
#include "wsbase.h"

#include <QObject>
#include <QTest>

#include <functional>
#include <memory>

// One request of a table: makes a wrapper as a child of the given owner, calls one method and
// gives back what the method returned, reduced to a comparable value.
using RequestInvoke = std::function<QVariant(QObject *owner)>;
Q_DECLARE_METATYPE(RequestInvoke)

// The demo library behind the stand-in, reached the way the program reaches its server.
class WrapperTestBench
{
public:
    StandinServer server;
    std::unique_ptr<DemoLibrary> demo;
    QString token; // a signed-in patron of library 1001
    QString otherToken; // another patron of the same library

    bool start()
    {
        reset();
        if (server.start() == 0)
            return false;
        NetworkAccessManager::setProbePort(server.probePort());
        KorvaneAccess::instance(server.url());
        return NetworkAccessManager::instance()->isNetworkAvailable();
    }

    // A fresh demo library with its two patrons signed in; every test row starts from it.
    void reset()
    {
        demo = std::make_unique<DemoLibrary>();
        serveDemoLibrary(server, *demo);
        server.clearRequests();
        token = signIn(QStringLiteral("10010001"), QStringLiteral("1111"));
        otherToken = signIn(QStringLiteral("10010002"), QStringLiteral("2222"));
    }

    // Calls the demo library straight, without a request.
    QVariantMap direct(const QString &method, const QVariantList &params)
    {
        return demo->answer(method, params);
    }

    // Signs in straight at the demo library, without a request.
    QString signIn(const QString &card, const QString &pin)
    {
        return demo
            ->answer(QStringLiteral("WSAuthNimbo.authenticatePatron"),
                { QStringLiteral("1001"), card, pin, QString(), true })
            .value(QStringLiteral("result"))
            .toMap()
            .value(QStringLiteral("token"))
            .toString();
    }

    // Documents of library 1001 with that many copies, e-books first.
    QStringList documentsWithCopies(int copies) const
    {
        const demo::Library &l = demo->data().libraries.first();
        QStringList ebooks, others;
        for (const demo::Document &d : demo->data().documents) {
            if (l.copies.value(d.id, 0) == copies)
                (d.format == QLatin1String("EPUB") ? ebooks : others) << d.id;
        }
        return ebooks + others;
    }
};

inline void addRequestColumns()
{
    QTest::addColumn<RequestInvoke>("invoke");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVariant>("returned");
}

// A row: the call, the exact body the stand-in receives ("" when nothing may be sent; "TOKEN"
// and "OTHER" stand for the two patrons' tokens) and the value the method returns.
inline void addRequestRow(
    const char *name, const RequestInvoke &invoke, const QByteArray &body, const QVariant &returned)
{
    QTest::newRow(name) << invoke << body << returned;
}

inline bool wrappersIdle(const QObject &owner)
{
    const QList<WSBase *> wrappers = owner.findChildren<WSBase *>();
    for (const WSBase *w : wrappers) {
        if (w->isCallPending())
            return false;
    }
    return true;
}

inline void runRequestRow(WrapperTestBench &bench)
{
    QFETCH(RequestInvoke, invoke);
    QFETCH(QByteArray, body);
    QFETCH(QVariant, returned);

    bench.server.clearRequests();
    QObject owner;
    const QVariant value = invoke(&owner);
    QCOMPARE(value, returned);
    // A refused request never started a call, so nothing can still go out.
    QTRY_VERIFY(wrappersIdle(owner));
    const QList<StandinRequest> requests = bench.server.requests();
    if (body.isEmpty()) {
        QVERIFY(requests.isEmpty());
        return;
    }
    QCOMPARE(requests.size(), 1);
    QByteArray expected = body;
    expected.replace("TOKEN", bench.token.toUtf8()).replace("OTHER", bench.otherToken.toUtf8());
    QCOMPARE(requests.first().body, expected);
}
