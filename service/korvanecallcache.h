#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Replies of earlier runs, replayed while the server cannot be reached. Keyed by the MD5 digest
// of the exact request body; one file per server, written at process exit.
//
// Only successful answers of read methods belong here (see isCacheable()): an offline replay of
// a change would tell the patron it succeeded when nothing happened.
class KorvaneCallCache
{
public:
    // Created and loaded at first use from the access point's work folder and server; saved and
    // freed at process exit.
    static KorvaneCallCache *instance();
    // Saves and frees the process-wide cache now; the next instance() loads again.
    static void release();

    // Whether answers of this remote method may be stored and replayed: the get... methods and
    // the searches with their pages, never sign-in, sign-out or any change.
    static bool isCacheable(const QString &service, const QString &method);
    // The method text of a request body ("Service.method"), empty when it has none.
    static QString methodOfRequest(const QByteArray &request);

    // "%1.cache", %1 the lower-case hex MD5 of the server location's Latin-1 bytes.
    static QString fileNameFor(const QString &location);

    // Loads the cache of that server from folder/call_cache. When the network is available at
    // this moment the old file is removed instead: the run starts afresh.
    KorvaneCallCache(const QString &folder, const QString &location, bool networkAvailable);

    // The entry of that request body; an absent entry is inserted null.
    QByteArray &reply(const QByteArray &request);
    // The stored body of that request, without inserting anything.
    QByteArray storedReply(const QByteArray &request) const;
    bool contains(const QByteArray &request) const;

    // Writes the file atomically. False when it could not be written.
    bool save() const;

    QString path() const { return m_path; }
    int count() const { return int(m_replies.size()); }

    // The file format, also used by tests: qint32 count, then key and value QByteArrays, in the
    // stream format of Qt 4.8.
    static QByteArray serialize(const QMap<QByteArray, QByteArray> &replies);
    // False for a damaged stream (short read, impossible count or key); replies is then empty.
    static bool deserialize(const QByteArray &data, QMap<QByteArray, QByteArray> *replies);

private:
    static QByteArray keyOf(const QByteArray &request);

    QString m_path;
    QMap<QByteArray, QByteArray> m_replies;
};
