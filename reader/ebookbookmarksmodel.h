#pragma once

// The open book's bookmarks as QML lists them, and the bookmark map they are stored as: one flat
// map of texts holding every bookmark's five fields and the last reading position.

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

class EBook;

class EBookBookmarksModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QObject *eBook READ eBook CONSTANT)
    Q_PROPERTY(QVariantMap modifiedBookmarksMap READ modifiedBookmarksMap WRITE
            setModifiedBookmarksMap NOTIFY bookmarksMapChanged)
    Q_PROPERTY(QString lastReadLocation READ lastReadLocation NOTIFY lastReadLocationChanged)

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

    explicit EBookBookmarksModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QObject *eBook() const;
    QVariantMap modifiedBookmarksMap() const;
    void setModifiedBookmarksMap(const QVariantMap &map);
    QString lastReadLocation() const;

    void reload(const QVariantMap &map, bool jump);

    // Whether a load has brought in the answer of the service, so that the map holds what both
    // stored copies said (the newer of them) and may be written back over them. Until then an
    // unread copy is unknown, not empty. A closed book starts again unloaded.
    bool isLoaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }

    Q_INVOKABLE void addBookmark(const QString &location, const QString &note);
    Q_INVOKABLE void bookmark(const QString &note);
    Q_INVOKABLE void changeBookmarkNote(int row, const QString &note);
    Q_INVOKABLE void clearBookmarkNote(int row);
    Q_INVOKABLE void deleteWholeBookmark(int row);
    Q_INVOKABLE bool hasNote(int row) const;
    Q_INVOKABLE QString bookmarksMapAsString() const;
    Q_INVOKABLE void setBookmarksMapFromString(const QString &text);

    // The key's location and field when it is a bookmark key; false otherwise.
    static bool readBookmarkKey(const QString &key, QString *location, QString *field);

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

    QVariantMap m_map;
    QString m_lastReadLocation;
    QList<Bookmark> m_list;
    bool m_loaded = false;
};
