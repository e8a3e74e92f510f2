/*
 * Keeps one book's bookmarks in two forms. The first is a flat QVariantMap of keys
 * "bookmark_<location>_<field>" plus the reader's last position; this map is what is stored and
 * exchanged. The second is the list of Bookmark rows that QML views show. reload parses a map into
 * rows, bounds the text lengths and the total stored size, and remembers originals it cut or left
 * out (m_heldBack), so serviceBookmarksMap can return them unchanged. Each edit updates row and
 * map together and records its location in m_unsaved with a rising counter. markSaved clears only
 * entries whose counter still matches, and bookmarksOver merges those locations onto another map
 * unless that copy is newer.
 */
#include "ebookbookmarksmodel.h"

#include "ebook.h"
#include "readerlog.h"

#include <QIODevice>
#include <QMap>
#include <QTextStream>

#include <algorithm>

namespace {

// These last-position keys never match the bookmark pattern, because their text before the first
// underscore is not "bookmark".
const QString kLastPosition = QStringLiteral("lastPosition_position");
const QString kLastPositionTime = QStringLiteral("lastPosition_timestamp");
// Each bookmark writes, nulls and merges all five of these fields.
const char *const kFields[] = { "note", "timestamp", "progress", "name", "context" };

QString key(const QString &location, const char *field)
{
    // A location may hold underscores. readBookmarkKey splits on the first and last underscore, so
    // "bookmark_a_b_note" reads back as location "a_b" and field "note". For this to work, no
    // field name may contain an underscore.
    return QStringLiteral("bookmark_%1_%2").arg(location, QLatin1String(field));
}

QString nowSeconds()
{
    // Seconds, the same unit writeKeys uses for a bookmark's timestamp.
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

// The text form keeps one value per line: a line feed or a backslash in a value is escaped so
// that a note of several lines reads back whole. Texts written before the escape read the same
// unless they hold a backslash before "n" or another backslash.
QString escapeValue(const QString &value)
{
    // A line feed becomes a backslash followed by "n", a carriage return becomes a backslash
    // followed by "r", and a backslash is doubled.
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash followed by any other character, or one at the end, is kept as it stands.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value.at(i + 1);
            if (n == QLatin1Char('\\') || n == QLatin1Char('n') || n == QLatin1Char('r')) {
                out += n == QLatin1Char('n') ? QChar('\n')
                    : n == QLatin1Char('r')  ? QChar('\r')
                                             : QChar('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The text cut to at most max characters, never inside a surrogate pair; counts a cut.
QString bounded(const QString &text, int max, int *cuts)
{
    // Lengths count UTF-16 units. Each text that is cut adds one to cuts, however much it loses.
    if (text.size() <= max)
        return text;
    ++*cuts;
    // With max 10 and a high surrogate at unit 9, 9 units are kept, so the pair is never split.
    const int n = max > 0 && text.at(max - 1).isHighSurrogate() ? max - 1 : max;
    return text.left(n);
}

void reportCuts(int cuts)
{
    if (cuts > 0)
        qCWarning(lcReader).noquote() << "bookmark texts over their length limit, cut:" << cuts;
}

// Bytes a text takes at most once escaped for JSON and then for XML.
qsizetype storedTextSize(const QString &text)
{
    // A worst case per UTF-16 unit: a control character becomes a six-character JSON escape, and
    // the XML entities for &, < and > cost 5 or 4. Each half of a surrogate pair counts 2, so a
    // pair counts 4, its UTF-8 length.
    qsizetype size = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20)
            size += 6; // a six-character escape
        else if (u == '&')
            size += 5;
        else if (u == '<' || u == '>')
            size += 4;
        else if (u == '"' || u == '\\')
            size += 2;
        else if (u < 0x80)
            size += 1;
        else if (u < 0x800 || c.isSurrogate())
            size += 2;
        else
            size += 3;
    }
    return size;
}

} // namespace

qsizetype EBookBookmarksModel::storedSize(const QString &key, const QVariant &value)
{
    // Two pairs of quotes, a colon and a comma around each member.
    return storedTextSize(key) + storedTextSize(value.toString()) + 6;
}

qsizetype EBookBookmarksModel::storedMapSize(const QVariantMap &map)
{
    qsizetype size = 0;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        size += storedSize(it.key(), it.value());
    return size;
}

qsizetype EBookBookmarksModel::storedSizeWithEdit(const QString &location) const
{
    // Once loaded, only this map counts. Before that, the edit must also fit after this map's
    // unsaved locations, plus this one, are merged onto the local copy; the larger of the two
    // sizes is returned.
    const qsizetype own = storedMapSize(m_map);
    if (m_loaded)
        return own;
    QStringList locations = unsavedLocations();
    if (!locations.contains(location))
        locations << location;
    return qMax(own, storedMapSize(bookmarksOver(m_localCopy, m_map, locations)));
}

int EBookBookmarksModel::keepWithinBound()
{
    // Returns how many bookmarks were removed. The last-position keys are never removed, so they
    // alone can keep the map over the bound.
    qsizetype size = storedMapSize(m_map);
    if (size <= kMaxStoredMapSize)
        return 0;
    // The oldest go first; a bookmark without a time counts as oldest.
    QList<int> order;
    for (int i = 0; i < m_list.size(); ++i)
        order.append(i);
    // The sort is stable, so bookmarks with equal times leave in row order.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        const QDateTime &ta = m_list.at(a).timestamp;
        const QDateTime &tb = m_list.at(b).timestamp;
        return (ta.isValid() ? ta.toMSecsSinceEpoch() : 0)
            < (tb.isValid() ? tb.toMSecsSinceEpoch() : 0);
    });
    QSet<int> gone;
    for (int i : std::as_const(order)) {
        if (size <= kMaxStoredMapSize)
            break;
        gone.insert(i);
        // The estimated size of each removed key is subtracted, so the loop can stop as soon as
        // the map fits.
        for (const QString &k : bookmarkKeys(m_list.at(i).location)) {
            size -= storedSize(k, m_map.value(k));
            m_map.remove(k);
        }
    }
    QList<Bookmark> kept;
    for (int i = 0; i < m_list.size(); ++i) {
        if (!gone.contains(i))
            kept.append(m_list.at(i));
    }
    // The kept rows stay in their old order. reload calls this inside its model reset, so no
    // row-removal signals are needed.
    m_list = kept;
    return int(gone.size());
}

