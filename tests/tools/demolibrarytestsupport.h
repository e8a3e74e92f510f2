/*
 * Builds one DemoLibrary per test and gives the tests short ways to call it. startLibrary()
 * creates the library on the heap and pins its clock, and stopLibrary() deletes it, so every other
 * member needs startLibrary() to have run first. call() passes a method name and its parameters to
 * the library's answer() and returns the whole reply. result() and error() pick out the reply's
 * "result" or "error" part, and signIn(), statusOf() and the free helpers build on them.
 */
#pragma once

// A fresh demo library for each test, its clock standing at the same moment, and the calls the
// tests of its parts make to it.

#include "demolibrary.h"

#include <QDateTime>
#include <QTimeZone>

namespace demotest {

// One day in milliseconds; the LL suffix makes the whole product 64-bit rather than int.
inline constexpr qint64 Day = 24 * 3600 * 1000LL;

// Reads attributes[BookStatus]; a missing attributes map or status gives an empty string, which
// tests use to recognise a document seen without a patron.
inline QString status(const QVariantMap &document)
{
    return document.value(QStringLiteral("attributes"))
        .toMap()
        .value(QLatin1String(demo::attr::BookStatus))
        .toString();
}

// Looks up key, then inner inside the map found there; a missing level at either step yields an
// invalid QVariant.
inline QVariant valueOf(const QVariantMap &map, const char *key, const char *inner = nullptr)
{
    QVariant v = map.value(QLatin1String(key));
    if (inner)
        v = v.toMap().value(QLatin1String(inner));
    return v;
}

// Each test's own demo library, made in init() and ended in cleanup().
class DemoLibraryFixture
{
public:
    // m_start is kept so tests can compare reply timestamps with the pinned clock until they
    // advance it.
    void startLibrary()
    {
        m_lib = new DemoLibrary;
        m_start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
        m_lib->setCurrentTime(m_start);
    }
    // Nulling the pointer makes a second call delete nothing.
    void stopLibrary()
    {
        delete m_lib;
        m_lib = nullptr;
    }

    QVariantMap call(
        const QString &method, const QVariantList &params, const QString &version = QString());
    QVariant result(const QString &method, const QVariantList &params);
    QVariantMap error(const QString &method, const QVariantList &params);
    QString signIn(const QString &library, int patron, bool sticky = true);
    // Documents of the library with the given number of copies, e-books first.
    QStringList documentsWithCopies(const QString &library, int copies) const;
    QString statusOf(const QString &token, const QString &documentId);

    DemoLibrary *m_lib = nullptr;
    QDateTime m_start;
};

inline QVariantMap DemoLibraryFixture::call(
    const QString &method, const QVariantList &params, const QString &version)
{
    return m_lib->answer(method, params, version);
}

// Logs method and error and returns an invalid QVariant on an error reply, so callers can test
// isValid() instead of inspecting the map.
inline QVariant DemoLibraryFixture::result(const QString &method, const QVariantList &params)
{
    const QVariantMap reply = call(method, params);
    if (reply.contains(QStringLiteral("error"))) {
        qWarning() << method << reply.value(QStringLiteral("error"));
        return QVariant();
    }
    return reply.value(QStringLiteral("result"));
}

// An empty map when the reply carries no error part.
inline QVariantMap DemoLibraryFixture::error(const QString &method, const QVariantList &params)
{
    return call(method, params).value(QStringLiteral("error")).toMap();
}

// patron is an index into the library's patron list, not a card number. The library's own natureId
// goes in as the fourth parameter. A failed sign-in yields an empty string.
inline QString DemoLibraryFixture::signIn(const QString &library, int patron, bool sticky)
{
    const int i = m_lib->data().libraryIndex(library);
    const demo::Patron &p = m_lib->data().libraries.at(i).patrons.at(patron);
    const QVariantMap r = result(QStringLiteral("WSAuthNimbo.authenticatePatron"),
        { library, p.card, p.pin, m_lib->data().libraries.at(i).natureId, sticky })
                              .toMap();
    return r.value(QStringLiteral("token")).toString();
}

// A document with no entry in l.copies counts as 0 copies. Within each group the order follows
// data().documents.
inline QStringList DemoLibraryFixture::documentsWithCopies(const QString &library, int copies) const
{
    const demo::Library &l = m_lib->data().libraries.at(m_lib->data().libraryIndex(library));
    QStringList ebooks, others;
    for (const demo::Document &d : m_lib->data().documents) {
        if (l.copies.value(d.id, 0) == copies)
            (d.format == QLatin1String("EPUB") ? ebooks : others) << d.id;
    }
    return ebooks + others;
}

// Empty when getDocument fails or the document has no status.
inline QString DemoLibraryFixture::statusOf(const QString &token, const QString &documentId)
{
    return status(result(QStringLiteral("WSDocMgmt.getDocument"), { token, documentId }).toMap());
}

} // namespace demotest
