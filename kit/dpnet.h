#pragma once

// Network access the kit asks of its host: the host installs one NetProvider, and the kit opens
// every network stream through it.

#include "dpcore.h"

namespace dpio {
class Stream;
class StreamClient;
} // namespace dpio

namespace dpnet {

class NetProvider : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_NetProvider;
    // method "GET", "POST" or "PUT"; body: the request body as a stream, or null. Null when the
    // network cannot be reached or the request cannot be made.
    virtual dpio::Stream *open(const dp::String &method, const dp::String &url,
        dpio::StreamClient *client, unsigned int flags, dpio::Stream *body)
        = 0;
};

void setNetProvider(NetProvider *provider);
NetProvider *getNetProvider();

} // namespace dpnet
