#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace vellox {

// One run at a time per key: a lock keyed by a canonical path. Download mode keys it by the
// updater's executable file, so a copy of the updater elsewhere is another application; install
// mode by the installation folder, so the copies that each start of the program makes never
// install into one installation at once. The lock lives only in a folder of this
// user that nobody else may enter: $XDG_RUNTIME_DIR when it is such a folder, else "run" in the
// updater's folder of the program's data folder ($APPDATA, when usable and nobody else can change
// what it holds) or of the user's data folder, made for the user alone. Never in a folder that
// other users share, such as the temporary one: there anybody could hold the lock first and keep
// every update from running.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &keyPath);
    ~SingleInstance();

    // True when this run may go on: it holds the lock, or there is no private folder to hold one
    // in (runs are then not kept apart). Waits up to the time given for a lock held by another
    // run.
    bool tryLock(int waitMilliseconds = 0);
    void unlock();
    // Empty without a private folder.
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace vellox
