#include "ebookbookmarks.h"

#include "devicelibrary.h"
#include "digitallibrary.h"
#include "ebook.h"
#include "ebookbookmarksmodel.h"
#include "jsoncodec.h"
#include "pcappwindow.h"
#include "recordroom.h"
#include "screen.h"
#include "wscatalogueservices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

namespace {

const QString Namespace = QString::fromLatin1(devices::RecordRoom::kBookNamespace);
const QString UserPropertiesKey = QStringLiteral("userProperties");
const QString LastPositionKey = QStringLiteral("lastPosition_position");
const QString LastPositionTimeKey = QStringLiteral("lastPosition_timestamp");
// Beside the bookmark keys, the local copy tells what it holds that the service's copy has not
// taken yet: "unmerged_position" ("1") the last position, "unmerged_bookmarks" the locations
// of edited bookmarks (a JSON array as text), and "unmerged_since" the copy's own
// "lastPosition_timestamp" from before the first of them (absent when it had none). They are no
// bookmark keys, so that a reload drops them, and the service never sees them.
const QString UnmergedPositionKey = QStringLiteral("unmerged_position");
const QString UnmergedBookmarksKey = QStringLiteral("unmerged_bookmarks");
const QString UnmergedSinceKey = QStringLiteral("unmerged_since");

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

// The local copy wins when the service's copy is empty or has an earlier last-position time.
bool localCopyIsNewer(const QVariantMap &serverMap, const QVariantMap &localMap)
{
    if (serverMap.isEmpty())
        return true;
    if (localMap.isEmpty())
        return false;
    qint64 serverTime = 0;
    qint64 localTime = 0;
    const bool serverHasTime = lastPositionTime(serverMap, &serverTime);
    const bool localHasTime = lastPositionTime(localMap, &localTime);
    return localHasTime
        && (!serverHasTime
            || QDateTime::fromMSecsSinceEpoch(serverTime)
                < QDateTime::fromMSecsSinceEpoch(localTime));
}

// What the patron did that the service's copy has not taken yet, as the local copy records it:
// changes made while that copy was unknown, and those of a save that has not reached it.
struct UnmergedChanges
{
    bool position = false;
    QStringList bookmarks;
    QString since;