EBookBookmarksModel::EBookBookmarksModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Connects only when the parent is already an EBook at construction.
    if (EBook *b = book())
        connect(b, &EBook::locationChanged, this, &EBookBookmarksModel::onEBookLocationChanged);
}

EBook *EBookBookmarksModel::book() const
{
    return qobject_cast<EBook *>(parent());
}

int EBookBookmarksModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_list.size());
}

QVariant EBookBookmarksModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= m_list.size())
        return QVariant();
    const Bookmark &b = m_list.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Shows the note when there is one, otherwise "chapter (snippet)".
        return b.note.isEmpty() ? QStringLiteral("%1 (%2)").arg(b.name, b.context) : b.note;
    case ChapterRole:
        return b.name;
    case LocationRole:
        return b.location;
    case SnippetRole:
        return b.context;
    case NoteRole:
        return b.note;
    case TimestampRole:
        return b.timestamp;
    case ProgressRole:
        return b.progress;
    case PositionRole: {
        EBook *bk = book();
        // Computed on each call from the book and truncated to an integer; 0 without a book.
        return bk ? int(bk->readingPositionAt(b.location)) : 0;
    }
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> EBookBookmarksModel::roleNames() const
{
    return {
        { Qt::DisplayRole, "bmText" },
        { ChapterRole, "bmChapter" },
        { LocationRole, "bmLocation" },
        { SnippetRole, "bmSnippet" },
        { NoteRole, "bmNote" },
        { TimestampRole, "bmTimestamp" },
        { ProgressRole, "bmProgress" },
        { PositionRole, "bmPosition" },
    };
}

QObject *EBookBookmarksModel::eBook() const
{
    return parent();
}

QVariantMap EBookBookmarksModel::modifiedBookmarksMap() const
{
    return m_map;
}

