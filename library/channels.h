#pragma once

#include "serverpagedbooklist.h"
#include "servicerecords.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

class Channel;

// The library's featured channels: one row per active content presentation that holds books.
// Each row's books are a Channel, fetched page by page.
class Channels : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        ChannelTitleRole = Qt::DisplayRole,
        ChannelIdRole = 33,
        ChannelNameRole,
        ChannelDescriptionRole,
        ChannelSizeRole,
    };

    explicit Channels(DigitalLibrary *account = nullptr, QObject *parent = nullptr);
    ~Channels() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE bool isLoaded() const { return m_loaded; }
    Q_INVOKABLE int count() const { return int(m_channelList.size()); }
    Q_INVOKABLE QObject *at(int index) const;

public slots:
    void load();
    void reload();
    void onGetActiveContentPresentationsDone(
        bool success, const QList<WSTContentPresentation> &cpList);

private:
    DigitalLibrary *m_account;
    bool m_loaded = false;
    QList<Channel *> m_channelList;
};

// The books of one featured channel, sorted and paged on the server.
class Channel : public ServerPagedBookList
{
    Q_OBJECT

public:
    Channel(const WSTContentPresentation &presentation, DigitalLibrary *account,
        QObject *parent = nullptr);
    ~Channel() override;

    Q_INVOKABLE QString id() const { return m_presentation.ID(); }
    Q_INVOKABLE bool isActive() const { return m_presentation.isActive(); }
    Q_INVOKABLE QString affiliateID() const { return m_presentation.affiliateID(); }
    Q_INVOKABLE QDateTime creationTime() const { return m_presentation.creationTime(); }
    Q_INVOKABLE QString description() const { return m_presentation.description(); }
    Q_INVOKABLE QString name() const { return m_presentation.presentationID(); }
    Q_INVOKABLE QString title() const { return m_presentation.displayName(); }
    // Documents of the presentation on the server.
    Q_INVOKABLE int size() const { return m_presentation.size(); }
    // Rows held now.
    Q_INVOKABLE int loadedSize() const;

    // "Default" (the server's own order) followed by the common options.
    QStringList sortOptions() const override;
    // A null key for "Default", else the common key of the option before.
    QString sortAttribute(int option) const override;

public slots:
    void onGetContentPresentationDocumentsDone(bool success, const QList<WSTDocument> &documents);

signals:
    void channelEmpty();

protected:
    bool sendPageRequest(int offset, int count, const QString &sortKey, bool descending) override;

private:
    WSTContentPresentation m_presentation;
};