    bool any() const { return position || !bookmarks.isEmpty(); }
    void addBookmarks(const QStringList &locations)
    {
        for (const QString &location : locations) {
            if (!bookmarks.contains(location))
                bookmarks << location;
        }
    }
};

// Takes the record of unmerged changes out of a local copy.
UnmergedChanges takeUnmerged(QVariantMap *local)
{
    UnmergedChanges changes;
    changes.position = local->take(UnmergedPositionKey).toString() == QLatin1String("1");
    const QJsonDocument list
        = QJsonDocument::fromJson(local->take(UnmergedBookmarksKey).toString().toUtf8());
    for (const QJsonValue &location : list.array()) {
        if (location.isString() && !changes.bookmarks.contains(location.toString()))
            changes.bookmarks << location.toString();
    }
    changes.since = local->take(UnmergedSinceKey).toString();
    return changes;
}

void putUnmerged(QVariantMap *local, const UnmergedChanges &changes)
{
    if (!changes.any())
        return;
    if (changes.position)
        local->insert(UnmergedPositionKey, QStringLiteral("1"));
    if (!changes.bookmarks.isEmpty()) {
        const QJsonDocument list(QJsonArray::fromStringList(changes.bookmarks));
        local->insert(UnmergedBookmarksKey, QString::fromUtf8(list.toJson(QJsonDocument::Compact)));
    }
    if (!changes.since.isEmpty())
        local->insert(UnmergedSinceKey, changes.since);
}

// Takes the record out of a local copy that is to record more: one that recorded nothing yet
// starts from the copy's own last-position time.
UnmergedChanges takeUnmergedToAdd(QVariantMap *local)
{
    UnmergedChanges changes = takeUnmerged(local);
    if (!changes.any())
        changes.since = local->value(LastPositionTimeKey).toString();
    return changes;
}

// The book's own library item, never that of another book the window has moved on to.
DeviceLibraryItem *libraryItemOf(const QString &bookId)
{
    PCAppWindow *window = PCAppWindow::instance();
    return window ? window->libraryItemOf(bookId) : nullptr;
}

// The local copy; empty when the book has no library item or no text there.
QVariantMap localCopyOf(DeviceLibraryItem *item)
{
    const QString text = item ? item->privateData(Namespace, UserPropertiesKey) : QString();
    return text.isEmpty() ? QVariantMap() : JsonCodec::instance()->parseJson(text);
}

QVariantMap localCopyOf(const QString &bookId)
{
    return localCopyOf(libraryItemOf(bookId));
}

// Writes the map, with the record of unmerged changes, as the local copy.
void writeLocalCopy(DeviceLibraryItem *item, QVariantMap map, const UnmergedChanges &changes)
{
    putUnmerged(&map, changes);
    item->setPrivateData(Namespace, UserPropertiesKey, JsonCodec::instance()->streamJson(map));
}

// Keeps what the patron did before the service's copy was read in the local copy, over what it
// holds, and records it there as not merged yet; the service's copy is left alone. The edited
// bookmarks are kept always; with withPosition also the place the patron has read on to, with
// its time. The local copy's own time for the choice between the copies stays recorded, so that
// the next load that reads the service's copy still picks the newer one and merges these changes
// onto it.
void keepChangesLocally(const QString &bookId, EBookBookmarksModel *model, bool withPosition)
{
    DeviceLibraryItem *item = libraryItemOf(bookId);
    const bool readOn = withPosition && model->hasReadOnBeforeLoad();
    if (!item || (!model->hasUnsavedEdits() && !readOn))
        return;
    QVariantMap local = localCopyOf(item);
    UnmergedChanges unmerged = takeUnmergedToAdd(&local);
    QVariantMap map = model->withUnsavedEditsOver(local);
    unmerged.addBookmarks(model->unsavedLocations());
    if (readOn) {
        const QVariantMap current = model->modifiedBookmarksMap();
        for (const QString &key : { LastPositionKey, LastPositionTimeKey })
            map.insert(key, current.value(key));
        unmerged.position = true;
    }
    writeLocalCopy(item, map, unmerged);
}

// The locations of the bookmarks a local copy holds marked as not saved to the service.
QStringList markedBookmarksOf(QVariantMap local)
{
    return takeUnmerged(&local).bookmarks;
}

// Writes a loaded model's map as the local copy, its position and the bookmarks at these
// locations marked as not saved to the service yet, beside what the copy had marked before.
void writeMarkedLocalCopy(
    const QString &bookId, const QVariantMap &map, const QStringList &locations)
{
    DeviceLibraryItem *item = libraryItemOf(bookId);
    if (!item)
        return;
    QVariantMap local = localCopyOf(item);
    UnmergedChanges marks = takeUnmergedToAdd(&local);
    marks.position = true;
    marks.addBookmarks(locations);
    writeLocalCopy(item, map, marks);
}

// The service has taken `sent`: the marks of the local copy go where it still holds what was
// sent. A change written there meanwhile, by a later sync that has not reached the service,
// keeps its mark.
void unmarkSaved(const QString &bookId, const QVariantMap &sent)
{
    DeviceLibraryItem *item = libraryItemOf(bookId);
    if (!item)
        return;
    QVariantMap local = localCopyOf(item);
    UnmergedChanges marks = takeUnmerged(&local);
    if (!marks.any())
        return;
    const auto same = [&](const QString &key) {
        return local.value(key).toString() == sent.value(key).toString();
    };
    if (same(LastPositionKey) && same(LastPositionTimeKey))
        marks.position = false;
    marks.bookmarks.removeIf([&](const QString &location) {
        const QStringList keys = EBookBookmarksModel::bookmarkKeys(location);
        return std::all_of(keys.cbegin(), keys.cend(), same);
    });
    writeLocalCopy(item, local, marks);
}

} // namespace

QVariantMap newerBookmarkMap(const QVariantMap &serverMap, const QVariantMap &localMap)
{
    return localCopyIsNewer(serverMap, localMap) ? localMap : serverMap;
}

QVariantMap mergedBookmarkMap(
    const QVariantMap &serverMap, const QVariantMap &localMap, bool *mergedChanges)
{
    QVariantMap local = localMap;
    const UnmergedChanges unmerged = takeUnmerged(&local);
    if (mergedChanges)
        *mergedChanges = unmerged.any();
    if (!unmerged.any())
        return newerBookmarkMap(serverMap, local);
    // The choice is made between the copies as they were last read: the local copy with its
    // time from before the changes.
    QVariantMap before = local;
    before.remove(LastPositionTimeKey);
    if (!unmerged.since.isEmpty())
        before.insert(LastPositionTimeKey, unmerged.since);
    if (localCopyIsNewer(serverMap, before))
        return local;
    QVariantMap map = EBookBookmarksModel::bookmarksOver(serverMap, local, unmerged.bookmarks);
    qint64 serverTime = 0;
    qint64 localTime = 0;
    if (unmerged.position && lastPositionTime(local, &localTime)
        && (!lastPositionTime(map, &serverTime) || serverTime < localTime)) {
        map.insert(LastPositionKey, local.value(LastPositionKey));
        map.insert(LastPositionTimeKey, local.value(LastPositionTimeKey));
    }
    return map;
}

// ---- loader -----------------------------------------------------------------------------------

