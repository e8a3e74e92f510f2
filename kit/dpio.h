#pragma once

// Kit byte streams and storage partitions.
//
// A Stream pushes what it has into its StreamClient: requestInfo() yields properties
// ("Content-Type" ...), the total length and the end of the properties; requestBytes() yields
// chunks, the last with the end flag. Calls to the client may happen inside the request call.
// A Stream is not counted: its holder calls release() once when done.
//
// A Partition is one storage area of a device; its file operations take URLs below its root
// and always end with the PartitionClient's finished(). Partitions are counted (dp::ref).

#include "dpcore.h"

namespace dpdev {
class Device;
}

namespace dpio {

class StreamClient : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_StreamClient;
    virtual void propertyReady(const dp::String &name, const dp::String &value) = 0;
    virtual void totalLengthReady(std::size_t length) = 0;
    virtual void propertiesReady() = 0;
    virtual void bytesReady(std::size_t offset, const dp::Data &bytes, bool eof) = 0;
    virtual void reportError(const dp::String &error) = 0;
};

class Stream : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_Stream;
    // requestBytes() length meaning "everything from the offset on".
    static constexpr std::size_t ALL = static_cast<std::size_t>(-1);

    virtual void release() = 0;
    // A null client detaches the stream from its client.
    virtual void setStreamClient(StreamClient *client) = 0;
    virtual unsigned int getCapabilities() = 0;
    virtual void requestInfo() = 0;
    virtual void requestBytes(std::size_t offset, std::size_t length) = 0;
    // Told by a consumer (for example a file being written) that it failed.
    virtual void reportWriteError(const dp::String &error) = 0;
};

class PartitionClient : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_PartitionClient;
    virtual void reportProgress(double fractionDone) = 0;
    virtual void reportError(const dp::String &error) = 0;
    // result: for a successful create-unique-file a dp::PropertyObject answering "URL" (valid
    // only during the call); otherwise the partition.
    virtual void finished(dp::Unknown *result) = 0;
};

// readFile() caps: the reader asks for pieces here and there for as long as it keeps the stream,
// rather than for the whole file at once. Such a stream reads the file plainly: a file mapped
// into memory would pay a page fault for every piece, and one shortened meanwhile by another
// program would bring the process down.
constexpr unsigned int READ_PIECES = 0x100;

class Partition : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_Partition;
    virtual dpdev::Device *getDevice() = 0;
    virtual int getIndex() = 0;
    virtual dp::String getPartitionName() = 0;
    virtual dp::String getPartitionType() = 0;
    virtual dp::String getRootURL() = 0;
    virtual dp::String getDocumentFolder() = 0;
    // Null for every partition but this PC's first.
    virtual dp::String getTemporaryFolder() = 0;
    // Null when nothing can be read; the client then has the reason.
    virtual Stream *readFile(const dp::String &url, StreamClient *client, unsigned int caps) = 0;
    virtual void createUniqueFile(
        const dp::String &baseURL, const dp::String &extension, PartitionClient *client)
        = 0;
    virtual void writeFile(const dp::String &url, Stream *data, PartitionClient *client) = 0;
    virtual void removeFile(const dp::String &url, PartitionClient *client) = 0;
};

// The partition whose root URL holds the URL, searching the device providers (the devices
// library implements it).
Partition *findPartition(const dp::String &url);

} // namespace dpio
