#pragma once

// Core of the kit's interface layer: the root interface every kit interface derives from, the
// interface ids, counted handles, and the two value types that carry text and bytes across the
// kit boundary.
//
// Rules for implementers:
// - Every interface starts with the three root operations of dp::Unknown (deleting destructor,
//   interface id, query for an optional interface by name); its own operations follow in the
//   order they are declared.
// - Counting is kept out of the virtual table so that slot order stays as declared. An object
//   that is shared through dp::ref must live on the heap; its owner holds a dp::ref of its own.
//   Objects on the stack or with static storage are never put in a dp::ref.
// - dp::String is UTF-8 text, dp::Data raw bytes; both are cheap to copy (shared, immutable)
//   and tell a null value from an empty one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace dp {

// Interface ids reported by getInterfaceID().
enum InterfaceId : int {
    IID_PropertyObject = 3, // the result object of a partition's create-unique-file
    IID_PartitionClient = 5,
    IID_Stream = 16,
    IID_StreamClient = 17,
    IID_Partition = 18,
    IID_DeviceProvider = 19,
    IID_Device = 20,
    IID_DeviceListener = 21,
    IID_DocumentClient = 38,
    IID_RendererClient = 39,
    IID_Surface = 40,
    IID_MouseEvent = 44,
    IID_KeyboardEvent = 46,
    IID_ContentRecord = 47,
    IID_TagRecord = 48,
    IID_LibraryListener = 49,
    IID_Library = 50,
    IID_ResourceProvider = 51,
    IID_NetProvider = 52,
    IID_TimerProvider = 53,
    IID_Timer = 54,
    IID_LibraryTimerClient = 55,
};

class Unknown
{
public:
    virtual ~Unknown() = default;
    virtual int getInterfaceID() = 0;
    // Answers another interface of the same object by its name ("dpio::Partition" ...), or null.
    virtual void *getOptionalInterface(const char *name) = 0;

    // Reference counting for objects shared through dp::ref (not part of the slot order).
    void addRef() { ++m_refCount; }
    // Deletes the object when the last reference goes.
    void releaseRef();
    int refCount() const { return m_refCount; }

protected:
    Unknown() = default;
    Unknown(const Unknown &) = delete;
    Unknown &operator=(const Unknown &) = delete;

private:
    int m_refCount = 0;
};

// Counted handle: adds a reference when it takes a pointer, drops it when it lets go.
template <typename T> class ref
{
public:
    ref() = default;
    ref(T *p)
        : m_p(p)
    {
        retain();
    }
    ref(const ref &o)
        : m_p(o.m_p)
    {
        retain();
    }
    ref(ref &&o) noexcept
        : m_p(o.m_p)
    {
        o.m_p = nullptr;
    }
    template <typename U>
    ref(const ref<U> &o)
        : m_p(o.get())
    {
        retain();
    }
    ~ref() { drop(); }

    ref &operator=(const ref &o)
    {
        T *old = m_p;
        m_p = o.m_p;
        retain();
        if (old)
            static_cast<Unknown *>(old)->releaseRef();
        return *this;
    }
    ref &operator=(ref &&o) noexcept
    {
        if (this != &o) {
            drop();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    ref &operator=(T *p) { return *this = ref(p); }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    T &operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const ref &o) const { return m_p == o.m_p; }
    bool operator!=(const ref &o) const { return m_p != o.m_p; }
    bool operator==(const T *p) const { return m_p == p; }
    bool operator!=(const T *p) const { return m_p != p; }

    void reset() { drop(); }

private:
    void retain()
    {
        if (m_p)
            static_cast<Unknown *>(m_p)->addRef();
    }
    void drop()
    {
        T *p = m_p;
        m_p = nullptr;
        if (p)
            static_cast<Unknown *>(p)->releaseRef();
    }

    T *m_p = nullptr;
};

// UTF-8 text. A default-constructed String is null; String("") is empty but not null.
class String
{
public:
    String() = default;
    String(const char *utf8)
    {
        if (utf8)
            m_d = std::make_shared<const std::string>(utf8);
    }
    String(const char *utf8, std::size_t length)
    {
        if (utf8)
            m_d = std::make_shared<const std::string>(utf8, length);
    }
    explicit String(const std::string &utf8)
        : m_d(std::make_shared<const std::string>(utf8))
    { }

    bool isNull() const { return !m_d; }
    bool isEmpty() const { return !m_d || m_d->empty(); }
    // Never null: "" for a null String.
    const char *utf8() const { return m_d ? m_d->c_str() : ""; }
    std::size_t length() const { return m_d ? m_d->size() : 0; }
    std::string toStdString() const { return m_d ? *m_d : std::string(); }

    bool startsWith(const char *prefix) const
    {
        return toStdString().rfind(prefix ? prefix : "", 0) == 0;
    }

    // A null String equals an empty one.
    bool operator==(const String &o) const
    {
        return length() == o.length()
            && std::char_traits<char>::compare(utf8(), o.utf8(), length()) == 0;
    }
    bool operator!=(const String &o) const { return !(*this == o); }

private:
    std::shared_ptr<const std::string> m_d;
};

// Raw bytes. A default-constructed Data is null.
class Data
{
public:
    Data() = default;
    Data(const unsigned char *bytes, std::size_t length)
    {
        if (bytes)
            m_d = std::make_shared<const std::string>(
                reinterpret_cast<const char *>(bytes), length);
    }
    Data(const char *bytes, std::size_t length)
    {
        if (bytes)
            m_d = std::make_shared<const std::string>(bytes, length);
    }
    // Takes the bytes over without copying them.
    explicit Data(std::string &&bytes)
        : m_d(std::make_shared<const std::string>(std::move(bytes)))
    { }

    bool isNull() const { return !m_d; }
    bool isEmpty() const { return !m_d || m_d->empty(); }
    // Null for null Data.
    const unsigned char *data() const
    {
        return m_d ? reinterpret_cast<const unsigned char *>(m_d->data()) : nullptr;
    }
    std::size_t length() const { return m_d ? m_d->size() : 0; }

private:
    std::shared_ptr<const std::string> m_d;
};

// A small object that answers named properties; the result of a partition's create-unique-file
// answers "URL".
class PropertyObject : public Unknown
{
public:
    static constexpr int INTERFACE_ID = IID_PropertyObject;
    virtual String getProperty(const String &name) = 0;
};

// The kit's process-wide version table ("product", "clientVersion", "jpeg" ...), filled by the
// host at start-up and read by devices.
void setVersionInfo(const String &name, const String &value);
String getVersionInfo(const String &name); // null when absent

} // namespace dp
