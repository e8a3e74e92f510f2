#pragma once

// A volume's files, counting the files opened for reading and their bytes: what telling a book
// apart would cost on a slow device.

#include "fileaccess.h"

#include <QFileInfo>

struct ReadCount
{
    int files = 0;
    qint64 bytes = 0;
};

class ReadCountingAccess : public devices::ConfinedFileAccess
{
public:
    // `count` outlives the access.
    ReadCountingAccess(const QString &root, ReadCount *count)
        : ConfinedFileAccess(root)
        , m_count(*count)
    { }
    std::unique_ptr<QIODevice> openRead(const QString &path) override
    {
        ++m_count.files;
        m_count.bytes += QFileInfo(path).size();
        return ConfinedFileAccess::openRead(path);
    }

private:
    ReadCount &m_count;
};
