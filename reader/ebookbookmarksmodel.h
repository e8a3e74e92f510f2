#pragma once

// The open book's bookmarks as QML lists them, and the bookmark map they are stored as: one flat
// map of texts holding every bookmark's five fields and the last reading position.

#include "recordroom.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class EBook;

class EBookBookmarksModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QObject *eBook READ eBook CONSTANT)
    Q_PROPERTY(QVariantMap modifiedBookmarksMap READ modifiedBookmarksMap WRITE
            setModifiedBookmarksMap NOTIFY bookmarksMapChanged)
    Q_PROPERTY(QString lastReadLocation READ lastReadLocation NOTIFY lastReadLocationChanged)
    // The longest note the patron may write; the note editor stops there.
    Q_PROPERTY(int maxNoteLength READ maxNoteLength CONSTANT)

public:
    enum Roles {
        ChapterRole = Qt::UserRole + 1,
        LocationRole,
        SnippetRole,
        NoteRole,
        TimestampRole,
        ProgressRole,
        PositionRole
    };

    struct Bookmark
    {
        QString location;
        QString name;
        QString note;
        QString context;
        int progress = 0;
        QDateTime timestamp;
    };

    // The map is stored in the book's library record, which is read back only up to its size
    // limit, and it may come from elsewhere (the service's copy) holding anything: what comes in
    // is held to these bounds, longer texts cut, bookmarks past the whole map's bound left out.
    static constexpr int kMaxLocationLength = 1024;
    static constexpr int kMaxNoteLength = 8192;
    static constexpr int kMaxTextLength = 1024; // a bookmark's chapter title and snippet
    // In bytes as the record stores the map at most (JSON inside XML): the room every record
    // read keeps for it.
    static constexpr qsizetype kMaxStoredMapSize = devices::RecordRoom::kBookmarkMapBytes;
    // What a key and its value take in the record at most.
    static qsizetype storedSize(const QString &key, const QVariant &value);

    explicit EBookBookmarksModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QObject *eBook() const;
    QVariantMap modifiedBookmarksMap() const;
    // The map for the service's copy: what the bounds cut or left out of the last map reloaded
    // goes back as it came, unless the patron has changed that bookmark here since. The service
    // may hold more than a record, and the patron's other computers read it.
    QVariantMap serviceBookmarksMap() const;
    void setModifiedBookmarksMap(const QVariantMap &map);
    QString lastReadLocation() const;
    static int maxNoteLength() { return kMaxNoteLength; }

    void reload(const QVariantMap &map, bool jump);

    // Whether a load has brought in the answer of the service, so that the map holds what both
    // stored copies said (the newer of them) and may be written back over them. Until then an
    // unread copy is unknown, not empty. A closed book starts again unloaded.
    bool isLoaded() const { return m_loaded; }
    // Unloaded, the model forgets the book's unsaved edits too: the book has closed.
    void setLoaded(bool loaded);
    // The load did not reach the service: the map is the local copy, which the patron sees and
    // edits; the service's copy is still unknown.
    bool isLocalCopyOnly() const { return !m_loaded && m_localCopyOnly; }
    void setLocalCopyOnly() { m_localCopyOnly = true; }
    // The local copy as the book's record holds it (without the marks of changes the service has
    // not taken). Until a load has read the service's copy, a save lays the patron's edits over
    // it, not the map: the edits are held to the room it leaves within the bound.
    void setLocalCopy(const QVariantMap &copy) { m_localCopy = copy; }

    // Bookmarks the patron added, changed or deleted that no save has brought to the service
    // yet: while the model is not loaded they are all that may be written, and a load that lands
    // keeps them. A closed book forgets them; the local copy keeps them marked by then.
    bool hasUnsavedEdits() const { return !m_unsaved.isEmpty(); }
    // The map with the keys of those bookmarks as the model holds them (a deleted one as null).
    QVariantMap withUnsavedEditsOver(const QVariantMap &map) const;
    // The locations of those bookmarks, in text order.
    QStringList unsavedLocations() const;
    // Each location with the number of its last change, for a save to tell afterwards which of
    // them it took along.
    QHash<QString, quint64> unsavedEdits() const { return m_unsaved; }
    // A save has brought these to the service: those not changed again since are saved.
    void markSaved(const QHash<QString, quint64> &saved);
    // Changes a load has laid over the service's copy, to be saved as the patron's own.
    void markUnsaved(const QStringList &locations);
    // The map with the keys of the bookmarks at those locations as `from` holds them, each
    // unless the map holds a later change of it; a deletion has no time and always goes over.
    static QVariantMap bookmarksOver(
        const QVariantMap &map, const QVariantMap &from, const QStringList &locations);
    // The reader stands elsewhere than where the book opened or where a load moved it, while the
    // model is not loaded: the patron has read on, and the map's last position is that place.
    bool hasReadOnBeforeLoad() const;
    // The book has opened and shows its first place, from where the patron reads on.
    void bookOpened();

    // The edits answer whether they were made; when one was refused, `refusal` tells the
    // patron why, so that nothing they wrote goes without a word.
    Q_INVOKABLE bool addBookmark(const QString &location, const QString &note);
    Q_INVOKABLE bool bookmark(const QString &note);
    Q_INVOKABLE bool changeBookmarkNote(int row, const QString &note);
    Q_INVOKABLE bool clearBookmarkNote(int row);
    Q_INVOKABLE bool deleteWholeBookmark(int row);
    // Why the last refused edit was refused, in the patron's words; empty after one made.
    Q_INVOKABLE QString refusal() const { return m_refusal; }
    // The row of the bookmark at a location now, `near` when it is still there; -1 when none.
    // A reload (a copy from the service) may move rows while a dialog waits for the patron.
    Q_INVOKABLE int rowOf(const QString &location, int near) const;
    Q_INVOKABLE bool hasNote(int row) const;
    Q_INVOKABLE QString bookmarksMapAsString() const;
    Q_INVOKABLE void setBookmarksMapFromString(const QString &text);

    // The key's location and field when it is a bookmark key; false otherwise.
    static bool readBookmarkKey(const QString &key, QString *location, QString *field);
    // The map's keys of the bookmark at that location, one for each of its fields.
    static QStringList bookmarkKeys(const QString &location);

