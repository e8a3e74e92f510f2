/*
 * Gives stream clients file content and in-memory bytes through the dpio Stream interface.
 * ClientStream routes every callback through callClient(), which counts nesting depth. A release()
 * that arrives during a callback is deferred until the outermost callback returns, and
 * callClient() then deletes the stream and returns false, so callers stop at once. FileStream
 * either serves ranges from a read-only mapping of the whole file or reads them in kPieceSize
 * pieces. MemoryStream serves a copy of a byte array.
 */
#include "filestreams.h"

#include "deviceslog.h"
#include "dpqt.h"

#include <QFileDevice>
#include <QIODevice>

#include <limits>

namespace devices {

void ClientStream::release()
{
    // A repeated release is ignored. Inside a callback, the deletion is left to callClient().
    if (m_released)
        return;
    m_released = true;
    if (m_depth == 0)
        delete this;
}

void ClientStream::setStreamClient(dpio::StreamClient *client)
{
    m_client = client;
    // Clearing the client closes the stream's device, so a FileWriter that detaches also releases
    // the file.
    if (!client)
        close();
}

void ClientStream::reportInfo(std::size_t length, const QString &contentType)
{
    // The order is length, then "Content-Type", then propertiesReady(). Each step stops if the
    // client released the stream in the previous one.
    if (!callClient([&](dpio::StreamClient *c) { c->totalLengthReady(length); }))
        return;
    if (!callClient([&](dpio::StreamClient *c) {
            c->propertyReady("Content-Type", qStringToDpString(contentType));
        }))
        return;
    callClient([](dpio::StreamClient *c) { c->propertiesReady(); });
}

void ClientStream::reportRange(
    const char *bytes, std::size_t size, std::size_t offset, std::size_t length)
{
    // Clamps the range to the content and flags the end. For example, with size 10, offset 8 and
    // length 5, the client gets 2 bytes with eof true. Offset 12 becomes offset 10 with no bytes
    // and eof true.
    bool cut = false;
    if (offset > size) {
        offset = size;
        length = 0;
        cut = true;
    }
    if (length > size - offset) {
        length = size - offset;
        cut = true;
    }
    const dp::Data chunk(bytes ? bytes + offset : "", length);
    callClient([&](dpio::StreamClient *c) { c->bytesReady(offset, chunk, cut); });
}

MemoryStream::MemoryStream(
    const QByteArray &bytes, const QString &contentType, dpio::StreamClient *client)
    : ClientStream(client)
    , m_bytes(bytes)
    , m_contentType(contentType)
{ }

void MemoryStream::requestInfo()
{
    reportInfo(std::size_t(m_bytes.size()), m_contentType);
}

void MemoryStream::requestBytes(std::size_t offset, std::size_t length)
{
    reportRange(m_bytes.constData(), std::size_t(m_bytes.size()), offset, length);
}

FileStream::FileStream(std::unique_ptr<QIODevice> device, bool mappable, const QString &contentType,
    dpio::StreamClient *client)
    : ClientStream(client)
    , m_device(std::move(device))
    , m_mappable(mappable)
    , m_contentType(contentType)
{
    // The size is taken once, at construction, and is used for info and the mapping.
    if (m_device)
        m_size = m_device->size();
}

FileStream::~FileStream()
{
    close();
}

bool FileStream::open()
{
    if (m_mappable) {
        // An empty file or a device that is not a QFileDevice is never mapped. When mapping is
        // allowed but fails, only a warning goes to the client, and reads fall back to pieces.
        if (auto *file = qobject_cast<QFileDevice *>(m_device.get()); file && m_size > 0)
            m_map = file->map(0, m_size);
        if (!m_map) {
            qCDebug(lcDevices) << "cannot map" << m_device.get();
            return callClient([](dpio::StreamClient *c) { c->reportError("W_IO_CANNOT_MEMMAP"); });
        }
    }
    return true;
}

void FileStream::close()
{
    if (!m_device)
        return;
    if (m_map) {
        if (auto *file = qobject_cast<QFileDevice *>(m_device.get()))
            file->unmap(m_map);
        m_map = nullptr;
    }
    m_device->close();
    m_device.reset();
}

void FileStream::requestInfo()
{
    reportInfo(std::size_t(m_size), m_contentType);
}

void FileStream::requestBytes(std::size_t offset, std::size_t length)
{
    if (m_map) {
        reportRange(reinterpret_cast<const char *>(m_map), std::size_t(m_size), offset, length);
        return;
    }
    // A failed seek sends an error, then an empty chunk with eof set, so the client still sees the
    // request end.
    if (!m_device || offset > std::size_t(std::numeric_limits<qint64>::max())
        || !m_device->seek(qint64(offset))) {
        if (!callClient([](dpio::StreamClient *c) { c->reportError("E_IO_CANNOT_SEEK"); }))
            return;
        callClient([&](dpio::StreamClient *c) { c->bytesReady(offset, dp::Data("", 0), true); });
        return;
    }
    QByteArray piece;
    while (length > 0) {
        // Reads at most 4096 bytes at a time. For example, a length of 10000 arrives as 4096, 4096
        // and 1808 bytes. A piece shorter than asked is flagged as the end.
        const qint64 want = length < std::size_t(kPieceSize) ? qint64(length) : kPieceSize;
        piece.resize(want);
        // A client that asked for other bytes from inside its callback moved the position.
        if (m_device->pos() != qint64(offset) && !m_device->seek(qint64(offset))) {
            if (!callClient([](dpio::StreamClient *c) { c->reportError("E_IO_CANNOT_SEEK"); }))
                return;
            callClient(
                [&](dpio::StreamClient *c) { c->bytesReady(offset, dp::Data("", 0), true); });
            return;
        }
        const qint64 got = m_device->read(piece.data(), want);
        if (got < 0) {
            if (!callClient([](dpio::StreamClient *c) { c->reportError("E_IO_READ"); }))
                return;
            callClient(
                [&](dpio::StreamClient *c) { c->bytesReady(offset, dp::Data("", 0), true); });
            return;
        }
        const bool shortPiece = got < want;
        const dp::Data chunk(piece.constData(), std::size_t(got));
        if (!callClient([&](dpio::StreamClient *c) { c->bytesReady(offset, chunk, shortPiece); }))
            return;
        // The client may have closed the file from inside its callback.
        if (shortPiece || !m_device)
            return;
        offset += std::size_t(got);
        length -= std::size_t(got);
    }
}

} // namespace devices
