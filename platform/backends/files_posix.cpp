#include "platform/backends/leftovers.h"
#include "platform/backends/overwrite.h"
#include "platform/backends/readtoend.h"
#include "platform/backends/savepolicy.h"
#include "platform/os/errornumbers.h"
#include "platform/os/files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velkor::os {

namespace {

using Stat = struct stat;

FileStatus ok()
{
    return {};
}
FileStatus systemError(int code)
{
    return {FileStatus::System, code};
}
FileStatus problem(FileStatus::Kind kind)
{
    return {kind, 0};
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
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

FileStatus kindOf(const Stat& info)
{
    if (S_ISDIR(info.st_mode))
        return problem(FileStatus::IsFolder);
    if (!S_ISREG(info.st_mode))
        return problem(FileStatus::NotRegular);
    return ok();
}

// Opens an existing file for reading without blocking on a FIFO, and checks
// that what was opened is a regular file within the limit.
FileStatus openForReading(const std::string& path, std::uint64_t maxSize, Descriptor& fd,
                          Stat& info)
{
    fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int code = errno;
        // A folder opens; anything else that refuses is said by its kind
        // when its kind is known.
        if (::stat(path.c_str(), &info) == 0 && kindOf(info).failed())
            return kindOf(info);
        return systemError(code);
    }
    if (::fstat(fd.get(), &info) != 0)
        return systemError(errno);
    if (const FileStatus kind = kindOf(info); kind.failed())
        return kind;
    if (static_cast<std::uint64_t>(info.st_size) > maxSize)
        return problem(FileStatus::TooLarge);
    return ok();
}

// Reads an open file from its current offset to its end, never past maxSize.
FileStatus readOpenFile(int fd, const Stat& info, std::uint64_t maxSize, std::string& bytes)
{
    return readToEnd(bytes, static_cast<std::uint64_t>(info.st_size), maxSize,
                     [fd](char* buffer, std::size_t room, int& error) -> long long {
                         for (;;) {
                             const ssize_t got = ::read(fd, buffer, room);
                             if (got >= 0 || errno != EINTR) {
                                 error = errno;
                                 return got;
                             }
                         }
                     });
}

// Writes from the file's current offset, and counts what went.
int writeAll(int fd, std::string_view bytes, std::uint64_t& written)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    written = 0;
    // A short write is not an error by itself; the next write says why.
    while (left > 0) {
        const ssize_t done = ::write(fd, data, left);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (done == 0)
            return EIO;
        data += done;
        left -= static_cast<std::size_t>(done);
        written += static_cast<std::uint64_t>(done);
    }
    return 0;
}

int writeAll(int fd, std::string_view bytes)
{
    std::uint64_t written = 0;
    return writeAll(fd, bytes, written);
}

