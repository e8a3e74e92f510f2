/*
 * Builds streams over bytes in memory (given bytes or a data: URL) and two synchronous readers
 * that drive any Stream through a private StreamClient. readWholeStream attaches a Collector, asks
 * for the info and then every byte, detaches, and judges the read only by what arrived within
 * those calls. RangeReader::open takes the length from requestInfo and keeps the stream; each
 * read() points its Client at the caller's buffer for one requestBytes call and clears it
 * afterwards. MemoryStream answers every request inside the call, so both readers work over it.
 */
#include "dpstreams.h"

#include "dpio.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Answers each request at once from the bytes it holds; it reports no capabilities and ignores
// write errors.
class MemoryStream final : public dpio::Stream
{
public:
    MemoryStream(const dp::Data &bytes, const dp::String &type)
        : m_bytes(bytes)
        , m_type(type)
    { }

    int getInterfaceID() override { return dp::IID_Stream; }
    void *getOptionalInterface(const char *name) override
    {
        return name && std::strcmp(name, "dpio::Stream") == 0 ? this : nullptr;
    }
    // Deleting inside a client callback would pull the object out from under the running request,
    // so a release during one only marks it, and Busy's destructor deletes it.
    void release() override
    {
        if (m_busy)
            m_released = true;
        else
            delete this;
    }
    void setStreamClient(dpio::StreamClient *client) override { m_client = client; }
    unsigned int getCapabilities() override { return 0; }
    // Sends the length first, then the type when one was given, then the end of properties; after
    // a release from a callback it stops calling the client.
    void requestInfo() override
    {
        Busy b(this);
        if (m_client)
            m_client->totalLengthReady(m_bytes.length());
        if (m_client && !m_released && !m_type.isNull())
            m_client->propertyReady(dp::String("Content-Type"), m_type);
        if (m_client && !m_released)
            m_client->propertiesReady();
    }
    // Clamps to the held bytes: with 10 bytes, offset 4 and Stream::ALL give from 4, n 6 and eof;
    // offset 12 gives from 10, n 0 and eof still true; offset 0 with length 3 reports eof false.
    void requestBytes(std::size_t offset, std::size_t length) override
    {
        Busy b(this);
        const std::size_t total = m_bytes.length();
        const std::size_t from = offset > total ? total : offset;
        const std::size_t n = length > total - from ? total - from : length;
        // When the bytes have no storage, a literal's address is used rather than adding an offset
        // to null.
        if (m_client)
            m_client->bytesReady(from,
                dp::Data(m_bytes.data() ? m_bytes.data() + from
                                        : reinterpret_cast<const unsigned char *>(""),
                    n),
                from + n >= total);
    }
    void reportWriteError(const dp::String &) override { }

private:
    // A release that arrives inside one of our own calls to the client waits for its end.
    struct Busy
    {
        explicit Busy(MemoryStream *s)
            : s(s)
        {
            s->m_busy = true;
        }
        ~Busy()
        {
            s->m_busy = false;
            if (s->m_released)
                delete s;
        }
        MemoryStream *s;
    };

    dp::Data m_bytes;
    dp::String m_type;
    dpio::StreamClient *m_client = nullptr;
    bool m_busy = false;
    bool m_released = false;
};

