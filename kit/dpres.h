#pragma once

// Resource files of the kit (style sheets, fonts ...) reached through the host's provider.

#include "dpcore.h"

namespace dpio {
class Stream;
}

namespace dpres {

class ResourceProvider : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_ResourceProvider;
    // Null when nothing serves the URL.
    virtual dpio::Stream *getResourceStream(const dp::String &url, unsigned int flags) = 0;
};

void setProvider(ResourceProvider *provider);
ResourceProvider *getProvider();

} // namespace dpres