public slots:
    void onEBookLocationChanged();
    void resetModel();

signals:
    void bookmarksMapChanged();
    void lastReadLocationChanged();
    void modelEdited();

private:
    EBook *book() const;
    void writeKeys(const Bookmark &bookmark);
    void nullKeys(const QString &location);
    void writeLastPosition();
    void noteEdit(const QString &location);
    bool refuse(const QString &why);
    static qsizetype storedMapSize(const QVariantMap &map);
    // What the map takes as the record stores it once the bookmark at `location` is edited too:
    // the map itself, and before a load the local copy with the unsaved edits laid over it.
    qsizetype storedSizeWithEdit(const QString &location) const;
    // Leaves the oldest bookmarks out until the map is within its bound; how many went.
    int keepWithinBound();

    QVariantMap m_map;
    // Values of the last map reloaded that the bounds cut (key -> the value as it came, and the
    // value kept for it in the map) or left out of the map (key -> the value as it came).
    QVariantMap m_heldBack;
    QVariantMap m_heldAs;
    QString m_lastReadLocation;
    QString m_refusal;
    QList<Bookmark> m_list;
    bool m_loaded = false;
    bool m_localCopyOnly = false;
    QVariantMap m_localCopy;
    QHash<QString, quint64> m_unsaved;
    // Numbers every change, so that a save learns which changes came after it had gone out.
    quint64 m_changeCount = 0;
    // Where the book opened or a load moved the reader; unknown until the book shows a place.
    QString m_restingPosition;
    bool m_restingKnown = false;
};