// Gathers one stream's answers for readWholeStream; the first error is kept, and later pieces are
// ignored once it has failed or finished.
class Collector final : public dpio::StreamClient
{
public:
    int getInterfaceID() override { return dp::IID_StreamClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void propertyReady(const dp::String &name, const dp::String &value) override
    {
        if (name == dp::String("Content-Type"))
            type = value;
    }
    // A declared length over the limit fails before any byte is asked for; otherwise it sizes the
    // reservation made on the first copied piece.
    void totalLengthReady(std::size_t length) override
    {
        if (length > limit)
            fail("E_IO_READ too large");
        else
            expected = length;
    }
    void propertiesReady() override { }
    void bytesReady(std::size_t offset, const dp::Data &chunk, bool eof) override
    {
        if (failed || done)
            return;
        // Pieces must follow one another: after 100 bytes the next must start at offset 100, or
        // the read fails.
        if (offset != bytes.size()) {
            fail("E_IO_READ");
            return;
        }
        if (bytes.size() + chunk.length() > limit) {
            fail("E_IO_READ too large");
            return;
        }
        // A stream that hands over everything at once is taken as it is, without a copy.
        if (eof && offset == 0) {
            whole = chunk;
            done = true;
            return;
        }
        if (bytes.empty())
            bytes.reserve(expected);
        if (chunk.length())
            bytes.append(reinterpret_cast<const char *>(chunk.data()), chunk.length());
        if (eof)
            done = true;
    }
    void reportError(const dp::String &e) override
    {
        // Warnings (W_...) do not stop the read.
        if (!e.startsWith("W"))
            fail(e.utf8());
    }

    // Keeps the first reason only; later failures just leave failed set.
    void fail(const char *e)
    {
        if (!failed)
            error = dp::String(e);
        failed = true;
    }

    // Set by readWholeStream from its argument before the stream is attached.
    std::size_t limit = dpio::kWholeStreamLimit;
    std::string bytes;
    std::size_t expected = 0;
    // Everything, when it came as one piece.
    dp::Data whole;
    dp::String type;
    dp::String error;
    bool done = false;
    bool failed = false;
};

} // namespace

dpio::Stream *dpio::createMemoryStream(const dp::Data &bytes, const dp::String &contentType)
{
    return new MemoryStream(bytes, contentType);
}

// Splits at the first comma: the header lies between "data:" and the comma, the payload after it;
// a URL without a comma gives null.
dpio::Stream *dpio::createDataURLStream(const dp::String &url)
{
    const std::string text = url.toStdString();
    if (text.rfind("data:", 0) != 0)
        return nullptr;
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return nullptr;
    QByteArray header = QByteArray::fromStdString(text.substr(5, comma - 5));
    const QByteArray payload = QByteArray::fromStdString(text.substr(comma + 1));
    bool base64 = false;
    // A trailing ";base64" selects base64 and is cut off, so only the media type and its
    // parameters stay.
    if (header.endsWith(";base64")) {
        base64 = true;
        header.chop(7);
    }
    // An empty header takes the RFC default type; parameters from the first semicolon on are
    // dropped, so "text/html;charset=utf-8" gives "text/html".
    QByteArray type = header.isEmpty() ? QByteArray("text/plain;charset=US-ASCII") : header;
    const int semicolon = int(type.indexOf(';'));
    if (semicolon >= 0)
        type.truncate(semicolon);
    QByteArray bytes;
    if (base64) {
        // The payload is unescaped before base64 decoding, and any decoding error fails the whole
        // URL rather than yielding partial bytes.
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromPercentEncoding(payload), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
            return nullptr;
        bytes = decoded.decoded;
    } else {
        bytes = QByteArray::fromPercentEncoding(payload);
    }
    return new MemoryStream(dp::Data(bytes.constData(), std::size_t(bytes.size())),
        dp::String(type.constData(), std::size_t(type.size())));
}

// The stream is not released here; the caller keeps it. Everything must arrive within requestInfo
// and requestBytes, because the client is detached right after.
bool dpio::readWholeStream(
    Stream *stream, dp::Data *bytes, dp::String *contentType, dp::String *error, std::size_t limit)
{
    if (!stream) {
        if (error)
            *error = dp::String("E_IO_CANNOT_OPEN");
        return false;
    }
    Collector collector;
    collector.limit = limit;
    stream->setStreamClient(&collector);
    stream->requestInfo();
    // After a failure in requestInfo, such as a length over the limit, no byte is asked for.
    if (!collector.failed)
        stream->requestBytes(0, Stream::ALL);
    // Detached before returning, so the stream cannot call the Collector on the stack once it is
    // gone.
    stream->setStreamClient(nullptr);
    // A stream that would answer later, outside these calls, counts as a failed read.
    if (!collector.failed && !collector.done)
        collector.fail("E_IO_READ");
    if (collector.failed) {
        if (error)
            *error = collector.error;
        return false;
    }
    // whole holds a single all-at-once piece; otherwise the gathered bytes are handed over.
    if (bytes)
        *bytes = collector.whole.isNull() ? dp::Data(std::move(collector.bytes)) : collector.whole;
    if (contentType)
        *contentType = collector.type;
    return true;
}