void EBookBookmarksModel::setModifiedBookmarksMap(const QVariantMap &map)
{
    reload(map, true);
}

QString EBookBookmarksModel::lastReadLocation() const
{
    EBook *b = book();
    // For a PDF, reload stored a position number here, which is turned back into a bookmark
    // string. Other formats return the stored location as it is.
    if (b && b->format() == EBook::PDFFormat && !m_lastReadLocation.isEmpty())
        return b->bookmarkStringAt(m_lastReadLocation.toDouble());
    return m_lastReadLocation;
}

bool EBookBookmarksModel::readBookmarkKey(const QString &key, QString *location, QString *field)
{
    const int first = key.indexOf(QLatin1Char('_'));
    const int last = key.lastIndexOf(QLatin1Char('_'));
    // Needs two distinct underscores and the prefix "bookmark". "bookmark_note" has only one
    // underscore and is rejected. The outputs are written only on success.
    if (first < 0 || last == first)
        return false;
    if (QStringView(key).left(first) != QLatin1String("bookmark"))
        return false;
    *location = key.mid(first + 1, last - first - 1);
    *field = key.mid(last + 1);
    return true;
}

QStringList EBookBookmarksModel::bookmarkKeys(const QString &location)
{
    QStringList keys;
    for (const char *field : kFields)
        keys << key(location, field);
    return keys;
}

void EBookBookmarksModel::writeKeys(const Bookmark &b)
{
    m_map.insert(key(b.location, "note"), b.note);
    m_map.insert(key(b.location, "name"), b.name);
    m_map.insert(key(b.location, "context"), b.context);
    m_map.insert(key(b.location, "progress"), QString::number(b.progress));
    // The timestamp is stored as whole seconds, or "0" when invalid. All five keys are
    // overwritten.
    m_map.insert(key(b.location, "timestamp"),
        b.timestamp.isValid() ? QString::number(b.timestamp.toMSecsSinceEpoch() / 1000)
                              : QStringLiteral("0"));
}

void EBookBookmarksModel::nullKeys(const QString &location)
{
    // The keys are nulled rather than removed, so the map records the deletion and bookmarksOver
    // carries the nulls onto another map.
    for (const char *field : kFields)
        m_map.insert(key(location, field), QVariant());
}

void EBookBookmarksModel::writeLastPosition()
{
    EBook *b = book();
    // Without a book, an empty location is written.
    m_map.insert(kLastPosition, b ? b->location() : QString());
    m_map.insert(kLastPositionTime, nowSeconds());
}

void EBookBookmarksModel::setLoaded(bool loaded)
{
    m_loaded = loaded;
    // The local copy is always dropped. Marking the model not loaded also forgets unsaved edits
    // and the resting position.
    m_localCopyOnly = false;
    m_localCopy.clear();
    if (!loaded) {
        m_unsaved.clear();
        m_restingPosition.clear();
        m_restingKnown = false;
    }
}

QStringList EBookBookmarksModel::unsavedLocations() const
{
    QStringList locations = m_unsaved.keys();
    // Sorted so that merges visit locations in a fixed order.
    locations.sort();
    return locations;
}

void EBookBookmarksModel::markSaved(const QHash<QString, quint64> &saved)
{
    // saved maps each location to the counter value that was saved. An entry edited again since
    // then has a higher counter and stays unsaved; for example, saved 3 against a current 5 is
    // kept.
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        const auto mine = m_unsaved.constFind(it.key());
        if (mine != m_unsaved.cend() && mine.value() == it.value())
            m_unsaved.erase(mine);
    }
}

void EBookBookmarksModel::markUnsaved(const QStringList &locations)
{
    for (const QString &location : locations)
        noteEdit(location);
}

bool EBookBookmarksModel::hasReadOnBeforeLoad() const
{
    const QString position = m_map.value(kLastPosition).toString();
    // True only before load, with a known resting position, when the current last position is set
    // and has moved away from it.
    return !m_loaded && m_restingKnown && !position.isEmpty() && position != m_restingPosition;
}

void EBookBookmarksModel::bookOpened()
{
    EBook *bk = book();
    // The place where the book opened counts as resting, until the patron reads on.
    m_restingPosition = bk ? bk->location() : QString();
    m_restingKnown = !m_restingPosition.isEmpty();
}