EBookBookmarkLoader::EBookBookmarkLoader(const QString &bookId, EBook *book, bool ask)
    : QObject(QCoreApplication::instance())
    , m_bookId(bookId)
    , m_book(book)
    , m_ask(ask)
{
    // Until this load has read the service's copy, saves lay the patron's edits over the local
    // copy; the model holds them to the room it leaves.
    if (book && book->bookmarksModel() && !book->bookmarksModel()->isLoaded()) {
        QVariantMap local = localCopyOf(bookId);
        takeUnmerged(&local);
        book->bookmarksModel()->setLocalCopy(local);
    }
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
    // The patron leaves before the service answered: the local copy keeps what the patron did
    // meanwhile, for the next load to merge.
    if (m_book && m_book->bookmarksModel() && !m_book->bookmarksModel()->isLoaded())
        keepChangesLocally(m_bookId, m_book->bookmarksModel(), true);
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
    // An answer about another document says nothing of this book's copy, and one replayed from
    // the offline cache tells what the service held some time ago, not what it holds now: taken
    // for the service's copy, it would let an older copy win over changes made elsewhere since.
    if (success && document.documentID() != m_bookId)
        success = false;
    if (success && m_call && m_call->lastAnswerReplayed())
        success = false;
    EBookBookmarksModel *model = m_book->bookmarksModel();
    const QVariantMap localMap = localCopyOf(m_bookId);
    // Without an answer the service's copy is unknown, not empty: the local copy is all there is
    // to show, and the model stays unloaded, so that nothing is written over the service's copy.
    // With one, the changes the local copy holds marked as not saved to the service go onto it
    // and are written back to both at once.
    bool mergedLocalChanges = false;
    QVariantMap map = success
        ? mergedBookmarkMap(document.userProperties(), localMap, &mergedLocalChanges)
        : localMap;
    const QStringList marked = success ? markedBookmarksOf(localMap) : QStringList();
    // What the patron did before the answer came, or since the last save, is newer than either
    // copy.
    const bool edited = model->hasUnsavedEdits();
    if (edited)
        map = model->withUnsavedEditsOver(map);
    // A failed load leaves the model on the local copy only; unsaved edits, and local changes
    // merged onto the service's copy, are in neither stored copy as they now stand, so the
    // reader is told to save them. They stay unsaved until that save has reached the service.
    const bool save = edited || mergedLocalChanges;
    const auto settle = [model, success, save, marked] {
        if (success) {
            model->setLoaded(true);
            model->markUnsaved(marked);
        } else {
            model->setLocalCopyOnly();
        }
        if (save)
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
    if (model->hasUnsavedEdits())
        map = model->withUnsavedEditsOver(map);
    model->reload(map, jump);
    settle();
}

// ---- syncer -----------------------------------------------------------------------------------

namespace {

// How long the save waits for the service once another start asked for the end.
constexpr int EndSaveWaitMs = 5000;

void syncBookmarkMap(const QString &bookId, EBook *book)
{
    QPointer<EBookBookmarksModel> model = book ? book->bookmarksModel() : nullptr;
    if (!model)
        return;
    if (!model->isLoaded()) {
        // Before a load has brought the service's answer the map may lack what the copies hold:
        // written back, it would turn the patron's bookmarks into none. Only the patron's own
        // edits, and after a failed load the place read to, are kept over the local copy; the
        // service's copy stays as it is until a load has read it. While a load is still on its
        // way the position waits for its answer (or for the book to close).
        keepChangesLocally(bookId, model, model->isLocalCopyOnly());
        return;
    }
    const QVariantMap map = model->modifiedBookmarksMap();
    if (map.isEmpty())
        return;
    const QHash<QString, quint64> edits = model->unsavedEdits();
    // Marked before the save goes out: whatever keeps it from the service (a failure, no answer,
    // the book closing or the program ending meanwhile), the next load that reads the service's
    // copy lays these changes over it instead of letting either copy win whole.
    writeMarkedLocalCopy(bookId, map, edits.keys());
    // The patron's own copy: without a patron there is nobody to send it for.
    const QString token = DigitalLibrary::instance()->patronToken();
    if (token.isEmpty() || bookId.isEmpty())
        return;
    // What the bounds of a record left out of the service's copy goes back to the service as it
    // came: only the local copy is held to them.
    const QVariantMap serviceMap = model->serviceBookmarksMap();
    bool saved = false;
    {
        // On the stack, under a parent of its own: nothing the nested event loop deletes can
        // take it along.
        QObject holder;
        WSDocMgmt call(&holder);
        // An end asked for by another start does not wait a stalled service's whole time-out:
        // what the service has not taken by then stays marked in the local copy, and the next
        // load that reads the service's copy brings it there.
        if (Screen::endAsked()) {
            QTimer::singleShot(
                EndSaveWaitMs, &holder, [&holder] { WSBase::abortPendingCalls(&holder); });
        }
        saved = call.changeDocumentUserProperties(token, bookId, false, serviceMap);
    }
    if (!saved)
        return;
    if (model)
        model->markSaved(edits);
    unmarkSaved(bookId, map);
}

} // namespace

EBookBookmarkSyncer::EBookBookmarkSyncer(const QString &bookId, EBook *book)
    : QObject(QCoreApplication::instance())
{
    syncBookmarkMap(bookId, book);
    deleteLater();
}
