/*
 * Keys each action as its name, a colon and the id; a Guard adds its key to the shared list unless
 * present, and removes it at destruction only when it added it.
 */
#include "blockingactions.h"

QString BlockingActions::keyOf(const char *action, const QString &id)
{
    return QLatin1String(action) + QLatin1Char(':') + id;
}

bool BlockingActions::isUnderWay(const char *action, const QString &id) const
{
    return m_underWay->contains(keyOf(action, id));
}

BlockingActions::Guard::Guard(
    BlockingActions &actions, QObject *owner, const char *action, const QString &id)
    : m_underWay(actions.m_underWay)
    , m_owner(owner)
    , m_key(keyOf(action, id))
    , m_id(id)
{
    if (m_underWay->contains(m_key))
        return;
    m_underWay->append(m_key);
    m_entered = true;
}

BlockingActions::Guard::~Guard()
{
    if (m_entered)
        m_underWay->removeOne(m_key);
}
