#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

// The actions under way that the window may start again while one of them waits. A blocking
// action waits for the service in a nested event loop that takes the patron's input: the same
// action on the same book may be clicked again, the list that started it may reload, the item
// that called it may be destroyed. Every such action runs under a Guard.
class BlockingActions
{
public:
    // Holds one action for its scope. Refused when the same action on the same id is under way
    // already: the second would send a request the service refuses and report a wrong outcome.
    // The guard keeps its own copy of the id, since the caller's may be gone after the wait, and
    // tells whether the owner of the action outlived it.
    class Guard
    {
    public:
        Guard(BlockingActions &actions, QObject *owner, const char *action, const QString &id);
        ~Guard();
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;

        bool isRefused() const { return !m_entered; }
        bool ownerGone() const { return !m_owner; }
        const QString &id() const { return m_id; }

    private:
        std::shared_ptr<QStringList> m_underWay;
        QPointer<QObject> m_owner;
        QString m_key;
        QString m_id;
        bool m_entered = false;
    };

    bool isUnderWay(const char *action, const QString &id) const;

private:
    static QString keyOf(const char *action, const QString &id);

    // Shared with the guards, which may outlive their owner's wait.
    std::shared_ptr<QStringList> m_underWay = std::make_shared<QStringList>();
};