void EBookBookmarksModel::noteEdit(const QString &location)
{
    // The counter rises on every edit, so a later edit of the same location always carries a
    // higher value than an earlier save.
    m_unsaved.insert(location, ++m_changeCount);
}

QVariantMap EBookBookmarksModel::withUnsavedEditsOver(const QVariantMap &map) const
{
    return bookmarksOver(map, m_map, unsavedLocations());
}

QVariantMap EBookBookmarksModel::bookmarksOver(
    const QVariantMap &map, const QVariantMap &from, const QStringList &locations)
{
    // For each location, all five fields are copied from `from`, nulls included. The exception is
    // when `from` has a timestamp and the map's is strictly larger: with 100 in from and 120 in
    // the map, the map's copy stays. Non-numeric timestamps compare as 0.
    QVariantMap out = map;
    for (const QString &location : locations) {
        // A copy of the same bookmark changed later elsewhere stays.
        const QString mine = from.value(key(location, "timestamp")).toString();
        if (!mine.isEmpty()
            && map.value(key(location, "timestamp")).toString().toLongLong() > mine.toLongLong())
            continue;
        for (const char *field : kFields) {
            const QString k = key(location, field);
            out.insert(k, from.value(k));
        }
    }
    return out;
}

void EBookBookmarksModel::reload(const QVariantMap &map, bool jump)
{
    // The rows are replaced: the views hear of it through one reset around the change.
    beginResetModel();
    // Everything derived from an earlier map, including held-back originals, is dropped first.
    m_map.clear();
    m_list.clear();
    m_heldBack.clear();
    m_heldAs.clear();
    // A QMap keyed by location, so the rows come out ordered by location text.
    QMap<QString, Bookmark> records;
    bool jumpNow = false;
    int cuts = 0;
    QSet<QString> overlong;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        QString location, field;
        if (readBookmarkKey(it.key(), &location, &field)) {
            // An overlong location enters neither the rows nor m_map. The loop further down holds
            // its keys back instead.
            if (location.size() > kMaxLocationLength) {
                overlong.insert(location);
                continue;
            }
            Bookmark &b = records[location];
            b.location = location;
            const QString whole = it.value().toString();
            const QString value = bounded(
                whole, field == QLatin1String("note") ? kMaxNoteLength : kMaxTextLength, &cuts);
            // A cut value keeps its original in m_heldBack and its cut form in m_heldAs.
            // serviceBookmarksMap compares the two later.
            if (value.size() != whole.size()) {
                m_heldBack.insert(it.key(), it.value());
                m_heldAs.insert(it.key(), value);
            }
            if (field == QLatin1String("note"))
                b.note = value;
            else if (field == QLatin1String("timestamp"))
                b.timestamp
                    = QDateTime::fromMSecsSinceEpoch(value.toLongLong() * qint64(1000), Qt::UTC);
            else if (field == QLatin1String("progress"))
                b.progress = value.toInt();
            else if (field == QLatin1String("name"))
                b.name = value;
            else if (field == QLatin1String("context"))
                b.context = value;
            // Rewritten after each field, so m_map holds the normalised form of all five fields,
            // with defaults for any that were absent.
            writeKeys(b);
        } else if (it.key() == kLastPosition && jump && m_lastReadLocation.isEmpty()) {
            QString value = it.value().toString();
            EBook *bk = book();
            if (bk && bk->format() == EBook::PDFFormat)
                value = QString::number(qint64(bk->readingPositionAt(value)));
            m_lastReadLocation = value;
            jumpNow = !value.isEmpty();
        }
    }
    for (const Bookmark &b : std::as_const(records)) {
        // Progress is ignored here, so a record holding only progress counts as empty and is
        // nulled.
        const bool empty = b.note.isEmpty() && b.name.isEmpty() && b.context.isEmpty()
            && (!b.timestamp.isValid() || b.timestamp.toMSecsSinceEpoch() == 0);
        if (empty)
            nullKeys(b.location);
        else
            m_list.append(b);
    }
    reportCuts(cuts);
    if (!overlong.isEmpty())
        qCWarning(lcReader).noquote()
            << "bookmarks with an overlong location left out:" << overlong.size();
    // Runs inside the reset, after the rows are built, so removed rows need no signals of their
    // own.
    if (const int left = keepWithinBound())
        qCWarning(lcReader).noquote()
            << "bookmark map over its size limit, oldest bookmarks left out:" << left;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        QString location, field;
        // Bookmark keys that never reached m_map, whether overlong or removed for size, are held
        // back with their original values.
        if (!m_map.contains(it.key()) && readBookmarkKey(it.key(), &location, &field))
            m_heldBack.insert(it.key(), it.value());
    }
    // The last position now comes from the book's current location rather than the incoming map.
    writeLastPosition();
    endResetModel();
    // The jump is announced only after the reset, so receivers see the new rows.
    if (jumpNow) {
        emit lastReadLocationChanged();
        // The reader has moved there (the map followed it): the patron has not read on yet.
        m_restingPosition = m_map.value(kLastPosition).toString();
        m_restingKnown = !m_restingPosition.isEmpty();
    }
    emit bookmarksMapChanged();
}

