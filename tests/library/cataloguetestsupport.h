#pragma once

// Shared fixture of the catalogue model tests: the stand-in service with the demo library, an
// account connected to a library, and small helpers to script answers and read what was sent.

#include "cataloguesupport.h"
#include "demolibrary.h"
#include "demolibraryserver.h"
#include "digitallibrary.h"
#include "documentattributes.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "networksettled.h"
#include "standinserver.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace cataloguetest {

inline const QString LibraryStock = QLatin1String(SearchSource::LibraryStock);
inline const QString CanLoan = QLatin1String(SearchSource::CanLoan);
inline const QString Shop = QLatin1String(SearchSource::Shop);
inline const QString Ebook = QLatin1String(SearchSource::Ebook);
inline const QString Audiobook = QLatin1String(SearchSource::Audiobook);

// A document record as the service gives it, with a title and a year.
inline QVariantMap documentMap(const QString &id, const QString &title = QString())
{
    QVariantMap attributes;
    attributes.insert(documentAttributeGuid(AttrTitle), title.isEmpty() ? id : title);
    attributes.insert(documentAttributeGuid(AttrAuthor), QStringLiteral("Author of ") + id);
    return QVariantMap { { QStringLiteral("documentID"), id },
        { QStringLiteral("documentMasterID"), id }, { QStringLiteral("attributes"), attributes } };
}

// `count` documents named prefix-first ... prefix-(first + count - 1).
inline QVariantList documentMaps(const QString &prefix, int first, int count)
{
    QVariantList list;
    for (int i = first; i < first + count; ++i)
        list.append(documentMap(QStringLiteral("%1-%2").arg(prefix).arg(i)));
    return list;
}

inline QStringList textsOf(const QVariant &value)
{
    QStringList texts;
    for (const QVariant &v : value.toList())
        texts.append(v.toString());
    return texts;
}

// The sort options of the catalogue's book lists: option, key, descending.
inline void addSortKeyRows()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("descending");

    QTest::newRow("Title") << 0 << documentAttributeGuid(AttrTitle) << false;
    QTest::newRow("Author") << 1 << documentAttributeGuid(AttrAuthor) << false;
    QTest::newRow("Rating") << 2 << QStringLiteral("rating") << true;
    QTest::newRow("Newest") << 3 << documentAttributeGuid(AttrYear) << true;
}

// Libraries whose id starts with "cfg-" are the demo's first library under that id, with global
// catalogue search when the id holds "-g1" and without audiobooks when it holds "-a0".
class CatalogueFixture
{
public:
    StandinServer server;
    DemoLibrary demo;
    QTemporaryDir dataDir;

