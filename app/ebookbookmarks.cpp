#include "ebookbookmarks.h"

#include "devicelibrary.h"
#include "digitallibrary.h"
#include "ebook.h"
#include "ebookbookmarksmodel.h"
#include "jsoncodec.h"
#include "pcappwindow.h"
#include "wscatalogueservices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

namespace {

const QString Namespace = QStringLiteral("vellox");
const QString UserPropertiesKey = QStringLiteral("userProperties");
const QString LastPositionKey = QStringLiteral("lastPosition_position");
const QString LastPositionTimeKey = QStringLiteral("lastPosition_timestamp");

// Milliseconds since the epoch of the map's last-position time; false when it has none.
bool lastPositionTime(const QVariantMap &map, qint64 *ms)
{
    const auto it = map.constFind(LastPositionTimeKey);
    if (it == map.cend())
        return false;
    bool ok = false;
    const qint64 seconds = it->toString().trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    *ms = seconds * 1000;
    return true;
}

// The book's own library item, never that of another book the window has moved on to.
DeviceLibraryItem *libraryItemOf(const QString &bookId)
{
    PCAppWindow *window = PCAppWindow::instance();
    return window ? window->libraryItemOf(bookId) : nullptr;
}

// The local copy; empty when the book has no library item or no text there.
QVariantMap localCopyOf(const QString &bookId)
{
    DeviceLibraryItem *item = libraryItemOf(bookId);
    const QString text = item ? item->privateData(Namespace, UserPropertiesKey) : QString();
    return text.isEmpty() ? QVariantMap() : JsonCodec::instance()->parseJson(text);
}

// Keeps the bookmarks the patron edited before the service's copy was read in the local copy,
// over what it holds; the service's copy is left alone. With newest set the map takes the
// reader's last position and time, so that it wins over the service's copy at the next load:
// the patron's edits are then the latest word. Otherwise the local copy keeps its time, and a
// load that lands later still picks the newer copy and puts the edits over it.
void keepEditsLocally(const QString &bookId, EBookBookmarksModel *model, bool newest)
{
    DeviceLibraryItem *item = libraryItemOf(bookId);
    if (!item || !model->hasEditsBeforeLoad())
        return;
    QVariantMap map = model->withEditsOver(localCopyOf(bookId));
    if (newest) {
        const QVariantMap current = model->modifiedBookmarksMap();
        for (const QString &key : { LastPositionKey, LastPositionTimeKey }) {
            if (current.contains(key))
                map.insert(key, current.value(key));
        }
    }
    item->setPrivateData(Namespace, UserPropertiesKey, JsonCodec::instance()->streamJson(map));
}

} // namespace

QVariantMap newerBookmarkMap(const QVariantMap &serverMap, const QVariantMap &localMap)
{
    if (serverMap.isEmpty())
        return localMap;
    if (localMap.isEmpty())
        return serverMap;
    qint64 serverTime = 0;
    qint64 localTime = 0;
    const bool serverHasTime = lastPositionTime(serverMap, &serverTime);
    const bool localHasTime = lastPositionTime(localMap, &localTime);
    const bool serverEarlier = localHasTime
        && (!serverHasTime
            || QDateTime::fromMSecsSinceEpoch(serverTime)
                < QDateTime::fromMSecsSinceEpoch(localTime));
    return serverEarlier ? localMap : serverMap;
}

// ---- loader -----------------------------------------------------------------------------------

EBookBookmarkLoader::EBookBookmarkLoader(const QString &bookId, EBook *book, bool ask)
    : QObject(QCoreApplication::instance())
    , m_bookId(bookId)
    , m_book(book)
    , m_ask(ask)
{
    QTimer::singleShot(StartDelayMs, this, &EBookBookmarkLoader::loadBookmarks);
}

void EBookBookmarkLoader::loadBookmarks()
{
    const QString token = DigitalLibrary::instance()->patronToken();
    if (!m_book || token.isEmpty()) {
        deleteLater();
        return;
    }
    connect(m_book, &EBook::aboutToClose, this, &EBookBookmarkLoader::onBookAboutToClose);
    connect(m_book, &QObject::destroyed, this, &EBookBookmarkLoader::onBookAboutToClose);
    m_call = new WSDocMgmt(this, SLOT(onResult(bool,WSTDocument)));
    if (!m_call->getDocument(token, m_bookId))
        onResult(false, WSTDocument());
}

