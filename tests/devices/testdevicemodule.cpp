// A device maker's module for the tests. Its devices are set by the test through
// TestModuleSetDevices("A=/p1|Name1|Type1,/p2;B;C") (class 5 for every device; a device
// named "Phone" gets class 3), and a volume mounted through the update entry point becomes
// a device "Volume" with that volume as its one partition.

#include "devicemoduleabi.h"

#include <memory>
#include <string>
#include <vector>

namespace {

struct PartitionRecord
{
    std::string path;
    std::string name;
    std::string type;
};

struct DeviceRecord
{
    std::string name;
    std::vector<PartitionRecord> partitions;
};

// One per device the iterator hands out; sharing the record means in-place updates from
// TestModuleSetDevices reach live handles, and a record dropped from the list lives on while a
// handle holds it.
struct Handle : DPModuleDevice
{
    std::shared_ptr<DeviceRecord> record;
    // Holds the last property answer so its c_str() stays valid until the next property call or
    // release.
    std::string answer;
};

std::vector<std::shared_ptr<DeviceRecord>> g_devices;
DPModuleCallback *g_callback = nullptr;
// Handles created minus handles released; tests read it to check that every handle was released.
int g_liveHandles = 0;
int g_shutdowns = 0;
std::string g_lastVolume;

Handle *self(DPModuleDevice *d)
{
    return static_cast<Handle *>(d);
}

// Out-of-range indexes give nullptr, which the partition ops below pass on as their answer.
const PartitionRecord *partitionAt(DPModuleDevice *d, int i)
{
    const auto &parts = self(d)->record->partitions;
    return i >= 0 && i < int(parts.size()) ? &parts[std::size_t(i)] : nullptr;
}

const DPModuleDeviceOps deviceOps = {
    [](DPModuleDevice *, const char *) -> void * { return nullptr; },
    [](DPModuleDevice *d) { return self(d)->record->name.c_str(); },
    [](DPModuleDevice *d) { return self(d)->record->name == "Phone" ? 3 : 5; },
    [](DPModuleDevice *d, int i) -> const char * {
        const PartitionRecord *p = partitionAt(d, i);
        return p ? p->path.c_str() : nullptr;
    },
    [](DPModuleDevice *d, int i) -> const char * {
        const PartitionRecord *p = partitionAt(d, i);
        return p ? p->name.c_str() : nullptr;
    },
    [](DPModuleDevice *d, int i) -> const char * {
        const PartitionRecord *p = partitionAt(d, i);
        return p ? p->type.c_str() : nullptr;
    },
    [](DPModuleDevice *d, const char *name) -> const char * {
        // Any name other than "clientVersion" gets an empty string, never nullptr.
        self(d)->answer = std::string(name) == "clientVersion" ? "module-1.0" : "";
        return self(d)->answer.c_str();
    },
    [](DPModuleDevice *d) {
        --g_liveHandles;
        delete self(d);
    },
};

const DPModuleIteratorOps iteratorOps = {
    [](DPModuleIterator *) { return int(g_devices.size()); },
    [](DPModuleIterator *, int i) -> DPModuleDevice * {
        if (i < 0 || i >= int(g_devices.size()))
            return nullptr;
        // Every call makes a new handle, even for the same index, so each one must be released on
        // its own.
        auto *h = new Handle;
        h->ops = &deviceOps;
        h->record = g_devices[std::size_t(i)];
        ++g_liveHandles;
        return h;
    },
    [](DPModuleIterator *, DPModuleCallback *callback) { g_callback = callback; },
};

DPModuleIterator g_iterator = { &iteratorOps };

// Keeps empty pieces: "a;;b" gives "a", "", "b", and an empty string gives one empty piece, which
// the parsing below relies on for fields[0].
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = s.find(sep, start);
        parts.push_back(s.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) DPModuleIterator *DPGetDeviceIterator()
{
    return &g_iterator;
}

__attribute__((visibility("default"))) void DPUpdateDevices(const char *volume, int mounted)
{
    const std::string path(volume);
    g_lastVolume = path;
    for (auto it = g_devices.begin(); it != g_devices.end(); ++it) {
        if ((*it)->name == "Volume" && "file://" + (*it)->partitions.front().path == path) {
            if (!mounted)
                g_devices.erase(it);
            return;
        }
    }
    if (mounted && path.rfind("file:///media/reader", 0) == 0) {
        auto record = std::make_shared<DeviceRecord>();
        record->name = "Volume";
        // Given back as the native path the volume URL stands for.
        record->partitions.push_back({ path.substr(7), "READER", "Removable" });
        g_devices.push_back(record);
    }
}

__attribute__((visibility("default"))) void DPShutdown()
{
    ++g_shutdowns;
}

// Only the tests call these.
__attribute__((visibility("default"))) void TestModuleSetDevices(const char *devices)
{
    // Records of devices that stay are updated in place: objects the program holds see them.
    std::vector<std::shared_ptr<DeviceRecord>> previous;
    // The list starts empty; devices not named again are dropped, surviving only through handles
    // that still hold them.
    previous.swap(g_devices);
    const std::string text(devices);
    if (!text.empty()) {
        for (const std::string &entry : split(text, ';')) {
            const std::size_t eq = entry.find('=');
            std::shared_ptr<DeviceRecord> record;
            for (const auto &old : previous) {
                // The name is the text before '=', or the whole entry when there is none, since
                // substr(0, npos) takes everything.
                if (old->name == entry.substr(0, eq))
                    record = old;
            }
            if (!record)
                record = std::make_shared<DeviceRecord>();
            record->name = entry.substr(0, eq);
            // Partitions are rebuilt, so a kept device loses any partition it no longer lists.
            record->partitions.clear();
            if (eq != std::string::npos) {
                for (const std::string &p : split(entry.substr(eq + 1), ',')) {
                    const auto fields = split(p, '|');
                    // Missing name and type fields become empty strings: "/p2" gives path "/p2",
                    // name "", type "".
                    record->partitions.push_back({ fields[0], fields.size() > 1 ? fields[1] : "",
                        fields.size() > 2 ? fields[2] : "" });
                }
            }
            g_devices.push_back(record);
        }
    }
    // The program is told to refresh only after the new list is complete, and only when a callback
    // was registered.
    if (g_callback)
        g_callback->refreshDevices(g_callback->context);
}

// The pointer stays valid until the next DPUpdateDevices call changes the string.
__attribute__((visibility("default"))) const char *TestModuleLastVolume()
{
    return g_lastVolume.c_str();
}

__attribute__((visibility("default"))) int TestModuleLiveHandles()
{
    return g_liveHandles;
}

__attribute__((visibility("default"))) int TestModuleShutdowns()
{
    return g_shutdowns;
}
}