QVariantMap EBookBookmarksModel::serviceBookmarksMap() const
{
    QVariantMap out = m_map;
    // The original goes out when the key is missing from m_map, or when the current value is still
    // exactly the cut form. An edited or nulled value wins.
    for (auto it = m_heldBack.constBegin(); it != m_heldBack.constEnd(); ++it) {
        const auto mine = m_map.constFind(it.key());
        const auto kept = m_heldAs.constFind(it.key());
        if (mine == m_map.cend()
            || (kept != m_heldAs.cend() && !mine->isNull() && mine->toString() == kept->toString()))
            out.insert(it.key(), it.value());
    }
    return out;
}

void EBookBookmarksModel::resetModel()
{
    beginResetModel();
    endResetModel();
}

bool EBookBookmarksModel::refuse(const QString &why)
{
    // Records the message for the views and returns false, so callers can return it directly. A
    // successful edit clears it.
    m_refusal = why;
    return false;
}

namespace {

QString mapFull()
{
    return EBookBookmarksModel::tr("There is no room left in this book's bookmarks. Delete a "
                                   "bookmark or shorten a note, then save again.");
}

QString bookmarkGone()
{
    return EBookBookmarksModel::tr("This bookmark is no longer there, so it was not changed.");
}

} // namespace

bool EBookBookmarksModel::addBookmark(const QString &location, const QString &note)
{
    EBook *bk = book();
    if (!bk || location.isEmpty())
        return refuse(tr("This place in the book cannot be bookmarked."));
    if (location.size() > kMaxLocationLength) {
        qCWarning(lcReader) << "bookmark location over its length limit, bookmark not added";
        return refuse(tr("This place in the book cannot be bookmarked."));
    }
    int cuts = 0;
    Bookmark b;
    b.location = location;
    b.name = bounded(bk->chapterAt(location), kMaxTextLength, &cuts);
    b.context = bounded(bk->snippetAt(location), kMaxTextLength, &cuts);
    b.note = bounded(note, kMaxNoteLength, &cuts);
    // Progress is an integer percent: position 37 at end 150 gives 3700 / 150 = 24. An end of 0
    // gives 0.
    const qint64 p = qint64(bk->readingPositionAt(location));
    const qint64 e = qint64(bk->lastPositon());
    b.progress = e == 0 ? 0 : int(100 * p / e);
    b.timestamp = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    // A full map takes no new bookmark: it would push one the patron made before out.
    const QVariantMap before = m_map;
    writeKeys(b);
    if (storedSizeWithEdit(location) > kMaxStoredMapSize) {
        m_map = before;
        qCWarning(lcReader) << "bookmark map full, bookmark not added";
        return refuse(mapFull());
    }
    // Cuts are reported only once the bookmark is accepted.
    reportCuts(cuts);
    beginInsertRows(QModelIndex(), int(m_list.size()), int(m_list.size()));
    m_list.append(b);
    endInsertRows();
    noteEdit(location);
    m_refusal.clear();
    emit modelEdited();
    return true;
}

