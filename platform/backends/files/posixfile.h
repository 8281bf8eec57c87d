#pragma once

#include "platform/backends/files/paths.h"
#include "platform/backends/files/savepolicy.h"
#include "platform/os/files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// The POSIX file backend's own helpers, shared by its files: reading,
// replacing, writing in place, and the save's steps.
namespace velkor::os::posix {

using Stat = struct stat;

inline constexpr std::string_view separators = "/";

inline std::string folderOf(const std::string& path)
{
    return os::folderOf(path, separators);
}
inline std::string nameOf(const std::string& path)
{
    return os::nameOf(path, separators);
}

inline FileStatus systemError(int code)
{
    return {FileStatus::System, code};
}

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes and says whether the close went well: on some file systems a
    // failed write is only reported here.
    int close();

private:
    int m_fd;
};

inline FileIdentity identityOf(const Stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Opens an existing file for reading without blocking on a FIFO, and checks
// that what was opened is a regular file within the limit.
FileStatus openForReading(const std::string& path, std::uint64_t maxSize, Descriptor& fd,
                          Stat& info);

// Reads an open file from its current offset to its end, never past maxSize.
FileStatus readOpenFile(int fd, const Stat& info, std::uint64_t maxSize, std::string& bytes);

// Writes from the file's current offset, and counts what went: 0 or errno.
int writeAll(int fd, std::string_view bytes, std::uint64_t& written);

// Flushes a folder's entries to the disk: 0 or errno.
int syncFolder(const std::string& folder);

// The look at the file a new one took the name of, by an exchange of the
// two names: confirm(out, bytes, made) gets the identity and content (at most
// maxSize bytes) of the file that came out, and the identity of the new file
// that has the name now; none where anything may have the name.
struct ConfirmTakenOut
{
    std::uint64_t maxSize = 0;
    std::function<FileStatus(const FileIdentity& out, std::string_view bytes,
                             const FileIdentity& made)>
        confirm;
};

// Writes a new file beside the old one and gives it the old one's name
// (see replace_posix.cpp).
ReplaceResult saveByReplacing(const std::string& path, const Stat* old, std::string_view bytes,
                              const std::function<FileStatus()>& confirm,
                              const ConfirmTakenOut& confirmOut);

// Writes over the file itself (see inplace_posix.cpp), once confirm(), given
// the file's identity and old bytes, says it is the file the save expects.
using ConfirmOld = std::function<FileStatus(const FileIdentity&, std::string_view)>;
FileStatus saveInPlace(const std::string& path, const Stat& checked, std::string_view bytes,
                       std::uint64_t maxSize, OldBytesKeeper* keeper, const ConfirmOld& confirm);

} // namespace velkor::os::posix