void EBookBookmarkLoader::onBookAboutToClose()
{
    // The patron leaves before the service answered: edits made meanwhile are the latest word.
    if (m_book && m_book->bookmarksModel() && !m_book->bookmarksModel()->isLoaded())
        keepEditsLocally(m_bookId, m_book->bookmarksModel(), true);
    if (m_call) {
        disconnect(m_call, nullptr, this, nullptr);
        WSDocMgmt *call = m_call;
        m_call = nullptr;
        call->deleteLater();
    }
    if (m_book)
        disconnect(m_book, nullptr, this, nullptr);
    m_book = nullptr;
    deleteLater();
}

void EBookBookmarkLoader::onResult(bool success, const WSTDocument &document)
{
    deleteLater();
    if (!m_book || !m_book->bookmarksModel())
        return;
    EBookBookmarksModel *model = m_book->bookmarksModel();
    const QVariantMap localMap = localCopyOf(m_bookId);
    // Without an answer the service's copy is unknown, not empty: the local copy is all there is
    // to show, and the model stays unloaded, so that nothing is written over the service's copy.
    QVariantMap map = success ? newerBookmarkMap(document.userProperties(), localMap) : localMap;
    // What the patron did before the answer came is newer than either copy.
    const bool edited = model->hasEditsBeforeLoad();
    if (edited)
        map = model->withEditsOver(map);
    // A failed load leaves the model on the local copy only; edits made before the answer are in
    // neither stored copy, so the reader is told to save them.
    const auto settle = [model, success, edited] {
        if (success)
            model->setLoaded(true);
        else
            model->setLocalCopyOnly();
        if (edited)
            emit model->modelEdited();
    };
    // Nothing known on either side leaves the bookmarks the reader holds alone.
    if (map.isEmpty() && (!success || model->rowCount() > 0)) {
        settle();
        return;
    }
    bool jump = m_ask;
    if (m_ask && !map.isEmpty()) {
        PCAppWindow *window = PCAppWindow::instance();
        // The question runs an event loop in which the book may close.
        jump = window ? window->askSwitchToLastReadPosition() : true;
        if (!m_book)
            return;
    }
    model = m_book->bookmarksModel();
    // The question's event loop may have let the patron edit again.
    if (model->hasEditsBeforeLoad())
        map = model->withEditsOver(map);
    model->reload(map, jump);
    settle();
}

// ---- syncer -----------------------------------------------------------------------------------

namespace {

void syncBookmarkMap(const QString &bookId, EBook *book)
{
    EBookBookmarksModel *model = book ? book->bookmarksModel() : nullptr;
    if (!model)
        return;
    if (!model->isLoaded()) {
        // Before a load has brought the service's answer the map may lack what the copies hold:
        // written back, it would turn the patron's bookmarks into none. Only the patron's own
        // edits are kept, over the local copy; the service's copy stays as it is until a load
        // has read it. While a load is still on its way the local copy keeps its time, so that
        // the load still finds the newer copy.
        keepEditsLocally(bookId, model, model->isLocalCopyOnly());
        return;
    }
    const QVariantMap map = model->modifiedBookmarksMap();
    if (map.isEmpty())
        return;
    if (DeviceLibraryItem *item = libraryItemOf(bookId))
        item->setPrivateData(Namespace, UserPropertiesKey, JsonCodec::instance()->streamJson(map));
    // The patron's own copy: without a patron there is nobody to send it for.
    const QString token = DigitalLibrary::instance()->patronToken();
    if (token.isEmpty() || bookId.isEmpty())
        return;
    // On the stack and without parent: nothing the nested event loop deletes can take it along.
    WSDocMgmt call;
    call.changeDocumentUserProperties(token, bookId, false, map);
}

} // namespace

EBookBookmarkSyncer::EBookBookmarkSyncer(const QString &bookId, EBook *book)
    : QObject(QCoreApplication::instance())
{
    syncBookmarkMap(bookId, book);
    deleteLater();
}
