#pragma once

// A full disk for this process: a limit on the size of the files it writes holds for every user,
// root too (a read-only folder does not stop root), as a full disk does. Writes past the limit
// fail with EFBIG, and the signal the system sends for them is ignored while it holds.

#include <csignal>

#include <sys/resource.h>

class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        m_saved = ::getrlimit(RLIMIT_FSIZE, &m_unlimited) == 0;
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        m_saved = m_saved && ::sigaction(SIGXFSZ, &ignore, &m_previous) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Whether the limit can be set and taken back.
    bool isValid() const { return m_saved; }

    // From now on, no file grows past `bytes`.
    bool set(rlim_t bytes)
    {
        rlimit small = m_unlimited;
        small.rlim_cur = bytes;
        return m_saved && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }

    // The disk has room again.
    void lift()
    {
        if (!m_saved)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_unlimited);
        ::sigaction(SIGXFSZ, &m_previous, nullptr);
        m_saved = false;
    }

private:
    rlimit m_unlimited {};
    struct sigaction m_previous = {};
    bool m_saved = false;
};
