#pragma once

// Kit streams over a file and over bytes held in memory.

#include "dpio.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

namespace devices {

// Shared by the streams here: the client and a release that waits until the stream's own call
// to its client has returned.
class ClientStream : public dpio::Stream
{
public:
    int getInterfaceID() override { return dp::IID_Stream; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void release() override;
    void setStreamClient(dpio::StreamClient *client) override;
    unsigned int getCapabilities() override { return 0; }
    void reportWriteError(const dp::String &) override { }

protected:
    explicit ClientStream(dpio::StreamClient *client)
        : m_client(client)
    { }
    // Runs f with the client (when one is set); false when the stream was released meanwhile
    // and is gone: the caller returns at once without touching members.
    template <typename F> bool callClient(F f)
    {
        if (!m_client)
            return true;
        ++m_depth;
        f(m_client);
        --m_depth;
        if (m_released && m_depth == 0) {
            delete this;
            return false;
        }
        return true;
    }
    virtual void close() { }
    bool isReleased() const { return m_released; }

    // Total length, "Content-Type", end of properties.
    void reportInfo(std::size_t length, const QString &contentType);
    // One chunk of `bytes` (the whole content) for the range, cut at the end.
    void reportRange(const char *bytes, std::size_t size, std::size_t offset, std::size_t length);

private:
    dpio::StreamClient *m_client = nullptr;
    int m_depth = 0;
    bool m_released = false;
};

class MemoryStream : public ClientStream
{
public:
    MemoryStream(const QByteArray &bytes, const QString &contentType, dpio::StreamClient *client);
    void requestInfo() override;
    void requestBytes(std::size_t offset, std::size_t length) override;

private:
    QByteArray m_bytes;
    QString m_contentType;
};

class FileStream : public ClientStream
{
public:
    // Takes an open device; `mappable` allows a read-only mapping of the whole file.
    FileStream(std::unique_ptr<QIODevice> device, bool mappable, const QString &contentType,
        dpio::StreamClient *client);
    ~FileStream() override;

    // Tells the client when the file could not be mapped; false when released meanwhile.
    bool open();
    bool isMapped() const { return m_map != nullptr; }

    void requestInfo() override;
    void requestBytes(std::size_t offset, std::size_t length) override;

    static constexpr qint64 kPieceSize = 4096;

protected:
    void close() override;

private:
    std::unique_ptr<QIODevice> m_device;
    bool m_mappable;
    QString m_contentType;
    qint64 m_size = 0;
    uchar *m_map = nullptr;
};

} // namespace devices
