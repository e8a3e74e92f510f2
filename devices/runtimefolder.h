#pragma once

// Folders for this user's runtime state (locks and local sockets). Such state lives only in a
// folder that the user owns and nobody else may enter, below folders that only root or the user
// can change; never in a folder that other users share, such as the temporary folder, where
// anyone may put a file or a socket under the name the program will look for.

#include <QString>

namespace devices {

// $XDG_RUNTIME_DIR when it names a private folder of this user; otherwise "run" in the user's
// data folder ($APPDATA when it is a usable folder, else the generic data location, followed by
// "NimboSkyshelf/PC"), made when missing. Empty when neither can be had.
QString userRuntimeFolder();

// Why the folder is not fit for runtime state, empty when it is: it must be a folder, not a
// link, owned by this user, with no access for group or others, and every folder above it must
// belong to root or this user and be writable by nobody else (a sticky folder such as /tmp
// excepted: there nobody can move or remove what is not theirs).
QString privateFolderRefusal(const QString &path);

// Why a folder with this mode and owner may not hold what the program relies on (runtime state,
// modules it loads): empty when it belongs to root or this user and nobody else may change its
// entries, a sticky folder excepted (there nobody can move or remove what is not theirs).
QString folderTrustRefusal(quint32 mode, quint32 owner);

// A private folder held open: what it checks is what stays in use, even if a name on the way
// changes later. Paths of entries fit a socket address (107 bytes): a long one is given through
// the open folder ("/proc/self/fd/<n>/<name>"), valid while this object lives.
class PrivateFolder
{
public:
    PrivateFolder() = default;
    // Makes the folder (0700, with missing parents below an existing folder) when `create` is
    // set, then opens and checks it.
    explicit PrivateFolder(const QString &path, bool create = true);
    ~PrivateFolder();
    PrivateFolder(PrivateFolder &&other) noexcept;
    PrivateFolder &operator=(PrivateFolder &&other) noexcept;
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    bool isValid() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // Where the folder really lies (no link on the way): the place that was checked.
    QString realPath() const { return m_realPath; }
    // Why it could not be used; empty when valid.
    QString refusal() const { return m_refusal; }
    QString entryPath(const QString &name) const;

    // The longest path a local socket address holds.
    static constexpr int kMaxSocketPath = 107;

private:
    QString m_path;
    QString m_realPath; // where the open folder lies, every folder above it checked
    QString m_refusal;
    int m_fd = -1;
};

// True when the file at `path` is a socket of this user (checked without following a link).
bool isOwnSocket(const QString &path);
// True when the process at the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr socketDescriptor);

} // namespace devices
