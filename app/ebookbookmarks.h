#pragma once

// The two copies of a book's bookmarks and reading position: the local one in the book's
// library record and the service one in the document's user properties. The loader brings the
// newer into the reader when a book opens; the syncer writes the reader's map to both.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class EBook;
class WSDocMgmt;
class WSTDocument;

// The copy whose "lastPosition_timestamp" (seconds) is later; the service copy on equal times
// and when neither has one. An empty copy always loses to a non-empty one.
QVariantMap newerBookmarkMap(const QVariantMap &serverMap, const QVariantMap &localMap);
// The map a load that read the service's copy brings in: the newer of the two copies as they
// were when last read, with what the local copy kept while the service's copy was unknown (edited
// bookmarks, the place read to) put over it unless the service holds a later change of it.
// mergedChanges tells whether the local copy held such changes.
QVariantMap mergedBookmarkMap(
    const QVariantMap &serverMap, const QVariantMap &localMap, bool *mergedChanges = nullptr);

class EBookBookmarkLoader : public QObject
{
    Q_OBJECT

public:
    // Starts by itself after a short wait and deletes itself when done.
    EBookBookmarkLoader(const QString &bookId, EBook *book, bool ask);

    static constexpr int StartDelayMs = 200;

public slots:
    void loadBookmarks();
    void onBookAboutToClose();
    void onResult(bool success, const WSTDocument &document);

private:
    QString m_bookId;
    QPointer<EBook> m_book;
    bool m_ask;
    QPointer<WSDocMgmt> m_call;
};

class EBookBookmarkSyncer : public QObject
{
    Q_OBJECT

public:
    // Does its work here (the service call waits in a nested event loop) and deletes itself
    // afterwards.
    EBookBookmarkSyncer(const QString &bookId, EBook *book);
};
