/*
 * Shows the patron's service messages as a flat list model and keeps a second list of the unread
 * ones for the unread count. The constructor loads once. load() is guarded by m_loaded, so
 * repeated calls send no second request, while reload() aborts pending calls and clears the guard
 * before loading. The answer arrives in onGetMessagesDone, which replaces every row with a model
 * reset. archiveMessage removes one row after the service accepts it.
 */
#include "notificationfeed.h"

#include "digitallibrary.h"

#include "wsbase.h"
#include "wsuserservices.h"

NotificationFeed::NotificationFeed(DigitalLibrary *account, QObject *parent)
    : QAbstractListModel(parent)
    , m_account(account ? account : DigitalLibrary::instance())
{
    load();
}

NotificationFeed::~NotificationFeed()
{
    // Aborts the calls this model started, whose answers are aimed at its slot.
    WSBase::abortPendingCalls(this);
}

int NotificationFeed::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant NotificationFeed::data(const QModelIndex &index, int role) const
{
    // Any row outside the current message list yields an empty QVariant.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_messages.size())
        return QVariant();
    const WSTMessage &message = m_messages.at(index.row());
    switch (role) {
    case MessageSubjectRole:
        return message.subject();
    case MessagePropertyRole:
        return message.properties();
    case MessageIDRole:
        return message.ID();
    case MessageBodyRole:
        return message.text();
    case MessageTypeRole:
        return message.type();
    case IsMessageArchivedRole:
        return message.isArchived();
    case IsMessageReadRole:
        return message.isRead();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> NotificationFeed::roleNames() const
{
    return {
        { MessageSubjectRole, "messageSubject" },
        { MessagePropertyRole, "messageProperty" },
        { MessageIDRole, "messageID" },
        { MessageBodyRole, "messageBody" },
        { MessageTypeRole, "messageType" },
        { IsMessageArchivedRole, "isMessageArchived" },
        { IsMessageReadRole, "isMessageRead" },
    };
}

int NotificationFeed::size() const
{
    return int(m_messages.size());
}

int NotificationFeed::readMessageCount() const
{
    return int(m_messages.size());
}

int NotificationFeed::unreadMessageCount() const
{
    return int(m_unreadMessages.size());
}

void NotificationFeed::load()
{
    if (m_loaded)
        return;
    // The flag is set before the request goes out, so a failed answer leaves it set and only
    // reload() asks again; if getMessages refuses to start, the call object is freed here.
    m_loaded = true;
    // Signed out the token is empty and the wrapper sends nothing.
    // The slot as SLOT() names it, without blanks: the wrapper matches it by its text.
    auto *call = new WSMessagingMgmt(this, "1onGetMessagesDone(bool,QList<WSTMessage>)");
    if (!call->getMessages(m_account->patronToken(), false, true, -1, -1))
        delete call;
}

void NotificationFeed::reload()
{
    WSBase::abortPendingCalls(this);
    m_loaded = false;
    load();
}

void NotificationFeed::onGetMessagesDone(bool success, const QList<WSTMessage> &messageList)
{
    // A failed answer keeps the previous rows and counts.
    if (!success)
        return;
    beginResetModel();
    m_messages = messageList;
    m_unreadMessages.clear();
    // Example: three messages of which one is unread give size 3 and unreadMessageCount 1.
    for (const WSTMessage &message : messageList) {
        if (!message.isRead())
            m_unreadMessages.append(message);
    }
    endResetModel();
    emit sizeChanged();
    emit unreadMessageCountChanged();
}

int NotificationFeed::rowOf(const QString &messageId) const
{
    // Linear search by ID: the first matching row, or -1 when none matches.
    for (int row = 0; row < m_messages.size(); ++row) {
        if (m_messages.at(row).ID() == messageId)
            return row;
    }
    return -1;
}

bool NotificationFeed::archiveMessage(const QString &messageId)
{
    // An unknown ID fails before any service call is made.
    if (m_messages.isEmpty() || rowOf(messageId) < 0)
        return false;
    WSMessagingMgmt call;
    if (!call.markMessageArchived(m_account->token(), { messageId }, true))
        return false;
    // A load may have replaced the rows while the call waited.
    const int row = rowOf(messageId);
    // If the message vanished meanwhile, the archive still counts as done but no row is removed.
    if (row >= 0) {
        beginRemoveRows(QModelIndex(), row, row);
        m_messages.removeAt(row);
        endRemoveRows();
        emit sizeChanged();
    }
    return true;
}

void NotificationFeed::clearMessages()
{
    beginResetModel();
    m_messages.clear();
    m_unreadMessages.clear();
    endResetModel();
    emit sizeChanged();
    emit unreadMessageCountChanged();
}
