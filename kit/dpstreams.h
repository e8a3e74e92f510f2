#pragma once

// The kit's own streams over bytes in memory.

#include "dpcore.h"

#include <memory>

namespace dpio {

class Stream;

// A stream over the bytes with the given content type; the caller releases it.
Stream *createMemoryStream(const dp::Data &bytes, const dp::String &contentType);
// A stream over the content of a "data:" URL (RFC 2397: base64 or percent-escaped); null when
// the URL is not a well-formed data URL.
Stream *createDataURLStream(const dp::String &url);
// Books larger than this are refused rather than read into memory.
constexpr std::size_t kWholeStreamLimit = std::size_t(1) << 30;

// Reads a stream to its end synchronously; false when the stream reported an error or did not
// finish within its calls, or holds more than limit bytes ("E_IO_READ too large", told before
// any byte is asked for when the stream gives its length). *contentType gets its
// "Content-Type" property when asked for.
bool readWholeStream(Stream *stream, dp::Data *bytes, dp::String *contentType = nullptr,
    dp::String *error = nullptr, std::size_t limit = kWholeStreamLimit);

// Reads pieces of a stream synchronously where they are wanted, for a reader that needs a few
// parts of a large file rather than all of it. Owns the stream and releases it at the end.
class RangeReader
{
public:
    // Null when the stream does not tell its length at once, or reports an error; the stream is
    // released then. *error gets the reason.
    static std::unique_ptr<RangeReader> open(Stream *stream, dp::String *error = nullptr);
    ~RangeReader();
    RangeReader(const RangeReader &) = delete;
    RangeReader &operator=(const RangeReader &) = delete;

    std::size_t length() const { return m_length; }
    // Copies up to size bytes from the offset into buffer: the number copied, 0 at the end, -1
    // when the stream failed or did not answer within the call.
    long long read(std::size_t offset, unsigned char *buffer, std::size_t size);

private:
    class Client;
    RangeReader(Stream *stream, std::unique_ptr<Client> client);
    Stream *m_stream;
    std::unique_ptr<Client> m_client;
    std::size_t m_length = 0;
};

} // namespace dpio
