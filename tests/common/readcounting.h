#pragma once

// A volume's files, counting the files opened for reading and the bytes read from them: what
// telling a book apart costs on a slow device.

#include "fileaccess.h"

#include <QIODevice>
#include <QMutex>
#include <QStringList>

#include <atomic>

struct ReadCount
{
    std::atomic<int> files { 0 };
    std::atomic<qint64> bytes { 0 };

    void forget()
    {
        files = 0;
        bytes = 0;
        const QMutexLocker locker(&lock);
        opened.clear();
    }
    void open(const QString &path)
    {
        ++files;
        const QMutexLocker locker(&lock);
        opened << path;
    }
    // How many times the file was opened.
    int opensOf(const QString &path)
    {
        const QMutexLocker locker(&lock);
        return int(opened.count(path));
    }

    QMutex lock;
    QStringList opened;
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
        std::unique_ptr<QIODevice> inner = ConfinedFileAccess::openRead(path);
        if (!inner)
            return nullptr;
        m_count.open(path);
        auto counted = std::make_unique<Counted>(std::move(inner), &m_count);
        counted->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        return counted;
    }

private:
    // Reads through to the file, counting what it hands out.
    class Counted : public QIODevice
    {
    public:
        Counted(std::unique_ptr<QIODevice> inner, ReadCount *count)
            : m_inner(std::move(inner))
            , m_count(*count)
        { }
        bool isSequential() const override { return m_inner->isSequential(); }
        qint64 size() const override { return m_inner->size(); }
        bool seek(qint64 pos) override { return QIODevice::seek(pos) && m_inner->seek(pos); }

    protected:
        qint64 readData(char *data, qint64 max) override
        {
            const qint64 n = m_inner->read(data, max);
            if (n > 0)
                m_count.bytes += n;
            return n;
        }
        qint64 writeData(const char *, qint64) override { return -1; }

    private:
        std::unique_ptr<QIODevice> m_inner;
        ReadCount &m_count;
    };

    ReadCount &m_count;
};