    bool start()
    {
        if (!dataDir.isValid())
            return false;
        qputenv("APPDATA", dataDir.path().toUtf8());
        // The data folder inside the temporary one: the fallback name would put it beside.
        qApp->setProperty("CacheDirectoryName", QStringLiteral("/Catalogue/"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_library_catalogue"));
        if (server.start() == 0)
            return false;
        serveDemoLibrary(server, demo);
        server.setMethodHandler(QStringLiteral("WSLibraryMgmt.getLibraryByID"),
            [this](const StandinRequest &request) { return libraryAnswer(request); });
        NetworkAccessManager::setProbePort(server.probePort());
        KorvaneAccess::instance(server.url());
        return NetworkAccessManager::instance()->isNetworkAvailable();
    }

    // Connects the account to a library; the demo's libraries are "1001" and up.
    static bool connectTo(const QString &libraryId)
    {
        DigitalLibrary::instance()->setNatureName(QStringLiteral("nimbo-us"));
        return DigitalLibrary::instance()->connectToLibrary(QStringLiteral("nimbo-us"), libraryId);
    }

    static QString configuredLibrary(bool globalSearch, bool audioBooks, int serial)
    {
        return QStringLiteral("cfg-%1-g%2-a%3")
            .arg(serial)
            .arg(globalSearch ? 1 : 0)
            .arg(audioBooks ? 1 : 0);
    }

    // Waits until `count` requests of the method have come in.
    bool waitForRequests(const QString &method, int count)
    {
        return QTest::qWaitFor(
            [&] { return server.requestsFor(method).size() >= count; }, EventWaitMs);
    }

    QVariantList lastParams(const QString &method) const
    {
        const QList<StandinRequest> requests = server.requestsFor(method);
        return requests.isEmpty() ? QVariantList() : requests.last().params;
    }

    void clearSettings()
    {
        QSettings *settings = DigitalLibrary::instance()->settings();
        settings->remove(QStringLiteral("Categories"));
        settings->remove(QStringLiteral("Search"));
    }

    // A case starts afresh: the scripted answers of these methods go, and so do the faults, the
    // requests seen and the saved filters.
    void reset(const QStringList &methods)
    {
        for (const QString &method : methods)
            server.removeMethod(method);
        server.clearFaults();
        server.clearRequests();
        clearSettings();
    }

    // The id of a library not used before in this run, with these settings.
    QString newLibraryId(bool globalSearch, bool audioBooks)
    {
        return configuredLibrary(globalSearch, audioBooks, ++m_serial);
    }

    // Connects the account to a library not used before in this run, with these settings, and
    // checks that the account took them.
    bool connectToNewLibrary(bool globalSearch, bool audioBooks)
    {
        return connectTo(newLibraryId(globalSearch, audioBooks))
            && DigitalLibrary::instance()->isAllowGlobalCatalogSearch() == globalSearch;
    }

    // Starts the stand-in and connects the account to the demo's first library.
    bool startWithDemoLibrary() { return start() && connectTo(QStringLiteral("1001")); }

private:
    int m_serial = 0;

    StandinReply libraryAnswer(const StandinRequest &request)
    {
        const QString id = request.params.value(1).toString();
        if (!id.startsWith(QLatin1String("cfg-"))) {
            const QVariantMap reply = demo.answer(request.rpcMethod, request.params);
            if (reply.contains(QStringLiteral("error"))) {
                const QVariantMap error = reply.value(QStringLiteral("error")).toMap();
                return StandinReply::error(error.value(QStringLiteral("code")),
                    error.value(QStringLiteral("msg")).toString());
            }
            return StandinReply::result(reply.value(QStringLiteral("result")));
        }
        const QVariantMap base
            = demo.answer(request.rpcMethod, { QStringLiteral("nimbo-us"), QStringLiteral("1001") })
                  .value(QStringLiteral("result"))
                  .toMap();
        QVariantMap record = base;
        record.insert(QStringLiteral("ID"), id);
        record.insert(
            QStringLiteral("allowGlobalCatalogSearch"), id.contains(QLatin1String("-g1")));
        if (id.contains(QLatin1String("-a0"))) {
            QVariantMap sources = record.value(QStringLiteral("searchSources")).toMap();
            for (auto it = sources.begin(); it != sources.end(); ++it) {
                QVariantMap purpose = it.value().toMap();
                QStringList keys = textsOf(purpose.value(QStringLiteral("searchSources")));
                keys.removeAll(Audiobook);
                purpose.insert(QStringLiteral("searchSources"), keys);
                it.value() = purpose;
            }
            record.insert(QStringLiteral("searchSources"), sources);
        }
        return StandinReply::result(record);
    }
};

// Shows the filter labels of one translation context in another language.
class LabelTranslator : public QTranslator
{
public:
    explicit LabelTranslator(const char *context)
        : m_context(context)
    { }
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, m_context) != 0)
            return QString();
        const QString text = QString::fromUtf8(sourceText);
        if (text == QLatin1String("All Titles"))
            return QStringLiteral("Alle Titel");
        if (text == QLatin1String("Available Now"))
            return QStringLiteral("Jetzt ausleihbar");
        return QString();
    }

private:
    const char *m_context;
};

} // namespace cataloguetest
