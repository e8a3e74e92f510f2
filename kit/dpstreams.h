#pragma once

// The kit's own streams over bytes in memory.

#include "dpcore.h"

namespace dpio {

class Stream;

// A stream over the bytes with the given content type; the caller releases it.
Stream *createMemoryStream(const dp::Data &bytes, const dp::String &contentType);
// A stream over the content of a "data:" URL (RFC 2397: base64 or percent-escaped); null when
// the URL is not a well-formed data URL.
Stream *createDataURLStream(const dp::String &url);
// Reads a stream to its end synchronously; false when the stream reported an error or did not
// finish within its calls. *contentType gets its "Content-Type" property when asked for.
bool readWholeStream(Stream *stream, dp::Data *bytes, dp::String *contentType = nullptr,
    dp::String *error = nullptr);

} // namespace dpio