bool EBookBookmarksModel::bookmark(const QString &note)
{
    EBook *bk = book();
    // With no book the location is empty, which addBookmark refuses.
    return addBookmark(bk ? bk->currentBookmarkLocation() : QString(), note);
}

bool EBookBookmarksModel::changeBookmarkNote(int row, const QString &note)
{
    if (row < 0 || row >= m_list.size())
        return refuse(bookmarkGone());
    int cuts = 0;
    // Before load, the size check needs location so the merged copy can include it.
    const QString kept = bounded(note, kMaxNoteLength, &cuts);
    const QString location = m_list.at(row).location;
    const QString noteKey = key(location, "note");
    const qsizetype was = storedSize(noteKey, m_map.value(noteKey));
    const qsizetype will = storedSize(noteKey, kept);
    // The reader's place may hold the map a little over its bound: a note made shorter still
    // goes in.
    if (will > was) {
        const QVariantMap before = m_map;
        m_map.insert(noteKey, kept);
        m_map.insert(key(location, "timestamp"), nowSeconds());
        const qsizetype size = storedSizeWithEdit(location);
        m_map = before;
        if (size > kMaxStoredMapSize) {
            qCWarning(lcReader) << "bookmark map full, note not changed";
            return refuse(mapFull());
        }
    }
    reportCuts(cuts);
    Bookmark &b = m_list[row];
    b.note = kept;
    b.timestamp = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
    // An empty note is stored as null, like a deleted field.
    m_map.insert(noteKey, kept.isEmpty() ? QVariant() : QVariant(kept));
    m_map.insert(key(b.location, "timestamp"), nowSeconds());
    noteEdit(b.location);
    m_refusal.clear();
    emit modelEdited();
    return true;
}

bool EBookBookmarksModel::clearBookmarkNote(int row)
{
    return changeBookmarkNote(row, QString());
}

bool EBookBookmarksModel::deleteWholeBookmark(int row)
{
    if (row < 0 || row >= m_list.size())
        return refuse(bookmarkGone());
    const QString location = m_list.at(row).location;
    beginRemoveRows(QModelIndex(), row, row);
    m_list.removeAt(row);
    endRemoveRows();
    // Nulled rather than removed, so the deletion reaches other copies through bookmarksOver.
    nullKeys(location);
    noteEdit(location);
    m_refusal.clear();
    emit modelEdited();
    return true;
}

int EBookBookmarksModel::rowOf(const QString &location, int near) const
{
    // The hinted row is checked first; otherwise the first row with that location is returned, or
    // -1.
    if (near >= 0 && near < m_list.size() && m_list.at(near).location == location)
        return near;
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i).location == location)
            return i;
    }
    return -1;
}

bool EBookBookmarksModel::hasNote(int row) const
{
    return row >= 0 && row < m_list.size() && !m_list.at(row).note.isEmpty();
}

QString EBookBookmarksModel::bookmarksMapAsString() const
{
    QString text;
    // Lines alternate key, value. A null value becomes an empty line, so after a round trip it
    // reads back as an empty string.
    for (auto it = m_map.constBegin(); it != m_map.constEnd(); ++it) {
        text += escapeValue(it.key());
        text += QLatin1Char('\n');
        text += escapeValue(it.value().toString());
        text += QLatin1Char('\n');
    }
    return text;
}

void EBookBookmarksModel::setBookmarksMapFromString(const QString &text)
{
    QVariantMap map;
    // A copy is read because QTextStream takes a non-const string.
    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    while (!stream.atEnd()) {
        const QString k = unescapeValue(stream.readLine());
        // A key on the last line gets an empty value. For a repeated key, the later value wins.
        const QString v = stream.atEnd() ? QString() : unescapeValue(stream.readLine());
        map.insert(k, v);
    }
    reload(map, true);
}

void EBookBookmarksModel::onEBookLocationChanged()
{
    EBook *bk = book();
    if (!bk)
        return;
    // Keeps the last position current on every move, without marking it as an unsaved edit.
    m_map.insert(kLastPosition, bk->location());
    m_map.insert(kLastPositionTime, nowSeconds());
}