// Takes the stream's answers to one request at a time: its length, then the bytes of a range,
// copied into the reader's buffer as they come.
class dpio::RangeReader::Client final : public dpio::StreamClient
{
public:
    int getInterfaceID() override { return dp::IID_StreamClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void propertyReady(const dp::String &, const dp::String &) override { }
    void totalLengthReady(std::size_t length) override
    {
        this->length = length;
        haveLength = true;
    }
    void propertiesReady() override { }
    // Ignored while no read() is running (target is null) or after a failure.
    void bytesReady(std::size_t offset, const dp::Data &chunk, bool eof) override
    {
        if (!target || failed)
            return;
        // Pieces arrive in order, from the asked offset on.
        if (offset != wantedFrom + got) {
            failed = true;
            return;
        }
        // A piece longer than what is left is cut: wanting 10 with 8 already got, a 5-byte piece
        // copies 2 and finishes.
        const std::size_t n = std::min(chunk.length(), wanted - got);
        if (n)
            std::memcpy(target + got, chunk.data(), n);
        got += n;
        if (eof || got == wanted)
            finished = true;
    }
    void reportError(const dp::String &e) override
    {
        // Warnings (W_...) do not stop the read.
        if (!e.startsWith("W")) {
            failed = true;
            error = e;
        }
    }

    std::size_t length = 0;
    bool haveLength = false;
    unsigned char *target = nullptr;
    std::size_t wantedFrom = 0;
    std::size_t wanted = 0;
    std::size_t got = 0;
    bool finished = false;
    bool failed = false;
    dp::String error;
};

// The length must arrive during requestInfo itself; a stream that would tell it later is refused
// and released.
std::unique_ptr<dpio::RangeReader> dpio::RangeReader::open(Stream *stream, dp::String *error)
{
    if (!stream) {
        if (error)
            *error = dp::String("E_IO_CANNOT_OPEN");
        return nullptr;
    }
    auto client = std::make_unique<Client>();
    stream->setStreamClient(client.get());
    stream->requestInfo();
    if (client->failed || !client->haveLength) {
        // An empty reason from the client becomes the generic read error.
        if (error)
            *error = client->error.isEmpty() ? dp::String("E_IO_READ") : client->error;
        stream->setStreamClient(nullptr);
        stream->release();
        return nullptr;
    }
    return std::unique_ptr<RangeReader>(new RangeReader(stream, std::move(client)));
}

// m_client is declared before m_length, so it is already set when m_length reads its length.
dpio::RangeReader::RangeReader(Stream *stream, std::unique_ptr<Client> client)
    : m_stream(stream)
    , m_client(std::move(client))
    , m_length(m_client->length)
{ }

// Detaches first, so the stream cannot call the Client during its own release.
dpio::RangeReader::~RangeReader()
{
    m_stream->setStreamClient(nullptr);
    m_stream->release();
}

// A failure is permanent: once the client has failed, every later read returns -1.
long long dpio::RangeReader::read(std::size_t offset, unsigned char *buffer, std::size_t size)
{
    if (m_client->failed)
        return -1;
    if (offset >= m_length || size == 0)
        return 0;
    // The size is cut to what remains: length 100, offset 90 and size 20 ask for 10.
    size = std::min(size, m_length - offset);
    Client &c = *m_client;
    c.target = buffer;
    c.wantedFrom = offset;
    c.wanted = size;
    c.got = 0;
    c.finished = false;
    m_stream->requestBytes(offset, size);
    // target is cleared so that pieces arriving outside read() are dropped.
    c.target = nullptr;
    // A short answer that brought some bytes returns what came; -1 comes only on an error or when
    // nothing came and the end was not reached.
    if (c.failed || (!c.finished && c.got == 0))
        return -1;
    return (long long)c.got;
}
