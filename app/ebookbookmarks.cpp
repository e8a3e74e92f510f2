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

// Milliseconds since the epoch of the map's last-position time; false when it has none.
bool lastPositionTime(const QVariantMap &map, qint64 *ms)
{
    const auto it = map.constFind(QStringLiteral("lastPosition_timestamp"));
    if (it == map.cend())
        return false;
    bool ok = false;
    const qint64 seconds = it->toString().trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    *ms = seconds * 1000;
    return true;
}

DeviceLibraryItem *currentItem()
{
    PCAppWindow *window = PCAppWindow::instance();
    return window ? window->currentLibraryItem() : nullptr;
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
    if (!success || !m_book)
        return;
    const QVariantMap serverMap = document.userProperties();
    QVariantMap localMap;
    if (DeviceLibraryItem *item = currentItem()) {
        const QString text = item->privateData(Namespace, UserPropertiesKey);
        if (!text.isEmpty())
            localMap = JsonCodec::instance()->parseJson(text);
    }
    const QVariantMap map = newerBookmarkMap(serverMap, localMap);
    bool jump = m_ask;
    if (m_ask && !map.isEmpty()) {
        PCAppWindow *window = PCAppWindow::instance();
        // The question runs an event loop in which the book may close.
        jump = window ? window->askSwitchToLastReadPosition() : true;
        if (!m_book)
            return;
    }
    if (EBookBookmarksModel *model = m_book->bookmarksModel())
        model->reload(map, jump);
}

// ---- syncer -----------------------------------------------------------------------------------

namespace {

void syncBookmarkMap(const QString &bookId, EBook *book)
{
    EBookBookmarksModel *model = book ? book->bookmarksModel() : nullptr;
    if (!model)
        return;
    const QVariantMap map = model->modifiedBookmarksMap();
    if (map.isEmpty())
        return;
    if (DeviceLibraryItem *item = currentItem())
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
