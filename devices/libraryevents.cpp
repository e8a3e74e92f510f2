/*
 * Keeps one process-wide outgoing sender and a list of incoming handlers, each a function-local
 * static built on first use. Broadcasts go only to the sender; dispatched events go to every
 * registered handler, in registration order.
 */
#include "libraryevents.h"

#include <QList>

namespace devices {

namespace {

LibraryEventHandler &sender()
{
    static LibraryEventHandler s;
    return s;
}

QList<LibraryEventHandler> &handlers()
{
    static QList<LibraryEventHandler> list;
    return list;
}

} // namespace

void broadcastLibraryEvent(const QString &name, const QString &payload)
{
    // An empty std::function tests false, so events broadcast before a sender is installed are
    // dropped.
    if (sender())
        sender()(name, payload);
}

void setLibraryEventSender(const LibraryEventHandler &s)
{
    // Replaces any earlier sender; installing an empty function stops sending again.
    sender() = s;
}

void registerLibraryEventHandler(const LibraryEventHandler &handler)
{
    // The same handler registered twice runs twice; there is no way to unregister.
    handlers().append(handler);
}

void dispatchLibraryEvent(const QString &name, const QString &payload)
{
    // A handler may register another; it hears the next event.
    const QList<LibraryEventHandler> list = handlers();
    for (const LibraryEventHandler &h : list)
        h(name, payload);
}

} // namespace devices
