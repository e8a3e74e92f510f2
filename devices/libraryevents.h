#pragma once

// Library change events between programs: a name (one of the dplib event names) and a payload
// (a record URL). The library index sends through the installed sender and hears every event
// passed to dispatchLibraryEvent(); the transport between processes installs the sender.

#include <QString>

#include <functional>

namespace devices {

using LibraryEventHandler = std::function<void(const QString &name, const QString &payload)>;

// Sends to the other programs; nothing happens until a sender is installed.
void broadcastLibraryEvent(const QString &name, const QString &payload);
void setLibraryEventSender(const LibraryEventHandler &sender);

// Handlers run in the order they were registered.
void registerLibraryEventHandler(const LibraryEventHandler &handler);
// An event received from another program.
void dispatchLibraryEvent(const QString &name, const QString &payload);

} // namespace devices
