#pragma once

// A file's permissions bind root only without the override of them (CAP_DAC_OVERRIDE): with it,
// a read-only file or another user's is written all the same. So that a test shows what a file a
// program cannot write does to it when the tests run as root too, the override is dropped while
// the program's code runs. For a user without it nothing changes.

#include <cstdio>
#include <cstdlib>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace filepermissions {

namespace detail {

struct Capabilities
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
};

constexpr __u32 kOverride = 1u << CAP_DAC_OVERRIDE;

// The calling thread's capabilities with the override taken out of those of `sets` (bits of
// effective 1, permitted 2, inheritable 4). False when it could not.
inline bool lower(int sets)
{
    Capabilities caps;
    if (::syscall(SYS_capget, &caps.header, caps.data) != 0)
        return false;
    if (sets & 1)
        caps.data[0].effective &= ~kOverride;
    if (sets & 2)
        caps.data[0].permitted &= ~kOverride;
    if (sets & 4)
        caps.data[0].inheritable &= ~kOverride;
    return ::syscall(SYS_capset, &caps.header, caps.data) == 0;
}

} // namespace detail

// While it lives, the calling thread (capabilities are each thread's own) writes only the files
// their permissions let it write; it keeps the override in its permitted set, to take it back.
class Bound
{
public:
    Bound()
    {
        detail::Capabilities caps;
        m_had = ::syscall(SYS_capget, &caps.header, caps.data) == 0
            && (caps.data[0].effective & detail::kOverride) && detail::lower(1);
    }
    ~Bound()
    {
        if (!m_had)
            return;
        detail::Capabilities caps;
        bool back = ::syscall(SYS_capget, &caps.header, caps.data) == 0;
        if (back) {
            caps.data[0].effective |= detail::kOverride;
            back = ::syscall(SYS_capset, &caps.header, caps.data) == 0;
        }
        // The tests after this one would run bound without a word.
        if (!back) {
            std::fputs(
                "filepermissions: the override of file permissions cannot be taken back\n", stderr);
            std::abort();
        }
    }
    Bound(const Bound &) = delete;
    Bound &operator=(const Bound &) = delete;

private:
    bool m_had = false;
};

// For a child process between its fork and its exec (QProcess::setChildProcessModifier): the
// override dropped for good, from its bounding set too, else the program it runs as root gets it
// back. A child that cannot drop it ends at once with status 126.
inline void bindChild()
{
    if (::geteuid() != 0)
        return;
    if (::prctl(PR_CAPBSET_READ, CAP_DAC_OVERRIDE, 0, 0, 0) == 1
        && ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0)
        ::_exit(126);
    if (!detail::lower(1 | 2 | 4))
        ::_exit(126);
}

} // namespace filepermissions
