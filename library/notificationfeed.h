#pragma once

#include "servicerecords.h"

#include <QAbstractListModel>
#include <QList>

// The patron's messages from the library service, archived ones included; archiving a message
// takes it out of the list.
class DigitalLibrary;

class NotificationFeed : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)
    Q_PROPERTY(int readMessageCount READ readMessageCount NOTIFY sizeChanged)
    Q_PROPERTY(int unreadMessageCount READ unreadMessageCount NOTIFY unreadMessageCountChanged)

public:
    enum Roles {
        MessageSubjectRole = 0,
        MessagePropertyRole = 1,
        MessageIDRole = 33,
        MessageBodyRole = 34,
        MessageTypeRole = 35,
        IsMessageArchivedRole = 36,
        IsMessageReadRole = 37,
    };

    explicit NotificationFeed(DigitalLibrary *account = nullptr, QObject *parent = nullptr);
    ~NotificationFeed() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int size() const;
    // All messages, as the message centre has always counted them.
    int readMessageCount() const;
    int unreadMessageCount() const;
    bool isLoaded() const { return m_loaded; }
    QList<WSTMessage> messages() const { return m_messages; }

    // Archives the message on the service and removes its row; false when it is not a row or
    // the service refused.
    bool archiveMessage(const QString &messageId);

    // Empties both lists (the account's sign-out).
    void clearMessages();

public slots:
    void load();
    void reload();
    void onGetMessagesDone(bool success, const QList<WSTMessage> &messageList);

signals:
    void sizeChanged();
    void unreadMessageCountChanged();

private:
    DigitalLibrary *m_account;
    int rowOf(const QString &messageId) const;

    bool m_loaded = false;
    QList<WSTMessage> m_messages;
    QList<WSTMessage> m_unreadMessages;
};
