/*
 * Reads whole files on POSIX: a name is checked by stat, opened so that opening does nothing on
 * its own, checked again by fstat on the descriptor, and read up to a size limit, with interrupted
 * calls retried. readNamedFile joins openForReading and readOpenFile. The descriptor-based
 * readOpenFile and writeAll also serve a save that works on a descriptor it already holds.
 * syncFolder flushes a folder so that a rename in it lasts.
 */
#include "platform/backends/files/posixfile.h"
#include "platform/backends/files/wholefile.h"

#include <cerrno>
#include <fcntl.h>

namespace velkor::os {

namespace posix {

namespace {

// Folders and anything not regular, such as a device, FIFO or socket, are refused.
FileStatus kindOf(const Stat& info)
{
    if (S_ISDIR(info.st_mode))
        return problem(FileStatus::IsFolder);
    if (!S_ISREG(info.st_mode))
        return problem(FileStatus::NotRegular);
    return ok();
}

} // namespace

int Descriptor::close()
{
    // The member is set to -1 before closing, so this object holds the descriptor no longer even
    // when close fails; the error number is returned.
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0 ? 0 : errno;
}

FileStatus openForReading(const std::string& path, std::uint64_t maxSize, Descriptor& fd,
                          Stat& info)
{
    // The kind comes first: a device or a FIFO at the name is never opened,
    // since opening one may already do something (rewind a tape, take a
    // terminal). What is opened is looked at again below, for anything put
    // there in between.
    if (::stat(path.c_str(), &info) != 0)
        return systemError(errno);
    if (const FileStatus kind = kindOf(info); kind.failed())
        return kind;
    // O_NONBLOCK keeps the open from waiting on a FIFO put there after the stat, O_NOCTTY keeps a
    // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor from child
    // programs.
    fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return systemError(errno);
    if (::fstat(fd.get(), &info) != 0)
        return systemError(errno);
    if (const FileStatus kind = kindOf(info); kind.failed())
        return kind;
    if (static_cast<std::uint64_t>(info.st_size) > maxSize)
        return problem(FileStatus::TooLarge);
    return ok();
}

FileStatus readOpenFile(int fd, const Stat& info, std::uint64_t maxSize, std::string& bytes)
{
    return readToEnd(bytes, static_cast<std::uint64_t>(info.st_size), maxSize,
                     [fd](char* buffer, std::size_t room, int& error) -> long long {
                         // An interrupted read is retried; any other result, data, zero at the end
                         // or -1, goes back with errno in error.
                         for (;;) {
                             const ssize_t got = ::read(fd, buffer, room);
                             if (got >= 0 || errno != EINTR) {
                                 error = errno;
                                 return got;
                             }
                         }
                     });
}

int writeAll(int fd, std::string_view bytes, std::uint64_t& written)
{
    return writeWhole(bytes, written, EIO,
                      [fd](const char* data, std::size_t count, int& error) -> long long {
                          for (;;) {
                              const ssize_t done = ::write(fd, data, count);
                              if (done >= 0 || errno != EINTR) {
                                  error = errno;
                                  return done;
                              }
                          }
                      });
}

int syncFolder(const std::string& folder)
{
    // O_DIRECTORY makes a name that is not a folder fail at the open, with that error number.
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    // Some file systems cannot sync a folder; the rename is then as durable
    // as they make it.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

} // namespace posix

using namespace posix;

FileStatus readNamedFile(const std::filesystem::path& path, std::uint64_t maxSize,
                         std::string& bytes)
{
    Descriptor fd;
    Stat info{};
    FileStatus status = openForReading(path.native(), maxSize, fd, info);
    if (!status.failed())
        status = readOpenFile(fd.get(), info, maxSize, bytes);
    return status;
}

int flushFolder(const std::filesystem::path& folder)
{
    return syncFolder(folder.native());
}

bool isOrdinaryFile(const std::filesystem::path& path)
{
    Stat info{};
    // stat follows links; an empty path, a missing name or anything not regular gives false.
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const std::string name = path.filename().native();
    // A name starting with a dot counts as hidden: .notes gives false, notes.txt true.
    return !name.empty() && name.front() != '.';
}

FileStatus fileIdentity(const std::filesystem::path& path, FileIdentity& identity)
{
    // identity is zeroed first, so a failure leaves nothing from an earlier call.
    identity = {};
    if (path.empty())
        return noSuchFile();
    Stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return systemError(errno);
    identity = identityOf(info);
    return ok();
}

} // namespace velkor::os
