#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace vellox {

// One run at a time per executable file: a lock in the user's runtime folder, keyed by the
// executable's canonical path, so a copy of the updater elsewhere is another application.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &executablePath);
    ~SingleInstance();

    bool tryLock();
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace vellox