int syncFolder(const std::string& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    // Some file systems cannot sync a folder; the rename is then as durable
    // as they make it.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

bool hasExtendedAttributes(const std::string& path)
{
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    return size > 0;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The requests to end the program that a user or the desktop sends (a kill,
// Ctrl+C in the terminal, the end of the session) wait while a file is
// saved and act once the save is over, as they would have: a file written in
// place is whole again, and a new file written beside it has the name or is
// gone.
constexpr std::array<int, 3> endingSignals = {SIGTERM, SIGINT, SIGHUP};
volatile std::sig_atomic_t heldSignals[endingSignals.size()] = {};

void holdSignal(int signal)
{
    for (std::size_t i = 0; i < endingSignals.size(); ++i) {
        if (endingSignals[i] == signal)
            heldSignals[i] = 1;
    }
}

class HeldSignals
{
public:
    HeldSignals()
    {
        // This thread keeps them pending; a thread of the toolkit that
        // would take one instead only notes it.
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : endingSignals)
            sigaddset(&ending, signal);
        pthread_sigmask(SIG_BLOCK, &ending, &m_mask);
        struct sigaction note
        {
        };
        note.sa_handler = holdSignal;
        note.sa_mask = ending;
        note.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < endingSignals.size(); ++i) {
            heldSignals[i] = 0;
            m_replaced[i] = ::sigaction(endingSignals[i], nullptr, &m_actions[i]) == 0 &&
                            m_actions[i].sa_handler != SIG_IGN &&
                            ::sigaction(endingSignals[i], &note, nullptr) == 0;
        }
    }
    ~HeldSignals()
    {
        for (std::size_t i = 0; i < endingSignals.size(); ++i) {
            if (m_replaced[i])
                ::sigaction(endingSignals[i], &m_actions[i], nullptr);
        }
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
        for (std::size_t i = 0; i < endingSignals.size(); ++i) {
            if (heldSignals[i]) {
                heldSignals[i] = 0;
                ::raise(endingSignals[i]);
            }
        }
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t m_mask{};
    std::array<struct sigaction, endingSignals.size()> m_actions{};
    std::array<bool, endingSignals.size()> m_replaced{};
};

// The steps of a save in place on an open file, as overwrite() takes them.
class InPlaceFile
{
public:
    explicit InPlaceFile(int fd) : m_fd(fd) {}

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

private:
    int m_fd;
};

// Writes over the file itself: its inode, and so its owner, group, mode,
// attributes and links, stay as they are.
FileStatus saveInPlace(const std::string& path, const Stat& checked, std::string_view bytes,
                       std::uint64_t maxSize)
{
    Descriptor fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return systemError(errno);
    Stat info{};
    if (::fstat(fd.get(), &info) != 0)
        return systemError(errno);
    // Still the file that was checked, not one put there since.
    if (info.st_dev != checked.st_dev || info.st_ino != checked.st_ino)
        return systemError(EAGAIN);
    if (!S_ISREG(info.st_mode))
        return problem(FileStatus::NotRegular);

    // The old bytes, to write back if the save fails part way.
    std::string old;
    FileStatus read = readOpenFile(fd.get(), info, maxSize, old);
    if (read.failed()) {
        read.unread = true;
        return read;
    }

    InPlaceFile file(fd.get());
    if (FileStatus written = overwrite(file, old, bytes); written.failed())
        return written;
    if (const int code = fd.close()) {
        // Flushed, but the system still reports a failure: the new notes
        // are what the file holds.
        FileStatus closed = systemError(code);
        closed.left = FileStatus::NotPutBack;
        if (!bytes.empty())
            closed.holds = {{FilePiece::NewBytes, 0, bytes.size(), bytes.size()}};
        return closed;
    }
    return ok();
}

bool inTemporaryRun(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

// Removes the temporary files that earlier saves of the file left in the
// folder when they were cut short: only this program's own names for it,
// only regular files of the user's own, and only old ones.
void removeLeftOvers(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isSaveTemporary<char>(entry->d_name, name, '.', 8, 8, inTemporaryRun))
            continue;
        Stat info{};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            now - info.st_mtime >= leftOverSeconds)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// A new file beside the old one, made with a name of its own.
int makeTemporary(const std::string& folder, const std::string& name, Descriptor& fd,
                  std::string& tempPath)
{
    static std::minstd_rand random{std::random_device{}()};
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, 'x');
        for (char& ch : suffix)
            ch = letters[random() % letters.size()];
        tempPath = folder + "/." + name + "." + suffix + ".tmp";
        // 0666 less the umask, as any new file; an existing file's mode is
        // copied over it below.
        fd.reset(
            ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() >= 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Writes a new file and renames it over the old name. Declines when the new
// file would not get the old one's owner or group, or cannot be made in the
// folder.
ReplaceResult saveByReplacing(const std::string& path, const Stat* old, std::string_view bytes)
{
    const auto failed = [](FileStatus status) {
        return ReplaceResult{ReplaceResult::Failed, std::move(status)};
    };
    const std::string folder = folderOf(path);
    removeLeftOvers(folder, nameOf(path));
    Descriptor fd;
    std::string tempPath;
    if (const int code = makeTemporary(folder, nameOf(path), fd, tempPath)) {
        if (old && (code == EACCES || code == EPERM || code == EROFS))
            return {ReplaceResult::Declined};
        if (code == ENOENT)
            return failed(problem(FileStatus::FolderGone));
        return failed(systemError(code));
    }
    struct Remover
    {
        std::string path;
        ~Remover()
        {
            if (!path.empty())
                ::unlink(path.c_str());
        }
    } remover{tempPath};

    if (old) {
        Stat made{};
        if (::fstat(fd.get(), &made) != 0)
            return failed(systemError(errno));
        if (made.st_uid != old->st_uid || made.st_gid != old->st_gid)
            return {ReplaceResult::Declined};
        if (::fchmod(fd.get(), old->st_mode & 07777) != 0)
            return failed(systemError(errno));
    }
    if (const int code = writeAll(fd.get(), bytes))
        return failed(systemError(code));
    if (::fsync(fd.get()) != 0)
        return failed(systemError(errno));
    if (const int code = fd.close())
        return failed(systemError(code));
    if (::rename(tempPath.c_str(), path.c_str()) != 0)
        return failed(systemError(errno));
    remover.path.clear();
    return {ReplaceResult::Saved};
}

// The steps of a save, as saveWithPolicy() takes them.
class PosixSave
{
public:
    PosixSave(const std::filesystem::path& path, std::uint64_t maxSize)
        : m_given(path.native()), m_maxSize(maxSize)
    {
    }

    FileStatus look(SaveTarget& target)
    {
        if (m_given.empty())
            return systemError(ENOENT);
        m_target = m_given;
        if (::stat(m_given.c_str(), &m_info) != 0) {
            const int code = errno;
            if (code != ENOENT)
                return systemError(code);
            // Nothing there: a new file, unless the name is a link to nothing.
            Stat link{};
            if (::lstat(m_given.c_str(), &link) == 0)
                return problem(FileStatus::BrokenLink);
            return ok();
        }

        // Through a link, the file it names is saved; the link stays. A
        // name that is no link is used as it was given, relative to the
        // current folder, so that a folder whose full path is near the
        // system's limit still takes the new file's longer name.
        Stat link{};
        if (::lstat(m_given.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (char* resolved = ::realpath(m_given.c_str(), nullptr)) {
                m_target = resolved;
                std::free(resolved);
            }
        }
        Descriptor reader;
        if (const FileStatus readable = openForReading(m_target, m_maxSize, reader, m_info);
            readable.failed()) {
            target.unreadable = true;
            return readable;
        }
        // A file marked so that it does not change, or only grows, is not
        // replaced either, although its folder would let a new file take
        // its name.
        int flags = 0;
        if (::ioctl(reader.get(), FS_IOC_GETFLAGS, &flags) == 0) {
            if (flags & FS_IMMUTABLE_FL)
                return problem(FileStatus::Immutable);
            if (flags & FS_APPEND_FL)
                return problem(FileStatus::AppendOnly);
        }
        reader.reset();
        // Nor is a file the user may not write.
        if (::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0)
            return systemError(errno);
        target.exists = true;
        target.keepInPlace = m_info.st_nlink > 1 || hasExtendedAttributes(m_target);
        return ok();
    }

    ReplaceResult replace(std::string_view bytes, bool exists)
    {
        return saveByReplacing(m_target, exists ? &m_info : nullptr, bytes);
    }

    FileStatus writeInPlace(std::string_view bytes)
    {
        return saveInPlace(m_target, m_info, bytes, m_maxSize);
    }

    // The new name must outlive a power cut too.
    FileStatus flushFolder()
    {
        if (const int code = syncFolder(folderOf(m_target)))
            return systemError(code);
        return ok();
    }

private:
    std::string m_given;
    std::uint64_t m_maxSize;
    std::string m_target;
    Stat m_info{};
};

} // namespace

FileStatus readFileBytes(const std::filesystem::path& path, std::uint64_t maxSize,
                         std::string& bytes)
{
    bytes.clear();
    if (path.empty())
        return systemError(ENOENT);
    Descriptor fd;
    Stat info{};
    if (const FileStatus opened = openForReading(path.native(), maxSize, fd, info); opened.failed())
        return opened;

    return readOpenFile(fd.get(), info, maxSize, bytes);
}

FileStatus saveFileBytes(const std::filesystem::path& path, std::string_view bytes,
                         std::uint64_t maxSize, SaveWay& way)
{
    // Whichever way the save goes, a request to end the program waits for it.
    const HeldSignals held;
    PosixSave steps(path, maxSize);
    return saveWithPolicy(steps, bytes, way);
}

bool isOrdinaryFile(const std::filesystem::path& path)
{
    Stat info{};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const std::string name = path.filename().native();
    return !name.empty() && name.front() != '.';
}

std::span<const SystemErrorEntry> systemErrorTable()
{
    static constexpr SystemErrorEntry table[] = {
        {ENOENT, FileNotFound, "file not found"},
        {ENOTDIR, FileNotFound, "file not found"},
        {EACCES, PermissionDenied, "permission denied"},
        {EPERM, PermissionDenied, "permission denied"},
        {EISDIR, PathFileAccessError, "is a folder"},
        {ENOSPC, DiskFull, "disk full"},
        {EDQUOT, DiskFull, "disk full"},
        {EFBIG, DiskFull, "file too large for the file system"},
        {EIO, DeviceIoError, "input/output error"},
        {EROFS, PermissionDenied, "read-only file system"},
        {EAGAIN, PathFileAccessError, "changed while it was being saved"},
        {ETXTBSY, PathFileAccessError, "in use by another program"},
    };
    return table;
}

std::string systemErrorText(int code)
{
    std::string text = std::strerror(code);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

FileStatus fileIdentity(const std::filesystem::path& path, FileIdentity& identity)
{
    identity = {};
    if (path.empty())
        return {FileStatus::System, ENOENT};
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return {FileStatus::System, errno};
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
    return {};
}

} // namespace velkor::os
