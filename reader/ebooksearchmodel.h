#pragma once

// Search inside the open book: every occurrence of a text, found in slices of about half a
// second with short pauses between them, listed with chapter and snippet and highlighted on the
// pages. Hits are kept as the kit's location texts, so they survive a relayout.

#include "dpdoc.h"

#include <QAbstractListModel>
#include <QBasicTimer>
#include <QList>
#include <QString>

class EBook;

class EBookSearchModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QObject *eBook READ eBook CONSTANT)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    Q_PROPERTY(int searchResultCount READ searchResultCount NOTIFY searchResultCountChanged)

public:
    enum Roles { ChapterRole = Qt::UserRole + 1, SnippetRole, LocationRole, FromRole, ToRole };

    struct Hit
    {
        QString chapter;
        QString snippet;
        QString location;
        QString from;
        QString to;
    };

    explicit EBookSearchModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QObject *eBook() const;
    QString searchText() const;
    int searchResultCount() const;
    // True while more slices are due.
    bool isSearching() const;

    Q_INVOKABLE void search(const QString &text);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void stopSearch();
    Q_INVOKABLE void removeAllEBookHighlights();

signals:
    void searchTextChanged();
    void searchResultCountChanged();
    void updateRequest();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    EBook *book() const;
    // A fresh slice starts a new hit list; a later one adds to the hits found so far.
    void runSlice(bool fresh = false);
    void announce(QList<Hit> hits);

    QString m_text;
    QList<Hit> m_hits;
    QBasicTimer m_timer;
    dp::ref<dpdoc::Location> m_next;
};
