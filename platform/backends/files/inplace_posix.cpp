#include "platform/backends/files/overwrite.h"
#include "platform/backends/files/posixfile.h"

#include <cerrno>
#include <fcntl.h>

namespace velkor::os::posix {

namespace {

// The steps of a save in place on an open file, as overwrite() takes them.
class InPlaceFile
{
public:
    explicit InPlaceFile(Descriptor& fd) : m_descriptor(fd), m_fd(fd.get()) {}

    int reserve(std::uint64_t size)
    {
        if (size == 0)
            return 0;
        const int code = ::posix_fallocate(m_fd, 0, static_cast<off_t>(size));
        // File systems that cannot reserve go on.
        return code == EOPNOTSUPP || code == ENOSYS || code == EINVAL ? 0 : code;
    }
    int length(std::uint64_t& size)
    {
        Stat info{};
        if (::fstat(m_fd, &info) != 0)
            return errno;
        size = static_cast<std::uint64_t>(info.st_size);
        return 0;
    }
    // Longer than limit reads as limit + 1 bytes.
    int readFromStart(std::string& bytes, std::uint64_t limit)
    {
        Stat info{};
        if (::lseek(m_fd, 0, SEEK_SET) != 0 || ::fstat(m_fd, &info) != 0)
            return errno;
        const FileStatus read = readOpenFile(m_fd, info, limit, bytes);
        if (read.kind == FileStatus::TooLarge)
            bytes.assign(static_cast<std::size_t>(limit) + 1, '\0');
        else if (read.failed())
            return read.code;
        return 0;
    }
    int writeFromStart(std::string_view bytes, std::uint64_t& written)
    {
        written = 0;
        if (::lseek(m_fd, 0, SEEK_SET) != 0)
            return errno;
        return writeAll(m_fd, bytes, written);
    }
    int setLength(std::uint64_t size)
    {
        return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
    }
    int flush() { return ::fsync(m_fd) == 0 ? 0 : errno; }
    int close() { return m_descriptor.close(); }

private:
    Descriptor& m_descriptor;
    int m_fd;
};

} // namespace

// Writes over the file itself: its inode, and so its owner, group, mode,
// attributes and links, stay as they are.
FileStatus saveInPlace(const std::string& path, const Stat& checked, std::string_view bytes,
                       std::uint64_t maxSize, OldBytesKeeper* keeper, const ConfirmOld& confirm)
{
    // Still the file that was checked before it is opened: what was put
    // there since, a device say, is not even opened.
    Stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? problem(FileStatus::Changed) : systemError(errno);
    if (info.st_dev != checked.st_dev || info.st_ino != checked.st_ino)
        return problem(FileStatus::Changed);
    Descriptor fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return systemError(errno);
    if (::fstat(fd.get(), &info) != 0)
        return systemError(errno);
    // Still the file that was checked, not one put there since: otherwise
    // the caller looks and asks again.
    if (info.st_dev != checked.st_dev || info.st_ino != checked.st_ino)
        return problem(FileStatus::Changed);
    if (!S_ISREG(info.st_mode))
        return problem(FileStatus::NotRegular);

    // The old bytes, to write back if the save fails part way.
    std::string old;
    FileStatus read = readOpenFile(fd.get(), info, maxSize, old);
    if (read.failed()) {
        read.unread = true;
        return read;
    }
    InPlaceFile file(fd);
    return overwriteKept(file, old, bytes, identityOf(info), keeper, confirm);
}

} // namespace velkor::os::posix
